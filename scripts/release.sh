#!/bin/bash
# Builds the release folder: Parvello.dll, its import library, the .def
# file, the C header, parvello.exe, the Windows test programs and a
# SHA-256 list, all side by side, so the test programs find the DLL and
# parvello.exe in their own folder on a Windows machine.
# Usage: scripts/release.sh [FOLDER] (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/release}

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" >/dev/null

bin=build/windows/bin
rm -rf "$out"
mkdir -p "$out"
cp "$bin/Parvello.dll" "$bin/parvello.exe" "$bin"/test_*.exe build/windows/lib/libParvello.dll.a \
   src/frame/Parvello.def include/parvello.h "$out/"
(cd "$out" && LC_ALL=C sha256sum -- * > SHA256SUMS)
echo "release in $out:"
cat "$out/SHA256SUMS"

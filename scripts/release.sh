#!/bin/bash
# Builds the release folder: Parvello.dll, its import library, the .def
# file, the C header, parvello.exe, the Windows test programs and a
# SHA-256 list. Usage: scripts/release.sh [FOLDER] (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/release}

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" >/dev/null

bin=build/windows/bin
rm -rf "$out"
mkdir -p "$out/tests"
cp "$bin/Parvello.dll" "$bin/parvello.exe" build/windows/lib/libParvello.dll.a \
   src/frame/Parvello.def include/parvello.h "$out/"
cp "$bin"/test_*.exe "$out/tests/"
(cd "$out" && find . -type f ! -name SHA256SUMS | sort | sed 's|^\./||' | xargs sha256sum > SHA256SUMS)
echo "release in $out:"
cat "$out/SHA256SUMS"

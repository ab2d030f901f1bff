#!/bin/bash
# Builds the release archives with CPack into FOLDER (default build/release),
# for 32-bit Windows (win32) and for 64-bit Windows (win64), and the Linux
# packages:
#   Parvello-VERSION-ARCH.zip          the product, LICENSE, the page for host authors, the host declarations
#   Parvello-VERSION-ARCH-symbols.zip  Parvello.dll.debug, unpacked beside the DLL
#   Parvello-VERSION-ARCH-tests.zip    the Windows test programs, and how to run them
#   libparvello1_VERSION_ARCH.deb, libparvello-dev_..., parvello-tools_...  (scripts/linux-packages.sh)
#   Parvello-VERSION-linux-ARCH.tar.gz  the Linux install under lib/, for other distributions
#   SHA256SUMS
# Every file is dated from the last commit, so two clones give the same bytes.
# Usage: scripts/release.sh [FOLDER]
set -euo pipefail
# FOLDER is taken from the current folder, as a command's argument is.
out=$(realpath -m -- "${1:-$(dirname "$0")/../build/release}")
cd "$(dirname "$0")/.."
# Zip records local times and the folders' modes: neither may follow the machine.
export TZ=UTC0
umask 022
marker=.parvello-release

# Only a folder this script made is emptied: never one that holds anything else.
if [[ -e "$out" ]]; then
    if [[ ! -d "$out" ]] || { [[ ! -f "$out/$marker" ]] && [[ -n "$(ls -A "$out")" ]]; }; then
        echo "release.sh: $out is not a release folder (no $marker in it); name an empty or new folder" >&2
        exit 2
    fi
fi

bash scripts/setup.sh
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# The 32-bit and the 64-bit DLL, each in archives of its own.
presets=(windows windows64)
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
    rm -rf "build/$preset/packages"
    cpack --config "build/$preset/CPackConfig.cmake" -B "build/$preset/packages" >/dev/null
done
# The Debian packages and the Linux tarball, beside the Windows archives.
bash scripts/linux-packages.sh build/linux-packages >/dev/null

rm -rf "$out"
mkdir -p "$out"
touch "$out/$marker"
for preset in "${presets[@]}"; do cp "build/$preset/packages"/*.zip "$out/"; done
cp build/linux-packages/* "$out/"
(cd "$out" && LC_ALL=C sha256sum -- *.zip *.deb *.tar.gz >SHA256SUMS)
echo "release in $out:"
cat "$out/SHA256SUMS"

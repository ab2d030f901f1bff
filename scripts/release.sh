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
#
# FOLDER is new, empty or one that a release wrote before: its marker lists
# the files that release wrote, and those, no others, are removed. The
# folder itself is never removed nor its mode changed, and a FOLDER that is
# a symbolic link is refused.
# With PARVELLO_RELEASE_BUILT=1 the archives and packages the last release
# built in build/ are placed into FOLDER as they are, not built again (the
# tests of the folder rules place the one release of a test run).
# Usage: scripts/release.sh [FOLDER]
set -euo pipefail
# FOLDER is taken from the current folder, as a command's argument is; a
# link at its end is not followed.
out=$(realpath -ms -- "${1:-$(dirname "$0")/../build/release}")
cd "$(dirname "$0")/.."
# Zip records local times and the folders' modes: neither may follow the machine.
export TZ=UTC0
umask 022
marker=.parvello-release

# Refuses FOLDER unless it is a new, empty or release folder.
check_folder() {
    if [[ -L $out ]]; then
        echo "release.sh: $out is a symbolic link; name the folder itself" >&2
        exit 2
    fi
    if [[ -e $out ]] && { [[ ! -d $out ]] ||
        { ! { [[ -f $out/$marker && ! -L $out/$marker ]]; } && [[ -n $(ls -A "$out") ]]; }; }; then
        echo "release.sh: $out is not a release folder (no $marker in it); name an empty or new folder" >&2
        exit 2
    fi
}
check_folder

if [[ ${PARVELLO_RELEASE_BUILT:-} != 1 ]]; then
    bash scripts/setup.sh
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
    # The 32-bit and the 64-bit DLL, each in archives of its own.
    for preset in windows windows64; do
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
        rm -rf "build/$preset/packages"
        cpack --config "build/$preset/CPackConfig.cmake" -B "build/$preset/packages" >/dev/null
    done
    # The Debian packages and the Linux tarball, beside the Windows archives.
    bash scripts/linux-packages.sh build/linux-packages >/dev/null
fi

# What the release writes into FOLDER beside SHA256SUMS and the marker: a
# line for each kind of file, in the same order on every machine.
LC_ALL=C
outputs=(
    build/windows/packages/*.zip
    build/windows64/packages/*.zip
    build/linux-packages/*.deb
    build/linux-packages/*.tar.gz
)

for file in "${outputs[@]}"; do
    [[ -f $file ]] || { echo "release.sh: $file was not built" >&2; exit 1; }
done

# The folder may have changed during the build.
check_folder
mkdir -p "$out"

# A file of ours in place of whatever has that name: a link there is
# replaced, never written through.
temporary=
trap 'rm -f -- "${temporary:-}"' EXIT
place() {
    temporary=$(mktemp -p "$out" .parvello-release.XXXXXX)
    cat >"$temporary"
    chmod 644 "$temporary"
    mv -fT -- "$temporary" "$out/$1"
    temporary=
}

# The files the last release listed go, and nothing else; a name that is
# not a plain file name in the folder, or not one a release writes (a
# marker may have been copied or written by hand), is passed over.
ours() {
    [[ $1 != */* ]] && case $1 in
        SHA256SUMS | Parvello-*.zip | Parvello-*.tar.gz | libparvello*.deb | parvello-*.deb) true ;;
        *) false ;;
    esac
}
if [[ -f $out/$marker && ! -L $out/$marker ]]; then
    while IFS= read -r name; do
        ours "$name" || continue
        if [[ -L $out/$name || -f $out/$name ]]; then rm -f -- "${out:?}/$name"; fi
    done <"$out/$marker"
fi

names=()
for file in "${outputs[@]}"; do names+=("$(basename -- "$file")"); done
printf '%s\n' "${names[@]}" SHA256SUMS | place "$marker"
for file in "${outputs[@]}"; do place "$(basename -- "$file")" <"$file"; done
(cd "$out" && LC_ALL=C sha256sum -- "${names[@]}") | place SHA256SUMS
echo "release in $out:"
cat "$out/SHA256SUMS"

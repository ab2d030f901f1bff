#!/bin/bash
# Builds the Linux packages into OUT (default build/linux-packages):
#   libparvello1_VERSION_ARCH.deb, libparvello-dev_..., parvello-tools_...
#       as Debian builds them (dpkg-buildpackage, debhelper), from a copy of
#       the tree in build/debian, so that nothing is written beside the tree
#   Parvello-VERSION-linux-ARCH.tar.gz
#       an install under lib/ for other distributions, in Parvello-VERSION-linux-ARCH/
# With SOURCE_DATE_EPOCH set (scripts/release.sh sets it from the last
# commit), files are dated from it, so two clones give the same bytes.
# Usage: scripts/linux-packages.sh [OUT]
set -euo pipefail
out=$(realpath -m -- "${1:-$(dirname "$0")/../build/linux-packages}")
cd "$(dirname "$0")/.."
root=$PWD
export TZ=UTC0 LC_ALL=C.UTF-8
umask 022
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The tarball's build, configured first: its generated version header
# gives the version, project()'s.
tarball=$root/build/linux-tarball
rm -rf "$tarball"
mkdir -p "$tarball"
cmake -S . -B "$tarball/build" -DCMAKE_BUILD_TYPE=Release -DPARVELLO_TEST=OFF -DPARVELLO_BENCH=OFF \
    -DCMAKE_INSTALL_LIBDIR=lib -DPARVELLO_MAN_DOCS=DIR/share/doc/parvello -DPARVELLO_MAN_HOSTS=DIR/share/doc/parvello/hosts \
    "-DPARVELLO_MAN_NOTE=DIR is the folder the tarball was unpacked into." >"$tarball/configure.log"
version=$(bash scripts/version.sh "$tarball/build")
changelog=$(dpkg-parsechangelog -l debian/changelog -S Version)
if [[ "$changelog" != "$version" ]]; then
    echo "linux-packages.sh: debian/changelog is at $changelog, CMakeLists.txt at $version: give debian/changelog an entry" >&2
    exit 1
fi

# The tree as it stands (tracked and new files, not what git ignores),
# copied where dpkg-buildpackage may write into the copy's parent.
work=$root/build/debian
rm -rf "$work"
source=$work/parvello-$version
mkdir -p "$source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [[ -e "$file" ]] && printf '%s\0' "$file"; done |
        tar --null -T - -cf - | tar -xf - -C "$source"
else
    tar --exclude=./build -cf - . | tar -xf - -C "$source"
fi
(cd "$source" && DEB_BUILD_OPTIONS="parallel=$jobs nocheck" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
    tail -n 40 "$work/build.log"
    exit 1
}

arch=$(uname -m)
name=Parvello-$version-linux-$arch
cmake --build "$tarball/build" -j"$jobs" >"$tarball/build.log"
cmake --install "$tarball/build" --prefix "$tarball/$name" --strip >/dev/null

rm -rf "$out"
mkdir -p "$out"
cp "$work"/*.deb "$out/"
tar -C "$tarball" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u+rw,go+r,go-w -cf - "$name" | gzip -n9 >"$out/$name.tar.gz"

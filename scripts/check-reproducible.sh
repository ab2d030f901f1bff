#!/bin/bash
# Builds Parvello.dll from two clean clones of HEAD in different folders and
# checks that the two files are byte-identical.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tree in "$work/one" "$work/two/at/another/depth"; do
    git clone --quiet --no-hardlinks . "$tree"
    cmake --preset windows -S "$tree" -DPARVELLO_TEST=OFF -DPARVELLO_BENCH=OFF >/dev/null
    cmake --build "$tree/build/windows" --target Parvello -j"$(nproc)" >/dev/null
done
one=$work/one/build/windows/bin/Parvello.dll
two=$work/two/at/another/depth/build/windows/bin/Parvello.dll
if cmp -s "$one" "$two"; then
    echo "Parvello.dll is reproducible: $(sha256sum "$one" | cut -d' ' -f1)"
else
    echo "Parvello.dll differs between two clean builds:" >&2
    cmp -l "$one" "$two" | head >&2
    exit 1
fi

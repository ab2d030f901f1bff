#!/bin/bash
# Makes the whole release (scripts/release.sh) from two clean clones of
# this tree's HEAD commit in folders of different depths, the second under
# another time zone and umask, and checks that every file of the two, and
# the two built Parvello.dll files, are byte-identical.
# Uncommitted changes are not in the clones: commit first.
set -euo pipefail
cd "$(dirname "$0")/.."
# Set up once, not in each clone's release.
bash scripts/setup.sh
export PARVELLO_SETUP_DONE=1

commit=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one=$work/one
two=$work/two/at/another/depth
for tree in "$one" "$two"; do
    git clone --quiet --no-hardlinks --no-checkout . "$tree"
    git -C "$tree" checkout --quiet --detach "$commit"
done
bash "$one/scripts/release.sh" >/dev/null
(umask 077 && TZ=EAST-13:45 bash "$two/scripts/release.sh" >/dev/null)

status=0
compare() {
    if cmp -s "$one/$1" "$two/$1"; then
        echo "same: $1 $(sha256sum "$one/$1" | cut -d' ' -f1)"
    else
        echo "DIFFERS: $1" >&2
        cmp -l "$one/$1" "$two/$1" | sed -n 1,5p >&2 || true
        status=1
    fi
}
compare build/windows/bin/Parvello.dll
compare build/windows64/bin/Parvello.dll
if ! diff <(cd "$one/build/release" && find . -type f | sort) <(cd "$two/build/release" && find . -type f | sort) >&2; then
    echo "the two release folders hold different files" >&2
    status=1
fi
while read -r file; do
    compare "build/release/$file"
done < <(cd "$one/build/release" && find . -type f -printf '%P\n' | sort)
if [[ $status -eq 0 ]]; then
    echo "the release is reproducible ($commit)"
fi
exit $status

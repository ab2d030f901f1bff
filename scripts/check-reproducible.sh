#!/bin/bash
# Checks that the release is reproducible: the whole release made
# (scripts/release.sh) from a clean clone of this tree's HEAD commit, in a
# folder of another depth, under another time zone and umask, and this
# tree's own release in RELEASE (the one a test run made) hold the same
# files, byte for byte, as do the Parvello.dll files the two built.
# Without RELEASE, with no release of HEAD in it (its files are dated from
# the commit it was made from), or with changes in this tree that HEAD does
# not have, a second clean clone makes the release compared with:
# uncommitted changes are in neither.
# Usage: scripts/check-reproducible.sh [RELEASE]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
release=${1:+$(realpath -m -- "$1")}
# Set up once, not in each clone's release.
bash scripts/setup.sh
export PARVELLO_SETUP_DONE=1

commit=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
two=$work/two/at/another/depth
clones=("$two")
changes=$(git status --porcelain --untracked-files=normal)
# A release is of HEAD when its tarballs' files are dated from HEAD's commit.
of_head() {
    local tarballs listing
    tarballs=$(compgen -G "$1/Parvello-*-linux-*.tar.gz") || return 1
    listing=$(TZ=UTC0 tar --full-time -tvzf "${tarballs%%$'\n'*}") || return 1
    listing=${listing%%$'\n'*}
    [[ $listing == *" $(TZ=UTC0 date -d "@$(git log -1 --format=%ct)" '+%F %T') "* ]]
}
if [[ -n $release && -f $release/SHA256SUMS && -z $changes ]] && of_head "$release"; then
    one=$root
    one_release=$release
    echo "this tree's release, $release, against a clean clone's"
else
    one=$work/one
    one_release=$one/build/release
    clones+=("$one")
    if [[ -n $changes ]]; then
        echo "this tree has changes that HEAD does not: two clean clones of HEAD compared"
    else
        echo "no release of HEAD in ${release:-(none named)}: two clean clones of HEAD compared"
    fi
fi
for tree in "${clones[@]}"; do
    git clone --quiet --no-hardlinks --no-checkout . "$tree"
    git -C "$tree" checkout --quiet --detach "$commit"
done
[[ $one == "$root" ]] || bash "$one/scripts/release.sh" >/dev/null
(umask 077 && TZ=EAST-13:45 bash "$two/scripts/release.sh" >/dev/null)
two_release=$two/build/release

status=0
# compare FILE_ONE FILE_TWO NAME
compare() {
    if cmp -s "$1" "$2"; then
        echo "same: $3 $(sha256sum "$1" | cut -d' ' -f1)"
    else
        echo "DIFFERS: $3" >&2
        cmp -l "$1" "$2" | sed -n 1,5p >&2 || true
        status=1
    fi
}
for dll in build/windows/bin/Parvello.dll build/windows64/bin/Parvello.dll; do
    compare "$one/$dll" "$two/$dll" "$dll"
done
listed() { (cd "$1" && find . -type f -printf '%P\n' | sort); }
if ! diff <(listed "$one_release") <(listed "$two_release") >&2; then
    echo "the two release folders hold different files" >&2
    status=1
fi
while read -r file; do
    compare "$one_release/$file" "$two_release/$file" "$file"
done < <(listed "$one_release")
if [[ $status -eq 0 ]]; then
    echo "the release is reproducible ($commit)"
fi
exit $status

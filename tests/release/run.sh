#!/bin/bash
# scripts/release.sh: the release in build/release, its archives whole and
# its sums holding; a folder named relative to the current one; and folders
# that hold what is not its own: it removes the files the last release
# wrote and nothing else, keeps the folder and its mode, refuses a folder
# that is a symbolic link and never writes through a link at one of its
# own names. Leaves build/release for tests/packages/run.sh.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# Set up once, not in each release below.
bash "$root/scripts/setup.sh" || exit 1
export PARVELLO_SETUP_DONE=1

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}
release() { bash "$root/scripts/release.sh" "$@" >/dev/null 2>"$work/release.err"; }
# release_in FOLDER ARG...: the release run from FOLDER.
release_in() {
    local dir=$1
    shift
    (cd "$dir" && release "$@")
}
sums_hold() { (cd "$1" && sha256sum --quiet -c SHA256SUMS); }
archives_whole() {
    local archive
    for archive in "$1"/*.zip; do
        unzip -tq "$archive" >/dev/null || return 1
    done
}
mode_of() { stat -c %a "$1"; }

# The default folder.
release_dir=$root/build/release
check "a release into build/release" release
check "its sums hold" sums_hold "$release_dir"
check "its archives are whole" archives_whole "$release_dir"

# A new folder, named relative to the current folder: the caller's, not
# the tree's.
folder=$work/folder
check "a release into a new folder named relative to the current one" \
    release_in "$work" folder
check "which lands there" test -f "$folder/SHA256SUMS" -a ! -e "$root/folder"
check "its sums hold" sums_hold "$folder"

# That folder, since added to by the user, made shared (1777), and with
# one of our names now a link to a file of the user's.
stale=Parvello-0.0.0.0-win32.zip
touch "$folder/$stale" "$folder/notes.txt"
echo "$stale" >>"$folder/.parvello-release"
mkdir "$folder/mine"
echo keep >"$work/outside"
ln -s "$work/outside" "$folder/mine/link"
rm "$folder/SHA256SUMS"
ln -s "$work/outside" "$folder/SHA256SUMS"
# Names that are no plain file name of the folder, or none a release
# writes, are passed over.
printf '%s\n' ../outside mine "$work/outside" notes.txt >>"$folder/.parvello-release"
chmod 1777 "$folder"
check "a second release over it" release "$folder"
check "its sums hold" sums_hold "$folder"
check "the user's files stay" test -f "$folder/notes.txt" -a -L "$folder/mine/link"
check "the file the last release listed goes" test ! -e "$folder/$stale"
check "a link at one of our names is replaced, not written through" \
    test -f "$folder/SHA256SUMS" -a ! -L "$folder/SHA256SUMS" -a "$(cat "$work/outside")" = keep
check "the folder keeps its mode" test "$(mode_of "$folder")" = 1777

# A link to an empty folder: refused, and the folder stays as it was.
mkdir -m 1777 "$work/target"
ln -s "$work/target" "$work/link"
release "$work/link"
check "a folder that is a link is refused" test $? -eq 2
check "its target stays, empty, with its mode" \
    test -d "$work/target" -a -z "$(ls -A "$work/target")" -a "$(mode_of "$work/target")" = 1777

# A folder that holds anything else and no marker is left alone.
mkdir "$work/other"
touch "$work/other/keep"
release "$work/other"
check "a folder that is not a release folder is refused" test $? -eq 2
check "and left as it was" test "$(ls -A "$work/other")" = keep

if ((failures)); then
    echo "$failures release check(s) failed" >&2
    exit 1
fi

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

# What the shipped documents name is in the release: each archive or
# package name, and each path, of the users' README, CHANGELOG.md, hosts.md
# and both man pages (the packages' and the tarball's).
docs=$work/docs
listing=$work/listing
mkdir -p "$docs"
{
    for archive in "$release_dir"/*.zip; do unzip -Z1 "$archive"; done
    tar -tzf "$release_dir"/*.tar.gz
    for package in "$release_dir"/*.deb; do dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\.||'; done
} >"$listing"
win32=$(ls "$release_dir"/Parvello-*-win32.zip)
for name in README.md CHANGELOG.md hosts.md; do
    unzip -p "$win32" "*/share/doc/parvello/$name" >"$docs/$name"
done
dpkg-deb --fsys-tarfile "$release_dir"/parvello-tools_*.deb | tar -xOf - ./usr/share/man/man1/parvello.1.gz | zcat >"$docs/parvello.1"
tar -xzOf "$release_dir"/*.tar.gz --wildcards '*/share/man/man1/parvello.1' >"$docs/parvello-tarball.1"
# in_release PATH: a listed file or folder; a relative PATH is the end of one.
in_release() {
    local path=${1%/}
    case $path in
    /*) grep -qE "^$(printf '%s' "$path" | sed 's/[.[\*^$+?(){}|]/\\&/g')(/|$)" "$listing" ;;
    *) grep -qE "/$(printf '%s' "$path" | sed 's/[.[\*^$+?(){}|]/\\&/g')(/|$)" "$listing" ;;
    esac
}
documents_name_what_the_release_has() {
    local missing=0 name path
    # A name may be a pattern: libparvello1_*.deb.
    while read -r name; do
        if ! compgen -G "$release_dir/$name" >/dev/null; then
            echo "a document names $name, which the release does not have"
            missing=1
        fi
    done < <(cat "$docs"/* | grep -oE 'Parvello-[0-9.]+-[a-z0-9_]+(-[a-z]+)?\.(zip|tar\.gz)|(libparvello1|libparvello-dev|parvello-tools)_[^ `]*\.deb' | sort -u)
    while read -r path; do
        if ! in_release "$path"; then
            echo "a document names $path, which the release does not have"
            missing=1
        fi
    done < <(cat "$docs"/* | grep -oE '(^|[ `(])(/usr/[A-Za-z0-9_./+-]*|(bin|lib|include|share|examples|hosts|tests|scripts|build|cmake|src|tools|debian)/[A-Za-z0-9_./+-]*)' |
        sed -E 's/^[ `(]//; s/[.,)]+$//' | grep -v '^/usr/local' | sort -u)
    return $missing
}
check "the documents name only what the release has" documents_name_what_the_release_has

# The README's install and uninstall lines for the tarball, run against a
# folder in place of /usr/local whose folders have modes of their own: they
# keep them, and the uninstall leaves the folder as it was.
tarball_lines_keep_the_folders() {
    local local_root=$work/usr-local tarball before
    tarball=$(ls "$release_dir"/*.tar.gz)
    mkdir -p "$local_root"/{bin,include,lib,share/man/man1}
    chmod 2775 "$local_root"/{bin,include,lib,share,share/man,share/man/man1}
    before=$(cd "$local_root" && find . -printf '%p %m\n' | sort)
    grep -E '^    tar -' "$docs/README.md" |
        sed -e "s|/usr/local|$local_root|g" -e "s|ldconfig|true|g" -e "s|Parvello-[0-9.]*-linux-x86_64\.tar\.gz|$tarball|g" >"$work/lines"
    [[ $(wc -l <"$work/lines") -eq 2 ]] || return 1
    (cd "$local_root" && bash -e <(sed -n 1p "$work/lines")) || return 1
    [[ -x $local_root/bin/parvello && $(stat -c %a "$local_root/bin") == 2775 && $(stat -c %a "$local_root/lib") == 2775 ]] || {
        echo "the install line changed a folder's mode: $(stat -c '%n %a' "$local_root"/bin "$local_root"/lib)"
        return 1
    }
    [[ $("$local_root/bin/parvello" dectohex 255) == 000000FF ]] || return 1
    (cd "$local_root" && bash -e <(sed -n 2p "$work/lines")) || return 1
    [[ $(cd "$local_root" && find . -printf '%p %m\n' | sort) == "$before" ]] || {
        echo "left behind by the uninstall line:"
        diff <(echo "$before") <(cd "$local_root" && find . -printf '%p %m\n' | sort)
        return 1
    }
}
check "the README's tarball lines keep the folders and leave nothing behind" tarball_lines_keep_the_folders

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

#!/bin/bash
# The release checks of tests/release/CMakeLists.txt, one case a test:
#   cases.sh CASE RELEASE [WORK]
# RELEASE is the release folder the checks preset names; WORK a scratch
# folder of the case's own, made afresh. A case stops at its first failed
# expectation, saying which.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
case=${1:?usage: cases.sh CASE RELEASE [WORK]}
release_dir=${2:?usage: cases.sh CASE RELEASE [WORK]}
work=${3:-}
if [[ -n $work ]]; then
    rm -rf "$work"
    mkdir -p "$work"
fi

expect() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        [[ -s $work/release.err ]] && cat "$work/release.err"
        exit 1
    fi
}
# The cases after made place the release it built (in build/) into folders
# of their own, by the same folder rules, without building it again.
release() { PARVELLO_RELEASE_BUILT=1 bash "$root/scripts/release.sh" "$@" >/dev/null 2>"$work/release.err"; }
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

# The shipped documents (the users' README, CHANGELOG.md, hosts.md and both
# man pages, this machine's package's and tarball's) taken out of the
# release, and a listing of every file it holds, for every processor.
own_tarball() { ls "$release_dir"/Parvello-*-linux-"$(uname -m)".tar.gz; }
unpack_documents() {
    docs=$work/docs
    listing=$work/listing
    mkdir -p "$docs"
    {
        for archive in "$release_dir"/*.zip; do unzip -Z1 "$archive"; done
        for tarball in "$release_dir"/*.tar.gz; do tar -tzf "$tarball"; done
        for package in "$release_dir"/*.deb; do dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\.||'; done
    } >"$listing"
    local win32 name
    win32=$(ls "$release_dir"/Parvello-*-win32.zip)
    for name in README.md CHANGELOG.md hosts.md; do
        unzip -p "$win32" "*/share/doc/parvello/$name" >"$docs/$name"
    done
    dpkg-deb --fsys-tarfile "$release_dir"/parvello-tools_*_"$(dpkg --print-architecture)".deb | tar -xOf - ./usr/share/man/man1/parvello.1.gz |
        zcat >"$docs/parvello.1"
    tar -xzOf "$(own_tarball)" --wildcards '*/share/man/man1/parvello.1' >"$docs/parvello-tarball.1"
}
# in_release PATH: a listed file or folder; a relative PATH is the end of one.
in_release() {
    local path=${1%/}
    case $path in
    /*) grep -qE "^$(printf '%s' "$path" | sed 's/[.[\*^$+?(){}|]/\\&/g')(/|$)" "$listing" ;;
    *) grep -qE "/$(printf '%s' "$path" | sed 's/[.[\*^$+?(){}|]/\\&/g')(/|$)" "$listing" ;;
    esac
}
# Each archive or package name, and each path, the documents give.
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
# The README's install and uninstall lines for the tarball, run against a
# folder in place of /usr/local whose folders have modes of their own: they
# keep them, and the uninstall leaves the folder as it was.
tarball_lines_keep_the_folders() {
    local local_root=$work/usr-local tarball before
    tarball=$(own_tarball)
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

case $case in
made)
    # The default folder is build/release: not named when it is that one.
    if [[ $(realpath -m "$release_dir") == "$root/build/release" ]]; then
        expect "a release into build/release, the default folder" bash "$root/scripts/release.sh"
    else
        expect "a release into $release_dir" bash "$root/scripts/release.sh" "$release_dir"
    fi
    ;;
sums_hold) expect "its sums hold" sums_hold "$release_dir" ;;
archives_whole) expect "its archives are whole" archives_whole "$release_dir" ;;
documents)
    unpack_documents
    expect "the documents name only what the release has" documents_name_what_the_release_has
    ;;
tarball_lines)
    unpack_documents
    expect "the README's tarball lines keep the folders and leave nothing behind" tarball_lines_keep_the_folders
    ;;
relative_folder)
    # Named relative to the current folder: the caller's, not the tree's.
    expect "a release into a new folder named relative to the current one" release_in "$work" folder
    expect "which lands there" test -f "$work/folder/SHA256SUMS" -a ! -e "$root/folder"
    expect "its sums hold" sums_hold "$work/folder"
    ;;
used_folder)
    # A folder a release wrote, since added to by the user, made shared
    # (1777), and with one of our names now a link to a file of the user's.
    folder=$work/folder
    cp -a "$release_dir" "$folder"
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
    expect "a release over it" release "$folder"
    expect "its sums hold" sums_hold "$folder"
    expect "the user's files stay" test -f "$folder/notes.txt" -a -L "$folder/mine/link"
    expect "the file the last release listed goes" test ! -e "$folder/$stale"
    expect "a link at one of our names is replaced, not written through" \
        test -f "$folder/SHA256SUMS" -a ! -L "$folder/SHA256SUMS" -a "$(cat "$work/outside")" = keep
    expect "the folder keeps its mode" test "$(mode_of "$folder")" = 1777
    ;;
link_refused)
    # A link to an empty folder: refused, and the folder stays as it was.
    mkdir -m 1777 "$work/target"
    ln -s "$work/target" "$work/link"
    release "$work/link"
    expect "a folder that is a link is refused" test $? -eq 2
    expect "its target stays, empty, with its mode" \
        test -d "$work/target" -a -z "$(ls -A "$work/target")" -a "$(mode_of "$work/target")" = 1777
    ;;
foreign_folder_refused)
    # A folder that holds anything else and no marker is left alone.
    mkdir "$work/other"
    touch "$work/other/keep"
    release "$work/other"
    expect "a folder that is not a release folder is refused" test $? -eq 2
    expect "and left as it was" test "$(ls -A "$work/other")" = keep
    ;;
*)
    echo "cases.sh: no case $case" >&2
    exit 2
    ;;
esac

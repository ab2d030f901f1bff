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
# shellcheck source=tests/release/document_lines.sh
. "$root/tests/release/document_lines.sh"
# The cases of this suite and of tests/packages that run document lines.
document_cases="tarball_lines tarball_hosts tarball_cmake windows_example_lines"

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
# Each archive or package name, and each path, the documents give (but
# /usr/local, and /usr/share/java, where libjna-java puts jna.jar).
documents_name_what_the_release_has() {
    local missing=0 name path
    # A name may be a pattern: libparvello1_*.deb.
    while read -r name; do
        if ! compgen -G "$release_dir/$name" >/dev/null; then
            echo "a document names $name, which the release does not have"
            missing=1
        fi
    done < <(cat "$docs"/* | sed 's/_\$arch\.deb/_*.deb/g' | grep -oE 'Parvello-[0-9.]+-[a-z0-9_]+(-[a-z]+)?\.(zip|tar\.gz)|(libparvello1|libparvello-dev|parvello-tools)_[^ `]*\.deb' | sort -u)
    while read -r path; do
        if ! in_release "$path"; then
            echo "a document names $path, which the release does not have"
            missing=1
        fi
    done < <(cat "$docs"/* | grep -oE '(^|[ `(])(/usr/[A-Za-z0-9_./+-]*|(bin|lib|include|share|examples|hosts|tests|scripts|build|cmake|src|tools|debian)/[A-Za-z0-9_./+-]*)' |
        sed -E 's/^[ `(]//; s/[.,)]+$//' | grep -vE '^/usr/(local|share/java)(/|$)' | sort -u)
    return $missing
}
# Every code block of the README and hosts.md is run by a case of this
# suite or of tests/packages, or says why it was checked by reading.
documents_run_every_block() {
    local known=$work/known suite name bad=0
    for suite in release packages; do
        for name in $(sed -n 's/^document_cases="\(.*\)"$/\1/p' "$root/tests/$suite/cases.sh"); do
            echo "$suite.$name"
        done
    done >"$known"
    for name in README.md hosts.md; do
        unrun_blocks "$docs/$name" "$known" || bad=1
    done
    return $bad
}
# The README's install and uninstall lines for the tarball, run against a
# folder in place of /usr/local whose folders have modes of their own: they
# keep them, and the uninstall leaves the folder as it was.
tarball_lines_keep_the_folders() {
    local local_root=$work/usr-local tarball before
    tarball=$(own_tarball)
    mkdir -p "$local_root"/{bin,include,lib,share/man/man1,share/man/man3}
    chmod 2775 "$local_root"/{bin,include,lib,share,share/man,share/man/man1,share/man/man3}
    before=$(cd "$local_root" && find . -printf '%p %m\n' | sort)
    document_lines "$docs/README.md" release.tarball_lines | grep -v '^#block$' |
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

# The reference pages: one for each export the release's Parvello.def lists,
# and parvello(3), in the machine's libparvello-dev and in its tarball, each
# rendering without a warning and with a NAME line that whatis reads (and
# parvello(1) without a warning); in each Windows archive
# the same as text, a part for each export.
reference_pages_complete() {
    local pages=$work/pages bad=0 name archive where
    mkdir -p "$pages/deb" "$pages/tarball"
    dpkg-deb --fsys-tarfile "$release_dir"/libparvello-dev_*_"$(dpkg --print-architecture)".deb |
        tar -xf - -C "$pages/deb" --wildcards './usr/share/man/man3/*' || return 1
    tar -xzf "$(own_tarball)" -C "$pages/tarball" --wildcards '*/share/man/man3/*' || return 1
    unzip -p "$(ls "$release_dir"/Parvello-*-win32.zip)" '*/lib/Parvello.def' |
        sed -n 's/^[ \t]*\([A-Za-z_][A-Za-z0-9_]*\)@[0-9]*[ \t]*@[0-9].*/\1/p' >"$pages/names"
    [[ -s $pages/names ]] || { echo "no exports read from Parvello.def"; return 1; }
    command -v mandoc >/dev/null || { echo "mandoc is missing (scripts/setup.sh installs it)"; return 1; }
    for where in deb tarball; do
        for name in parvello $(cat "$pages/names"); do
            page=$(find "$pages/$where" \( -name "$name.3.gz" -o -name "$name.3" \) -print -quit)
            if [[ -z $page ]]; then
                echo "no page $name(3) in the $where"
                bad=1
            elif ! mandoc -T lint -W all "$page"; then
                bad=1
            elif command -v lexgrog >/dev/null && ! lexgrog "$page" >/dev/null; then
                echo "$page has no NAME line that whatis reads (lexgrog)"
                bad=1
            fi
        done
    done
    mandoc -T lint -W all "$docs/parvello.1" "$docs/parvello-tarball.1" || bad=1
    for archive in "$release_dir"/Parvello-*-win32.zip "$release_dir"/Parvello-*-win64.zip; do
        unzip -p "$archive" '*/share/doc/parvello/reference.txt' >"$pages/reference.txt" 2>/dev/null
        for name in $(cat "$pages/names"); do
            grep -Eq "^[0-9]+\. $name - " "$pages/reference.txt" || {
                echo "$(basename "$archive")'s reference.txt has no part for $name"
                bad=1
            }
        done
    done
    return $bad
}
# The hosts that the documents' lines build: the shipped examples under the
# names the lines give, in a folder of USER's own.
hosts_folder() {
    local user=$1 dir=$2 folder=$3
    mkdir -p "$folder"
    cp "$dir/share/doc/parvello/examples/c/import_library.c" "$folder/host.c"
    cp "$dir/share/doc/parvello/examples/pascal/example.pas" "$folder/host.pas"
    cp "$dir/share/doc/parvello/examples/python/example.py" "$folder/host.py"
    cat >"$folder/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(host C)
add_executable(host host.c)
CMAKE
    chown -R "$user" "$folder"
}
# The tarball unpacked by USER into a folder of theirs, and the documents'
# lines for it run there by USER: as root, and as nobody when run as root.
# Each line that starts a host must see it answer.
tarball_hosts_as() {
    local user=$1 home=$work/$1 dir
    dir=$home/$(basename "$(own_tarball)" .tar.gz)
    mkdir -p "$home"
    chown "$user" "$home"
    runuser -u "$user" -- tar -xzf "$(own_tarball)" -C "$home" || return 1
    hosts_folder "$user" "$dir" "$home/readme"
    hosts_folder "$user" "$dir" "$home/hosts"
    document_user=$user document_home=$home
    run_document_blocks "$docs/README.md" release.tarball_hosts "$home/readme" "s|DIR|$dir|g" &&
        run_document_blocks "$docs/hosts.md" release.tarball_hosts "$home/hosts" "s|DIR|$dir|g" "s|<prefix>|$dir|g"
}
# The CMake lines, in a project of the host, against the tarball named as
# their comment says.
tarball_cmake_as() {
    local user=$1 home=$work/$1 dir
    dir=$home/$(basename "$(own_tarball)" .tar.gz)
    mkdir -p "$home"
    chown "$user" "$home"
    runuser -u "$user" -- tar -xzf "$(own_tarball)" -C "$home" || return 1
    hosts_folder "$user" "$dir" "$home/cmake"
    document_lines "$docs/hosts.md" release.tarball_cmake | grep -v '^#block$' >>"$home/cmake/CMakeLists.txt"
    (cd "$home/cmake" && runuser -u "$user" -- env HOME="$home" sh -c \
        "cmake -S . -B build -DCMAKE_PREFIX_PATH='$dir' >configure.log && cmake --build build >build.log && build/host") >"$home/cmake.out" || return 1
    grep -qx 'dectohex(255) = 000000FF' "$home/cmake.out"
}
# The MinGW line of each C example's comment, as the Windows archives ship
# it, run with the MinGW compiler of the archive's size in place of gcc and
# DIR the unpacked archive; the program runs under Wine, in a prefix of the
# case's own, with the archive's DLL beside it, as the comment says.
windows_example_lines() {
    local size archive dir compiler arch example line folder
    for size in 32 64; do
        if [[ $size == 32 ]]; then
            archive=$(ls "$release_dir"/Parvello-*-win32.zip) compiler=i686-w64-mingw32-gcc arch=win32
        else
            archive=$(ls "$release_dir"/Parvello-*-win64.zip) compiler=x86_64-w64-mingw32-gcc arch=win64
        fi
        unzip -qo "$archive" -d "$work/$size" || return 1
        dir=$(ls -d "$work/$size"/Parvello-*)
        bash "$root/scripts/wine-prefix.sh" start "$work/prefix$size" $arch || return 1
        for example in import_library load_library; do
            folder=$work/$size-$example
            mkdir -p "$folder"
            cp "$dir/share/doc/parvello/examples/c/$example.c" "$dir/bin/Parvello.dll" "$folder/"
            line=$(sed -n 's/^ \*   MinGW: *//p' "$folder/$example.c")
            [[ -n $line ]] || { echo "$example.c gives no MinGW line"; return 1; }
            echo "running, from $example.c, for $arch: $line"
            (cd "$folder" && bash -ec "$(printf '%s\n' "$line" | sed -e "s|^gcc |$compiler |" -e "s|DIR|$dir|g")") || return 1
            (cd "$folder" && WINEPREFIX=$work/prefix$size WINEDEBUG=-all wine example.exe </dev/null) >"$folder.out" 2>&1
            tr -d '\r' <"$folder.out" | grep -x 'dectohex(255) = 000000FF' >/dev/null || {
                cat "$folder.out"
                bash "$root/scripts/wine-prefix.sh" stop "$work/prefix$size"
                return 1
            }
        done
        bash "$root/scripts/wine-prefix.sh" stop "$work/prefix$size"
    done
}
# Each USER the lines are run as: this one, and nobody when this is root.
document_users() {
    id -un
    [[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1 && echo nobody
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
    expect "every block of lines the documents show is run by a test, or says it was read" documents_run_every_block
    ;;
windows_example_lines)
    expect "the C examples' MinGW lines, built and run under Wine beside each archive's DLL" windows_example_lines
    ;;
reference_pages)
    unpack_documents
    expect "a reference page for each export, rendering without warnings, and its text in the Windows archives" reference_pages_complete
    ;;
tarball_hosts | tarball_cmake)
    unpack_documents
    for user in $(document_users); do
        expect "the documents' $case lines, run as $user" "${case}_as" "$user"
    done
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

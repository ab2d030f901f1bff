#!/bin/bash
# The package checks of tests/packages/CMakeLists.txt, one case a test:
#   cases.sh CASE DEBS WORK
# DEBS holds the release's Debian packages; WORK is the checks' scratch
# folder. "install" installs them into this machine with apt-get, as root,
# and starts a sample printer; the host cases build and run hosts against
# the system's library as a host author on Debian would (beside the
# machine's own, the i386 libraries, Multi-Arch: same, used by an i386 host); "purged" purges
# the packages and finds nothing of them left. Every case but lintian exits
# 77 (skipped), saying why, when not root or when a Parvello package was
# installed already (that one is left alone): install marks WORK/ours only
# when the packages are its own. apt-get runs under flock on the lock file
# PARVELLO_APT_LOCK names: by default /tmp/apt.lock, for a machine whose
# package tools several builds share; empty for none.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
case=${1:?usage: cases.sh CASE DEBS WORK}
debs=${2:?usage: cases.sh CASE DEBS WORK}
work=${3:?usage: cases.sh CASE DEBS WORK}
native=$(dpkg --print-architecture)
packages=(libparvello1:"$native" libparvello-dev:"$native" parvello-tools:"$native")
debs_installed=("$debs"/libparvello1_*_"$native".deb "$debs"/libparvello-dev_*_"$native".deb "$debs"/parvello-tools_*_"$native".deb)
# The i386 libraries beside the machine's own, when dpkg takes i386 packages
# (grep reads all of the list: a grep -q that stops early breaks the pipe).
with_i386=false
if [[ $native == amd64 ]] && dpkg --print-foreign-architectures | grep -x i386 >/dev/null && compgen -G "$debs/libparvello1_*_i386.deb" >/dev/null; then
    with_i386=true
    packages+=(libparvello1:i386 libparvello-dev:i386)
    debs_installed+=("$debs"/libparvello1_*_i386.deb "$debs"/libparvello-dev_*_i386.deb)
fi
hosts=/usr/share/parvello/hosts
# shellcheck source=tests/release/document_lines.sh
. tests/release/document_lines.sh
# The cases that run the documents' lines (tests/release checks that every
# block of them is run by one).
document_cases="install install_i386 purged document_hosts document_cmake c_examples"
# apt-get, as the documents' lines call it: each answer yes, since no one is
# there to give it, and under the apt lock.
apt_config=$work/apt.conf
document_wrap=${PARVELLO_APT_LOCK-/tmp/apt.lock}
[[ -n $document_wrap ]] && document_wrap="flock $document_wrap"
# The README as the packages ship it, read out of the machine's own.
packaged_readme() {
    dpkg-deb --fsys-tarfile "$debs"/libparvello1_*_"$native".deb | tar -xOf - ./usr/share/doc/libparvello1/README.md >"$work/README.md"
    echo "$work/README.md"
}

ours() {
    [[ -f $work/ours ]] || {
        echo "skipped: the packages are not this test's own installation (see packages.install)"
        exit 77
    }
}
apt_get() {
    if [[ -n ${PARVELLO_APT_LOCK-/tmp/apt.lock} ]]; then
        DEBIAN_FRONTEND=noninteractive flock "${PARVELLO_APT_LOCK-/tmp/apt.lock}" apt-get "$@"
    else
        DEBIAN_FRONTEND=noninteractive apt-get "$@"
    fi
}
stop_printer() { bash scripts/test-printer.sh stop "$work/printer" >/dev/null 2>&1 || true; }

install() {
    rm -rf "$work"
    mkdir -p "$work"
    if [[ $(id -u) -ne 0 ]]; then
        echo "skipped: installing the packages needs root (CI runs as root)"
        exit 77
    fi
    local package
    for package in "${packages[@]}"; do
        if dpkg-query -W "${package%:*}" >/dev/null 2>&1; then
            echo "skipped: $package is installed already; purge it to run this test"
            exit 77
        fi
    done
    compgen -G "$debs/libparvello1_*.deb" >/dev/null || {
        echo "no packages in $debs: make the release first (ctest --preset release)"
        return 1
    }
    dpkg-query -W -f='${Package}\n' | sort >"$work/before"
    touch "$work/ours"
    echo 'APT::Get::Assume-Yes "true";' >"$apt_config"
    local readme
    readme=$(packaged_readme)
    # The README's lines, in the release folder that holds every architecture's.
    APT_CONFIG=$apt_config run_document_blocks "$readme" packages.install "$debs" || return 1
    if $with_i386; then
        APT_CONFIG=$apt_config run_document_blocks "$readme" packages.install_i386 "$debs" || return 1
    fi
    for package in "${packages[@]}"; do
        dpkg -L "$package" >>"$work/files"
    done
    bash scripts/test-printer.sh start "$work/printer" >/dev/null
}

# The hosts' settings: the sample printer, and the build's settings as the
# installed tool answers them.
with_printer() {
    CUPS_SERVER=$(bash scripts/test-printer.sh socket "$work/printer")
    export CUPS_SERVER TZ=UTC0
    mask=$(printf '%X' "$(parvello convert 0)")
    letters=$(parvello setstring)
}
tool() {
    [[ $(parvello dectohex 255) == 000000FF ]] && grep -qx '/usr/share/man/man1/parvello.1.gz' "$work/files" &&
        grep -qx '/usr/share/doc/parvello-tools/README.md' "$work/files"
}
# An i386 host of the i386 library, which lies beside the machine's own.
i386_host() {
    if ! $with_i386; then
        echo "skipped: no i386 packages, or dpkg takes no i386 ones"
        return 77
    fi
    # shellcheck disable=SC2046
    i686-linux-gnu-gcc -o "$work/i386-host" tests/consumers/consumer.c \
        $(PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig pkg-config --cflags --libs parvello) &&
        "$work/i386-host" && grep -Eq 'libparvello\.so\.1 \(libc6\) => (/usr)?/lib/i386-linux-gnu/' <<<"$(ldconfig -p)"
}
# The C examples built by the Linux line of their comments, taken from the
# shipped files, in a folder holding the example, as root and as nobody.
c_examples() {
    local example user folder line
    for user in $(document_users); do
        for example in import_library load_library; do
            folder=$work/c-$user-$example
            rm -rf "$folder"
            mkdir -p "$folder"
            cp /usr/share/doc/libparvello-dev/examples/c/$example.c "$folder/"
            line=$(sed -n 's/^ \*   Linux: *//p' "$folder/$example.c")
            [[ -n $line ]] || { echo "$example.c gives no Linux line"; return 1; }
            echo "running, from $example.c, as $user: $line"
            chown -R "$user" "$folder"
            (cd "$folder" && runuser -u "$user" -- bash -ec "$line && ./example") >"$folder.out" 2>&1 || {
                cat "$folder.out"
                return 1
            }
            [[ $(head -n 1 "$folder.out") == "dectohex(255) = 000000FF" ]] || { cat "$folder.out"; return 1; }
        done
    done
}
pkg_config_host() {
    # shellcheck disable=SC2046
    cc -o "$work/pkg-config-host" tests/consumers/consumer.c $(pkg-config --cflags --libs parvello) &&
        "$work/pkg-config-host"
}
find_package_host() {
    cmake -S tests/consumers/find_package -B "$work/find-package" >/dev/null &&
        cmake --build "$work/find-package" >/dev/null &&
        "$work/find-package/consumer"
}
csharp_host() {
    local dir=$work/csharp
    mkdir -p "$dir" &&
        cp "$hosts/csharp/Parvello.cs" "$hosts/csharp/ParvelloInterop.dll.config" "$dir/" &&
        mcs -nologo -warnaserror -target:library -out:"$dir/ParvelloInterop.dll" "$dir/Parvello.cs" &&
        mcs -nologo -warnaserror -r:"$dir/ParvelloInterop.dll" -out:"$dir/HostTest.exe" hosts/tests/HostTest.cs &&
        mono "$dir/HostTest.exe" "$mask" "$letters"
}
# With no Windows DLL to read the version of, the host passes with that
# case skipped (77).
python_host() {
    local status=0
    PARVELLO_MASK=$mask PARVELLO_SETSTRING=$letters PARVELLO_VERSION=$(dpkg-query -W -f='${Version}' "libparvello1:$native") \
        sh hosts/tests/python_venv.sh /usr/bin/python3 "$hosts/python" "$work/python" "$root/hosts/tests/test_python_host.py" \
        >"$work/python.log" 2>&1 || status=$?
    tail -n 3 "$work/python.log"
    [[ $status -eq 0 || $status -eq 77 ]] && grep -q "test_found_where_expected .* ok" "$work/python.log"
}

# The hosts that hosts.md's lines build, under the names the lines give:
# the shipped examples, and the C# declarations beside them.
hosts_folder() {
    local folder=$1 examples=/usr/share/doc/libparvello-dev/examples
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$examples/pascal/example.pas" "$folder/host.pas"
    cp "$examples/python/example.py" "$folder/host.py"
    cp "$examples/csharp/Example.cs" "$folder/MyHost.cs"
    cp "$examples/c/import_library.c" "$folder/host.c"
    cp "$hosts/csharp/Parvello.cs" "$hosts/csharp/ParvelloInterop.dll.config" "$folder/"
    printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(host C)' 'add_executable(host host.c)' >"$folder/CMakeLists.txt"
}
# Each user the lines run as: root, and nobody, who cannot write beside
# the installed files.
document_users() {
    echo root
    id nobody >/dev/null 2>&1 && echo nobody
}
# hosts.md's lines for the packages, as each user; they leave the installed
# folders as they were (no compiled unit beside the Pascal one, nothing
# built beside the Python package).
document_hosts() {
    local user before
    # The Node lines take koffi from where scripts/setup.sh put it.
    export NODE_PATH=${PARVELLO_NODE_MODULES:-/usr/local/lib/parvello-tests/node/node_modules}
    before=$(find "$hosts" | sort)
    for user in $(document_users); do
        hosts_folder "$work/hosts-$user"
        document_user=$user document_home=$work/hosts-$user \
            run_document_blocks /usr/share/doc/libparvello-dev/hosts.md packages.document_hosts "$work/hosts-$user" || return 1
    done
    [[ $(find "$hosts" | sort) == "$before" ]] || {
        echo "the lines wrote into $hosts:"
        diff <(echo "$before") <(find "$hosts" | sort)
        return 1
    }
}
# hosts.md's CMake lines in a project of the host, against the packages.
document_cmake() {
    local user folder
    for user in $(document_users); do
        folder=$work/cmake-$user
        hosts_folder "$folder"
        document_lines /usr/share/doc/libparvello-dev/hosts.md packages.document_cmake | grep -v '^#block$' >>"$folder/CMakeLists.txt"
        chown -R "$user" "$folder"
        (cd "$folder" && runuser -u "$user" -- env HOME="$folder" sh -c \
            'cmake -S . -B build >configure.log && cmake --build build >build.log && build/host') >"$folder.out" 2>&1 || {
            cat "$folder.out"
            return 1
        }
        grep -x 'dectohex(255) = 000000FF' "$folder.out" >/dev/null || return 1
    done
}

purged() {
    stop_printer
    # The README's uninstall line, once the tools are gone already: it
    # removes the rest, of every architecture.
    apt_get remove --purge -y "parvello-tools:$native" >"$work/remove.log" 2>&1 || { tail -n 20 "$work/remove.log"; return 1; }
    APT_CONFIG=$apt_config run_document_blocks "$work/README.md" packages.purged "$work" || return 1
    rm -f "$work/ours"
    local left=0 package file dir
    for package in "${packages[@]}"; do
        if dpkg-query -W "${package%:*}" >/dev/null 2>&1; then
            echo "$package is still known to dpkg"
            left=1
        fi
    done
    while read -r file; do
        if [[ ! -d "$file" && (-e "$file" || -L "$file") ]]; then
            echo "left behind: $file"
            left=1
        fi
    done <"$work/files"
    for dir in /usr/share/doc/libparvello1 /usr/share/doc/libparvello-dev /usr/share/doc/parvello-tools /usr/share/parvello \
        /usr/lib/*/cmake/Parvello; do
        if [[ -e "$dir" ]]; then
            echo "left behind: $dir"
            left=1
        fi
    done
    if grep -q libparvello <<<"$(ldconfig -p)"; then
        echo "the loader's cache still lists libparvello"
        left=1
    fi
    dpkg-query -W -f='${Package}\n' | sort >"$work/after"
    if ! diff "$work/before" "$work/after"; then
        echo "the installed packages differ from before the test"
        left=1
    fi
    return $left
}

case $case in
lintian) lintian --fail-on error,warning "$debs"/*.deb ;;
install) install ;;
tool | c_examples | pkg_config_host | find_package_host | csharp_host | python_host | i386_host | document_hosts | document_cmake)
    ours
    with_printer
    "$case"
    ;;
purged)
    ours
    purged
    ;;
*)
    echo "cases.sh: no case $case" >&2
    exit 2
    ;;
esac

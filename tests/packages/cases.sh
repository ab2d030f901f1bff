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
purge() {
    apt_get remove --purge -y "${packages[@]}" >"$work/remove.log" 2>&1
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
    apt_get install -y --no-install-recommends "${debs_installed[@]}" >"$work/install.log" 2>&1 || {
        tail -n 20 "$work/install.log"
        return 1
    }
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
# The C examples as their comments say to build them, against the system's library.
c_examples() {
    local example output
    for example in import_library load_library; do
        # shellcheck disable=SC2046
        cc -o "$work/$example" /usr/share/doc/libparvello-dev/examples/c/$example.c $(pkg-config --cflags --libs parvello) -ldl &&
            output=$("$work/$example") && [[ ${output%%$'\n'*} == "dectohex(255) = 000000FF" ]] || return 1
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

purged() {
    stop_printer
    purge || { tail -n 20 "$work/remove.log"; return 1; }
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
tool | c_examples | pkg_config_host | find_package_host | csharp_host | python_host | i386_host)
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

#!/bin/bash
# Installs the Debian packages of DEBS (default: builds them with
# scripts/linux-packages.sh) into this machine with apt-get, as root, then
# builds and runs hosts against the system's library as a host author on
# Debian would: a pkg-config host, a find_package host, the shipped C#
# declarations under mono and the Python package in a new virtual
# environment, and parvello itself; beside them the i386 libraries
# (Multi-Arch: same), used by an i386 host. lintian must find no error and
# no warning, in the packages of every architecture. Last it purges the packages and checks that nothing of them is
# left. Exits 77 (skipped) when not root, or when a Parvello package is
# installed already: that one is left alone.
# Usage: tests/packages/run.sh [DEBS]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
native=$(dpkg --print-architecture)
packages=(libparvello1:"$native" libparvello-dev:"$native" parvello-tools:"$native")

installed() {
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing the packages needs root (CI runs as root)"
    exit 77
fi
for package in "${packages[@]}"; do
    if dpkg-query -W "${package%:*}" >/dev/null 2>&1; then
        echo "skipped: $package is installed already; purge it to run this test"
        exit 77
    fi
done

work=$root/build/packages-test
rm -rf "$work"
mkdir -p "$work"
debs=${1:-}
if [[ -z "$debs" ]]; then
    debs=$work/debs
    bash scripts/linux-packages.sh "$debs" >/dev/null
fi
debs=$(realpath "$debs")
debs_installed=("$debs"/libparvello1_*_"$native".deb "$debs"/libparvello-dev_*_"$native".deb "$debs"/parvello-tools_*_"$native".deb)
# The i386 libraries beside the machine's own, when dpkg takes i386 packages.
with_i386=false
if [[ $native == amd64 ]] && dpkg --print-foreign-architectures | grep -qx i386 && [[ -f $(echo "$debs"/libparvello1_*_i386.deb) ]]; then
    with_i386=true
    packages+=(libparvello1:i386 libparvello-dev:i386)
    debs_installed+=("$debs"/libparvello1_*_i386.deb "$debs"/libparvello-dev_*_i386.deb)
fi

step_mark=--
# shellcheck source=scripts/steps.sh
source scripts/steps.sh

step "lintian: no error, no warning" lintian --fail-on error,warning "$debs"/*.deb

dpkg-query -W -f='${Package}\n' | sort >"$work/before"
purge() {
    DEBIAN_FRONTEND=noninteractive flock /tmp/apt.lock apt-get remove --purge -y "${packages[@]}" >"$work/remove.log" 2>&1
}
trap 'purge || true; bash scripts/test-printer.sh stop "$work/printer" >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive flock /tmp/apt.lock apt-get install -y --no-install-recommends "${debs_installed[@]}" \
    >"$work/install.log" 2>&1 || {
    tail -n 20 "$work/install.log"
    exit 1
}
for package in "${packages[@]}"; do
    dpkg -L "$package" >>"$work/files"
done

bash scripts/test-printer.sh start "$work/printer" >/dev/null
export CUPS_SERVER=$work/printer/cups.sock TZ=UTC0
hosts=/usr/share/parvello/hosts
# The build's settings, as the installed tool answers them.
mask=$(printf '%X' "$(parvello convert 0)")
letters=$(parvello setstring)

tool() {
    [[ $(parvello dectohex 255) == 000000FF ]] && grep -qx '/usr/share/man/man1/parvello.1.gz' "$work/files" &&
        grep -qx '/usr/share/doc/parvello-tools/README.md' "$work/files"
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
# With no Windows DLL to read the version of, the test passes with that
# case skipped (77).
python_host() {
    local status=0
    PARVELLO_MASK=$mask PARVELLO_SETSTRING=$letters PARVELLO_VERSION=$(dpkg-query -W -f='${Version}' "libparvello1:$native") \
        sh hosts/tests/python_venv.sh /usr/bin/python3 "$hosts/python" "$work/python" "$root/hosts/tests/test_python_host.py" \
        >"$work/python.log" 2>&1 || status=$?
    tail -n 3 "$work/python.log"
    [[ $status -eq 0 || $status -eq 77 ]] && grep -q "test_found_where_expected .* ok" "$work/python.log"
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
        "$work/i386-host" && ldconfig -p | grep -Eq 'libparvello\.so\.1 \(libc6\) => (/usr)?/lib/i386-linux-gnu/'
}
# The C examples as their comments say to build them, against the system's library.
c_examples() {
    local example
    for example in import_library load_library; do
        # shellcheck disable=SC2046
        cc -o "$work/$example" /usr/share/doc/libparvello-dev/examples/c/$example.c $(pkg-config --cflags --libs parvello) -ldl &&
            [[ $("$work/$example" | head -n 1) == "dectohex(255) = 000000FF" ]] || return 1
    done
}
step "parvello and its man page" tool
step "the C examples" c_examples
step "pkg-config host" pkg_config_host
step "find_package host" find_package_host
step "C# host under mono" csharp_host
step "Python package in a virtual environment" python_host
step "i386 libraries beside the $native ones: an i386 pkg-config host" i386_host

purged() {
    purge || return 1
    trap 'bash scripts/test-printer.sh stop "$work/printer" >/dev/null 2>&1 || true' EXIT
    local left=0
    for package in "${packages[@]}"; do
        if dpkg-query -W "${package%:*}" >/dev/null 2>&1; then
            echo "$package is still known to dpkg"
            left=1
        fi
    done
    while read -r file; do
        if [[ ! -d "$file" && ( -e "$file" || -L "$file" ) ]]; then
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
    if ldconfig -p | grep -q libparvello; then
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
step "apt-get remove --purge leaves nothing behind" purged

if [[ ${#failed[@]} -gt 0 ]]; then
    printf 'packages FAILED: %s\n' "${failed[*]}"
    exit 1
fi
echo "packages: all ok"

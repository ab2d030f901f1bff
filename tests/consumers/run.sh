#!/bin/bash
# Builds hosts against the installed product, as outside projects would,
# and runs them: a find_package(Parvello) project natively and with the
# mingw toolchains, pkg-config hosts, and hosts built as Visual Studio
# builds (clang-cl, lld-link, /SAFESEH for 32-bit, Parvello.lib through
# find_package), for 32-bit and for 64-bit Windows; a host of either size
# is refused the package and the pkg-config file of the other.
# The Windows ones run under Wine, in a 64-bit prefix (the 32-bit hosts
# under WoW64). Needs build/windows, build/windows64 and
# build/native-release built.
# Usage: tests/consumers/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/tests/consumers
work=$root/build/consumers
rm -rf "$work"
mkdir -p "$work"
win=$work/windows win64=$work/windows64 native=$work/native
cmake --install build/windows --prefix "$win" >/dev/null
cmake --install build/windows64 --prefix "$win64" >/dev/null
cmake --install build/native-release --prefix "$native" >/dev/null
dll=$win/bin/Parvello.dll
# The version of project(), which the packages are named by.
version=$(bash scripts/version.sh build/windows)

step_mark=--
# shellcheck source=scripts/steps.sh
source scripts/steps.sh

trap 'bash scripts/wine-prefix.sh stop "$work/wine"' EXIT
bash scripts/wine-prefix.sh start "$work/wine" win64
# The installed DLL is found in bin/ of the install named (the 32-bit one
# by default), not beside the host.
on_wine() {
    local install=${install:-$win}
    WINEPREFIX=$work/wine WINEDEBUG=-all WINEPATH="Z:${install//\//\\}\\bin" wine "$@"
}

package_native() {
    cmake -S "$here/find_package" -B "$work/package-native" -DCMAKE_PREFIX_PATH="$native" >/dev/null &&
        cmake --build "$work/package-native" >/dev/null &&
        "$work/package-native/consumer" "$dll"
}
subproject_native() {
    cmake -S "$here/add_subdirectory" -B "$work/subproject-native" -DCMAKE_BUILD_TYPE=Release \
        -DPARVELLO_SOURCE_DIR="$root" >/dev/null &&
        cmake --build "$work/subproject-native" -j"$(nproc)" >/dev/null &&
        "$work/subproject-native/consumer" "$dll"
}
# The toolchain file searches only its own root: the package is named.
package_mingw() {
    cmake -S "$here/find_package" -B "$work/package-mingw" -DCMAKE_BUILD_TYPE=Release \
        --toolchain "$root/cmake/toolchain-mingw-i686.cmake" -DParvello_DIR="$win/lib/cmake/Parvello" >/dev/null &&
        cmake --build "$work/package-mingw" >/dev/null &&
        on_wine "$work/package-mingw/consumer.exe" "Z:${dll//\//\\}"
}
pkg_config_native() {
    # shellcheck disable=SC2046
    cc -o "$work/pkg-config-native" "$here/consumer.c" $(PKG_CONFIG_PATH=$native/lib/pkgconfig pkg-config --cflags --libs parvello) \
        -DPARVELLO_EXPECTED_VERSION="$(PKG_CONFIG_PATH=$native/lib/pkgconfig pkg-config --modversion parvello | tr . ,)" &&
        LD_LIBRARY_PATH=$native/lib "$work/pkg-config-native" "$dll"
}
pkg_config_mingw() {
    # shellcheck disable=SC2046
    i686-w64-mingw32-gcc-win32 -o "$work/pkg-config-mingw.exe" "$here/consumer.c" \
        $(PKG_CONFIG_LIBDIR=$win/lib/pkgconfig pkg-config --cflags --libs parvello) \
        -DPARVELLO_EXPECTED_VERSION="$(PKG_CONFIG_LIBDIR=$win/lib/pkgconfig pkg-config --modversion parvello | tr . ,)" &&
        on_wine "$work/pkg-config-mingw.exe"
}
msvc_host() {
    cmake -S "$here/msvc" -B "$work/msvc" -DCMAKE_BUILD_TYPE=Release \
        --toolchain "$here/msvc/toolchain-clang-cl.cmake" -DParvello_DIR="$win/lib/cmake/Parvello" >/dev/null &&
        cmake --build "$work/msvc" >/dev/null &&
        on_wine "$work/msvc/msvc_host.exe"
}
package_mingw64() {
    cmake -S "$here/find_package" -B "$work/package-mingw64" -DCMAKE_BUILD_TYPE=Release \
        --toolchain "$root/cmake/toolchain-mingw-x86_64.cmake" -DParvello_DIR="$win64/lib/cmake/Parvello" >/dev/null &&
        cmake --build "$work/package-mingw64" >/dev/null &&
        install=$win64 on_wine "$work/package-mingw64/consumer.exe" "Z:${win64//\//\\}\\bin\\Parvello.dll"
}
pkg_config_mingw64() {
    # shellcheck disable=SC2046
    x86_64-w64-mingw32-gcc-win32 -o "$work/pkg-config-mingw64.exe" "$here/consumer.c" \
        $(PKG_CONFIG_LIBDIR=$win64/lib/pkgconfig pkg-config --cflags --libs parvello) &&
        install=$win64 on_wine "$work/pkg-config-mingw64.exe"
}
msvc_host64() {
    cmake -S "$here/msvc" -B "$work/msvc64" -DCMAKE_BUILD_TYPE=Release \
        --toolchain "$here/msvc/toolchain-clang-cl-x64.cmake" -DParvello_DIR="$win64/lib/cmake/Parvello" >/dev/null &&
        cmake --build "$work/msvc64" >/dev/null &&
        install=$win64 on_wine "$work/msvc64/msvc_host.exe"
}
# A host of one size is turned away from the other size's package, saying
# which it needs; and from the other size's pkg-config file.
package_refused() {
    local output
    output=$(cmake -S "$here/find_package" -B "$work/package-refused" -DCMAKE_BUILD_TYPE=Release \
        --toolchain "$root/cmake/toolchain-mingw-x86_64.cmake" -DParvello_DIR="$win/lib/cmake/Parvello" 2>&1) &&
        return 1
    grep -qF "for 32-bit hosts only: this host is 64-bit and needs Parvello-$version-win64" <<<"$output" || {
        echo "$output"
        return 1
    }
}
pkg_config_refused() {
    local output
    # shellcheck disable=SC2046
    output=$(i686-w64-mingw32-gcc-win32 -o "$work/pkg-config-refused.exe" "$here/consumer.c" \
        $(PKG_CONFIG_LIBDIR=$win64/lib/pkgconfig pkg-config --cflags --libs parvello) 2>&1) && return 1
    grep -q "parvello.pc is for hosts of another pointer size" <<<"$output" || {
        echo "$output"
        return 1
    }
}
# A 32-bit Linux compile against the x86-64 library's parvello.pc stops,
# saying what to take: not the Windows archives.
pkg_config_native_refused() {
    local output
    if ! command -v i686-linux-gnu-gcc >/dev/null; then
        echo "no i686-linux-gnu-gcc (package gcc-i686-linux-gnu): not tried"
        return 0
    fi
    # shellcheck disable=SC2046
    output=$(i686-linux-gnu-gcc -c -o "$work/pkg-config-refused.o" "$here/consumer.c" \
        $(PKG_CONFIG_PATH=$native/lib/pkgconfig pkg-config --cflags parvello) 2>&1) && return 1
    if ! grep -q "parvello.pc is for hosts of another pointer size: build the host for the library's architecture" <<<"$output" ||
        grep -q win32 <<<"$output"; then
        echo "$output"
        return 1
    fi
}

# The installed DLL: the built one's exports, imports and version record,
# no DWARF, and a debug link to Parvello.dll.debug that matches its CRC.
objdump=i686-w64-mingw32-objdump
section() {
    $objdump -s -j "$1" "$2" | tail -n +5
}
# stripped_dll BUILT INSTALLED
stripped_dll() {
    local built=$1 dll=$2
    local tables='/^(The Export Tables|The Import Tables)/,/^$/p'
    diff <($objdump -p "$built" | sed -nE "$tables") \
        <($objdump -p "$dll" | sed -nE "$tables") &&
        diff <(section .rsrc "$built") <(section .rsrc "$dll") &&
        ! $objdump -h "$dll" | grep -q '\.debug_' &&
        section .gnu_debuglink "$dll" | python3 -c '
import sys, zlib
link = bytes.fromhex("".join(line[10:46].replace(" ", "") for line in sys.stdin))
name, crc = link[:link.index(b"\0")], int.from_bytes(link[-4:], "little")
debug = open(sys.argv[1], "rb").read()
ok = name == b"Parvello.dll.debug" and crc == zlib.crc32(debug)
print("stripped DLL:", "ok" if ok else "FAILED: link %r %#x" % (name, crc))
sys.exit(not ok)' "$dll.debug"
}
stripped_dll64() {
    objdump=x86_64-w64-mingw32-objdump stripped_dll "$@"
}

step "stripped DLL and its debug info" stripped_dll build/windows/bin/Parvello.dll "$dll"
step "stripped x86-64 DLL and its debug info" stripped_dll64 build/windows64/bin/Parvello.dll "$win64/bin/Parvello.dll"
step "find_package, native" package_native
step "find_package, mingw toolchain, under Wine" package_mingw
step "add_subdirectory, native" subproject_native
step "pkg-config, native" pkg_config_native
step "pkg-config, mingw, under Wine" pkg_config_mingw
step "MSVC-style host with /SAFESEH, under Wine" msvc_host
step "find_package, mingw x86_64 toolchain, under Wine" package_mingw64
step "pkg-config, mingw x86_64, under Wine" pkg_config_mingw64
step "MSVC-style x64 host, under Wine" msvc_host64
step "find_package refuses a 64-bit host the 32-bit package" package_refused
step "a 32-bit Linux compile is told to take its own architecture's library" pkg_config_native_refused
step "parvello.pc refuses a 32-bit host the 64-bit package" pkg_config_refused

if [[ ${#failed[@]} -gt 0 ]]; then
    printf 'consumers FAILED: %s\n' "${failed[*]}"
    exit 1
fi
echo "consumers: all ok"

#!/bin/bash
# Builds hosts against the installed product, as outside projects would,
# and runs them: a find_package(Parvello) project natively and with the
# mingw toolchain, pkg-config hosts, and a host built as Visual Studio
# builds (clang-cl, lld-link /SAFESEH, Parvello.lib through find_package).
# The Windows ones run under Wine. Needs build/windows and
# build/native-release built.
# Usage: tests/consumers/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/tests/consumers
work=$root/build/consumers
rm -rf "$work"
mkdir -p "$work"
win=$work/windows native=$work/native
cmake --install build/windows --prefix "$win" >/dev/null
cmake --install build/native-release --prefix "$native" >/dev/null
dll=$win/bin/Parvello.dll

failed=()
step() {
    local name=$1
    shift
    echo "-- $name"
    "$@" || failed+=("$name")
}

trap 'bash scripts/wine-prefix.sh stop "$work/wine"' EXIT
bash scripts/wine-prefix.sh start "$work/wine"
# The installed DLL is found in bin/, not beside the host.
on_wine() {
    WINEPREFIX=$work/wine WINEDEBUG=-all WINEPATH="Z:${win//\//\\}\\bin" wine "$@"
}

package_native() {
    cmake -S "$here/find_package" -B "$work/package-native" -DCMAKE_PREFIX_PATH="$native" >/dev/null &&
        cmake --build "$work/package-native" >/dev/null &&
        "$work/package-native/consumer" "$dll"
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

# The installed DLL: the built one's exports, imports and version record,
# no DWARF, and a debug link to Parvello.dll.debug that matches its CRC.
section() {
    i686-w64-mingw32-objdump -s -j "$1" "$2" | tail -n +5
}
stripped_dll() {
    local built=build/windows/bin/Parvello.dll
    local tables='/^(The Export Tables|The Import Tables)/,/^$/p'
    diff <(i686-w64-mingw32-objdump -p "$built" | sed -nE "$tables") \
        <(i686-w64-mingw32-objdump -p "$dll" | sed -nE "$tables") &&
        diff <(section .rsrc "$built") <(section .rsrc "$dll") &&
        ! i686-w64-mingw32-objdump -h "$dll" | grep -q '\.debug_' &&
        section .gnu_debuglink "$dll" | python3 -c '
import sys, zlib
link = bytes.fromhex("".join(line[10:46].replace(" ", "") for line in sys.stdin))
name, crc = link[:link.index(b"\0")], int.from_bytes(link[-4:], "little")
debug = open(sys.argv[1], "rb").read()
ok = name == b"Parvello.dll.debug" and crc == zlib.crc32(debug)
print("stripped DLL:", "ok" if ok else "FAILED: link %r %#x" % (name, crc))
sys.exit(not ok)' "$win/bin/Parvello.dll.debug"
}

step "stripped DLL and its debug info" stripped_dll
step "find_package, native" package_native
step "find_package, mingw toolchain, under Wine" package_mingw
step "pkg-config, native" pkg_config_native
step "pkg-config, mingw, under Wine" pkg_config_mingw
step "MSVC-style host with /SAFESEH, under Wine" msvc_host

if [[ ${#failed[@]} -gt 0 ]]; then
    printf 'consumers FAILED: %s\n' "${failed[*]}"
    exit 1
fi
echo "consumers: all ok"

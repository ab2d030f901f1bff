#!/bin/bash
# The consumer checks that are no CMake project (tests/consumers/CMakeLists.txt):
#   stripped_dll OBJDUMP BUILT INSTALLED
#       the installed DLL has the built one's exports, imports and version
#       record, no DWARF, and a debug link to Parvello.dll.debug that
#       matches its CRC
#   pkg_config CC SETTING OUT RUN...
#       consumer.c compiled by CC into OUT with what pkg-config says of
#       parvello with SETTING (PKG_CONFIG_PATH=... or PKG_CONFIG_LIBDIR=...)
#       in its environment, expecting the .pc's version; then RUN
#   refused MESSAGE COMMAND...
#       COMMAND fails, saying MESSAGE
#   native_refused PC_DIR OUT
#       a 32-bit Linux compile against the x86-64 library's parvello.pc
#       (in PC_DIR) stops, saying what to take: not the Windows archives;
#       skipped without i686-linux-gnu-gcc
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

section() {
    $objdump -s -j "$1" "$2" | tail -n +5
}
stripped_dll() {
    local objdump=$1 built=$2 dll=$3
    local tables='/^(The Export Tables|The Import Tables)/,/^$/p'
    diff <($objdump -p "$built" | sed -nE "$tables") <($objdump -p "$dll" | sed -nE "$tables") &&
        diff <(section .rsrc "$built") <(section .rsrc "$dll") &&
        ! $objdump -h "$dll" | grep '\.debug_' >/dev/null &&
        section .gnu_debuglink "$dll" | python3 -c '
import sys, zlib
link = bytes.fromhex("".join(line[10:46].replace(" ", "") for line in sys.stdin))
name, crc = link[:link.index(b"\0")], int.from_bytes(link[-4:], "little")
debug = open(sys.argv[1], "rb").read()
ok = name == b"Parvello.dll.debug" and crc == zlib.crc32(debug)
print("stripped DLL:", "ok" if ok else "FAILED: link %r %#x" % (name, crc))
sys.exit(not ok)' "$dll.debug"
}

pkg_config() {
    local cc=$1 setting=$2 out=$3 flags version
    shift 3
    flags=$(env "$setting" pkg-config --cflags --libs parvello) &&
        version=$(env "$setting" pkg-config --modversion parvello) || return 1
    # shellcheck disable=SC2086
    "$cc" -o "$out" "$here/consumer.c" $flags -DPARVELLO_EXPECTED_VERSION="${version//./,}" && "$@"
}

refused() {
    local message=$1 output
    shift
    if output=$("$@" 2>&1); then
        echo "$output"
        echo "FAILED: accepted"
        return 1
    fi
    grep -qF -- "$message" <<<"$output" || {
        echo "$output"
        echo "FAILED: refused without saying: $message"
        return 1
    }
}

native_refused() {
    local pc_dir=$1 out=$2 output
    if ! command -v i686-linux-gnu-gcc >/dev/null; then
        echo "skipped: no i686-linux-gnu-gcc (package gcc-i686-linux-gnu)"
        return 77
    fi
    # shellcheck disable=SC2046
    output=$(i686-linux-gnu-gcc -c -o "$out" "$here/consumer.c" $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags parvello) 2>&1) &&
        return 1
    if ! grep -q "parvello.pc is for hosts of another pointer size: build the host for the library's architecture" <<<"$output" ||
        grep -q win32 <<<"$output"; then
        echo "$output"
        return 1
    fi
}

objdump=
case ${1:-} in
stripped_dll)
    objdump=$2
    stripped_dll "$2" "$3" "$4"
    ;;
pkg_config | refused | native_refused) "$@" ;;
*)
    echo "usage: check.sh stripped_dll|pkg_config|refused|native_refused ARG..." >&2
    exit 2
    ;;
esac

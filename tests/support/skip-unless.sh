#!/bin/sh
# Runs a test's command when what it needs is there, and skips it otherwise:
#   skip-unless.sh --program NAME MISSING COMMAND [ARG...]   NAME is on PATH
#   skip-unless.sh --file PATH MISSING COMMAND [ARG...]      PATH is a file
#   skip-unless.sh --machine PROGRAM LIBRARY MISSING COMMAND [ARG...]
#                                                            the ELF files PROGRAM and LIBRARY are
#                                                            code for the same processor
#   skip-unless.sh --never MISSING                           found missing when configuring
# When the condition fails it prints "skipped: MISSING" and exits 77, the
# tests' SKIP_RETURN_CODE (PARVELLO_SKIP_CODE in tests/CMakeLists.txt).
skip() {
    echo "skipped: $1"
    exit 77
}
usage() {
    echo "usage: skip-unless.sh --program NAME|--file PATH MISSING COMMAND [ARG...]" >&2
    echo "       skip-unless.sh --machine PROGRAM LIBRARY MISSING COMMAND [ARG...]" >&2
    echo "       skip-unless.sh --never MISSING" >&2
    exit 2
}
# An ELF file's class (32 or 64 bits) and machine, as hex bytes.
elf_machine() {
    od -An -tx1 -j4 -N1 "$1" 2>/dev/null | tr -d ' \n'
    od -An -tx1 -j18 -N2 "$1" 2>/dev/null | tr -d ' \n'
}
case $1 in
--never)
    [ $# -eq 2 ] || usage
    skip "$2"
    ;;
--program | --file)
    [ $# -ge 4 ] || usage
    ;;
--machine)
    [ $# -ge 5 ] || usage
    program=$(elf_machine "$2") library=$(elf_machine "$3")
    [ -n "$program" ] && [ "$program" = "$library" ] || skip "$4"
    shift 4
    exec "$@"
    ;;
*) usage ;;
esac
kind=$1 what=$2 missing=$3
shift 3
if [ "$kind" = --program ]; then
    command -v "$what" >/dev/null || skip "$missing"
else
    [ -f "$what" ] || skip "$missing"
fi
exec "$@"

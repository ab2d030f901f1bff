#!/bin/sh
# same_answers.sh OTHER THIS: parvello.exe of the 32-bit build (OTHER, run
# under WoW64) and of this build (THIS), each with the DLL beside it, give
# the same answers for every export, by name (the tour) and by ordinal, in
# one prefix, on the same printers. Skips when OTHER is not there.
other=$1
this=$2
if [ ! -f "$other" ]; then
    echo "skipped: no $other: build the windows preset first"
    exit 77
fi
call() {
    echo "== $*"
    wine "$exe" "$@" 2>&1
    echo "exit $?"
}
answers() {
    exe=$1
    wine "$exe" tour 2>&1
    call '#1' Parvello.dll
    call '#2' ParvelloSample ''
    call '#3' ParvelloLabels ''
    call '#4' no-such-program.exe
    call '#5' -1
    call '#6' 305419896
    call '#7'
    call '#8' 511
    call '#9' 90
    call '#10'
    call '#11' 2147483647
    call '#12'
}
answers "$other" >32.txt
answers "$this" >64.txt
if ! diff 32.txt 64.txt; then
    echo "the DLLs answer differently (< 32-bit, > 64-bit)"
    exit 1
fi
echo "$(grep -c '^==' 64.txt) calls, the same answers"

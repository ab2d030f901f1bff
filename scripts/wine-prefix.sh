#!/bin/bash
# start PREFIX [ARCH]: makes the private Wine prefix and keeps a wineserver
#                     running. ARCH is win32 (the default: a 32-bit prefix)
#                     or win64 (a 64-bit prefix, where 32-bit programs run
#                     under WoW64, as on 64-bit Windows). An existing prefix
#                     of the other kind is refused.
# stop PREFIX:        ends that wineserver.
# A relative PREFIX is taken from the current folder.
set -euo pipefail

usage() {
    echo "usage: wine-prefix.sh start PREFIX [win32|win64] | stop PREFIX" >&2
    exit 2
}

[[ $# -eq 2 || ($# -eq 3 && $1 == start) ]] || usage
action=$1
[[ $action == start || $action == stop ]] || usage
[[ -n $2 ]] || usage
# With wine64 installed a new prefix is 64-bit unless told otherwise: say so always.
arch=${3:-win32}
[[ $arch == win32 || $arch == win64 ]] || usage
# Wine refuses a relative WINEPREFIX.
case $2 in
/*) prefix=$2 ;;
*) prefix=$PWD/$2 ;;
esac
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=$arch

case $action in
start)
    # Wine records the kind in system.reg as "#arch=win32" or "#arch=win64".
    if [[ -f "$WINEPREFIX/system.reg" ]] && ! grep -qx "#arch=$arch" "$WINEPREFIX/system.reg"; then
        echo "wine-prefix.sh: $WINEPREFIX is not a $arch prefix; remove it, or name its kind" >&2
        exit 1
    fi
    mkdir -p "$WINEPREFIX"
    # A persistent server first, so that every later wine start is quick.
    # Wine's helper processes inherit and keep our output open; give them none.
    # A server left over from an interrupted run may not be persistent.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    if ! wineserver -p </dev/null >/dev/null 2>&1; then
        echo "wine-prefix.sh: wineserver did not start for $WINEPREFIX" >&2
        exit 1
    fi
    # Boot here also when the prefix exists: otherwise the first test
    # program starts the services, and they hold that test's output open.
    status=0
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        step="wineboot -i"
        wineboot -i </dev/null >"$WINEPREFIX.wineboot.log" 2>&1 || status=$?
    else
        step="wineboot"
        wineboot </dev/null >>"$WINEPREFIX.wineboot.log" 2>&1 || status=$?
    fi
    if [[ $status -ne 0 ]]; then
        echo "wine-prefix.sh: $step failed for $WINEPREFIX (exit ${status}); see $WINEPREFIX.wineboot.log" >&2
        exit 1
    fi
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac

#!/bin/bash
# start PREFIX: makes the private Wine prefix and keeps a wineserver running.
# stop PREFIX:  ends that wineserver.
# A relative PREFIX is taken from the current folder.
set -euo pipefail

usage() {
    echo "usage: wine-prefix.sh start|stop PREFIX" >&2
    exit 2
}

[[ $# -eq 2 ]] || usage
action=$1
[[ $action == start || $action == stop ]] || usage
[[ -n $2 ]] || usage
# Wine refuses a relative WINEPREFIX.
case $2 in
/*) prefix=$2 ;;
*) prefix=$PWD/$2 ;;
esac
export WINEPREFIX=$prefix WINEDEBUG=-all

case $action in
start)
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
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        step="wineboot -i"
        wineboot -i </dev/null >"$WINEPREFIX.wineboot.log" 2>&1 || status=$?
    else
        step="wineboot"
        wineboot </dev/null >>"$WINEPREFIX.wineboot.log" 2>&1 || status=$?
    fi
    if [[ ${status:-0} -ne 0 ]]; then
        echo "wine-prefix.sh: $step failed for $WINEPREFIX (exit ${status}); see $WINEPREFIX.wineboot.log" >&2
        exit 1
    fi
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac

#!/bin/bash
# start PREFIX: makes the private Wine prefix and keeps a wineserver running.
# stop PREFIX:  ends that wineserver.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
case $action in
start)
    mkdir -p "$WINEPREFIX"
    # A persistent server first, so that every later wine start is quick.
    # Wine's helper processes inherit and keep our output open; give them none.
    # A server left over from an interrupted run may not be persistent.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    # Boot here also when the prefix exists: otherwise the first test
    # program starts the services, and they hold that test's output open.
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        wineboot -i </dev/null >"$WINEPREFIX.wineboot.log" 2>&1
    else
        wineboot </dev/null >>"$WINEPREFIX.wineboot.log" 2>&1
    fi
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac

#!/bin/bash
# wait_for_spooler.sh PARVELLO_EXE SECONDS QUEUE...: in the Wine prefix that
# WINEPREFIX names, waits until a fresh parvello.exe lists every QUEUE and
# reads the first one's forms. Wine's spooler takes the scheduler's queues
# into a new prefix in its own time, and a running Wine program keeps the
# list it saw when it loaded winspool: each try is a new process. At the
# bound (SECONDS) it fails, naming the queues it still lacks.
set -uo pipefail
exe=${1:?usage: wait_for_spooler.sh PARVELLO_EXE SECONDS QUEUE...}
seconds=${2:?usage: wait_for_spooler.sh PARVELLO_EXE SECONDS QUEUE...}
shift 2
deadline=$((SECONDS + seconds))
while :; do
    # The names in the ANSI code page, as Wine gives them; ours are UTF-8.
    listed=$(wine "$exe" printers 2>/dev/null | tr -d '\r' | iconv -f CP1252 -t UTF-8)
    missing=()
    for queue in "$@"; do
        grep -qxF -- "$queue" <<<"$listed" || missing+=("$queue")
    done
    if [[ ${#missing[@]} -eq 0 ]] && wine "$exe" GetPrinterPaper "$1" '' >/dev/null 2>&1; then
        echo "Wine's spooler lists the $# queues"
        exit 0
    fi
    if ((SECONDS >= deadline)); then
        if [[ ${#missing[@]} -gt 0 ]]; then
            echo "Wine's spooler did not list within $seconds s: ${missing[*]}"
        else
            echo "Wine's spooler lists the queues, but $1's forms could not be read within $seconds s"
        fi
        exit 1
    fi
    sleep 1
done

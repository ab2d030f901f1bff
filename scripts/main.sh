#!/bin/bash
# The main job: set up, cross-build Parvello.dll and parvello.exe, and run
# "parvello tour" under Wine (or "parvello ARGS..." when arguments are given).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "main.sh: building Parvello.dll and parvello.exe (preset windows, in build/windows)..."
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" >/dev/null

build=$PWD/build/windows
prefix=$build/wine/prefix
printer_dir=$build/printer
if [[ $# -eq 0 ]]; then set -- tour; fi

# The sample printer, on a private scheduler, unless another printer is
# asked for: PARVELLO_PRINTER for the tour, or a paper export's argument.
wants_sample_printer() {
    case $1 in
    tour) [[ ${PARVELLO_PRINTER:-ParvelloSample} == ParvelloSample ]] ;;
    GetPrinterPaper | GetPrinterPaperDetails | '#2' | '#3') [[ ${2:-} == ParvelloSample ]] ;;
    *) false ;;
    esac
}
trap 'bash scripts/wine-prefix.sh stop "$prefix"; bash scripts/test-printer.sh stop "$printer_dir"' EXIT
if wants_sample_printer "$@"; then
    bash scripts/test-printer.sh start "$printer_dir" >/dev/null
    CUPS_SERVER=$(bash scripts/test-printer.sh socket "$printer_dir")
    export CUPS_SERVER
fi
bash scripts/wine-prefix.sh start "$prefix"

export WINEPREFIX=$prefix WINEDEBUG=-all
wine "$build/bin/parvello.exe" "$@"

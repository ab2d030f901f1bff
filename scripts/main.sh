#!/bin/bash
# The main job: set up, cross-build Parvello.dll and parvello.exe, and run
# "parvello tour" under Wine (or "parvello ARGS..." when arguments are given).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" >/dev/null

build=$PWD/build/windows
prefix=$build/wine/prefix
trap 'bash scripts/wine-prefix.sh stop "$prefix"' EXIT
bash scripts/wine-prefix.sh start "$prefix"

export WINEPREFIX=$prefix WINEDEBUG=-all
if [[ $# -eq 0 ]]; then set -- tour; fi
wine "$build/bin/parvello.exe" "$@"

#!/bin/bash
# Set-up, then the native tests and the Windows tests under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1
jobs=$(nproc)
status=0
for preset in native windows; do
    echo "== $preset"
    if ! { cmake --preset "$preset" >/dev/null &&
           cmake --build --preset "$preset" -j"$jobs" >/dev/null &&
           ctest --preset "$preset"; }; then
        status=1
    fi
done
exit $status

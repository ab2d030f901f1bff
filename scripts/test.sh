#!/bin/bash
# Set-up, then every test: the Windows tests under Wine, the native tests
# with address and undefined-behaviour sanitizers, the concurrency tests
# under ThreadSanitizer, the native tests under valgrind memcheck, static
# analysis, and a check that two clean builds give the same Parvello.dll.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1
jobs=$(nproc)
failed=()

step() {
    local name=$1
    shift
    echo "== $name"
    "$@" || failed+=("$name")
}

preset() {
    cmake --preset "$1" >/dev/null &&
        cmake --build --preset "$1" -j"$jobs" >/dev/null &&
        ctest --preset "$1"
}

# Windows first: the native tests read the version record of its Parvello.dll.
step windows preset windows
step native preset native
step native-tsan preset native-tsan
step native-memcheck preset native-memcheck
step analysis bash scripts/analyse.sh
step reproducible bash scripts/check-reproducible.sh

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All passed."

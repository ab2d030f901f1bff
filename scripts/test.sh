#!/bin/bash
# Set-up, then every test: the Windows tests under Wine, the native tests
# with address and undefined-behaviour sanitizers, the concurrency tests
# under ThreadSanitizer, the native tests under valgrind memcheck, static
# analysis, the host declarations against the plain libparvello.so, hosts
# built against the installed product, the release archives, and a check
# that two clean clones give the same release.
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

host_declarations() {
    cmake --preset native-release >/dev/null &&
        cmake --build --preset native-release -j"$jobs" >/dev/null &&
        ctest --test-dir build/native-release -R '^hosts\.' --output-on-failure
}

# The archives are whole and match their sums; a folder that is not a
# release folder is left as it is.
release_archives() {
    local other
    other=$(mktemp -d)
    touch "$other/keep"
    bash scripts/release.sh >/dev/null &&
        (cd build/release && sha256sum --quiet -c SHA256SUMS) &&
        for archive in build/release/*.zip; do unzip -tq "$archive" >/dev/null || return 1; done &&
        ! bash scripts/release.sh "$other" 2>/dev/null && [[ -f "$other/keep" ]]
    local status=$?
    rm -rf "$other"
    return $status
}

# Windows first: the native tests read the version record of its Parvello.dll.
step windows preset windows
step native preset native
step native-tsan preset native-tsan
step native-memcheck preset native-memcheck
step analysis bash scripts/analyse.sh
step native-release-hosts host_declarations
step consumers bash tests/consumers/run.sh
step release release_archives
step reproducible bash scripts/check-reproducible.sh

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All passed."

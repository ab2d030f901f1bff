#!/bin/bash
# scripts/coverage.sh [PRESET...]: builds each coverage preset (by default
# coverage, the native tests over src/, and windows-coverage, the Windows
# tests under Wine over the Windows adapters and module entry), runs its
# tests from zero counts, and prints for each file that counts the lines and
# branches the tests ran. It fails when a test fails, or when the share of
# lines or branches is below the preset's thresholds (PARVELLO_COVERAGE_LINES,
# PARVELLO_COVERAGE_BRANCHES in CMakePresets.json, which
# cmake/ParvelloCoverage.cmake writes into the build's gcovr.cfg with the
# options that say what is counted).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
[[ $# -gt 0 ]] || set -- coverage windows-coverage

command -v gcovr >/dev/null || {
    echo "gcovr not found: install it (scripts/setup.sh does)" >&2
    exit 1
}
# Builds, tests and counts one preset; fails as the script does.
measure() {
    local preset=$1 build=build/$1 tests=0 status report
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j"$(nproc)"; } >"$build.log" 2>&1; then
        tail -n 40 "$build.log"
        return 1
    fi

    # Counts of an earlier run would add to this one's.
    find "$build" -name '*.gcda' -delete
    ctest --preset "$preset" || tests=$?

    # One line a file, then the totals and gcovr's word on a threshold
    # missed (its exit status 2 for the lines, 4 for the branches, ORed).
    report=$build/coverage.csv
    gcovr --config "$build/gcovr.cfg" -j "$(nproc)" --csv "$report" --print-summary >"$build/coverage-summary.txt" 2>&1
    status=$?
    awk -F, '
        function share(covered, total) { return total ? sprintf("%6.1f%%", 100 * covered / total) : "      -" }
        NR == 1 { printf "%-56s %15s %15s\n", "file", "lines", "branches"; next }
        { printf "%-56s %7s %7s %7s %7s\n", $1, $3 "/" $2, share($3, $2), $6 "/" $5, share($6, $5) }' "$report"
    cat "$build/coverage-summary.txt"
    [[ $tests -eq 0 && $status -eq 0 ]]
}

mkdir -p build
failed=0
for preset; do
    echo "== coverage: $preset"
    measure "$preset" || failed=1
done
exit $failed

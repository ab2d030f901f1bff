#!/bin/bash
# scripts/coverage.sh [PRESET]: builds a coverage preset (coverage, the
# default, or windows-coverage), runs its tests from zero counts, and prints
# for each file that counts the lines and branches the tests ran. It fails
# when a test fails, or when the share of lines or branches is below the
# preset's thresholds (PARVELLO_COVERAGE_LINES, PARVELLO_COVERAGE_BRANCHES in
# CMakePresets.json, which cmake/ParvelloCoverage.cmake writes into the
# build's gcovr.cfg with the options that say what is counted).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
preset=${1:-coverage}
build=build/$preset

command -v gcovr >/dev/null || {
    echo "gcovr not found: install it (scripts/setup.sh does)" >&2
    exit 1
}
mkdir -p build
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j"$(nproc)"; } >"$build.log" 2>&1; then
    tail -n 40 "$build.log"
    exit 1
fi

# Counts of an earlier run would add to this one's.
find "$build" -name '*.gcda' -delete
tests=0
ctest --preset "$preset" || tests=$?

# One line a file, then the total; gcovr's exit status says which
# threshold was missed (2 the lines, 4 the branches, both ORed).
report=$build/coverage.csv
gcovr --config "$build/gcovr.cfg" -j "$(nproc)" --csv "$report" --print-summary >"$build/coverage-summary.txt"
status=$?
awk -F, -v root="$PWD/" '
    function share(covered, total) { return total ? sprintf("%6.1f%%", 100 * covered / total) : "      -" }
    NR == 1 { printf "%-52s %15s %15s\n", "file", "lines", "branches"; next }
    {
        file = $1; sub("^" root, "", file)
        printf "%-52s %7s %7s %7s %7s\n", file, $3 "/" $2, share($3, $2), $6 "/" $5, share($6, $5)
    }' "$report"
cat "$build/coverage-summary.txt"
if ((status & 2)); then
    echo "coverage: lines below the preset's $(sed -n 's/^fail-under-line = //p' "$build/gcovr.cfg")%"
fi
if ((status & 4)); then
    echo "coverage: branches below the preset's $(sed -n 's/^fail-under-branch = //p' "$build/gcovr.cfg")%"
fi
if ((status & ~6)); then
    echo "coverage: gcovr failed (status $status)"
fi
[[ $tests -eq 0 && $status -eq 0 ]]

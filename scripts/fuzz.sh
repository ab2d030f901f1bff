#!/bin/bash
# Builds the fuzz targets of the file-format readers with clang and runs
# them side by side.
#
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR] [TARGET...]
#
# SECONDS, each target's run, defaults to 30; 0 runs until stopped (a long
# run: scripts/fuzz.sh 0). BUILD_DIR defaults to build/fuzz. TARGET is a
# name of tests/fuzz/targets.cmake (pe_version, ppd_forms); all of them by
# default. Each is seeded from the folder named there, which the tests
# replay (tests/fuzz/corpus is written by the project's generator,
# make_pe_corpus); what the fuzzer finds is kept in BUILD_DIR/corpus/TARGET.
# A crash, a slow input (over -timeout seconds) or a greedy one (over
# -rss_limit_mb, or one allocation over -malloc_limit_mb) leaves its input
# in BUILD_DIR/ as fuzz_TARGET-crash-... and the like; add it to the
# target's seeds once fixed, and the tests replay it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
build=${2:-$here/build/fuzz}
shift $(($# < 2 ? $# : 2))
jobs=$(nproc)

# One build at a time: the tests run a fuzz.sh for each target at once.
mkdir -p "$build"
(
    flock 9
    CC=clang CXX=clang++ cmake -S "$here/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$jobs" >/dev/null
) 9>"$build/build.lock"

# Inputs up to 64 KiB: a call reads a few MB at most and allocates well
# under 1 MB, so 5 seconds, 1 GB or one block of 16 MB is a finding.
options=(-max_len=65536 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=16)
(( seconds > 0 )) && options+=(-max_total_time="$seconds")

# One target's run, each line of it beginning with the target's name; its
# status is the fuzzer's.
run() {
    local name=$1 seeds=$2
    mkdir -p "$build/corpus/$name"
    "$build/fuzz_$name" "${options[@]}" -artifact_prefix="$build/fuzz_$name-" "$build/corpus/$name" "$seeds" 2>&1 |
        sed -u "s/^/$name: /"
}

runs=()
while read -r target seeds; do
    name=${target#fuzz_}
    if (( $# > 0 )) && [[ " $* " != *" $name "* ]]; then continue; fi
    run "$name" "$seeds" &
    runs+=($!)
done <"$build/targets"
(( ${#runs[@]} > 0 )) || { echo "fuzz.sh: no target named $*" >&2; exit 2; }
failed=0
for run in "${runs[@]}"; do wait "$run" || failed=1; done
exit $failed

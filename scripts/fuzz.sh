#!/bin/bash
# Builds the fuzz target of GetAppVersion's path with clang and runs it.
#
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR]
#
# SECONDS defaults to 30; 0 runs until stopped (a long run: scripts/fuzz.sh 0).
# BUILD_DIR defaults to build/fuzz. The seeds are the regression corpus in
# tests/fuzz/corpus (written by the project's generator, make_pe_corpus);
# what the fuzzer finds is kept in BUILD_DIR/corpus. A crash, a slow input
# (over -timeout seconds) or a greedy one (over -rss_limit_mb, or one
# allocation over -malloc_limit_mb) leaves its input in BUILD_DIR/; add it
# to tests/fuzz/corpus once fixed, and the tests replay it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
build=${2:-$here/build/fuzz}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S "$here/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
mkdir -p "$build/corpus"

# Inputs up to 64 KiB, a hole of up to 4 GB in them: a call reads a few MB
# at most and allocates 64 KiB at most, so 5 seconds, 1 GB or one block of
# 16 MB is a finding.
options=(-max_len=65536 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=16 -artifact_prefix="$build/")
(( seconds > 0 )) && options+=(-max_total_time="$seconds")
exec "$build/fuzz_pe_version" "${options[@]}" "$build/corpus" "$here/tests/fuzz/corpus"

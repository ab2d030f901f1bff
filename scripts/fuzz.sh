#!/bin/bash
# Builds the fuzz target of the PE version reader with clang and runs it.
#
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR]
#
# SECONDS defaults to 30; 0 runs until stopped (a long run: scripts/fuzz.sh 0).
# BUILD_DIR defaults to build/fuzz. The seed corpus is written there by the
# project's generator; what the fuzzer finds is kept in BUILD_DIR/corpus, and
# a crash leaves its input in BUILD_DIR/crash-*.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
build=${2:-$here/build/fuzz}

CXX=clang++ cmake -S "$here/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j8 >/dev/null
mkdir -p "$build/seeds" "$build/corpus"
"$build/make_pe_corpus" "$build/seeds"

options=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/")
(( seconds > 0 )) && options+=(-max_total_time="$seconds")
exec "$build/fuzz_pe_version" "${options[@]}" "$build/corpus" "$build/seeds"

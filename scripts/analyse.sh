#!/bin/bash
# Static analysis of the library's sources: clang-format with .clang-format
# over every C and C++ file git tracks, clang-tidy with .clang-tidy, then
# cppcheck with tools/cppcheck-suppressions.txt. Exits non-zero on any
# finding and prints a one-line summary.
#
# clang-tidy reads two compilation databases of their own:
#  - build/analysis: the native build, for everything under src/ that it
#    compiles (the logic and the Linux platform);
#  - build/analysis-windows: the Windows cross build, for the logic again
#    (size_t and pointers of 32 bits) and for src/platform/windows/ and
#    src/exports/module_windows.cpp, parsed with --target=i686-w64-mingw32
#    over the mingw-w64 headers and the cross compiler's libstdc++.
# cppcheck takes the native database, then the Windows-only files with
# --platform=win32A and its windows library.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$(pwd)
start=$SECONDS
jobs=$(nproc)

# The folders of the configure presets analysis and analysis-windows.
native=build/analysis
windows=build/analysis-windows
log=$native/analyse.log

fail() {
    echo "analyse: $*" >&2
    exit 2
}

llvm=$(<cmake/llvm-version)
format=clang-format-$llvm
tidy=clang-tidy-$llvm
run_tidy=run-clang-tidy-$llvm
for tool in "$format" "$tidy" "$run_tidy" cppcheck; do
    command -v "$tool" >/dev/null || fail "$tool not found (apt-get install $format $tidy cppcheck)"
done

# The layout: a file clang-format would change is named, with the command
# that formats it.
mapfile -t sources < <(git ls-files -- '*.c' '*.cpp' '*.h')
[[ ${#sources[@]} -gt 0 ]] || fail "git ls-files lists no C or C++ source"
format_output=$("$format" --dry-run --Werror "${sources[@]}" 2>&1)
format_status=$?
unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$format_output" | sort -u)
format_findings=$(grep -c . <<<"$unformatted" || true)
if [[ $format_findings -gt 0 ]]; then
    echo "analyse: not laid out as .clang-format says ($format -i FILE formats one):" >&2
    sed 's/^/  /' <<<"$unformatted" >&2
elif [[ $format_status -ne 0 ]]; then
    echo "$format_output" | tail -20 >&2
    format_findings=1
fi

cmake --preset analysis >/dev/null || fail "native configure failed"
cmake --preset analysis-windows >/dev/null || fail "windows configure failed"
: >"$log"

# The cross compiler's C++ headers: clang's mingw driver finds the mingw-w64
# C headers, not the libstdc++ of the -win32 compiler.
mingw_cxx=$(i686-w64-mingw32-g++-win32 -print-file-name=include)/c++
[[ -d $mingw_cxx ]] || fail "no libstdc++ headers at $mingw_cxx"

tidy_status=0
"$run_tidy" -quiet -j "$jobs" -p "$native" -header-filter="^$root/src/" \
    "^$root/src/" >>"$log" 2>&1 || tidy_status=1
"$run_tidy" -quiet -j "$jobs" -p "$windows" -header-filter="^$root/src/" \
    -extra-arg-before=--target=i686-w64-mingw32 \
    -extra-arg=-isystem"$mingw_cxx" \
    -extra-arg=-isystem"$mingw_cxx/i686-w64-mingw32" \
    -extra-arg=-isystem"$mingw_cxx/backward" \
    "^$root/src/" >>"$log" 2>&1 || tidy_status=1
sed -i 's/\x1b\[[0-9;]*m//g' "$log"
# One finding in a header shows once per file that includes it.
tidy_lines=$(grep -E '^/.*: (warning|error): ' "$log" | sort -u || true)
# Not tee /dev/stderr: reopening a redirected stderr truncates the caller's log.
[[ -n $tidy_lines ]] && echo "$tidy_lines" >&2
tidy_findings=$(grep -c . <<<"$tidy_lines" || true)
if [[ $tidy_status -ne 0 && $tidy_findings -eq 0 ]]; then
    grep -v -e '^clang-tidy' -e 'warnings generated' "$log" | tail -20 >&2
    tidy_findings=1
fi

# shellcheck disable=SC2054 # --enable takes a list with commas
cppcheck_common=(--enable=warning,performance,portability,style --inline-suppr
                 --suppressions-list=tools/cppcheck-suppressions.txt
                 --error-exitcode=1 --std=c++20 --quiet -j "$jobs"
                 --template='{file}:{line}:{column}: {severity}: {message} [{id}]')
cppcheck_status=0
native_output=$(cppcheck "${cppcheck_common[@]}" --project="$native/compile_commands.json" \
                         --file-filter='src/*' 2>&1) || cppcheck_status=1
# The Windows build writes its include paths to response files, which
# cppcheck does not read: the same paths, given here.
windows_output=$(cppcheck "${cppcheck_common[@]}" --platform=win32A --library=windows -D_WIN32 -D__i386__ \
                          -Isrc -Iinclude -I"$native/generated" \
                          src/platform/windows/*.cpp src/exports/module_windows.cpp 2>&1) || cppcheck_status=1
cppcheck_output=$(printf '%s\n%s' "$native_output" "$windows_output" | sed '/^$/d')
[[ -n $cppcheck_output ]] && echo "$cppcheck_output" >&2
cppcheck_findings=$(grep -cE '^[^ ].*: (error|warning|style|performance|portability|information): ' <<<"$cppcheck_output")
if [[ $cppcheck_status -ne 0 && $cppcheck_findings -eq 0 ]]; then
    cppcheck_findings=1
fi

seconds=$((SECONDS - start))
if [[ $format_findings -eq 0 && $tidy_findings -eq 0 && $cppcheck_findings -eq 0 ]]; then
    echo "analyse: clean (clang-format, clang-tidy native and i686-w64-mingw32, cppcheck) in ${seconds}s"
    exit 0
fi
echo "analyse: $format_findings files to format, $tidy_findings clang-tidy and $cppcheck_findings cppcheck findings in ${seconds}s (clang-tidy log: $log)"
exit 1

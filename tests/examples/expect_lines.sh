#!/bin/sh
# expect_lines.sh PATTERN... -- COMMAND [ARG...]: runs COMMAND and shows its
# output; fails unless it exits 0 and every PATTERN (grep -E) matches a
# line of that output (a Windows program's line ends read as Unix ones).
patterns=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    patterns="$patterns$1
"
    shift
done
shift
output=$("$@" 2>&1)
status=$?
output=$(printf '%s\n' "$output" | tr -d '\r')
printf '%s\n' "$output"
if [ $status -ne 0 ]; then
    echo "exit status $status"
    exit 1
fi
missing=0
printf '%s' "$patterns" | while IFS= read -r pattern; do
    printf '%s\n' "$output" | grep -E -- "$pattern" >/dev/null || { echo "no line matches: $pattern"; exit 1; }
done || missing=1
exit $missing

#!/bin/bash
# check_pipelines.sh ROOT: no pipeline of the shell scripts under ROOT ends
# in a reader that stops before its input does (grep -q, -l or -m, head):
# under pipefail the writer dies of SIGPIPE when it has more to write after
# that point, and the pipeline fails or passes by chance. Such a reader
# takes its input from a variable or a file instead (grep -q ... <<<"$text"),
# or reads it all (grep ... >/dev/null). Names each such line.
set -uo pipefail
cd "${1:?usage: check_pipelines.sh ROOT}" || exit 2
mapfile -d '' files < <(find scripts tests hosts/tests debian .ci -type f \
    \( -name '*.sh' -o -name rules -o -name run \) -print0 | sort -z)
[[ ${#files[@]} -gt 0 ]] || { echo "no shell scripts under $1"; exit 2; }
# A line that ends in a pipe goes on on the next one; comments are skipped.
early=$(awk '
    FNR == 1 { held = "" }
    /^[[:space:]]*#/ { next }
    { line = held $0 }
    /\|[[:space:]]*\\?$/ { held = line " "; next }
    { held = "" }
    line ~ /(^|[^|])\|[[:space:]]*(grep|egrep|fgrep)[[:space:]]([^|;&]*[[:space:]])?-[a-zA-Z]*[qlLm]/ ||
    line ~ /(^|[^|])\|[[:space:]]*head([[:space:]]|$)/ { print FILENAME ":" FNR ": " line }
' "${files[@]}")
if [[ -n $early ]]; then
    echo "pipelines whose reader stops before its writer ends:"
    printf '%s\n' "$early"
    exit 1
fi
echo "no pipeline of ${#files[@]} scripts ends in a reader that stops early"

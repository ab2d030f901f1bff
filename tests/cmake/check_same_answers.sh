#!/bin/sh
# check_same_answers.sh SEEDS REFERENCE COMMAND [ARG...]: runs the
# reference export_answers and this build's (COMMAND and its arguments),
# each given SEEDS, and passes when both exit 0 and print the same lines;
# otherwise shows the first lines that differ.
set -u
seeds=$1 reference=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$reference" "$seeds" >"$work/reference" || { echo "the reference, $reference, failed"; exit 1; }
"$@" "$seeds" >"$work/answers" || { echo "$* failed"; exit 1; }
if cmp -s "$work/reference" "$work/answers"; then
    echo "the same $(wc -l <"$work/answers") answers as $reference"
    exit 0
fi
echo "answers that differ from those of $reference (<) in this build's (>):"
diff "$work/reference" "$work/answers" | sed -n 1,40p
exit 1

# The command lines of the shipped documents, as the tests run them:
# sourced by tests/release/cases.sh and tests/packages/cases.sh.
#
# A code block (lines indented four spaces or more, after a blank line)
# follows a marker line naming the tests that run it,
#     <!-- test: CASE... -->
# each CASE a suite and one of its cases (release.tarball_lines), or one
# saying why none can run it here and it was checked by reading,
#     <!-- read: WHY -->
# A block without a marker, or naming a case no suite has, is a fault of
# the document: a line that nothing runs.

# document_blocks DOC: each code block as "MARKER<TAB>LINE", its lines'
# indent taken off; MARKER is what its marker line says ("" for none).
document_blocks() {
    awk '
        function indent(s) { match(s, /^ */); return RLENGTH }
        /^[ ]*<!-- (test|read): .* -->[ ]*$/ { marker = $0; sub(/^[ ]*<!-- /, "", marker); sub(/ -->[ ]*$/, "", marker); next }
        /^[ ]*$/ { blank = 1; if (in_block) in_block = 0; next }
        {
            if (!in_block && blank && indent($0) >= 4 && indent($0) >= previous + 4) { in_block = 1; depth = indent($0); id++ }
            if (in_block && indent($0) >= depth) { print id "\t" marker "\t" substr($0, depth + 1); blank = 0; next }
            in_block = 0
            if (indent($0) < 4 || !blank) previous = indent($0)
            if ($0 !~ /^[ ]*<!--/) marker = ""
            blank = 0
        }' "$1"
}

# document_lines DOC CASE: the lines of each block whose marker names CASE,
# block by block (a line "#block" between two).
document_lines() {
    document_blocks "$1" | awk -F'\t' -v case="$2" '
        { n = split($2, words, " "); found = 0
          for (i = 2; i <= n; i++) if (words[1] == "test:" && words[i] == case) found = 1 }
        found { if (seen && $1 != last) print "#block"; print $3; seen = 1; last = $1 }'
}

# run_document_blocks DOC CASE FOLDER [SED...]: each block marked CASE run
# by bash -e in FOLDER, after the sed expressions given (the release's
# folder for DIR, say); stops at the first that fails, saying which.
# Fails when DOC has no such block.
run_document_blocks() {
    local doc=$1 case=$2 folder=$3 scratch script status=0
    shift 3
    local expressions=(-e '')
    local expression
    for expression in "$@"; do expressions+=(-e "$expression"); done
    scratch=$(mktemp -d)
    chmod 755 "$scratch"
    script=$scratch/block
    document_lines "$doc" "$case" >"$scratch/blocks"
    if [[ ! -s $scratch/blocks ]]; then
        echo "$(basename "$doc") has no lines for $case"
        status=1
    fi
    : >"$script"
    while [[ $status -eq 0 ]] && IFS= read -r line; do
        if [[ $line == "#block" ]]; then
            run_block "$folder" "$script" || status=1
            : >"$script"
        else
            printf '%s\n' "$line" | sed "${expressions[@]}" >>"$script"
        fi
    done <"$scratch/blocks"
    [[ $status -eq 0 ]] && { run_block "$folder" "$script" || status=1; }
    rm -rf "$scratch"
    return $status
}
# A block runs as document_user when set (through runuser, with HOME
# document_home), else under the words of document_wrap (a lock, say).
# Each of its lines that starts one of the hosts (./host, venv/bin/python
# host.py, mono MyHost.exe, java ... classes Example, node example.js)
# must see it print dectohex's answer.
run_block() {
    local folder=$1 script=$2 starts answers
    echo "running, from $(basename "$doc") for $case${document_user:+, as $document_user}:"
    sed 's/^/    /' "$script"
    if [[ -n ${document_user:-} && $document_user != "$(id -un)" ]]; then
        chown -R "$document_user" "$folder"
        chmod 644 "$script"
        (cd "$folder" && runuser -u "$document_user" -- env HOME="${document_home:-$folder}" bash -e "$script") >"$script.out" 2>&1
    else
        # shellcheck disable=SC2086
        (cd "$folder" && ${document_wrap:-} bash -e "$script") >"$script.out" 2>&1
    fi || {
        sed 's/^/    | /' "$script.out"
        echo "FAILED: the lines above"
        return 1
    }
    starts=$(grep -cE '(^|[ ;&:])(\./host|venv/bin/python host\.py|mono MyHost\.exe|classes Example|node example\.js)( |$)' "$script" || true)
    answers=$(grep -cx 'dectohex(255) = 000000FF' "$script.out" || true)
    [[ $answers -eq $starts ]] || {
        sed 's/^/    | /' "$script.out"
        echo "FAILED: $starts of the lines start a host, and $answers answers came"
        return 1
    }
}

# unrun_blocks DOC KNOWN: each block of DOC whose marker is missing or names
# a case that is not in the file KNOWN (one case a line), said on stdout;
# fails when there is one.
unrun_blocks() {
    document_blocks "$1" | awk -F'\t' -v doc="$(basename "$1")" -v known="$2" '
        BEGIN { while ((getline name < known) > 0) cases[name] = 1 }
        $1 in done { next }
        { done[$1] = 1; n = split($2, words, " ") }
        n == 0 { print doc ": a block no test runs and none says it was read: " $3; bad = 1; next }
        words[1] == "test:" { for (i = 2; i <= n; i++) if (!(words[i] in cases)) { print doc ": the block of " $3 " names " words[i] ", which no suite has"; bad = 1 } }
        END { exit bad }'
}

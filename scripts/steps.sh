# shellcheck shell=bash
# Sourced by scripts/test.sh, which runs the presets one step each:
#   step NAME COMMAND...
# prints "== NAME", runs COMMAND, prints "-- NAME: N s" with the seconds it
# took, and adds NAME to failed when it fails.
# Exit code 77 is a skip, CTest's SKIP_RETURN_CODE: the command says why,
# and it is no failure.
# The step's failure never stops the script, with or without set -e.
failed=()
step() {
    local name=$1 status=0 start=$SECONDS
    shift
    echo "== $name"
    "$@" || status=$?
    echo "-- $name: $((SECONDS - start)) s"
    [[ $status -eq 0 || $status -eq 77 ]] || failed+=("$name")
}

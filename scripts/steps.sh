# shellcheck shell=bash
# Sourced by the scripts that run a list of steps (scripts/test.sh,
# tests/consumers/run.sh, tests/packages/run.sh):
#   step NAME COMMAND...
# prints "MARK NAME", runs COMMAND and adds NAME to failed when it fails.
# MARK is step_mark when set before the call, else "==". Exit code 77 is a
# skip, CTest's SKIP_RETURN_CODE: the command says why, and it is no failure.
# The step's failure never stops the script, with or without set -e.
failed=()
step() {
    local name=$1 status=0
    shift
    echo "${step_mark:-==} $name"
    "$@" || status=$?
    [[ $status -eq 0 || $status -eq 77 ]] || failed+=("$name")
}

#!/bin/bash
# Set-up, then every test: the Windows tests under Wine (the 32-bit DLL in a
# 32-bit prefix and under WoW64 in a 64-bit one, the x86-64 DLL under the
# 64-bit loader), the native tests
# with address and undefined-behaviour sanitizers, the concurrency tests
# under ThreadSanitizer, the native tests under valgrind memcheck, the
# native tests of the optimised build with the host declarations against
# its plain libparvello.so, the native tests of libparvello.so for arm64
# (under qemu) and i386, their answers compared with the x86-64 library's,
# static analysis, hosts built against the installed product, the release
# archives, the Debian packages installed and used by hosts, and a check
# that two clean clones give the same release.
#
# No `set -e`: a failing step must not stop the steps after it, so that one
# run reports every failure; step() records each, and the exit code says
# whether any failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

bash scripts/setup.sh || exit 1
export PARVELLO_SETUP_DONE=1
jobs=$(nproc)
# shellcheck source=scripts/steps.sh
source scripts/steps.sh

# Configure and build quietly, but show the end of the log when they fail.
preset() {
    local log=build/$1.log
    mkdir -p build
    if ! { cmake --preset "$1" && cmake --build --preset "$1" -j"$jobs"; } >"$log" 2>&1; then
        tail -n 40 "$log"
        return 1
    fi
    ctest --preset "$1"
}
# The checks of what the presets above built: CTest tests of the checks
# preset, which builds nothing and names their folders.
checks() {
    cmake --preset checks >build/checks.log 2>&1 || {
        tail -n 40 build/checks.log
        return 1
    }
    ctest --preset "$1"
}

# Windows first: the native and windows64 tests compare with its build
# (PARVELLO_WINDOWS_BUILD in CMakePresets.json). The 32-bit tests run again
# in a 64-bit prefix, under WoW64.
step windows preset windows
step windows-wow64 ctest --preset windows-wow64
step windows64 preset windows64
step native preset native
step native-tsan preset native-tsan
step native-memcheck preset native-memcheck
step coverage bash scripts/coverage.sh
step native-release preset native-release
# After native-release: their answers are compared with its library's.
step linux-aarch64 preset linux-aarch64
step linux-i386 preset linux-i386
step analysis bash scripts/analyse.sh
# Hosts against the installs of windows, windows64 and native-release.
step consumers checks consumers
# The release in build/release, which the packages step installs.
step release checks release
# The release's Debian packages installed, used by hosts and purged (as root;
# skipped otherwise, with the reason).
step packages checks packages
step reproducible checks reproducible

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All passed."

#!/bin/bash
# Installs what the build and the tests need from Debian's packages, when
# it is missing. As root it installs; otherwise it prints the command.
# A script that sets up and then runs others that set up too (scripts/test.sh,
# for one) exports PARVELLO_SETUP_DONE=1 after it; with that set, this
# passes at once.
set -euo pipefail
[[ -n ${PARVELLO_SETUP_DONE:-} ]] && exit 0

# Debian names the LLVM tools with their version (clang-tidy-VERSION, ...),
# the one of cmake/llvm-version.
llvm=$(<"$(dirname "$0")/../cmake/llvm-version")
packages=(
    cmake g++ clang make "clang-format-$llvm" "clang-tidy-$llvm" cppcheck valgrind "libclang-rt-$llvm-dev" procps git
    libgtest-dev libgmock-dev libbenchmark-dev doctest-dev
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
    g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
    wine wine32:i386 wine64
    cups cups-daemon cups-client libcups2:i386 libcups2-dev
    "llvm-$llvm" "lld-$llvm" pkg-config unzip python3 mono-mcs mono-runtime fp-compiler fp-units-rtl locales
    python3-venv python3-setuptools python3-wheel debhelper dpkg-dev fakeroot lintian
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

needs_i386=false
for package in "${missing[@]}"; do
    [[ "$package" == *:i386 ]] && needs_i386=true
done
if $needs_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
    arch_step="dpkg --add-architecture i386 && "
else
    arch_step=""
fi
command="${arch_step}apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"

if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  $command" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
bash -c "$command"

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
    cmake g++ clang make "clang-format-$llvm" "clang-tidy-$llvm" cppcheck valgrind gcovr "libclang-rt-$llvm-dev" procps git
    libgtest-dev libgmock-dev libbenchmark-dev doctest-dev
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
    g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
    wine wine32:i386 wine64
    cups cups-daemon cups-client libcups2:i386 libcups2-dev
    "llvm-$llvm" "lld-$llvm" pkg-config unzip python3 mono-mcs mono-runtime fp-compiler fp-units-rtl locales
    python3-venv python3-setuptools python3-wheel debhelper dpkg-dev fakeroot lintian
    # The reference pages' check, and the Java (JNA) and Node hosts.
    mandoc default-jdk-headless libjna-java nodejs
    # The Linux cross builds (linux-aarch64 under qemu, linux-i386) and their runtimes.
    g++-aarch64-linux-gnu g++-i686-linux-gnu qemu-user
    libc6:arm64 libcups2-dev:arm64 libgtest-dev:arm64 libasan8:arm64 libubsan1:arm64
    libc6:i386 libcups2-dev:i386 libgtest-dev:i386 libasan8:i386 libubsan1:i386
)

# A name without an architecture is the machine's own package (or one for
# all): libgtest-dev:arm64 beside it is another.
native=$(dpkg --print-architecture)
missing=()
for package in "${packages[@]}"; do
    wanted="($native|all)"
    [[ "$package" == *:* ]] && wanted=${package#*:}
    status=$(dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$package" 2>/dev/null) || true
    grep -Eqx "installed $wanted" <<<"$status" || missing+=("$package")
done
# Debian's nodejs comes without npm; NodeSource's holds its own.
command -v npm >/dev/null || missing+=(npm)

# The Node host's foreign-function module, from the npm registry, into the
# folder its test looks in (hosts/tests/CMakeLists.txt): the only step that
# needs a registry, and only here.
koffi_folder=/usr/local/lib/parvello-tests/node
koffi() {
    [[ -f $koffi_folder/node_modules/koffi/package.json ]] && return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "The Node host's test needs koffi; install it as root with:" >&2
        echo "  npm install --prefix $koffi_folder koffi@2" >&2
        return 1
    fi
    npm install --no-audit --no-fund --prefix "$koffi_folder" koffi@2 >/dev/null
}
if [[ ${#missing[@]} -eq 0 ]]; then
    koffi
    exit 0
fi

# Each foreign architecture a missing package is of, added first.
arch_step=""
foreign=$(dpkg --print-foreign-architectures)
for arch in i386 arm64; do
    for package in "${missing[@]}"; do
        if [[ "$package" == *:$arch ]] && ! grep -qx "$arch" <<<"$foreign"; then
            arch_step+="dpkg --add-architecture $arch && "
            break
        fi
    done
done
command="${arch_step}apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"

if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  $command" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
bash -c "$command"
koffi

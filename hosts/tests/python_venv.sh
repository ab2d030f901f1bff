#!/bin/sh
# python_venv.sh PYTHON PACKAGE WORK TEST [LIBRARY]: installs the parvello
# package of folder PACKAGE (hosts/python, or where it was installed) into a
# new, bare virtual environment in WORK as a host author does, offline and
# with nothing but pip, and runs TEST there, outside the source tree. Given
# LIBRARY, the package is installed with that library beside it, which
# load() must take; without, load() must take the system's.
set -eu
python=$1 package=$2 work=$3 test=$4 library=${5:-}
if ! "$python" -c 'import ensurepip, venv' 2>/dev/null; then
    echo "skipped: $python cannot make a virtual environment with pip (Debian: package python3-venv)"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"
# A copy of the tree's package keeps its place in the tree, whose
# CMakeLists.txt gives the version; an installed one carries its VERSION.
source=$work/source/hosts/python
mkdir -p "$work/source/hosts"
cp -R "$package" "$source"
[ -e "$package/VERSION" ] || cp "$package/../../CMakeLists.txt" "$work/source/"
expect=system
if [ -n "$library" ]; then
    cp "$library" "$source/parvello/libparvello.so.1"
    expect=beside
fi
# No site packages of the system's and no index: the package's own build
# backend is all that builds it.
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check "$source"
cd "$work"
env -u PARVELLO_LIBRARY -u PYTHONPATH PARVELLO_EXPECT_LIBRARY=$expect "$work/venv/bin/python" "$test" -v

#!/bin/sh
# check_exports.sh LIBRARY NAME...: the library's SONAME is libparvello.so.1
# and it defines exactly the exports NAME... (those of Parvello.def, as the
# build reads them), each at version PARVELLO_1.0, and nothing else (the
# version node's own symbol aside).
set -eu
library=$1
shift
status=0
soname=$(readelf -dW "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != libparvello.so.1 ]; then
    echo "SONAME is '$soname', not libparvello.so.1"
    status=1
fi
expected=$(printf '%s@@PARVELLO_1.0\n' "$@" | LC_ALL=C sort)
# Defined dynamic symbols that others may bind to: name@@version, and the
# node PARVELLO_1.0 itself. Local ones (the section symbols some linkers
# leave, such as arm64's .init and .data) are none of them.
actual=$(readelf --dyn-syms -W "$library" | awk '$5 != "LOCAL" && $7 != "UND" && $8 != "" && NR > 3 { print $8 }' |
    grep -vx 'PARVELLO_1.0' | LC_ALL=C sort)
if [ "$expected" != "$actual" ]; then
    echo "the exports differ from the $# named:"
    echo "  expected: $(echo "$expected" | tr '\n' ' ')"
    echo "  actual:   $(echo "$actual" | tr '\n' ' ')"
    status=1
fi
[ $status -eq 0 ] && echo "libparvello.so.1: the $# exports at PARVELLO_1.0, nothing else"
exit $status

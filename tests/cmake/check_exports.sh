#!/bin/sh
# check_exports.sh LIBRARY DEF: the library's SONAME is libparvello.so.1 and
# it defines exactly the exports that DEF lists, each at version
# PARVELLO_1.0, and nothing else (the version node's own symbol aside).
set -eu
library=$1 def=$2
status=0
soname=$(readelf -dW "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != libparvello.so.1 ]; then
    echo "SONAME is '$soname', not libparvello.so.1"
    status=1
fi
expected=$(sed -n 's/^[ \t]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\)@[0-9]\{1,\}[ \t]\{1,\}@[0-9]\{1,\}.*/\1@@PARVELLO_1.0/p' "$def" | LC_ALL=C sort)
# Defined dynamic symbols: name@@version, and the node PARVELLO_1.0 itself.
actual=$(readelf --dyn-syms -W "$library" | awk '$7 != "UND" && $8 != "" && NR > 3 { print $8 }' |
    grep -vx 'PARVELLO_1.0' | LC_ALL=C sort)
if [ "$(echo "$expected" | wc -l)" -ne 12 ]; then
    echo "$def lists $(echo "$expected" | wc -l) exports, not twelve"
    status=1
fi
if [ "$expected" != "$actual" ]; then
    echo "the exports differ from $def:"
    echo "  expected: $(echo "$expected" | tr '\n' ' ')"
    echo "  actual:   $(echo "$actual" | tr '\n' ' ')"
    status=1
fi
[ $status -eq 0 ] && echo "libparvello.so.1: the twelve exports at PARVELLO_1.0, nothing else"
exit $status

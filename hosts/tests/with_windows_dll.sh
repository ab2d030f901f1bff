#!/bin/sh
# with_windows_dll.sh DLL HOST [ARG...]: runs the host with DLL as its last
# argument when that file is there at run time; otherwise runs it without,
# and a host that passed is reported as skipped, with the reason.
dll=$1
shift
if [ -f "$dll" ]; then exec "$@" "$dll"; fi
"$@" || exit
echo "skipped: no $dll, whose version the host would read: build the windows preset first"
exit 77

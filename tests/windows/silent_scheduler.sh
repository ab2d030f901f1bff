#!/bin/sh
# silent_scheduler.sh COMMAND...: runs COMMAND with CUPS_SERVER (and
# PARVELLO_SILENT_SCHEDULER) naming a print scheduler that takes
# connections and never answers: a unix socket that python3 listens on,
# whose connections the system accepts into its backlog. The listener ends
# with the command.
set -eu
dir=$(mktemp -d /tmp/parvello-silent.XXXXXX)
socket=$dir/cups.sock
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(64)
open(sys.argv[1] + ".ready", "w").close()
time.sleep(3600)
' "$socket" &
listener=$!
while [ ! -e "$socket.ready" ]; do
    kill -0 "$listener" 2>/dev/null || { rm -rf "$dir"; exit 1; }
    sleep 0.1
done
status=0
CUPS_SERVER=$socket PARVELLO_SILENT_SCHEDULER=$socket "$@" || status=$?
kill "$listener"
wait "$listener" 2>/dev/null || true
rm -rf "$dir"
exit "$status"

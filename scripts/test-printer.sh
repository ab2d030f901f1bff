#!/bin/bash
# A private print scheduler with the project's sample printer, for the
# tests and the tour. Everything it keeps lives in DIR.
#
#   start DIR [PPD]  writes its configuration, starts it on the socket that
#                    "socket DIR" names and adds the printers ParvelloSample
#                    (PPD, by default tests/printer/ParvelloSample.ppd) and
#                    ParvelloLabels (forms with names of their own),
#                    ParvelloOddSizes (sizes written as no real PPD writes them),
#                    the sample PPD again under names with bytes a URL
#                    must escape
#   stop DIR         ends that scheduler by the process id it recorded
#   socket DIR       prints the scheduler's socket, for CUPS_SERVER
#   queues DIR       prints the names of the printers start adds, one a line
#
# A unix socket's path holds at most 107 bytes, and DIR may lie deep in a
# clone: the socket lives in a short folder of its own under /tmp, named
# from DIR alone (so a build can name it before the scheduler runs), made
# by the user who runs the tests and open to no one else. DIR/cups.sock
# links to it, for a reader of DIR.
set -euo pipefail
usage="usage: test-printer.sh start|stop|socket|queues DIR [PPD]"
action=${1:?$usage}
given=${2:?$usage}
dir=$(realpath -m -- "$given")
socket_dir=/tmp/parvello-printer-$(id -u)-$(printf '%s' "$dir" | sha256sum | cut -c1-16)
socket=$socket_dir/cups.sock
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ppd=${3:-$here/../tests/printer/ParvelloSample.ppd}
printers=(ParvelloSample ParvelloLabels ParvelloOddSizes "ParvelloBüro" "Parvello+1" "Parvello(2)" "Parvello%41")
ppds=("$ppd" "$here/../tests/printer/ParvelloLabels.ppd" "$here/../tests/printer/ParvelloOddSizes.ppd" "$ppd" "$ppd" "$ppd" "$ppd")
case $action in
socket)
    echo "$socket"
    exit 0
    ;;
queues)
    printf '%s\n' "${printers[@]}"
    exit 0
    ;;
esac
# Nothing can run from a folder that is not there; stop leaves it so.
if [[ $action == stop && ! -d $dir ]]; then exit 0; fi
mkdir -p "$dir"
pidfile=$dir/cupsd.pid

# Our own scheduler only: the recorded pid must still be a cupsd on our configuration.
ours() {
    local pid
    [[ -f $pidfile ]] || return 1
    pid=$(<"$pidfile")
    [[ -r /proc/$pid/cmdline ]] && grep -qF -- "$dir/cupsd.conf" <<<"$(tr '\0' ' ' <"/proc/$pid/cmdline")"
}

stop() {
    ours || { rm -f "$pidfile"; return 0; }
    local pid
    pid=$(<"$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile" "$socket" "$dir/cups.sock"
    rmdir "$socket_dir" 2>/dev/null || true
}

# The socket's folder: ours alone, whatever was at its name before.
make_socket_dir() {
    mkdir -m 700 "$socket_dir" 2>/dev/null || true
    if [[ -L $socket_dir || ! -d $socket_dir || ! -O $socket_dir ]]; then
        echo "test-printer.sh: $socket_dir is not a folder of this user's" >&2
        exit 1
    fi
    chmod 700 "$socket_dir"
    rm -f "$socket"
    ln -sfn "$socket" "$dir/cups.sock"
}

configure() {
    local user_lines
    mkdir -p "$dir"/{conf,spool,spool/tmp,cache,state,log}
    # The scheduler refuses to run its helpers as root.
    if [[ $(id -u) -eq 0 ]]; then
        user_lines=$'User lp\nGroup lp\nSystemGroup root'
        chown lp:lp "$dir/spool/tmp"
    else
        user_lines="SystemGroup $(id -gn)"
    fi
    cat >"$dir/cups-files.conf" <<CONF
$user_lines
ServerRoot $dir/conf
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice Yes
CONF
    cat >"$dir/cupsd.conf" <<CONF
Listen $socket
# Room for the tests that call from hundreds of threads at once: beyond its
# clients the scheduler holds new connections, and once its socket's
# backlog is full a client's connect fails.
MaxClients 1024
LogLevel warn
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
}

case $action in
start)
    stop
    make_socket_dir
    configure
    cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >>"$dir/log/cupsd.out" 2>&1 &
    pid=$!
    echo $pid >"$pidfile"
    for _ in $(seq 100); do
        lpstat -h "$socket" -r >/dev/null 2>&1 && break
        # Alive, not ours(): until the shell has exec'd cupsd, the child's
        # command line is still the shell's.
        kill -0 "$pid" 2>/dev/null || { echo "test-printer.sh: the scheduler ended; see $dir/log" >&2; exit 1; }
        sleep 0.1
    done
    if ! lpstat -h "$socket" -r >/dev/null 2>&1; then
        echo "test-printer.sh: the scheduler does not answer on $socket" >&2
        stop
        exit 1
    fi
    # Drivers given as a PPD are deprecated, but still the way to a fixed form list.
    # A scheduler just started on a busy machine may still drop a connection
    # ("Bad file descriptor"), so each printer gets a few tries.
    for i in "${!printers[@]}"; do
        for try in 1 2 3 4 5; do
            lpadmin -h "$socket" -p "${printers[i]}" -E -v file:///dev/null -P "${ppds[i]}" \
                2>"$dir/log/lpadmin.err" && break
            if (( try == 5 )); then
                cat "$dir/log/lpadmin.err" >&2
                stop
                exit 1
            fi
            sleep 0.5
        done
    done
    lpstat -h "$socket" -p
    ;;
stop)
    stop
    ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac

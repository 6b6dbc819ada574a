#!/usr/bin/env bash
# A private CUPS scheduler for the Windows end-to-end run: it listens on a
# socket in a folder of its own (never the machine's CUPS or its queues), and
# its raw queues hand every job, byte for byte, to the file or FIFO named in
# the queue's address (capture:PATH), as a receipt printer would get it.
# Wine's spooler lists these queues as printers and sends rp.exe's jobs to
# them when CUPS_SERVER names the socket.
#   private_cups.sh start <dir>              starts it; prints CUPS_SERVER=<socket>
#   private_cups.sh queue <dir> <name> <path>  adds (or re-points) a raw queue
#   private_cups.sh stop <dir>               stops it and removes <dir>
# Exit status 77 (skipped) when cupsd is not installed.
set -u
mode=${1:?usage: private_cups.sh start|queue|stop <dir> ...}
dir=${2:?usage: private_cups.sh $mode <dir>}

case $mode in
  start)
    if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
      echo "SKIP: CUPS is not installed (Debian packages cups-daemon, cups-client)"
      exit 77
    fi
    rm -rf "$dir"
    mkdir -p "$dir"/{etc,state,cache,spool,tmp,log,bin/backend} || exit 1
    dir=$(cd "$dir" && pwd)
    # The scheduler's programs, with one more backend: capture.
    for part in /usr/lib/cups/*; do
      [[ ${part##*/} == backend ]] || ln -s "$part" "$dir/bin/"
    done
    cat >"$dir/bin/backend/capture" <<'EOF'
#!/bin/sh
# capture:PATH appends each job's bytes, unchanged, to PATH.
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "Pelmora test capture"'; exit 0; }
out=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi >>"$out" || exit 1
EOF
    # Mode 0700: the scheduler runs such a backend as the user it runs as
    # itself (others as lp), so it can write to the test's FIFO.
    chmod 0700 "$dir/bin/backend/capture"
    cat >"$dir/etc/cupsd.conf" <<EOF
Listen $dir/cups.sock
LogLevel warn
Browsing No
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
EOF
    cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
StateDir $dir/state
CacheDir $dir/cache
RequestRoot $dir/spool
TempDir $dir/tmp
ServerBin $dir/bin
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Sandboxing Relaxed
EOF
    cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
    echo $! >"$dir/cupsd.pid"
    # Ready once it answers on its socket (lpstat fails until then).
    for _ in $(seq 1 300); do
      if CUPS_SERVER=$dir/cups.sock lpstat -r 2>/dev/null | grep -q 'is running'; then
        echo "CUPS_SERVER=$dir/cups.sock"
        exit 0
      fi
      kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break
      sleep 0.1
    done
    echo "the private CUPS did not start: $(cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null)"
    exit 1
    ;;
  queue)
    name=${3:?queue name}
    path=${4:?capture path}
    # lpadmin warns that raw queues are deprecated; they are what a receipt
    # printer needs, and this CUPS has them.
    CUPS_SERVER=$dir/cups.sock lpadmin -p "$name" -E -v "capture:$path" -m raw 2>&1 | grep -v -i deprecated
    CUPS_SERVER=$dir/cups.sock lpstat -v "$name" 2>/dev/null | grep -q "capture:$path" ||
      { echo "could not make the queue $name"; exit 1; }
    ;;
  stop)
    if [[ -s $dir/cupsd.pid ]]; then
      pid=$(cat "$dir/cupsd.pid")
      kill "$pid" 2>/dev/null
      # cupsd is this script's child only in `start`; wait for it by its pid.
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Runs rp.exe under Wine in a throwaway prefix and checks its command line,
# messages and exit statuses. When a CUPS scheduler is installed, it also
# starts a private one with a raw queue whose device writes to a file, and checks
# that a 300-byte file reaches that queue as exactly those 300 bytes.
#
#   rawprint_test.sh <path to rp.exe>
#
# Exit status 77 (skipped) when Wine cannot run here.
set -u

TOOL=${1:?usage: rawprint_test.sh <path to rp.exe>}
SKIP=77

if [[ ! -s $TOOL ]]; then
  echo "SKIP: no rp.exe was built (mingw-w64 missing?)"
  exit $SKIP
fi

WINE=""
for w in wine64 wine /usr/lib/wine/wine64; do
  if command -v "$w" >/dev/null 2>&1; then WINE=$(command -v "$w"); break; fi
done
if [[ -z $WINE ]]; then
  echo "SKIP: Wine is not installed (Debian package wine64)"
  exit $SKIP
fi
WINESERVER=""
for w in wineserver64 wineserver /usr/lib/wine/wineserver64; do
  if command -v "$w" >/dev/null 2>&1; then WINESERVER=$(command -v "$w"); break; fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rawprint-test-XXXXXX")
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Headless: no display, so Wine never tries to open a window.
unset DISPLAY WAYLAND_DISPLAY
CUPSD_PID=""

cleanup() {
  [[ -n $WINESERVER ]] && "$WINESERVER" -k >/dev/null 2>&1
  if [[ -n $CUPSD_PID ]]; then
    kill "$CUPSD_PID" 2>/dev/null
    wait "$CUPSD_PID" 2>/dev/null
  fi
  if [[ -n ${RAWPRINT_KEEP:-} ]]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

cp "$TOOL" "$WORK/rp.exe"
cd "$WORK" || exit 1

FAILED=0
fail() {
  echo "FAIL: $*"
  FAILED=1
}

# Runs the tool with the given arguments; leaves STATUS, OUT and ERR (line
# endings as Unix ones).
run_tool() {
  timeout 120 "$WINE" ./rp.exe "$@" >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  OUT=$(tr -d '\r' <"$WORK/out")
  ERR=$(tr -d '\r' <"$WORK/err")
}

# expect <what> <status> <stdout regex> <stderr regex> -- args...
expect() {
  local what=$1 status=$2 out_re=$3 err_re=$4
  shift 5
  local before=$FAILED
  FAILED=0
  run_tool "$@"
  [[ $STATUS == "$status" ]] || fail "$what: exit status $STATUS, expected $status (stderr: $ERR)"
  [[ $OUT =~ $out_re ]] || fail "$what: standard output '$OUT' does not match /$out_re/"
  [[ $ERR =~ $err_re ]] || fail "$what: standard error '$ERR' does not match /$err_re/"
  [[ $FAILED == 0 ]] && echo "ok: $what"
  [[ $before == 0 ]] || FAILED=1
}

if ! timeout 300 "$WINE" wineboot -i >"$WORK/boot.log" 2>&1; then
  echo "SKIP: Wine cannot start a prefix here:"
  cat "$WORK/boot.log"
  exit $SKIP
fi

USAGE='^Usage: [^ ]*rp\.exe <printer_name> <file_path>$'
head -c 300 /dev/urandom >"$WORK/receipt.bin"

expect "no arguments" 1 '^$' "$USAGE" --
expect "one argument" 1 '^$' "$USAGE" -- Printer
expect "three arguments" 1 '^$' "$USAGE" -- Printer receipt.bin extra
expect "missing file" 1 '^$' '^Error: Unable to open file$' -- Printer 'C:\no\such\file.bin'
expect "printer that does not exist" 1 '^$' '^Failed to send data to printer\.$' -- "No Such Printer $$" receipt.bin

# ---- a raw queue of a private CUPS scheduler, written to a file ----------
CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
LPADMIN=$(command -v lpadmin || echo /usr/sbin/lpadmin)
if [[ ! -x $CUPSD || ! -x $LPADMIN ]]; then
  echo "note: no CUPS scheduler installed (cups-daemon, cups-client); the queue check is left out"
  [[ $FAILED == 0 ]] && echo "PASS"
  exit $FAILED
fi

C=$WORK/cups
# The scheduler runs its helpers as an unprivileged user: let it reach the
# directories.
chmod 0755 "$WORK"
mkdir -p "$C"/{spool,cache,state,log,ppd,ssl,serverbin/backend}
chmod 0710 "$C/spool"
# The queue's device is a small backend that writes the job's bytes to the
# file named by its device URI ("capture:/path"), as a printer connection
# would carry them. Mode 0700: the scheduler runs it as root.
ln -s /usr/lib/cups/daemon "$C/serverbin/daemon"
cat >"$C/serverbin/backend/capture" <<'EOF2'
#!/bin/sh
# job user title copies options [file]; no arguments: no devices to list
[ $# -eq 0 ] && exit 0
out=${DEVICE_URI#capture:}
if [ -n "$6" ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi || exit 1
printf '%s' "$3" >"$out.title"
mv "$out.part" "$out"
EOF2
chmod 0700 "$C/serverbin/backend/capture"
export CUPS_SERVER=$C/cups.sock
cat >"$C/cupsd.conf" <<EOF
Listen $C/cups.sock
LogLevel ${RAWPRINT_CUPS_LOGLEVEL:-warn}
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$C/cups-files.conf" <<EOF
ServerRoot $C
RequestRoot $C/spool
CacheDir $C/cache
StateDir $C/state
TempDir $C/spool
ServerBin $C/serverbin
DataDir /usr/share/cups
ErrorLog $C/log/error_log
AccessLog $C/log/access_log
PageLog $C/log/page_log
SystemGroup root
Sandboxing Relaxed
EOF
"$CUPSD" -f -c "$C/cupsd.conf" -s "$C/cups-files.conf" 2>>"$C/log/stderr" &
CUPSD_PID=$!
for _ in $(seq 100); do
  [[ -S $C/cups.sock ]] && break
  kill -0 "$CUPSD_PID" 2>/dev/null || break
  sleep 0.1
done
QUEUE="Receipt_Queue"
SINK=$WORK/printed.bin
if ! [[ -S $C/cups.sock ]] || ! "$LPADMIN" -p "$QUEUE" -E -v "capture:$SINK" >"$C/log/lpadmin" 2>&1; then
  fail "could not start a private CUPS scheduler with a file queue: $(cat "$C/log/stderr" "$C/log/lpadmin" "$C/log/error_log" 2>/dev/null)"
  exit 1
fi

# Wine learns the printers when a program first loads the spooler.
expect "300 bytes to a raw queue" 0 '^Data sent to printer successfully\.$' '^$' -- "$QUEUE" receipt.bin
for _ in $(seq 300); do
  [[ -z $(lpstat -W not-completed -o "$QUEUE" 2>/dev/null) ]] && break
  sleep 0.1
done
if cmp -s "$WORK/receipt.bin" "$SINK"; then
  echo "ok: the queue received exactly the 300 bytes"
else
  fail "the queue's output ($(stat -c %s "$SINK" 2>/dev/null || echo no) bytes) differs from the 300-byte file"
fi
TITLE=$(cat "$SINK.title" 2>/dev/null)
[[ $TITLE == "Raw Print Document" ]] || fail "the job is named '$TITLE', expected 'Raw Print Document'"
JOBS=$(lpstat -W completed -o "$QUEUE" 2>/dev/null | wc -l)
[[ $JOBS == 1 ]] || fail "$JOBS jobs reached the queue, expected one"
[[ $FAILED == 0 ]] && echo "ok: one job named '$TITLE'"

[[ $FAILED == 0 ]] && echo "PASS"
exit $FAILED

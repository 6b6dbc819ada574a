#!/bin/bash
# Smoke test of the product: the real pelmora on an X display (run it through
# with_xvfb.sh), first start with an empty home directory.
#   smoke.sh PELMORA X11_WINDOW OUTDIR
# Passes when the page's first record calls reach the database, the window
# titled "Pelmora App" shows the page, and closing the window ends the
# process normally; a second copy on the same data folder is refused with a
# message, and SIGTERM makes the close backup set; then, started on a damaged database, the window is up
# with the message over it, and closing the message ends the program with a
# failure and the file untouched.
set -u
pelmora=$1
x11_window=$2
outdir=$3
mkdir -p "$outdir"
home=$(mktemp -d)
damaged_home=$(mktemp -d)
out="$outdir/stdout.txt"
err="$outdir/stderr.txt"
shot="$outdir/window.png"
rm -f "$out" "$err" "$shot"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null; fi
  rm -rf "$home" "$damaged_home"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- stdout" >&2; tail -n 20 "$out" >&2
  echo "--- stderr" >&2; tail -n 20 "$err" >&2
  exit 1
}

# The process is running (an ended child stays a zombie until waited for).
alive() {
  local state
  state=$(ps -o stat= -p "$pid" 2>/dev/null) && [[ $state != Z* ]]
}

# Polls `check` every 0.2 s until it succeeds or `seconds` have passed.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    alive || return 1
    sleep 0.2
  done
}

# Waits for the program to end and sets `status`. Bounded: a process that
# ignores the close is killed (status 137), and the caller fails on that.
wait_for_exit() {
  local deadline=$((SECONDS + 30))
  while alive; do
    if [ "$SECONDS" -ge "$deadline" ]; then kill -KILL "$pid"; break; fi
    sleep 0.2
  done
  wait "$pid"
  status=$?
  pid=""
}

HOME="$home" "$pelmora" >"$out" 2>"$err" &
pid=$!

# The billing screen asks for the day's invoices, the categories and the
# products as soon as it is shown; the statement log proves each call crossed
# the bridge and reached the database after the migration.
page_calls() {
  grep -q 'CREATE TABLE `products`' "$out" &&
    grep -q 'SELECT .* FROM `invoices`' "$out" &&
    grep -q 'SELECT .* FROM `categories`' "$out" &&
    grep -q 'SELECT .* FROM `products`' "$out"
}
wait_for 120 page_calls || fail "the page's list calls did not reach the database"
for d in .korvane .korvane/cache .korvane/uploads; do
  [ -d "$home/$d" ] || fail "$d was not created"
done
[ -f "$home/.korvane/db.sqlite" ] || fail "the database file was not created"

window=""
find_window() { window=$("$x11_window" find "Pelmora App"); }
wait_for 30 find_window || fail "no window titled \"Pelmora App\""
read -r id width height <<<"$window"
[ "$width" = 1024 ] && [ "$height" = 768 ] || fail "window is ${width}x${height}, expected 1024x768"

# A blank web view is one flat colour; the page's text, icons and theme give
# hundreds. The page paints a little after its calls, so look until it has.
colours=0
painted() {
  import -window "$id" "$shot" 2>/dev/null || return 1
  colours=$(identify -format '%k' "$shot" 2>/dev/null || echo 0)
  [ "$colours" -gt 100 ]
}
wait_for 60 painted || fail "the window does not show the page ($colours colours; see $shot)"

"$x11_window" close "$id" || fail "could not ask the window to close"
wait_for_exit
[ "$status" -eq 0 ] || fail "exit status $status after closing the window (137: it did not end within 30 s)"
if grep -q '^Error: ' "$err"; then fail "the shell reported an error"; fi
echo "ok: page calls reached the database, window shows $colours colours ($shot), closed with status 0"

# ---- the same data folder again: a second start is refused with a message,
# and the first copy, ended by the system (SIGTERM), makes its close backup
# set and ends with status 0
sets() { find "$home/.korvane/backups" -maxdepth 1 -name 'backup-*' -type d 2>/dev/null | sort; }
HOME="$home" "$pelmora" >"$out" 2>"$err" &
pid=$!
the_window() { "$x11_window" find "Pelmora App" | grep -q ' 1024 768$'; }
wait_for 60 the_window || fail "a second run: no window"
second_err="$outdir/second-stderr.txt"
HOME="$home" "$pelmora" >/dev/null 2>"$second_err" &
second=$!
second_message() {
  windows=$("$x11_window" find "Pelmora App") && [ "$(wc -l <<<"$windows")" -ge 2 ]
}
wait_for 60 second_message || fail "a second copy on one data folder: no message (${windows:-no window})"
read -r message _ <<<"$(grep -v ' 1024 768$' <<<"$windows" | head -n1)"
"$x11_window" close "$message" || fail "could not close the second copy's message"
wait "$second"
second_status=$?
[ "$second_status" -eq 1 ] || fail "a second copy: exit status $second_status, expected 1"
grep -q 'already running' "$second_err" || fail "a second copy: not reported on standard error"
alive || fail "the first copy ended with the second"
before_sets=$(sets | wc -l)
# A change since the newest set: an uploaded picture.
printf 'picture' >"$home/.korvane/uploads/20261218020000.png"
kill -TERM "$pid"
wait_for_exit
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM (143: ended by the signal, no close backup)"
after_sets=$(sets | wc -l)
[ "$after_sets" -eq $((before_sets + 1)) ] || fail "SIGTERM: $before_sets backup sets before, $after_sets after"
grep -q '"reason": *"close"' "$(sets | tail -n1)/backup.json" || fail "SIGTERM: the newest set is not the close's"
echo "ok: a second copy on the data folder is refused with a message; SIGTERM makes the close backup, status 0"

# ---- a damaged database: everything after the first page of the file made
# from the run above overwritten
mkdir -p "$damaged_home/.korvane"
db=$damaged_home/.korvane/db.sqlite
cp "$home/.korvane/db.sqlite" "$db"
size=$(stat -c %s "$db")
head -c $((size - 4096)) /dev/urandom | dd of="$db" bs=4096 seek=1 conv=notrunc status=none
before=$(sha256sum <"$db")
HOME="$damaged_home" "$pelmora" >"$out" 2>"$err" &
pid=$!
# The program's window, and the message about the file over it (both titled
# "Pelmora App"; the window is the one of 1024x768).
windows=""
both_windows() {
  windows=$("$x11_window" find "Pelmora App") && [ "$(wc -l <<<"$windows")" -ge 2 ]
}
wait_for 60 both_windows || fail "a damaged database: not the window and a message over it (${windows:-no window})"
grep -q '^[0-9]* 1024 768$' <<<"$windows" || fail "a damaged database: no 1024x768 window among: $windows"
read -r message _ <<<"$(grep -v ' 1024 768$' <<<"$windows" | head -n1)"
"$x11_window" close "$message" || fail "could not close the message"
wait_for_exit
[ "$status" -ne 0 ] && [ "$status" -ne 137 ] || fail "a damaged database: exit status $status after the message"
grep -q 'damaged database' "$err" || fail "a damaged database: not reported on standard error"
[ "$(sha256sum <"$db")" = "$before" ] || fail "a damaged database: the file was changed"
echo "ok: a damaged database is reported over the window, the program ends with status $status, the file as it was"

#!/bin/sh
# make bench: builds the benchmark programs in the given build tree, measures
# every figure side by side with its reference in this one run, and prints
# one table (ratio = measured / reference; lower is better for all of them),
# then the command that reproduces each row.
#
#   bench/run.sh [build-dir]          (default: build)
#
# The million-bill database is generated once into <build-dir>/bench-data and
# reused. Statement logs stay on everywhere; they go to /dev/null.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-build}" && pwd)
bin=$build/bench
data=$build/bench-data
export TZ=Asia/Kolkata

# Build output goes to standard error: standard output is the table alone.
cmake -S "$root" -B "$build" -DPELMORA_BENCH=ON >&2
targets="bench_gen bench_records bench_csv bench_http bench_cold_start bench_reports bench_backup pelmora-serve"
if grep -q '^PELMORA_DESKTOP:BOOL=ON' "$build/CMakeCache.txt" && [ -d "$root/backend/hosts/linux" ]; then
  targets="$targets pelmora bare_webview pelmora-bridge-bench"
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets >&2

results=$(mktemp)
scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch" "$results"
}
trap cleanup EXIT INT TERM
export BENCH_RESULTS="$results"

# Rows that could not be measured still get a line in the table.
missing() { printf '%s\t-\t-\t-\t%s\t%s\n' "$1" "$2" "not measured" >>"$results"; }

# ---- the data: a year of a busy restaurant, generated once -----------------------------
data_version=2
mkdir -p "$data"
if [ "$(cat "$data/invoices-1m.version" 2>/dev/null || true)" != "$data_version" ] || [ ! -f "$data/invoices-1m.sqlite" ]; then
  echo "generating 1,000,000 bills into $data/invoices-1m.sqlite (once)" >&2
  "$bin/bench_gen" "$data/invoices-1m.sqlite" 1000000 500 25 >&2
  echo "$data_version" >"$data/invoices-1m.version"
fi

echo "records ..." >&2
"$bin/bench_records" "$data/invoices-1m.sqlite" >/dev/null || missing "record reads" "bench_records failed"
# The report screen's summaries: a year of 180,000 bills (15,000 a month).
if [ "$(cat "$data/invoices-180k.version" 2>/dev/null || true)" != "$data_version" ] || [ ! -f "$data/invoices-180k.sqlite" ]; then
  echo "generating 180,000 bills into $data/invoices-180k.sqlite (once)" >&2
  "$bin/bench_gen" "$data/invoices-180k.sqlite" 180000 500 25 >&2
  echo "$data_version" >"$data/invoices-180k.version"
fi
echo "report summaries ..." >&2
"$bin/bench_reports" "$data/invoices-180k.sqlite" >/dev/null || missing "report summaries" "bench_reports failed"
echo "backup of the million-bill database ..." >&2
"$bin/bench_backup" "$data/invoices-1m.sqlite" "$scratch" >/dev/null || missing "backup: database copy" "bench_backup failed"
echo "CSV imports ..." >&2
"$bin/bench_csv" "$data/csv" >/dev/null || missing "CSV imports" "bench_csv failed"
echo "browser host round trip ..." >&2
# The Windows build's server under Wine next to the Linux one, when `make
# windows` has built it and Wine is here; its prefix is made once and reused.
windows_serve=$build/windows/pelmora-serve.exe
windows_row="bridge round trip, pelmora-serve.exe under Wine"
if [ -f "$windows_serve" ] && "$root/tests/windows/wine.sh" check >/dev/null 2>&1; then
  export PELMORA_BENCH_WINE_PREFIX="$data/wine-prefix" PELMORA_BENCH_WINDOWS_SERVE="$windows_serve"
  if [ ! -f "$data/wine-prefix/system.reg" ]; then
    "$root/tests/windows/wine.sh" prefix "$data/wine-prefix" >&2 || true
  fi
  PELMORA_BENCH_DAY_DB="$data/invoices-180k.sqlite" \
  "$bin/bench_http" "$build/pelmora-serve" 1000 "$here/wine_serve.sh" "$windows_row" >/dev/null ||
    missing "bridge round trip, browser host" "bench_http failed"
else
  PELMORA_BENCH_DAY_DB="$data/invoices-180k.sqlite" \
  "$bin/bench_http" "$build/pelmora-serve" 1000 >/dev/null || missing "bridge round trip, browser host" "bench_http failed"
  missing "$windows_row" "no Windows tree (make windows) or no Wine"
fi

# The page's script: every chunk the window can load, each compressed on its own
# as a transfer would, summed.
assets=$build/page/dist/assets
if ls "$assets"/*.js >/dev/null 2>&1; then
  kb=$(for f in "$assets"/*.js; do gzip -9c "$f" | wc -c; done | awk '{ s += $1 } END { printf "%.1f", s / 1000 }')
  printf '%s\t%s\t%s\tKB\t%s\t%s\n' "page script, all chunks, gzip -9" "$kb" 200 "the goal" \
    "for f in $assets/*.js; do gzip -9c \$f | wc -c; done" >>"$results"
else
  missing "page script, all chunks, gzip -9" "no page build"
fi

# The installed program's size, with the page, SQLite and rp.exe inside.
if [ -f "$build/windows/pelmora.exe" ]; then
  size=$(wc -c <"$build/windows/pelmora.exe")
  printf '%s\t%s\t%s\tMB\t%s\t%s\n' "size of pelmora.exe" "$(echo "$size" | awk '{ printf "%.3f", $1 / 1000000 }')" \
    15 "the goal" "wc -c $build/windows/pelmora.exe" >>"$results"
else
  missing "size of pelmora.exe" "no Windows tree (make windows)"
fi

# ---- the desktop host: under a virtual display of its own -------------------------------
desktop=no
if [ -x "$build/pelmora" ] && [ -x "$bin/bare_webview" ] && [ -x "$bin/pelmora-bridge-bench" ] && command -v Xvfb >/dev/null; then
  exec 9>"$scratch/display"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  if [ -s "$scratch/display" ]; then
    DISPLAY=:$(head -n1 "$scratch/display")
    export DISPLAY
    desktop=yes
  fi
fi
if [ "$desktop" = yes ]; then
  echo "desktop host round trip ..." >&2
  HOME="$scratch/rt-home"
  mkdir -p "$HOME"
  export HOME
  # The two lines are "roundtrip <p50> <p99> <n>" on standard error.
  "$bin/pelmora-bridge-bench" 1000 2>"$scratch/rt-ours" >/dev/null || true
  "$bin/bare_webview" roundtrip 1000 2>"$scratch/rt-bare" >/dev/null || true
  ours=$(grep '^roundtrip ' "$scratch/rt-ours" | tail -n1 || true)
  bare=$(grep '^roundtrip ' "$scratch/rt-bare" | tail -n1 || true)
  cmd="HOME=\$(mktemp -d) DISPLAY=$DISPLAY $bin/pelmora-bridge-bench 1000; DISPLAY=$DISPLAY $bin/bare_webview roundtrip 1000"
  if [ -n "$ours" ] && [ -n "$bare" ]; then
    set -- $ours
    o50=$2 o99=$3
    set -- $bare
    printf '%s\t%s\t%s\tms\t%s\t%s\n' "bridge round trip, desktop host, p50" "$o50" "$2" "bare WebKitGTK reply handler" "$cmd" >>"$results"
    printf '%s\t%s\t%s\tms\t%s\t%s\n' "bridge round trip, desktop host, p99" "$o99" "$3" "bare WebKitGTK reply handler" "$cmd" >>"$results"
  else
    cat "$scratch/rt-ours" "$scratch/rt-bare" >&2
    missing "bridge round trip, desktop host" "the bench page did not finish"
  fi

  echo "desktop host, a busy day's list ..." >&2
  HOME="$scratch/day-home"
  mkdir -p "$HOME"
  PELMORA_BENCH_DAY_DB="$data/invoices-180k.sqlite" "$bin/pelmora-bridge-bench" 2>"$scratch/day-ours" >/dev/null ||
    { cat "$scratch/day-ours" >&2; missing "ListInvoices of a day over the desktop host's bridge" "pelmora-bridge-bench failed"; }

  echo "desktop cold start ..." >&2
  # A user's HOME with 20,000 bills, the menu and all, made once; the
  # billing screen's first question is today's list.
  HOME="$data/cold-home"
  if [ "$(cat "$HOME/version" 2>/dev/null || true)" != "$data_version" ]; then
    rm -rf "$HOME"
    mkdir -p "$HOME/.korvane/cache" "$HOME/.korvane/uploads"
    "$bin/bench_gen" "$HOME/.korvane/db.sqlite" 20000 500 25 >/dev/null
    echo "$data_version" >"$HOME/version"
  fi
  export HOME
  "$bin/bench_cold_start" 10 'paid, data FROM `invoices`' "$build/pelmora" 'bare: ready' "$bin/bare_webview" ||
    { missing "cold start to first ListInvoices answered" "bench_cold_start failed"
      missing "memory of the desktop program, all processes (PSS), billing screen open" "bench_cold_start failed"; }
else
  missing "bridge round trip, desktop host" "the desktop build (pelmora) or Xvfb is missing"
  missing "cold start to first ListInvoices answered" "the desktop build (pelmora) or Xvfb is missing"
  missing "memory of the desktop program, all processes (PSS), billing screen open" "the desktop build (pelmora) or Xvfb is missing"
fi

echo "billing screen in Chromium ..." >&2
if ! PELMORA_SERVE="$build/pelmora-serve" node "$here/billing_page.bench.js" >&2; then
  missing "first \"New Invoice\" after a load" "the billing page bench failed"
fi

echo "tables view at 180,000 bills in Chromium ..." >&2
if ! BENCH_TABLES_DB="$data/invoices-180k.sqlite" PELMORA_SERVE="$build/pelmora-serve" \
  node "$here/tables_page.bench.js" >&2; then
  missing "\"New Invoice\" on the tables view at 180,000 bills" "the tables view bench failed"
fi

echo "memory ..." >&2
if ! node "$here/memory.mjs" "$build/pelmora-serve"; then
  missing "peak RSS of pelmora-serve, billing screen with 200 bills" "the billing screen did not load"
fi

# ---- one table ----------------------------------------------------------------------------
awk -F '\t' '
  function cell(v, unit) { return sprintf("%.3f %s", v, unit) }
  BEGIN { printf "%-3s %-58s %16s %16s %7s  %s\n", "#", "figure", "measured", "reference", "ratio", "reference is" }
  {
    n++
    if ($2 == "-") {
      printf "%-3d %-58s %16s %16s %7s  %s\n", n, $1, "-", "-", "-", $5 " (" $6 ")"
      cmd[n] = ""
    } else {
      ratio = ($3 > 0) ? sprintf("%.2f", $2 / $3) : "-"
      printf "%-3d %-58s %16s %16s %7s  %s\n", n, $1, cell($2, $4), cell($3, $4), ratio, $5
      cmd[n] = $6
    }
  }
  END {
    print "\nratio = measured / reference; lower is better. To reproduce a row:"
    for (i = 1; i <= n; i++) if (cmd[i] != "") printf "  %d: %s\n", i, cmd[i]
  }' "$results"

#!/usr/bin/env bash
# The end-to-end suites against pelmora-serve.exe under Wine, in the run's
# shared prefix (windows.prefix):
#   e2e_wine.sh <windows tree> <command...>   (the Playwright command of one spec file)
# Each server the harness starts is serve_exe.sh. The page's platform is then
# "windows": the printer list comes from the stand-in powershell.exe (found
# on the PATH before Wine's own), which lists Wine's printers, and those are
# the raw queues of a private CUPS started here; rp.exe's jobs reach them
# through Wine's spooler and arrive, byte for byte, in the harness's printer
# FIFO. The prefix's own data folder is kept aside for the run and put back.
# Exit status 77 (skipped) when Wine, CUPS or the Windows tree is missing.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
TREE=${1:?windows tree}
shift
if [[ ! -s $TREE/pelmora-serve.exe || ! -s $TREE/program-standins/powershell.exe ]]; then
  echo "SKIP: no Windows tree at $TREE (make windows)"
  exit 77
fi
# shellcheck source=wine_session.sh
source "$HERE/wine_session.sh"
if [[ ! -d $WINEPREFIX/drive_c ]]; then
  echo "SKIP: no Wine prefix at $WINEPREFIX"
  exit 77
fi
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-e2e-wine-XXXXXX")
CUPS_DIR=$SCRATCH/cups

PROFILE=$(wine_folder USERPROFILE)
[[ -d $PROFILE ]] || { echo "no user folder in the prefix ($PROFILE)"; exit 1; }
DATA=$PROFILE/.korvane
KEPT=$PROFILE/.korvane.kept-by-e2e
# A run that was killed left its link and the kept folder: put it back first.
if [[ -L $DATA ]]; then
  rm -f "$DATA"
  [[ -e $KEPT ]] && mv "$KEPT" "$DATA"
fi
[[ -e $DATA ]] && mv "$DATA" "$KEPT"

cleanup() {
  "$HERE/private_cups.sh" stop "$CUPS_DIR"
  [[ -L $DATA ]] && rm -f "$DATA"
  [[ -e $KEPT && ! -e $DATA ]] && mv "$KEPT" "$DATA"
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

started=$("$HERE/private_cups.sh" start "$CUPS_DIR")
status=$?
[[ $status == 0 ]] || { echo "$started"; exit $status; }

STANDINS_W=$("$WINE" winepath -w "$TREE/program-standins" 2>/dev/null | tr -d '\r')
export PELMORA_SERVE=$HERE/serve_exe.sh PELMORA_SERVE_PLATFORM=windows PELMORA_WINDOWS_PRINTER=Counter \
  PELMORA_WINDOWS_DIR=$TREE PELMORA_WINE_PROFILE=$PROFILE PELMORA_CUPS_DIR=$CUPS_DIR WINEPATH=$STANDINS_W
"$@"

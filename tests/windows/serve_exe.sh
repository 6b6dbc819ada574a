#!/usr/bin/env bash
# pelmora-serve.exe under Wine, started the way the end-to-end harness starts
# pelmora-serve (the same arguments, a HOME of its own): it is PELMORA_SERVE
# in the windows.e2e.* runs, whose script (e2e_wine.sh) sets:
#   PELMORA_WINDOWS_DIR   the Windows tree (pelmora-serve.exe)
#   PELMORA_WINE_PREFIX   the run's Wine prefix
#   PELMORA_WINE_PROFILE  that prefix's user folder, as a Linux path
#   PELMORA_CUPS_DIR      the run's private CUPS (private_cups.sh)
#   PELMORA_WINDOWS_PRINTER  the name of the raw queue receipts go to
# Under Wine the program's data folder is %USERPROFILE%\.korvane whatever
# HOME says, so that folder is made a link to $HOME/.korvane for this server.
# --printer-device PATH makes the receipt queue deliver its jobs to PATH.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_session.sh
source "$HERE/wine_session.sh"
exe=${PELMORA_WINDOWS_DIR:?the Windows tree}/pelmora-serve.exe
profile=${PELMORA_WINE_PROFILE:?the user folder of the prefix}
home=${HOME:?a HOME of its own}

args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [[ ${args[i]} == --printer-device && $((i + 1)) -lt ${#args[@]} ]]; then
    "$HERE/private_cups.sh" queue "${PELMORA_CUPS_DIR:?the private CUPS}" \
      "${PELMORA_WINDOWS_PRINTER:?the queue name}" "${args[i + 1]}" >&2 || exit 1
  fi
done

mkdir -p "$home/.korvane" || exit 1
link=$profile/.korvane
if [[ -e $link && ! -L $link ]]; then
  echo "$link is a real folder; e2e_wine.sh keeps the prefix's own data aside first" >&2
  exit 1
fi
ln -sfn "$home/.korvane" "$link" || exit 1
export CUPS_SERVER=$PELMORA_CUPS_DIR/cups.sock
exec "$WINE" "$exe" "$@"

#!/usr/bin/env bash
# The Wine prefix the Windows tests of one run share (a ctest fixture):
#   windows_prefix.sh setup     makes a fresh prefix
#   windows_prefix.sh cleanup   stops its Wine server and removes it
# The prefix's home is a folder of its own: Wine links the user's Desktop and
# Documents to the Unix home, and the installer's desktop shortcut must not
# land in the real one.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_session.sh
source "$HERE/wine_session.sh"

case ${1:-} in
  setup)
    [[ -n $WINESERVER ]] && "$WINESERVER" -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX" "$WINEPREFIX.home"
    mkdir -p "$WINEPREFIX.home"
    if ! HOME=$WINEPREFIX.home timeout 600 "$WINE" wineboot -i >"$WINEPREFIX.boot.log" 2>&1; then
      echo "SKIP: Wine cannot start a prefix here:"
      cat "$WINEPREFIX.boot.log"
      exit 77
    fi
    # Shell folders that still lead out of the prefix become plain folders.
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
      if [[ -L $link ]]; then
        rm "$link"
        mkdir "$link"
      fi
    done
    echo "prefix ready: $WINEPREFIX"
    ;;
  cleanup)
    [[ -n $WINESERVER ]] && "$WINESERVER" -k >/dev/null 2>&1
    [[ -n ${PELMORA_KEEP_PREFIX:-} ]] || rm -rf "$WINEPREFIX" "$WINEPREFIX.home" "$WINEPREFIX.boot.log"
    ;;
  *)
    echo "usage: windows_prefix.sh setup|cleanup" >&2
    exit 2
    ;;
esac

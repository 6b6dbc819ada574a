#!/usr/bin/env bash
# Runs a Windows program of the Windows tree under Wine, headless and quiet,
# in the prefix that windows.prefix made for this test run.
#   wine.sh check                        is Wine here (0) or not (77)
#   wine.sh prefix <prefix dir>          make a fresh prefix
#   wine.sh run <prefix dir> <exe> [args...]
# Exit status 77 (skipped) when Wine or the program is not there.
set -u
SKIP=77

WINE=""
for w in wine64 wine /usr/lib/wine/wine64; do
  if command -v "$w" >/dev/null 2>&1; then WINE=$(command -v "$w"); break; fi
done
WINESERVER=""
for w in wineserver64 wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if command -v "$w" >/dev/null 2>&1; then WINESERVER=$(command -v "$w"); break; fi
done
if [[ -z $WINE || -z $WINESERVER ]]; then
  echo "SKIP: Wine is not installed (Debian package wine64)"
  exit $SKIP
fi

mode=${1:?usage: wine.sh check|prefix|run ...}
[[ $mode == check ]] && exit 0
prefix=${2:?usage: wine.sh prefix|run <prefix dir> ...}
prefix=$(realpath -m "$prefix")  # Wine takes only an absolute prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

case $mode in
  prefix)
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    "$WINE" wineboot --init >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
    "$WINESERVER" -w
    echo "fresh Wine prefix at $prefix"
    ;;
  run)
    exe=${3:?usage: wine.sh run <prefix dir> <exe> [args...]}
    shift 3
    if [[ ! -f $exe ]]; then
      echo "SKIP: $exe is not built (make windows)"
      exit $SKIP
    fi
    if [[ ! -f $prefix/system.reg ]]; then
      echo "no Wine prefix at $prefix (windows.prefix makes it)"
      exit 1
    fi
    exec "$WINE" "$exe" "$@"
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac

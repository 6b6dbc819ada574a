# Sourced by the Windows program's tests: finds Wine and points WINEPREFIX at
# the test run's prefix. Leaves WINE, WINESERVER, WINEPREFIX set, or exits 77
# (skip) when Wine is missing. The prefix is made once a run by the
# windows.prefix fixture (wine.sh prefix).
#   PELMORA_WINE_PREFIX  the prefix

WINE=""
for w in wine64 wine /usr/lib/wine/wine64; do
  if command -v "$w" >/dev/null 2>&1; then WINE=$(command -v "$w"); break; fi
done
if [[ -z $WINE ]]; then
  echo "SKIP: Wine is not installed (Debian package wine64)"
  exit 77
fi
WINESERVER=""
for w in wineserver64 wineserver /usr/lib/wine/wineserver64; do
  if command -v "$w" >/dev/null 2>&1; then WINESERVER=$(command -v "$w"); break; fi
done
export WINEPREFIX=${PELMORA_WINE_PREFIX:?the Wine prefix of the test run}
export WINEDEBUG=-all
# No .NET or Gecko installers, no menu entries on this machine's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Headless: nothing tries to open a window.
unset DISPLAY WAYLAND_DISPLAY

# A Windows environment variable of the prefix's user, as a Unix path.
wine_folder() {
  local value
  value=$("$WINE" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')
  "$WINE" winepath -u "$value" 2>/dev/null | tr -d '\r'
}

# Wine links the user's Desktop, Documents and the like to the Unix home; an
# installer's desktop shortcut must land inside the prefix, not in the home
# of whoever runs the tests. The links become plain folders.
keep_shell_folders_in_prefix() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [[ -L $link ]]; then
      rm "$link" && mkdir "$link"
    fi
  done
}

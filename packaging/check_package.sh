#!/bin/sh
# The .deb of `make package`, checked the way a user's machine would meet it:
#   check_package.sh <build-dir> <source-dir>
# Builds the package into a scratch directory, then checks its file list,
# its control fields (the dependencies dpkg-shlibdeps found must be real,
# installed Debian packages and include the program's libraries), its
# desktop entry, and unpacks it into a fresh root where the installed
# program must find every library it links and pass the desktop smoke test.
set -eu
build=$1
src=$2
for tool in cpack dpkg-deb dpkg-query; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
set -- "$work"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb, got: $*"
deb=$1
echo "package: $(basename "$deb")"

# ---- contents -------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{ print $1, $NF }' >"$work/contents"
cat "$work/contents"
for entry in \
  "-rwxr-xr-x ./usr/bin/pelmora" \
  "-rw-r--r-- ./usr/share/applications/pelmora.desktop" \
  "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/pelmora.svg" \
  "-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/pelmora.png"; do
  grep -qxF -- "$entry" "$work/contents" || fail "missing or wrong mode: $entry"
done
# Nothing but the program and its desktop files: no test or bench tool, no
# development host, no build leftovers.
if grep -vE ' \./(usr/?|usr/bin/?|usr/bin/pelmora|usr/share/?|usr/share/applications/?|usr/share/applications/pelmora\.desktop|usr/share/icons/?|usr/share/icons/hicolor/?|usr/share/icons/hicolor/(scalable|256x256)/?|usr/share/icons/hicolor/(scalable|256x256)/apps/?|usr/share/icons/hicolor/scalable/apps/pelmora\.svg|usr/share/icons/hicolor/256x256/apps/pelmora\.png)?$' "$work/contents"; then
  fail "unexpected files in the package (above)"
fi

# ---- control fields ---------------------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = pelmora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
[ -n "$(dpkg-deb -f "$deb" Version)" ] || fail "no version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' >"$work/depends"
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libssl3 libc6 libstdc++6; do
  grep -qxF "$lib" "$work/depends" || fail "Depends lacks $lib"
done
# Every dependency names a package this Debian knows and has installed (the
# program runs here), so an install on a fresh machine can resolve it.
printf '%s\n' "$depends" | tr ',' '\n' | while IFS= read -r alt; do
  ok=no
  for name in $(printf '%s\n' "$alt" | tr '|' '\n' | sed 's/(.*)//; s/ //g'); do
    dpkg-query -W -f '${Status}\n' "$name" 2>/dev/null | grep -q 'install ok installed' && ok=yes
  done
  [ "$ok" = yes ] || fail "dependency not an installed Debian package: $alt"
done

# ---- unpacked into a fresh root -----------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/pelmora
desktop=$root/usr/share/applications/pelmora.desktop
grep -qx 'Exec=pelmora' "$desktop" || fail "desktop entry does not start pelmora"
grep -qx 'Icon=pelmora' "$desktop" || fail "desktop entry names another icon"
grep -qx 'Type=Application' "$desktop" || fail "desktop entry type"
grep -qx 'Name=Pelmora App' "$desktop" || fail "desktop entry name"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry invalid"; fi
head -c 8 "$root/usr/share/icons/hicolor/256x256/apps/pelmora.png" | od -An -c | grep -q 'P   N   G' || fail "icon is not a PNG"
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/pelmora.svg" || fail "icon is not an SVG"

ldd "$program" >"$work/ldd" 2>&1 || { cat "$work/ldd"; fail "ldd"; }
if grep -q 'not found' "$work/ldd"; then cat "$work/ldd"; fail "the installed program misses libraries"; fi
# Stripped, so the package carries no build paths or debug data.
if command -v readelf >/dev/null && readelf -S "$program" | grep -q '\.debug_info'; then fail "program not stripped"; fi

# ---- the desktop smoke test against the installed program --------------------------------
desktop_tests=$src/tests/desktop
x11_window=$build/tests/x11_window
if [ -f "$desktop_tests/smoke.sh" ] && [ -f "$desktop_tests/with_xvfb.sh" ] && [ -x "$x11_window" ]; then
  status=0
  bash "$desktop_tests/with_xvfb.sh" bash "$desktop_tests/smoke.sh" "$program" "$x11_window" "$work/smoke" || status=$?
  # with_xvfb.sh answers 77 when no X server can start here.
  [ "$status" -eq 77 ] && { echo "SKIP: no X server for the smoke test"; exit 77; }
  [ "$status" -eq 0 ] || fail "desktop smoke test of the installed program"
else
  fail "the desktop smoke test (tests/desktop/smoke.sh) or its x11_window helper is missing"
fi
echo "package ok"

#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: Debian packages that
# are missing (with sudo when not root) and the page's npm packages from the
# committed lock file. Safe to run again; it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config git
  libsqlite3-dev sqlite3 libssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev googletest
  mingw-w64
  clang libclang-rt-14-dev clang-format
  nodejs npm
  chromium
  xvfb xauth x11-utils imagemagick
  wine64 cups-daemon cups-client nsis
  fakeroot dpkg-dev
  # Indian scripts for the page, which draws receipt lines in them as pictures
  fonts-noto-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine whose Node.js did not come from Debian still counts as having it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]+"${tmp[@]}"}")
fi

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, exactly as locked. Re-run only when the lock changed.
stamp=frontend/node_modules/.pelmora-lock
if [[ ! -f $stamp ]] || ! cmp -s frontend/package-lock.json "$stamp"; then
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
  cp frontend/package-lock.json "$stamp"
fi

# SQLite and cpp-httplib sources for the Windows build (cached, checksummed).
./scripts/windows-sources.sh >/dev/null

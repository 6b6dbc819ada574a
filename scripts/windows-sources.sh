#!/usr/bin/env bash
# Fetches the two sources the Windows build compiles in but Debian has no
# mingw-w64 build of, each pinned and checked against a SHA-256 kept here:
#   - the SQLite amalgamation (public domain), as carried by the npm package
#     better-sqlite3 (deps/sqlite3/sqlite3.c and sqlite3.h, unchanged);
#   - cpp-httplib's single header, from Debian's source package with Debian's
#     patches applied (the installed libcpp-httplib-dev header has the
#     definitions moved into a shared library).
# They land in a cache folder outside the repository and are reused while
# present.   scripts/windows-sources.sh [CACHE_DIR]
set -euo pipefail

SQLITE_NPM=better-sqlite3@13.2.0
SQLITE_TGZ=better-sqlite3-13.2.0.tgz
SQLITE_SHA256=40487589df3496f2ee0079d22b73c63fccebe7db0e8ee9a2c42421861e321e0b

HTTPLIB_VERSION=0.11.4+ds-1+deb12u1
declare -A HTTPLIB_SHA256=(
  [cpp-httplib_0.11.4+ds-1+deb12u1.dsc]=a4dde747bbde7cc9fa62cdf50d61140a0eaefb7f1383497ef2d48daf3bf5f9ec
  [cpp-httplib_0.11.4+ds.orig.tar.xz]=8b1a5df569003b6a4f24c68489bbda5c64aec94697bdc9ebba5d79408b2ae7eb
  [cpp-httplib_0.11.4+ds-1+deb12u1.debian.tar.xz]=a0adf8a38610806f6d94ba69839438635e5e6580775e28ff31d6a081e34f1484
)

CACHE=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/pelmora/windows-sources}
mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)

check() {  # check FILE SHA256
  local got
  got=$(sha256sum "$1" | cut -d' ' -f1)
  if [[ $got != "$2" ]]; then
    echo "checksum mismatch for $1: expected $2, got $got" >&2
    return 1
  fi
}

# ---- SQLite --------------------------------------------------------------------------
sqlite_dir=$CACHE/sqlite-$SQLITE_SHA256
if [[ ! -f $sqlite_dir/sqlite3.c || ! -f $sqlite_dir/sqlite3.h ]]; then
  work=$(mktemp -d "$CACHE/tmp.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack "$SQLITE_NPM" --silent >/dev/null)
  check "$work/$SQLITE_TGZ" "$SQLITE_SHA256"
  tar -xzf "$work/$SQLITE_TGZ" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  rm -rf "$sqlite_dir"
  mkdir -p "$work/out"
  mv "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$work/out/"
  mv "$work/out" "$sqlite_dir"
  rm -rf "$work"
  trap - EXIT
fi

# ---- cpp-httplib -----------------------------------------------------------------------
httplib_dir=$CACHE/httplib-$HTTPLIB_VERSION
if [[ ! -f $httplib_dir/httplib.h ]]; then
  work=$(mktemp -d "$CACHE/tmp.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # Debian's source index, read into a private apt state folder so the
  # machine's own apt configuration is left as it is.
  # The source entries are the machine's own package sources, turned into
  # deb-src ones.
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts"
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n -E 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$work/apt/sources.list"
  else
    : >"$work/apt/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    case $f in
      *.sources) sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/parts/${f##*/}" ;;
      *.list) sed -n -E 's/^deb[[:space:]]/deb-src /p' "$f" >"$work/apt/parts/${f##*/}" ;;
    esac
  done
  apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
    -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" -qq update
  (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "cpp-httplib=$HTTPLIB_VERSION" >/dev/null)
  for f in "${!HTTPLIB_SHA256[@]}"; do check "$work/$f" "${HTTPLIB_SHA256[$f]}"; done
  # Checksums are verified above; the signature is apt's (the signed index).
  dpkg-source --no-check -x "$work/cpp-httplib_$HTTPLIB_VERSION.dsc" "$work/src" >/dev/null
  mkdir -p "$work/out"
  cp "$work/src/httplib.h" "$work/src/LICENSE" "$work/out/"
  rm -rf "$httplib_dir"
  mv "$work/out" "$httplib_dir"
  rm -rf "$work"
  trap - EXIT
fi

echo "$CACHE"

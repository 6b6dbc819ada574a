#!/usr/bin/env bash
# A sealed settings file and a db.sqlite written by the Linux build open in
# the Windows build, and the other way round. Each side runs the
# CrossPlatformData cases of its own backend_tests.
#   cross_data.sh <wine prefix> <linux backend_tests> <backend_tests.exe> <work dir>
set -u
prefix=$1 linux=$2 windows=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
if [[ ! -f $windows ]]; then
  echo "SKIP: $windows is not built (make windows)"
  exit 77
fi
"$here/wine.sh" check || exit 77
rm -rf "$work"
mkdir -p "$work/from-linux" "$work/from-windows"

side() {  # side linux|windows Write|Read DIR
  local filter="CrossPlatformData.$2" out rc
  echo "== $1: $2 in $3"
  if [[ $1 == linux ]]; then
    out=$(PELMORA_CROSS_DIR=$3 "$linux" --gtest_filter="$filter" 2>&1)
  else
    out=$(PELMORA_CROSS_DIR="Z:$3" "$here/wine.sh" run "$prefix" "$windows" --gtest_filter="$filter" 2>&1)
  fi
  rc=$?
  echo "$out"
  # The case must have run and passed, not been skipped or filtered away.
  [[ $rc -eq 0 ]] && grep -q '^\[  PASSED  \] 1 test' <<<"$out" && ! grep -q '^\[  SKIPPED \]' <<<"$out"
}

set -e
side linux Write "$work/from-linux"
side windows Read "$work/from-linux"
side windows Write "$work/from-windows"
side linux Read "$work/from-windows"
echo "both ways open"

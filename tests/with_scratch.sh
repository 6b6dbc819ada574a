#!/bin/bash
# Runs a test command with TMPDIR set to a scratch folder of its own:
#   with_scratch.sh DIR COMMAND [ARGS...]
# Whatever a crashed earlier run left in DIR is removed before the command
# starts, and DIR is removed when the command ends, however it ends, so
# temporary homes never pile up in /tmp.
set -u
dir=${1:?usage: with_scratch.sh DIR COMMAND [ARGS...]}
shift
rm -rf "$dir"
mkdir -p "$dir" || exit 1
trap 'rm -rf "$dir"' EXIT
export TMPDIR=$dir
"$@"

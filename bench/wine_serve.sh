#!/bin/sh
# pelmora-serve.exe of the Windows tree under Wine, started as bench_http
# starts a pelmora-serve:
#   PELMORA_BENCH_WINE_PREFIX=<prefix> PELMORA_BENCH_WINDOWS_SERVE=<pelmora-serve.exe> \
#     PELMORA_TOKEN=T bench/wine_serve.sh --port 0
# exec: the process bench_http started becomes Wine's, so ending it ends the server.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/windows/wine.sh" run "${PELMORA_BENCH_WINE_PREFIX:?the bench Wine prefix}" \
  "${PELMORA_BENCH_WINDOWS_SERVE:?pelmora-serve.exe}" "$@"

#!/usr/bin/env bash
# The whole test run (`make test`): every suite once through ctest, then a
# second run of those that failed and carry the ctest label `rerun` (the
# end-to-end, desktop and Wine program suites, which drive a browser, a
# window or Wine on a loaded machine). A suite without that label gets no
# second run: its first failure fails the run.
#
#   scripts/run-tests.sh BUILD_DIR [JOBS] [ctest options...]
#
# At the end it prints `FLAKY: <suite>` for every suite that failed its first
# run and passed its second, `FAILED: <suite>` for every suite whose last
# allowed run failed, and a closing `N passed, N failed` over all suites.
# Exit status 0 only if no suite failed its last allowed run.
set -uo pipefail

build=${1:?usage: run-tests.sh BUILD_DIR [JOBS] [ctest options...]}
jobs=${2:-$(nproc)}
shift $(($# >= 2 ? 2 : 1))
cd "$build" || exit 2

failed_log=Testing/Temporary/LastTestsFailed.log
first_log=$(mktemp)
trap 'rm -f "$first_log" "$first_log.failed"' EXIT

# Names from LastTestsFailed.log ("N:name" a line), or nothing when it is absent.
failed_names() {
  [[ -f $1 ]] && sed -n 's/^[0-9]*://p' "$1"
}

rm -f "$failed_log"
ctest --output-on-failure -j "$jobs" "$@" | tee "$first_log"
first_status=${PIPESTATUS[0]}
if ((first_status == 0)); then
  exit 0
fi
total=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\)$/\1/p' "$first_log" | tail -n 1)
if [[ ! -f $failed_log || -z $total ]]; then
  # ctest failed before it ran the suites (no tests, a bad option): nothing to rerun.
  exit "$first_status"
fi
mapfile -t first_failed < <(failed_names "$failed_log")
cp "$failed_log" "$first_log.failed"

# The suites a second run is allowed for, as ctest lists them (without the
# fixture setups it would add for them: those carry no label of their own).
mapfile -t rerunnable < <(ctest -N -L '^rerun$' -FA '.*' "$@" | sed -n 's/^ *Test *#[0-9]*: //p')
declare -A may_rerun=()
for name in "${rerunnable[@]}"; do may_rerun[$name]=1; done

again=()
final_failed=()
for name in "${first_failed[@]}"; do
  if [[ -n ${may_rerun[$name]:-} ]]; then
    again+=("$name")
  else
    final_failed+=("$name")
  fi
done

flaky=()
if ((${#again[@]})); then
  # An exact regex of the names: dots and other specials escaped, anchored.
  regex=$(printf '%s\n' "${again[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')
  echo
  echo "Running once more: ${again[*]}"
  rm -f "$failed_log"
  ctest --output-on-failure -j "$jobs" -R "^($regex)\$" "$@"
  mapfile -t second_failed < <(failed_names "$failed_log")
  declare -A still=()
  for name in "${second_failed[@]}"; do still[$name]=1; done
  for name in "${again[@]}"; do
    if [[ -n ${still[$name]:-} ]]; then
      final_failed+=("$name")
    else
      flaky+=("$name")
    fi
  done
  # A fixture's setup that ctest ran again for them and that failed now.
  for name in "${second_failed[@]}"; do
    [[ " ${again[*]} " == *" $name "* ]] || final_failed+=("$name")
  done
fi
mapfile -t final_failed < <(printf '%s\n' "${final_failed[@]+"${final_failed[@]}"}" | sed '/^$/d' | sort -u)
# LastTestsFailed.log lists what failed its last allowed run, so that
# `ctest --rerun-failed` runs exactly those; none when all passed in the end.
if ((${#final_failed[@]})); then
  declare -A wanted=()
  for name in "${final_failed[@]}"; do wanted[$name]=1; done
  lines=$(cat "$first_log.failed" "$failed_log" 2>/dev/null)
  while IFS= read -r line; do
    name=${line#*:}
    if [[ -n ${wanted[$name]:-} ]]; then
      echo "$line"
      unset "wanted[$name]"
    fi
  done <<<"$lines" >"$failed_log"
else
  rm -f "$failed_log"
fi
echo
for name in "${flaky[@]+"${flaky[@]}"}"; do echo "FLAKY: $name"; done
for name in "${final_failed[@]+"${final_failed[@]}"}"; do echo "FAILED: $name"; done
echo "$((total - ${#final_failed[@]})) passed, ${#final_failed[@]} failed"
((${#final_failed[@]} == 0))

#!/usr/bin/env bash
# scripts/run-tests.sh against small ctest projects made here: suites that
# fail once, always, or never, with and without the `rerun` label.
#   run_tests_test.sh SCRIPT
set -uo pipefail
script=${1:?usage: run_tests_test.sh SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

# project NAME SUITE... with SUITE as name:behaviour[:label...]; behaviour is
# pass, fail, once (fails its first run only) or skip (exit 77). Every run of
# a suite appends its name to runs.txt.
project() {
  local dir=$work/$1
  shift
  mkdir -p "$dir/src"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(fake NONE)'
    echo 'enable_testing()'
    local spec name behaviour labels cmd
    for spec in "$@"; do
      IFS=: read -r name behaviour labels <<<"$spec"
      case $behaviour in
        pass) cmd='exit 0' ;;
        fail) cmd='exit 1' ;;
        once) cmd="[ -f \"\$0.done\" ] && exit 0; touch \"\$0.done\"; exit 1" ;;
        skip) cmd='exit 77' ;;
      esac
      echo "add_test(NAME $name COMMAND sh -c [=[echo \"\$1\" >>\"$dir/runs.txt\"; $cmd]=] $dir/$name $name)"
      echo "set_tests_properties($name PROPERTIES SKIP_RETURN_CODE 77 LABELS \"${labels//:/;}\")"
    done
  } >"$dir/src/CMakeLists.txt"
  cmake -S "$dir/src" -B "$dir/build" >/dev/null || exit 1
}

# properties NAME LINE...: CMake lines added to the project, which is configured again.
properties() {
  local dir=$work/$1
  shift
  printf '%s\n' "$@" >>"$dir/src/CMakeLists.txt"
  cmake -S "$dir/src" -B "$dir/build" >/dev/null || exit 1
}

# run NAME: the script over the project's tree; output in out.txt, status in $status.
run() {
  case_name=$1
  "$script" "$work/$1/build" 2 >"$work/$1/out.txt" 2>&1
  status=$?
  out=$(cat "$work/$1/out.txt")
}

runs_of() { grep -cxF "$1" "$work/$case_name/runs.txt"; }
expect_line() { grep -qxF "$1" <<<"$out" || fail "no line '$1' in:"$'\n'"$out"; }
expect_no_line() { ! grep -qE "$1" <<<"$out" || fail "a line matching '$1' in:"$'\n'"$out"; }
last_line() { sed '/^$/d' <<<"$out" | tail -n 1; }

# A rerun suite that fails once: run again alone (not its neighbours whose
# names the regex would match if it were not exact) with the setup of the
# fixture it needs, reported as flaky, and the run passes.
project flaky e2e.flaky:once:e2e:rerun e2e.flaky.more:pass:e2e:rerun e2eXflaky:pass:e2e:rerun \
  backend.unit:pass:backend page.ok:pass:page desktop.skipped:skip:desktop:rerun prefix.setup:pass:windows
properties flaky 'set_tests_properties(prefix.setup PROPERTIES FIXTURES_SETUP prefix)' \
  'set_tests_properties(e2e.flaky PROPERTIES FIXTURES_REQUIRED prefix)'
run flaky
((status == 0)) || fail "status $status, expected 0"$'\n'"$out"
expect_line "FLAKY: e2e.flaky"
expect_no_line '^FAILED: '
expect_no_line '^FLAKY: (prefix.setup|e2e.flaky.more|e2eXflaky)$'
[[ $(last_line) == "7 passed, 0 failed" ]] || fail "last line '$(last_line)'"
[[ $(runs_of e2e.flaky) == 2 ]] || fail "e2e.flaky ran $(runs_of e2e.flaky) times"
[[ $(runs_of prefix.setup) == 2 ]] || fail "the fixture's setup ran $(runs_of prefix.setup) times"
for name in e2e.flaky.more e2eXflaky backend.unit page.ok; do
  [[ $(runs_of $name) == 1 ]] || fail "$name ran $(runs_of $name) times"
done
[[ ! -s $work/flaky/build/Testing/Temporary/LastTestsFailed.log ]] || fail "LastTestsFailed.log left behind"

# A failure without the label gets no second run, even when it would pass
# one (a fixture's setup among them, though the suite needing it passes its
# second run); a rerun suite that fails twice fails the run; a flaky one
# beside them is still reported.
project mixed backend.unit:once:backend page.vitest:pass:page e2e.broken:fail:e2e:rerun \
  e2e.flaky:once:e2e:rerun lint.fine:pass:lint prefix.once:once:windows e2e.needs:pass:e2e:rerun
properties mixed 'set_tests_properties(prefix.once PROPERTIES FIXTURES_SETUP prefix)' \
  'set_tests_properties(e2e.needs PROPERTIES FIXTURES_REQUIRED prefix)'
run mixed
((status != 0)) || fail "status 0, expected a failure"$'\n'"$out"
expect_line "FLAKY: e2e.flaky"
expect_line "FLAKY: e2e.needs"
expect_line "FAILED: backend.unit"
expect_line "FAILED: e2e.broken"
expect_line "FAILED: prefix.once"
expect_no_line '^FLAKY: (backend.unit|e2e.broken|prefix.once)$'
[[ $(last_line) == "4 passed, 3 failed" ]] || fail "last line '$(last_line)'"
[[ $(runs_of backend.unit) == 1 ]] || fail "backend.unit ran $(runs_of backend.unit) times"
[[ $(runs_of e2e.broken) == 2 ]] || fail "e2e.broken ran $(runs_of e2e.broken) times"
[[ $(runs_of page.vitest) == 1 ]] || fail "page.vitest ran $(runs_of page.vitest) times"
grep -q 'tests failed out of 7' <<<"$out" || fail "ctest's summary of the first run is missing"
failed=$(sed 's/^[0-9]*://' "$work/mixed/build/Testing/Temporary/LastTestsFailed.log" | sort | paste -sd' ')
[[ $failed == "backend.unit e2e.broken prefix.once" ]] || fail "LastTestsFailed.log lists '$failed'"

# All pass: one run, ctest's own summary closes the output, no FLAKY lines.
project clean e2e.fine:pass:e2e:rerun backend.fine:pass:backend
run clean
((status == 0)) || fail "status $status, expected 0"$'\n'"$out"
expect_no_line '^(FLAKY|FAILED): '
grep -q '^100% tests passed, 0 tests failed out of 2$' <<<"$out" || fail "no ctest summary in:"$'\n'"$out"
[[ $(last_line) == "Total Test time (real) = "* ]] || fail "last line '$(last_line)'"
[[ $(runs_of e2e.fine) == 1 ]] || fail "e2e.fine ran $(runs_of e2e.fine) times"

((failures == 0)) && echo "run-tests.sh: all cases passed"
((failures == 0))

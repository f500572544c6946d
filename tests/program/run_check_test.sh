#!/bin/sh
# The checks of run_check.sh and checked_run.sh on a stand-in program (this
# shell, told what to print and how to end): a clean run passes; a leak
# report, a use after free, a "runtime error" or a wrong status fails, with
# the report and "program run failed: " printed, and so does each through
# the wrapper, whose finding reaches its error output past a filter of its
# output. Prints "run checks hold" when every case gives what it should.
# Usage: run_check_test.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/run_check.sh"
dir=run_check_test_$$
rm -rf "$dir" && mkdir "$dir" && cd "$dir" || exit 1
failed=0

# stand_in TEXT STATUS: prints TEXT to the error output after a line of its
# own, then ends with STATUS.
cat > stand_in.sh <<'END'
echo "a line of the run"
[ -z "$1" ] || printf '%s\n' "$1" >&2
exit "$2"
END

# Cases: name | text printed | status | expected status | what the check passes (0) or fails (1) on
while IFS='|' read -r name text status expected verdict; do
  [ -n "$name" ] || continue
  sh stand_in.sh "$text" "$status" > "$name.log" 2>&1
  got=$?
  out=$(run_check "$name.log" $got "$expected")
  result=$?
  if [ $result -ne "$verdict" ]; then
    echo "$name: run_check gave $result, $verdict expected"; failed=1
  elif [ "$verdict" -eq 1 ] && ! printf '%s\n' "$out" | grep -q '^program run failed: '; then
    echo "$name: no failure line"; failed=1
  elif [ -n "$text" ] && [ "$verdict" -eq 1 ] && ! printf '%s\n' "$out" | grep -qF "$text"; then
    echo "$name: the report is not printed"; failed=1
  elif [ "$verdict" -eq 0 ] && [ -n "$out" ]; then
    echo "$name: a passing run printed: $out"; failed=1
  fi
  # The wrapper (which expects 0): the output passed on whole, the finding
  # on the error output, its log kept only when it fails.
  [ "$expected" -eq 0 ] || continue
  rm -f checked_run_*
  sh "$here/checked_run.sh" sh stand_in.sh "$text" "$status" > wrapped.out 2> wrapped.err
  wrapped=$?
  [ $wrapped -eq "$verdict" ] || { echo "$name: checked_run gave $wrapped, $verdict expected"; failed=1; }
  grep -q '^a line of the run$' wrapped.out || { echo "$name: checked_run lost the output"; failed=1; }
  if [ "$verdict" -eq 1 ]; then
    grep -q '^program run failed: ' wrapped.err || { echo "$name: checked_run's finding is not on its error output"; failed=1; }
    [ -n "$(ls checked_run_* 2>/dev/null)" ] || { echo "$name: checked_run did not keep its log"; failed=1; }
  else
    [ ! -s wrapped.err ] || { echo "$name: checked_run printed on a clean run: $(cat wrapped.err)"; failed=1; }
    [ -z "$(ls checked_run_* 2>/dev/null)" ] || { echo "$name: checked_run left its log behind"; failed=1; }
  fi
done <<'END'
clean||0|0|0
leak|==4242==ERROR: LeakSanitizer: detected memory leaks|1|0|1
use_after_free|==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010|1|0|1
undefined_recovered|src/a.cpp:12:5: runtime error: signed integer overflow|0|0|1
leak_status_zero|==4242==ERROR: LeakSanitizer: detected memory leaks|0|0|1
status|the end|3|0|1
expected_status||10|10|0
END
cd .. && rm -rf "$dir"
[ $failed -eq 0 ] && echo "run checks hold"
exit $failed

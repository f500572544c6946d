# Sourced by the program runs (and by checked_run.sh, which wraps the runs
# written out in tests/CMakeLists.txt). A run of the program fails when its
# log holds a sanitizer's report (AddressSanitizer, LeakSanitizer, the
# undefined-behaviour checks' "runtime error") or when the program ends with
# a status other than the one the run expects: a leak found at exit or a
# fault the sanitizers stop the program on would otherwise pass whenever the
# lines the run checks were written before it. tests/CMakeLists.txt fails
# every program run whose output holds "program run failed: " or a
# sanitizer's name, so a run whose script checks only lines it picks out
# fails too.
sanitizer_report='(Address|Leak|UndefinedBehavior|Thread|Memory)Sanitizer|: runtime error: '
# The runs that play the program twice to compare the two plays play it
# $plays times: once when QUILLMOOR_ONE_PLAY is set (the sanitizer builds,
# where a second play finds nothing the first does not; the optimised build
# compares the two), and then print "played once" where the comparison's
# lines would stand.
plays=2
[ -z "${QUILLMOOR_ONE_PLAY:-}" ] || plays=1

# run_check LOG STATUS [EXPECTED]: when LOG holds a sanitizer's report,
# prints it (from its first line, at most 200 lines); when STATUS is not
# EXPECTED (0 by default), prints the log's last lines; either way then
# prints "program run failed: " with what was found and fails.
run_check() {
  rc_log=$1 rc_status=$2 rc_expected=${3:-0} rc_failed=0
  if grep -qE "$sanitizer_report" "$rc_log"; then
    sed -nE "/$sanitizer_report/,\$p" "$rc_log" | head -n 200
    echo "program run failed: $rc_log holds a sanitizer's report (status $rc_status)"
    rc_failed=1
  elif [ "$rc_status" -ne "$rc_expected" ]; then
    tail -n 20 "$rc_log"
    echo "program run failed: the program ended with status $rc_status ($rc_expected expected), $rc_log"
    rc_failed=1
  fi
  return $rc_failed
}

# run_wait PID LOG [EXPECTED]: waits for the program's run PID, started in
# the background with its output in LOG, and checks it as run_check does.
run_wait() {
  rw_status=0
  wait "$1" || rw_status=$?
  run_check "$2" $rw_status "${3:-0}"
}

# sample_disc QMTOOL SAMPLE DISC: makes DISC, the disc a run plays, from the
# sample folder SAMPLE: a link to the shared sample disc when the test names
# it in QUILLMOOR_SAMPLE_DISC (tests/CMakeLists.txt sets it only where
# SAMPLE is data/sample itself), otherwise a disc built by QMTOOL (its log in
# DISC.log, shown when the build fails).
sample_disc() {
  rm -rf "$3"
  if [ -n "${QUILLMOOR_SAMPLE_DISC:-}" ]; then
    ln -s "$QUILLMOOR_SAMPLE_DISC" "$3"
  else
    "$1" disc build "$2" "$3" > "$3.log" || { cat "$3.log"; return 1; }
  fi
}

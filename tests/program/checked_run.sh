#!/bin/sh
# checked_run.sh PROGRAM ARGUMENT...: runs PROGRAM with its error output
# joined to its output, which is passed on line for line as it comes, as
# the program runs written out in tests/CMakeLists.txt filter it. When the
# program ends, run_check (run_check.sh) looks at what it wrote and its
# status; what it finds goes to the error output, which the caller leaves
# unfiltered, and the wrapper's status is then 1 (otherwise 0); the log it
# names is kept.
. "$(dirname "$0")/run_check.sh"
cr_log=checked_run_$$.log
{ "$@" 2>&1; echo $? > "$cr_log.status"; } | tee "$cr_log"
cr_status=$(cat "$cr_log.status")
run_check "$cr_log" "$cr_status" >&2
cr_failed=$?
rm -f "$cr_log.status"
[ $cr_failed -eq 1 ] || rm -f "$cr_log"
exit $cr_failed

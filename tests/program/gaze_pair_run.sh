#!/bin/sh
# A stream's paired gaze, headless on the virtual clock in lockstep under an
# input script: prints the gaze log's lines and the player's grab lines, in
# order.
# Usage: gaze_pair_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT NAME MAP STREAM FRAMES
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 name=$5 map=$6 stream=$7 frames=$8
rm -rf ${name}_disc
sample_disc "$qmtool" "$sample" ${name}_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames $frames --disc ${name}_disc --input "$input" -gaze \
  -mainloop GameMainLoop -stream "$map" "$stream" > $name.log 2>&1
status=$?
grep -E '^(Gaze |Player: grab)|resource refused|ignored|skipped|is not known|no master|console: ' $name.log
run_check $name.log $status || exit 1
echo "the run ended"

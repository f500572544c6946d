#!/bin/sh
# A map's gaze, headless on the virtual clock in lockstep: prints the gaze
# log's lines (body points, glances, levels of detail, attitudes, blinks)
# and the cheap-shot tuning's, in order; one frame must match its reviewed
# golden (golden/NAME_frame_SHOT.png) byte for byte. With UPDATE_GOLDENS set
# the frame is rewritten (look at it first).
# Usage: gaze_run.sh QMTOOL QUILLMOOR SAMPLE_DIR GOLDEN_DIR NAME MAP STREAMS FRAMES SHOT
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 golden=$4 name=$5 map=$6 streams=$7 frames=$8 shot=$9
rm -rf ${name}_disc ${name}_frames
mkdir -p ${name}_frames
sample_disc "$qmtool" "$sample" ${name}_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames $frames --disc ${name}_disc --audio none \
  --screenshot ${name}_frames --screenshot-every $shot -gaze -launch "$map" "$streams" > $name.log 2>&1
status=$?
grep -E '^(Gaze |CheapShotTunableData: )|resource refused|console: ' $name.log
run_check $name.log $status || exit 1
at=$(printf '%05d' $shot)
[ -z "${UPDATE_GOLDENS:-}" ] || cp "${name}_frames/frame_$at.png" "$golden/${name}_frame_$at.png"
"$qmtool" png compare "${name}_frames/frame_$at.png" "$golden/${name}_frame_$at.png"

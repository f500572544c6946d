#!/bin/sh
# The game HUD's displays over the test map with its HUD stream
# (data/sample/streams/testmap/hud.stream), in both layouts: the program runs
# the HUD script for 300 frames on the virtual clock, writing every frame,
# once at 4:3 and once with the console set to 16:9. The placed trigger
# starts the mission timer and announces an objective one second into the
# level; the reviewed pictures are the new-objective message mid-flash (its
# title shown) beside the green timer, the timer in yellow (a quarter of its
# time left) and in red (an eighth). The disc loads in real time against the
# virtual clock, so the level comes up some frames earlier or later from run
# to run: each picture must be among the frames of a generous range, and the
# HUD's clock at the top left, whose game time moves with the load, is left
# out. With UPDATE_GOLDENS set, frames 48, 230 and 260 become the pictures.
# Usage: hud_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
clock="--except 0 8 48 20"
rm -rf hud_run_disc hud_run_frames hud_run_wide_frames
"$qmtool" disc build "$sample" hud_run_disc > hud_run_disc.log || { cat hud_run_disc.log; exit 1; }
failed=0
for layout in standard wide; do
  if [ $layout = wide ]; then
    frames=hud_run_wide_frames prefix=hud_wide_ aspect="--setting aspect=16:9"
  else
    frames=hud_run_frames prefix=hud_ aspect=""
  fi
  # shellcheck disable=SC2086
  "$quillmoor" --virtual-clock --frames 300 --disc hud_run_disc $aspect --input "$input" \
    --screenshot $frames -launch testmap 'level*logic*controls*yard*sky*hud' > hud_run_$layout.log 2>&1
  status=$?
  grep -E 'HUD|refused|no handler|exit code' hud_run_$layout.log
  [ $status -eq 0 ] || { echo "the $layout run ended with status $status"; exit 1; }
  if [ -n "${UPDATE_GOLDENS:-}" ]; then
    cp $frames/frame_00048.png "$golden/${prefix}objective_flash.png"
    cp $frames/frame_00230.png "$golden/${prefix}timer_yellow.png"
    cp $frames/frame_00260.png "$golden/${prefix}timer_red.png"
  fi
  # shellcheck disable=SC2086
  match_frame "$qmtool" $frames "$golden/${prefix}objective_flash.png" 20 150 $clock || failed=1
  # shellcheck disable=SC2086
  match_frame "$qmtool" $frames "$golden/${prefix}timer_yellow.png" 180 280 $clock || failed=1
  # shellcheck disable=SC2086
  match_frame "$qmtool" $frames "$golden/${prefix}timer_red.png" 210 300 $clock || failed=1
done
[ $failed -eq 0 ] || exit 1
rm -rf hud_run_frames hud_run_wide_frames hud_run_disc

#!/bin/sh
# The game HUD over the test map in the wide-screen layout: the program runs
# the main job's script, streams and pause for 240 frames on the virtual
# clock with the console set to 16:9, writing every frame, and the reviewed
# picture (the mission timer beside the new-objective message) must be among
# the frames from 150 on, within a small tolerance (frame_match.sh says
# why).
# With UPDATE_GOLDENS set, frame 195 becomes the picture.
# Usage: hud_wide.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf hud_wide_disc hud_wide_frames
sample_disc "$qmtool" "$sample" hud_wide_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 240 --disc hud_wide_disc --setting aspect=16:9 --input "$input" \
  --screenshot hud_wide_frames -launch testmap 'level*logic*controls*yard*sky*hud*hudscreens' -pause 30 60 > hud_wide.log 2>&1
status=$?
grep -E 'HUD|refused|no handler|exit code' hud_wide.log
run_check hud_wide.log $status || exit 1
if [ -n "${UPDATE_GOLDENS:-}" ]; then
  cp hud_wide_frames/frame_00195.png "$golden/hud_wide_frame_00195.png"
fi
match_frame "$qmtool" hud_wide_frames "$golden/hud_wide_frame_00195.png" 150 240 || exit 1
rm -rf hud_wide_frames hud_wide_disc

#!/bin/sh
# The game HUD's displays in both layouts (4:3, and the console set to 16:9),
# each run writing every frame on the virtual clock under the HUD script:
# - the test map with its HUD stream (data/sample/streams/testmap/hud.stream),
#   launched from the front end: the placed trigger starts the mission timer
#   and announces an objective one second into the level; the reviewed
#   pictures are the new-objective message mid-flash (its title shown) beside
#   the green timer, with the stick's glyph of its text at rest and, a
#   flash later, pushed up (the button animation), the timer in yellow (a
#   quarter of its time left) and in red (an eighth); the timer's label is
#   left out of the coloured pictures, as it fades at a pace of its own.
# Each picture must be among the frames of a generous range (frame_match.sh
# says why), and the HUD's clock at the top left, whose game time moves with
# the frame the level comes up at, is left out. With UPDATE_GOLDENS set,
# the frames named below become the pictures.
# Usage: hud_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf hud_run_disc hud_run_frames_*
"$qmtool" disc build "$sample" hud_run_disc > hud_run_disc.log || { cat hud_run_disc.log; exit 1; }

# run NAME DISC ASPECT ARGUMENTS...: the program's run into hud_run_frames_NAME.
run() {
  run_name=$1 run_disc=$2 run_aspect=$3
  shift 3
  # shellcheck disable=SC2086
  "$quillmoor" --virtual-clock --lockstep --frames 300 --disc "$run_disc" $run_aspect --input "$input" \
    --screenshot "hud_run_frames_$run_name" "$@" > "hud_run_$run_name.log" 2>&1
  run_status=$?
  grep -E 'HUD|refused|no handler|exit code' "hud_run_$run_name.log"
  run_check "hud_run_$run_name.log" $run_status || exit 1
}

# check NAME FRAME GOLDEN FIRST END [COMPARE ARGUMENTS...]: the reviewed
# picture among the run's frames.
check() {
  check_name=$1 check_frame=$2 check_golden=$3 check_first=$4 check_end=$5
  shift 5
  # shellcheck disable=SC2086
  check_golden "$qmtool" "hud_run_frames_$check_name" "$check_frame" "$golden/$check_golden.png" "$check_first" \
    "$check_end" $hud_clock "$@" || failed=1
}

failed=0
for layout in standard wide; do
  if [ $layout = wide ]; then
    aspect="--setting aspect=16:9" prefix=hud_wide_ label="--except 186 50 70 14"
  else
    aspect="" prefix=hud_ label="--except 250 50 70 14"
  fi
  run timer_$layout hud_run_disc "$aspect" -launch testmap 'level*logic*controls*yard*sky*hud'
  check timer_$layout 48 ${prefix}objective_flash 20 150
  check timer_$layout 58 ${prefix}objective_glyph_up 20 150
  # shellcheck disable=SC2086
  check timer_$layout 230 ${prefix}timer_yellow 180 280 $label
  # shellcheck disable=SC2086
  check timer_$layout 260 ${prefix}timer_red 210 300 $label
done
[ $failed -eq 0 ] || exit 1
rm -rf hud_run_disc hud_run_frames_*

#!/bin/sh
# The HUD's screens on the test map, each run writing every frame on the
# virtual clock:
# - the screens run, with the HUD screens stream
#   (data/sample/streams/testmap/hudscreens.stream) and the stream of its
#   card's picture, under the HUD screens script: the notepad held open over
#   the two placed objectives (the one with the mission-giver marker listed
#   first) under its title, the placed tutorial box with the game paused under
#   it and its close prompt up, the mission intro card over the
#   accomplishment screen's black fade with its picture from
#   testmap\hudscreens_card and its continue prompt up (after the letterbox
#   bars and a fade to black and back, which the test map's black world does
#   not show), and the bribe tutorial's meter at its starting value and
#   halfway through its fill (the title and the prompts are texts of
#   testmap\hudscreens_en, which the HUD fills in once the screens stream's
#   text reference reports it loaded);
# - the bars run, on the characters' map with the letterbox stream
#   (testmap\hudscreens_bars), whose bars slide in over the scene as it
#   loads: the bars at full height;
# - both runs again with the console set to 16:9, over the wide layout.
# Each picture must be among the frames of a range (frame_match.sh says
# why), and the HUD's clock at the top left is left out. With UPDATE_GOLDENS set, the frames named below become the
# pictures.
# Usage: hud_screens.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf hud_screens_disc hud_screens_frames_*
sample_disc "$qmtool" "$sample" hud_screens_disc || exit 1

# run NAME FRAMES ARGUMENTS...: the program's run into hud_screens_frames_NAME.
run() {
  run_name=$1 run_frames=$2
  shift 2
  "$quillmoor" --virtual-clock --lockstep --frames "$run_frames" --disc hud_screens_disc \
    --screenshot "hud_screens_frames_$run_name" "$@" > "hud_screens_$run_name.log" 2>&1
  run_status=$?
  grep -E 'refused|no handler|LoadStream|exit code' "hud_screens_$run_name.log"
  run_check "hud_screens_$run_name.log" $run_status || exit 1
}

# check NAME FRAME GOLDEN FIRST END: the reviewed picture among the run's frames.
check() {
  check_name=$1 check_frame=$2 check_golden=$3 check_first=$4 check_end=$5
  # shellcheck disable=SC2086
  check_golden "$qmtool" "hud_screens_frames_$check_name" "$check_frame" "$golden/$check_golden.png" "$check_first" \
    "$check_end" $hud_clock || failed=1
}

failed=0
# Both layouts: the standard one, then the wide one (pictures hud_screens_wide_*).
for layout in standard wide; do
  if [ $layout = wide ]; then
    prefix=hud_screens_wide setting="--setting aspect=16:9"
  else
    prefix=hud_screens setting=""
  fi
  # shellcheck disable=SC2086
  run "screens_$layout" 800 $setting --input "$input" \
    -launch testmap 'level*logic*controls*sky*hudscreens*hudscreens_card'
  check "screens_$layout" 95 "${prefix}_notepad" 75 118
  check "screens_$layout" 200 "${prefix}_tutorial" 150 218
  check "screens_$layout" 510 "${prefix}_card" 420 530
  check "screens_$layout" 565 "${prefix}_bribe_start" 540 600
  check "screens_$layout" 600 "${prefix}_bribe_fill" 570 660
  # shellcheck disable=SC2086
  run "bars_$layout" 90 $setting -mainloop GameMainLoop -stream testmap level characters hudscreens_bars
  check "bars_$layout" 60 "${prefix}_letterbox" 40 90
done
[ $failed -eq 0 ] || exit 1
rm -rf hud_screens_disc hud_screens_frames_*

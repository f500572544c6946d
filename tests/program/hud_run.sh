#!/bin/sh
# The game HUD's displays in both layouts (4:3, and the console set to 16:9),
# each run writing every frame on the virtual clock under the HUD script:
# - the test map with its HUD stream (data/sample/streams/testmap/hud.stream),
#   launched from the front end: the placed trigger starts the mission timer
#   and announces an objective one second into the level; the reviewed
#   pictures are the new-objective message mid-flash (its title shown) beside
#   the green timer, with the stick's glyph of its text at rest and, a
#   flash later, pushed up (the button animation), the timer in yellow (a
#   quarter of its time left) and in red (an eighth);
# - the characters' map with the level and the HUD stream, the player's
#   starting health lowered to 140 in a copy of the sample, so that the
#   brawler's third blow leaves him 6.95 (under a tenth): the reviewed
#   pictures are the health meter in its low colour while it blinks, shown
#   and hidden.
# The disc loads in real time against the virtual clock, so the level comes
# up some frames earlier or later from run to run: each picture must be
# among the frames of a generous range, and the HUD's clock at the top left,
# whose game time moves with the load, is left out. With UPDATE_GOLDENS set,
# the frames named below become the pictures.
# Usage: hud_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
clock="--except 0 8 48 20"
rm -rf hud_run_disc hud_run_low_sample hud_run_low_disc hud_run_frames_*
"$qmtool" disc build "$sample" hud_run_disc > hud_run_disc.log || { cat hud_run_disc.log; exit 1; }
cp -r "$sample" hud_run_low_sample
sed -i '/object "Player"/,/^    end/s/float initialHealth 200$/float initialHealth 140/' \
  hud_run_low_sample/streams/testmap/characters.stream
[ "$(grep -c 'initialHealth 140' hud_run_low_sample/streams/testmap/characters.stream)" = 1 ] ||
  { echo "the player's starting health was not found"; exit 1; }
"$qmtool" disc build hud_run_low_sample hud_run_low_disc > hud_run_low_disc.log || { cat hud_run_low_disc.log; exit 1; }

# run NAME DISC ASPECT ARGUMENTS...: the program's run into hud_run_frames_NAME.
run() {
  run_name=$1 run_disc=$2 run_aspect=$3
  shift 3
  # shellcheck disable=SC2086
  "$quillmoor" --virtual-clock --frames 300 --disc "$run_disc" $run_aspect --input "$input" \
    --screenshot "hud_run_frames_$run_name" "$@" > "hud_run_$run_name.log" 2>&1
  run_status=$?
  grep -E 'HUD|refused|no handler|Player: hit|Player: dead|exit code' "hud_run_$run_name.log"
  [ $run_status -eq 0 ] || { echo "the $run_name run ended with status $run_status"; exit 1; }
}

# check NAME FRAME GOLDEN FIRST END: the reviewed picture among the run's frames.
check() {
  [ -z "${UPDATE_GOLDENS:-}" ] || cp "$(printf 'hud_run_frames_%s/frame_%05d.png' "$1" "$2")" "$golden/$3.png"
  # shellcheck disable=SC2086
  match_frame "$qmtool" "hud_run_frames_$1" "$golden/$3.png" "$4" "$5" $clock || failed=1
}

failed=0
for layout in standard wide; do
  if [ $layout = wide ]; then
    aspect="--setting aspect=16:9" prefix=hud_wide_
  else
    aspect="" prefix=hud_
  fi
  run timer_$layout hud_run_disc "$aspect" -launch testmap 'level*logic*controls*yard*sky*hud'
  check timer_$layout 48 ${prefix}objective_flash 20 150
  check timer_$layout 58 ${prefix}objective_glyph_up 20 150
  check timer_$layout 230 ${prefix}timer_yellow 180 280
  check timer_$layout 260 ${prefix}timer_red 210 300
  run health_$layout hud_run_low_disc "$aspect" -mainloop GameMainLoop -stream testmap level characters hud
  check health_$layout 220 ${prefix}health_low_shown 190 280
  check health_$layout 228 ${prefix}health_low_hidden 190 280
done
[ $failed -eq 0 ] || exit 1
rm -rf hud_run_disc hud_run_low_sample hud_run_low_disc hud_run_frames_*

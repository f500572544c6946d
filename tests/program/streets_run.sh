#!/bin/sh
# The minimap's street names and markers in both layouts (4:3, and the
# console set to 16:9): the characters' map with the level, the HUD stream
# and the test map's streets (data/sample/streams/testmap/streets.stream),
# each run writing every frame on the virtual clock under the streets
# script, which walks the player north along Quill Street, across Moor
# Avenue's junction and east along Moor Avenue towards Ferry Lane. The
# reviewed pictures cover the minimap and the names under it only (the
# characters' idle clips and the HUD's clock move with the load):
# - standing on Quill Street facing north, "QUILL ST" with the cross street
#   ahead "MOOR AVE", the job giver's marker blinking (off) beside the
#   steady safehouse marker;
# - walking east on Moor Avenue, "MOOR AVE" with "FERRY LN" ahead, both
#   markers steady.
# Walking north the player also crosses from Little Italy, where he starts,
# into the Bronx (the neighbourhood volumes of the streets' stream): one more
# picture covers the top left corner only, the name and family lines
# ("ENTERING THE BRONX", "FAMILY: NONE") and the Bronx's banner, which shows
# for 4 s.
# Each picture must be among the frames of a generous range (frame_match.sh
# says why). With UPDATE_GOLDENS set, the
# frames named below become the pictures.
# Usage: streets_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
# Everything but the map (top left corner 499 297, 128 pixels square) and
# the street names left of its foot (415 380, 84 x 40), so neither the
# player standing beside the map nor the clock counts.
outside="$hud_clock --except 0 0 415 480 --except 415 0 225 297 --except 415 297 84 83
  --except 415 420 84 60 --except 627 297 13 183 --except 499 425 128 55"
# Everything but the neighbourhood's lines and banner (200 x 64 under the
# clock at the top left).
banner="--except 0 0 640 48 --except 200 48 440 432 --except 0 112 200 368"
rm -rf streets_run_disc streets_run_frames_*
sample_disc "$qmtool" "$sample" streets_run_disc || exit 1

# run NAME ASPECT: the program's run into streets_run_frames_NAME.
run() {
  run_name=$1 run_aspect=$2
  # shellcheck disable=SC2086
  "$quillmoor" --virtual-clock --lockstep --frames 420 --disc streets_run_disc $run_aspect --input "$input" \
    --screenshot "streets_run_frames_$run_name" -mainloop GameMainLoop -stream testmap level characters hud streets \
    > "streets_run_$run_name.log" 2>&1
  run_status=$?
  grep -E 'HUD|refused|no handler|exit code' "streets_run_$run_name.log"
  run_check "streets_run_$run_name.log" $run_status || exit 1
}

# check NAME FRAME GOLDEN FIRST END [REGION]: the reviewed picture among the
# run's frames, compared outside the exceptions REGION (the map's by default).
check() {
  check_name=$1 check_frame=$2 check_golden=$3 check_first=$4 check_end=$5 check_region=${6:-$outside}
  # shellcheck disable=SC2086
  check_golden "$qmtool" "streets_run_frames_$check_name" "$check_frame" "$golden/$check_golden.png" "$check_first" \
    "$check_end" $check_region || failed=1
}

failed=0
for layout in standard wide; do
  if [ $layout = wide ]; then
    aspect="--setting aspect=16:9" prefix=streets_wide_
  else
    aspect="" prefix=streets_
  fi
  run $layout "$aspect"
  check $layout 52 ${prefix}cross_blinking 20 125
  check $layout 330 ${prefix}moor_ferry 250 420
  check $layout 220 ${prefix}bronx_banner 120 400 "$banner"
done
[ $failed -eq 0 ] || exit 1
rm -rf streets_run_disc streets_run_frames_*

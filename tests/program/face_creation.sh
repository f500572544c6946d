#!/bin/sh
# Face creation in the test map (data/scripts/face_creation.input), launched
# from the front end with the pause stream, whose table of contents finds
# the face-creation movie's stream testmap/pelvan.str; the program's
# "-facecreation" asks the fade into face creation once the yard's opening
# cinematic is over, as a dialogue's face-creation action would. The log
# must show the logic paused for the fade, the screen open and its handler
# created, the face loading (the movie reads the hair part again once told
# the face is ready: 3 states, max 2), the hair stepped once through
# "SetSliderValue", B closing the screen, the logic running again and the
# handler gone with face creation's streams unloaded; no game-flow menu
# comes up in the level.
# The reviewed pictures: the face-creation window over the faded level with
# the hair on its second state, and the level back as it was before the
# fade, the HUD clock's corner left out. Each picture must be among the
# frames of a range (frame_match.sh says why).
# With UPDATE_GOLDENS set, the frames named below become the pictures.
# Usage: face_creation.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf face_disc face_frames
sample_disc "$qmtool" "$sample" face_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 700 --disc face_disc --input "$input" --screenshot face_frames \
  -launch testmap 'level*logic*controls*yard*sky*pause' -facecreation 400 > face.log 2>&1
status=$?
grep -E 'face creation|pelvan|popup|refused|no handler|exit code' face.log
run_check face.log $status || exit 1
failed=0
# expect TEXT COUNT: the log holds the line TEXT (a pattern) COUNT times.
expect() { expect_lines face.log "$1" "$2"; }
expect 'face creation: fade asked after 400 frames' 1
expect 'face creation: the fade was refused' 0
expect 'face creation: logic paused' 1
expect 'face creation: screen open' 1
expect 'face creation: handler created' 1
expect 'testmap.pelvan.str" all dispatched' 1
expect 'wb_pelvan_final.Pelvan.str" all dispatched' 1
expect 'VyxTrace: pelvan ready' 1
expect 'VyxTrace: pelvan hair max 2 value 0' 1
expect 'VyxTrace: pelvan hair 1 true' 1
expect 'VyxTrace: pelvan back' 1
expect 'VyxTrace: pelvan closing' 1
expect 'face creation: screen closed' 1
expect 'face creation: logic running' 1
expect 'face creation: handler gone, face creation unloaded' 1
expect 'wb_pelvan_final.Pelvan.str" unload complete' 1
expect 'testmap.pelvan.str" unload complete' 1
expect 'VyxTrace: popups' 0

# check FRAME GOLDEN FIRST END: the reviewed picture among the run's frames.
check() {
  # shellcheck disable=SC2086
  check_golden "$qmtool" face_frames "$1" "$golden/$2.png" "$3" "$4" $hud_clock || failed=1
}
check 580 face_creation_in_game_hair 540 620
check 680 face_creation_game_back 600 700
[ $failed -eq 0 ] || exit 1
rm -rf face_disc face_frames

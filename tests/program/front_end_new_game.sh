#!/bin/sh
# A new game through the front end's game flow on the sample disc
# (data/scripts/front_end_new_game.input), on the virtual clock, every frame
# written. The log must show the front end's states from the main menu on
# as 6, 18 (the game-flow menu, opened by the menu movie's pad left), 10
# (its "Face": the face-creation screen, whose movie frontend/pelvan.str
# loads by its menu's stream id), 18 again (the face movie's cancel), 11
# (its "Tailor": the apparel screen, whose movie the same stream holds), 18
# again, 12 (its "Play game": the typewriter, resident in the front end's
# stream) and 16 (the typewriter's own start of the game), then the front
# end closing, face creation unloading its streams and the map's launch.
# The face movie traces the face ready, the hair part's range (3 states:
# max 2) and the two steps of the hair that "SetSliderValue" took, the
# apparel movie the hat's range (2 states) and its step; the typewriter
# traces its line once typed.
# The reviewed pictures: the face-creation window with the hair on its
# first state and on its third, the apparel window with the hat on, and the
# typewriter's sheet with its line typed out. Each picture must be among the
# frames of a range (frame_match.sh says why).
# With UPDATE_GOLDENS set, the frames named below become the pictures.
# Usage: front_end_new_game.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf new_game_disc new_game_frames
sample_disc "$qmtool" "$sample" new_game_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 2200 --disc new_game_disc --input "$input" \
  --screenshot new_game_frames > new_game.log 2>&1
status=$?
grep -E 'front end: state|pelvan|apparel|typewriter|popup accept|new game flow|main loop|quillmoor_v4.*load complete|refused|no handler|exit code' new_game.log
run_check new_game.log $status || exit 1
failed=0
states=$(grep 'front end: state' new_game.log | awk '{ printf "%s%s", sep, $6; sep = " " }')
case "$states" in
  *" 26 6 18 10 18 11 18 12 16") echo "states match" ;;
  *) echo "the states ran $states"; failed=1 ;;
esac
# expect TEXT COUNT: the log holds the line TEXT (a pattern) COUNT times.
expect() { expect_lines new_game.log "$1" "$2"; }
expect 'VyxTrace: new game flow' 1
expect 'VyxTrace: popup accept 2' 1
expect 'frontend.pelvan.str" all dispatched' 2
expect 'VyxTrace: pelvan shown true' 1
expect 'VyxTrace: pelvan hair max 2 value 0' 1
expect 'VyxTrace: pelvan hair 1 true' 1
expect 'VyxTrace: pelvan hair 2 true' 1
expect 'VyxTrace: pelvan back' 1
expect 'VyxTrace: pelvan closing' 1
expect 'frontend.pelvan.str" unload complete' 2
expect 'VyxTrace: popup accept 1' 1
expect 'VyxTrace: apparel shown true' 1
expect 'VyxTrace: apparel hat max 1 value 0' 1
expect 'VyxTrace: apparel hat 1 true' 1
expect 'VyxTrace: apparel back' 1
expect 'VyxTrace: apparel closing' 1
expect 'VyxTrace: popup accept 0' 1
expect 'VyxTrace: typewriter shown' 1
expect 'VyxTrace: typewriter typed Night falls on the moor. Quill Street waits.' 1
expect 'VyxTrace: typewriter done' 1
expect 'VyxTrace: typewriter closing' 1
expect 'VyxTrace: front end closing' 1
expect 'wb_pelvan_final.Pelvan.str" unload complete' 1
expect 'main loop FrontendMainLoop -> GameMainLoop' 1
expect 'stream [0-9]* "quillmoor_v4.quillmoor.str" load complete' 1

# check FRAME GOLDEN FIRST END: the reviewed picture among the run's frames.
check() {
  check_golden "$qmtool" new_game_frames "$1" "$golden/$2.png" "$3" "$4" || failed=1
}
check 1440 front_end_face_creation 1380 1520
check 1540 front_end_face_hair_third 1480 1640
check 1745 front_end_apparel_hat 1700 1800
check 1900 front_end_typewriter_line 1830 1990
[ $failed -eq 0 ] || exit 1
rm -rf new_game_disc new_game_frames

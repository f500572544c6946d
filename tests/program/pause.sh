#!/bin/sh
# The pause menu in the test map, launched from the front end with the map's
# animation-bank stream (testmap/GlobalFolder/animation_banks.stream) and the
# pause menu's stream (testmap/pause.stream), under data/scripts/pause.input
# on the virtual clock, every frame written. The log must show the pause
# road step by step: the loader pausing the game, the banks unloaded after
# the paused ticks, the menu open, the options page opened from its own
# stream into the menu and closed by cancel through its own native, back to
# the menu's items, the pause press closing the menu, the unloader loading
# the banks again and the game resumed; then a second pause, where "Quit
# game" asks its question through the popup movie, answered "No", and the
# menu's "Resume" leaves. Then the weapon wheel (testmap/weaponwheel.stream) opens
# while C is held, the d-pad points at positions 7 and 6 (the movie traces
# each "selectSlot" and hands it to the wheel's native "SetCurrentWeapon",
# which has no player to arm here), and it closes on release; a later tap
# opens none.
# Last, the placed tutorial lesson of testmap/tutorialpip.stream opens on
# its trigger's message, its picture-in-picture in the top right corner,
# which loads the lesson's gesture movie into its spot ("LoadPiPMovie"),
# counts the three jabs its stream's triggers send (the movie traces each
# count and success) and closes after the last.
# Each of these sub-screens' movies reports its load through the global
# "screen" and calls its screen's natives on the answer.
# The reviewed pictures: the menu with "Resume" highlighted, with "Options"
# highlighted, the options page inside it, the quit question, the wheel on position 6, and the
# lesson's corner with its gesture movie and none and then two of its three
# moves done.
# Each picture must be among the frames of a range (frame_match.sh says
# why); the HUD clock's corner is left out.
# With UPDATE_GOLDENS set, the frames named below become the pictures.
# Usage: pause.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf pause_disc pause_frames
sample_disc "$qmtool" "$sample" pause_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 1150 --disc pause_disc --input "$input" --screenshot pause_frames \
  -launch testmap 'level*logic*controls*yard*sky*GlobalFolder\animation_banks*pause*weaponwheel*tutorialpip' > pause.log 2>&1
status=$?
grep -E 'pause|options|wheel|pip|animation_banks.str" (begin|unload complete|all dispatched)|refused|no handler|exit code' pause.log |
  grep -vE 'pause(_options)?\.str" begin (load|dispatch)'
run_check pause.log $status || exit 1
failed=0
# expect TEXT COUNT: the log holds the line TEXT (a pattern) COUNT times.
expect() { expect_lines pause.log "$1" "$2"; }
expect 'pause: loader started' 2
expect 'pause: the map.s animation banks are out after 6 paused ticks' 2
expect 'animation_banks.str" unload complete' 2
expect 'pause: menu open' 2
expect 'VyxTrace: options shown' 1
expect 'VyxTrace: options cancel' 1
expect 'VyxTrace: options closing' 1
expect 'VyxTrace: pause main menu' 1
expect 'pause_options.str" unload complete' 1
expect 'VyxTrace: pause quit game' 1
expect 'VyxTrace: popup accept 0' 1
expect 'VyxTrace: pause resume' 1
expect 'pause: game resumed' 2
expect 'animation_banks.str" all dispatched' 3
expect 'VyxTrace: wheel shown' 1
expect 'VyxTrace: wheel crew false' 1
expect 'VyxTrace: wheel slot 7' 1
expect 'VyxTrace: wheel set undefined' 2
expect 'VyxTrace: wheel slot 6' 1
expect 'VyxTrace: wheel closing' 1
expect 'VyxTrace: pip shown' 1
expect 'VyxTrace: pip gesture wjab_left true' 1
expect 'VyxTrace: gesture shown' 1
expect 'VyxTrace: pip dots 00' 1
expect 'VyxTrace: pip success 0[123]' 3
expect 'VyxTrace: pip closing' 1

# check FRAME GOLDEN FIRST END: the reviewed picture among the run's frames.
check() {
  # shellcheck disable=SC2086
  check_golden "$qmtool" pause_frames "$1" "$golden/$2.png" "$3" "$4" $hud_clock || failed=1
}
check 480 pause_menu 455 500
check 515 pause_menu_options 500 530
check 560 pause_options_page 525 600
check 745 pause_quit_question 720 780
check 870 weapon_wheel_slot6 846 885
check 945 tutorial_pip_corner 880 1050
check 1015 tutorial_pip_two_done 900 1100
[ $failed -eq 0 ] || exit 1
rm -rf pause_disc pause_frames

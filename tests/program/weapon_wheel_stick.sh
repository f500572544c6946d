#!/bin/sh
# The weapon wheel steered by the nunchuk's stick in the characters' map
# (testmap/characters.stream, with the player), launched from the front end
# with the pause stream (the movie player's "base") and the wheel's stream
# (testmap/weaponwheel.stream), under data/scripts/weapon_wheel_stick.input
# on the virtual clock, every frame written.
# The map's view is a pushed camera, not a cinematic (the wheel stays shut
# while a cinematic runs): no cinematic starts.
# C held opens the wheel; the stick pushed up, up and
# right, and left gives the headings 0, -pi/4 and pi/2, which the wheel's
# sectors (k = pi/32) turn into positions 3 (-3k <= h < 3k), 2
# (-13k <= h < -3k) and 1 (13k <= h < 19k). The screen sends "selectSlot"
# with the position on every tick the stick points past 0.75, and the movie
# traces each ("wheel slot N") and hands it to "SetCurrentWeapon" (the
# player holds no items, so the answer is undefined). The log must show the
# wheel shown, the positions 3, 2 and 1 in that order and no other, none
# while the stick is at rest, and the wheel closing on the release of C.
# The reviewed picture: the wheel with position 2 highlighted, the box at
# the upper right of its ring, where the stick points, over the map, the
# player standing beside the beam (holding C for the wheel does not crouch
# him). It
# must be among the frames the stick points up and right (frame_match.sh
# says why).
# With UPDATE_GOLDENS set, the frame named below becomes the picture.
# Usage: weapon_wheel_stick.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf wheel_stick_disc wheel_stick_frames
sample_disc "$qmtool" "$sample" wheel_stick_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 360 --disc wheel_stick_disc --input "$input" --screenshot wheel_stick_frames \
  -launch testmap 'level*characters*pause*weaponwheel' > wheel_stick.log 2>&1
status=$?
grep -E 'IGC .*(startIGC|stopIGC)|VyxTrace: wheel|refused|no handler|not registered|ignored|skipped|is not known|no master|exit code' wheel_stick.log | grep -v 'wheel set undefined$' | uniq -c
run_check wheel_stick.log $status || exit 1
failed=0
# expect TEXT COUNT: the log holds the line TEXT (a pattern) COUNT times.
expect() { expect_lines wheel_stick.log "$1" "$2"; }
expect 'IGC .*startIGC' 0
expect 'VyxTrace: wheel shown' 1
expect 'VyxTrace: wheel crew false' 1
expect 'VyxTrace: wheel closing' 1
# The positions chosen, in order, each once however many ticks it was held.
slots=$(grep -E 'VyxTrace: wheel slot' wheel_stick.log | uniq | sed 's/.*wheel slot //' | tr '\n' ' ')
[ "$slots" = "3 2 1 " ] || { echo "expected the positions 3 2 1, found: $slots"; failed=1; }
# Every "selectSlot" reached the screen's native.
[ "$(grep -c 'VyxTrace: wheel slot' wheel_stick.log)" -eq "$(grep -c 'VyxTrace: wheel set undefined' wheel_stick.log)" ] ||
  { echo "not every chosen position reached SetCurrentWeapon"; failed=1; }
order=$(grep -E 'VyxTrace: wheel (shown|slot 3|closing)' wheel_stick.log | uniq | sed 's/.*\(wheel [a-z]*\).*/\1/' | tr '\n' ' ')
[ "$order" = "wheel shown wheel slot wheel closing " ] || { echo "out of order: $order"; failed=1; }

check_golden "$qmtool" wheel_stick_frames 245 "$golden/weapon_wheel_stick_slot2.png" 232 258 || failed=1
[ $failed -eq 0 ] || exit 1
rm -rf wheel_stick_sample wheel_stick_disc wheel_stick_frames

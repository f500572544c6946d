#!/bin/sh
# The port lock's popups over the front end on the sample disc, driven by
# data/scripts/front_end_popups.input: the program runs 1950 frames on the
# virtual clock writing every frame. Each reviewed picture must be among the
# frames from its first frame on, within a small tolerance (frame_match.sh
# says why). The boot runs once the nunchuk's popup is answered, so the
# popups come over the wrist-strap notice (whose time restarts while one is
# up). The popup movie traces each answer it gives:
# all three popups must have been answered: the nunchuk request by
# attaching the nunchuk, the other two by the scripted presses. Answered
# popups must not keep the front end from its end: the walk goes on through
# the boot's states to the title, the main menu and its "PLAY" (state 9),
# after which the game loop takes over and loads the map's stream
# "quillmoor_v4\quillmoor.str".
# With UPDATE_GOLDENS set, frames 630, 900 and 1050 become the pictures: the
# low-battery popup, the connection popup once the remote is back, and the
# notice after both answers.
# Usage: front_end_popups.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf front_end_popups_disc front_end_popups_frames
sample_disc "$qmtool" "$sample" front_end_popups_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 1950 --disc front_end_popups_disc --input "$input" \
  --screenshot front_end_popups_frames > front_end_popups.log 2>&1
status=$?
grep -E 'popup|PortLock|front end: state|main loop|quillmoor_v4.*load complete|refused|no handler|exit code' front_end_popups.log
run_check front_end_popups.log $status || exit 1
failed=0
answers=$(grep -c 'popup accept' front_end_popups.log)
if [ "$answers" -ne 3 ]; then
  echo "the popup movie answered $answers popups, not 3"
  failed=1
fi
states=$(grep 'front end: state' front_end_popups.log | awk '{ printf "%s%s", sep, $6; sep = " " }')
if [ "$states" = "1 25 23 24 2 21 3 19 4 26 6 9" ]; then
  echo "states match"
else
  echo "the states ran $states"
  failed=1
fi
if grep -q 'main loop FrontendMainLoop -> GameMainLoop' front_end_popups.log &&
   grep -q 'stream [0-9]* "quillmoor_v4.quillmoor.str" load complete' front_end_popups.log; then
  echo "map launched"
else
  echo "the new game did not launch the map"
  failed=1
fi
if [ -n "${UPDATE_GOLDENS:-}" ]; then
  cp front_end_popups_frames/frame_00630.png "$golden/front_end_popup_battery.png"
  cp front_end_popups_frames/frame_00900.png "$golden/front_end_popup_connection.png"
  cp front_end_popups_frames/frame_01050.png "$golden/front_end_popups_answered.png"
fi
for entry in front_end_popup_battery:600 front_end_popup_connection:860 front_end_popups_answered:1000; do
  match_frame "$qmtool" front_end_popups_frames "$golden/${entry%:*}.png" "${entry#*:}" 1100 || failed=1
done
[ $failed -eq 0 ] && rm -rf front_end_popups_frames
exit $failed

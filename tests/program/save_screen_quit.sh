#!/bin/sh
# The level left while the save screen is open: the program launches the
# test map with its save spot's stream, uses the save spot 30 frames into
# play, answers its question yes (data/scripts/save_load.input) and quits to
# the front end 160 frames into play, while the save screen lists the slots.
# The quit must close the save screen, and the front end must open again and
# reach its title (state 4).
# Usage: save_screen_quit.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4
rm -rf save_quit_disc save_quit_flash
sample_disc "$qmtool" "$sample" save_quit_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 320 --disc save_quit_disc --flash save_quit_flash --input "$input" \
  -launch testmap 'level*logic*controls*yard*sky*savespot' -savespot 30 -menuexit 160 > save_quit.log 2>&1
status=$?
grep -E 'save spot|popup accept|savegame|front end|main loop|exit code' save_quit.log
run_check save_quit.log $status || exit 1
failed=0
grep -q 'savegame list: Slot 1   Empty' save_quit.log || { echo "the save screen did not list the slots"; failed=1; }
sed -n '/quit to the front end/,$p' save_quit.log | grep -q 'savegame closing' ||
  { echo "the quit did not close the save screen"; failed=1; }
states=$(sed -n '/front end: back from the level/,$p' save_quit.log | awk '/^front end: state/ { s = s (s == "" ? "" : " ") $6 } END { print s }')
case "$states" in
  "19 4"*) echo "front end states after the return: $states" ;;
  *) echo "the front end ran the states \"$states\" after the return"; failed=1 ;;
esac
[ $failed -eq 0 ] && echo "the front end is back after a quit from the save screen"
exit $failed

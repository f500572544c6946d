#!/bin/sh
# The save road on the sample disc from an empty flash folder: the program
# launches the test map with its save spot's stream, uses the save spot 30
# frames into play (-savespot) and runs data/scripts/save_load.input for 700
# frames on the virtual clock, writing every frame, then quits to the front
# end (-menuexit 600). The save question must come up and be answered yes
# (the popup movie traces the answer), the save and load screen's movie must
# come from its own stream and list the five slots after the start-up check,
# which makes the title's folder in the flash memory. Each reviewed picture
# must be among the frames from its first frame on, within a small
# tolerance (the disc loads in real time, so the pictures come a few frames
# earlier or later from run to run; both stay up for many frames).
# With UPDATE_GOLDENS set, frames 90 and 400 become the pictures: the save
# question and the listing of five empty slots.
# Usage: save_load.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf save_load_disc save_load_frames save_load_flash
"$qmtool" disc build "$sample" save_load_disc > save_load_disc.log || { cat save_load_disc.log; exit 1; }
"$quillmoor" --virtual-clock --frames 700 --disc save_load_disc --flash save_load_flash --input "$input" \
  --screenshot save_load_frames -launch testmap 'level*logic*controls*yard*sky*savespot' -savespot 30 \
  -menuexit 600 > save_load.log 2>&1
status=$?
grep -E 'save spot|popup accept|savegame|pause menu|FrontendMainLoop|refused|no handler|exit code' save_load.log
[ $status -eq 0 ] || { echo "the program ended with status $status"; exit 1; }
failed=0
grep -q 'popup accept 1' save_load.log || { echo "the save question was not answered yes"; failed=1; }
grep -q 'savegame list: Slot 1   Empty' save_load.log || { echo "the save screen listed no slots"; failed=1; }
[ -d save_load_flash/title ] && echo "flash: the title's folder is made" || { echo "flash: no title folder"; failed=1; }
if [ -n "${UPDATE_GOLDENS:-}" ]; then
  cp save_load_frames/frame_00090.png "$golden/save_question.png"
  cp save_load_frames/frame_00400.png "$golden/save_screen_empty_slots.png"
fi
match_frame "$qmtool" save_load_frames "$golden/save_question.png" 40 100 || failed=1
match_frame "$qmtool" save_load_frames "$golden/save_screen_empty_slots.png" 150 600 || failed=1
[ $failed -eq 0 ] && rm -rf save_load_frames save_load_disc
exit $failed

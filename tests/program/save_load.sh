#!/bin/sh
# The save road on the sample disc from an empty flash folder: the program
# launches the test map with its save spot's stream, uses the save spot 30
# and 400 frames into play (-savespot) and runs data/scripts/save_load.input
# for 2200 frames on the virtual clock, writing every frame. The first save
# question must be answered yes
# (the popup movie traces the answer), the save and load screen's movie must
# come from its own stream and list the five empty slots after the start-up
# check; slot 1 is chosen, the save is written, the screen closes and the
# save spot's process ends once the game runs again. The flash folder then
# holds the 41-block save file and "banner.bin", and `qmtool save dump`
# shows slot 1 with its name, play time and rank and its save point holds
# the HUD's objectives and one-time texts blocks. At the second use the
# screen lists slot 1 as saved, and slot 1 is saved over once its overwrite
# question is answered yes.
# Then the load road: the run quits to the front end (-menuexit 850, as the
# pause menu's quit), the front end goes from its face-creation loading
# state (19) to the title (4), its accept to the main menu (26, 6), whose
# load entry the run chooses (-loadgame) for the load screen (7); it lists
# slot 1, A loads it and the front end goes on to its game-loaded menu (8),
# whose "Play game" (16) launches the test map again. The level must start
# with the play time of slot 1 and the loaded save restored.
# Each reviewed picture must be among the
# frames in its window, within a small tolerance (frame_match.sh says why;
# each stays up for many frames).
# With UPDATE_GOLDENS set, frames 90, 160, 550 and 1250 become the pictures:
# the save question, the listing of five empty slots, the listing of the
# saved slot 1 and the front end's load screen listing slot 1.
# Usage: save_load.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf save_load_disc save_load_frames save_load_flash
sample_disc "$qmtool" "$sample" save_load_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 2200 --disc save_load_disc --flash save_load_flash --input "$input" \
  --screenshot save_load_frames -launch testmap 'level*logic*controls*yard*sky*savespot' -savespot 30 \
  -savespot 400 -menuexit 850 -loadgame > save_load.log 2>&1
status=$?
grep -E 'save spot|popup accept|savegame|pause menu|front end|main loop|start gate|level [0-9]+ started|restored|refused|no handler|exit code' save_load.log
run_check save_load.log $status || exit 1
failed=0
grep -q 'popup accept 1' save_load.log || { echo "the save question was not answered yes"; failed=1; }
grep -q 'savegame list: Slot 1   Empty' save_load.log || { echo "the save screen listed no empty slots"; failed=1; }
grep -q 'savegame choose slot 1' save_load.log || { echo "slot 1 was not chosen"; failed=1; }
grep -q 'savegame saved' save_load.log || { echo "the save screen was not told SaveDone"; failed=1; }
grep -q 'savegame closing' save_load.log || { echo "the save screen did not close"; failed=1; }
grep -q 'save spot: the save process ended' save_load.log || { echo "the save spot's process did not end"; failed=1; }
[ "$(grep -c 'savegame list: Slot 1   Name' save_load.log)" -eq 2 ] ||
  { echo "the second listing and the load screen did not both show slot 1 as saved"; failed=1; }
[ "$(grep -c 'savegame saved' save_load.log)" -eq 2 ] || { echo "slot 1 was not saved over"; failed=1; }
# The road back: the front end's states after the return, in order.
grep -q 'front end: back from the level after 850 frames of play, next state 19' save_load.log ||
  { echo "the quit did not send the front end to its state 19"; failed=1; }
states=$(sed -n '/front end: back from the level/,$p' save_load.log | awk '/^front end: state/ { s = s (s == "" ? "" : " ") $6 } END { print s }')
[ "$states" = "19 4 26 6 7 8 16" ] && echo "front end states after the return: $states" ||
  { echo "the front end ran the states \"$states\" after the return"; failed=1; }
grep -q 'front end: main menu: load game chosen' save_load.log || { echo "the load entry was not chosen"; failed=1; }
grep -q 'savegame loaded' save_load.log || { echo "the load screen was not told LoadDone"; failed=1; }
[ "$(grep -c 'main loop FrontendMainLoop -> GameMainLoop' save_load.log)" -eq 2 ] ||
  { echo "the level was not launched again"; failed=1; }
data=save_load_flash/title/00010000/514d4f52/data
size=$(wc -c < "$data/quillmoor" 2>/dev/null || echo 0)
[ "$size" -eq 671744 ] && echo "flash: the save file holds 41 blocks" || { echo "flash: the save file holds $size bytes"; failed=1; }
[ -s "$data/banner.bin" ] && echo "flash: banner.bin is written" || { echo "flash: no banner.bin"; failed=1; }
"$qmtool" save dump "$data/quillmoor" > save_load_dump.txt 2>&1 || { cat save_load_dump.txt; failed=1; }
# Slot 1's entry: its name, a play time and its rank, and a save in its area.
sed -n '/fileBlockHeaders\[0\]/,/fileBlockHeaders\[1\]/p' save_load_dump.txt > save_load_slot1.txt
grep -E 'name|uiSecondsPlayed|uiPlayerRank|holds' save_load_slot1.txt
grep -q 'uiVersion 14' save_load_slot1.txt || { echo "dump: slot 1 holds no version 14 entry"; failed=1; }
grep -q 'name "Name"' save_load_slot1.txt || { echo "dump: slot 1 has not the player's name"; failed=1; }
grep -qE 'uiSecondsPlayed [1-9][0-9]* ' save_load_slot1.txt || { echo "dump: slot 1 has no play time"; failed=1; }
grep -q 'uiPlayerRank 0' save_load_slot1.txt || { echo "dump: slot 1 has not the player's rank"; failed=1; }
grep -q 'holds a save: blob mask 0x00000007' save_load_slot1.txt || { echo "dump: slot 1's area holds no save"; failed=1; }
[ "$(grep -c 'holds no save' save_load_dump.txt)" -eq 4 ] || { echo "dump: the other four slots are not empty"; failed=1; }
# The HUD's blocks: the objectives (two counts) and the one-time texts (two masks).
grep -q 'block 0xEE014CA6: 8 bytes' save_load_slot1.txt || { echo "dump: slot 1 holds no objectives block"; failed=1; }
grep -q 'block 0x0BC7E29A: 4 bytes' save_load_slot1.txt || { echo "dump: slot 1 holds no one-time texts block"; failed=1; }
# The level started again with the loaded slot's play time, and its restore ran.
seconds=$(sed -n 's/.*uiSecondsPlayed \([0-9]*\) .*/\1/p' save_load_slot1.txt)
grep -q "level 2 started: play time $seconds s, player \"Name\" of rank 0" save_load.log &&
  echo "the level started again with slot 1's play time of $seconds s" ||
  { echo "the level did not start again with slot 1's play time of $seconds s"; failed=1; }
grep -q "save data: the loaded save is restored: play time $seconds s" save_load.log ||
  { echo "the loaded save was not restored"; failed=1; }
if [ -n "${UPDATE_GOLDENS:-}" ]; then
  cp save_load_frames/frame_00090.png "$golden/save_question.png"
  cp save_load_frames/frame_00160.png "$golden/save_screen_empty_slots.png"
  cp save_load_frames/frame_00550.png "$golden/save_screen_saved_slot.png"
  cp save_load_frames/frame_01250.png "$golden/load_screen_saved_slot.png"
fi
match_frame "$qmtool" save_load_frames "$golden/save_question.png" 40 100 || failed=1
match_frame "$qmtool" save_load_frames "$golden/save_screen_empty_slots.png" 120 200 || failed=1
# The play time's text (at 208, 158) is left out: the seconds counted up to
# the save may differ by one from run to run; the dump above checks them.
match_frame "$qmtool" save_load_frames "$golden/save_screen_saved_slot.png" 450 600 --except 208 158 50 22 || failed=1
match_frame "$qmtool" save_load_frames "$golden/load_screen_saved_slot.png" 1100 1450 --except 208 158 50 22 || failed=1
[ $failed -eq 0 ] && rm -rf save_load_frames save_load_disc
exit $failed

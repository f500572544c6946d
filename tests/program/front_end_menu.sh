#!/bin/sh
# The front end on the sample disc, walked to its main menu by
# data/scripts/front_end_menu.input: the program runs 2500 frames on the
# virtual clock writing every frame, and each reviewed picture must be among
# the frames of its window, within a small tolerance (frame_match.sh says
# why): each window starts well before the first frame its picture showed
# and ends well after the last. The main menu is up from about frame 1300 (after the boot
# and the title) to the options, and again between the options, the credits
# and the bonus screen; its animations repeat every 60 frames (the panel scrolls 120
# pixels, the highlight pulses every 10, and the stage figure over the panel
# turns with the panel's scroll, a turn in 60 frames), so every phase of each
# lies in any 60 frames after it is up.
# With UPDATE_GOLDENS set, frames 1427, 1437 and 1452 become the pictures: the
# menu with its highlight dimmed, the highlight bright again with the panel
# 20 pixels on, and the panel 50 pixels on, the figure turned with it. After
# them the menu's "OPTIONS" opens the options (state 20 in the log, then
# their picture, about frames 1630 to 1710 in a quiet run, frame 1680 with
# UPDATE_GOLDENS; the main menu stops the title's background movie, so its
# frames are not paced by the movie's), whose movie takes B as its cancel.
# Back in the menu, "CREDITS" plays the credits (state 15: their movie over
# the credits video, their picture about frames 1850 to 1910, frame 1880
# with UPDATE_GOLDENS), which close by themselves and return to the main
# menu (state 6). Then "BONUS" opens the bonus screen (state 14: its window
# with the film reels found of all the reels, about frames 2040 to 2300,
# frame 2180 with UPDATE_GOLDENS), whose accept plays the bonus film (state
# 22, back to 14 when its video ends: the film over the whole screen with
# its spoken line, as the options turned the subtitles on, about frames 2170
# to 2210, frame 2190 with UPDATE_GOLDENS) and whose B closes it, back to
# the menu (state 6).
# Usage: front_end_menu.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf front_end_disc front_end_frames
sample_disc "$qmtool" "$sample" front_end_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 2500 --disc front_end_disc --input "$input" --screenshot front_end_frames > front_end.log 2>&1
status=$?
grep -E 'UI |FFN|ITXD|LH2|front end: state|menu option|options|credits|bonus|refused|no handler|exit code' front_end.log
run_check front_end.log $status || exit 1
if [ -n "${UPDATE_GOLDENS:-}" ]; then
  cp front_end_frames/frame_01427.png "$golden/front_end_menu.png"
  cp front_end_frames/frame_01437.png "$golden/front_end_highlight_bright.png"
  cp front_end_frames/frame_01452.png "$golden/front_end_panel_moved.png"
  cp front_end_frames/frame_01680.png "$golden/front_end_options.png"
  cp front_end_frames/frame_01880.png "$golden/front_end_credits.png"
  cp front_end_frames/frame_02180.png "$golden/front_end_bonus.png"
  cp front_end_frames/frame_02190.png "$golden/front_end_bonus_film.png"
fi
failed=0
grep -q 'front end: state 6 -> 20 ' front_end.log || { echo "the menu did not open the options"; failed=1; }
grep -q 'options cancel' front_end.log || { echo "the options took no cancel"; failed=1; }
grep -q 'options: subtitles 1' front_end.log || { echo "the options did not turn the subtitles on"; failed=1; }
grep -q 'front end: state 6 -> 15 ' front_end.log || { echo "the menu did not open the credits"; failed=1; }
grep -q 'credits movie' front_end.log || { echo "the credits' movie did not start"; failed=1; }
grep -q 'front end: state 15 -> 6 ' front_end.log || { echo "the credits did not return to the menu"; failed=1; }
grep -q 'front end: state 6 -> 14 ' front_end.log || { echo "the menu did not open the bonus screen"; failed=1; }
grep -q 'bonus: reels 0 of 0' front_end.log || { echo "the bonus screen did not read the film reels"; failed=1; }
grep -q 'front end: state 14 -> 22 ' front_end.log || { echo "the bonus screen did not play its film"; failed=1; }
grep -q 'front end: state 22 -> 14 ' front_end.log || { echo "the bonus film did not return to the bonus screen"; failed=1; }
grep -q 'front end: state 14 -> 6 ' front_end.log || { echo "the bonus screen did not return to the menu"; failed=1; }
# Each picture is compared on its own animation: the highlight's two without
# the panel, the panel's without the highlight. Under a heavy load (the
# sanitizers) the background movies' long frames make the menu's movie skip
# some of its phases, and then the two animations' phases seldom meet again
# as they were in the pictures.
panel="--except 340 130 270 210" highlight="--except 40 128 270 50"
# shellcheck disable=SC2086
match_frame "$qmtool" front_end_frames "$golden/front_end_menu.png" 1250 2500 $panel || failed=1
# shellcheck disable=SC2086
match_frame "$qmtool" front_end_frames "$golden/front_end_highlight_bright.png" 1250 2500 $panel || failed=1
# shellcheck disable=SC2086
match_frame "$qmtool" front_end_frames "$golden/front_end_panel_moved.png" 1250 2500 $highlight || failed=1
match_frame "$qmtool" front_end_frames "$golden/front_end_options.png" 1560 1800 || failed=1
match_frame "$qmtool" front_end_frames "$golden/front_end_credits.png" 1780 2000 || failed=1
match_frame "$qmtool" front_end_frames "$golden/front_end_bonus.png" 1960 2500 || failed=1
match_frame "$qmtool" front_end_frames "$golden/front_end_bonus_film.png" 2150 2240 || failed=1
[ $failed -eq 0 ] && rm -rf front_end_frames
exit $failed

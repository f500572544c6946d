#!/bin/sh
# The front end's walk on the sample disc (data/scripts/front_end.input), on
# the virtual clock: the log must show the states 1, 25, 23, 24, 2, 21, 3, 19
# and 4 of the boot in that order, the timed ones lasting their times (the
# wrist-strap notice 15 s, the nunchuk notice 10 s, the legal text 4 s; two
# frames of slack each, 67 ms: under heavy load a state change was seen to
# land a frame late), then 26 and 6 for the accepted title and the
# main menu, 20 for its "OPTIONS", where the subtitles are turned on, and 6
# again for the menu, which finds them still on, and 9 for its "PLAY",
# after which the game loop takes over and loads the map's stream
# "quillmoor_v4\quillmoor.str". Reviewed pictures of the wrist-strap
# notice, the title, the options and the main menu must be among the
# frames of their states (frame_match.sh says why).
# The legal movie shows its title line from the movie's "TOB" file in the
# HUD's movie title box, fading in and out, and the line is gone before the
# movie ends; the loading screen's squares that follow are checked on a 4:3
# console and, in a second run to the title, on a 16:9 one.
# With UPDATE_GOLDENS set, frames 100 and 1000 become the notice's and the
# title's pictures, frames 905 and 935 the legal movie's with and without
# its title line and frame 952 the loading screen's in both runs (the
# menu's is program_front_end_menu's).
# Usage: front_end.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf front_end_walk_disc front_end_walk_frames front_end_wide_frames front_end_wide_flash
sample_disc "$qmtool" "$sample" front_end_walk_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 1000 --disc front_end_walk_disc --flash front_end_wide_flash \
  --setting aspect=16:9 --input "$input" --screenshot front_end_wide_frames > front_end_wide.log 2>&1 &
wide=$!
"$quillmoor" --virtual-clock --lockstep --frames 1700 --disc front_end_walk_disc --input "$input" \
  --screenshot front_end_walk_frames > front_end_walk.log 2>&1
status=$?
wait $wide
wide_status=$?
grep -E 'front end: state|menu option|subtitles|main loop|quillmoor_v4.*load complete|refused|no handler|exit code' front_end_walk.log
run_check front_end_walk.log $status || exit 1
run_check front_end_wide.log $wide_status || { grep -E 'refused|no handler|exit code' front_end_wide.log; exit 1; }
failed=0
grep 'front end: state' front_end_walk.log | awk '
  { to = $6; at = $8; seq = seq (seq == "" ? "" : " ") to; start[to] = at }
  END {
    failed = 0
    if (seq != "1 25 23 24 2 21 3 19 4 26 6 20 6 9") { print "the states ran " seq; failed = 1 }
    n = split("23:24:15000 24:2:10000 21:3:4000", timed, " ")
    for (i = 1; i <= n; ++i) {
      split(timed[i], t, ":")
      lasted = start[t[2]] - start[t[1]]
      d = lasted - t[3]
      if (d < 0) d = -d
      if (d > 67) { print "state " t[1] " lasted " lasted " ms, not " t[3]; failed = 1 }
      else print "state " t[1] " lasted " lasted " ms"
    }
    if (!failed) print "states match"
    exit failed
  }' || failed=1
# The option as the menu, the options and the menu again read it.
if [ "$(grep -oE '(main menu|options): subtitles [01]' front_end_walk.log | tr '\n' ',')" = \
     "main menu: subtitles 0,options: subtitles 0,options: subtitles 1,main menu: subtitles 1," ]; then
  echo "subtitles kept"
else
  echo "the subtitle option was not turned on and kept"; failed=1
fi
if grep -q 'main loop FrontendMainLoop -> GameMainLoop' front_end_walk.log &&
   grep -q 'stream [0-9]* "quillmoor_v4.quillmoor.str" load complete' front_end_walk.log; then
  echo "map launched"
else
  echo "the new game did not launch the map"; failed=1
fi
if [ -n "${UPDATE_GOLDENS:-}" ]; then
  cp front_end_walk_frames/frame_00100.png "$golden/front_end_notice.png"
  cp front_end_walk_frames/frame_01000.png "$golden/front_end_title.png"
  cp front_end_walk_frames/frame_00905.png "$golden/front_end_legal_title.png"
  cp front_end_walk_frames/frame_00935.png "$golden/front_end_legal_untitled.png"
  cp front_end_walk_frames/frame_00952.png "$golden/front_end_loading.png"
  cp front_end_wide_frames/frame_00952.png "$golden/front_end_loading_wide.png"
fi
for entry in front_end_notice:10:400 front_end_loading:900:1000 front_end_title:940:1080; do
  picture=${entry%%:*} range=${entry#*:}
  match_frame "$qmtool" front_end_walk_frames "$golden/$picture.png" "${range%:*}" "${range#*:}" || failed=1
done
# The title line shows without a break from its start to its end, so the
# movie without it after a frame with it is the movie after the line's end.
titled=$(match_frame "$qmtool" front_end_walk_frames "$golden/front_end_legal_title.png" 840 990)
echo "$titled"
case $titled in
  *frame_*.png)
    after=${titled##*frame_}; after=${after%.png}; after=$(expr "$after" + 1)
    match_frame "$qmtool" front_end_walk_frames "$golden/front_end_legal_untitled.png" "$after" 990 || failed=1 ;;
  *) failed=1 ;;
esac
match_frame "$qmtool" front_end_wide_frames "$golden/front_end_loading_wide.png" 900 1000 || failed=1
# The options window over the menu (program_front_end_menu's picture).
match_frame "$qmtool" front_end_walk_frames "$golden/front_end_options.png" 1150 1400 || failed=1
# The menu's scrolling panel and pulsing highlight are left out here: each
# movie loop's long frame skips a few of their frames, so a given phase may
# never be shown in a short stay (program_front_end_menu checks them whole).
match_frame "$qmtool" front_end_walk_frames "$golden/front_end_menu.png" 1080 1320 \
  --except 340 128 270 212 --except 36 124 276 56 || failed=1
# The level after "PLAY": the game loop's start gate opens on the level's
# objects with the player built among them, and its first view (the player
# standing on the floor before the blocks and the wall, under the HUD) is
# among the frames from the level stream's load on. The player's idle clip
# does not reach the same phase at the same frame from run to run, so his
# box is left out of the comparison. The view is a chase camera pushed over
# the player's, which settles from his camera's place over its first second
# or two. With UPDATE_GOLDENS set, the frame 100 after the load becomes the
# level's picture.
if grep -q 'start gate gone: [1-9][0-9]* objects, 1 streams dispatched' front_end_walk.log &&
   grep -q '^Player: built on port 0' front_end_walk.log; then
  echo "level running"
else
  echo "the game loop did not start the level"; failed=1
fi
level=$(sed -n 's/.*frame \([0-9]*\),.*"quillmoor_v4.quillmoor.str" load complete.*/\1/p' front_end_walk.log | head -n 1)
if [ -n "$level" ]; then
  [ -z "${UPDATE_GOLDENS:-}" ] ||
    cp "$(printf 'front_end_walk_frames/frame_%05d.png' $((level + 100)))" "$golden/front_end_level.png"
  match_frame "$qmtool" front_end_walk_frames "$golden/front_end_level.png" "$level" \
    "$(ls front_end_walk_frames | wc -l)" \
    --except 284 136 72 104 || failed=1
else
  echo "front_end_level: no frame from the level's load, which never came"; failed=1
fi
[ $failed -eq 0 ] && rm -rf front_end_walk_frames front_end_wide_frames front_end_wide_flash
exit $failed

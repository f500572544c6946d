#!/bin/sh
# The sample run heard, from the first notice to the loaded save
# (data/scripts/sample_run.input), headless on the virtual clock in lockstep
# with the drive's seek and transfer times, from an empty flash folder,
# written as a four-channel WAV. The boot shows the notices, the save-data
# check and the legal movie, which must play whole (its 2 s), and the title,
# whose music is primed with the sample score and started calm; on the main
# menu the HOME menu opens and closes with its sound, and the main menu's new
# game goes through face creation, the apparel screen and the
# typewriter to the launch of the test map (-map) with its level sounds,
# which stops the title's music. In the level the music starts calm and
# turns to the chase and the voice-over line is spoken; the pause menu opens
# once the animation banks are out, its options page turns the music volume
# down to 5 of 10, and it closes, the game coming back; the
# save spot's question is answered yes (-savespot) and slot 1 is saved. The
# run quits to the front end (-menuexit), whose title plays its music again;
# the main menu's load entry (-loadgame) lists slot 1 and loads it, and
# "Play game" starts the level again with the loaded save restored and its
# sounds. The WAV must be the reviewed one byte for byte (its SHA-256 in
# golden/sample_run_heard.sha256, made by the reference toolchain; with
# UPDATE_GOLDENS set the run's hash is written there). No console complaint
# (a wait that stalled the clock) may show.
# Usage: sample_run_heard.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf sample_run_disc sample_run_flash sample_run.wav
sample_disc "$qmtool" "$sample" sample_run_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --disc-latency --frames 4000 --disc sample_run_disc --flash sample_run_flash \
  --input "$input" --audio wav4:sample_run.wav \
  -map testmap 'level*audiomix*levelaudio*GlobalFolder\animation_banks*pause*savespot' \
  -savespot 480 -menuexit 900 -loadgame > sample_run.log 2>&1
status=$?
grep -E '^console: |^music: |options: |^audio: play (stream|sound [0-9A-F]+ "HOMESE)|HOME menu|front end: state|main loop|pause: |save spot|popup accept|savegame|level [0-9]+ started|restored|refused|no handler|exit code' sample_run.log
run_check sample_run.log $status || exit 1
failed=0
states=$(sed -n 's/^front end: state [0-9]* -> \([0-9]*\) at [0-9]* ms$/\1/p' sample_run.log | tr '\n' ' ')
case "$states" in
  "1 25 23 24 2 21 3 19 4 26 6 18 10 18 11 18 12 16 19 4 26 6 7 8 16 ") echo "states match" ;;
  *) echo "the states ran $states"; failed=1 ;;
esac
legal=$(sed -n 's/^front end: state 21 -> 3 at \([0-9]*\) ms$/\1/p' sample_run.log)
title=$(sed -n 's/^front end: state 3 -> 19 at \([0-9]*\) ms$/\1/p' sample_run.log)
if [ -n "$legal" ] && [ -n "$title" ] && [ $((title - legal)) -ge 2000 ]; then
  echo "legal movie played whole"
else
  echo "the legal movie ran from ${legal:-?} to ${title:-?} ms"; failed=1
fi
expect() { expect_lines sample_run.log "$1" "$2"; }
# The music: the title's, the level's, the title's again and the level's
# again, each primed and started calm, the level's turned to the chase, and
# stopped as each loop hands over.
music=$(sed -n 's/^music: //p' sample_run.log | tr '\n' '|')
calm='prime "audiostreams\score.mus"|event "Calm"|'
want="${calm}stop all|${calm}event \"Chase\"|stop all|${calm}stop all|${calm}event \"Chase\"|"
[ "$music" = "$want" ] && echo "music in order" || { echo "the music ran $music"; failed=1; }
expect '^audio: play stream "audiostreams.vo_welcome.snd"' 2
expect '^audio: play sound [0-9A-F]+ "HOMESE_CANCEL.emx"$' 1
expect 'main loop FrontendMainLoop -> GameMainLoop' 2
# The pause road, the save at the spot and the load.
expect 'pause: the map.s animation banks are out after 6 paused ticks' 1
expect 'VyxTrace: pause menu shown' 1
expect 'VyxTrace: options: music volume [0-9]+$' 5
expect 'VyxTrace: options: music volume 5$' 1
expect 'pause: game resumed after [0-9]+ paused frames, the animation banks loaded again' 1
answer=$(sed -n '/save spot: used/,$s/^VyxTrace: popup accept //p' sample_run.log | head -n 1)
[ "$answer" = 1 ] || { echo "the save question was answered ${answer:-never}, not yes"; failed=1; }
expect 'savegame list: Slot 1   Empty' 1
expect 'savegame saved' 1
expect 'save spot: the save process ended' 1
expect 'front end: main menu: load game chosen' 1
expect 'savegame list: Slot 1   Name' 1
expect 'savegame loaded' 1
expect 'level 2 started: play time [1-9][0-9]* s, player "Name" of rank 0' 1
expect 'save data: the loaded save is restored' 1
[ $failed -eq 0 ] && echo "the run from the first notice to the loaded save"
hash=$(sha256sum < sample_run.wav | cut -d' ' -f1)
if [ -n "${UPDATE_GOLDENS:-}" ]; then
  echo "$hash" > "$golden/sample_run_heard.sha256"
fi
if [ "$hash" = "$(cat "$golden/sample_run_heard.sha256")" ]; then
  echo "the reviewed WAV"
else
  echo "the WAV differs from the reviewed one: $hash"; failed=1
fi
[ $failed -eq 0 ] || exit 1
rm -rf sample_run_disc sample_run_flash

#!/bin/sh
# The sample run heard: the front end's boot and a new game
# (data/scripts/front_end_new_game.input), headless on the virtual clock in
# lockstep with the drive's seek and transfer times, written as a
# four-channel WAV. The boot shows the notices, the save-data check and the
# legal movie, which must play whole (its 2 s), and the title, whose music
# is primed with the sample score and started calm; the main menu's new game
# goes through face creation, the apparel screen and the typewriter to the
# map's launch, which stops the music. The WAV must be the reviewed one byte
# for byte (its SHA-256 in golden/sample_run_heard.sha256, made by the
# reference toolchain; with UPDATE_GOLDENS set the run's hash is written
# there). No console complaint (a wait that stalled the clock) may show.
# Usage: sample_run_heard.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR
set -u
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5
rm -rf sample_run_disc sample_run.wav
"$qmtool" disc build "$sample" sample_run_disc > sample_run_disc.log || { cat sample_run_disc.log; exit 1; }
"$quillmoor" --virtual-clock --lockstep --disc-latency --frames 2200 --disc sample_run_disc --input "$input" \
  --audio wav4:sample_run.wav > sample_run.log 2>&1
status=$?
grep -E '^console: |^music: |front end: state|refused|no handler|exit code' sample_run.log
[ $status -eq 0 ] || { echo "the program ended with status $status"; exit 1; }
failed=0
states=$(sed -n 's/^front end: state [0-9]* -> \([0-9]*\) at [0-9]* ms$/\1/p' sample_run.log | tr '\n' ' ')
case "$states" in
  "1 25 23 24 2 21 3 19 4 26 6 18 10 18 11 18 12 16 ") echo "states match" ;;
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
expect '^music: prime "audiostreams.score.mus"$' 1
expect '^music: event "Calm"$' 1
expect '^music: stop all$' 1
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
rm -rf sample_run_disc

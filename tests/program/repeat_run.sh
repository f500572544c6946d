#!/bin/sh
# The same headless run on the virtual clock in lockstep mode, twice, gives
# the same frames and the same WAV, byte for byte, and the same log line for
# line (the front end's states and the world streams' events at the same
# virtual times and frames): the front end on the sample disc walked by
# data/scripts/front_end_menu.input through its boot (the save-data check on
# its worker thread, the notices, the legal text and movie, the loading
# screen, the stage figure's streams) into the title, each run with a flash
# folder of its own. The save-data worker's sleeps, the movies' streams, the
# sound library's timer and the file worker's reads land at the same virtual
# times however busy the host is.
# Usage: repeat_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4
frames=1350
rm -rf repeat_disc repeat_1 repeat_2
sample_disc "$qmtool" "$sample" repeat_disc || exit 1
for run in $(seq $plays); do
  mkdir -p repeat_$run/flash
  "$quillmoor" --virtual-clock --lockstep --frames $frames --disc repeat_disc --flash repeat_$run/flash --input "$input" \
    --audio wav:repeat_$run/run.wav --screenshot repeat_$run/frames > repeat_$run/log.txt 2>&1
  status=$?
  run_check repeat_$run/log.txt $status || exit 1
done
grep -E 'front end: state|refused|no handler|console: ' repeat_1/log.txt
failed=0
shown=$(ls repeat_1/frames | wc -l)
[ "$shown" -gt $frames ] || { echo "run 1 wrote $shown frames"; failed=1; }
grep -q 'front end: state 19 -> 4' repeat_1/log.txt || { echo "run 1 did not reach the title"; failed=1; }
if [ $plays -eq 1 ]; then
  echo "played once"
  [ $failed -eq 0 ] && rm -rf repeat_1
  exit $failed
fi
differ=0 first=""
for f in $(ls repeat_1/frames); do
  if ! cmp -s "repeat_1/frames/$f" "repeat_2/frames/$f"; then
    differ=$((differ + 1))
    [ -n "$first" ] || first=$f
  fi
done
[ "$(ls repeat_2/frames | wc -l)" -eq "$shown" ] || { echo "the runs wrote $shown and $(ls repeat_2/frames | wc -l) frames"; failed=1; }
if [ $differ -eq 0 ]; then echo "same $shown frames"; else echo "$differ frames differ, the first $first"; failed=1; fi
if cmp -s repeat_1/run.wav repeat_2/run.wav; then echo "same WAV"; else echo "the WAVs differ"; failed=1; fi
if diff repeat_1/log.txt repeat_2/log.txt; then echo "same log"; else failed=1; fi
[ $failed -eq 0 ] && rm -rf repeat_1 repeat_2
exit $failed

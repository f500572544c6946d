#!/bin/sh
# The street cinematic of the sample city (city/cine.stream,
# data/scripts/city_cine.input): builds the sample disc, plays the city
# with the cinematic's stream for 1300 frames twice at once with a frame
# every 10, keeps the cinematic calls of each run and compares them with
# each other and with the reviewed log (times cut to the frame: the calls
# of one frame keep their order), and compares the named frames of the
# first run with their reviewed pictures (city_cine_LABEL.png in the golden
# directory); with UPDATE_GOLDENS set the frames are copied over the
# pictures.
# Arguments: qmtool, quillmoor, the sample's data directory, the input
# script, the reviewed log, the golden directory, then LABEL:FRAME for each
# picture.
set -e
qmtool=$1 quillmoor=$2 data=$3 input=$4 reviewed=$5 golden=$6
shift 6
rm -rf city_cine_disc city_cine_frames_1 city_cine_frames_2
"$qmtool" disc build "$data" city_cine_disc >/dev/null
for run in 1 2; do
  "$quillmoor" --virtual-clock --lockstep --frames 1300 --disc city_cine_disc --audio none \
    --screenshot city_cine_frames_$run --screenshot-every 10 --input "$input" \
    -launch city 'level*lights*hud*hud_en*sky*street*cine' >city_cine_full_$run.log 2>&1 &
done
wait
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' city_cine_full_1.log
for run in 1 2; do
  grep -E '^IGC |^SequenceInstance: |"city.cine[^"]*" (begin load|unload complete)' city_cine_full_$run.log |
    sed -E 's/^Quillmoor: frame [0-9]+, poll [0-9]+, sim [0-9]+ ms, game [0-9]+ ms: stream [0-9]+/stream/' >city_cine_$run.log
done
cmp -s city_cine_1.log city_cine_2.log && echo "cine: the two runs agree"
if cmp -s city_cine_1.log "$reviewed"; then
  echo "cine: same lines"
else
  diff "$reviewed" city_cine_1.log | head -40
  echo "cine: the lines differ"
fi
for f in "$@"; do
  n=${f%%:*} k=${f##*:}
  if [ -n "${UPDATE_GOLDENS:-}" ]; then cp "city_cine_frames_1/frame_$k.png" "$golden/city_cine_$n.png"; fi
  if "$qmtool" png compare "city_cine_frames_1/frame_$k.png" "$golden/city_cine_$n.png" >city_cine_compare.log 2>&1; then
    echo "frame $k ($n): same picture"
  else
    cat city_cine_compare.log
  fi
done

#!/bin/sh
# The player's one blow seen through (city/counter.stream,
# data/scripts/city_counter.input): copies the sample, gives the street's
# player his fist fight's settings (street_fist.sh), builds the disc, plays
# the city with the counter stream for 1150 frames with the transition and
# fight logs and a frame every 10, keeps the player's blows, his hurts, pain
# and recovery, the blows that land, and the gangster's fight machine's
# states and fight lines, compares them with the reviewed log and the named
# frames with their reviewed pictures (city_counter_LABEL.png in the golden
# directory); with UPDATE_GOLDENS set the frames are copied over the
# pictures.
# Arguments: qmtool, quillmoor, the sample's data directory, the input
# script, the reviewed log, the golden directory, then LABEL:FRAME for each
# picture.
set -e
qmtool=$1 quillmoor=$2 data=$3 input=$4 reviewed=$5 golden=$6
shift 6
rm -rf city_counter_sample city_counter_disc city_counter_frames
cp -r "$data" city_counter_sample
. "$(dirname "$0")/street_fist.sh"
street_fist city_counter_sample/streams/city/street.stream
"$qmtool" disc build city_counter_sample city_counter_disc >/dev/null
"$quillmoor" --virtual-clock --lockstep --frames 1150 --disc city_counter_disc --audio none -npctransitions -fights \
  --screenshot city_counter_frames --screenshot-every 10 --screenshot-marks --input "$input" \
  -launch city 'level*lights*street*people*counter' >city_counter_full.log 2>&1 || true
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' city_counter_full.log
grep -E '^Player: (h2h state|hit for|interrupted by the hit|pain|recover|stunned|dead)|^Sentient 000000(01|10): hits |^NPC 00000010: (MeleeStateMachine [0-9]+ |RecoverStateMachine)|^Fight: NPC 00000010' \
  city_counter_full.log >city_counter.log
if cmp -s city_counter.log "$reviewed"; then
  echo "counter: same lines"
else
  diff "$reviewed" city_counter.log | head -40
  echo "counter: the lines differ"
fi
for f in "$@"; do
  n=${f%%:*} k=${f##*:}
  if [ -n "${UPDATE_GOLDENS:-}" ]; then cp "city_counter_frames/frame_$k.png" "$golden/city_counter_$n.png"; fi
  if "$qmtool" png compare "city_counter_frames/frame_$k.png" "$golden/city_counter_$n.png" 12 >city_counter_compare.log 2>&1; then
    echo "frame $k ($n): same picture"
  else
    cat city_counter_compare.log
    echo "frame $k ($n): the pictures differ"
  fi
done

#!/bin/sh
# A city run of onlookers: builds the disc, plays the city with the given
# streams for the given frames with the transition, senses and fight logs and a
# frame every 10, keeps the lines the pattern picks, compares them with the
# reviewed log and compares the named frames with their reviewed pictures
# (NAME_LABEL.png in the golden directory); with UPDATE_GOLDENS set the
# frames are copied over the pictures.
# Arguments: qmtool, quillmoor, the sample's data directory, the run's name,
# the streams to launch, the frames to play, the pattern of the kept lines,
# the reviewed log, the golden directory, then LABEL:FRAME for each picture.
# ONLOOKERS_INPUT, when set, names the input script the run plays.
set -e
qmtool=$1 quillmoor=$2 data=$3 name=$4 streams=$5 frames=$6 pattern=$7 reviewed=$8 golden=$9
shift 9
rm -rf "${name}_disc" "${name}_frames"
"$qmtool" disc build "$data" "${name}_disc" >/dev/null
"$quillmoor" --virtual-clock --lockstep --frames "$frames" --disc "${name}_disc" --audio none -npctransitions -npcsenses -fights \
  ${ONLOOKERS_INPUT:+--input "$ONLOOKERS_INPUT"} \
  --screenshot "${name}_frames" --screenshot-every 10 --screenshot-marks \
  -launch city "$streams" >"${name}_full.log" 2>&1 || true
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' "${name}_full.log"
grep -E "$pattern" "${name}_full.log" >"${name}.log" || true
if cmp -s "${name}.log" "$reviewed"; then
  echo "$name: same lines"
else
  diff "$reviewed" "${name}.log" | head -40
  echo "$name: the lines differ"
fi
for f in "$@"; do
  n=${f%%:*} k=${f##*:}
  if [ -n "${UPDATE_GOLDENS:-}" ]; then cp "${name}_frames/frame_$k.png" "$golden/${name}_$n.png"; fi
  if "$qmtool" png compare "${name}_frames/frame_$k.png" "$golden/${name}_$n.png" 12 >"${name}_compare.log" 2>&1; then
    echo "frame $k ($n): same picture"
  else
    cat "${name}_compare.log"
    echo "frame $k ($n): the pictures differ"
  fi
done

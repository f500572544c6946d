#!/bin/sh
# A run of content the sample city carries itself (the cinematic, the
# in-game video): builds the sample disc, plays the city with the given
# streams twice at once with a frame every 10, keeps the lines of each run
# that match the pattern (the stream manager's lines cut to the stream's
# name: their frame and times vary with the host) and compares them with
# each other and with the reviewed log, and compares the named frames of
# the first run with their reviewed pictures (city_NAME_LABEL.png in the
# golden directory); with UPDATE_GOLDENS set the frames are copied over the
# pictures.
# Arguments: qmtool, quillmoor, the sample's data directory, the run's name,
# the streams to launch, the number of frames, the pattern of the lines
# kept (extended), the input script, the reviewed log, the golden
# directory, then LABEL:FRAME for each picture. CITY_RUN_ARGS, when set,
# adds program arguments (before the launch); each run then keeps its flash
# memory in a folder of its own, empty at the start (OWN_FLASH set does the
# same without arguments). With START=-map the
# city is the map the front end's new game starts (the input script goes
# through the front end) instead of being launched at once; SCREENSHOT_EVERY
# sets the frames between pictures (10 by default).
set -e
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 data=$3 name=$4 streams=$5 frames=$6 pattern=$7 input=$8 reviewed=$9
shift 9
golden=$1
shift
run=city_$name
rm -rf ${run}_disc ${run}_frames_1 ${run}_frames_2 ${run}_flash_1 ${run}_flash_2
"$qmtool" disc build "$data" ${run}_disc >/dev/null
for n in $(seq $plays); do
  flash=
  [ -n "${CITY_RUN_ARGS:-}${OWN_FLASH:-}" ] && flash="--flash ${run}_flash_$n"
  # shellcheck disable=SC2086
  "$quillmoor" --virtual-clock --lockstep --frames "$frames" --disc ${run}_disc --audio none $flash \
    --screenshot ${run}_frames_$n --screenshot-every "${SCREENSHOT_EVERY:-10}" --input "$input" \
    ${CITY_RUN_ARGS:-} "${START:--launch}" city "$streams" >${run}_full_$n.log 2>&1 &
  eval "pid_$n=\$!"
done
run_wait $pid_1 ${run}_full_1.log
[ $plays -eq 1 ] || run_wait $pid_2 ${run}_full_2.log
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' ${run}_full_1.log
for n in $(seq $plays); do
  grep -E "$pattern" ${run}_full_$n.log |
    sed -E 's/^Quillmoor: frame [0-9]+, poll [0-9]+, sim [0-9]+ ms, game [0-9]+ ms: stream [0-9]+/stream/' >${run}_$n.log
done
if [ $plays -eq 1 ]; then
  echo "$name: played once"
else
  cmp -s ${run}_1.log ${run}_2.log && echo "$name: the two runs agree"
fi
if cmp -s ${run}_1.log "$reviewed"; then
  echo "$name: same lines"
else
  diff "$reviewed" ${run}_1.log | head -40
  echo "$name: the lines differ"
fi
for f in "$@"; do
  n=${f%%:*} k=${f##*:}
  if [ -n "${UPDATE_GOLDENS:-}" ]; then cp "${run}_frames_1/frame_$k.png" "$golden/${run}_$n.png"; fi
  if "$qmtool" png compare "${run}_frames_1/frame_$k.png" "$golden/${run}_$n.png" >${run}_compare.log 2>&1; then
    echo "frame $k ($n): same picture"
  else
    cat ${run}_compare.log
  fi
done

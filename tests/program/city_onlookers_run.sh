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
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/shots_compare.sh"
qmtool=$1 quillmoor=$2 data=$3 name=$4 streams=$5 frames=$6 pattern=$7 reviewed=$8 golden=$9
shift 9
rm -rf "${name}_disc" "${name}_frames"
"$qmtool" disc build "$data" "${name}_disc" >/dev/null
status=0
"$quillmoor" --virtual-clock --lockstep --frames "$frames" --disc "${name}_disc" --audio none -npctransitions -npcsenses -fights \
  ${ONLOOKERS_INPUT:+--input "$ONLOOKERS_INPUT"} \
  --screenshot "${name}_frames" --screenshot-every 10 --screenshot-marks \
  -launch city "$streams" >"${name}_full.log" 2>&1 || status=$?
run_check "${name}_full.log" $status
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' "${name}_full.log"
grep -E "$pattern" "${name}_full.log" >"${name}.log" || true
compare_log "$name" "${name}.log" "$reviewed"
compare_frames "${name}_frames" "$golden/${name}_" "$@"

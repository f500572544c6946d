#!/bin/sh
# The city's hostage situation (hostage.stream), headless on the virtual
# clock in lockstep mode, run twice: placed logic asks the gangster to take
# the passer-by ahead of him hostage with the situation's options, and he
# stalks, grabs and holds him, faces the player through the standoff and
# ends it as the options say, while a passer-by off the pavements flees the
# shots to a parked car's cover node and cowers there. Each run logs every
# state change of the NPCs' machines ("-npctransitions"); the gangster's,
# the hostage's and the passer-by's lines must equal the reviewed log, and
# the two runs must give the same frames byte for byte and the same log line
# for line. The first run's frames are kept in hostage_frames for
# program_city_hostage_frames.
# Usage: city_hostage_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT REVIEWED_LOG
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 reviewed=$5
frames=1300
rm -rf hostage_disc hostage_1 hostage_2 hostage_frames
sample_disc "$qmtool" "$sample" hostage_disc || exit 1
for run in $(seq $plays); do
  mkdir -p hostage_$run/frames
  "$quillmoor" --virtual-clock --lockstep --frames $frames --disc hostage_disc --audio none --input "$input" \
    --screenshot hostage_$run/frames --screenshot-every 20 \
    -launch city 'level*lights*street*people*gunfight*decisions*hostage' -npctransitions > hostage_$run/log.txt 2>&1
  status=$?
  run_check hostage_$run/log.txt $status || exit 1
  # The gangster (00000012), his hostage (00000013) and the passer-by who
  # flees to the parked car's cover (00000015).
  grep -E '^NPC 0000001[235]: ' hostage_$run/log.txt > hostage_$run/transitions.txt
done
grep -E 'refused|no handler|is not known|does not exist|console: ' hostage_1/log.txt
cp -r hostage_1/frames hostage_frames
. "$(dirname "$0")/two_runs.sh"
two_runs_compare hostage "$reviewed"

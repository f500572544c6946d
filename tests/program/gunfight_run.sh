#!/bin/sh
# The city's gunfight, headless on the virtual clock in lockstep mode, run
# twice: the player picks up the range's revolver and fires into the first
# pane; the street's armed gangsters hear it and go into the fight. Each run
# logs every state change of the NPCs' machines ("-npctransitions"); the
# armed gangsters' lines must equal the reviewed log, and the two runs must
# give the same frames byte for byte and the same log line for line.
# Usage: gunfight_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT REVIEWED_LOG
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 reviewed=$5
frames=1000
rm -rf gunfight_disc gunfight_1 gunfight_2
sample_disc "$qmtool" "$sample" gunfight_disc || exit 1
for run in $(seq $plays); do
  mkdir -p gunfight_$run/frames
  "$quillmoor" --virtual-clock --lockstep --frames $frames --disc gunfight_disc --input "$input" \
    --screenshot gunfight_$run/frames --screenshot-every 8 \
    -launch city 'level*lights*street*people*range*gunfight' -playerspawn '{33017EC1-0000-0000-0000-000000000020}' \
    -npctransitions > gunfight_$run/log.txt 2>&1
  status=$?
  run_check gunfight_$run/log.txt $status || exit 1
  # The armed gangsters: the street's three beyond the canal (00000006 at
  # 60 m and 0000000a at 108 m with pistols, 00000008 at 84 m with the
  # automatic), the range's two (00000010 with the pistol, 00000011 with
  # the automatic) and the gunfight stream's one (0000001a, a pistol with a
  # clip of 3).
  grep -E '^NPC 000000(06|08|0a|10|11|1a): ' gunfight_$run/log.txt > gunfight_$run/transitions.txt
done
grep -E '^(PlayerSpawn|Item |Gun |BulletAttack|Player: hit)|refused|no handler|is not known|does not exist|console: ' gunfight_1/log.txt
. "$(dirname "$0")/two_runs.sh"
two_runs_compare gunfight "$reviewed"

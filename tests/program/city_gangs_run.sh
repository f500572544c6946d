#!/bin/sh
# The street's gangs, headless on the virtual clock in lockstep mode. On the
# disc's latency model (no input) the gangs' stream asks for its three
# models, whose streams load over several frames, and the budget's counters
# show three model loads and eight people; without it, the gunfight's input
# (the player picks up the range's revolver and fires) brings an armed
# gangster of the Pelizzo (0000001a) into the fight: "combatAIInit" (state
# 32) of the combat NPC's main machine. Each leg runs twice and must give
# the same lines.
# Usage: city_gangs_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4
rm -rf city_gangs_disc city_gangs_*.log
sample_disc "$qmtool" "$sample" city_gangs_disc || exit 1
launch='level*lights*street*people*range*people\gangs'
spawn='{33017EC1-0000-0000-0000-000000000020}'
failed=0
for run in $(seq $plays); do
  "$quillmoor" --virtual-clock --lockstep --disc-latency --frames 200 --stats --disc city_gangs_disc --audio none \
    -npcbudget -launch city "$launch" -playerspawn "$spawn" > city_gangs_latency_$run.full.log 2>&1
  run_check city_gangs_latency_$run.full.log $? || failed=1
  grep -E '^NPCManager|people.(gangs_street|pelizzo|rival|officer).str. (begin load|all dispatched)|stats: (people|cars)|refused|no handler|is not known|does not exist|exit code' \
    city_gangs_latency_$run.full.log > city_gangs_latency_$run.log
  "$quillmoor" --virtual-clock --lockstep --frames 800 --disc city_gangs_disc --audio none --input "$input" \
    -npctransitions -launch city "$launch" -playerspawn "$spawn" > city_gangs_fight_$run.full.log 2>&1
  run_check city_gangs_fight_$run.full.log $? || failed=1
  grep -E '^NPC 0000001a: CombatNPCStateMachine|^Item "revolver"|refused|no handler|is not known|does not exist|exit code' \
    city_gangs_fight_$run.full.log > city_gangs_fight_$run.log
done
cat city_gangs_latency_1.log
grep -m1 'NPC 0000001a: CombatNPCStateMachine [0-9]* -> 32 ' city_gangs_fight_1.log && echo "0000001a: combatAIInit"
grep -E '^Item|exit code' city_gangs_fight_1.log
for leg in latency fight; do
  [ $plays -eq 1 ] && { echo "$leg: played once"; continue; }
  cmp -s city_gangs_${leg}_1.log city_gangs_${leg}_2.log && echo "$leg: same lines" || { echo "$leg: the runs differ"; failed=1; }
done
exit $failed

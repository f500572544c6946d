#!/bin/sh
# The onlookers (city/fight_crowd.stream): builds the disc, plays the city
# with their stream for 1800 frames with the transition and fight logs,
# keeps the two onlookers' root and gathering states and their fight lines
# (the gathering's) and compares them with the reviewed log.
# Arguments: qmtool, quillmoor, the sample's data directory, the reviewed log.
set -e
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/shots_compare.sh"
qmtool=$1 quillmoor=$2 data=$3 reviewed=$4
rm -rf city_fight_crowd_disc
"$qmtool" disc build "$data" city_fight_crowd_disc >/dev/null
status=0
"$quillmoor" --virtual-clock --lockstep --frames 1800 --disc city_fight_crowd_disc --audio none -npctransitions -fights \
  -launch city 'level*lights*street*people*fight_crowd' >city_fight_crowd_full.log 2>&1 || status=$?
run_check city_fight_crowd_full.log $status
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' city_fight_crowd_full.log
grep -E '^NPC 0000001[01]: (InnocentStateMachine [0-9]+ -> 11|InnocentStateMachine 11 -> |GatherStateMachine )|^Fight: NPC 0000001[01]' \
  city_fight_crowd_full.log >city_fight_crowd.log
compare_log crowd city_fight_crowd.log "$reviewed"

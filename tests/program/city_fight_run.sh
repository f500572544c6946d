#!/bin/sh
# The city's fist fight (city/fight.stream): builds the disc, plays the
# city with the fight's stream for 2400 frames with the transition and
# fight logs, keeps the four fighters' root states, the starts of their
# melee and supporter machines, their fight lines and their blows (the
# street's pedestrian turns left out: the calm fighters pass through
# "pedestrian" every frame until the fight starts) and compares them with
# the reviewed log.
# Arguments: qmtool, quillmoor, the sample's data directory, the reviewed log.
set -e
qmtool=$1 quillmoor=$2 data=$3 reviewed=$4
rm -rf city_fight_disc
"$qmtool" disc build "$data" city_fight_disc >/dev/null
"$quillmoor" --virtual-clock --lockstep --frames 2400 --disc city_fight_disc --audio none -npctransitions -fights \
  -launch city 'level*lights*street*people*fight' >city_fight_full.log 2>&1 || true
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' city_fight_full.log
grep -E '^NPC 0000001[0-3]: (CombatNPCStateMachine [0-9]+ |MeleeStateMachine starts|NPCMeleeSupporterSM starts)|^Fight: |^Sentient 0000001[0-3]: hits ' \
  city_fight_full.log | grep -v 'pedestrian' >city_fight.log
if cmp -s city_fight.log "$reviewed"; then
  echo "fight: same lines"
else
  diff "$reviewed" city_fight.log | head -40
  echo "fight: the lines differ"
fi

#!/bin/sh
# The city's fist fight (city/fight.stream): builds the disc, plays the
# city with the fight's stream for 2400 frames with the transition and
# fight logs, keeps the four fighters' root states, the starts of their
# melee and supporter machines, their fight lines and their blows (the
# street's pedestrian turns left out: the calm fighters pass through
# "pedestrian" every frame until the fight starts) and compares them with
# the reviewed log.
# The same run keeps a frame every 10 and compares four with their reviewed
# pictures: frame 440, after the level's flight, the Rubecca and a Pelizzo
# trading blows while the two other Pelizzo circle round them a few metres
# off as supporters; 450, the fighters at close quarters as the Pelizzo
# blocks; 460, a blow raised in the counter that follows; 660, the Rubecca
# lying in his death at the others' feet. With UPDATE_GOLDENS set the frames are copied over the
# pictures.
# Arguments: qmtool, quillmoor, the sample's data directory, the reviewed
# log, the golden directory.
set -e
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/shots_compare.sh"
qmtool=$1 quillmoor=$2 data=$3 reviewed=$4 golden=$5
rm -rf city_fight_disc city_fight_frames
"$qmtool" disc build "$data" city_fight_disc >/dev/null
status=0
"$quillmoor" --virtual-clock --lockstep --frames 2400 --disc city_fight_disc --audio none -npctransitions -fights \
  --screenshot city_fight_frames --screenshot-every 10 \
  -launch city 'level*lights*street*people*fight' >city_fight_full.log 2>&1 || status=$?
run_check city_fight_full.log $status
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' city_fight_full.log
grep -E '^NPC 0000001[0-3]: (CombatNPCStateMachine [0-9]+ |MeleeStateMachine starts|NPCMeleeSupporterSM starts)|^Fight: |^Sentient 0000001[0-3]: hits ' \
  city_fight_full.log | grep -v 'pedestrian' >city_fight.log
compare_log fight city_fight.log "$reviewed"
compare_frames city_fight_frames "$golden/" city_melee_ring:00440 city_fight_block:00450 city_fight_counter:00460 \
  city_fight_down:00660

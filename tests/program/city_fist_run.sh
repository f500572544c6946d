#!/bin/sh
# The player's fist fight on the street (city/fist.stream,
# data/scripts/city_fist.input): copies the sample, gives the street's
# player his fist fight's settings (reach, blows, the lock's strafe range
# that lets him into the fight, tracking, pain and recovery: the hand-to-hand
# map's values), builds the disc, plays the city with the
# fist stream for 1500 frames with the transition and fight logs and a
# frame every 10, keeps the player's hand-to-hand lines, the blows that
# land, the gangster's combat states, his fight lines and his pain and
# recovery (his turns through "pedestrian" before the fight left out: the
# calm gangster passes through it every frame), compares them with the
# reviewed log and compares the named frames with their reviewed pictures
# (city_fist_LABEL.png in the golden directory); with UPDATE_GOLDENS set
# the frames are copied over the pictures.
# Arguments: qmtool, quillmoor, the sample's data directory, the input
# script, the reviewed log, the golden directory, then LABEL:FRAME for each
# picture.
set -e
. "$(dirname "$0")/shots_compare.sh"
qmtool=$1 quillmoor=$2 data=$3 input=$4 reviewed=$5 golden=$6
shift 6
. "$(dirname "$0")/street_fist.sh"
street_fist_play city_fist 1500 fist
grep -E '^Player: (h2h (queued|state)|hit for|stunned|dead)|^Sentient 000000(01|10): hits |^NPC 00000010: (CombatNPCStateMachine [0-9]+ |MeleeStateMachine starts|RecoverStateMachine)|^Fight: NPC 00000010' \
  city_fist_full.log | grep -v 'pedestrian' >city_fist.log
compare_log fist city_fist.log "$reviewed"
compare_frames city_fist_frames "$golden/city_fist_" "$@"

#!/bin/sh
# The player's one blow seen through (city/counter.stream,
# data/scripts/city_counter.input): copies the sample, gives the street's
# player his fist fight's settings (street_fist.sh), builds the disc, plays
# the city with the counter stream for 1150 frames with the transition and
# fight logs and a frame every 10, keeps the player's blows, his hurts, pain
# and recovery, the blows that land, and the gangster's fight machine's
# states and fight lines, compares them with the reviewed log and the named
# frames with their reviewed pictures (city_counter_LABEL.png in the golden
# directory); with UPDATE_GOLDENS set the frames are copied over the
# pictures.
# Arguments: qmtool, quillmoor, the sample's data directory, the input
# script, the reviewed log, the golden directory, then LABEL:FRAME for each
# picture.
set -e
. "$(dirname "$0")/shots_compare.sh"
qmtool=$1 quillmoor=$2 data=$3 input=$4 reviewed=$5 golden=$6
shift 6
. "$(dirname "$0")/street_fist.sh"
street_fist_play city_counter 1150 counter
grep -E '^Player: (h2h state|hit for|interrupted by the hit|pain|recover|stunned|dead)|^Sentient 000000(01|10): hits |^NPC 00000010: (MeleeStateMachine [0-9]+ |RecoverStateMachine)|^Fight: NPC 00000010' \
  city_counter_full.log >city_counter.log
compare_log counter city_counter.log "$reviewed"
compare_frames city_counter_frames "$golden/city_counter_" "$@"

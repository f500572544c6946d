#!/bin/sh
# Frames of the city's fist fight (city/fight.stream) watched from the
# street's own start: plays 1000 frames with a frame every 10,
# checks that the fighters' lines are the reviewed fight's
# (tests/program/city_fight.log) and compares three frames with their
# reviewed pictures: frame 550, the fighters at close quarters as a
# Pelizzo blocks; frame 560, a blow raised in the counter that follows;
# frame 770, the Rubecca lying in his death beside the others. With UPDATE_GOLDENS set the frames are copied over the pictures.
# Arguments: qmtool, quillmoor, the sample's data directory, the reviewed
# log, the golden directory.
set -e
qmtool=$1 quillmoor=$2 data=$3 reviewed=$4 golden=$5
rm -rf city_fight_frames_disc city_fight_frames
"$qmtool" disc build "$data" city_fight_frames_disc >/dev/null
"$quillmoor" --virtual-clock --lockstep --frames 1000 --disc city_fight_frames_disc --audio none \
  --screenshot city_fight_frames --screenshot-every 10 -npctransitions -fights \
  -launch city 'level*lights*street*people*fight' \
  >city_fight_frames_full.log 2>&1 || true
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' city_fight_frames_full.log
grep -E '^NPC 0000001[0-3]: (CombatNPCStateMachine [0-9]+ |MeleeStateMachine starts|NPCMeleeSupporterSM starts)|^Fight: |^Sentient 0000001[0-3]: hits ' \
  city_fight_frames_full.log | grep -v 'pedestrian' >city_fight_frames.log
if cmp -s city_fight_frames.log "$reviewed"; then
  echo "fight: same lines"
else
  diff "$reviewed" city_fight_frames.log | head -40
  echo "fight: the lines differ"
fi
for f in block:00550 counter:00560 down:00770; do
  n=${f%%:*} k=${f##*:}
  if [ -n "$UPDATE_GOLDENS" ]; then cp city_fight_frames/frame_$k.png "$golden/city_fight_$n.png"; fi
  if "$qmtool" png compare city_fight_frames/frame_$k.png "$golden/city_fight_$n.png" 12 >city_fight_frames_compare.log 2>&1; then
    echo "frame $k ($n): same picture"
  else
    cat city_fight_frames_compare.log
    echo "frame $k ($n): the pictures differ"
  fi
done

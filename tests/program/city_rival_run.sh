#!/bin/sh
# The range's rival (data/scripts/city_rival.input): a copy of the sample
# whose city score document gains the rival's events (city_rival/rival.score)
# and whose range gangsters name them as their first-hit and death events.
# The player, started at the range, walks onto the revolver and fires
# through the first pane until a shot finds the Pelizzo behind it: the
# first hit raises his respect and the family's vendetta to the war level,
# and the war starts. The log keeps the score keeper's, the families' and
# the ledger's lines; frame 550 is compared with its reviewed picture: the
# "+5" respect fanfare, the war's element with the vendetta level and the
# war's 40:00 timer. With UPDATE_GOLDENS set the frame is copied over the
# picture.
# With "past" as the seventh argument the run goes past the war's start: the
# Pelizzo are weaker (20 health, every body zone taking full damage), so the
# first hit kills: his death's event raises the vendetta again (level 2) and
# takes a point off the war; the clock is forced to 23:20 (city/midnight.stream
# launched as well) and the ledger's payday comes at game midnight while the
# player still stands (the other Pelizzo, whose shots the fallen one no longer
# stops, has him low by then). Frame 580, once the dead one has fallen, shows
# the kill's "+25" (both events' respect) and the war's element; it is
# compared with city_rival_kill.png.
# With "vendetta" the war waits for a vendetta of 600 (the document gains
# its mobwar_start_level): the first hit's 250 raises the vendetta to level
# 1 without a war, and the mob-war display shows the change; frame 620 is
# compared with city_rival_vendetta.png.
# Arguments: qmtool, quillmoor, the sample's data directory, the rival's
# directory, the input script, the golden directory [, past | vendetta].
set -e
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 data=$3 rival=$4 input=$5 golden=$6 mode=${7:-}
run=city_rival_run streams='level*hud*sky*lights*street*people*range*territory' frames=560 picture=city_rival_war
shot=550
if [ "$mode" = past ]; then
  run=city_rival_past_run streams="$streams*midnight" frames=900 picture=city_rival_kill shot=580
elif [ "$mode" = vendetta ]; then
  run=city_rival_vendetta_run shot=620 frames=620 picture=city_rival_vendetta
fi
rm -rf $run && mkdir $run && cd $run
cp -r "$data" sample
cat "$rival/rival.score" >>sample/streams/city/score/city.score
if [ "$mode" = vendetta ]; then printf 'score mobwar_start_level 600\nend\n' >>sample/streams/city/score/city.score; fi
sed -i -e 's/^      guid physicsResource {C15AB000-0000-0000-0000-000000000001}$/&\n      word deathScoreEvent 0xE20AF9D2/' \
  -e 's/^      attributes "NPC"$/&\n      word firstTimeDamagedScoreEvent 0x21B23E1E/' sample/streams/city/range.stream
echo "rival: $(grep -c 'ScoreEvent 0x' sample/streams/city/range.stream) score events named"
if [ "$mode" = past ]; then
  sed -i -e 's/^      word firstTimeDamagedScoreEvent 0x21B23E1E$/&\n      float 45 1\n      float 46 1\n      float 47 1\n      float 48 1\n      float 49 1/' \
    -e 's/^      float initialHealth 120$/      float initialHealth 20/' sample/streams/city/range.stream
  sed -i 's/^      word 4 0x00000000$/      word 4 0x14000000/' sample/streams/city/midnight.stream
  echo "rival: $(grep -c 'initialHealth 20$' sample/streams/city/range.stream) weaker, clock $(grep -c 'word 4 0x14000000' sample/streams/city/midnight.stream)"
fi
"$qmtool" disc build sample disc >/dev/null
status=0
"$quillmoor" --virtual-clock --lockstep --frames $frames --disc disc --screenshot frames --screenshot-every $shot \
  --input "$input" -launch city "$streams" \
  -playerspawn '{33017EC1-0000-0000-0000-000000000020}' >city_rival.log 2>&1 || status=$?
run_check city_rival.log $status
grep -E '^(ScoreKeeper|ScoreWatcherEntity|Families|MoneyLedger|SetTimeOfDay)|^Player: dead|resource refused|no handler for type|is not known|does not exist|exit code' \
  city_rival.log
frame=frames/frame_$(printf '%05d' $shot).png
if [ -n "${UPDATE_GOLDENS:-}" ]; then cp $frame "$golden/$picture.png"; fi
if "$qmtool" png compare $frame "$golden/$picture.png" 12 >compare.log 2>&1; then
  echo "frame $shot: same picture"
else
  cat compare.log
fi

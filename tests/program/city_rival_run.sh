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
# Arguments: qmtool, quillmoor, the sample's data directory, the rival's
# directory, the input script, the golden directory.
set -e
qmtool=$1 quillmoor=$2 data=$3 rival=$4 input=$5 golden=$6
rm -rf city_rival_run && mkdir city_rival_run && cd city_rival_run
cp -r "$data" sample
cat "$rival/rival.score" >>sample/streams/city/score/city.score
sed -i -e 's/^      guid physicsResource {C15AB000-0000-0000-0000-000000000001}$/&\n      word deathScoreEvent 0xE20AF9D2/' \
  -e 's/^      attributes "NPC"$/&\n      word firstTimeDamagedScoreEvent 0x21B23E1E/' sample/streams/city/range.stream
echo "rival: $(grep -c 'ScoreEvent 0x' sample/streams/city/range.stream) score events named"
"$qmtool" disc build sample disc >/dev/null
"$quillmoor" --virtual-clock --lockstep --frames 560 --disc disc --screenshot frames --screenshot-every 550 \
  --input "$input" -launch city 'level*hud*sky*lights*street*people*range*territory' \
  -playerspawn '{33017EC1-0000-0000-0000-000000000020}' >city_rival.log 2>&1 || true
grep -E '^(ScoreKeeper|ScoreWatcherEntity|Families|MoneyLedger|SetTimeOfDay)|resource refused|no handler for type|is not known|does not exist|exit code' \
  city_rival.log
if [ -n "${UPDATE_GOLDENS:-}" ]; then cp frames/frame_00550.png "$golden/city_rival_war.png"; fi
if "$qmtool" png compare frames/frame_00550.png "$golden/city_rival_war.png" 12 >compare.log 2>&1; then
  echo "frame 550: same picture"
else
  cat compare.log
fi

#!/bin/sh
# The club's owner pressed into giving in (data/scripts/city_club_owner.input)
# on a copy of the sample disc: the club's hall (tests/program/business), its
# front (tests/program/club) and its owner (tests/program/club_owner) are
# added with their table-of-contents records, the club's building is taken
# out of the copy's business.stream (the hall's stream holds it) and the
# business road is put off past the run's end, so only the owner's giving in
# takes the club over. The city's score document gains the event of a
# takeover from a pressured owner (club_owner/club_owner.score). The player,
# started before the club's door, steps into the hall up to the owner
# standing on its interior floor (both inside, so the owner sees him), locks
# the revolver on him until he is in his zone, talks and takes "Pay up": the
# player's entering names the venue and the takeover's score event
# (respect, the Maldessi vendetta), its ledger line (the owner's multiplier
# on the club's take of 1000), the neighbourhood's buildings by family, the
# front message and the take paid are logged once A has closed the
# takeover's first-time card. Prints the lines, then compares frame 1325
# (the cash of 2,000 with the take's "1,500" under it, the respect's "+25"
# and the venue's name over the indoor minimap) with its reviewed picture
# city_club_owner.png (with UPDATE_GOLDENS set it is copied over it).
# Arguments: qmtool, quillmoor, the sample's data directory, the hall's,
# the front's and the owner's stream directories, the input script, the
# golden directory.
set -e
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/club_copy.sh"
qmtool=$1 quillmoor=$2 data=$3 hall=$4 front=$5 owner=$6 input=$7 golden=$8
rm -rf city_club_owner_run && mkdir city_club_owner_run && cd city_club_owner_run
club_copy "$hall" "$front" 1000
cp "$owner/club_owner.stream" sample/streams/city/
cat "$owner/club_owner.score" >>sample/streams/city/score/city.score
sed -i 's/^    record "club_front" id 0xC17E0390$/&\n    record "club_owner" id 0xC17E0600/' sample/streams/city/level.stream
grep -c 0xC17E0600 sample/streams/city/level.stream >/dev/null
"$qmtool" disc build sample disc >/dev/null
status=0
"$quillmoor" --virtual-clock --lockstep --frames 1330 --disc disc --audio none \
  --screenshot frames --screenshot-every 1325 --input "$input" \
  -launch city 'level*lights*hud*hud_en*street*sky*people*territory*business*club_room*club_front*pressure*club_owner' \
  -playerspawn '{D1067EC1-0000-0000-0000-000000000001}' -npcpressure >full.log 2>&1 || status=$?
run_check full.log $status
grep -E '^(Buildings: (business 0xC17E0201|the player enters venue 87)|Neighborhoods: (neighbourhood|buildings)|ScoreKeeper: (event|  )|Families|MoneyLedger|Player: face to face (choice|decision|over)|NPC 00000[0-9a-f]+: (pressure (in|above)|business))|resource refused|no handler for type|is not known|does not exist|exit code' full.log
if [ -n "${UPDATE_GOLDENS:-}" ]; then cp frames/frame_01325.png "$golden/city_club_owner.png"; fi
if "$qmtool" png compare frames/frame_01325.png "$golden/city_club_owner.png" >compare.log 2>&1; then
  echo "frame 1325: same picture"
else
  cat compare.log
fi

#!/bin/sh
# The club's road walked by the player (data/scripts/city_business.input) on
# a copy of the sample disc: the club's hall (tests/program/business: the
# club's building with its interior floor, its two door leaves and its reward
# safe) and the club's front (tests/program/club: its sign and two windows)
# are added with their table-of-contents records, and the club's building is
# taken out of the copy's business.stream (the hall's stream holds it, so the
# floor's zone leads to the club's venue). In the copy the business road comes
# after 40 s instead of 0.5 s, no longer walks into the club for the player,
# and forces the clock 6 s after the bomb instead of at once. The player walks
# from the street into the hall and back out before the road takes the club
# over and bombs it; the forced clock then sends the queued repair. The run is
# played twice side by side; their building and door lines and frames must be
# the same. Prints the lines of the first run, then compares its frame 550
# (the player standing in the hall, the safe by the wall) with its reviewed
# picture (with UPDATE_GOLDENS set it is copied over it).
# Arguments: qmtool, quillmoor, the sample's data directory, the hall's
# stream directory, the front's stream directory, the input script, the
# golden directory.
set -e
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/shots_compare.sh"
. "$(dirname "$0")/club_copy.sh"
qmtool=$1 quillmoor=$2 data=$3 hall=$4 front=$5 input=$6 golden=$7
rm -rf city_business_run && mkdir city_business_run && cd city_business_run
club_copy "$hall" "$front" 40
sed -i -e 's/^      text [35] "iMsgClubEnter"$/      text 3 "iMsgClubRoadDoesNotEnter"/' \
  -e '/^      text 15 "iMsgBusinessSetClock"$/{n;s/^      float 16 0\.0$/      float 16 6.0/}' \
  -e '/^      word 3 0x17000000$/{n;s/^      word 4 0x00000000$/      word 4 0x3B000000/}' sample/streams/city/business.stream
! grep -q '"iMsgClubEnter"' sample/streams/city/business.stream
grep -c '^      float 16 6.0$' sample/streams/city/business.stream >/dev/null
grep -c '^      word 4 0x3B000000$' sample/streams/city/business.stream >/dev/null
"$qmtool" disc build sample disc >/dev/null
for run in $(seq $plays); do
  "$quillmoor" --virtual-clock --lockstep --frames 1500 --disc disc --audio none \
    --screenshot frames_$run --screenshot-every 50 --input "$input" \
    -launch city 'level*lights*hud*street*sky*territory*business*club_room*club_front' \
    -playerspawn '{38037EC1-0000-0000-0000-000000000001}' >full_$run.log 2>&1 &
  eval "pid_$run=\$!"
done
run_wait $pid_1 full_1.log
[ $plays -eq 1 ] || run_wait $pid_2 full_2.log
for run in $(seq $plays); do
  grep -E '^(Buildings: (business 0xC17E0201|the player enters venue 87|venue 87)|Door |SetTimeOfDay|MoneyLedger: payday|Neighborhoods: neighbourhood)' full_$run.log >lines_$run.txt || true
done
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' full_1.log
cat lines_1.txt
if [ $plays -eq 1 ]; then
  echo "business: played once"
else
  same=yes
  cmp -s lines_1.txt lines_2.txt || same=no
  for frame in frames_1/*.png; do cmp -s "$frame" "frames_2/${frame#frames_1/}" || same=no; done
  if [ $same = yes ]; then echo "business: the two runs agree"; else echo "business: the two runs differ"; fi
fi
compare_shots "$golden" frames_1 "00550 city_business_hall" "01450 city_business_payday"

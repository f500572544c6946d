#!/bin/sh
# The club's front in the city (tests/program/club: the club's sign and two
# of its windows with their metamodels, bound to the club of business.stream,
# and a spawn point facing them, added to a copy of the sample disc with its
# table-of-contents record, so that the sample disc's own runs keep their
# timing). In the copy the business road comes after 16 s instead of 0.5 s
# and forces no clock, so the player stands before the open club first; the
# road then takes the club over and bombs it. The run is played twice side by
# side; their building lines and frames 400 and 600 must be the same. Prints
# the building lines of the first run, then compares its frame 400 (the green
# "open" board, both panes whole) and 600 (the board on fire, both panes
# burst) with their reviewed pictures (with UPDATE_GOLDENS set they are copied
# over them).
# Arguments: qmtool, quillmoor, the sample's data directory, the stream's
# directory, the golden directory.
set -e
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/shots_compare.sh"
qmtool=$1 quillmoor=$2 data=$3 stream=$4 golden=$5
rm -rf city_club_front_run && mkdir city_club_front_run && cd city_club_front_run
cp -r "$data" sample
cp -r "$stream/." sample/streams/city/
sed -i 's/^    record .business. id 0xC17E0250$/&\n    record "club_front" id 0xC17E0390/' sample/streams/city/level.stream
sed -i -e '/^      text 0 "iMsgBusinessRoad"$/{n;s/^      float 1 0\.5$/      float 1 16/}' \
  -e 's/^      text 15 "iMsgBusinessSetClock"$/      text 15 "iMsgClubFrontKeepsTheClock"/' sample/streams/city/business.stream
grep -c 0xC17E0390 sample/streams/city/level.stream >/dev/null
grep -c '"iMsgClubFrontKeepsTheClock"' sample/streams/city/business.stream >/dev/null
grep -c '^      float 1 16$' sample/streams/city/business.stream >/dev/null
"$qmtool" disc build sample disc >/dev/null
for run in $(seq $plays); do
  "$quillmoor" --virtual-clock --lockstep --frames 650 --disc disc --audio none \
    --screenshot frames_$run --screenshot-every 100 \
    -launch city 'level*lights*hud*street*sky*territory*business*club_front' \
    -playerspawn '{38037EC1-0000-0000-0000-000000000001}' >full_$run.log 2>&1 &
  eval "pid_$run=\$!"
done
run_wait $pid_1 full_1.log
[ $plays -eq 1 ] || run_wait $pid_2 full_2.log
for run in $(seq $plays); do
  grep -E '^Buildings: (business 0xC17E0201|the player enters venue 87)' full_$run.log >lines_$run.txt || true
done
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' full_1.log
cat lines_1.txt
if [ $plays -eq 1 ]; then
  echo "club front: played once"
elif cmp -s lines_1.txt lines_2.txt && cmp -s frames_1/frame_00400.png frames_2/frame_00400.png &&
  cmp -s frames_1/frame_00600.png frames_2/frame_00600.png; then
  echo "club front: the two runs agree"
else
  echo "club front: the two runs differ"
fi
compare_shots "$golden" frames_1 "00400 city_club_front_open" "00600 city_club_front_bombed"

#!/bin/sh
# A time bomb left on the club's hall floor (tests/program/club_bomb) on a
# copy of the sample disc, with the club's hall and front added as the club's
# road run adds them (tests/program/business, tests/program/club: their
# table-of-contents records in the level, the club's building taken out of
# business.stream). In the copy the business road waits 600 s instead of
# 0.5 s, so it neither takes the club over nor bombs it during the run: the
# club is still the Maldessi family's, open, when the bomb's fuse is lit. The
# player stands on the street before the club's front. Prints the run's
# bomb, blast and club lines.
# Arguments: qmtool, quillmoor, the sample's data directory, the tests'
# program directory (the hall, front and bomb streams).
set -e
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/club_copy.sh"
qmtool=$1 quillmoor=$2 data=$3 program=$4
rm -rf city_club_bomb_run && mkdir city_club_bomb_run && cd city_club_bomb_run
club_copy "$program/business" "$program/club" 600
cp -r "$program/club_bomb/." sample/streams/city/
"$qmtool" disc build sample disc >/dev/null
status=0
"$quillmoor" --virtual-clock --lockstep --frames 600 --disc disc --audio none \
  -launch city 'level*lights*hud*street*sky*territory*business*club_room*club_front*club_bomb' \
  -playerspawn '{38037EC1-0000-0000-0000-000000000001}' >full.log 2>&1 || status=$?
run_check full.log $status
grep -E '^(ThrowableItem|Explosion|Buildings: (business 0xC17E0201|venue 87))|club_bomb.str. all dispatched|resource refused|no handler for type|is not known|does not exist|exit code' full.log

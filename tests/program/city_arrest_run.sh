#!/bin/sh
# An arrest on the street: on a copy of the sample the street's player gets
# his fist fight's settings (street_fist.sh), the fist fight's gangster
# (city/fist.stream) becomes a law officer (family 9) with heavy fists, and
# two jails (tests/program/arrest/arrest_jails.stream, with its
# table-of-contents record) are added. The player strikes the officer
# (data/scripts/city_arrest.input), who fights back and beats him down: his
# death by an officer's hand is an arrest, and he comes back at the nearer
# jail. Prints the player's hits, death, arrest and respawn lines.
# Arguments: qmtool, quillmoor, the sample's data directory, the jails'
# stream directory, the input script.
set -e
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 data=$3 jails=$4 input=$5
rm -rf city_arrest_run && mkdir city_arrest_run && cd city_arrest_run
cp -r "$data" sample
cp -r "$jails/." sample/streams/city/
. "$(dirname "$0")/street_fist.sh"
street_fist sample/streams/city/street.stream
sed -i 's/^    record .business. id 0xC17E0250$/&\n    record "arrest_jails" id 0xC17E03F2/' sample/streams/city/level.stream
sed -i -e 's/^    object "Gangster" id {E0027EC1-0000-0000-0000-000000000010}$/    object "LawOfficer" id {E0027EC1-0000-0000-0000-000000000010}/' \
  -e 's/^      word family 5$/      word family 9/' -e 's/^      float lightPunchDamage 3$/      float lightPunchDamage 40/' \
  -e 's/^      float mediumPunchDamage 6$/      float mediumPunchDamage 60/' -e 's/^      float hardPunchDamage 10$/      float hardPunchDamage 80/' \
  sample/streams/city/fist.stream
grep -c 0xC17E03F2 sample/streams/city/level.stream
grep -c '"LawOfficer"\|family 9\|PunchDamage [468]0$' sample/streams/city/fist.stream
"$qmtool" disc build sample disc >/dev/null
status=0
"$quillmoor" --virtual-clock --lockstep --frames 1800 --disc disc --audio none --input "$input" \
  -launch city 'level*lights*street*people*territory*fist*arrest_jails' >full.log 2>&1 || status=$?
run_check full.log $status
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' full.log
grep -E '^Player: (hit for|dead|arrested|revived|respawn|teleported)|^PlayerSpawn|^Sentient 00000010: hits 00000001' full.log

#!/bin/sh
# A crate taken up, carried and thrown in the city (tests/program/crate) on a
# copy of the sample disc whose street player plays with the aiming map's
# controls (testmap/aim/player_aim.cec: the pick-up on A alone,
# putting down on 2) and clips (testmap/aim/aim.anim under the street
# figure's id: the item clips, the disposable pick-up among them), in place
# of the street's own. Runs the crate input,
# every tenth frame written, with the aiming log, and prints the run's
# player, aiming, crate and reward lines.
# Arguments: qmtool, quillmoor, the sample's data directory, the tests'
# program directory (the crate stream), the input script.
set -e
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 data=$3 program=$4 input=$5
rm -rf city_crate_run && mkdir city_crate_run && cd city_crate_run
cp -r "$data" sample
cp sample/streams/testmap/aim/player_aim.cec sample/streams/city/street/player.cec
sed 's/^character {C4A2AC30-0000-0000-0000-000000000001}$/character {5A0FAC00-0000-0000-0000-000000000001}/' \
  sample/streams/testmap/aim/aim.anim > sample/streams/city/street/characters.anim
grep -c 5A0FAC00 sample/streams/city/street/characters.anim >/dev/null
cp -r "$program/crate/." sample/streams/city/
"$qmtool" disc build sample disc >/dev/null
status=0
"$quillmoor" --virtual-clock --lockstep --frames 900 --disc disc --audio none --input "$input" \
  --screenshot frames --screenshot-every 10 -aimlog -launch city 'level*lights*street*crate' >full.log 2>&1 || status=$?
run_check full.log $status
grep -E '^(Player: actions|Aim: (disposable|throws|nothing)|Destructible|RewardDestructible|Item)|crate.str. all dispatched|resource refused|no handler for type|is not known|does not exist|exit code' full.log

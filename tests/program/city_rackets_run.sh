#!/bin/sh
# The city's liquor racket, its bank and the player's statistics
# (tests/program/rackets: the streams and their business records, added to a
# copy of the sample disc with its table-of-contents record, so that the
# sample disc's own runs keep their timing), with the drivable car and the
# street's player able to take it (as the chase run has him), under
# city_rackets.input, and the crowd up the street that the player's shots
# put to flight at the end (tests/program/rackets/rackets_crowd.stream).
# The run is played twice side by side; their racket, bank, tracking,
# murmur and level-test lines must be the same, and so must their frames
# 400, 500 and 800. Prints those lines of the first run, then compares its
# frame 400 (the player climbing into the car as the racket rooms are
# visited), 500 (the HUD's heist total, 3,000, as he drives off) and 800
# (the crowd running up the west pavement from his shots) with their
# reviewed pictures (with UPDATE_GOLDENS set they are copied over them).
# Arguments: qmtool, quillmoor, the sample's data directory, the stream's
# directory, the input script, the golden directory.
set -e
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/shots_compare.sh"
qmtool=$1 quillmoor=$2 data=$3 stream=$4 input=$5 golden=$6
rm -rf city_rackets_run && mkdir city_rackets_run && cd city_rackets_run
cp -r "$data" sample
cp -r "$stream/." sample/streams/city/
sed -i 's/^    record .business. id 0xC17E0250$/&\n    record "rackets" id 0xC17E02D0\n    record "rackets_guard" id 0xC17E0360\n    record "rackets_crowd" id 0xC17E0460/' sample/streams/city/level.stream
sed -i -e 's/guid controllerConfiguration {C15ACEC0-0000-0000-0000-000000000001}/guid controllerConfiguration {C15ACEC0-0000-0000-0000-000000000022}\n      float vehicleAngle 45\n      float vehicleDistance 4/' \
  sample/streams/city/street.stream
grep -c 0xC17E0460 sample/streams/city/level.stream >/dev/null
"$qmtool" disc build sample disc >/dev/null
for run in $(seq $plays); do
  "$quillmoor" --virtual-clock --lockstep --frames 850 --disc disc --audio none --input "$input" -trackinglog -aimlog \
    --screenshot frames_$run --screenshot-every 100 \
    -launch city 'level*lights*hud*cars_model*street*people*roads*sky*cars*rackets*rackets_guard*rackets_crowd' >full_$run.log 2>&1 &
  eval "pid_$run=\$!"
done
run_wait $pid_1 full_1.log
[ $plays -eq 1 ] || run_wait $pid_2 full_2.log
for run in $(seq $plays); do
  grep -E '^(Rackets|Banks|Tracking|Buildings|TestEntityExists|Player: vehicle state|Murmur: flight|Aim: shot)' full_$run.log >lines_$run.txt || true
done
grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' full_1.log
cat lines_1.txt
if [ $plays -eq 1 ]; then
  echo "rackets: played once"
elif cmp -s lines_1.txt lines_2.txt && cmp -s frames_1/frame_00400.png frames_2/frame_00400.png &&
  cmp -s frames_1/frame_00500.png frames_2/frame_00500.png && cmp -s frames_1/frame_00800.png frames_2/frame_00800.png; then
  echo "rackets: the two runs agree"
else
  echo "rackets: the two runs differ"
fi
compare_shots "$golden" frames_1 "00400 city_rackets_car" "00500 city_rackets_heist" "00800 city_rackets_crowd"

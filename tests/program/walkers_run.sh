#!/bin/sh
# The walkers' city, headless on the virtual clock in lockstep mode, run
# twice: the player's start sequence teleports him to the door of the
# walkers' car (walkers_car.stream), the shop's walker walks round the
# corner to the shop's door and stretches three times, the alley's
# gangster, fenced in, waits three times and walks back to his guard point
# without collision, and the player drives the car up the street at the
# civilian in the road, who gets out of its way and reports the danger the
# car brought. Each run logs every
# state change of the NPCs' machines ("-npctransitions") and the NPCs'
# stimuli ("-npcsenses"); the walkers' lines must equal the reviewed log,
# and the two runs must give the same frames byte for byte and the same log
# line for line. The run's copy of the street gives its player the reach to
# a car's door (45 degrees, 4 m) and the driving configuration of the
# cars' model stream as his own. Then the alley, twice more from the
# alley's mouth (walkers_view.stream, ALLEY_INPUT), with the lights and the
# alley's fence and wall drawn (walkers_alley.stream) and no car: the player
# on foot walks up to the mouth and his camera looks down the alley as the
# gangster (00000011 there) walks back through the fence; his lines must
# equal ALLEY_LOG, and the two runs must agree as the first two do. The
# first runs' frames are kept in walkers_frames and walkers_alley_frames for
# program_city_walkers_frames.
# Usage: walkers_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT REVIEWED_LOG ALLEY_INPUT ALLEY_LOG
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 reviewed=$5 alley_input=$6 alley_reviewed=$7
frames=1200
rm -rf walkers_disc walkers_sample walkers_1 walkers_2 walkers_frames walkers_alley_1 walkers_alley_2 walkers_alley_frames
cp -r "$sample" walkers_sample
sed -i -e 's/guid controllerConfiguration {C15ACEC0-0000-0000-0000-000000000001}/guid controllerConfiguration {C15ACEC0-0000-0000-0000-000000000022}\n      float vehicleAngle 45\n      float vehicleDistance 4/' \
  walkers_sample/streams/city/street.stream
grep -q C15ACEC0-0000-0000-0000-000000000022 walkers_sample/streams/city/street.stream || { echo "the street's player was not edited"; exit 1; }
"$qmtool" disc build walkers_sample walkers_disc > walkers_disc.log || { cat walkers_disc.log; exit 1; }
for run in $(seq $plays); do
  mkdir -p walkers_$run/frames
  "$quillmoor" --virtual-clock --lockstep --frames $frames --disc walkers_disc --audio none --input "$input" \
    --screenshot walkers_$run/frames --screenshot-every 20 \
    -launch city 'level*cars_model*street*people*walkers_car*walkers*walkers_start' \
    -npctransitions -npcsenses > walkers_$run/log.txt 2>&1
  status=$?
  run_check walkers_$run/log.txt $status || exit 1
  # The walkers: the shop's walker (00000011), the alley's gangster
  # (00000012) and the civilian in the road (00000013); of their stimuli
  # only the danger a car brings.
  grep -E '^NPC 000000(11|12|13): ' walkers_$run/log.txt | grep -vE ': stimulus (SEE|HEAR)_(FRIENDLY|NEUTRAL|ENEMY)' \
    > walkers_$run/transitions.txt
done
for run in $(seq $plays); do
  mkdir -p walkers_alley_$run/frames
  "$quillmoor" --virtual-clock --lockstep --frames $frames --disc walkers_disc --audio none --input "$alley_input" \
    --screenshot walkers_alley_$run/frames --screenshot-every 20 \
    -launch city 'level*lights*cars_model*street*people*walkers*walkers_alley*walkers_view' \
    -playerspawn '{121AC1C1-0000-0000-0000-000000000031}' -npctransitions > walkers_alley_$run/log.txt 2>&1
  status=$?
  run_check walkers_alley_$run/log.txt $status || exit 1
  grep -E '^NPC 00000011: ' walkers_alley_$run/log.txt > walkers_alley_$run/transitions.txt
done
grep -E '^PlayerSpawn|refused|no handler|is not known|does not exist|console: ' walkers_alley_1/log.txt
grep -E '^Player: (teleport|vehicle state)|^NPC 00000013: (VehicleDodgeStateMachine starts|stimulus HEAR_DANGER)|refused|no handler|is not known|does not exist|console: ' walkers_1/log.txt
cp -r walkers_1/frames walkers_frames
cp -r walkers_alley_1/frames walkers_alley_frames
. "$(dirname "$0")/two_runs.sh"
two_runs_compare walkers "$reviewed"
status=$?
two_runs_compare walkers_alley "$alley_reviewed" || status=1
rm -rf walkers_sample
exit $status

# Sourced by the city runs where the player fights by hand (city_fist_run.sh,
# city_counter_run.sh, city_arrest_run.sh). The street's player has his reach, his blows, his
# stun threshold and the lock's strafe range that let him into a fist fight;
# street_fist STREAM gives the street's player of the street stream STREAM
# the rest of the hand-to-hand map's values (the facing that turns his
# reactions to a blow, pain, kneeling and knock-out,
# the walk's transitions, the strafe's slower steps close to the target,
# the stun, kneel and knock-out times) and prints
# the count of the lines that show they took (2).
. "$(dirname "$0")/run_check.sh"
street_fist() {
  sed -i 's/^      word proxyFlag 0$/&\
      float maxH2HDist 1.6\
      float maxH2HFacingAngle 50\
      float painThreshold 40\
      float kneelPercentage 0.3\
      float knockOutPercentage 0.1/' "$1"
  sed -i 's/^      float constrainMoveAngle 45$/&\
      float transitionTime 0.5\
      float strafeCloseRangeMin 1.5\
      float strafeCloseRangeMax 3\
      float strafeCloseRangeRate 0.5\
      float stunTime 2\
      float kneelTime 2\
      float koTime 8/' "$1"
  grep -c 'knockOutPercentage 0.1\|transitionTime 0.5' "$1"
}

# street_fist_play NAME FRAMES STREAM plays, on a copy of the sample $data
# whose street player has the settings above, the city with STREAM for
# FRAMES frames, driven by $input, with the transition and fight logs and a
# frame every 10 (NAME_frames); the log goes to NAME_full.log, and the lines
# that say the run went wrong or how it ended are printed.
street_fist_play() {
  sf_status=
  rm -rf "$1_sample" "$1_disc" "$1_frames"
  cp -r "$data" "$1_sample"
  street_fist "$1_sample/streams/city/street.stream"
  "$qmtool" disc build "$1_sample" "$1_disc" >/dev/null
  "$quillmoor" --virtual-clock --lockstep --frames "$2" --disc "$1_disc" --audio none -npctransitions -fights \
    --screenshot "$1_frames" --screenshot-every 10 --screenshot-marks --input "$input" \
    -launch city "level*lights*street*people*$3" >"$1_full.log" 2>&1 || sf_status=$?
  run_check "$1_full.log" "${sf_status:-0}"
  grep -E 'resource refused|no handler for type|is not known|does not exist|exit code' "$1_full.log"
}

# Sourced by the city runs where the player fights by hand (city_fist_run.sh,
# city_arrest_run.sh). The street's player has his reach, his blows, his
# stun threshold and the lock's strafe range that let him into a fist fight;
# street_fist STREAM gives the street's player of the street stream STREAM
# the rest of the hand-to-hand map's values (the facing that turns his
# reactions to a blow, pain, kneeling and knock-out,
# the walk's transitions, the strafe's slower steps close to the target,
# the stun, kneel and knock-out times) and prints
# the count of the lines that show they took (2).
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

# Sourced by the city runs where the player fights by hand (city_fist_run.sh,
# city_arrest_run.sh). street_fist STREAM gives the street's player of the
# street stream STREAM his fist fight's settings (reach, blows, the lock's
# strafe range that lets him into the fight, tracking, pain and recovery:
# the hand-to-hand map's values) and prints the count of the lines that
# show they took (2).
street_fist() {
  sed -i 's/^      word proxyFlag 0$/&\
      float weaponRadius 0.4\
      float maxH2HDist 1.6\
      float maxH2HFacingAngle 50\
      float lightPunchDamage 5\
      float mediumPunchDamage 10\
      float hardPunchDamage 20\
      float painThreshold 40\
      float stunThreshold 35\
      float kneelPercentage 0.3\
      float knockOutPercentage 0.1\
      float punchBlockDamage0 0.4\
      float punchBlockDamage1 0.45\
      float punchBlockDamage2 0.5\
      float punchBlockDamage3 0.55\
      float punchBlockDamage4 0.6\
      float punchBlockDamage5 0.65/' "$1"
  sed -i 's/^      float constrainMoveAngle 45$/&\
      float trackMaxAngle 60\
      float trackMaxDistance 8\
      float trackOffsetNear 0.5\
      float trackOffsetMid 1\
      float trackOffsetFar 1.5\
      float trackBlendTime 0.3\
      float attackRecoveryTimeLength 1.2\
      float minAttackSpeedPercent 0.6\
      float engageTimeout 3\
      float transitionTime 0.5\
      float strafeCloseRangeMin 1.5\
      float strafeCloseRangeMax 3\
      float strafeCloseRangeRate 0.5\
      float meleeTargetingStrafeRangeStart 2\
      float meleeTargetingStrafeRangeStop 4\
      float stunTime 2\
      float kneelTime 2\
      float koTime 8/' "$1"
  grep -c 'meleeTargetingStrafeRangeStart\|hardPunchDamage 20' "$1"
}

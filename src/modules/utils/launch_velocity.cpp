/*
 * Splits the flight into a constant speed along the ground and the vertical speed that brings the
 * object to the target's height just as it arrives there.
 */
#include "modules/utils/launch_velocity.h"

#include <cmath>

namespace TULM::Modules {

namespace {

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

void G_CalculateVerticalVelocity(const hkVector4& horizTravelDistance, hkVector4& finalVelocity,
                                 float horizontalSpeed) {
  const float x = horizTravelDistance(0);
  const float y = horizTravelDistance(1);
  const float z = horizTravelDistance(2);
  const float horizLength = std::sqrt(x * x + z * z);
  const float timeInAir = horizLength / horizontalSpeed;
  // Written as a negation so that a NaN time, from 0 / 0, takes this branch too.
  if (!(Finite(timeInAir) && timeInAir >= 1e-6f)) {
    const float length = std::sqrt(x * x + y * y + z * z);
    const float scale = length > 0.0f && Finite(horizontalSpeed) ? horizontalSpeed / length : 0.0f;
    finalVelocity = hkVector4(x * scale, y * scale, z * scale, 0.0f);
    return;
  }
  // For 10 along the ground at speed 10 and a rise of 4.9, timeInAir is 1, timePrePeak 0 and
  // timePostPeak 1, so vertVel is 9.8; after 1 s the height is 9.8 - 4.9 = 4.9.
  const float timePrePeak = 0.5f * timeInAir + (y / -9.8f) / timeInAir;
  const float timePostPeak = timeInAir - timePrePeak;
  const float vertVel = 9.8f * timePostPeak;
  finalVelocity = hkVector4(x / timeInAir, vertVel, z / timeInAir, 0.0f);
}

}  // namespace TULM::Modules

#include "modules/player/player_wqt_variables.h"

#include <algorithm>
#include <cmath>

namespace TULM::Modules {

namespace {
constexpr float kPi = 3.14159265f;
}

void PlayerWQTVariables::ConvertAimVariables() {
  // Pitch reaches its end at +30 and -60 degrees, yaw at 45 either way.
  const float p = std::clamp(m_AimPitchRadians * (m_AimPitchRadians >= 0.0f ? 6.0f / kPi : 3.0f / kPi), -1.0f, 1.0f);
  const float y = std::clamp(m_AimYawRadians * (4.0f / kPi), -1.0f, 1.0f);
  const float intensity = std::max(std::fabs(y), std::fabs(p));
  m_AimIntensity = intensity;
  if (intensity <= 0.005f) {
    m_AimCircumference = 135.0f;
    return;
  }
  // (y, p) lies on a side of the square of half-width `intensity`.
  float angle;
  if (p >= std::fabs(y))
    angle = 315.0f - 45.0f * y / intensity;
  else if (p <= -std::fabs(y))
    angle = 135.0f + 45.0f * y / intensity;
  else if (y >= std::fabs(p))
    angle = 225.0f + 45.0f * p / intensity;
  else
    angle = 45.0f - 45.0f * p / intensity;
  m_AimCircumference = std::clamp(angle, 0.0f, 360.0f);
}

}  // namespace TULM::Modules

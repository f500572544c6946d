#include "modules/wqt/aim_conversion.h"

#include <algorithm>
#include <cmath>

namespace TULM::Modules {

namespace {
constexpr float kUpPitchScale = 1.9098593f;    // 6/pi
constexpr float kDownPitchScale = 0.95492966f;  // 3/pi
constexpr float kYawScale = 1.2732395f;        // 4/pi
constexpr float kNoAim = 0.005f;
constexpr float kCentreCircumference = 135.0f;
}  // namespace

bool ConvertAimAngles(float yawRadians, float pitchRadians, float& intensity, float& circumference) {
  const float p = std::clamp(pitchRadians * (pitchRadians >= 0.0f ? kUpPitchScale : kDownPitchScale), -1.0f, 1.0f);
  const float yaw = yawRadians * kYawScale;
  const float y = std::clamp(yaw, -1.0f, 1.0f);
  const bool shown = y == yaw;
  intensity = std::max(std::fabs(p), std::fabs(y));
  if (intensity <= kNoAim) {
    circumference = kCentreCircumference;
    return shown;
  }
  // (y, p) lies on a side of the square of half-width `intensity`: once
  // round it, continuous across the corners.
  float angle;
  if (p >= std::fabs(y))
    angle = 315.0f - 45.0f * y / intensity;
  else if (p <= -std::fabs(y))
    angle = 135.0f + 45.0f * y / intensity;
  else if (y >= std::fabs(p))
    angle = 225.0f + 45.0f * p / intensity;
  else
    angle = 45.0f - 45.0f * p / intensity;
  circumference = std::clamp(angle, 0.0f, 360.0f);
  return shown;
}

}  // namespace TULM::Modules

#include "modules/sentient/sentient_compensation.h"

#include <algorithm>
#include <cmath>

namespace TULM::Modules::Compensation {

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kSlopeLimit = 0.3f;
constexpr float kSlopeClamp = 1.0e7f;
constexpr float kMinMotion = 0.01f;
}  // namespace

ZwV3d NormalTowards(const BoxContact& c, const ZwV3d& centroid) {
  const float dx = centroid.x - c.position.x, dy = centroid.y - c.position.y, dz = centroid.z - c.position.z;
  // The sign of the dot product does not depend on normalising the direction.
  const float dot = c.normal.x * dx + c.normal.y * dy + c.normal.z * dz;
  if (dot < 0.0f) return ZwV3d{-c.normal.x, -c.normal.y, -c.normal.z};
  return c.normal;
}

bool SlopeCounts(float ny, bool executionOnSlope) {
  return executionOnSlope ? ny > kSlopeLimit : std::fabs(ny) < kSlopeLimit;
}

ZwV3d MeanPush(const BoxContact* contacts, int count, const ZwV3d& centroid, bool executionOnSlope) {
  float x = 0.0f, z = 0.0f;
  int counted = 0;
  for (int i = 0; i < count; ++i) {
    const BoxContact& c = contacts[i];
    const ZwV3d n = NormalTowards(c, centroid);
    const float depth = -c.distance;
    if (!SlopeCounts(n.y, executionOnSlope) || !c.validPoint || !(depth > 0.0f)) continue;
    x += depth * n.x;
    z += depth * n.z;
    ++counted;
  }
  if (counted > 0) {
    x /= static_cast<float>(counted);
    z /= static_cast<float>(counted);
  }
  return ZwV3d{x, 0.0f, z};
}

void LimitLength(float& x, float& z, float maxLength) {
  const float sq = x * x + z * z;
  if (sq > maxLength * maxLength) {
    const float scale = maxLength / std::sqrt(sq);
    x *= scale;
    z *= scale;
  }
}

void Ramp(float& value, float& previous, float ramp) {
  value = std::clamp(value, previous - ramp, previous + ramp);
  previous = value;
}

void ExtractSlopeComponent(const ZwV3d& n, const ZwV3d& in, ZwV3d& out) {
  const float hx = in.x, hz = in.z;
  const float length = std::sqrt(hx * hx + hz * hz);
  if (!(hx * n.x + hz * n.z > 0.0f) || !(length > kMinMotion)) return;
  const float slope = n.y > 0.0f ? std::sqrt(n.x * n.x + n.z * n.z) / n.y : 0.0f;
  out.y = std::clamp(-(length * slope), -kSlopeClamp, kSlopeClamp);
}

float Alignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2) {
  const float dx = pos1.x - pos2.x, dz = pos1.z - pos2.z;
  float angle = std::atan2(heading2.x, heading2.z) - std::atan2(dx, dz);
  if (angle > kPi)
    angle -= 2.0f * kPi;
  else if (angle < -kPi)
    angle += 2.0f * kPi;
  return std::fabs(angle);
}

bool CheckAlignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2, float maxAngle) {
  const float angle = Alignment(pos1, pos2, heading2);
  return maxAngle >= 0.0f ? angle <= maxAngle : kPi - angle <= -maxAngle;
}

}  // namespace TULM::Modules::Compensation

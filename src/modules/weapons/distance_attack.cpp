/*
 * Holds the parameters of a ranged attack and draws its random aim offsets. Distances, spreads and
 * the aim frame come from the caller.
 */
#include "modules/weapons/distance_attack.h"

#include <cmath>

#include "engine/core/random.h"

namespace TULM::WeaponUtils {

float RandomFraction() { return static_cast<float>(static_cast<double>(ZpRandom() & 0x7FFFFFFFu) / 2147483648.0); }

namespace {

ZwV3d Normalised(const ZwV3d& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero or non-finite length returns the vector unchanged instead of dividing by it.
  if (!(len > 0.0f) || !std::isfinite(len)) return v;
  return ZwV3d{v.x / len, v.y / len, v.z / len};
}

}  // namespace

DistanceAttack::DistanceAttack(Framework::Entity* owner, Framework::Entity* shooter, std::uint32_t count, float range,
                               float damage, const ZwV3d& start, const ZwV3d& direction, const ZwV3d& right,
                               const ZwV3d& up, float horizontalSpread, float verticalSpread,
                               std::uint32_t meansOfDeath, Modules::AmmoType ammoClass)
    : m_pOwner(owner),
      m_pShooter(shooter),
      m_iCount(count),
      m_fRange(range),
      m_fDamage(damage),
      m_vStart(start),
      m_vDirection(Normalised(direction)),
      m_vRight(right),
      m_vUp(up),
      m_fHorizontalSpread(horizontalSpread),
      m_fVerticalSpread(verticalSpread),
      m_bmMeansOfDeath(meansOfDeath),
      m_eAmmoClass(ammoClass) {}

// The result is relative to the start point, which is not added here. With range 10, h = 2, v = 1
// and a quarter-turn angle, the offset is 10 along the direction plus about 2 along right and 0
// along up.
void DistanceAttack::ComputeNewOffset(ZwV3d& out) const {
  const float h = m_fHorizontalSpread * RandomFraction();
  const float v = m_fVerticalSpread * RandomFraction();
  const float angle = 6.2831850f * RandomFraction();
  const float hs = h * std::sin(angle), vc = v * std::cos(angle);
  const ZwV3d& r = m_vRight;
  const ZwV3d& u = m_vUp;
  out = ZwV3d{m_vDirection.x * m_fRange + r.x * hs + u.x * vc, m_vDirection.y * m_fRange + r.y * hs + u.y * vc,
              m_vDirection.z * m_fRange + r.z * hs + u.z * vc};
}

float RoundAwayFromZero(float value, float step) {
  // With a step of 5, a value of 7 gives 5 * ceil(1.4) = 10 and -7 gives 5 * floor(-1.4) = -10.
  if (value > 0.0f) return step * std::ceil(value / step);
  if (value < 0.0f) return step * std::floor(value / step);
  return 0.0f;
}

}  // namespace TULM::WeaponUtils

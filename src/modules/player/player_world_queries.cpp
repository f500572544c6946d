// The player's questions about the world around him that the combat moves
// ask: whether a wall stands between him and a character.
#include <cmath>

#include "modules/player/player.h"

namespace TULM::Modules {

bool Player::IsCollisionBlockingTarget(const Sentient* pSentient, float maxDist, float maxAngle,
                                       std::uint32_t materialMask) const {
  if (pSentient == nullptr) return false;
  const ZwV3d from = GetPosition();
  const ZwV3d to = pSentient->GetPosition();
  ZwV3d delta{to.x - from.x, to.y - from.y, to.z - from.z};
  const float distToTarget = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
  if (distToTarget > 0.0f) {
    delta.x /= distToTarget;
    delta.y /= distToTarget;
    delta.z /= distToTarget;
  }
  const ZwMatrix* m = GetMatrix();
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d right = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
  const float projection = delta.x * at.x + delta.y * at.y + delta.z * at.z;
  const float side = delta.x * right.x + delta.y * right.y + delta.z * right.z;
  std::uint32_t probe = 0;
  if (projection >= 0.924f)
    probe = 0x002;
  else if (projection >= 0.383f)
    probe = side > 0.0f ? 0x001 : 0x004;
  else if (projection > -0.383f)
    probe = side > 0.0f ? 0x080 : 0x008;
  else if (projection >= -0.924f)
    probe = side > 0.0f ? 0x040 : 0x010;
  else
    probe = 0x020;
  const EnvCollisionCache::TestResult* hit =
      m_envCollisionCache.QueryClosestHit(probe, materialMask, maxDist, maxAngle, 2, 0);
  return hit != nullptr && hit->m_distSqFromStartPt < distToTarget * distToTarget;
}

}  // namespace TULM::Modules

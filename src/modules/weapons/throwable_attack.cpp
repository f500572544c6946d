/*
 * Launches a thrown entity, which may be a throwable item or a destructible. Execute draws a
 * direction for each round of the count, scales it to unit length and passes it to
 * PrepareToLaunch, which overwrites it with a velocity. That velocity goes to the entity's own
 * Launch only if it is finite. The two kinds differ just in where the speed and default distance
 * come from.
 */
#include "modules/weapons/throwable_attack.h"

#include <cmath>

#include "framework/core/entity.h"
#include "modules/destructible/destructible.h"
#include "modules/item/throwable_item.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/launch_velocity.h"

namespace TULM::WeaponUtils {

namespace {

// Behaviour flags of word 0: the sentient stands in wall cover; the player
// in cover faces left along the wall (else right).
constexpr int kBehaviorInWallCover = 16;
constexpr int kBehaviorCoverFacingLeft = 20;

bool Finite(const hkVector4& v) { return std::isfinite(v.m_x) && std::isfinite(v.m_y) && std::isfinite(v.m_z); }

}  // namespace

void ThrowableAttack::PrepareToLaunch(hkVector4& launch, Framework::Entity* owner, float initialSpeed,
                                      const hkVector4& start, float defaultThrowDistance) {
  float speed = initialSpeed;
  hkVector4 desired;
  const Modules::Sentient* s =
      owner != nullptr ? Framework::_QueryInterface<Modules::Sentient>(owner, Modules::Sentient::kInterfaceId) : nullptr;
  // In wall cover, or when the sentient asks for it, the arc is aimed at m_AimPos: desired becomes
  // the whole offset from start to that point. Only this branch applies the sentient's speed
  // modifier.
  if (s != nullptr && (s->ShouldUseAimPos() || s->GetBehaviorFlag(kBehaviorInWallCover))) {
    speed = initialSpeed * s->GetInitialThrowSpeedModifier();
    desired.set(s->m_AimPos.x - start.m_x, s->m_AimPos.y - start.m_y, s->m_AimPos.z - start.m_z);
    const Modules::Player* player =
        s->GetBehaviorFlag(kBehaviorInWallCover)
            ? Framework::_QueryInterface<Modules::Player>(owner, Modules::Player::kClassId)
            : nullptr;
    if (player != nullptr) {
      // The throw loses its sideways part towards the wall: w is the wall's
      // right axis, from the normal out of the wall where cover began.
      const ZwV3d& n = player->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal;
      // w is the normal turned a quarter circle in the horizontal plane. With n = (0, 0, 1), w is
      // (1, 0), so a desired x of -3 gives side = -3. A player facing right loses it and x becomes
      // 0, while one facing left keeps it.
      const float wx = n.z, wz = -n.x;
      const float side = desired.m_x * wx + desired.m_z * wz;
      if (player->GetBehaviorFlag(kBehaviorCoverFacingLeft) ? side > 0.0f : side < 0.0f) {
        desired.m_x -= wx * side;
        desired.m_z -= wz * side;
      }
    }
  } else {
    // Here launch must come in with unit length, or the target would not lie defaultThrowDistance
    // away.
    desired.setMul4(defaultThrowDistance, launch);
  }
  Modules::G_CalculateVerticalVelocity(desired, launch, speed);
}

void ThrowableAttack::Execute() const {
  if (m_pOwner == nullptr || m_pShooter == nullptr) return;
  for (std::uint32_t n = 0; n < m_iCount; ++n) {
    ZwV3d d;
    ComputeNewOffset(d);
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated test so that a NaN length is skipped too. Only this round is dropped,
    // and the division below never sees zero.
    if (!(len > 0.0f) || !std::isfinite(len)) continue;
    const hkVector4 start(m_vStart.x, m_vStart.y, m_vStart.z, 0.0f);
    hkVector4 launch(d.x / len, d.y / len, d.z / len, 0.0f);
    void* found = nullptr;
    if (m_pShooter->QueryInterface(Modules::ThrowableItem::kClassId, found) && found != nullptr) {
      auto* item = static_cast<Modules::ThrowableItem*>(found);
      PrepareToLaunch(launch, m_pOwner, item->GetInitialSpeed(), start, item->GetDefaultThrowDistance());
      // A velocity made of NaN or infinities never reaches the physics.
      if (Finite(launch)) item->Launch(start, launch, true);
    } else if (m_pShooter->QueryInterface(Modules::Destructible::kClassId, found) && found != nullptr) {
      auto* object = static_cast<Modules::Destructible*>(found);
      PrepareToLaunch(launch, m_pOwner, object->m_initialSpeed, start, object->m_defaultThrowDistance);
      if (Finite(launch)) object->Launch(m_vStart, ZwV3d{launch.m_x, launch.m_y, launch.m_z});
    }
  }
}

}  // namespace TULM::WeaponUtils

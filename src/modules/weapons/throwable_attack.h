#pragma once
// A throw, built on the stack and executed at once: each thrown item or
// destructible leaves on the ballistic arc that lands it where its thrower
// aims.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/weapons/distance_attack.h"
#include "physkit/math.h"

namespace TULM::WeaponUtils {

class ThrowableAttack : public DistanceAttack {
 public:
  // The damage type is carried as the attack's means of death.
  ThrowableAttack(Framework::Entity* owner, Framework::Entity* thrown, std::uint32_t count, float range, float damage,
                  const ZwV3d& start, const ZwV3d& direction, const ZwV3d& right, const ZwV3d& up,
                  float horizontalSpread, float verticalSpread, std::uint32_t damageType)
      : DistanceAttack(owner, thrown, count, range, damage, start, direction, right, up, horizontalSpread,
                       verticalSpread, damageType, Modules::AMMO_TYPE_DEFAULT) {}

  void Execute() const;

  // Turns the direction held in `launch` into the launch velocity, written
  // back into it.
  static void PrepareToLaunch(hkVector4& launch, Framework::Entity* owner, float initialSpeed, const hkVector4& start,
                              float defaultThrowDistance);
};

}  // namespace TULM::WeaponUtils

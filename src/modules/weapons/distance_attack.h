#pragma once
// What a shot and a throw share: who attacks with what, how many pellets or
// objects, how far and hard, and the aim frame the spread is drawn in.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/weapons/ammo_store.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::WeaponUtils {

// A random fraction in [0, 1) from the engine generator.
float RandomFraction();

class DistanceAttack {
 public:
  // The direction is normalised; start, right and up are the caller's
  // vectors, read while the attack executes.
  DistanceAttack(Framework::Entity* owner, Framework::Entity* shooter, std::uint32_t count, float range, float damage,
                 const ZwV3d& start, const ZwV3d& direction, const ZwV3d& right, const ZwV3d& up,
                 float horizontalSpread, float verticalSpread, std::uint32_t meansOfDeath, Modules::AmmoType ammoClass);

  // One aim offset: the direction times the range, pushed off by a random
  // point of the spread ellipse.
  void ComputeNewOffset(ZwV3d& out) const;

  Framework::Entity* m_pOwner;
  Framework::Entity* m_pShooter;
  std::uint32_t m_iCount;
  float m_fRange;
  float m_fDamage;
  const ZwV3d& m_vStart;
  ZwV3d m_vDirection;
  const ZwV3d& m_vRight;
  const ZwV3d& m_vUp;
  float m_fHorizontalSpread;
  float m_fVerticalSpread;
  std::uint32_t m_bmMeansOfDeath;
  Modules::AmmoType m_eAmmoClass;
};

// step x ceil(value / step) above 0, step x floor(value / step) below; 0.0
// for 0 and for not a number.
float RoundAwayFromZero(float value, float step);

}  // namespace TULM::WeaponUtils

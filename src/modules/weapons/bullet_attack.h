#pragma once
// A gun's shot: who fires which gun, how many pellets, how far, how hard and
// along which frame. The rays, impacts and damage come with the weapon rules;
// until then an executed attack is recorded so that its shooter can be
// followed.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "modules/weapons/ammo_store.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::WeaponUtils {

class BulletAttack {
 public:
  BulletAttack(Framework::Entity* owner, Framework::Entity* shooter, std::uint32_t count, float range, float damage,
               float knockback, float scariness, std::int32_t nearbySound, const ZwV3d& start, const ZwV3d& direction,
               const ZwV3d& right, const ZwV3d& up, float horizontalSpread, float verticalSpread,
               std::uint32_t meansOfDeath, Modules::AmmoType ammoClass, float closeDamageDistanceSq,
               float closeDamageMultiplier, const Common::guid128_t* tracerGuid, float tracerFrequency,
               const void* additionalImpactEffect, std::uint32_t whizbyFront, std::uint32_t whizbyBack,
               float whizbyFrontOffset, float whizbyBackOffset, float whizbyChance)
      : m_pOwner(owner),
        m_pShooter(shooter),
        m_iCount(count),
        m_fRange(range),
        m_fDamage(damage),
        m_vStart(start),
        m_vDirection(direction),
        m_vRight(right),
        m_vUp(up),
        m_fHorizontalSpread(horizontalSpread),
        m_fVerticalSpread(verticalSpread),
        m_bmMeansOfDeath(meansOfDeath),
        m_eAmmoClass(ammoClass),
        m_fKnockback(knockback),
        m_iNearbySound(nearbySound),
        m_hAdditionalImpactEffect(additionalImpactEffect),
        m_fScariness(scariness),
        m_fCloseDamageDistanceSq(closeDamageDistanceSq),
        m_fCloseDamageMultiplier(closeDamageMultiplier),
        m_pTracerVFXguid(tracerGuid),
        m_tracerFrequency(tracerFrequency),
        m_whizbyAudioFront(whizbyFront),
        m_whizbyAudioBack(whizbyBack),
        m_whizbyFrontOffset(whizbyFrontOffset),
        m_whizbyBackOffset(whizbyBackOffset),
        m_whizbyChance(whizbyChance) {}
  void Execute(int, int) const;

  Framework::Entity* m_pOwner;
  Framework::Entity* m_pShooter;
  std::uint32_t m_iCount;
  float m_fRange, m_fDamage;
  ZwV3d m_vStart, m_vDirection, m_vRight, m_vUp;
  float m_fHorizontalSpread, m_fVerticalSpread;
  std::uint32_t m_bmMeansOfDeath;
  Modules::AmmoType m_eAmmoClass;
  float m_fKnockback;
  std::int32_t m_iNearbySound;
  const void* m_hAdditionalImpactEffect;
  std::int32_t m_iEffectLimit = -1;
  float m_fScariness, m_fCloseDamageDistanceSq, m_fCloseDamageMultiplier;
  const Common::guid128_t* m_pTracerVFXguid;
  float m_tracerFrequency;
  std::uint32_t m_whizbyAudioFront, m_whizbyAudioBack;
  float m_whizbyFrontOffset, m_whizbyBackOffset, m_whizbyChance;
};

// The attacks executed so far and the last of them.
inline int g_numBulletAttacks = 0;
inline BulletAttack g_lastBulletAttack{nullptr, nullptr, 0, 0.0f, 0.0f, 0.0f, 0.0f, -1,
                                       ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 0.0f},
                                       ZwV3d{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0, Modules::AMMO_TYPE_DEFAULT,
                                       -1.0f, 1.0f, nullptr, 0.0f, nullptr, 0, 0, 0.0f, 0.0f, 0.0f};

inline void BulletAttack::Execute(int, int) const {
  g_lastBulletAttack = *this;
  ++g_numBulletAttacks;
}

}  // namespace TULM::WeaponUtils

#pragma once
// A gun's shot, built on the stack and executed at once: one ray per
// pellet, through windows, impacts, damage to whom it hits, a tracer and a
// whiz-by near the listener.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "modules/weapons/distance_attack.h"

class hkCollidable;
class hkShape;
class hkWorldRayCastOutput;
class hkShapeRayCastOutput;

namespace TULM::Modules {
class NPC;
}

namespace TULM::WeaponUtils {

class BulletAttack : public DistanceAttack {
 public:
  static constexpr int kMaxPasses = 6;
  static constexpr int kMaxExcludes = 6;
  // Of them, the shooter's own bullet excludes.
  static constexpr std::uint32_t kMaxOwnerExcludes = 4;
  // One bit of the window mask per pellet.
  static constexpr std::uint32_t kMaxPellets = 32;
  static constexpr unsigned int kLayerMask = 0x00064322;
  static constexpr unsigned int kMaterialFlagMask = 0x00100001;
  // 4.572 m squared: the farthest a pass counts as a whiz-by.
  static constexpr float kWhizbyDistanceSq = 20.903185f;

  BulletAttack(Framework::Entity* owner, Framework::Entity* shooter, std::uint32_t count, float range, float damage,
               float knockback, float scariness, std::int32_t nearbySound, const ZwV3d& start, const ZwV3d& direction,
               const ZwV3d& right, const ZwV3d& up, float horizontalSpread, float verticalSpread,
               std::uint32_t meansOfDeath, Modules::AmmoType ammoClass, float closeDamageDistanceSq,
               float closeDamageMultiplier, const Common::guid128_t* tracerGuid, float tracerFrequency,
               const void* additionalImpactEffect, std::uint32_t whizbyFront, std::uint32_t whizbyBack,
               float whizbyFrontOffset, float whizbyBackOffset, float whizbyChance)
      : DistanceAttack(owner, shooter, count, range, damage, start, direction, right, up, horizontalSpread,
                       verticalSpread, meansOfDeath, ammoClass),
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

  // The arguments are not used.
  void Execute(int, int) const;

  // Sends the pellet's damage record to a damageable entity.
  void ProcessDamage(Framework::Entity* entity, const ZwV3d& hitPos, std::uint32_t hitBoneIndex) const;
  // Multiplies the amount for a shot from within the close-damage distance.
  void ModifyDamageToPlayer(float& amount, const ZwV3d& playerPosition, const ZwV3d& inflictorLocation) const;
  // The face-to-face pressure weight of a hit on the bone.
  static float GetPressureAmount(std::uint32_t bone, const Modules::NPC* npc);
  // The impact effect at a hit.
  static void GenerateImpact(const char* impactName, const hkCollidable* collidable, const hkShapeRayCastOutput& hit,
                             const ZwV3d& end, Framework::Entity* entity, const hkShape* shape);
  // Whether the segment meets one of a car's window phantoms first; makes
  // that window's impact.
  static bool TestCarWindowHit(Framework::Entity* entity, const ZwV3d& start, const ZwV3d& rayEnd,
                               const ZwV3d& hitPoint, const char* impactName);
  // "bullet_" and the gun's impact name (or "revolver"), cut to 31 characters.
  static void BuildImpactName(const Framework::Entity* shooter, char (&out)[32]);

  float m_fKnockback;
  std::int32_t m_iNearbySound;
  const void* m_hAdditionalImpactEffect;
  std::int32_t m_iEffectLimit = -1;
  float m_fScariness;
  float m_fCloseDamageDistanceSq;
  float m_fCloseDamageMultiplier;
  const Common::guid128_t* m_pTracerVFXguid;
  float m_tracerFrequency;
  std::uint32_t m_whizbyAudioFront;
  std::uint32_t m_whizbyAudioBack;
  float m_whizbyFrontOffset;
  float m_whizbyBackOffset;
  float m_whizbyChance;
};

}  // namespace TULM::WeaponUtils

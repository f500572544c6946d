#pragma once
// Explosions: radius damage that falls off with distance and is stopped by
// walls, the explosion notice, and the game's answers to the effects
// library for effects that hurt, shake or announce an explosion.
#include <cstdint>

#include "effects/core/vfx_manager.h"
#include "engine/core/vector.h"
#include "foundation/array.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/collision.h"
#include "physics/collision_filter.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

// The sphere query's receiver of one blast.
class RD_EntityCollision : public Framework::Collision::EntityCollision {
 public:
  RD_EntityCollision() = default;
  ~RD_EntityCollision() override = default;
  void HitEntity(Framework::Entity* entity) override;
  // Hostile family gangsters within 4 m at about the blast's height count
  // as in sight; everyone else needs the base line of sight.
  bool TestCLOS(const float (&pos)[4], const Framework::Entity* entity, unsigned materialMask) override;

  // 1 inside radiusFull, falling off as 1 - x^2 to 0 at radiusMax.
  float ScaleDamage(float distance) const;
  // Queues the damage record to the victim 0.001 to 0.151 s later.
  void ProcessDamage(Framework::Entity* victim, float amount);

  float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float damage = 0.0f;
  float radiusFull = 0.0f;
  float radiusMax = 0.0f;
  Framework::Entity* pAttacker = nullptr;
  std::int32_t damageType = 0;
};

// Radius damage and, a second later, the danger heard by NPCs.
void ExplosionRadiusDamage(Framework::Entity* attacker, const ZwV3d& origin, float radiusFull, float radiusMax,
                           float damage, std::int32_t damageType, Array<SafePtr<Framework::Entity>>* collector);
// Radius damage alone: with a collector the entities in sight are listed
// there and the caller deals the damage; without one it is dealt here.
// "iMsgExplosionKnowledge" goes out in every case.
void S_RadiusDamage(Framework::Entity* attacker, const ZwV3d& origin, float radiusFull, float radiusMax,
                    float damage, std::int32_t damageType, Array<SafePtr<Framework::Entity>>* collector);

// One record, built on first use: layer mask 0x00060334 (player, NPC,
// vehicle body, object, window, small and large objects), material-flag
// mask 0x80000000, no exclusions.
const TULM::Havok::DetailedFilterInfo& GetExplosionFilterInfo();

// The damage record of one victim with the random delay of a blast.
void QueueExplosionDamage(Framework::Entity* victim, Framework::Entity* inflictor, const ZwV3d& origin,
                          const ZwV3d& inflictorLocation, float amount, std::int32_t damageType);

class Generic_DamageProcessor : public Fulgor::VFXDamageProcessor {
 public:
  void ProcessDamage(Framework::Entity* victim, const float (&origin)[4], float damage, int damageType,
                     Framework::Entity* inflictor, Framework::Entity* unused, std::uint32_t flags) override;
  bool ProcessCameraShake(Framework::Entity* entity, const float (&direction)[4], std::uint32_t name, float intensity,
                          bool regardless, Fulgor::CameraShakeOverride* override) override;
  bool ProcessControllerShake(Framework::Entity* entity, const float (&direction)[4], std::uint32_t name,
                              float intensity) override;
};

class Generic_ExplosionKnowledgeProcessor : public Fulgor::VFXExplosionKnowledgeProcessor {
 public:
  void ProcessExplosion(const float (&origin)[4], float damage, float radius, int unused) override;
};

extern Generic_DamageProcessor g_Generic_DamageProcessor;
extern Generic_ExplosionKnowledgeProcessor g_Generic_ExplosionKnowledgeProcessor;
extern Fulgor::VFXDamageProcessor* g_pDamageProcessor;
extern Fulgor::VFXExplosionKnowledgeProcessor* g_pExplosionKnowledgeProcessor;

}  // namespace TULM::Modules

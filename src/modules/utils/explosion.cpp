/*
 * Deals blast damage and answers the effects library's requests for damage, shakes and explosion
 * notices. S_RadiusDamage fills an RD_EntityCollision and casts a sphere with it; TestCLOS decides
 * on sight, and HitEntity scales the damage by distance and hands it on to QueueExplosionDamage,
 * which delivers it after a short delay. The two processor classes join the same path further
 * along: effect damage goes straight to QueueExplosionDamage, and an effect's explosion sends just
 * the notice.
 */
#include "modules/utils/explosion.h"

#include <cmath>

#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/math_helpers.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/damage_queries.h"

namespace TULM::Modules {

Generic_DamageProcessor g_Generic_DamageProcessor;
Generic_ExplosionKnowledgeProcessor g_Generic_ExplosionKnowledgeProcessor;
// Users reach the processors through these base pointers, so another processor can be put in by
// assigning the pointer.
Fulgor::VFXDamageProcessor* g_pDamageProcessor = &g_Generic_DamageProcessor;
Fulgor::VFXExplosionKnowledgeProcessor* g_pExplosionKnowledgeProcessor = &g_Generic_ExplosionKnowledgeProcessor;

namespace {

constexpr float kSightRaise = 0.2f;
constexpr float kNoTestHeight = 1.55f;
constexpr float kNoTestDistSq = 16.0f;
constexpr unsigned kExplosionMaterialMask = 0x00100000u;
constexpr float kMinDamage = 0.01f;
constexpr float kFirstDelay = 0.001f;
constexpr float kDelaySpread = 0.15f;

void BroadcastKnowledge(Framework::Entity* inflictor, float amount, float radiusFull, float radiusMax,
                        const ZwV3d& origin) {
  // The message data is a local, so a receiver that needs it after SendMsg has returned must copy
  // it.
  WeaponUtils::ExplosionKnowledgeData data(inflictor, amount, radiusFull, radiusMax, origin);
  if (WeaponUtils::iMsgExplosionKnowledge.IsNull()) return;
  Framework::SimManager::ReportChannel().Print(
      "Explosion: iMsgExplosionKnowledge at (%.2f, %.2f, %.2f): %.2f, full to %.2f m, none from %.2f m\n",
      static_cast<double>(origin.x), static_cast<double>(origin.y), static_cast<double>(origin.z),
      static_cast<double>(amount), static_cast<double>(radiusFull), static_cast<double>(radiusMax));
  PXD::SendMsg(WeaponUtils::iMsgExplosionKnowledge, static_cast<PXD::IMsgData*>(&data));
}

Player* AsPlayer(Framework::Entity* entity) {
  return entity != nullptr ? Framework::_QueryInterface<Player>(entity, Player::kInterfaceId) : nullptr;
}

}  // namespace

// Expects an amount already scaled for distance. A null or undamageable victim, a missing
// scheduler or an unregistered damage message ends the call before the record is allocated, so
// those paths leave nothing behind.
void QueueExplosionDamage(Framework::Entity* victim, Framework::Entity* inflictor, const ZwV3d& origin,
                          const ZwV3d& inflictorLocation, float amount, std::int32_t damageType) {
  if (victim == nullptr || !victim->IsDamageable()) return;
  Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr();
  if (scheduler == nullptr || WeaponUtils::iMsgDamage.IsNull()) return;
  auto* record = new WeaponUtils::DamageData();
  record->m_inflictor = inflictor;
  record->m_origin = origin;
  record->m_inflictorLocation = inflictorLocation;
  record->m_type = static_cast<WeaponUtils::DamageType>(damageType);
  record->m_amount = amount;
  // Never in the blast's own frame; the victims are hurt in random order.
  const float delay = kFirstDelay + kDelaySpread * PXD::RealRand();
  Framework::SimManager::ReportChannel().Print("Explosion: iMsgDamage to %08X: %.2f (type %d) in %.3f s\n",
                                               victim->GetUID(), static_cast<double>(amount), damageType,
                                               static_cast<double>(delay));
  scheduler->SendDelayedMsgToEventHandler(WeaponUtils::iMsgDamage, victim, delay, record, 0);
}

// With radiusFull 2 and radiusMax 6, a distance of 4 gives x = 0.5, e = 0.5 and a factor of 1 -
// 0.25 = 0.75. The last line is 1 - x^2 written in terms of e = 1 - x.
float RD_EntityCollision::ScaleDamage(float d) const {
  const float span = radiusMax - radiusFull;
  // A span of zero or less would divide by zero or turn the falloff round, so such a blast keeps
  // its full damage at any distance.
  if (d < radiusFull || span <= 0.0f) return 1.0f;
  float x = (d - radiusFull) / span;
  x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  const float e = 1.0f - x;
  return 2.0f * e - e * e;
}

void RD_EntityCollision::ProcessDamage(Framework::Entity* victim, float amount) {
  // Without an attacker the inflictor's location stays at the world's origin.
  ZwV3d location{0.0f, 0.0f, 0.0f};
  if (pAttacker != nullptr) location = pAttacker->GetPosition();
  QueueExplosionDamage(victim, pAttacker, ZwV3d{origin[0], origin[1], origin[2]}, location, amount, damageType);
}

void RD_EntityCollision::HitEntity(Framework::Entity* entity) {
  if (entity == nullptr) return;
  // The distance is taken to the entity's position, while TestCLOS looks at its centroid.
  const ZwV3d at = entity->GetPosition();
  const float dx = at.x - origin[0], dy = at.y - origin[1], dz = at.z - origin[2];
  const float fd = damage * ScaleDamage(std::sqrt(dx * dx + dy * dy + dz * dz));
  // In a blast with a falloff, a victim at radiusMax or beyond has a factor of 0 and so gets no
  // record.
  if (fd > kMinDamage) ProcessDamage(entity, fd);
}

bool RD_EntityCollision::TestCLOS(const float (&pos)[4], const Framework::Entity* entity, unsigned materialMask) {
  if (entity == nullptr) return false;
  const ZwV3d start{pos[0], pos[1] + kSightRaise, pos[2]};
  ZwV3d end;
  entity->GetCentroid(end);
  const float dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
  // Both limits count from the raised start point, and 16 is 4 m squared. A centroid 1 up and 3
  // away gives 10 and passes; one 2 up and 1 away fails on height and takes the base test.
  if (std::fabs(dy) <= kNoTestHeight && dx * dx + dy * dy + dz * dz <= kNoTestDistSq) {
    auto* self = const_cast<Framework::Entity*>(entity);
    if (const Gangster* g = Framework::_QueryInterface<Gangster>(self, Gangster::kInterfaceId)) {
      const std::uint32_t family = g->m_properties[2];
      if (!g->IsHiredCrew() && family != FAMILY_TYPE_NONE && family != FAMILY_TYPE_INNOCENT &&
          family != FAMILY_TYPE_WORKER)
        return true;
    }
  }
  return EntityCollision::TestCLOS(pos, entity, materialMask);
}

void S_RadiusDamage(Framework::Entity* attacker, const ZwV3d& origin, float radiusFull, float radiusMax,
                    float damage, std::int32_t damageType, Array<SafePtr<Framework::Entity>>* collector) {
  if (radiusMax > 0.0f && damage > 0.0f) {
    RD_EntityCollision query;
    query.origin[0] = origin.x;
    query.origin[1] = origin.y;
    query.origin[2] = origin.z;
    query.origin[3] = 1.0f;
    query.damage = damage;
    query.radiusFull = radiusFull;
    query.radiusMax = radiusMax;
    query.pAttacker = attacker;
    query.damageType = damageType;
    query.CastSphereCheap(query.origin, radiusMax, Havok::CalcFilterInfo(GetExplosionFilterInfo()), collector,
                          kExplosionMaterialMask);
  }
  BroadcastKnowledge(attacker, damage, radiusFull, radiusMax, origin);
}

void ExplosionRadiusDamage(Framework::Entity* attacker, const ZwV3d& origin, float radiusFull, float radiusMax,
                           float damage, std::int32_t damageType, Array<SafePtr<Framework::Entity>>* collector) {
  S_RadiusDamage(attacker, origin, radiusFull, radiusMax, damage, damageType, collector);
  // The danger stimulus has no single receiver, and it is scheduled even when the blast hurt
  // nobody.
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->SendDelayedMsgToEventHandler(NPCDecisionMaking::NPCDM_DataManager::iMsgSendStimulusHearDanger, nullptr,
                                            1.0f, new NPCDecisionMaking::Stimulus_HearDanger_MsgData(attacker, false),
                                            0);
}

const TULM::Havok::DetailedFilterInfo& GetExplosionFilterInfo() {
  static const TULM::Havok::DetailedFilterInfo filter(0x00060334u, 0x80000000u, nullptr, 0);
  return filter;
}

void Generic_DamageProcessor::ProcessDamage(Framework::Entity* victim, const float (&origin)[4], float damage,
                                            int damageType, Framework::Entity* inflictor, Framework::Entity*,
                                            std::uint32_t) {
  // The effect supplies one point, which serves both as the blast's origin and as the inflictor's
  // location; RD_EntityCollision uses the attacker's position for the latter.
  const ZwV3d at{origin[0], origin[1], origin[2]};
  QueueExplosionDamage(victim, inflictor, at, at, damage, damageType);
}

bool Generic_DamageProcessor::ProcessCameraShake(Framework::Entity* entity, const float (&direction)[4],
                                                 std::uint32_t name, float intensity, bool regardless,
                                                 Fulgor::CameraShakeOverride* override) {
  Player* player = AsPlayer(entity);
  if (player == nullptr) return false;
  // With `regardless` set, a player who can't be damaged is shaken too. The controller shake below
  // has no such way round the test.
  if (!regardless && !player->IsDamageable()) return false;
  player->ShakeCamera(name, ZwV3d{direction[0], direction[1], direction[2]}, intensity, override);
  return true;
}

bool Generic_DamageProcessor::ProcessControllerShake(Framework::Entity* entity, const float (&direction)[4],
                                                     std::uint32_t name, float intensity) {
  Player* player = AsPlayer(entity);
  if (player == nullptr || !player->IsDamageable()) return false;
  player->ShakeController(name, ZwV3d{direction[0], direction[1], direction[2]}, intensity);
  return true;
}

void Generic_ExplosionKnowledgeProcessor::ProcessExplosion(const float (&origin)[4], float damage, float radius, int) {
  // The effect gives a single radius, so the notice carries no inflictor and 0 as the radius of
  // full damage.
  BroadcastKnowledge(nullptr, damage, 0.0f, radius, ZwV3d{origin[0], origin[1], origin[2]});
}

}  // namespace TULM::Modules

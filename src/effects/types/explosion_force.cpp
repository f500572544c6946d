/*
 * Runs an explosion as a sphere whose front sweeps outwards and acts on the entities it passes.
 * Each Simulate step moves the radius, fixes the centre and casts a sphere; the receiver asks
 * HitIntensity whether an entity lies in the shell swept in this step and, if so, calls HitEntity
 * with the strength there. HitEntity then hands out shakes, damage and push, all scaled by that
 * strength. After the cast, Simulate informs the explosion knowledge and the area events, and only
 * then marks the effect done.
 */
#include "effects/types/explosion_force.h"

#include <cmath>

#include "effects/core/sequencer.h"
#include "effects/core/vec3.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_report.h"
#include "effects/glue/game_glue.h"
#include "engine/core/vector.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/input_device_manager.h"
#include "framework/modules/vfx/area_event_manager.h"
#include "framework/toolkits/collision.h"
#include "framework/toolkits/dynamics.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;
using TULM::Framework::Entity;

TEffectEFE::TType TEffectEFE::s_type("EFE", 0);

namespace {

// The sphere query's receiver for one explosion.
class EFE_EntityCollision : public TULM::Framework::Collision::EntityCollision {
 public:
  explicit EFE_EntityCollision(TEffectEFE& e) : efe(e) {}
  // The query covers the whole sphere, including entities the front has already passed, so
  // HitIntensity has to pick out the new ones. A strength of 0.001 or less counts as no hit.
  void HitEntity(Entity* entity) override {
    float p[4];
    SFX_Actor_GetWorldPosition(entity, p);
    const float k = efe.HitIntensity(p);
    if (k > 0.001f) efe.HitEntity(entity, p, k);
  }
  TEffectEFE& efe;
};

}  // namespace

// With a speed the radius starts at 0 and grows; without one it starts at the full range. The
// combined matrix is computed after the offset is written, because Simulate reads the centre from
// it.
TEffectEFE::TEffectEFE(TEffectCtx& ctx, Params* params)
    : TEffect(ctx), pParams(params), currRadius(params->EffectSpeed != 0.0f ? 0.0f : params->EffectRange),
      lifetime(params->lifetime) {
  for (int c = 0; c < 3; ++c) effectToWorld[3][c] = pParams->offset[c];
  ComputeCombinedMatrix(nullptr);
}

void TEffectEFE::Reset() {
  effectFlags &= ~kDone;
  currRadius = pParams->EffectSpeed != 0.0f ? 0.0f : pParams->EffectRange;
}

// A result of 0 makes Simulate skip the area event altogether.
std::uint32_t TEffectEFE::AreaEventKind(int damageType) {
  if (damageType == 4) return 2;
  if (damageType == 5 || damageType == 8) return 1;
  return 0;
}

float TEffectEFE::ComputeIntensity(float d) const {
  const Params& P = *pParams;
  if (d >= P.MidpointDistance) {
    if (std::fabs(P.MidpointDistance - P.EffectRange) > 0.01f)
      return P.MidpointIntensity * (d - P.EffectRange) / (P.MidpointDistance - P.EffectRange);
    return P.MidpointIntensity;
  }
  if (std::fabs(P.MidpointDistance) > 0.01f)
    return P.BeginIntensity + (d / P.MidpointDistance) * (P.MidpointIntensity - P.BeginIntensity);
  return P.BeginIntensity;
}

float TEffectEFE::HitIntensity(const float (&p)[4]) const {
  const float d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
  const float d2 = Vec3::Dot(d, d);
  // The shell includes its inner edge and excludes its outer one, so a still entity on the border
  // of two steps is hit in just one. When the radius goes from 2 to 3, a distance of 2.5 gives
  // 6.25, which lies in 4..9.
  if (prevRadiusSquared <= d2 && d2 < currRadiusSquared) return ComputeIntensity(std::sqrt(d2));
  return 0.0f;
}

void TEffectEFE::Simulate(float dt) {
  if ((effectFlags & kDone) != 0) return;
  const Params& P = *pParams;
  if (P.EffectSpeed == 0.0f) {
    // An inner radius of 0 makes the shell the whole ball, so entities inside are hit again on
    // each step.
    prevRadiusSquared = 0.0f;
    currRadiusSquared = currRadius * currRadius;
  } else {
    prevRadiusSquared = currRadius * currRadius;
    currRadius += P.EffectSpeed * dt;
    currRadiusSquared = currRadius * currRadius;
  }
  bool finished = false;
  if (currRadius >= P.EffectRange) {
    currRadius = P.EffectRange;
    currRadiusSquared = currRadius * currRadius;
    if (prevRadiusSquared > currRadiusSquared) prevRadiusSquared = currRadiusSquared;
    // A growing blast without a lifetime ends on reaching its range. One with a lifetime ends when
    // that runs out, even if the front is still on its way; at full range its shell is empty and
    // hits nothing more.
    if (lifetime <= 0.0f && P.EffectSpeed != 0.0f) finished = true;
  }
  // HitIntensity and HitEntity read the centre and the squared radii, so these must be set before
  // the cast.
  for (int c = 0; c < 3; ++c) centre[c] = combinedMatrix[3][c];
  centre[3] = 1.0f;
  VFXManager* manager = VFXManager::GetSingletonPtr();
  EFE_EntityCollision query(*this);
  query.CastSphereCheap(centre, currRadius, manager != nullptr ? manager->m_explosionCollisionFilter : 0u, nullptr,
                        0u);
  if (lifetime > 0.0f) {
    lifetime -= dt;
    if (lifetime <= 0.0f) finished = true;
  }
  if (manager != nullptr && manager->m_explosionKnowledge != nullptr)
    manager->m_explosionKnowledge->ProcessExplosion(centre, P.Damage, currRadius, P.DamageType);
  const std::uint32_t kind = AreaEventKind(P.DamageType);
  TULM::Framework::AreaEventManager* areas = TULM::Framework::AreaEventManager::GetSingletonPtr();
  if (areas != nullptr && kind != 0) {
    const ZwSphere sphere{{centre[0], centre[1], centre[2]}, currRadius};
    const int accepted = areas->TriggerArea(sphere, ComputeIntensity(currRadius), kind);
    VFXReportChannel().Print("VFX: explosion area event kind %u radius %.2f: %d receivers\n", kind,
                             static_cast<double>(currRadius), accepted);
  }
  if (finished) effectFlags |= kDone;
}

void TEffectEFE::HitEntity(Entity* entity, const float (&p)[4], float k) {
  const Params& P = *pParams;
  float dir[4] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2], 0.0f};
  Vec3::Normalise(dir);
  // Leaving here spares a player the damage and shakes as well as the push.
  if ((P.flags & WF::kEfeNoPlayers) != 0 &&
      TULM::Framework::_QueryInterface<TULM::Framework::BasePlayer>(entity, TULM::Framework::BasePlayer::kInterfaceId) !=
          nullptr)
    return;
  VFXReportChannel().Print("VFX: explosion hit entity at %.2f %.2f %.2f, intensity %.3f\n", static_cast<double>(p[0]),
                           static_cast<double>(p[1]), static_cast<double>(p[2]), static_cast<double>(k));
  VFXManager* manager = VFXManager::GetSingletonPtr();
  if (manager != nullptr && manager->m_damage != nullptr) {
    VFXDamageProcessor& damage = *manager->m_damage;
    if (P.CameraShakeName != 0) {
      CameraShakeOverride shake;
      CameraShakeOverride* override = nullptr;
      if ((P.flags & WF::kEfeOverride) != 0) {
        shake.CameraShakeVelocity = P.CameraShakeVelocity;
        shake.CameraShakeAmplitude = P.CameraShakeAmplitude;
        shake.CameraShakeNoise = P.CameraShakeNoise;
        shake.CameraShakeDuration = P.CameraShakeDuration;
        // A duration of 2 with scaler 1.5 and strength 0.5 becomes 2 * 0.75 = 1.5.
        if ((P.flags & WF::kEfeDurationScales) != 0)
          shake.CameraShakeDuration *= P.CameraShakeIntensityToDurationScaler * k;
        override = &shake;
      }
      damage.ProcessCameraShake(entity, dir, P.CameraShakeName, P.CameraShakeIntensity * k,
                                (P.flags & WF::kEfeShakeFlag) != 0, override);
    }
    if (P.ControllerShakeName != 0)
      damage.ProcessControllerShake(entity, dir, P.ControllerShakeName, P.ControllerShakeIntensity * k);
    if (P.Damage > 0.001f) {
      VFXContext* context = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr;
      damage.ProcessDamage(entity, centre, P.Damage * k, P.DamageType,
                           context != nullptr ? context->GetAttacker() : nullptr,
                           context != nullptr ? context->GetInflictor() : nullptr,
                           context != nullptr ? context->GetInflictorFlags() : 0u);
    }
  }
  if (TULM::Framework::Dynamics::IsDynamic(entity)) {
    const ZwV3d force{dir[0] * P.Force * k, dir[1] * P.Force * k + P.LiftForce * k, dir[2] * P.Force * k};
    // This is the up axis crossed with the force, so the body tips over in the direction it is
    // pushed; lift adds no torque. A force of (10, 5, 0) gives (0, 0, -10).
    const ZwV3d torque{force.z, 0.0f, -force.x};
    TULM::Framework::Dynamics::AddForceTorque(entity, force, torque);
  }
}

}  // namespace TULM::Fulgor

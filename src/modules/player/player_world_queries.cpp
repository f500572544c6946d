// The player's questions about the world around him: whether he is inside
// and lit as inside, on what he stands, whether a wall stands between him
// and a character, the ground found again after a grapple and the effect of
// bumping into walls at speed.
#include <cmath>

#include "framework/core/graphics/tulm_light.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/kd_tree.h"
#include "framework/core/scene_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient_compensation.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using Cache = EnvCollisionCache;

// Material flags of the world data.
constexpr std::uint32_t kMaterialSlope = 0x100;
constexpr std::uint32_t kMaterialInside = 0x800;
// Cancels the inside bit for lighting only: IsWhereLitAsInside heeds it, IsInside does not.
constexpr std::uint32_t kMaterialOutsideLit = 0x4000;
// Flags of the lit-as-inside answer: the answer, and its validity this frame.
constexpr int kFlagLitAsInside = 54;
// A grapple let go of the player: the ground below is looked for again.
constexpr int kFlagGravityAfterGrapple = 56;
// Set once the ground holds the player again.
constexpr std::uint32_t kCharSupported = 0x40000;
// The ray that finds the ground after a grapple.
constexpr float kRegroundRaise = 1.8f;
constexpr float kRegroundLift = 0.01f;
constexpr unsigned int kRegroundLayerMask = 2;
constexpr unsigned int kRegroundMaterialMask = 0x80000000u;
// Bumps: squared speeds, steepness and the effects.
constexpr float kBumpMinSpeedSq = 1.0f;
// Squared, so 25 stands for a speed of 5: a bump at 4 (16) plays the soft effect, one at 5 the
// hard one.
constexpr float kBumpHardSpeedSq = 25.0f;
// Bound on the vertical part of the unit contact normal: below 0.3 the surface is within about 17
// degrees of upright, so floors and ceilings don't count as bumps.
constexpr float kBumpMaxUpDot = 0.3f;

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// Zero stands for no hit, for a hit without a material and for a material without flags; callers
// can't tell these apart.
std::uint32_t MaterialFlags(const Cache::TestResult* hit) {
  return hit != nullptr && hit->m_pKZMaterial != nullptr ? static_cast<std::uint32_t>(hit->m_pKZMaterial->m_materialFlags)
                                                         : 0u;
}

bool InsideUnitBox(const ZwV3d& p) {
  return std::fabs(p.x) <= 0.5f && std::fabs(p.y) <= 0.5f && std::fabs(p.z) <= 0.5f;
}

// Whether a marked box light of the scene trees holds the point.
bool InsideMarkedBoxLight(const ZwV3d& point) {
  SceneManager* scene = SceneManager::GetSingletonPtr();
  if (scene == nullptr) return false;
  const WorldLight* table = nullptr;
  const ZoneIndexList* list = nullptr;
  if (!scene->GetSceneTreeLights(point, table, list) || table == nullptr || list == nullptr) return false;
  for (std::uint32_t i = 0; i < list->count; ++i) {
    ZpLight* light = table[list->Index(i)].pLight;
    const TULMLightingPluginData* data = light != nullptr ? TULMLightingPlugin_GetData(light) : nullptr;
    // Either flag is enough to pass here; IsBoxLight below settles the type, which the downcast to
    // TULMBoxLight relies on.
    if (data == nullptr || (data->m_flags & (kTULMLightInWorld | kTULMLightBox)) == 0) continue;
    const TULMLight* owner = data->m_tulmLight;
    if (owner == nullptr || !owner->IsBoxLight()) continue;
    const auto* box = static_cast<const TULMBoxLight*>(owner);
    if (box->m_insideMarker == 0) continue;
    ZwV3d local;
    // Takes the point into the box's own space, where the box is a cube of side 1 round the
    // origin, so its size and rotation need no further care in the 0.5 test.
    ZwV3dTransformPoint(&local, &point, &box->m_invBoxTransform);
    if (InsideUnitBox(local)) return true;
  }
  return false;
}

}  // namespace

// --- inside, lit as inside, support ---

bool Player::IsInside() const {
  // During a vault a stale downward probe is not renewed: the query works on what the cache holds
  // and is told of the vault by its last argument.
  const bool vaulting = TestPlayerFlag(PlayerFlags::Vaulting);
  auto& cache = const_cast<EnvCollisionCache&>(m_envCollisionCache);
  if (cache.IsStale(Cache::kDown) && !vaulting) cache.PerformTest(Cache::kDown);
  return cache.QueryClosestHit(Cache::kDown, kMaterialInside, -1.0f, -1.0f, 2, vaulting ? 1 : 0) != nullptr;
}

// Uses the same probe and vault handling as IsInside, but passes no material mask and returns the
// flags of the hit instead.
std::uint32_t Player::GetEnvCacheSupportingMaterialFlags() const {
  const bool vaulting = TestPlayerFlag(PlayerFlags::Vaulting);
  auto& cache = const_cast<EnvCollisionCache&>(m_envCollisionCache);
  if (cache.IsStale(Cache::kDown) && !vaulting) cache.PerformTest(Cache::kDown);
  return MaterialFlags(cache.QueryClosestHit(Cache::kDown, 0, -1.0f, -1.0f, 2, vaulting ? 1 : 0));
}

// The ground is asked first, the box lights only if it says no. Flags of 0x800 give true at once;
// 0x4800 also has the outside-lit bit, so the light test decides.
bool Player::IsWhereLitAsInside() const {
  if (TestPlayerFlag(PlayerFlags::LitAsInsideValid)) return TestPlayerFlag(kFlagLitAsInside);
  // The answer is kept for the rest of the frame: the flags are its cache.
  auto* self = const_cast<Player*>(this);
  const std::uint32_t flags = GetEnvCacheSupportingMaterialFlags();
  bool inside = (flags & kMaterialInside) != 0 && (flags & kMaterialOutsideLit) == 0;
  if (!inside) {
    self->ClearPlayerFlag(kFlagLitAsInside);
    ZwV3d above = GetPosition();
    above.y += 2.0f;
    inside = InsideMarkedBoxLight(above);
  }
  self->SetPlayerFlag(kFlagLitAsInside, inside);
  self->SetPlayerFlag(PlayerFlags::LitAsInsideValid);
  return inside;
}

// The normal of the surface that supports the character comes first, then that of the cached
// downward hit on slope material. With neither, out stays equal to in.
void Player::ResolveSupportingSurfaceSlopeComponent(const ZwV3d& in, ZwV3d& out) {
  out = in;
  ZwV3d normal;
  if (m_characterProxy.m_siSupportingSurfaceInfo.m_isSupported) {
    const hkVector4& n = m_characterProxy.m_siSupportingSurfaceInfo.m_surfaceNormal;
    normal = ZwV3d{n(0), n(1), n(2)};
  } else {
    const Cache::TestResult* hit = m_envCollisionCache.QueryClosestHit(Cache::kDown, kMaterialSlope, -1.0f, -1.0f, 2, 0);
    if (hit == nullptr) return;
    normal = hit->m_contactNormal;
  }
  Compensation::ExtractSlopeComponent(normal, in, out);
}

bool Player::ShouldCheckForMissingSupportGeometry(bool) { return TestPlayerFlag(PlayerFlags::SupportCheckSuspended); }

// The argument is both input and output: after a grapple it may be turned to true here, and the
// base class and the caller then see that answer.
void Player::ReactToStateOfSupportGeometry(bool& isSupportGeoPresent) {
  const bool quiet = !TestPlayerFlag(PlayerFlags::TeleportPending) && !IsCinematicBlocking();
  if (!isSupportGeoPresent && TestPlayerFlag(kFlagGravityAfterGrapple) && quiet) {
    const ZwV3d position = GetPosition();
    const ZwV3d from{position.x, position.y + kRegroundRaise, position.z};
    bool found = false;
    if (hkWorld* world = PhysicsWorld()) {
      // The ray ends at the player's position, so it finds a surface up to 1.8 above him but none
      // further down.
      Havok::FilteredWorldRayCastInput input(from, position, kRegroundLayerMask, kRegroundMaterialMask, nullptr, 0);
      hkWorldRayCastOutput output;
      world->castRay(input, output);
      if (output.hasHit()) {
        // The hit fraction runs from 0 at the start to 1 at the end: from 11.8 down to 10, a
        // fraction of 0.5 gives 10.9, and the player is put at 10.91.
        const float y = from.y + (position.y - from.y) * output.m_hitFraction;
        SetPosition(ZwV3d{position.x, y + kRegroundLift, position.z});
        found = true;
      }
    }
    // The timer counts failed tries, not time, and goes down only when the ray found nothing.
    // Starting from 3, the third miss ends the search and reports support as present, so the
    // search can't go on for ever.
    if (found || --m_ReenableGravityAfterGrappleTimer <= 0) {
      m_ReenableGravityAfterGrappleTimer = 0;
      ClearPlayerFlag(kFlagGravityAfterGrapple);
      isSupportGeoPresent = true;
    }
  } else if (isSupportGeoPresent && TestPlayerFlag(kFlagGravityAfterGrapple)) {
    m_ReenableGravityAfterGrappleTimer = 0;
    ClearPlayerFlag(kFlagGravityAfterGrapple);
  }
  // Must come after the search, so that the base acts on the updated value.
  Sentient::ReactToStateOfSupportGeometry(isSupportGeoPresent);
  if (isSupportGeoPresent && quiet) {
    ClearPlayerFlag(PlayerFlags::SupportCheckSuspended);
    m_characterFlags.mFlags |= kCharSupported;
  }
}

// --- bumps ---

void PlayerProxyListener::contactPointAddedCallback(const hkRootCdPoint& point) {
  if (m_pOwner == nullptr || !(m_squaredSpeed > kBumpMinSpeedSq)) return;
  const std::uint32_t now = Time::g_elapsedTimeMSec;
  // A stamp later than the clock would make the unsigned difference below wrap to a huge value and
  // pass the interval test at once; from 0 the interval is measured properly.
  if (m_time > now) m_time = 0;
  if (now - m_time <= kBumpIntervalMSec) return;
  const hkVector4& n = point.m_contact.m_separatingNormal;
  if (!(std::fabs(n(1)) < kBumpMaxUpDot)) return;
  const KZMaterial* material = Havok::CollisionFilter::GetMaterial(point.m_rootCollidableB, point.m_shapeKeyB);
  if (material == nullptr) return;
  const hkVector4& p = point.m_contact.m_position;
  m_pOwner->PlayImpactTableVFX(m_squaredSpeed < kBumpHardSpeedSq ? "player_bump_object_soft" : "player_bump_object_hard",
                               material->m_materialType, ZwV3d{p(0), p(1), p(2)}, -1);
  // Stamped only when an effect was requested, so a contact turned away above doesn't start a new
  // interval.
  m_time = now;
}

// --- blocking ---

bool Player::IsCollisionBlockingTarget(const Sentient* pSentient, float maxDist, float maxAngle,
                                       std::uint32_t materialMask) const {
  if (pSentient == nullptr) return false;
  const ZwV3d from = GetPosition();
  const ZwV3d to = pSentient->GetPosition();
  ZwV3d delta{to.x - from.x, to.y - from.y, to.z - from.z};
  const float distToTarget = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
  // Two characters on the same spot leave delta at zero instead of dividing by zero; the final
  // comparison is then against 0 and gives false.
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
  // Only the one cached probe whose sector holds the target is asked, and no new probe is started
  // here.
  const Cache::TestResult* hit = m_envCollisionCache.QueryClosestHit(ProbeDirection(projection, side), materialMask,
                                                                     maxDist, maxAngle, 2, 0);
  // Both sides are squared: a wall at 3 (9) blocks a target at 5 (25), a wall at 6 (36) does not.
  return hit != nullptr && hit->m_distSqFromStartPt < distToTarget * distToTarget;
}

std::uint32_t Player::ProbeDirection(float projection, float side) {
  if (projection >= 0.924f) return Cache::kForward;
  if (projection >= 0.383f) return side > 0.0f ? Cache::kForwardLeft : Cache::kForwardRight;
  if (projection > -0.383f) return side > 0.0f ? Cache::kLeft : Cache::kRight;
  if (projection >= -0.924f) return side > 0.0f ? Cache::kBackLeft : Cache::kBackRight;
  return Cache::kBackward;
}

// --- small hooks ---

void Player::SetFoundVehicle(Vehicles::WhiteboxCar* car) { m_pFoundVehicle = car; }

Vehicles::WhiteboxCar* Player::GetFoundVehicle() const { return m_pFoundVehicle.Get(); }

// Resets the seat preference, so one set during a mission doesn't outlast it.
void Player::CleanupMissionResidues() { m_vehicleSeatPreference = SEAT_CLOSEST_FRONT; }

}  // namespace TULM::Modules

#include "modules/player/contextmovement/player_wall_cover_sm.h"

#include <cmath>

#include "framework/core/camera_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/item/item.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

constexpr float kRadToDeg = 57.2957763671875f;
const ZwV3d kUp{0.0f, 1.0f, 0.0f};
// Heights and reaches of the probes.
constexpr float kProbeHeight = 0.75f;
constexpr float kCornerReach = 0.75f;
constexpr float kCornerReachFar = 1.5f;
constexpr float kCornerReachBack = 1.0f;
constexpr float kInsideWallFace = 0.12f;
constexpr float kBehindPlayer = 0.55f;
constexpr float kFirstProbeOffWall = 0.5f;
constexpr float kCornerClearance = 0.88f;
constexpr float kCornerStandOff = 0.55f;
constexpr float kCornerStandBack = 0.5f;
constexpr float kBoundarySide = 0.38f;
constexpr std::uint32_t kBoundaryMaterialMask = 0x80000000u;
constexpr float kBoundaryNormalTolerance = 0.02f;
constexpr float kMoveStep = 0.05f;
constexpr unsigned int kStuckMs = 100;
constexpr float kTargetBehindWall = -0.7f;
// Roll-out scales along the wall's right side, and the pull back from the
// wall when facing right: the two sides are not mirror images.
constexpr float kRolloutRightTwoHanded = 0.8f;
constexpr float kRolloutLeftTwoHanded = -1.0f;
constexpr float kRolloutRight = 1.0f;
constexpr float kRolloutLeft = -1.02f;
constexpr float kRolloutPullBack = 0.07f;
constexpr std::uint8_t kTwoHanded = 2;

ZwV3d Add(const ZwV3d& a, const ZwV3d& b, float k) { return ZwV3d{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k}; }
// The wall's right side for normal n.
ZwV3d WallRight(const ZwV3d& n) { return ZwV3d{n.z, 0.0f, -n.x}; }
ZwV3d WallLeft(const ZwV3d& n) { return ZwV3d{-n.z, 0.0f, n.x}; }

// The closest hit of a filtered world ray; false without a world or a hit.
bool CastClosest(const ZwV3d& from, const ZwV3d& to, std::uint32_t materialMask, hkClosestRayHitCollector& closest) {
  const Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  if (manager == nullptr || manager->mp_World == nullptr) return false;
  Havok::FilteredWorldRayCastInput input(from, to, PlayerWallCoverSM::kProbeLayerMask, materialMask, nullptr, 0);
  manager->mp_World->castRay(input, closest);
  return closest.hasHit();
}

bool HasMaterialFlags(const KZMaterial* material, std::uint32_t flags) {
  return material != nullptr && (static_cast<std::uint32_t>(material->m_materialFlags) & flags) != 0;
}

}  // namespace

PlayerWallCoverSM::PlayerWallCoverSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer != nullptr) m_pPlayer->SetBehaviorFlag(kBehaviorInWallCover, true);
}

PlayerWallCoverSM::~PlayerWallCoverSM() {
  if (m_pPlayer != nullptr) m_pPlayer->SetBehaviorFlag(kBehaviorInWallCover, false);
}

// --- the entry tests ---

bool PlayerWallCoverSM::CheckWallCoverPossible(const Player& player, EnvCollisionCache& cache,
                                               WallCoverStartData& out) {
  if (player.GetBehaviorFlag(kBehaviorInWallCover)) return false;
  const EnvCollisionCache::TestResult* hit =
      cache.QueryClosestHit(EnvCollisionCache::kForwardLeft | EnvCollisionCache::kForward |
                                EnvCollisionCache::kForwardRight,
                            kMaterialWallCover, player.m_WallWalkEngageRange, player.m_WallWalkEngageAngle,
                            EnvCollisionCache::kForward, 0);
  if (hit == nullptr) return false;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  ZwV3d pt = hit->m_contactPoint;
  if (CheckForEdge(cache, start, hit->m_contactPoint, hit->m_contactNormal, kMaterialOuterMask, kMaterialWallCover,
                   &pt))
    return false;
  const ZwV3d& n = hit->m_contactNormal;
  out.m_contactPt = pt;
  out.m_contactNormal = n;
  out.m_distFromStartPt = ZwV3dDistanceBetween(start, pt);
  out.m_left = ZwV3dDot(WallLeft(n), player.GetMatrix()->at) > 0.0f ? 1 : 0;
  return true;
}

bool PlayerWallCoverSM::CheckWallCoverStart(const Player& player, const PlayerActionableInfo* actionable) {
  return player.IsEventJustTriggered(player.GetEventHash(kEventBlock)) && actionable != nullptr &&
         actionable->IsActionEnabled(ACTION_WALLCOVER);
}

void PlayerWallCoverSM::SetWallCoverStartData(const WallCoverStartData& data) {
  m_wallCoverStartData = data;
  ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  n.y = 0.0f;
  float length = 0.0f;
  ZwV3dProtectedNormalize(n, n, length);
  if (m_pPlayer == nullptr) return;
  m_wallCoverStartPos = Add(m_wallCoverStartData.m_contactPt, n, m_pPlayer->m_WallWalkSurfaceDistance);
  m_wallCoverStartPos.y = m_pPlayer->GetPosition().y;
  m_wallCoverStartDir = ZwV3dScaled(n, -1.0f);

  EnvCollisionCache& cache = m_pPlayer->m_envCollisionCache;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  const ZwV3d& contact = m_wallCoverStartData.m_contactPt;
  const ZwV3d left = WallLeft(n);
  const bool hitL = SurfaceCheck(cache, start, Add(contact, left, 1.0f), n, kMaterialOuterMask, kMaterialWallCover);
  const bool hitR = SurfaceCheck(cache, start, Add(contact, left, -1.0f), n, kMaterialOuterMask, kMaterialWallCover);
  // The open side when the wall holds on one side only, else the side he
  // walked towards.
  if (hitL != hitR)
    m_facingDir = hitL ? DIR_RIGHT : DIR_LEFT;
  else
    m_facingDir = m_wallCoverStartData.m_left != 0 ? DIR_LEFT : DIR_RIGHT;
  WriteFacingFlags(m_facingDir);
}

// --- the stick ---

void PlayerWallCoverSM::InterpretControls() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  const float camYaw = cameras != nullptr ? cameras->GetActiveCamRot(p.m_PlayerID).y * kRadToDeg : 0.0f;
  const ZwV3d& forward = p.GetMatrix()->at;
  const float heading = std::atan2(forward.x, forward.z) * kRadToDeg;

  bool move = false;
  bool disengage = false;
  if (!p.TestPlayerFlag(PlayerFlags::TargetLockedOn) && !p.IsEventHappening(p.GetEventHash(kEventTargetLock))) {
    const float mag = p.GetStickMag(ControllerManager::STICK_LEFT, true);
    if (mag > PadDeadZone()) {
      const float stick = p.GetStickHeading(ControllerManager::STICK_LEFT, false) * kRadToDeg;
      const float rel = LimitAngleDeg(camYaw + stick - heading);
      if (mag > kDisengageMagnitude && std::fabs(rel) < kDisengageAngle) {
        disengage = true;
      } else {
        m_facingDir = rel < 0.0f ? DIR_LEFT : DIR_RIGHT;
        move = true;
      }
    }
  }
  SetFlag(kFlagWantsMove, move);
  m_disengageTicks = disengage ? m_disengageTicks + 1 : 0;
  WriteFacingFlags(m_facingDir);
}

// --- the corner ---

void PlayerWallCoverSM::GetCornerCheckInputs(EnvCollisionCache& cache, ZwV3d& start, ZwV3d& end) const {
  const ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  ZwV3d side = SideVector(m_facingDir);
  float offset = kCornerReach;
  ZwV3d base{0.0f, 0.0f, 0.0f};
  if ((m_flags & kFlagFirstCornerCheckDone) == 0) {
    side = m_facingDir == DIR_RIGHT ? WallRight(n) : WallLeft(n);
    base = Add(m_wallCoverStartData.m_contactPt, n, -kInsideWallFace);
    offset = kCornerReachFar;
  } else {
    cache.GetRayCastsStartPt(base);
    base = Add(Add(base, kUp, kProbeHeight), m_pPlayer->GetMatrix()->at, -kBehindPlayer);
    if ((m_flags & kFlagTargetAttempt) != 0) offset = kCornerReachFar;
  }
  start = Add(base, side, offset);
  end = Add(base, side, -kCornerReachBack);
}

void PlayerWallCoverSM::PerformCornerCheck() {
  m_flags &= ~kFlagCornerFound;
  if (m_pPlayer == nullptr) return;
  EnvCollisionCache& cache = m_pPlayer->m_envCollisionCache;
  const ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  const bool firstProbe = (m_flags & kFlagFirstCornerCheckDone) == 0;
  ZwV3d a{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.0f};
  GetCornerCheckInputs(cache, a, b);
  ZwV3d p{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(p);
  p = Add(p, kUp, kProbeHeight);
  if (firstProbe || (m_flags & kFlagTargetAttempt) != 0) p = Add(p, n, kFirstProbeOffWall);

  const auto found = [&]() -> bool {
    // The wall still continues past the side.
    hkClosestRayHitCollector along;
    if (CastClosest(p, a, kMaterialOuterMask, along) &&
        !HasMaterialFlags(Havok::GetMaterialHitByRaycast(along.getHit()), kMaterialSeeThrough))
      return false;
    // The end face of the wall.
    hkClosestRayHitCollector back;
    if (!CastClosest(a, b, kMaterialOuterMask, back)) return false;
    if (firstProbe) {
      const std::uint32_t dir = m_facingDir == DIR_RIGHT ? EnvCollisionCache::kLeft : EnvCollisionCache::kRight;
      if (cache.QueryClosestHit(dir, 0, kCornerClearance, -1.0f, EnvCollisionCache::kForward, 0) != nullptr)
        return false;
    }
    ZwV3d hit{0.0f, 0.0f, 0.0f};
    ZwV3dLerp(hit, a, b, back.getHit().m_hitFraction);
    const Dir opposite = m_facingDir == DIR_RIGHT ? DIR_LEFT : DIR_RIGHT;
    m_cornerPos = Add(Add(hit, n, kCornerStandOff), SideVector(opposite), kCornerStandBack);
    m_cornerPos.y = m_pPlayer->GetPosition().y;
    return true;
  };
  if (found()) m_flags |= kFlagCornerFound;
  UpdateCornerFireInfo();
}

void PlayerWallCoverSM::PerformCornerCheckFromBothSides() {
  if (m_pPlayer == nullptr) return;
  const Dir original = m_facingDir;
  const ZwV3d p = m_pPlayer->GetPosition();
  PerformCornerCheck();
  const bool firstFound = (m_flags & kFlagCornerFound) != 0;
  const ZwV3d firstCorner = m_cornerPos;
  const float d1 = ZwV3dDistanceBetweenSq(p, firstCorner);

  m_facingDir = original == DIR_RIGHT ? DIR_LEFT : DIR_RIGHT;
  PerformCornerCheck();
  const bool flippedFound = (m_flags & kFlagCornerFound) != 0;
  const bool keepFlipped = flippedFound && (!firstFound || ZwV3dDistanceBetweenSq(p, m_cornerPos) < d1);
  if (!keepFlipped) {
    m_facingDir = original;
    m_cornerPos = firstCorner;
    SetFlag(kFlagCornerFound, firstFound);
  }
  WriteFacingFlags(m_facingDir);
}

void PlayerWallCoverSM::UpdateCornerFireInfo() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.SetBehaviorFlag(kBehaviorMayFireFromCorner, false);
  const bool freeAiming = p.GetBehaviorFlag(kBehaviorFreeAiming);
  if ((m_flags & kFlagCornerFound) != 0 && p.GetBehaviorFlag(kBehaviorAtCorner) &&
      (freeAiming || p.TestPlayerFlag(PlayerFlags::TargetLockedOn)) && (p.m_EOITarget != nullptr || freeAiming))
    p.SetBehaviorFlag(kBehaviorMayFireFromCorner, true);
}

bool PlayerWallCoverSM::ShouldLockToCorner() const {
  if ((m_flags & kFlagCornerFound) == 0) return false;
  if ((m_flags & kFlagFirstCornerCheckDone) == 0 || (m_flags & kFlagTargetAttempt) != 0) return true;
  if (m_pPlayer == nullptr) return false;
  const ZwV3d d = ZwV3dSub(m_cornerPos, m_pPlayer->GetPosition());
  return ZwV3dDot(d, SideVector(m_facingDir)) < 0.0f || ZwV3dLengthSquared(d) < kCornerLockDistanceSq;
}

void PlayerWallCoverSM::SetAtCorner(bool on) {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorAtCorner, on);
  m_pPlayer->SetBehaviorFlag(kBehaviorMayFireFromCorner, false);
}

// --- the wall's end and the wall behind ---

void PlayerWallCoverSM::GetBoundaryCheckInputs(EnvCollisionCache& cache, ZwV3d& start, ZwV3d& end) const {
  cache.GetRayCastsStartPt(start);
  start = Add(Add(start, kUp, kProbeHeight), SideVector(m_facingDir), kBoundarySide);
  end = Add(start, m_pPlayer->GetMatrix()->at, -kBehindPlayer);
}

void PlayerWallCoverSM::PerformBoundaryCheck() {
  if (m_pPlayer == nullptr) return;
  ZwV3d start{0.0f, 0.0f, 0.0f}, end{0.0f, 0.0f, 0.0f};
  GetBoundaryCheckInputs(m_pPlayer->m_envCollisionCache, start, end);
  hkClosestRayHitCollector closest;
  const KZMaterial* material = nullptr;
  bool valid = false;
  if (CastClosest(start, end, kBoundaryMaterialMask, closest)) {
    const hkWorldRayCastOutput& hit = closest.getHit();
    material = Havok::GetMaterialHitByRaycast(hit);
    const ZwV3d normal{hit.m_normal(0), hit.m_normal(1), hit.m_normal(2)};
    valid = HasMaterialFlags(material, kMaterialWallCover) &&
            ZwV3dEqual(normal, ZwV3dScaled(m_wallCoverStartDir, -1.0f), kBoundaryNormalTolerance);
  }
  if (valid) {
    m_lastValidCoverPos = m_pPlayer->GetPosition();
    m_flags = (m_flags | kFlagValidCoverPos) & ~kFlagAtBoundary;
    m_cachedWallMaterialType = material->m_materialType;
  } else {
    m_flags |= kFlagAtBoundary;
    m_boundaryDir = m_facingDir;
  }
}

void PlayerWallCoverSM::PerformCoverCheck() {
  if (m_pPlayer == nullptr) return;
  // A run of probes that skipped a frame starts its window again.
  if (m_lastCoverCheckSimFrameNum + 1 < Time::g_simFrameCount)
    m_coverCheckBeginRenderFrameNum = EnvCollisionCache::FrameCount();
  m_lastCoverCheckSimFrameNum = Time::g_simFrameCount;
  std::uint32_t frame = 0;
  const EnvCollisionCache::TestResult* r =
      m_pPlayer->m_envCollisionCache.QueryHitAndFrameNum(EnvCollisionCache::kBackward, frame);
  if (frame < m_coverCheckBeginRenderFrameNum) return;
  if (r == nullptr || !HasMaterialFlags(r->m_pKZMaterial, kMaterialWallCover)) m_flags |= kFlagCoverLost;
}

// --- placing and moving the player ---

void PlayerWallCoverSM::CheckTargetAttemptMade() {
  m_flags &= ~kFlagTargetAttempt;
  if (m_pPlayer == nullptr || (m_flags & kFlagCornerFound) != 0) return;
  if (!m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventTargetLock))) return;
  if ((m_flags & kFlagSnapped) == 0) SnapToCorrectPosAndDir();
  m_flags |= kFlagTargetAttempt;
}

void PlayerWallCoverSM::SnapToCorrectPosAndDir() {
  if (m_pPlayer == nullptr) return;
  const ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  ZwMatrix m = *m_pPlayer->GetMatrix();
  m.right = WallRight(n);
  m.up = kUp;
  m.at = n;
  m_pPlayer->SetMatrixNoScale(m);
  ZwV3d pos = m_pPlayer->GetPosition();
  const float fromPlane = ZwV3dDot(ZwV3dSub(pos, m_wallCoverStartData.m_contactPt), n);
  pos = Add(pos, n, kSnapDistance - fromPlane);
  m_pPlayer->SetPosition(pos);
  m_flags |= kFlagSnapped;
}

bool PlayerWallCoverSM::CheckMoveStart() const {
  if ((m_flags & kFlagLockedAtBoundary) != 0) return m_facingDir != m_boundaryDir;
  if ((m_flags & kFlagWantsMove) == 0 || ShouldLockToCorner() || m_pPlayer == nullptr) return false;
  ZwV3d target = Add(m_pPlayer->GetPosition(), SideVector(m_facingDir), kMoveStep);
  return m_pPlayer->m_characterProxy.TryMove(&target, nullptr, -1.0f) != Havok::CharacterProxy::TRYMOVE_RESULT_STUCK;
}

bool PlayerWallCoverSM::CheckMoveStop() const {
  return (m_flags & kFlagWantsMove) == 0 || (m_pPlayer != nullptr && m_pPlayer->m_characterProxy.IsStuck(kStuckMs));
}

// --- leaning out at a corner ---

void PlayerWallCoverSM::FillInRolloutDestinationPos(ZwV3d& pos, const Player* player) {
  if (player == nullptr) return;
  const ZwV3d& n = player->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal;
  const bool facingRight = player->GetBehaviorFlag(kBehaviorFacingRight);
  const Gun* gun = player->GetActiveGun();
  float scale = 0.0f;
  if (gun != nullptr && gun->m_itemHandUse == kTwoHanded)
    scale = facingRight ? kRolloutRightTwoHanded : kRolloutLeftTwoHanded;
  else
    scale = facingRight ? kRolloutRight : kRolloutLeft;
  pos = Add(player->GetPosition(), WallRight(n), scale);
  if (facingRight) {
    pos.x -= kRolloutPullBack * n.x;
    pos.z -= kRolloutPullBack * n.z;
  }
}

void PlayerWallCoverSM::FillInRolloutDestination(ZwV3d& pos, ZwV3d& dir) const {
  if (m_pPlayer == nullptr) return;
  FillInRolloutDestinationPos(pos, m_pPlayer);
  const ZwV3d at = m_pPlayer->GetPosition();
  if (m_pPlayer->m_EOITarget != nullptr)
    dir = ZwV3dSub(m_pPlayer->m_EOITarget->GetPosition(), at);
  else if (m_pPlayer->GetBehaviorFlag(kBehaviorFreeAiming))
    dir = ZwV3dSub(m_pPlayer->m_AimPos, at);
  else
    dir = m_wallCoverStartData.m_contactNormal;
}

bool PlayerWallCoverSM::ShouldTargetBreakPlayerFromCornerCover(const Framework::Entity* target,
                                                               const Player* player) {
  if (target == nullptr || player == nullptr) return false;
  const ZwV3d& n = player->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal;
  return ZwV3dDot(ZwV3dSub(target->GetPosition(), player->GetPosition()), n) > kTargetBehindWall;
}

// --- helpers ---

void PlayerWallCoverSM::WriteFacingFlags(Dir side) {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorFacingLeft, side == DIR_LEFT);
  m_pPlayer->SetBehaviorFlag(kBehaviorFacingRight, side != DIR_LEFT);
}

ZwV3d PlayerWallCoverSM::SideVector(Dir side) const {
  const ZwV3d right = m_pPlayer != nullptr ? m_pPlayer->GetMatrix()->right : ZwV3d{1.0f, 0.0f, 0.0f};
  return side == DIR_LEFT ? ZwV3dScaled(right, -1.0f) : right;
}

}  // namespace TULM::Modules

#include "modules/player/contextmovement/player_hold_throw_sm.h"

#include "framework/core/math_helpers.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/player/contextmovement/context_move_probes.h"
#include "modules/player/contextmovement/player_slam_sm.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player.h"
#include "physics/collision_filter.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kOuterMask = 0x10000;
// The rays over a ledge meet what carries this flag.
constexpr std::uint32_t kLedgeRayMask = 0x20000;
constexpr float kClearanceExtra = 0.3f;
constexpr float kObstructionExtra = 0.7f;

}  // namespace

bool PlayerHoldThrowSM::CheckHoldThrowPossible(const Player& player, EnvCollisionCache& cache,
                                               HoldThrowStartData& found) {
  if (player.GetBehaviorFlag(kBehaviorHoldThrowRuns) || PlayerSlamSM::SlammablePartner(player) == nullptr)
    return false;
  auto ledge = [&](std::uint32_t dirs, std::uint32_t flag) {
    return cache.QueryClosestHit(dirs, flag, player.m_HoldThrowEngageRange, player.m_HoldThrowEngageAngle,
                                 EnvCollisionCache::kForward, 0);
  };
  const EnvCollisionCache::TestResult* high = ledge(EnvCollisionCache::kForward, kMaterialHighLedge);
  const EnvCollisionCache::TestResult* low = ledge(EnvCollisionCache::kForward, kMaterialLowLedge);
  if (high == nullptr && low == nullptr) {
    // The diagonals.
    const std::uint32_t diagonals = EnvCollisionCache::kForwardLeft | EnvCollisionCache::kForwardRight;
    high = ledge(diagonals, kMaterialHighLedge);
    low = ledge(diagonals, kMaterialLowLedge);
  }
  const EnvCollisionCache::TestResult* hit = high != nullptr ? high : low;
  if (hit == nullptr) return false;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  ZwV3d pt = hit->m_contactPoint;
  const std::uint32_t flag = high != nullptr ? kMaterialHighLedge : kMaterialLowLedge;
  if (CheckForEdge(cache, start, hit->m_contactPoint, hit->m_contactNormal, kOuterMask, flag, &pt)) return false;
  found.m_contactPt = pt;
  found.m_contactNormal = hit->m_contactNormal;
  found.m_distFromStartPt = ZwV3dDistanceBetween(start, pt);
  found.m_high = high != nullptr;

  const float reach = kClearanceExtra + player.m_HoldThrowEngageRange;
  const ContextMoveRayHit above = CastClearanceRay(cache, found.m_contactNormal, reach, kLedgeRayMask);
  found.m_window = above.m_hit && above.m_layer == Havok::LAYER_WINDOW;
  if (above.m_hit && !found.m_window) return false;
  if (CastObstructionRay(cache, found.m_contactNormal, kObstructionExtra + reach, kLedgeRayMask).m_hit) {
    found.m_window = false;
    return false;
  }
  return true;
}

bool PlayerHoldThrowSM::CheckHoldThrowStart(const Player& player, const PlayerActionableInfo* actionable) {
  return player.IsEventHappening(player.GetEventHash(kEventLedgeLean)) && actionable != nullptr &&
         actionable->IsHUDEnabled(ACTION_HOLDTHROW) && actionable->GetPrioritizedHUD() == ACTION_HOLDTHROW;
}

}  // namespace TULM::Modules

#include "modules/player/contextmovement/player_slam_sm.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_setup.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kOuterMask = 0x10000;

void Assign(const EnvCollisionCache::TestResult& hit, std::uint32_t dir, SlamStartData& found) {
  found.m_contactPt = hit.m_contactPoint;
  found.m_contactNormal = hit.m_contactNormal;
  found.m_distFromStartPt = std::sqrt(hit.m_distSqFromStartPt);
  found.m_dir = dir;
}

// A side slam: the table must reach on past the player's front.
bool SlamInDir(const EnvCollisionCache::TestResult* hit, std::uint32_t dir, const Player& player,
               EnvCollisionCache& cache, SlamStartData& found) {
  if (hit == nullptr) return false;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  ZwV3dAddScale(start, start, player.GetMatrix()->at, PlayerSlamSM::kSideSlamReach);
  ZwV3d pt = hit->m_contactPoint;
  if (CheckForEdge(cache, start, hit->m_contactPoint, hit->m_contactNormal, kOuterMask,
                   PlayerSlamSM::kMaterialSlamTable, &pt))
    return false;
  Assign(*hit, dir, found);
  return true;
}

}  // namespace

Sentient* PlayerSlamSM::SlammablePartner(const Player& player) {
  Sentient* partner = player.m_pGrabInfo.m_pGrabbedSentient.Get();
  if (partner == nullptr || partner->IsHiredCrew() || partner->m_posture != 0 ||
      partner->m_pGrabInfo.m_grabPosition != 0)
    return nullptr;
  return partner;
}

bool PlayerSlamSM::CheckSlamPossible(const Player& player, EnvCollisionCache& cache, SlamStartData& found,
                                     std::uint32_t dir) {
  if (SlammablePartner(player) == nullptr) return false;
  switch (dir) {
    case SLAM_FORWARD: {
      const EnvCollisionCache::TestResult* hit = cache.QueryClosestHit(
          EnvCollisionCache::kForwardLeft | EnvCollisionCache::kForward | EnvCollisionCache::kForwardRight,
          kMaterialSlamWall, player.m_SlamEngageRange, player.m_SlamForwardEngageAngle, EnvCollisionCache::kForward,
          0);
      if (hit == nullptr) return false;
      Assign(*hit, SLAM_FORWARD, found);
      return true;
    }
    case SLAM_LEFT:
    case SLAM_RIGHT: {
      const std::uint32_t side = dir == SLAM_LEFT ? EnvCollisionCache::kLeft : EnvCollisionCache::kRight;
      return SlamInDir(cache.QueryClosestHit(side, kMaterialSlamTable, player.m_SlamEngageRange,
                                             player.m_SlamSidewaysEngageAngle, side, 0),
                       dir, player, cache, found);
    }
    default:
      return false;
  }
}

bool PlayerSlamSM::CheckSlamStart(const Player& player, const PlayerActionableInfo* actionable, std::uint32_t& dir) {
  struct Ask {
    int event;
    KZ::Tarvo::GestureIDX gesture;
    PlayerActions action;
  };
  static constexpr Ask kAsks[] = {
      {kEventSlamForward, KZ::Tarvo::GESTURE_IDX_WALL_SLAM, ACTION_SLAM_FORWARD},
      {kEventSlamLeft, KZ::Tarvo::GESTURE_IDX_SWING_NPC_LEFT, ACTION_SLAM_LEFT},
      {kEventSlamRight, KZ::Tarvo::GESTURE_IDX_SWING_NPC_RIGHT, ACTION_SLAM_RIGHT},
  };
  if (actionable == nullptr) return false;
  for (std::uint32_t d = 0; d < 3; ++d) {
    const Ask& ask = kAsks[d];
    const bool asked = player.IsEventHappening(player.GetEventHash(ask.event)) ||
                       KZ::Tarvo::IsGestureTriggered(KZ::Tarvo::getTarvoGestureHash(ask.gesture));
    if (asked && actionable->IsHUDEnabled(ask.action) && actionable->GetPrioritizedHUD() == ask.action) {
      dir = d;
      return true;
    }
  }
  return false;
}

}  // namespace TULM::Modules

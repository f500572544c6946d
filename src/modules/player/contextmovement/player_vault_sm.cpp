#include "modules/player/contextmovement/player_vault_sm.h"

#include "framework/core/math_helpers.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/player/contextmovement/context_move_probes.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kOuterMask = 0x10000;
// Past the reach, the clearance ray's extra length, and the obstruction
// ray's beyond that.
constexpr float kClearanceExtra = 0.3f;
constexpr float kObstructionExtra = 0.7f;

}  // namespace

bool PlayerVaultSM::CheckVaultPossible(const Player& player, EnvCollisionCache& cache, VaultStartData& found) {
  if (player.GetBehaviorFlag(kBehaviorConversationChatter)) return false;
  const EnvCollisionCache::TestResult* hit = cache.QueryClosestHit(
      EnvCollisionCache::kForwardLeft | EnvCollisionCache::kForward | EnvCollisionCache::kForwardRight,
      kMaterialVault, player.m_maxVaultDist, player.m_maxVaultAngle, EnvCollisionCache::kForward, 0);
  if (hit == nullptr || hit->m_pKZMaterial == nullptr) return false;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  ZwV3d pt = hit->m_contactPoint;
  if (CheckForEdge(cache, start, hit->m_contactPoint, hit->m_contactNormal, kOuterMask, kMaterialVault, &pt))
    return false;
  const ZwV3d& n = hit->m_contactNormal;
  const float reach = kClearanceExtra + player.m_maxVaultDist;
  if (CastClearanceRay(cache, n, reach, kOuterMask).m_hit) return false;
  if (CastObstructionRay(cache, n, kObstructionExtra + reach, kOuterMask).m_hit) return false;
  found.m_vaultType = VAULT_OVER;
  found.m_contactPt = pt;
  found.m_contactNormal = n;
  found.m_distFromStartPt = ZwV3dDistanceBetween(start, pt);
  return true;
}

bool PlayerVaultSM::CheckVaultStart(const Player& player, const PlayerActionableInfo* actionable) {
  return player.IsEventJustTriggered(player.GetEventHash(kEventVault)) && actionable != nullptr &&
         actionable->IsActionEnabled(ACTION_VAULT) && actionable->GetPrioritizedAction() == ACTION_VAULT;
}

void PlayerVaultSM::SetVaultStartData(const VaultStartData& data) {
  m_vaultStartData = data;
  const float dist = data.m_vaultType == VAULT_OVER ? kVaultOverStartDist : 0.0f;
  m_vaultStartType = data.m_distFromStartPt < dist ? START_STANDING : START_RUNNING;
  m_vaultStartDist = dist;
  ZwV3dAddScale(m_vaultStartPos, data.m_contactPt, data.m_contactNormal, dist);
  if (m_pPlayer != nullptr) m_vaultStartPos.y = m_pPlayer->GetPosition().y;
  m_vaultStartDir = ZwV3dScaled(data.m_contactNormal, -1.0f);
}

}  // namespace TULM::Modules

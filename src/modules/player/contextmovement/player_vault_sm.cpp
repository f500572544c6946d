/*
 * Runs a vault over an obstacle, from the test that finds one to the point where the player gets
 * his controls back. CheckVaultPossible reads the environment cache and fills the start data,
 * CheckVaultStart asks whether the move was called for, and SetVaultStartData turns the data into
 * a start point and direction. The state table then drives the move through HandleStateMessage and
 * CheckTransition. The start data must be set before the clip is played, because the clip choice
 * and the walk to the start point both read it. What the constructor takes from the player the
 * destructor gives back, so change them together.
 */
#include "modules/player/contextmovement/player_vault_sm.h"

#include "foundation/default_allocator.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/contextmovement/context_move_probes.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kOuterMask = 0x10000;
// Past the reach, the clearance ray's extra length, and the obstruction
// ray's beyond that.
constexpr float kClearanceExtra = 0.3f;
constexpr float kObstructionExtra = 0.7f;

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

enum : std::uint32_t { kTestStoodUp = 15 };
enum : std::uint32_t {
  kMsgRefineStartPoint = 39,
  kMsgPlayVault = 40,
  kMsgStandUp = 42,
  kMsgCrouchAgain = 43,
};
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorContextMove = 38;
// Every test of the environment cache, off for the whole vault.
constexpr std::uint32_t kAllCacheTests = 0x1FF;
// The upper body's behaviours the vault switches off.
constexpr std::uint32_t kUpperBodyOff = 0x1F;
// The refined start point stays on surfaces of these flags.
constexpr std::uint32_t kRefineMaterial = 0x80;
// Flag of the proxy's m_flags held while it is moved by animation.
constexpr std::uint32_t kProxyAnimated = 0x1;
constexpr unsigned int kTrackFlags = 10;
constexpr float kTrackTime = 0.16f;

}  // namespace

StateMachineSys::StateMachine* S_PlayerVaultSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerVaultSM>(tableId, params);
}

// Prepares the player for being moved by the clip. Without a player nothing is touched, and the
// destructor makes the same test.
PlayerVaultSM::PlayerVaultSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_TERRAIN_DISABLED);
  p.m_characterProxy.m_flags |= kProxyAnimated;
  p.ClearVelocity();
  SetPlayerFlag(PlayerFlags::Vaulting);
  m_prevEnvCollisionDirs = p.m_envCollisionCache.DisableTests(kAllCacheTests);
  m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorFreeAim;
  // The mask is copied before Disable clears bits in it; read afterwards, it would hand the
  // reduced set back to the destructor.
  m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
  m_pUpperBodyInfo->Disable(kUpperBodyOff);
  ResetSecondaryAnimation(0);
  // Remembered now because the stand-up step changes the crouch, and the exit state still has to
  // know how the vault began.
  m_bWasCrouched = p.GetBehaviorFlag(kBehaviorCrouched);
  p.SetBehaviorFlag(kBehaviorContextMove, true);
}

PlayerVaultSM::~PlayerVaultSM() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
  p.m_characterProxy.m_flags &= ~kProxyAnimated;
  ClearPlayerFlag(PlayerFlags::Vaulting);
  p.m_envCollisionCache.EnableTests(m_prevEnvCollisionDirs);
  m_pLogicalInfo->m_EnabledBehaviors |= PlayerLogicalInfo::kBehaviorFreeAim;
  m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  p.SetBehaviorFlag(kBehaviorContextMove, false);
}

void PlayerVaultSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerVaultStateTable")) return;
  Framework::SMBuilder b("playerVaultStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  // Two states named "init": the first stands a crouched player up, the
  // transition to "init" leads to the second, which plays the vault.
  Framework::SMBuilderState* standUp = b.AddState("init", -1);
  Framework::SMBuilderState* play = b.AddState("init", -1);
  Framework::SMBuilderState* vault = b.AddState("vault", -1);
  Framework::SMBuilderState* exit = b.AddState("exit", -1);
  // One failed state abandons the table before anything is registered.
  if (standUp == nullptr || play == nullptr || vault == nullptr || exit == nullptr) return;
  standUp->AddEnterMessage(kMsgStandUp);
  standUp->AddTransition("init", kTestStoodUp);
  play->AddEnterMessage(kMsgPlayVault);
  play->AddTransition("vault", StateMachineSys::kTestSpentAnUpdate);
  vault->AddEnterMessage(kMsgRefineStartPoint);
  vault->AddChild(TrackToPositionAndDirectionSM::kTableName, false);
  vault->AddTransition("exit", Framework::AnimateStateMachine::kTestAnimDone);
  exit->AddEnterMessage(kMsgCrouchAgain);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerVaultSM_FactoryFn, "PlayerVaultSM");
}

// Two tests are decided here and the rest go to PlayerSM. A missing clip counts as finished. A
// player who was not crouched passes the stand-up test at once; a crouched one waits until the
// state is older than 0.2 s, so 0.15 s fails and 0.25 s passes.
bool PlayerVaultSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  if (transitionId == Framework::AnimateStateMachine::kTestAnimDone && m_clipMissing) return true;
  if (transitionId != kTestStoodUp) return PlayerSM::CheckTransition(context, dt, transitionId, data);
  return !m_bWasCrouched || GetTimeInCurrentState() > kStandUpTime;
}

bool PlayerVaultSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                       const StateMessageData* data) {
  const bool own = messageId == kMsgRefineStartPoint || messageId == kMsgPlayVault || messageId == kMsgStandUp ||
                   messageId == kMsgCrouchAgain;
  if (!own) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  switch (messageId) {
    case kMsgRefineStartPoint:
      RefineStartPoint(p.m_envCollisionCache, m_vaultStartPos, m_vaultStartData.m_contactPt,
                       m_vaultStartData.m_contactNormal, kOuterMask, kRefineMaterial);
      PlayerReportChannel().Print("Player: vault from (%.2f, %.2f, %.2f)\n", static_cast<double>(m_vaultStartPos.x),
                                  static_cast<double>(m_vaultStartPos.y), static_cast<double>(m_vaultStartPos.z));
      break;
    case kMsgPlayVault:
      PlayVaultAnim();
      PlayerReportChannel().Print(m_clipMissing ? "Player: vault clip refused\n" : "Player: vault clip playing\n");
      break;
    case kMsgStandUp:
      if (m_bWasCrouched) {
        PlayAnim(static_cast<int>(StandingIdleClip(p.GetActiveCombatAnimType(), p.GetActiveGunAnimType())), true,
                 true, false, 1.0f);
        PlayerSetCrouch(false, true);
        PlayerReportChannel().Print("Player: vault: standing up first\n");
      }
      break;
    case kMsgCrouchAgain:
      if (m_bWasCrouched) PlayerSetCrouch(true, true);
      PlayerReportChannel().Print(m_bWasCrouched ? "Player: vault done, crouched again\n" : "Player: vault done\n");
      break;
    default:
      break;
  }
  return true;
}

// The ID is compared before the cast, since static_cast itself checks nothing and another kind of
// child would be misread.
void PlayerVaultSM::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID) return;
  static_cast<TrackToPositionAndDirectionSM&>(child).SetupTrackToPositionAndDirection(
      m_vaultStartPos, m_vaultStartDir, kTrackFlags, kTrackTime, false, true);
}

// Without a player, or for a type other than VAULT_OVER, there is no clip to play, so the vault is
// marked as missing its clip and CheckTransition lets it end.
void PlayerVaultSM::PlayVaultAnim() {
  if (m_pPlayer == nullptr || m_vaultStartData.m_vaultType != VAULT_OVER) {
    m_clipMissing = true;
    return;
  }
  PlayAnim(static_cast<int>(kClipVaultOver), true, true, true, m_pPlayer->m_playerSettings.m_vaultAnimationTuner);
  m_clipMissing = AnimRefused();
}

// The gun type matters for combat type 4 alone: (4, 2) gives 0xCF8E7241, while (4, 1) leaves the
// switch and gets the plain idle.
std::uint32_t PlayerVaultSM::StandingIdleClip(int combatAnimType, int gunAnimType) {
  switch (combatAnimType) {
    case 1: return 0x8CFBCF88;
    case 2: return 0x63F48098;
    case 3: return 0x54141790;
    case 4:
      if (gunAnimType == 3) return 0x84DEF519;
      if (gunAnimType == 2) return 0xCF8E7241;
      break;
    default: break;
  }
  return 0x46F5C7B4;  // "idle"
}

// Goes from the cached hit to the edge test and then to two rays, giving up at the first failure.
// The result is written after the last test, so a false return leaves the caller's data as it was.
bool PlayerVaultSM::CheckVaultPossible(const Player& player, EnvCollisionCache& cache, VaultStartData& found) {
  if (player.GetBehaviorFlag(kBehaviorConversationChatter)) return false;
  const EnvCollisionCache::TestResult* hit = cache.QueryClosestHit(
      EnvCollisionCache::kForwardLeft | EnvCollisionCache::kForward | EnvCollisionCache::kForwardRight,
      kMaterialVault, player.m_maxVaultDist, player.m_maxVaultAngle, EnvCollisionCache::kForward, 0);
  if (hit == nullptr || hit->m_pKZMaterial == nullptr) return false;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  // Starts as the contact point and is handed to CheckForEdge by address; the point and distance
  // stored below use whatever value it holds after that call.
  ZwV3d pt = hit->m_contactPoint;
  if (CheckForEdge(cache, start, hit->m_contactPoint, hit->m_contactNormal, kOuterMask, kMaterialVault, &pt))
    return false;
  const ZwV3d& n = hit->m_contactNormal;
  // With m_maxVaultDist at 1.0 the clearance ray is 1.3 long and the obstruction ray 0.7 longer,
  // 2.0.
  const float reach = kClearanceExtra + player.m_maxVaultDist;
  if (CastClearanceRay(cache, n, reach, kOuterMask).m_hit) return false;
  if (CastObstructionRay(cache, n, kObstructionExtra + reach, kOuterMask).m_hit) return false;
  found.m_vaultType = VAULT_OVER;
  found.m_contactPt = pt;
  found.m_contactNormal = n;
  found.m_distFromStartPt = ZwV3dDistanceBetween(start, pt);
  return true;
}

// The pointer is tested before it is used, so a null record means no vault. The vault must also be
// the prioritized action, not merely an enabled one.
bool PlayerVaultSM::CheckVaultStart(const Player& player, const PlayerActionableInfo* actionable) {
  return player.IsEventJustTriggered(player.GetEventHash(kEventVault)) && actionable != nullptr &&
         actionable->IsActionEnabled(ACTION_VAULT) && actionable->GetPrioritizedAction() == ACTION_VAULT;
}

// Places the start point off the surface along its normal, facing back at it. For a contact at (0,
// 1, 2) with normal (0, 0, -1), the point has x 0 and z 1.8 and the direction is (0, 0, 1).
void PlayerVaultSM::SetVaultStartData(const VaultStartData& data) {
  m_vaultStartData = data;
  const float dist = data.m_vaultType == VAULT_OVER ? kVaultOverStartDist : 0.0f;
  // The comparison is strict: 0.15 from the surface starts standing, exactly 0.2 starts running.
  m_vaultStartType = data.m_distFromStartPt < dist ? START_STANDING : START_RUNNING;
  m_vaultStartDist = dist;
  ZwV3dAddScale(m_vaultStartPos, data.m_contactPt, data.m_contactNormal, dist);
  // The contact point's height belongs to the obstacle, so the player's own height replaces it and
  // the walk to the start point stays level.
  if (m_pPlayer != nullptr) m_vaultStartPos.y = m_pPlayer->GetPosition().y;
  m_vaultStartDir = ZwV3dScaled(data.m_contactNormal, -1.0f);
}

}  // namespace TULM::Modules

/*
 * Slams a grabbed partner into a wall ahead or onto a table at either side. CheckSlamStart finds
 * the direction the player asks for, and CheckSlamPossible looks for a surface there and fills a
 * SlamStartData. The running machine reads m_slamStartData to choose its state, plays a paired
 * animation and has a child machine bring the player to the surface. The blow lands when an update
 * message finds the partner's damage-point flag raised. Meanwhile the player's collision cache
 * runs only a few tests, and the destructor brings back the earlier set.
 */
#include "modules/player/contextmovement/player_slam_sm.h"

#include <cmath>
#include <iterator>

#include "framework/core/math_helpers.h"
#include "framework/toolkits/sm_builder.h"
#include "foundation/default_allocator.h"
#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_setup.h"
#include "modules/dialog/chatter_event.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/hud/target_panel.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kOuterMask = 0x10000;

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

enum : std::uint32_t { kTestForward = 15, kTestLeft = 16, kTestRight = 17 };
// HandleStateMessage knows its own messages by the range from kMsgClearDamagePoint to
// kMsgNarrowSphere, so a new one has to lie inside that range or the range has to grow.
enum : std::uint32_t {
  kMsgClearDamagePoint = 40,
  kMsgDamageAtPoint = 41,
  kMsgPressure = 42,
  kMsgChatter = 43,
  kMsgWidenSphere = 44,
  kMsgNarrowSphere = 45,
};
// Sent by the side slams' states; nothing handles it.
constexpr std::uint32_t kMsgSideSlamUnhandled = 38;
// Every test of the environment cache, and the forward and down tests kept
// while a slam runs.
constexpr std::uint32_t kAllCacheTests = 0x1FF;
constexpr std::uint32_t kSlamCacheTests = 0x102;
// The partner's collision location whose bone takes the blow.
constexpr int kSlamLocation = 11;
constexpr std::uint32_t kBoneIndexMask = 0x3FFFFFFF;
constexpr unsigned int kTrackFlags = 10;
constexpr float kTrackTime = 0.25f;
constexpr std::uint32_t kPressureChatterFlags = 0x64;

std::int32_t IntOf(const StateMessageData* data) { return data != nullptr ? data->GetIntData() : 0; }

NPC* AsNPC(Sentient* s) { return s != nullptr ? Framework::_QueryInterface<NPC>(s, NPC::kInterfaceId) : nullptr; }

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
  // Moves the start of the edge test kSideSlamReach along the player's facing. If CheckForEdge
  // reports an edge from there, the slam is refused and found is left untouched.
  ZwV3dAddScale(start, start, player.GetMatrix()->at, PlayerSlamSM::kSideSlamReach);
  ZwV3d pt = hit->m_contactPoint;
  if (CheckForEdge(cache, start, hit->m_contactPoint, hit->m_contactNormal, kOuterMask,
                   PlayerSlamSM::kMaterialSlamTable, &pt))
    return false;
  Assign(*hit, dir, found);
  return true;
}

}  // namespace

StateMachineSys::StateMachine* S_PlayerSlamSM_FactoryFn(std::uint32_t tableId,
                                                        StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerSlamSM>(tableId, params);
}

PlayerSlamSM::PlayerSlamSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorSlamRuns, true);
  // The return value is kept as the set the destructor enables again. Turning everything off first
  // leaves just the slam tests running.
  m_prevEnvCollisionDirs = m_pPlayer->m_envCollisionCache.DisableTests(kAllCacheTests);
  m_pPlayer->m_envCollisionCache.EnableTests(kSlamCacheTests);
}

// Narrows the partner's attack sphere as well, for a forward slam cut off before its exit message.
// All tests go off before the saved set goes on, so a slam test that was off earlier does not stay
// on.
PlayerSlamSM::~PlayerSlamSM() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorSlamRuns, false);
  if (Sentient* partner = GetPlayerPairedSentient())
    partner->SetAttackSphereCollisionRadius(kPartnerAttackSphere, kNarrowAttackSphere);
  m_pPlayer->m_envCollisionCache.DisableTests(kAllCacheTests);
  m_pPlayer->m_envCollisionCache.EnableTests(m_prevEnvCollisionDirs);
}

StateMachineSys::StateMachine* PlayerSlamSM::Update(StateMachineSys::Context context, float dt,
                                                    std::uint32_t actorFlags, std::uint32_t& changedDepth,
                                                    std::uint32_t depth) {
  // The table's states, in the order they are added.
  static constexpr const char* kStateNames[] = {"enter", "slamforward", "slamleft", "slamright", "terminate"};
  return UpdateReportingStates(context, dt, actorFlags, changedDepth, depth, "slam", kStateNames, true);
}

void PlayerSlamSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerSlamStateTable")) return;
  Framework::SMBuilder b("playerSlamStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* enter = b.AddState("enter", -1);
  Framework::SMBuilderState* forward = b.AddState("slamforward", -1);
  Framework::SMBuilderState* left = b.AddState("slamleft", -1);
  Framework::SMBuilderState* right = b.AddState("slamright", -1);
  Framework::SMBuilderState* end = b.AddState("terminate", -1);
  if (enter == nullptr || forward == nullptr || left == nullptr || right == nullptr || end == nullptr) return;
  enter->AddEnterMessage(kMsgSetEngageTime);
  enter->AddTransition("slamforward", kTestForward);
  enter->AddTransition("slamleft", kTestLeft);
  enter->AddTransition("slamright", kTestRight);
  struct Slam {
    Framework::SMBuilderState* state;
    int paired;
  };
  // The three slams share one recipe and differ in the paired id. Only the forward one widens the
  // partner's attack sphere, and its exit message narrows it again.
  for (const Slam& slam : {Slam{forward, kPairedWallSlam}, Slam{left, kPairedTableSlamLeft},
                           Slam{right, kPairedTableSlamRight}}) {
    Framework::SMBuilderState* s = slam.state;
    s->AddIntEnterMessage(kMsgPairedChangeStateSend, static_cast<std::uint32_t>(slam.paired), 4);
    s->AddEnterMessage(kMsgPlayPairedAnim);
    s->AddEnterMessage(kMsgSetEngageTime);
    // Drops a damage-point flag left from earlier before the update messages start looking for it;
    // otherwise the blow could land at once.
    s->AddEnterMessage(kMsgClearDamagePoint);
    s->AddEnterMessage(kMsgPressure);
    s->AddEnterMessage(kMsgChatter);
    if (s == forward) {
      s->AddEnterMessage(kMsgWidenSphere);
      s->AddExitMessage(kMsgNarrowSphere);
    } else {
      s->AddEnterMessage(kMsgSideSlamUnhandled);
    }
    s->AddIntUpdateMessage(kMsgDamageAtPoint, static_cast<std::uint32_t>(slam.paired), 4);
    s->AddChild(TrackToPositionAndDirectionSM::kTableName, true);
    // The slam lasts as long as it has a child; InitializeChild gives that child its target.
    s->AddTransition("terminate", StateMachineSys::kTestNoChildren);
  }
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerSlamSM_FactoryFn, "PlayerSlamSM");
}

// At most one of the three slam tests holds, since m_dir has a single value. It has to be set for
// the machine to get out of its enter state.
bool PlayerSlamSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  switch (transitionId) {
    case kTestForward: return m_slamStartData.m_dir == SLAM_FORWARD;
    case kTestLeft: return m_slamStartData.m_dir == SLAM_LEFT;
    case kTestRight: return m_slamStartData.m_dir == SLAM_RIGHT;
    default: return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerSlamSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                      const StateMessageData* data) {
  if (messageId < kMsgClearDamagePoint || messageId > kMsgNarrowSphere)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Sentient* partner = GetPlayerPairedSentient();
  // With no partner the message still counts as handled but does nothing, so the cases below can
  // use the pointer without checking it.
  if (partner == nullptr) return true;
  const bool forward = m_slamStartData.m_dir == SLAM_FORWARD;
  switch (messageId) {
    case kMsgClearDamagePoint:
      partner->SetBehaviorFlag(kBehaviorDamagePoint, false);
      break;
    case kMsgDamageAtPoint:
      // Clearing the flag together with the blow gives one blow for each time it is raised,
      // although this message is sent at every update.
      if (partner->GetBehaviorFlag(kBehaviorDamagePoint)) {
        ApplySlamDamage();
        partner->SetBehaviorFlag(kBehaviorDamagePoint, false);
        m_pPlayer->SendTutorialMsgCallback(
            IntOf(data) == kPairedWallSlam ? TUTORIALMSGTYPE_WALL_SLAM : TUTORIALMSGTYPE_TABLE_SLAM, 0);
      }
      break;
    case kMsgPressure:
      // Pressure applies only to a partner that is an NPC with pressure settings; others skip this
      // step. Forward and side slams add their own amounts.
      if (NPC* npc = AsNPC(partner)) {
        if (const F2FPressureSettings* settings = npc->GetF2FPressureSettings()) {
          npc->TestWeakSpot(WEAK_SPOT_THROW_SLAM_LEAN);
          npc->IncreasePressure(forward ? settings->m_F2FPressureForwardSlam : settings->m_F2FPressureSideSlam, true,
                                true);
          if (npc->CanPlayPressureChatter())
            npc->PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_SLAMS, kPressureChatterFlags,
                                  VoiceoverStatusCallbackFunctor());
        }
      }
      break;
    case kMsgChatter:
      m_pPlayer->PlayChatterEvent(
          forward ? eCHATTER_MESSAGE_IM_PUSHING_AGAINST_WALL : eCHATTER_MESSAGE_IM_SMASHING_AGAINST_TABLE, 0,
          VoiceoverStatusCallbackFunctor());
      partner->PlayChatterEvent(
          forward ? eCHATTER_MESSAGE_IVE_BEEN_PUSHED_AGAINST_WALL : eCHATTER_MESSAGE_IVE_BEEN_SMASHED_AGAINST_TABLE,
          0, VoiceoverStatusCallbackFunctor());
      break;
    case kMsgWidenSphere:
      partner->SetAttackSphereCollisionRadius(kPartnerAttackSphere, kWideAttackSphere);
      break;
    case kMsgNarrowSphere:
      partner->SetAttackSphereCollisionRadius(kPartnerAttackSphere, kNarrowAttackSphere);
      break;
    default:
      break;
  }
  return true;
}

void PlayerSlamSM::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID || m_pPlayer == nullptr) return;
  // Read from the player at the first slam of the run and kept.
  static const float g_slamForwardStartDist = m_pPlayer->m_SlamForwardSurfaceDistance;
  static const float g_slamSidewaysStartDist = m_pPlayer->m_SlamSidewaysSurfaceDistance;
  const ZwV3d& n = m_slamStartData.m_contactNormal;
  ZwV3d direction{0.0f, 0.0f, 0.0f};
  float d = g_slamSidewaysStartDist;
  // The player faces the wall in a forward slam and turns along the table's edge in a side slam.
  // With the normal n = (0, 0, 1), forward gives (0, 0, -1), left (1, 0, 0) and right (-1, 0, 0).
  // The side directions have y = 0, so they stay level.
  if (m_slamStartData.m_dir == SLAM_FORWARD) {
    d = g_slamForwardStartDist;
    direction = ZwV3dScaled(n, -1.0f);
  } else if (m_slamStartData.m_dir == SLAM_LEFT) {
    direction = ZwV3d{n.z, 0.0f, -n.x};
  } else {
    direction = ZwV3d{-n.z, 0.0f, n.x};
  }
  ZwV3d position{0.0f, 0.0f, 0.0f};
  // Steps off the surface along its normal: a contact at x = 10 with the normal (1, 0, 0) and d =
  // 0.5 gives x = 10.5. The height is then replaced by the player's own, so the height of the
  // contact does not lift or lower the target.
  ZwV3dAddScale(position, m_slamStartData.m_contactPt, n, d);
  position.y = m_pPlayer->GetPosition().y;
  static_cast<TrackToPositionAndDirectionSM&>(child).SetupTrackToPositionAndDirection(position, direction,
                                                                                      kTrackFlags, kTrackTime, false,
                                                                                      true);
}

// Looks up the bone of one collision location and deals the punch at its world position. It works
// from its arguments alone, so it needs no running slam.
void PlayerSlamSM::DealPartnerBlow(Player& player, Sentient& partner, WeaponUtils::DamageLevel level) {
  const Framework::BoneInfo bone = partner.m_collisionBoundBone[kSlamLocation];
  ZwV3d position = partner.GetPosition();
  partner.GetWorldBonePos(position, bone);
  player.DealPunchDamage(&partner, level, bone.m_word & kBoneIndexMask, position, false, nullptr, true);
}

void PlayerSlamSM::ApplySlamDamage() {
  if (m_pPlayer == nullptr) return;
  Sentient* partner = m_pPlayer->m_pGrabInfo.m_pGrabbedSentient.Get();
  if (partner == nullptr) return;
  DealPartnerBlow(*m_pPlayer, *partner, WeaponUtils::DAMAGE_LEVEL_SLAM);
  // Tested after the blow, so the execution flag marks only a slam that leaves the partner without
  // health; a partner left with 1 gets none.
  if (partner->GetHealth() > 0.0f) return;
  if (NPC* npc = AsNPC(partner))
    npc->m_executionFlags[0] |= m_slamStartData.m_dir == SLAM_FORWARD ? kExecutionForwardSlam : kExecutionSideSlam;
}

// Gives null unless the player holds someone who is not hired crew, has posture 0 and whose own
// grab info shows grab position 0.
Sentient* PlayerSlamSM::SlammablePartner(const Player& player) {
  Sentient* partner = player.m_pGrabInfo.m_pGrabbedSentient.Get();
  if (partner == nullptr || partner->IsHiredCrew() || partner->m_posture != 0 ||
      partner->m_pGrabInfo.m_grabPosition != 0)
    return nullptr;
  return partner;
}

// Writes found only when it returns true, so the result has to be tested before found is read.
// Forward needs just a wall hit, while a side also has to pass the edge test in SlamInDir.
bool PlayerSlamSM::CheckSlamPossible(const Player& player, EnvCollisionCache& cache, SlamStartData& found,
                                     std::uint32_t dir) {
  if (SlammablePartner(player) == nullptr) return false;
  switch (dir) {
    case SLAM_FORWARD: {
      // Takes the closest hit of three forward tests; whichever one it comes from, it is stored as
      // a plain forward slam.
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
  // The index into this array is handed out as dir, so the order has to match the values of
  // SLAM_FORWARD, SLAM_LEFT and SLAM_RIGHT.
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
    // The input alone is not enough: the action has to be enabled and be the one the HUD gives
    // priority. Two inputs at once are settled by that priority, and dir is left alone when
    // nothing matches.
    if (asked && actionable->IsHUDEnabled(ask.action) && actionable->GetPrioritizedHUD() == ask.action) {
      dir = d;
      return true;
    }
  }
  return false;
}

}  // namespace TULM::Modules

/*
 * Leans a grabbed partner over a ledge and then throws them over or lets them back.
 * CheckHoldThrowPossible looks for a ledge and describes it in a HoldThrowStartData; the running
 * machine reads such a record in m_holdThrowStartData to place the player, to choose between high
 * and low variants and to deal the window blow. Control goes from activate to hold, then through
 * release, or through throw and throwreturn, to terminate, and the states do their work by
 * messages that end up in HandleStateMessage. The constructor narrows the player's collision cache
 * tests for the length of the move and the destructor puts them back.
 */
#include "modules/player/contextmovement/player_hold_throw_sm.h"

#include <iterator>

#include "foundation/default_allocator.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/dialog/chatter_event.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/hud/target_panel.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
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

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

enum : std::uint32_t { kTestNoPartner = 15, kTestPush = 17, kTestLetBack = 18, kTestThrowDone = 19 };
// HandleStateMessage recognises its own messages by the range from kMsgLeaning to
// kMsgThrowTutorial, so these ids must stay one unbroken run. An id added past the last one would
// go to the base class unless the range check is moved too.
enum : std::uint32_t {
  kMsgLeaning = 39,
  kMsgLeaningEnds = 40,
  kMsgDropPartner = 41,
  kMsgWindow = 42,
  kMsgActivatePressure = 43,
  kMsgThrowPressure = 44,
  kMsgPressureBuilds = 45,
  kMsgHoldPressure = 46,
  kMsgPressureStops = 47,
  kMsgPartnerCollision = 48,
  kMsgHeldChatter = 49,
  kMsgHeldOverChatter = 50,
  kMsgGrabEnds = 51,
  kMsgRecover = 52,
  kMsgMarkThrown = 53,
  kMsgThrowTutorial = 54,
};
// Nine test bits, of which the move keeps two, 0x100 and 0x002.
constexpr std::uint32_t kAllCacheTests = 0x1FF;
constexpr std::uint32_t kHoldCacheTests = 0x102;
constexpr int kBehaviorInGrab = 4;
constexpr int kBehaviorSpecialMove = 38;
// The logical record's exclusion timer that holds back the lean pressure.
constexpr int kLeanPressureExclusion = 5;
// Group whose blows a thrown character no longer takes.
constexpr std::uint32_t kThrownImperviousGroup = 3;
constexpr unsigned int kTrackFlags = 10;
constexpr float kTrackTime = 0.25f;
constexpr std::uint32_t kPressureChatterFlags = 0x64;
// The value of FLT_EPSILON, standing for just above zero in the throw's done test.
constexpr float kLeastStateTime = 1.1920929e-07f;

// An absent payload reads as 0, which for kMsgPartnerCollision means the terrain-disabled state.
std::int32_t IntOf(const StateMessageData* data) { return data != nullptr ? data->GetIntData() : 0; }

NPC* AsNPC(Sentient* s) { return s != nullptr ? Framework::_QueryInterface<NPC>(s, NPC::kInterfaceId) : nullptr; }

}  // namespace

StateMachineSys::StateMachine* S_PlayerHoldThrowSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerHoldThrowSM>(tableId, params);
}

// The running flag set here is what makes CheckHoldThrowPossible refuse a second hold-throw
// meanwhile. DisableTests hands back the mask that the destructor enables again, so its result has
// to be stored before the move's own two tests are switched on.
PlayerHoldThrowSM::PlayerHoldThrowSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  m_pPairedSentient = GetPlayerPairedSentient();
  m_pPlayer->SetBehaviorFlag(kBehaviorHoldThrowRuns, true);
  m_prevEnvCollisionDirs = m_pPlayer->m_envCollisionCache.DisableTests(kAllCacheTests);
  m_pPlayer->m_envCollisionCache.EnableTests(kHoldCacheTests);
}

// Clears the over-ledge and lean-pressure flags although the exit messages of hold clear them as
// well, so a machine that goes away in mid-hold does not leave them set on the player.
PlayerHoldThrowSM::~PlayerHoldThrowSM() {
  if (m_pPlayer != nullptr) {
    m_pPlayer->SetBehaviorFlag(kBehaviorHoldThrowRuns, false);
    m_pPlayer->SetBehaviorFlag(kBehaviorHoldOverLedge, false);
    // Everything goes off first, or the two tests of the move would stay on beside the restored
    // mask.
    m_pPlayer->m_envCollisionCache.DisableTests(kAllCacheTests);
    m_pPlayer->m_envCollisionCache.EnableTests(m_prevEnvCollisionDirs);
    m_pPlayer->SetBehaviorFlag(kBehaviorSpecialMove, false);
    ClearPlayerFlag(kPlayerFlagLeanPressure);
  }
  m_pPairedSentient = nullptr;
}

StateMachineSys::StateMachine* PlayerHoldThrowSM::Update(StateMachineSys::Context context, float dt,
                                                         std::uint32_t actorFlags,
                                                         std::uint32_t& changedDepth, std::uint32_t depth) {
  // The table's states, in the order they are added.
  static constexpr const char* kStateNames[] = {"activate", "hold", "release", "throw", "throwreturn", "terminate"};
  return UpdateReportingStates(context, dt, actorFlags, changedDepth, depth, "hold-throw", kStateNames, true);
}

void PlayerHoldThrowSM::BuildStateMachine() {
  // The table is registered by name and shared by later machines, so a second call ends here.
  if (StateTableBuiltOrNoManager("playerHoldThrowStateTable")) return;
  Framework::SMBuilder b("playerHoldThrowStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* activate = b.AddState("activate", -1);
  Framework::SMBuilderState* hold = b.AddState("hold", -1);
  Framework::SMBuilderState* release = b.AddState("release", -1);
  Framework::SMBuilderState* toss = b.AddState("throw", -1);
  Framework::SMBuilderState* back = b.AddState("throwreturn", -1);
  Framework::SMBuilderState* end = b.AddState("terminate", -1);
  // One state that could not be added gives up the whole table, before anything is registered.
  if (activate == nullptr || hold == nullptr || release == nullptr || toss == nullptr || back == nullptr ||
      end == nullptr)
    return;
  constexpr std::uint32_t kInt = 4;
  // The paired state goes out before the clip is asked for, here and in hold, release and throw,
  // because the clip is looked up by the pair's master state.
  activate->AddIntEnterMessage(kMsgPairedChangeStateSend, kPairedLean, kInt);
  activate->AddEnterMessage(kMsgPlayPairedAnim);
  activate->AddEnterMessage(kMsgSetEngageTime);
  activate->AddEnterMessage(kMsgActivatePressure);
  // Sent on leaving the state, so the window blow falls after the move up to the ledge. The state
  // can also be left for want of a partner, which is why ApplyWindowSlamDamage checks for one
  // again.
  activate->AddExitMessage(kMsgWindow);
  activate->AddChild(TrackToPositionAndDirectionSM::kTableName, false);
  activate->AddTransition("terminate", kTestNoPartner);
  // The tracking child, set up in InitializeChild, paces this state: hold begins once no child is
  // left, not when the lean clip ends.
  activate->AddTransition("hold", StateMachineSys::kTestNoChildren);

  hold->AddIntEnterMessage(kMsgPairedChangeStateSend, kPairedHold, kInt);
  hold->AddEnterMessage(kMsgPlayPairedAnim);
  hold->AddEnterMessage(kMsgHeldOverChatter);
  // The lean-pressure flag and the over-ledge flag are raised on entry and dropped by the two exit
  // messages, so they are cleared whichever of the three transitions ends the hold.
  hold->AddEnterMessage(kMsgPressureBuilds);
  hold->AddEnterMessage(kMsgLeaning);
  hold->AddUpdateMessage(kMsgSetEngageTime);
  hold->AddUpdateMessage(kMsgHeldChatter);
  hold->AddUpdateMessage(kMsgHoldPressure);
  hold->AddExitMessage(kMsgPressureStops);
  hold->AddExitMessage(kMsgLeaningEnds);
  hold->AddTransition("terminate", kTestNoPartner);
  hold->AddTransition("throw", kTestPush);
  hold->AddTransition("release", kTestLetBack);

  release->AddIntEnterMessage(kMsgPairedChangeStateSend, kPairedRelease, kInt);
  release->AddEnterMessage(kMsgPlayPairedAnim);
  release->AddUpdateMessage(kMsgSetEngageTime);
  release->AddTransition("terminate", kTestNoPartner);
  release->AddTransition("terminate", Framework::AnimateStateMachine::kTestAnimDone);

  toss->AddIntEnterMessage(kMsgPairedChangeStateSend, kPairedThrow, kInt);
  // 0 turns the partner's terrain collision off for the throw, and the 1 sent on exit turns it on
  // again whichever transition is taken.
  toss->AddIntEnterMessage(kMsgPartnerCollision, 0, kInt);
  toss->AddEnterMessage(kMsgPlayPairedAnim);
  toss->AddEnterMessage(kMsgThrowPressure);
  toss->AddEnterMessage(kMsgSetSpecialMove);
  toss->AddEnterMessage(kMsgMarkThrown);
  toss->AddEnterMessage(kMsgThrowTutorial);
  toss->AddIntExitMessage(kMsgPartnerCollision, 1, kInt);
  toss->AddTransition("terminate", kTestNoPartner);
  // Two ways to the same state: kTestThrowDone can end a high throw before its clip has run out,
  // while kTestAnimDone covers the clip's end.
  toss->AddTransition("throwreturn", kTestThrowDone);
  toss->AddTransition("throwreturn", Framework::AnimateStateMachine::kTestAnimDone);

  // The grab ends before the partner is dropped. The drop still finds its partner because the
  // machine keeps its own handle, taken in the constructor, rather than asking the player again.
  back->AddIntEnterMessage(kMsgGrabEnds, 0, kInt);
  back->AddEnterMessage(kMsgRecover);
  back->AddEnterMessage(kMsgDropPartner);
  // Unlike the states before it, this one has no kTestNoPartner transition: it is the state that
  // ends the grab, so it waits for the player's recovery clip alone.
  back->AddTransition("terminate", Framework::AnimateStateMachine::kTestAnimDone);

  // The special move is cleared ahead of the message that ends the machine.
  end->AddEnterMessage(kMsgClearSpecialMove);
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerHoldThrowSM_FactoryFn, "PlayerHoldThrowSM");
}

// A missing player answers each of this machine's tests in the way that leads out: no partner is
// true, push is false and let back is true. A missing clip counts as a finished one, since
// release, throw and throwreturn would otherwise have nothing to end them.
bool PlayerHoldThrowSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                        const TransitionData* data) {
  switch (transitionId) {
    case kTestNoPartner:
      return m_pPlayer == nullptr || m_pPlayer->m_pGrabInfo.m_pGrabbedSentient.Get() == nullptr;
    case kTestPush:
      return m_pPlayer != nullptr && m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventLedgePush));
    case kTestLetBack:
      return CheckExitHoldThrow();
    case kTestThrowDone: {
      // Keeps the throw from being judged at the moment it is entered, before its clip has had any
      // time to run.
      if (!(GetTimeInCurrentState() > kLeastStateTime)) return false;
      Sentient* partner = m_pPairedSentient.Get();
      // A high throw is timed by the partner's clip and is over at a set fraction of it; a low
      // throw, or a high one whose partner is gone, waits for the player's own clip instead.
      if (m_holdThrowStartData.m_high && partner != nullptr) {
        // A partner with no clip playing has nothing to wait for.
        const float frames = partner->GetNumFrames();
        return frames <= 0.0f || partner->GetFrameNumber() / frames >= kHighThrowDoneFraction;
      }
      return m_clipMissing || AnimDone();
    }
    case Framework::AnimateStateMachine::kTestAnimDone:
      if (m_clipMissing) return true;
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

// There are two ways to let go: the un-lean event firing, or the grab-idle event no longer
// happening. The second makes the hold depend on an input that lasts, so merely ceasing it brings
// the partner back.
bool PlayerHoldThrowSM::CheckExitHoldThrow() const {
  if (m_pPlayer == nullptr) return true;
  return m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventLedgeUnlean)) ||
         !m_pPlayer->IsEventHappening(m_pPlayer->GetEventHash(kEventGrabIdle));
}

bool PlayerHoldThrowSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                           std::uint32_t messageId, const StateMessageData* data) {
  if (messageId == kMsgPlayPairedAnim) {
    // The clips this machine waits on: one that cannot play counts as played
    // out rather than holding the player in the move for ever.
    const bool handled = PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
    // Looked at after the base class has tried to play the clip, because AnimRefused tells of that
    // attempt. A paired clip id of 0 means there is none for this posture, master state and combat
    // type.
    Sentient* partner = GetPlayerPairedSentient();
    m_clipMissing = m_pPlayer == nullptr || partner == nullptr || AnimRefused() ||
                    PairedAnimId(partner->m_posture, m_pPlayer->m_pPairedInfo.m_MasterState,
                                 m_pPlayer->GetActivePairedCombatType()) == 0;
    return handled;
  }
  // Ids outside 39 to 54 belong to the base class. Those inside are reported as handled even when
  // the player or partner is gone and nothing was done.
  if (messageId < kMsgLeaning || messageId > kMsgThrowTutorial)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  // The partner can vanish during the move, so the cases that use it test it themselves.
  Sentient* partner = m_pPairedSentient.Get();
  NPC* npc = AsNPC(partner);
  // Settings that are not null imply an npc that is not null, so the pressure cases test the
  // settings alone before using npc. A partner that is no NPC takes no pressure.
  const F2FPressureSettings* settings = npc != nullptr ? npc->GetF2FPressureSettings() : nullptr;
  const bool high = m_holdThrowStartData.m_high;
  switch (messageId) {
    case kMsgLeaning:
      p.SetBehaviorFlag(kBehaviorHoldOverLedge, true);
      p.SendTutorialMsgCallback(TUTORIALMSGTYPE_LEAN_NPC_OVER_LEDGE, 0);
      break;
    case kMsgLeaningEnds:
      p.SetBehaviorFlag(kBehaviorHoldOverLedge, false);
      break;
    case kMsgDropPartner:
      if (partner != nullptr) {
        Sentient::SendFallingInterruptMessage(partner);
        partner->SetBehaviorFlag(high ? kBehaviorOverHighLedge : kBehaviorOverLowLedge, true);
      }
      break;
    case kMsgWindow:
      ApplyWindowSlamDamage();
      break;
    // One case serves the lean and the throw. The message picks the Activate or Throw value and
    // the ledge picks High or Low, so throwing someone over a low ledge adds
    // m_F2FPressureHoldThrowLowThrow. Chatter is tried for the lean alone.
    case kMsgActivatePressure:
    case kMsgThrowPressure:
      if (settings != nullptr) {
        const bool activate = messageId == kMsgActivatePressure;
        const float value = activate ? (high ? settings->m_F2FPressureHoldThrowHighActivate
                                             : settings->m_F2FPressureHoldThrowLowActivate)
                                     : (high ? settings->m_F2FPressureHoldThrowHighThrow
                                             : settings->m_F2FPressureHoldThrowLowThrow);
        npc->TestWeakSpot(WEAK_SPOT_THROW_SLAM_LEAN);
        npc->IncreasePressure(value, true, true);
        if (activate && npc->CanPlayPressureChatter())
          npc->PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_LEANS, kPressureChatterFlags,
                                VoiceoverStatusCallbackFunctor());
      }
      break;
    case kMsgPressureBuilds:
      SetPlayerFlag(kPlayerFlagLeanPressure);
      break;
    // An update message of hold, so pressure keeps being added for as long as the lean lasts,
    // pausing while the timer is above 0.
    case kMsgHoldPressure:
      if (settings != nullptr && m_pLogicalInfo->m_ExcludeTimer[kLeanPressureExclusion] <= 0.0f) {
        npc->IncreasePressure(settings->m_F2FPressureHoldThrowLeanOverTime, true, true);
        if (npc->CanPlayPressureChatter())
          npc->PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_LEANS, kPressureChatterFlags,
                                VoiceoverStatusCallbackFunctor());
      }
      break;
    case kMsgPressureStops:
      ClearPlayerFlag(kPlayerFlagLeanPressure);
      break;
    case kMsgPartnerCollision:
      if (partner != nullptr)
        partner->m_characterProxy.SetCollisionState(IntOf(data) != 0 ? Havok::CharacterProxy::CS_ENABLED
                                                                     : Havok::CharacterProxy::CS_TERRAIN_DISABLED);
      break;
    // Hold sends this on its updates, and nothing here spaces the calls out to the second that the
    // event names speak of.
    case kMsgHeldChatter:
      if (partner != nullptr)
        partner->PlayChatterEvent(high ? eCHATTER_MESSAGE_HELD_OVER_LEDGE_HIGH_EVERY_SECOND
                                       : eCHATTER_MESSAGE_HELD_OVER_LEDGE_LOW_EVERY_SECOND,
                                  0, VoiceoverStatusCallbackFunctor());
      break;
    case kMsgHeldOverChatter:
      if (partner != nullptr)
        partner->PlayChatterEvent(high ? eCHATTER_MESSAGE_HELD_OVER_LEDGE_HIGH : eCHATTER_MESSAGE_HELD_OVER_LEDGE_LOW,
                                  0, VoiceoverStatusCallbackFunctor());
      break;
    // Both characters lose the in-grab flag before GrabEnd is called; throwreturn sends 0 as its
    // argument.
    case kMsgGrabEnds:
      p.SetBehaviorFlag(kBehaviorInGrab, false);
      if (partner != nullptr) partner->SetBehaviorFlag(kBehaviorInGrab, false);
      p.GrabEnd(static_cast<signed char>(IntOf(data)));
      break;
    case kMsgRecover:
      PlayAnim(static_cast<int>(kClipThrowRecover), true, true, false, 1.0f);
      // The recovery clip is the player's own and does not pass through kMsgPlayPairedAnim, so the
      // flag left by the throw clip has to be replaced here. Otherwise throwreturn would be judged
      // by the wrong clip.
      m_clipMissing = AnimRefused();
      break;
    case kMsgMarkThrown:
      // The flag on the NPC makes the marking happen once. kFlagMarkedThrown is set only when this
      // machine did the marking, so it tells that apart from an NPC already marked before.
      if (npc != nullptr && (npc->m_PXDflags.mFlags & NPC::kPXDFlagThrown) == 0) {
        npc->SetImperviousToGroup(kThrownImperviousGroup);
        npc->m_PXDflags.mFlags |= NPC::kPXDFlagThrown;
        npc->SetBehaviorFlag(kBehaviorThrown, true);
        m_flags |= kFlagMarkedThrown;
      }
      break;
    case kMsgThrowTutorial:
      p.SendTutorialMsgCallback(TUTORIALMSGTYPE_THROW_NPC_OVER_LEDGE, 0);
      break;
    default:
      break;
  }
  return true;
}

// Sends the player to a spot in front of the surface, facing it. With a contact at (5, 1, 2), a
// normal of (0, 0, -1), a start distance of 0.5 and the player at height 0, the target is (5, 0,
// 1.5) and the direction (0, 0, 1).
void PlayerHoldThrowSM::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID || m_pPlayer == nullptr) return;
  // Read from the player at the first hold-throw of the run and kept.
  static const float g_holdThrowStartDist = m_pPlayer->m_HoldThrowSurfaceDistance;
  const ZwV3d& n = m_holdThrowStartData.m_contactNormal;
  ZwV3d position{0.0f, 0.0f, 0.0f};
  ZwV3dAddScale(position, m_holdThrowStartData.m_contactPt, n, g_holdThrowStartDist);
  // The contact point lies at the height where the surface was met, so the player's own height
  // replaces it and the tracking stays level.
  position.y = m_pPlayer->GetPosition().y;
  static_cast<TrackToPositionAndDirectionSM&>(child).SetupTrackToPositionAndDirection(
      position, ZwV3dScaled(n, -1.0f), kTrackFlags, kTrackTime, false, true);
}

// Does nothing unless the clearance ray met a window when the ledge was found.
void PlayerHoldThrowSM::ApplyWindowSlamDamage() {
  Sentient* partner = m_pPairedSentient.Get();
  if (!m_holdThrowStartData.m_window || partner == nullptr || m_pPlayer == nullptr) return;
  PlayerSlamSM::DealPartnerBlow(*m_pPlayer, *partner, WeaponUtils::DAMAGE_LEVEL_WINDOW);
}

// Looks straight ahead for a high and a low ledge, then tries the diagonals, then rules out edges
// and obstacles. The record in found is filled before the two rays are cast, so it may be used
// only when the answer is true.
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
  // The diagonals count only if neither kind of ledge lies ahead: a low ledge in front beats a
  // high one to the side.
  if (high == nullptr && low == nullptr) {
    // The diagonals.
    const std::uint32_t diagonals = EnvCollisionCache::kForwardLeft | EnvCollisionCache::kForwardRight;
    high = ledge(diagonals, kMaterialHighLedge);
    low = ledge(diagonals, kMaterialLowLedge);
  }
  // Where both kinds were found the high one wins, and the flag given to CheckForEdge and m_high
  // below follow the same choice.
  const EnvCollisionCache::TestResult* hit = high != nullptr ? high : low;
  if (hit == nullptr) return false;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  ZwV3d pt = hit->m_contactPoint;
  const std::uint32_t flag = high != nullptr ? kMaterialHighLedge : kMaterialLowLedge;
  // A true answer refuses the ledge. The point is passed by address and may come back shifted, so
  // the stored contact point and distance are taken from pt and not from the hit.
  if (CheckForEdge(cache, start, hit->m_contactPoint, hit->m_contactNormal, kOuterMask, flag, &pt)) return false;
  found.m_contactPt = pt;
  found.m_contactNormal = hit->m_contactNormal;
  found.m_distFromStartPt = ZwV3dDistanceBetween(start, pt);
  found.m_high = high != nullptr;

  // With an engage range of 1.0 the clearance ray reaches 1.3 and the obstruction ray 2.0, as the
  // second extra is added on top of the first.
  const float reach = kClearanceExtra + player.m_HoldThrowEngageRange;
  const ContextMoveRayHit above = CastClearanceRay(cache, found.m_contactNormal, reach, kLedgeRayMask);
  // Above the ledge there may be nothing or a window, which the partner is then slammed through;
  // any other layer refuses the move. Only the closest hit is seen, so something standing before a
  // window refuses it as well.
  found.m_window = above.m_hit && above.m_layer == Havok::LAYER_WINDOW;
  if (above.m_hit && !found.m_window) return false;
  // A low obstacle refuses the move even where the space above was clear or a window, and the
  // window mark is taken back with it.
  if (CastObstructionRay(cache, found.m_contactNormal, kObstructionExtra + reach, kLedgeRayMask).m_hit) {
    found.m_window = false;
    return false;
  }
  return true;
}

// The lean event only has to be happening, whereas the push in CheckTransition must have just been
// triggered. The prompt must be both enabled and the prioritized one, so the move does not start
// while another action holds the HUD; with no actionable info the answer is false.
bool PlayerHoldThrowSM::CheckHoldThrowStart(const Player& player, const PlayerActionableInfo* actionable) {
  return player.IsEventHappening(player.GetEventHash(kEventLedgeLean)) && actionable != nullptr &&
         actionable->IsHUDEnabled(ACTION_HOLDTHROW) && actionable->GetPrioritizedHUD() == ACTION_HOLDTHROW;
}

}  // namespace TULM::Modules

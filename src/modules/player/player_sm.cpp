/*
 * Gives the player's state machines one null-tolerant way to reach the player and its records, and
 * carries out the transition tests and state messages they share. The constructor looks the player
 * up once; the accessors then go through that pointer and answer null, zero or false without it.
 * The cached record pointers point into the player object itself, so they are set exactly when the
 * player pointer is and live no longer than it. CheckTransition and HandleStateMessage deal with
 * the player-wide ids and pass the others to AnimateStateMachine. Crouching touches item use as
 * well: standing up can push the next use of an item later.
 */
#include "modules/player/player_sm.h"

#include "foundation/hash.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "platform/debug/debug_channel.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/item/item.h"
#include "modules/missions/mission_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/player/player_state_machines.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// These are flag numbers for SetBehaviorFlag and GetBehaviorFlag, not bit masks, so they must not
// be combined with a bitwise or.
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorSpecialMove = 38;
constexpr int kBehaviorCrouchSettled = 72;
constexpr std::uint32_t kChatterFlagsGunPulledOut = 0x40;
// How fast the box compensation of messages 34 and 35 ramps.
constexpr float kBoxCompensationRamp = 0.05f;


// Missing data reads as 0. An on/off message without data therefore means off, and a logical or
// lower-body mask message without data changes no bit.
std::int32_t IntOf(const StateMessageData* data) { return data != nullptr ? data->GetIntData() : 0; }
std::int32_t IntOf(const TransitionData* data) { return data != nullptr ? data->GetIntData() : 0; }

// The paired clip table, [posture][master state][combat type]: name hashes of
// the paired clips of the data files, 0 for the pairings that have none.
struct PairedAnimTable {
  // The zero initialiser matters: the constructor skips the pairings that have no clip, and those
  // entries must read 0. Of the 2 x 92 x 2 = 368 entries, 328 receive a hash.
  std::uint32_t ids[2][92][2] = {};
  constexpr PairedAnimTable() {
    // A template whose digits are overwritten in place: index 8 is the posture, 11 and 12 the two
    // digits of the state, 15 the combat type. Posture 1, state 37, type 1 gives
    // "paired_p1_s37_t1". Changing the text means changing these indices too.
    char name[] = "paired_p0_s00_t0";
    for (int p = 0; p < 2; ++p) {
      for (int s = 0; s < 92; ++s) {
        for (int t = 0; t < 2; ++t) {
          // The master states 72 to 91 have no clip of the second combat
          // type, in either posture: 40 pairings without a clip.
          if (t == 1 && s >= 72) continue;
          name[8] = static_cast<char>('0' + p);
          name[11] = static_cast<char>('0' + s / 10);
          name[12] = static_cast<char>('0' + s % 10);
          name[15] = static_cast<char>('0' + t);
          ids[p][s][t] = Common::HashString_SDBM(name);
        }
      }
    }
  }
};
// Being constexpr, the whole table is computed at compile time, so the hash function has to stay
// usable in constant expressions.
constexpr PairedAnimTable kPairedAnims;

}  // namespace

PlayerSM::PlayerSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  m_pPlayer = Framework::_QueryInterface<Player>(GetAnimated(), Player::kInterfaceId);
  // Leaving here keeps every cached pointer at the null its declaration gave it.
  if (m_pPlayer == nullptr) return;
  m_pUpperBodyInfo = &m_pPlayer->m_UpperBodyInfo;
  m_pLogicalInfo = &m_pPlayer->m_LogicalInfo;
  m_pF2FInfo = &m_pPlayer->m_F2FInfo;
  m_pActionableInfo = &m_pPlayer->m_ActionableInfo;
  m_pCameraInfo = &m_pPlayer->m_CameraInfo;
}

StateMachineSys::StateMachine* PlayerSM::UpdateReportingStates(StateMachineSys::Context context, float dt,
                                                               std::uint32_t actorFlags,
                                                               std::uint32_t& changedDepth,
                                                               std::uint32_t depth, const char* what,
                                                               std::span<const char* const> names,
                                                               bool paired) {
  // Read before the update, since the update may change the state.
  const std::uint32_t before = GetCurrentStateIndex();
  // The qualified name bypasses virtual dispatch, so a derived machine's own Update can call this
  // helper without running into itself again.
  StateMachineSys::StateMachine* self = PlayerSM::Update(context, dt, actorFlags, changedDepth, depth);
  // A machine that ended may be gone: only one that stays may be asked its state.
  if (self == nullptr) return self;
  const std::uint32_t now = GetCurrentStateIndex();
  // Only the states before and after are compared, so a machine that leaves a state and returns to
  // it within one update reports nothing. The size test must precede the indexing of names below.
  if (now == before || now >= names.size()) return self;
  // With paired set but no player, the change goes unreported, because the paired state is read
  // from the player.
  if (!paired) {
    PlayerReportChannel().Print("Player: %s state %s\n", what, names[now]);
  } else if (m_pPlayer != nullptr) {
    PlayerReportChannel().Print("Player: %s state %s, paired state %d\n", what, names[now],
                                static_cast<int>(m_pPlayer->m_pPairedInfo.m_MasterState));
  }
  return self;
}

std::uint32_t PlayerSM::PairedAnimId(int posture, int state, int type) {
  // The bounds must match the table's dimensions. Posture 4, the value PlayerSetCrouch gives a
  // crouching player, is out of range, so a partner in that posture gets 0, the same answer as a
  // pairing without a clip.
  if (posture < 0 || posture > 1 || state < 0 || state > 91 || type < 0 || type > 1) return 0;
  return kPairedAnims.ids[posture][state][type];
}

PlayerLowerBodyInfo* PlayerSM::GetPlayerLowerBodyInfo() const {
  return m_pPlayer != nullptr ? &m_pPlayer->m_LowerBodyInfo : nullptr;
}
PlayerGroundMovementInfo* PlayerSM::GetPlayerGroundMovementInfo() const {
  return m_pPlayer != nullptr ? &m_pPlayer->m_GroundMovementInfo : nullptr;
}

Item* PlayerSM::GetPlayerActiveItem() const { return m_pPlayer != nullptr ? m_pPlayer->m_pActiveItem.Get() : nullptr; }
Item* PlayerSM::GetPlayerActiveDrawnItem() const {
  return m_pPlayer != nullptr && m_pPlayer->GetBehaviorFlag(kBehaviorItemDrawn) ? GetPlayerActiveItem() : nullptr;
}
Gun* PlayerSM::GetPlayerActiveGun() const { return m_pPlayer != nullptr ? m_pPlayer->GetActiveGun() : nullptr; }
Gun* PlayerSM::GetPlayerActiveDrawnGun() const {
  return m_pPlayer != nullptr && m_pPlayer->GetBehaviorFlag(kBehaviorItemDrawn) ? m_pPlayer->GetActiveGun() : nullptr;
}

void PlayerSM::SetPlayerActiveItem(Item* item) {
  if (m_pPlayer != nullptr) m_pPlayer->SetActiveItem(item);
}
Item* PlayerSM::GetPlayerDesiredItem() const {
  // The desired item is stored as a plain Framework::Base, so it has to be asked for the Item
  // class before the cast. An object of another kind gives null.
  Framework::Base* desired = m_pPlayer != nullptr ? m_pPlayer->m_pDesiredItem.Get() : nullptr;
  void* item = nullptr;
  return desired != nullptr && desired->QueryInterface(Item::kClassId, item) ? static_cast<Item*>(item) : nullptr;
}
void PlayerSM::SetPlayerDesiredItem(Item* item) {
  if (m_pPlayer != nullptr) m_pPlayer->m_pDesiredItem = item;
}
void PlayerSM::SetPlayerHUDItem(Item* item) {
  if (m_pPlayer != nullptr) m_pPlayer->m_pHUDItem = item;
}

bool PlayerSM::PlayItemClip(std::uint32_t clip, float speed) {
  return PlaySecondaryAnim(static_cast<int>(clip), 0, -1, true, false, true, false, speed);
}
// Because an empty slot counts as over, a clip that never started cannot keep a machine waiting.
bool PlayerSM::ItemClipOver() const { return SecondaryAnimDone(0) || !IsPlayingSecondaryAnim(0); }

void PlayerSM::ChatterGunPulledOut(const Item* item) {
  if (m_pPlayer == nullptr || item == nullptr || item->m_itemCategory != Item::kCategoryFirearm) return;
  // The cast is unchecked and relies on this id belonging to PlayerActionableTargetSM alone. The
  // null test below covers a tree that has no such machine.
  auto* actionable = static_cast<PlayerActionableTargetSM*>(
      m_pPlayer->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
  if (actionable == nullptr || actionable->GetPassivePressureMeterNPC() == nullptr) return;
  m_pPlayer->PlayChatterEvent(eCHATTER_MESSAGE_GUN_PULLED_OUT, kChatterFlagsGunPulledOut,
                              VoiceoverStatusCallbackFunctor());
  m_pPlayer->SendChatterEventToCrew(eCHATTER_MESSAGE_GUN_PULLED_OUT);
}

void PlayerSM::SetPlayerItemFirstUse(bool first) {
  if (m_pPlayer != nullptr) m_pPlayer->m_ItemFirstUse = first ? 1 : 0;
}
bool PlayerSM::GetPlayerItemFirstUse() const { return m_pPlayer != nullptr && m_pPlayer->m_ItemFirstUse != 0; }
void PlayerSM::SetPlayerItemUseDelayTime(std::uint32_t ms) {
  if (m_pPlayer != nullptr) m_pPlayer->m_ItemUseDelayTime = ms;
}
std::uint32_t PlayerSM::GetPlayerItemUseDelayTime() const {
  return m_pPlayer != nullptr ? m_pPlayer->m_ItemUseDelayTime : 0;
}
void PlayerSM::SetPlayerItemUseStartTime(std::uint32_t ms) {
  if (m_pPlayer != nullptr) m_pPlayer->m_ItemUseStartTime = ms;
}
std::uint32_t PlayerSM::GetPlayerItemUseStartTime() const {
  return m_pPlayer != nullptr ? m_pPlayer->m_ItemUseStartTime : 0;
}

void PlayerSM::NotifyUseItemSMOfDelayingEvent(UseItemDelayingEvent event) {
  if (m_pPlayer == nullptr) return;
  const std::uint32_t delay = PlayerUseItemSM::CalculateDelayFromEvent(m_pPlayer, event);
  if (delay == 0) return;
  // The stored delay is a point in simulation time, not a length. At 10000 ms a delay of 300 gives
  // 10300: a stored 10100 is raised to that, while a stored 10500 stays, so overlapping events do
  // not shorten each other.
  const std::uint32_t target = Time::g_simTimeElapsedMSec + delay;
  if (target > m_pPlayer->m_ItemUseDelayTime) m_pPlayer->m_ItemUseDelayTime = target;
}

void PlayerSM::SetPlayerFlag(int flag) { SetPlayerFlag(flag, true); }
void PlayerSM::SetPlayerFlag(int flag, bool value) {
  if (m_pPlayer != nullptr) m_pPlayer->SetPlayerFlag(flag, value);
}
void PlayerSM::ClearPlayerFlag(int flag) { SetPlayerFlag(flag, false); }
bool PlayerSM::TestPlayerFlag(int flag) const { return m_pPlayer != nullptr && m_pPlayer->TestPlayerFlag(flag); }

Sentient* PlayerSM::GetPlayerPairedSentient() const {
  return m_pPlayer != nullptr ? m_pPlayer->m_pPairedInfo.m_pPairedAnimEntity.Get() : nullptr;
}

void PlayerSM::SetEngageTime() {
  if (m_pPlayer == nullptr) return;
  // The record needs no test of its own, because the constructor sets it together with the player.
  // This stamp comes from g_elapsedTimeMSec, whereas item delays use the simulation clock, so the
  // two must not be compared.
  m_pLogicalInfo->m_EngageTime = Time::g_elapsedTimeMSec;
  m_pPlayer->SetLastCombatTime();
}

int PlayerSM::GetPlayerActiveCombatAnimType() const {
  if (m_pPlayer == nullptr) return 0;
  const int type = m_pPlayer->GetActiveCombatAnimType();
  // The disposable item counts only when the player reports type 0; a nonzero type is returned
  // unchanged even if a disposable item is held.
  return type == 0 && m_pPlayer->m_pDisposableAttackItem.Get() != nullptr ? 3 : type;
}

void PlayerSM::CountH2HViolence() const {
  ViolenceTracking* tracking = ViolenceTracking::GetSingletonPtr();
  if (m_pPlayer == nullptr || tracking == nullptr) return;
  Sentient* target = Framework::_QueryInterface<Sentient>(m_pPlayer->m_EOITarget, Sentient::kInterfaceId);
  if (target != nullptr)
    tracking->CountHandToHandEngagementFrame(m_pPlayer, FAMILY_TYPE_VANTORRE, target, target->m_familyType);
}

void PlayerSM::ClearEngageTime() {
  // Only the engagement stamp is reset. The last combat time that SetEngageTime also records is
  // left alone.
  if (m_pLogicalInfo != nullptr) m_pLogicalInfo->m_EngageTime = 0;
}

bool PlayerSM::ProcessCrouch() {
  if (m_pPlayer == nullptr) return false;
  const float now = Time::g_simTimeElapsedInSec;
  bool toggled = false;
  if (m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(4))) {
    // The timer restarts on the press itself, before the outcome is known, so a refused toggle
    // also makes the crouch count as unsettled again.
    m_pLogicalInfo->m_CrouchStatusTimer = now;
    const bool crouched = m_pPlayer->GetBehaviorFlag(kBehaviorCrouched);
    // Not forced, so a player under a low ceiling stays crouched and the press is reported as
    // refused.
    if (PlayerSetCrouch(!crouched, false)) {
      toggled = true;
      const bool nowCrouched = m_pPlayer->GetBehaviorFlag(kBehaviorCrouched);
      PlayerReportChannel().Print("Player: %s\n", nowCrouched ? "crouched" : "stood up");
      m_pPlayer->SendTutorialMsgCallback(nowCrouched ? TUTORIALMSGTYPE_CROUCHED : TUTORIALMSGTYPE_UNCROUCHED, 0);
    } else {
      PlayerReportChannel().Print("Player: %s refused\n", crouched ? "standing up" : "crouching");
    }
  }
  // Evaluated on each call, not just on a press, because the flag has to come on through the
  // passing of time. After a press at 12.0 s it is false up to 12.5 s and true from then on.
  m_pPlayer->SetBehaviorFlag(kBehaviorCrouchSettled, now - m_pLogicalInfo->m_CrouchStatusTimer > kCrouchSettleTime);
  return toggled;
}

bool PlayerSM::PlayerSetCrouch(bool bIsCrouching, bool bForceState) {
  if (m_pPlayer == nullptr) return false;
  Havok::CharacterProxy& proxy = m_pPlayer->m_characterProxy;
  // This refusal comes before bForceState is looked at, so forcing overrides a lack of head room
  // but not an active user phantom.
  if (proxy.IsActivePhantomUserDefined()) return false;
  if (bIsCrouching) {
    // The flag, posture 4 and the proxy's crouch belong together. The standing branch below
    // requires both the flag and the posture, so setting just one of them would keep the player
    // from standing up through it.
    m_pPlayer->SetBehaviorFlag(kBehaviorCrouched, true);
    m_pPlayer->SetPosture(4);
    proxy.SetCrouch(1);
    return true;
  }
  if (m_pPlayer->m_posture == 4 && m_pPlayer->GetBehaviorFlag(kBehaviorCrouched)) {
    // Head room: a ray up from just above the feet under the centroid, the
    // standing height long.
    const float standHeight = m_pPlayer->m_ProxyDimensions[0][0];
    ZwV3d from{0.0f, 0.0f, 0.0f};
    m_pPlayer->GetCentroid(from);
    from.y = m_pPlayer->GetPosition().y + 0.1f;
    // The ray keeps its full length although it starts 0.1 up. With the feet at 2.0 and a standing
    // height of 1.8 it runs from 2.1 to 3.9, and so needs 0.1 more room than the height itself.
    const ZwV3d to{from.x, from.y + standHeight, from.z};
    // Stays false when there is no physics manager or world, in which case nothing prevents
    // standing.
    bool blocked = false;
    if (Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
        physics != nullptr && physics->mp_World != nullptr) {
      Havok::FilteredWorldRayCastInput input(from, to, 2u, 0x10000u, nullptr, 0);
      hkWorldRayCastOutput output;
      physics->mp_World->castRay(input, output);
      blocked = output.hasHit();
    }
    // Has to come before the three changes below, so that a refusal leaves the crouch fully
    // intact.
    if (blocked && !bForceState) return false;
    m_pPlayer->SetBehaviorFlag(kBehaviorCrouched, false);
    m_pPlayer->SetPosture(0);
    proxy.SetCrouch(0);
    // Reached only when the player really rises from a crouch; crouching, or standing already,
    // does not delay item use.
    NotifyUseItemSMOfDelayingEvent(USEITEM_DELAYING_EVENT_UNCROUCH);
    return true;
  }
  // There was no crouch to undo. A posture of 0 already is what the caller asked for and counts as
  // success; any other posture is a refusal.
  return m_pPlayer->m_posture == 0;
}

bool PlayerSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  switch (transitionId) {
    case kTestMovementBlocked:
      return TestPlayerFlag(PlayerFlags::MovementBlocked);
    case kTestLeftStickPushed:
      return m_pPlayer != nullptr && !m_pPlayer->IsStickCentered(ControllerManager::STICK_LEFT);
    case kTestDead: {
      // A health of exactly 0 counts as dead. The tests that follow only put the answer off:
      // during a teleport, or while the active checkpoint mission has a failure pending, this says
      // false, and a later check can still say true.
      if (m_pPlayer == nullptr || m_pPlayer->GetHealth() > 0.0f) return false;
      if (m_pPlayer->TestPlayerFlag(PlayerFlags::TeleportInProgress)) return false;
      const MissionManager* missions = MissionManager::GetSingletonPtr();
      const CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
      return mission == nullptr || !mission->IsFailPending();
    }
    case kTestCharacterFlagsAny:
      return m_pPlayer != nullptr && (m_pPlayer->m_characterFlags.mFlags & static_cast<std::uint32_t>(IntOf(data))) != 0;
    case kTestCharacterFlagsNone:
      // Not simply the opposite of the test above, since both are false without a player. Flags
      // 0x6 with mask 0x3 share bit 0x2, so the any test holds and this one fails; a mask of 0
      // always fails the any test and, with a player, passes this one.
      return m_pPlayer != nullptr && (m_pPlayer->m_characterFlags.mFlags & static_cast<std::uint32_t>(IntOf(data))) == 0;
    case kTestPosture:
      return m_pPlayer != nullptr && m_pPlayer->m_posture == IntOf(data);
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                  const StateMessageData* data) {
  // Relies on these two ids being the lowest and highest of the player-wide messages, so the
  // bounds must move if the range grows. Id 28 lies inside but has no case below; it is passed on
  // here because the default case would swallow it.
  if (messageId < kMsgIgnoreMinorVariants || messageId > kMsgGrabCompensationOff || messageId == 28)
    return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  // Without a player the message is dropped but still reported as handled, as are the cases below
  // that find nothing to do.
  if (m_pPlayer == nullptr) return true;
  Player& player = *m_pPlayer;
  switch (messageId) {
    case kMsgIgnoreMinorVariants:
      player.IgnoreMinorVariants(IntOf(data));
      break;
    case kMsgVertTargetBend:
      if (IntOf(data) != 0) {
        player.StartVertTargetBend();
      } else {
        player.EndVertTargetBend();
      }
      break;
    case kMsgHorTargetBend:
      if (IntOf(data) != 0) {
        player.StartHorTargetBend();
      } else {
        player.EndHorTargetBend();
      }
      break;
    case kMsgPairedEnd:
      player.PairedEnd();
      break;
    case kMsgPairedChangeStateSend:
    case kMsgPairedChangeState:
      // Both messages carry the new master state as their integer; the second argument is true for
      // message 15 and false for 16.
      player.PairedChangeMasterState(IntOf(data), messageId == kMsgPairedChangeStateSend);
      break;
    case kMsgPlayPairedAnim:
      if (Sentient* partner = GetPlayerPairedSentient()) {
        // The posture is the partner's, while the master state and combat type are the player's
        // own.
        const std::uint32_t clip =
            PairedAnimId(partner->m_posture, player.m_pPairedInfo.m_MasterState, player.GetActivePairedCombatType());
        // Without a clip for the pairing, PlayAnim is not called and no new clip is requested.
        if (clip != 0) PlayAnim(static_cast<int>(clip), true, true, false, 1.0f);
      }
      break;
    case kMsgSetEngageTime:
      SetEngageTime();
      break;
    case kMsgClearEngageTime:
      ClearEngageTime();
      break;
    case kMsgProxyCollision:
      player.m_characterProxy.SetCollisionState(IntOf(data) != 0 ? Havok::CharacterProxy::CS_ENABLED
                                                                 : Havok::CharacterProxy::CS_TERRAIN_DISABLED);
      break;
    case kMsgChaseCameraControl:
      player.SetPlayerFlag(PlayerFlags::ChaseCameraControl, IntOf(data) != 0);
      break;
    case kMsgEnableUpperBody:
      m_pUpperBodyInfo->Enable(static_cast<std::uint32_t>(IntOf(data)));
      break;
    case kMsgDisableUpperBody:
      m_pUpperBodyInfo->Disable(static_cast<std::uint32_t>(IntOf(data)));
      break;
    case kMsgEnableLogical:
      m_pLogicalInfo->m_EnabledBehaviors |= static_cast<std::uint32_t>(IntOf(data));
      break;
    case kMsgDisableLogical:
      // Clears only the bits named in the data: 0x5 with 0x4 disabled leaves 0x1. The enabling
      // message sets bits in the same way and leaves the others alone.
      m_pLogicalInfo->m_EnabledBehaviors &= ~static_cast<std::uint32_t>(IntOf(data));
      break;
    case kMsgEnableLowerBody:
      player.m_LowerBodyInfo.m_enabledBehaviors |= static_cast<std::uint32_t>(IntOf(data));
      break;
    case kMsgDisableLowerBody:
      player.m_LowerBodyInfo.m_enabledBehaviors &= ~static_cast<std::uint32_t>(IntOf(data));
      break;
    case kMsgDisableWeaponCollision:
      for (int volume = 0; volume < CollisionShapes::kNumVolumes; ++volume) player.DisableWeaponCollision(volume);
      break;
    case kMsgClearSpecialMove:
      player.SetBehaviorFlag(kBehaviorSpecialMove, false);
      break;
    case kMsgSetSpecialMove:
      player.SetBehaviorFlag(kBehaviorSpecialMove, true);
      break;
    case kMsgBoxCompensationOn:
    case kMsgBoxCompensationOff:
      player.SetAABBCollCompFlag(messageId == kMsgBoxCompensationOn, IntOf(data) != 0, kBoxCompensationRamp);
      break;
    case kMsgClearPairedSnapLater:
      // Sent at 0.05 s into the state this does nothing and is not remembered, so it has to be
      // sent again to act. At 0.09 s it falls through and clears the snap like message 32.
      if (GetTimeInCurrentState() <= kPairedSnapDelay) break;
      [[fallthrough]];
    case kMsgClearPairedSnap:
      if (Sentient* partner = GetPlayerPairedSentient()) {
        // Both ends are cleared together, so neither character remains snapped to the other.
        partner->m_pPairedInfo.m_snapToPaired = 0;
        player.m_pPairedInfo.m_snapToPaired = 0;
      }
      break;
    case kMsgGrabCompensationOn:
    case kMsgGrabCompensationOff:
      // On the held character while the player is snapped onto it, else on
      // the player.
      if (Sentient* held = player.m_pGrabInfo.m_pGrabbedSentient) {
        // The snap flag is read afresh for each message. If it changes between the on and the off
        // message, the two go to different characters.
        Sentient& target = player.m_pPairedInfo.m_snapToPaired != 0 ? *held : player;
        // Switching on takes its ramp from the message's float, 0 without data; switching off uses
        // the fixed ramp.
        if (messageId == kMsgGrabCompensationOn) {
          target.SetAABBCollCompFlag(true, false, data != nullptr ? data->GetFloatData() : 0.0f);
        } else {
          target.SetAABBCollCompFlag(false, false, kBoxCompensationRamp);
        }
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules

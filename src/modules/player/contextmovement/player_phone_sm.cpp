/*
 * Runs a phone call as a table of states, which BuildStateMachine registers and the factory
 * instantiates. Enter and exit messages land in HandleStateMessage, while CheckTransition decides
 * when a state is left. The phone found on entering init stays in m_pCSAPhone and serves the
 * walk-up, the answer and the receiver code. The voiceover callback works alongside the states:
 * through m_bPhoneMessageFinished it tells idle that the message is over. Constructor and
 * destructor form a pair, the second giving back the controls the first took away before it acts
 * on a chosen safehouse.
 */
#include "modules/player/contextmovement/player_phone_sm.h"

#include "audio/audio_system.h"
#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/safehouses/safe_house.h"
#include "modules/safehouses/safe_house_manager.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

enum : std::uint32_t { kTestDrawnWeapon = 15, kTestHangUp = 16, kTestRedraw = 17 };
// Ids 39 to 50 belong to this table. The four named here do work; the states send the rest too,
// and HandleStateMessage swallows them.
enum : std::uint32_t {
  kMsgInit = 39,
  kMsgAnswer = 47,
  kMsgHangUp = 49,
  kMsgLeaveHangUp = 50,
};
constexpr std::uint32_t kEventActivate = 66;
constexpr unsigned int kTrackFlags = 10;
constexpr float kTrackTime = 0.16f;

// Registers the message on first use and returns the stored id afterwards, so callers need no
// set-up step.
PXD::CEventId& TaxiCallComplete() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPlayerTaxiCallComplete");
  return id;
}

}  // namespace

StateMachineSys::StateMachine* S_PlayerPhoneSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerPhoneSM>(tableId, params);
}

PlayerPhoneSM::PlayerPhoneSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  _zwMatrixSetIdentity(&m_receiverRotMat);
  // No copy of this bit is kept: the destructor simply sets it again. The upper-body mask below is
  // saved first, because its earlier value has to come back.
  if (m_pLogicalInfo != nullptr) m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorFreeAim;
  if (m_pUpperBodyInfo != nullptr) {
    m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
    m_pUpperBodyInfo->Disable(kUpperBodyBehaviors);
  }
  if (m_pPlayer == nullptr) return;
  m_pPlayer->ResetSecondaryAnimation(0);
  m_pPlayer->SetPlayerFlag(kPlayerFlagPhoneCall);
  // -1 stands for no choice. Without this reset, a selection left in the settings from before
  // would teleport the player when this call ends.
  m_pPlayer->m_playerSettings.m_safehouseSelection = -1;
}

PlayerPhoneSM::~PlayerPhoneSM() {
  // The callback handed over in AnswerPhone carries this object as a raw pointer, so it has to be
  // withdrawn before the object goes, or a late status would reach freed memory.
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  if (ChatterPlaybackManager* chatter = ChatterPlaybackManager::GetSingletonPtr()) chatter->RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  // A call cut short leaves no receiver in the player's hand.
  if (m_bReceiverAttached) DetachPhoneReceiver();
  if (m_pPlayer != nullptr) m_pPlayer->m_envCollisionCache.Enable();
  if (m_pLogicalInfo != nullptr) m_pLogicalInfo->m_EnabledBehaviors |= PlayerLogicalInfo::kBehaviorFreeAim;
  if (m_pUpperBodyInfo != nullptr) m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  if (m_pPlayer != nullptr) m_pPlayer->ClearPlayerFlag(kPlayerFlagPhoneCall);
  if (Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr()) movies->RequestStopService();
  // Runs here and not in a state, so a choice counts however the machine ends. By now the receiver
  // is back and the phone-call flag is cleared.
  RideToSafehouse();
  // Dropped only now, since DetachPhoneReceiver above finds the receiver through this pointer.
  m_pCSAPhone = nullptr;
  m_pPhoneMessage = nullptr;
}

// Lays out the normal path: init, start, orientToPhone, idle, hangup, done, exit. With a weapon
// out, holsterWeapon is inserted before the walk and drawWeapon before the exit. If a state can't
// be added, nothing is registered.
void PlayerPhoneSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager(kTableName)) return;
  Framework::SMBuilder b(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* start = b.AddState("start", -1);
  Framework::SMBuilderState* holster = b.AddState("holsterWeapon", -1);
  Framework::SMBuilderState* orient = b.AddState("orientToPhone", -1);
  Framework::SMBuilderState* idle = b.AddState("idle", -1);
  Framework::SMBuilderState* hangup = b.AddState("hangup", -1);
  Framework::SMBuilderState* done = b.AddState("done", -1);
  Framework::SMBuilderState* draw = b.AddState("drawWeapon", -1);
  Framework::SMBuilderState* exit = b.AddState("exit", -1);
  if (init == nullptr || start == nullptr || holster == nullptr || orient == nullptr || idle == nullptr ||
      hangup == nullptr || done == nullptr || draw == nullptr || exit == nullptr)
    return;
  init->AddEnterMessage(39);
  init->AddExitMessage(40);
  init->AddTransition("start", StateMachineSys::kTestAlways);
  start->AddEnterMessage(41);
  start->AddExitMessage(42);
  // Listed ahead of the unconditional move, so a drawn weapon is dealt with first. holsterWeapon
  // leads back to start, which asks again and goes on to the phone once nothing is drawn.
  start->AddTransition("holsterWeapon", kTestDrawnWeapon);
  start->AddTransition("orientToPhone", StateMachineSys::kTestAlways);
  holster->AddEnterMessage(43);
  holster->AddExitMessage(44);
  holster->AddChild("playerConcealItemStateTable", true);
  holster->AddTransition("start", StateMachineSys::kTestNoChildren);
  orient->AddEnterMessage(45);
  orient->AddExitMessage(46);
  // Gets its target from InitializeChild; idle, and with it the answer, begins once this child has
  // finished.
  orient->AddChild(TrackToPositionAndDirectionSM::kTableName, false);
  orient->AddTransition("idle", StateMachineSys::kTestNoChildren);
  idle->AddEnterMessage(47);
  idle->AddExitMessage(48);
  idle->AddTransition("hangup", kTestHangUp);
  hangup->AddEnterMessage(49);
  hangup->AddExitMessage(50);
  hangup->AddTransition("done", kTestAnimDone);
  done->AddTransition("drawWeapon", kTestRedraw);
  done->AddTransition("exit", StateMachineSys::kTestAlways);
  draw->AddChild("playerRevealItemStateTable", true);
  draw->AddTransition("exit", StateMachineSys::kTestNoChildren);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerPhoneSM_FactoryFn, "PlayerPhoneSM");
}

// Two of these tests also change state: the drawn-weapon test notes that the machine put the
// weapon away, and the redraw test uses that note up. Calling either just to look would alter what
// happens after the call.
bool PlayerPhoneSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  switch (transitionId) {
    case kTestDrawnWeapon:
      if (GetPlayerActiveDrawnItem() == nullptr) return false;
      m_bAutoHidWeapon = true;
      return true;
    // The call ends by itself when the message is over or there was none, or early when the player
    // triggers the activate event.
    case kTestHangUp:
      return m_bPhoneMessageFinished ||
             (m_pPlayer != nullptr && m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventActivate)));
    // True once for a weapon this machine put away; a player who came with nothing drawn goes
    // straight to exit.
    case kTestRedraw:
      if (!m_bAutoHidWeapon) return false;
      m_bAutoHidWeapon = false;
      return true;
    case Framework::AnimateStateMachine::kTestAnimDone:
      // A hang-up clip the figure lacks is over at once: the player is not
      // left holding the phone for ever.
      return AnimDone() || AnimRefused();
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerPhoneSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                       const StateMessageData* data) {
  if (messageId < kMsgInit || messageId > kMsgLeaveHangUp)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  switch (messageId) {
    case kMsgInit:
      m_pCSAPhone = m_pActionableInfo != nullptr ? m_pActionableInfo->GetActionableCSAPhone() : nullptr;
      break;
    case kMsgAnswer:
      AnswerPhone();
      break;
    case kMsgHangUp:
      HangUp();
      break;
    case kMsgLeaveHangUp:
      LeaveHangUp();
      break;
    default:
      break;  // 40 to 46 and 48 do nothing
  }
  return true;
}

// Acts on the track child alone; the conceal and reveal children need no data from here.
void PlayerPhoneSM::InitializeChild(StateMachineSys::StateMachine& child) {
  CSAPhone* phone = m_pCSAPhone.Get();
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID || phone == nullptr ||
      m_pPlayer == nullptr)
    return;
  // The spot lies kStandOff along the phone's forward axis, and the player faces back along it. A
  // phone at x 10, z 20 with forward (0, 0, 1) puts him at x 10, z 20.65, looking along (0, 0,
  // -1). The height is his own, so a phone mounted above the floor does not lift him.
  const ZwMatrix& m = *phone->GetMatrix();
  const ZwV3d position{m.pos.x + kStandOff * m.at.x, m_pPlayer->GetPosition().y, m.pos.z + kStandOff * m.at.z};
  const ZwV3d direction{-m.at.x, -m.at.y, -m.at.z};
  PlayAnim(static_cast<int>(kClipWalkUp), true, true, false, 1.0f);
  static_cast<TrackToPositionAndDirectionSM&>(child).SetupTrackToPositionAndDirection(position, direction, kTrackFlags,
                                                                                      kTrackTime, false, true);
}

// Starts the message, or opens the safehouse choice when none is waiting. Without a phone it does
// nothing, and idle then lasts until the activate event.
void PlayerPhoneSM::AnswerPhone() {
  CSAPhone* phone = m_pCSAPhone.Get();
  if (phone == nullptr) return;
  PlayAnim(static_cast<int>(kClipAnswer), true, true, false, 1.0f);
  PhoneMessageManager* messages = PhoneMessageManager::GetSingletonPtr();
  PhoneMessage* message = messages != nullptr ? messages->AnswerPhone() : nullptr;
  m_pPhoneMessage = message;
  if (message != nullptr) {
    const VoiceoverStatusCallbackFunctor callback(&StaticVoiceoverStatusCallback, this);
    // A zero result counts as a message already over, because idle would otherwise wait for a
    // callback about a stream that isn't there.
    m_bPhoneMessageFinished = messages->PlayMessage(message, phone, callback) == 0;
    return;
  }
  // Set before the teleport checks, so the player hangs up whether or not the screen opens.
  m_bPhoneMessageFinished = true;
  if (!SafeHouseManager::IsSafehouseTeleportAllowed()) return;
  // The service is started on demand, before the singleton is fetched to open the screen.
  if (!UI::UIScreenManager::IsServiceStarted()) UI::UIScreenManager::StartService();
  if (UI::UIScreenManager* screens = UI::UIScreenManager::GetSingletonPtr()) screens->OpenTeleportScreen();
}

// Sends the message's output even when the player hung up before the end: having answered is
// enough.
void PlayerPhoneSM::HangUp() {
  if (PhoneMessage* message = m_pPhoneMessage.Get())
    if (PhoneMessageManager* messages = PhoneMessageManager::GetSingletonPtr()) messages->SendOutputMessage(message);
  PlayAnim(static_cast<int>(kClipHangUp), true, true, false, 1.0f);
}

// Runs when the hang-up state is left. A handle other than zero means the voice is still going, as
// after an early hang-up, so it is faded out before the receiver goes back.
void PlayerPhoneSM::LeaveHangUp() {
  if (m_hAudioStream != 0) {
    Audio::StreamManager::Stop(m_hAudioStream, Audio::FadeOpts{});
    m_hAudioStream = 0;
  }
  DetachPhoneReceiver();
}

// One entry serves both directions: the first call of a phone call lifts the receiver, the next
// hangs it back, depending on m_bReceiverAttached.
void PlayerPhoneSM::UsePhone() {
  if (m_bReceiverAttached)
    DetachPhoneReceiver();
  else
    AttachPhoneReceiver();
}

void PlayerPhoneSM::AttachPhoneReceiver() {
  CSAPhone* phone = m_pCSAPhone.Get();
  Framework::Entity* receiver = phone != nullptr ? phone->m_pReceiver.Get() : nullptr;
  if (receiver == nullptr) return;
  phone->m_bReceiverPickedUp = true;
  if (m_pPlayer == nullptr) return;
  // Taken before Bind, while the receiver still rests on the phone; DetachPhoneReceiver puts it
  // back with this matrix.
  m_receiverRotMat = *receiver->GetMatrix();
  receiver->Bind(m_pPlayer, kReceiverBone, nullptr, 0);
  m_bReceiverAttached = true;
}

void PlayerPhoneSM::DetachPhoneReceiver() {
  CSAPhone* phone = m_pCSAPhone.Get();
  Framework::Entity* receiver = phone != nullptr ? phone->m_pReceiver.Get() : nullptr;
  if (receiver == nullptr) return;
  // Unbound first, so that the stored matrix is set on a receiver that no longer follows the hand
  // bone.
  receiver->UnBind();
  receiver->SetMatrix(m_receiverRotMat);
  m_bReceiverAttached = false;
  phone->m_bReceiverPickedUp = false;
}

// Forwards to the phone machine if one is in the player's tree and does nothing otherwise. The
// cast relies on the id belonging to this class alone.
void Player::UsePhone() {
  if (StateMachineSys::StateMachine* sm = m_smTree.FindStateMachine(PlayerPhoneSM::kStateMachineID))
    static_cast<PlayerPhoneSM*>(sm)->UsePhone();
}

// userData has to be the PlayerPhoneSM pointer itself. The class has two bases, so a pointer to
// one of them passed as void could cast back to the wrong address.
void PlayerPhoneSM::StaticVoiceoverStatusCallback(std::uint32_t hStream, std::int32_t status, void* userData) {
  if (userData != nullptr) static_cast<PlayerPhoneSM*>(userData)->VoiceoverStatusCallback(hStream, status);
}

// Statuses 1, 2 and 5 keep the call open and record the stream for LeaveHangUp to stop. 0, 3 and 4
// end it and clear the handle, so nothing is stopped twice. Other values change nothing.
void PlayerPhoneSM::VoiceoverStatusCallback(std::uint32_t hStream, std::int32_t status) {
  switch (status) {
    case 1:
    case 2:
    case 5:
      m_hAudioStream = hStream;
      m_bPhoneMessageFinished = false;
      break;
    case 0:
    case 3:
    case 4:
      m_bPhoneMessageFinished = true;
      m_hAudioStream = 0;
      break;
    default:
      break;
  }
}

void PlayerPhoneSM::RideToSafehouse() {
  if (m_pPlayer == nullptr) return;
  int& selection = m_pPlayer->m_playerSettings.m_safehouseSelection;
  const int chosen = selection;
  // Cleared ahead of the early returns below, so a choice is used up even when the ride doesn't
  // take place.
  selection = -1;
  if (chosen < 0) return;
  const SafeHouseManager* houses = SafeHouseManager::GetSingletonPtr();
  SafeHouse* house = houses != nullptr ? houses->GetSafeHouse(static_cast<unsigned int>(chosen)) : nullptr;
  if (house == nullptr) return;
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  const Building* last = buildings != nullptr ? buildings->GetLastBuildingPlayerEntered() : nullptr;
  // All three must hold: indoors, flagged as in a safehouse, and the last building entered has the
  // chosen house's venue id. Being in a different safehouse therefore still leads to a teleport.
  // houses can be read here because a house was found through it.
  const bool alreadyThere = m_pPlayer->IsInside() && (houses->m_flags & SafeHouseManager::kFlagPlayerInSafehouse) != 0 &&
                            last != nullptr && last->GetStore().m_VenueID == house->m_venueID;
  if (alreadyThere) return;
  PXD::SendMsg(TaxiCallComplete());
  m_pPlayer->Teleport(*house->GetMatrix(), kSafehouseTeleportOptions, nullptr);
}

}  // namespace TULM::Modules

/*
 * Builds the one player character, reads its attribute packet and drives it each frame. The
 * constructor registers messages and puts m_basePlayer in player slot 0; HandleAttributes then
 * fills the tuning fields and requests the model stream. Messages pass through HandleEvents, then
 * Sentient, then HandleOwnEvents, and the post-spawn message starts the pre-tick service.
 * PlayerPreTick saves the position and speed, while PlayerTick finishes teleports, calls Init on
 * its first run, and then runs Simulate and the movement and timer checks. The bit words in
 * m_PlayerFlags carry state between these passes, and the destructor gives back the links, handles
 * and registrations taken along the way.
 */
#include "modules/player/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "animation/chr_cntl_event_params.h"
#include "audio/audio_system.h"
#include "cinematics/quorl.h"
#include "foundation/hash.h"
#include "foundation/rand_float.h"
#include "framework/core/render.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/player/facetoface/player_f2f_sm.h"
#include "modules/player/combat/grey_glove_notify.h"
#include "modules/player/target_lock_notify.h"
#include "modules/weapons/targeting_manager.h"
#include "modules/player/player_state_machines.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/scoring/score_keeper.h"
#include "modules/weapons/gun_damage_multipliers.h"
#include "system/ui/ui_tutorial_pip.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::Modules {

namespace {

using Time::g_elapsedTimeMSec;
using Time::g_simFrameTimeInSec;
using Time::g_simTimeElapsedMSec;

// Whether the float converts to an int without leaving its range (false for NaN).
bool FitsInt(float f) { return f > -2147483520.0f && f < 2147483520.0f; }

// Sections of the packet the player reads beside its own.
constexpr std::uint32_t kEntitySection = 0x38523FC3;
constexpr std::uint32_t kAnimatedSection = 0xAE986323;
// The model stream's notices the player hears.
constexpr std::uint32_t kModelStreamEvents = Framework::STREAM_EV_LOAD_COMPLETE | Framework::STREAM_EV_BEGIN_UNLOAD;
// Score events a zero sentient death or stun event becomes.
constexpr std::uint32_t kDefaultDeathScoreEvent = 0x00E02F16;
constexpr std::uint32_t kDefaultStunScoreEvent = 0x77206E78;
// Character flags.
constexpr std::uint32_t kCharStateBits = 0x16;  // stunned, knocked out, on the knees
// Behaviour flags.
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorRevealing = 29;
constexpr int kBehaviorWeaponBlocked = 54;
// The filter of the player's proxy.
constexpr unsigned int kPlayerLayer = 2;
constexpr unsigned int kPlayerLayerMask = 0x60F3E;
constexpr unsigned int kPlayerMaterialMask = 0x10001;
// Reserved entity group of the player.
constexpr int kPlayerGroupHandle = 1;

// The player's own messages, registered by every player and unregistered
// by its destructor; the linked ones reach its handler.
struct PlayerMessage {
  const char* name;
  // The constructor links a message only when this is set and the destructor tests the same field
  // before unlinking, so the two loops stay paired.
  bool linked;
};
// The position in this table is the message's identity: m_playerMessages uses the same index, and
// the kMsg constants below are written by hand to match. Inserting a row in the middle shifts the
// later ones, so the constants must move with it; iMsgRespectLevelUp, for example, is the seventh
// row and therefore kMsgRespectLevelUp is 6.
constexpr PlayerMessage kPlayerMessages[Player::kNumPlayerMessages] = {
    {"iMsgVibrationPlayWQT", false},
    {"iMsgItemSwitchWQT", false},
    {"iMsgPhoneWQT", false},
    {"iMsgExecutionEndWQT", false},
    {"iMsgSpecialTommyGunUseWQT", false},
    {"iMsgSetPlayerCrouchEvent", true},
    {"iMsgRespectLevelUp", true},
    {"iMsgNotifyCopPatrolCarOfPlayerCrime", false},
    {"iMsgPlayerUsedItem", false},
    {"iMsgSetPlayerUsePrimaryBribeProp", true},
    {"iMsgSetPlayerUseSecondaryBribeProp", true},
    {"iMsgSetPlayerUseThirdBribeProp", true},
    {"iMsgSetPlayerUseFourthBribeProp", true},
    {"iMsgSetPlayerUseFifthBribeProp", true},
    {"iMsgSetPlayerUseSixthBribeProp", true},
    {"iMsgSetPlayerUseSeventhBribeProp", true},
    {"iMsgPlayerFatherModelAttach", true},
    {"iMsgPlayerFatherModelRemove", true},
    {"iMsgPlayerControlDisable", true},
    {"iMsgPlayerControlEnable", true},
    {"iMsgAttemptToStartF2F", true},
    {"iMsgPlayerTeleportDoneWithStreams", false},
    {"iMsgPlayerTeleportControlEnabled", false},
    {"iMsgEnableCrew", true},
    {"iMsgDisableCrew", true},
    {"iMsgDespawnCrew", true},
    {"iMsgSeeCarBombPlanted", false},
    {"iMsgPlayerTaxiCallComplete", false},
    {"iMsgHitSquadHired", false},
    {"iMsgHitSquadDismissed", false},
};
// The notifications, one for each combat move and tutorial step; the
// player registers them all.
constexpr const char* kNotificationMessages[Player::kNumNotificationMessages] = {
    "iMsgTargetLocked",          "iMsgTargetUnLocked",        "iMsgGrabbedFront",
    "iMsgGrabReleased",          "iMsgGrabbedBack",           "iMsgQuickAttackCombo",
    "iMsgBlockedPunchCombo",     "iMsgCrouched",              "iMsgUnCrouched",
    "iMsgGrabbedPulledUp",       "iMsgCornerShot",            "iMsgPressurePtTargeted",
    "iMsgSingleQuickAttack",     "iMsgSinglePowerAttack",     "iMsgWallSlam",
    "iMsgTableSlam",             "iMsgSingleGrabQuickAttack", "iMsgSingleGrabPowerAttack",
    "iMsgLeanOverLedge",         "iMsgLeanOverEdge",          "iMsgThrowOverEdge",
    "iMsgOpenDoor",              "iMsgSwingNPC",              "iMsgThrowNPCAny",
    "iMsgWeaponReloaded",        "iMsgSingleJabAttack",       "iMsgSingleHookAttack",
    "iMsgMeleeAttackAny",        "iMsgPressureShotLArm",      "iMsgPressureShotRArm",
    "iMsgPressureShotLLeg",      "iMsgPressureShotRLeg",      "iMsgEnterFreeAim",
    "iMsgEnterWallWalk",         "iMsgTargetSwitched",        "iMsgTargetFlickedLeft",
    "iMsgTargetFlicked",         "iMsgGrabWalkEvent",         "iMsgThrowLeftRightEvent",
    "iMsgThrowIntoStumbleEvent", "iMsgGrabStrangledToDeath",
};
// The notification each tutorial message type sends (the pressure-point
// shot picks one of four by the body part: -1 here).
constexpr int kNotificationOfType[TUTORIALMSGTYPE_MELEE_ATTACK_ANY + 1] = {
    0,  1,  2,  4,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, -1,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
// Index of iMsgPressureShotLArm in kNotificationMessages. The right arm, left leg and right leg
// must follow it directly, because SendTutorialMsgCallback reaches them by adding 0 to 3.
constexpr int kFirstPressureShotNotification = 28;
// HandleOwnEvents compares m_posture with this value to silence movement noise, so it has to equal
// the posture that Init and packet command 0 set.
constexpr std::int8_t kPostureCrouched = 4;
// Behaviour flag 1: a crouch was asked for by the level.
constexpr int kBehaviorCrouchRequested = 1;

// The player's interest points, in registration order: who may look at him
// (his face and hands by non-player characters), from how far, how much.
constexpr Sentient::MyInterestPoint kPlayerInterestPoints[Sentient::kNumMyInterestPoints] = {
    {0, nullptr, 4.0f, 300.0f, 1.5f, 4.0f, 2},        {4, nullptr, 15.0f, 20.0f, 1.0f, 3.0f, 5},
    {1, "JO_neck", 3.0f, 60.0f, 0.5f, 2.0f, 2},       {2, "JO_mandible", 3.0f, 60.0f, 0.5f, 2.0f, 2},
    {3, "JO_shoulder_L", 3.0f, 60.0f, 0.5f, 2.0f, 2}, {5, "JO_wrist_L", 10.0f, 4.5f, 0.5f, 2.0f, 1},
    {6, "JO_wrist_R", 10.0f, 4.5f, 0.5f, 2.0f, 1},
};
constexpr int kNumAttackTypes = 6;

// Indices into kPlayerMessages and m_playerMessages. They are not listed in numeric order, so
// check a new value against the table row and not against its neighbours here.
enum : int {
  kMsgVibrationPlayWQT = 0,
  kMsgItemSwitchWQT = 1,
  kMsgPhoneWQT = 2,
  kMsgExecutionEndWQT = 3,
  kMsgSpecialTommyGunUseWQT = 4,
  kMsgRespectLevelUp = 6,
  kMsgAttemptToStartF2F = 20,
  kMsgPlayerControlDisable = 18,
  kMsgPlayerControlEnable = 19,
  kMsgSetPlayerCrouchEvent = 5,
  // The seven bribe messages must stay contiguous from 9 to 15, because the handler loops over the
  // range and subtracts this value. The result, 0 to 6, is the same index range that commands 194
  // to 200 fill in m_bribePropGUIDList.
  kMsgFirstBribeProp = 9,
  kMsgLastBribeProp = 15,
  kMsgFatherModelAttach = 16,
  kMsgFatherModelRemove = 17,
  kMsgEnableCrew = 23,
  kMsgDisableCrew = 24,
  kMsgDespawnCrew = 25,
};

// The level-up's health gain when the score document has none; what an
// execution costs a breakable weapon; the player flag an execution's end sets;
// the special gun's vibration entry.
constexpr std::uint32_t kRespectLevelUpHealthScore = 0x9363B6C1;
constexpr float kRespectLevelUpHealthGain = 25.0f;
// The rank up's effect, at the player's chest raised a little.
constexpr const char* kRespectLevelUpEffect = "levelup_player";
constexpr float kRespectLevelUpEffectRaise = 0.6f;
constexpr float kExecutionBreakHitPoints = 500.0f;
constexpr int kPlayerFlagExecutionEnded = 53;
constexpr int kVibrationSpecialTommyGun = 29;

// Registers the id on the first call and returns the same static object afterwards, so the
// comparison and the unlinking in HandleOwnEvents work on one id.
PXD::CEventId& PostSpawnMessage() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

// False for zero, negative numbers, infinity and NaN, which makes it a fit test for values that
// end up as divisors.
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

BaseServiceManager* Services() { return BaseServiceManager::GetSingletonPtr(); }

}  // namespace

KZ::Core::Debug::Channel& PlayerReportChannel() {
  static KZ::Core::Debug::Channel channel("Player");
  return channel;
}

// Slot 0 holds the player's m_basePlayer member and not the Player itself. The interface query
// gets back to the Player because PlayerRegistryEntry forwards it to its owner. The result is null
// when there is no player manager.
Player* GetFirstPlayer() {
  const Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  if (players == nullptr) return nullptr;
  return Framework::_QueryInterface<Player>(players->GetPlayer(0), Player::kInterfaceId);
}

// --- the registry entry ---

PlayerRegistryEntry::PlayerRegistryEntry(Player& owner) : BasePlayer(nullptr, 0), m_owner(owner) {}

// Forwarding to the owner makes the entry answer for the whole player. Player::QueryInterface does
// the reverse for the BasePlayer id by handing out this entry, so a caller can go from either
// object to the other.
bool PlayerRegistryEntry::QueryInterface(std::uint32_t interfaceId, void*& out) {
  return m_owner.QueryInterface(interfaceId, out);
}

// --- creation ---

PXD::CAttributeHandler* Player::MakeNew(const PXD::CAttributePacket& packet) {
  // Slot 0 decides whether a player exists already. The constructor fills that slot, so a second
  // packet arriving while the first player lives gets null here; after the destructor has
  // unregistered the entry a new player can be made.
  const Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  if (players != nullptr && players->GetPlayer(0) != nullptr) {
    PlayerReportChannel().Print("Player: a second player packet creates nothing\n");
    return nullptr;
  }
  static constexpr KZ::TagValuePair kTags{2, 16};
  return new (kTags) Player(packet);
}

// Sets up what does not depend on the player's own packet section: messages, registry slot,
// controller port, default times, flags, collision cache and shake infos. HandleAttributes later
// overwrites many of these defaults, so a value set here holds only if the packet has no command
// for it.
Player::Player(const PXD::CAttributePacket& packet)
    : Sentient(packet, kSentientClassIndex, kInventoryCapacity), m_basePlayer(*this) {
  // Only the low 16 bits of the UID go into the filter, so two entities whose UIDs differ just in
  // the higher bits would give the same value here.
  m_detailedFilterInfo = Havok::DetailedFilterInfo(kPlayerLayer, GetUID() & 0xFFFF, kPlayerLayerMask,
                                                   kPlayerMaterialMask, m_excludeEntityIds, 0);
  m_inventoryManager.m_pOwner = this;
  m_inventoryManager.m_pInventory = &m_inventory;

  for (int i = 0; i < kNumPlayerMessages; ++i) {
    PXD::CEventHandler::RegisterMsg(m_playerMessages[i], kPlayerMessages[i].name);
    if (kPlayerMessages[i].linked) LinkMsg(m_playerMessages[i]);
  }
  PXD::CEventHandler::RegisterMsg(m_iMsgAISoundMovement, "iMsgAISoundMovement");
  LinkMsg(m_iMsgAISoundMovement);
  PXD::CEventHandler::RegisterMsg(m_iMsgMissionQuit, "iMsgMissionQuit");
  PXD::CEventHandler::RegisterMsg(m_iMsgManagedEntityCreated, "iMsgManagedEntityCreated");
  PXD::CEventHandler::RegisterMsg(m_iMsgManagedEntityCancelled, "iMsgManagedEntityCancelled");
  LinkMsg(m_iMsgMissionQuit);
  PXD::CEventHandler::RegisterMsg(m_iMsgAISound, "iMsgAISound");

  // A negative id from RegisterPlayer means no slot was given, and the player id then falls back
  // to 0. The id is needed further down, where the three hit shake settings copy it.
  if (Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr()) {
    const int id = players->RegisterPlayer(&m_basePlayer, 0);
    m_PlayerID = id >= 0 ? static_cast<std::uint32_t>(id) : 0;
  }
  // s_lockedPort is an optional function that names the controller port; without it port 0 is
  // used. The port must be known before the shock client is enabled and before a packet pushes a
  // controller configuration onto it.
  m_ControllerID = s_lockedPort != nullptr ? s_lockedPort() : 0;
  if (ShockManager* shocks = ShockManager::GetSingletonPtr()) shocks->EnableShockClient(m_ControllerID, 1);

  // The times until the attributes give their own.
  m_playerSettings.m_StunTime = m_playerSettings.m_StunTimeClean = STUN_TIME;
  m_playerSettings.m_KneelTime = m_playerSettings.m_KneelTimeClean = KNEEL_TIME;
  m_playerSettings.m_KOTime = m_playerSettings.m_KOTimeClean = KNOCKDOWN_TIME;
  // The words are cleared first so that the flags switched on below, and CrewEnabled near the end,
  // are the only ones set in a new player. Initialised stays clear, which is what makes the first
  // PlayerTick call Init.
  for (std::uint32_t& word : m_PlayerFlags) word = 0;
  SetPlayerFlag(PlayerFlags::ControlEnabled);
  SetPlayerFlag(PlayerFlags::ChaseCameraControl);
  m_characterFlags.mFlags |= kCharLongCastFalling;
  m_playerDisableCount = 0;
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr())
    groups->AddToReservedGroup(*this, kPlayerGroupHandle);

  BuildEventHashTable();
  BuildCtrlVibrationHashTable();
  // This call also sets the health to m_initialHealth, so it has to come before the health bar is
  // filled below.
  InitEnvCollisionCache();
  for (Common::guid128_t& id : m_cameraInfoReferenceGUIDs) id = Common::guid128_t{0, 0, 0, 0};

  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    // Converting a float outside the int range is undefined behaviour in C++, so a value that does
    // not fit, NaN included, shows as 0 on the bar.
    hud->SetHealthBarMax(FitsInt(m_initialHealth) ? static_cast<int>(m_initialHealth) : 0);
    hud->SetHealthBar(FitsInt(m_health) ? static_cast<int>(m_health) : 0);
  }

  // The player owns its three shake infos: the camera manager must not free
  // them when they are popped.
  m_pShakeCameraInfo = new ShakeCameraInfo;
  m_pGunShakeCameraModifier = new ShakeCameraInfo;
  m_pH2HShakeCameraModifier = new ShakeCameraInfo;
  for (ShakeCameraInfo* shake : {m_pShakeCameraInfo, m_pGunShakeCameraModifier, m_pH2HShakeCameraModifier})
    shake->m_freeOnPop = 0;
  m_lightHitShakeCamSettings.m_playerID = m_PlayerID;
  m_mediumHitShakeCamSettings.m_playerID = m_PlayerID;
  m_heavyHitShakeCamSettings.m_playerID = m_PlayerID;
  for (int i = 0; i < kNumNotificationMessages; ++i)
    PXD::CEventHandler::RegisterMsg(m_notificationMessages[i], kNotificationMessages[i]);
  SetPlayerFlag(PlayerFlags::CrewEnabled);
  // Starting from the present position keeps the first movement test in PlayerTick from measuring
  // a jump from the origin.
  m_prevFramePos = GetPosition();
  m_LastNearbyDisturbanceLocation = m_prevFramePos;
  m_playerProxyListener.m_pOwner = this;
  PlayerReportChannel().Print("Player: built on port %u, player id %u\n", m_ControllerID, m_PlayerID);
}

// Undoes the constructor and the later links while the Sentient base is still whole. The state
// machines go first because they may still need the player's members, and messages are unlinked
// before their ids are unregistered.
Player::~Player() {
  // The machines give back what they took from a whole player.
  m_smTree.Clear();
  if (BaseServiceManager* services = Services()) {
    // The pre-tick entry is added by the post-spawn message and the tick entry by LinkTick. Both
    // are removed here so that neither service keeps a reference to a destroyed player.
    services->RemoveBase(QuillmoorBaseServices::kPlayerPreTick, *this);
    services->RemoveBase(QuillmoorBaseServices::kPlayer, *this);
  }
  // The score keeper is released only if it still names this player, so an owner set by someone
  // else in the meantime is left alone.
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr(); scores != nullptr && scores->GetOwner() == this)
    scores->SetOwner(nullptr);
  for (int i = 0; i < kNumPlayerMessages; ++i) {
    if (kPlayerMessages[i].linked) UnLinkMsg(m_playerMessages[i]);
    PXD::CEventHandler::UnRegisterMsg(m_playerMessages[i]);
  }
  // These five ids get their names from packet commands 216, 217 and 222 to 224. A packet without
  // one of those commands leaves its id null, and a null id has no link or registration to give
  // back.
  for (PXD::CEventId* id : {&m_iMsgDisablePlayer, &m_iMsgEnablePlayer, &m_iMsgSaveAndRemoveInventory,
                            &m_iMsgRemoveInventory, &m_iMsgRestoreInventory}) {
    if (id->IsNull()) continue;
    UnLinkMsg(*id);
    PXD::CEventHandler::UnRegisterMsg(*id);
  }
  if (!m_advertiseForMicrophone.IsNull()) PXD::CEventHandler::UnRegisterMsg(m_advertiseForMicrophone);
  UnLinkMsg(m_iMsgAISoundMovement);
  UnLinkMsg(m_iMsgMissionQuit);
  PXD::CEventHandler::UnRegisterMsg(m_iMsgMissionQuit);
  PXD::CEventHandler::UnRegisterMsg(m_iMsgManagedEntityCreated);
  PXD::CEventHandler::UnRegisterMsg(m_iMsgManagedEntityCancelled);
  PXD::CEventHandler::UnRegisterMsg(m_iMsgAISoundMovement);
  PXD::CEventHandler::UnRegisterMsg(m_iMsgAISound);
  // 0xFFFFFFFF marks that no stream was linked. The mask names both notices although
  // HandleModelStreamEvent may already have dropped one of them after hearing it.
  if (m_modelStreamHandle != 0xFFFFFFFF) {
    if (Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr())
      streams->UnLinkStreamMsg(m_modelStreamHandle, kModelStreamEvents, *this);
  }
  // Popped only when ReadPlayerSection managed to push a configuration; otherwise the pop would
  // take one that belongs to somebody else.
  if (m_configurationPushed) {
    if (ControllerManager* controls = ControllerManager::GetSingletonPtr()) controls->PopConfiguration(m_ControllerID);
  }
  if (Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr())
    players->UnRegisterPlayer(&m_basePlayer);
  StopFatigueSound();
  // The three shake infos were created with m_freeOnPop at 0, so this is where they are freed.
  delete m_pShakeCameraInfo;
  delete m_pGunShakeCameraModifier;
  delete m_pH2HShakeCameraModifier;
  m_smTree.Clear();
  SetActiveItem(nullptr);
  for (PXD::CEventId& id : m_notificationMessages) PXD::CEventHandler::UnRegisterMsg(id);
  PlayerReportChannel().Print("Player: destroyed\n");
}

// --- attributes ---

void Player::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The base class reads the packet first, so that m_initialHealth and the score events already
  // hold their packet values when they are copied or tested for zero below.
  Sentient::HandleAttributes(packet);
  if (m_pShakeCameraInfo != nullptr) m_pShakeCameraInfo->HandleAttributes(packet);
  ReadPlayerSection(packet);
  if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->HandleExportedAttributes(packet);

  if (m_deathScoreEvent == 0) m_deathScoreEvent = kDefaultDeathScoreEvent;
  if (m_stunScoreEvent == 0) m_stunScoreEvent = kDefaultStunScoreEvent;
  // Keeps the maximum from the packet apart from m_initialHealth, which RespectLevelUp raises
  // later.
  m_playerSettings.m_MaxHealthClean = m_initialHealth;
  for (PXD::CAttributeCommandIterator it(packet, kEntitySection); !it.IsFinished(); ++it) {
    // The loop stops at the first command 1, so a repeated command in this section has no effect.
    // In the player's own section it is the other way round: there a later plain value overwrites
    // an earlier one.
    if (it->GetCommandId() == 1) {
      m_modelGUID = it->GetAs_PXDGUID();
      break;
    }
  }
  for (PXD::CAttributeCommandIterator it(packet, kAnimatedSection); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 1) {
      m_playerRCB_GUID = it->GetAs_PXDGUID();
      break;
    }
  }
  // Has to follow the entity section loop, since the request is made with the m_modelGUID read
  // there.
  RequestModel();
  m_playerProxyListener.m_pOwner = this;
  m_characterProxy.AddCharacterProxyListener(&m_playerProxyListener);
}

// Either marks the normal model as current without streaming, when the face manager already holds
// a character, or starts loading the stream named by m_modelGUID. In the second case the model is
// set later, when HandleModelStreamEvent hears that the load is complete. A zero GUID or a missing
// stream manager leaves the model as it is.
void Player::RequestModel() {
  if (const Pelvan::PelvanLifetimeManager* faces = Pelvan::PelvanLifetimeManager::GetSingletonPtr();
      faces != nullptr && faces->GetPelvanCharacter() != nullptr) {
    m_currentModelType = ePLAYER_MODEL_NORMAL;
    return;
  }
  if (m_modelGUID.IsZero()) return;
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  if (streams == nullptr) return;
  // The stream is addressed by the first 32-bit word of the 128-bit GUID only, so two models
  // sharing that word would name the same stream.
  const std::uint32_t handle = streams->Load(Common::guid32_t{m_modelGUID.m_data[0]}, Framework::STREAM_PRIORITY_DEFAULT, 0);
  // Both 0 and 0xFFFFFFFF count as a failed load. Returning before the handle is stored keeps
  // m_modelStreamHandle unchanged, so the destructor does not unlink a stream that was not linked
  // here.
  if (handle == 0 || handle == 0xFFFFFFFF) {
    PlayerReportChannel().Print("Player: model stream 0x%08X cannot be loaded\n", m_modelGUID.m_data[0]);
    return;
  }
  m_modelStreamHandle = handle;
  streams->LinkStreamMsg(handle, kModelStreamEvents, *this);
}

// The model stream's own notices: its load sets the normal model, its
// unload takes the model away; each is heard once.
bool Player::HandleModelStreamEvent(PXD::CMsg& msg) {
  // Returns false for anything but this player's own model stream: another message, a payload that
  // is not a StreamEvent, or another stream's handle. HandleEvents ignores the result and passes
  // the message on in both cases.
  const bool loaded = msg.IsMsg(Framework::iMsgStreamLoadComplete);
  if (!loaded && !msg.IsMsg(Framework::iMsgStreamBeginUnload)) return false;
  const auto* ev = dynamic_cast<const Framework::StreamEvent*>(static_cast<PXD::IMsgData*>(msg.pData));
  if (ev == nullptr || m_modelStreamHandle == 0xFFFFFFFF || ev->GetStreamHandle() != m_modelStreamHandle) return false;
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  if (loaded) {
    SetPlayerModel(ePLAYER_MODEL_NORMAL);
    // Only the load notice is dropped. The link for the unload notice has to survive, or the model
    // would stay in place after its data had gone.
    if (streams != nullptr) streams->UnLinkStreamMsg(m_modelStreamHandle, Framework::STREAM_EV_LOAD_COMPLETE, *this);
  } else {
    DeleteMetaModelInstance();
    if (streams != nullptr) streams->UnLinkStreamMsg(m_modelStreamHandle, Framework::STREAM_EV_BEGIN_UNLOAD, *this);
  }
  return true;
}

// Goes through the player's section in packet order and stores each value by command number.
// Angles arrive in degrees and are kept in radians, some ranges are kept squared, and values that
// would break a later division or conversion are refused so that the earlier value stays. Unknown
// commands are skipped silently.
void Player::ReadPlayerSection(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    // The value is read as a float for each command, even those whose case then asks for an
    // integer, a GUID or a string; those cases ignore f.
    const float f = it->GetAs_f32();
    switch (command) {
      case 0:
        // Both the posture and the behaviour flag are set because Init recomputes the posture from
        // the flag on the first tick. With the posture alone the player would stand up again.
        if (it->GetAs_u32() != 0) {
          SetPosture(4);
          SetBehaviorFlag(kBehaviorCrouched, true);
        }
        break;
      case 1: {
        const Common::guid128_t id = it->GetAs_PXDGUID();
        ControllerManager* controls = ControllerManager::GetSingletonPtr();
        const char* name = controls != nullptr ? controls->GetConfigNameFromPXDGUID(&id) : nullptr;
        // A null name covers both a missing controller manager and an unknown GUID, which is why
        // the branch below can use controls without testing it again.
        if (name == nullptr) {
          PlayerReportChannel().Print("Player: controller configuration 0x%08X is not known\n", id.m_data[0]);
        } else if (controls->PushConfiguration(m_ControllerID, name, false)) {
          m_configurationPushed = true;
        }
        break;
      }
      case 2:
        if (ShockManager* shocks = ShockManager::GetSingletonPtr())
          shocks->MuteShockClient(m_ControllerID, it->GetAs_u32() != 0);
        break;
      case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
        // Commands 3 to 10 fill entries 0 to 7.
        m_cameraInfoReferenceGUIDs[command - 3] = it->GetAs_PXDGUID();
        break;
      case 11:
        if (const char* name = it->GetAs_char_ptr(); name != nullptr && name[0] != '\0') {
          // A repeated command 11 replaces the message, so the earlier registration has to be
          // given back first. The message is sent after the spawn with the player as its data.
          if (!m_advertiseForMicrophone.IsNull()) PXD::CEventHandler::UnRegisterMsg(m_advertiseForMicrophone);
          PXD::CEventHandler::RegisterMsg(m_advertiseForMicrophone, name);
        }
        break;
      case 12: m_fDoorAudioFactor = f; break;
      case 13: m_fWindowAudioFactor = f; break;
      case 14:
        m_playerSettings.m_GrabbedFallDownHitMin = it->GetAs_u32();
        m_playerSettings.m_GrabbedFallDownHitMinClean = it->GetAs_u32();
        break;
      case 15: m_trackMaxAngle = f * kDegToRad; break;
      case 16: m_trackMaxDistance = f; break;
      case 17: m_trackOffsetNear = f; break;
      case 18: m_trackOffsetMid = f; break;
      case 19: m_trackOffsetFar = f; break;
      case 20: m_trackBlendTime = f; break;
      case 21: m_attackRecoveryTimeLength = f; break;
      case 22: m_minAttackSpeedPercent = f; break;
      case 23: m_fStrangleBreakerDamageAmount = f; break;
      case 24:
        // Negative or huge seconds have no millisecond count: the default stays.
        if (f >= 0.0f && f * 1000.0f < 4294967040.0f) {  // false for NaN too
          // The bound above is the largest float below 2 to the power 32, so the product fits the
          // unsigned type. An interval of 0.25 s is stored as 250, and fractions of a millisecond
          // are cut off.
          m_uStrangleBreakerTimeIntervalMS = static_cast<std::uint32_t>(f * 1000.0f);
        } else {
          PlayerReportChannel().Print("Player: strangle breaker interval %g s refused\n", static_cast<double>(f));
        }
        break;
      case 25: m_StrangleShakeBlendLimit = f; break;
      case 26: m_fMinPlayerRespawnHealth = f; break;
      case 27: case 28: case 29: case 30: case 31: case 32:
        // The offset is 25 and not 27, so commands 27 to 32 write entries 2 to 7 and leave entries
        // 0 and 1 alone. The array is global and not a member of the player.
        g_perFamilyGunDamageMultiplier[command - 25] = f;
        break;
      // This and the next two commands write static members of Gun, so they apply to guns in
      // general and outlive this player.
      case 33: Gun::s_ammoPickupMultiplier = f; break;
      case 34: Gun::s_damageFromPlayerMultiplier = f; break;
      case 35: Gun::s_damageFromNPCMultiplier = f; break;
      case 36: m_offCameraGunDamageMultiplier = f; break;
      case 37: case 38: case 39: case 40: case 41: case 42:
      case 43: case 44: case 45: case 46: case 47: case 48: {
        // The twelve commands form three groups of four: the quotient picks light, medium or heavy
        // and the remainder picks the field. Command 43 gives 6, so 6 / 4 = 1 selects medium and 6
        // % 4 = 2 selects its noise. The order of both arrays is therefore part of the packet
        // format.
        ShakeCameraSettings* shakes[3] = {&m_lightHitShakeCamSettings, &m_mediumHitShakeCamSettings,
                                          &m_heavyHitShakeCamSettings};
        ShakeCameraSettings& s = *shakes[(command - 37) / 4];
        float* fields[4] = {&s.m_velocity, &s.m_amplitude, &s.m_noise, &s.m_duration};
        *fields[(command - 37) % 4] = f;
        break;
      }
      case 49: m_EngageTimeout = f; break;
      case 50: m_MinRotDegPerSec = f; break;
      case 51: m_MaxRotDegPerSec = f; break;
      case 52: m_MinRotDegPerSecCrouch = f; break;
      case 53: m_MaxRotDegPerSecCrouch = f; break;
      case 54: m_RotSpeedMult = f; break;
      case 55:
        // The ground machine divides by the transition time.
        if (PositiveFinite(f * 1000.0f)) {
          // Stored in milliseconds: 0.25 s becomes 250. The test is made on the product, so a
          // value that is finite in seconds but overflows when multiplied is refused too.
          m_TransitionTime = f * 1000.0f;
        } else {
          PlayerReportChannel().Print("Player: transition time %g s refused\n", static_cast<double>(f));
        }
        break;
      case 56:
        // The quotient is tested as well because a very small f gives an infinite result. A packet
        // value of 4 is stored as 25.
        if (PositiveFinite(f) && PositiveFinite(100.0f / f)) {
          m_SlowdownPercentage = 100.0f / f;
        } else {
          PlayerReportChannel().Print("Player: slow-down %g refused\n", static_cast<double>(f));
        }
        break;
      case 57: m_ViewTurnAnims = static_cast<int>(it->GetAs_u32()); break;
      case 58: m_strafeCloseRangeMin = f; break;
      case 59: m_strafeCloseRangeMax = f; break;
      case 60: m_strafeCloseRangeRate = f; break;
      case 61: m_meleeTargetingStrafeRangeStart = f; break;
      case 62: m_meleeTargetingStrafeRangeStop = f; break;
      // Kept as a cosine, so a larger angle gives a smaller number: 60 degrees is stored as about
      // 0.5.
      case 63: m_constrainMoveAngleCosine = std::cos(f * kDegToRad); break;
      case 64: m_ambientIdleThreshold = f; break;
      case 65: m_ambientIdleRepeatThreshold = f; break;
      case 143: m_reputationTracker.m_probabilityOfAnyReputationChatter = f; break;
      case 144: m_reputationTracker.m_neutralChatterProbability = f; break;
      case 145: m_playerSettings.m_StunTime = m_playerSettings.m_StunTimeClean = f; break;
      case 146: m_playerSettings.m_KneelTime = m_playerSettings.m_KneelTimeClean = f; break;
      case 147: m_playerSettings.m_KOTime = m_playerSettings.m_KOTimeClean = f; break;
      case 148: m_playerSettings.m_FatigueTime = m_playerSettings.m_FatigueTimeClean = f; break;
      case 149: m_playerSettings.m_SprintTime = m_playerSettings.m_SprintTimeClean = f; break;
      case 150: m_playerSettings.m_F2FPressureRecoveryTime = f; break;
      case 151: m_TargetCamBlendIn = f; break;
      case 152: m_TargetCamBlendOut = f; break;
      case 153: m_TargetCamMinDist = f; break;
      case 154: m_TargetCamMaxDist = f; break;
      case 155: m_MeleeCamBlendIn = f; break;
      case 156: m_MeleeCamBlendOut = f; break;
      case 157: m_ActionableVehicleAngle = f * kDegToRad; break;
      case 158: m_ActionableVehicleDistance = f; break;
      case 159: m_ActionableHijackVehicleAngle = f * kDegToRad; break;
      case 160: m_ActionableHijackVehicleDistance = f; break;
      case 161: m_BombableVehicleAngle = f * kDegToRad; break;
      case 162: m_BombableVehicleDistance = f; break;
      case 163: m_ActionableItemAngle = f * kDegToRad; break;
      case 164: m_ActionableItemDistance = f; break;
      case 165: m_WallWalkEngageRange = f; break;
      case 166: m_WallWalkEngageAngle = f * kDegToRad; break;
      case 167: m_WallWalkSurfaceDistance = f; break;
      case 168: m_WallWalkCornerDistance = f; break;
      case 169: m_HoldThrowEngageRange = f; break;
      case 170: m_HoldThrowEngageAngle = f * kDegToRad; break;
      case 171: m_HoldThrowSurfaceDistance = f; break;
      case 172: m_SlamEngageRange = f; break;
      case 173: m_SlamForwardEngageAngle = f * kDegToRad; break;
      case 174: m_SlamForwardSurfaceDistance = f; break;
      case 175: m_SlamSidewaysEngageAngle = f * kDegToRad; break;
      case 176: m_SlamSidewaysSurfaceDistance = f; break;
      case 177: m_maxVaultAngle = f * kDegToRad; break;
      case 178: m_maxVaultDist = f; break;
      case 179: m_lowRpmRumbleRange = f; break;
      case 180: m_mediumRpmRumbleRange = f; break;
      case 181: m_highRpmRumbleRange = f; break;
      case 182: m_gunDamageVsPlayerVehicle = f; break;
      case 216: ReplaceLinkedMsg(m_iMsgDisablePlayer, it->GetAs_char_ptr()); break;
      case 217: ReplaceLinkedMsg(m_iMsgEnablePlayer, it->GetAs_char_ptr()); break;
      case 218: m_gangsterDeathScoreEvent = it->GetAs_u32(); break;
      case 219: m_gangsterStunScoreEvent = it->GetAs_u32(); break;
      case 220: m_lawDeathScoreEvent = it->GetAs_u32(); break;
      case 221: m_lawStunScoreEvent = it->GetAs_u32(); break;
      case 222: ReplaceLinkedMsg(m_iMsgSaveAndRemoveInventory, it->GetAs_char_ptr()); break;
      case 223: ReplaceLinkedMsg(m_iMsgRestoreInventory, it->GetAs_char_ptr()); break;
      case 224: ReplaceLinkedMsg(m_iMsgRemoveInventory, it->GetAs_char_ptr()); break;
      case 225: m_fatherModelGUID = it->GetAs_PXDGUID(); break;
      case 226: m_fatherRCB_GUID = it->GetAs_PXDGUID(); break;
      case 227: m_fCrewMaxOutOfRangeTimeLimit = f; break;
      // Squared here so that a distance can be compared without a square root: 30 is stored as
      // 900. Commands 235 and 236 are treated the same way.
      case 228: m_fCrewMaxOutOfRangeRangeDistSqred = f * f; break;
      case 229: m_fCrewTeleportDistFromPlayer = f; break;
      case 230: m_ResponseTeamNPCListGUID = it->GetAs_PXDGUID(); break;
      case 231: m_ResponseTeamVehicleGUID = it->GetAs_PXDGUID(); break;
      case 232: m_ResponseTeamCrewThresholdTimer = f; break;
      case 233: m_ResponseTeamCrewThresholdPrice = f; break;
      case 234: m_ResponseTeamCrewThresholdWages = f; break;
      case 235: m_NearbyDisturbancePlayerRangeDistSqred = f * f; break;
      case 236: m_NearbyDisturbanceNPCRangeDistSqred = f * f; break;
      case 237: m_NearbyDisturbanceMaxTime = f; break;
      default:
        // The 77 commands from 66 to 142 set the reputation timeouts, but their order differs from
        // that of the events, so the index comes from ReputationEventOfCommand. A number that does
        // not fit an int is refused and the old timeout stays.
        if (command >= 66 && command <= 142) {
          const int event = ReputationEventOfCommand(command);
          if (event >= 0 && FitsInt(f)) {
            m_reputationTracker.m_eventTimeout[event] = static_cast<int>(f);
          } else if (event >= 0) {
            PlayerReportChannel().Print("Player: reputation timeout %g refused\n", static_cast<double>(f));
          }
        } else if (command >= 183 && command <= 193) {
          m_allWeaponsCheatGUIDs[command - 183] = it->GetAs_PXDGUID();
        } else if (command >= 194 && command <= 200) {
          m_bribePropGUIDList[command - 194] = it->GetAs_PXDGUID();
        } else if (command >= 201 && command <= 215) {
          // Fifteen commands fill three rows of five: command 208 gives 7, so it writes row 1,
          // column 2.
          m_gunUpgradeCheatGUIDs[(command - 201) / 5][(command - 201) % 5] = it->GetAs_PXDGUID();
        }
        break;
    }
  }
}

// Finds the run that contains the command and adds the distance from its start: 85 lies in the run
// 84 to 86 with first event 23, which gives 24. Together the runs cover commands 66 to 142 without
// a gap and give each event from 0 to 76 once, a property to keep when a run is changed. A command
// outside them gives -1.
int Player::ReputationEventOfCommand(std::uint32_t command) {
  // Runs of commands and the event index of their first command.
  struct Run {
    std::uint32_t first, last;
    int event;
  };
  static constexpr Run kRuns[] = {
      {66, 73, 0},   {74, 82, 14},  {83, 83, 8},   {84, 86, 23}, {87, 87, 9},   {88, 88, 29},
      {89, 89, 30},  {90, 90, 31},  {91, 91, 32},  {92, 92, 10}, {93, 93, 11},  {94, 96, 26},
      {97, 97, 13},  {98, 123, 33}, {124, 124, 12}, {125, 142, 59},
  };
  for (const Run& run : kRuns) {
    if (command >= run.first && command <= run.last) return run.event + static_cast<int>(command - run.first);
  }
  return -1;
}

// A request for the BasePlayer interface gets the address of the member m_basePlayer and not of
// the player, so that pointer must not be cast straight back to Player. Other ids go to Sentient.
bool Player::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  if (interfaceId == Framework::BasePlayer::kInterfaceId) {
    out = &m_basePlayer;
    return true;
  }
  return Sentient::QueryInterface(interfaceId, out);
}

// A few messages are handled before Sentient sees them, then the same message goes to Sentient and
// finally to HandleOwnEvents. Enabling the player happens in the first step and disabling in the
// last, so a handler moved from one place to the other changes its order relative to the base
// class.
void Player::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_playerMessages[kMsgSetPlayerCrouchEvent])) {
    // Same pair as packet command 0: the flag makes the crouch survive a later Init.
    SetPosture(kPostureCrouched);
    SetBehaviorFlag(kBehaviorCrouchRequested, true);
  } else if (msg.IsMsg(m_iMsgMissionQuit)) {
    // The two burning effects and this behaviour bit are reset together, here and at the start of
    // Init; a change to one place belongs in the other.
    m_burnVFXHandle.Kill();
    m_FireLiteVFXHandle.Kill();
    m_behaviorFlags[2] &= ~0x400u;
  } else if (m_iMsgEnablePlayer.IsValid() && msg.IsMsg(m_iMsgEnablePlayer)) {
    EnablePlayerControl();
    ShowModel();
    // The held item has a model of its own, which the disabling message hides along with the
    // player's, so it must be shown again separately.
    if (Item* item = m_pActiveItem.Get()) item->ShowModel();
  } else if (msg.IsMsg(m_playerMessages[kMsgRespectLevelUp])) {
    RespectLevelUp();
  } else {
    HandleModelStreamEvent(msg);
  }
  Sentient::HandleEvents(msg);
  HandleOwnEvents(msg);
}

// Raises the maximum health by the score document's gain, or by 25 if it gives none, and fills the
// player up to it. From a maximum of 100 with no score value the new maximum and health are 125. A
// dead player gets the higher maximum but no health, so the rank up does not revive him.
void Player::RespectLevelUp() {
  float gain = kRespectLevelUpHealthGain;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
    float value = 0.0f;
    if (scores->GetScoreValue(kRespectLevelUpHealthScore, value)) gain = value;
  }
  const float newMax = GetMaxHealth() + gain;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShowNewMaxHealth(newMax);
  // InitHealth restores from m_initialHealth, so the gain has to be written here to last beyond
  // the present health. m_regenHealth moves with it, as it does in InitHealth.
  m_initialHealth = newMax;
  m_regenHealth = newMax;
  if (!IsDead()) SetHealth(newMax);
  const ZwV3d raise{0.0f, kRespectLevelUpEffectRaise, 0.0f};
  Fulgor::Create(kRespectLevelUpEffect, *GetMatrix(), GetEmitterLocation(), 0, this,
                 static_cast<int>(m_thoracicBoneInfo.m_word & 0x3FFFFFFFu), &raise);
  PlayerReportChannel().Print("Player: rank up, health %.1f of %.1f\n", static_cast<double>(GetHealth()),
                              static_cast<double>(newMax));
}

// The first group of messages returns once handled. From the inventory messages onward the
// function falls through several separate tests, so ids compared further down are still checked.
void Player::HandleOwnEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_playerMessages[kMsgVibrationPlayWQT])) {
    const ChrCntl_EventParamReader params(msg.pData);
    const char* name = nullptr;
    // Takes the first parameter that is a string and ignores the rest; name stays null if there is
    // none.
    for (int i = 0; i < params.Count() && name == nullptr; ++i) name = params.String(i);
    ProcessWQTVibrationEvent(name);
    return;
  }
  if (msg.IsMsg(m_playerMessages[kMsgItemSwitchWQT])) {
    SwitchItem();
    return;
  }
  if (msg.IsMsg(m_playerMessages[kMsgExecutionEndWQT])) {
    Item* item = m_pActiveItem.Get();
    // The weapon is charged only if it is in the hand and breakable: it loses 500 hit points and
    // then gets MeleeKill. The flag below is set in any case, so an execution without such a
    // weapon also ends.
    if (item != nullptr && GetBehaviorFlag(kBehaviorItemDrawn) && (item->m_itemFlags & Item::kFlagBreakable) != 0) {
      item->ReduceHitPoints(kExecutionBreakHitPoints);
      item->MeleeKill();
    }
    SetPlayerFlag(kPlayerFlagExecutionEnded);
    return;
  }
  if (msg.IsMsg(m_playerMessages[kMsgSpecialTommyGunUseWQT])) {
    const Item* item = m_pActiveItem.Get();
    // The use and the vibration both depend on the held item being a firearm of one of four types.
    // The item may have been switched since the animation began, so it is tested when the message
    // arrives.
    if (item != nullptr && item->m_itemCategory == Item::kCategoryFirearm &&
        (item->m_itemType == 35 || item->m_itemType == 36 || item->m_itemType == 37 || item->m_itemType == 51)) {
      UseActiveItem();
      ShakeController(GetVibrationHash(kVibrationSpecialTommyGun), ZwV3d{0.0f, 0.0f, 0.0f}, 1.0f);
    }
    return;
  }
  // The validity test comes first because this id exists only if the packet named it. The same
  // guard stands before the other messages whose names come from the packet.
  if (m_iMsgDisablePlayer.IsValid() && msg.IsMsg(m_iMsgDisablePlayer)) {
    DisablePlayerControl();
    HideModel();
    if (Item* item = m_pActiveItem.Get()) item->HideModel();
    return;
  }
  if (msg.IsMsg(m_playerMessages[kMsgAttemptToStartF2F])) {
    // The face-to-face machine is looked up in the tree at each request and may be absent, in
    // which case the message does nothing.
    if (auto* f2f = static_cast<PlayerF2FSM*>(m_smTree.FindStateMachine(PlayerF2FSM::kStateMachineID)))
      f2f->SimulateF2FActivation();
    return;
  }
  if (msg.IsMsg(m_iMsgManagedEntityCreated)) {
    // A crew member the response team's spawn made; one that arrives for a
    // dead player is not wanted.
    const auto* data = dynamic_cast<const Framework::BasePtrMsgData*>(static_cast<PXD::IMsgData*>(msg.pData));
    // A payload of another type gives a null object and ends the handling. An object that is no
    // CombatNPC is deleted in the same way as one that arrives after the player's death, so this
    // message must carry only entities the player may dispose of.
    Framework::Base* created = data != nullptr ? data->GetBase() : nullptr;
    if (created == nullptr) return;
    CombatNPC* npc = Framework::_QueryInterface<CombatNPC>(created, CombatNPC::kInterfaceId);
    if (npc != nullptr && GetHealth() > 0.0f)
      HandleSpawnedCrew(npc);
    else
      PXD::CEventHandler::Delete(created);
    return;
  }
  if (msg.IsMsg(m_iMsgManagedEntityCancelled)) {
    HandleCrewSpawnFailure();
    return;
  }
  if (m_iMsgSaveAndRemoveInventory.IsValid() && msg.IsMsg(m_iMsgSaveAndRemoveInventory))
    m_inventoryManager.RemoveInventory(true);
  else if (m_iMsgRemoveInventory.IsValid() && msg.IsMsg(m_iMsgRemoveInventory))
    m_inventoryManager.RemoveInventory(false);
  else if (m_iMsgRestoreInventory.IsValid() && msg.IsMsg(m_iMsgRestoreInventory))
    m_inventoryManager.RestoreInventory();
  if (msg.IsMsg(m_playerMessages[kMsgPhoneWQT])) UsePhone();
  // Maps the message to a prop index from 0 to 6: iMsgSetPlayerUseThirdBribeProp has index 11 and
  // selects prop 2.
  for (int i = kMsgFirstBribeProp; i <= kMsgLastBribeProp; ++i)
    if (msg.IsMsg(m_playerMessages[i])) m_currentBribePropIndex = i - kMsgFirstBribeProp;
  if (msg.IsMsg(m_iMsgAISoundMovement)) {
    // A crouching player makes no movement noise.
    if (m_posture != kPostureCrouched) PXD::SendMsg(m_iMsgAISound, msg.pData);
  } else if (msg.IsMsg(PostSpawnMessage())) {
    // Runs once, since the message is unlinked here. Setting the score keeper's owner pairs with
    // the test in the destructor.
    if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->SetOwner(this);
    if (!m_advertiseForMicrophone.IsNull()) PXD::SendMsg(m_advertiseForMicrophone, this);
    UnLinkMsg(PostSpawnMessage());
    if (BaseServiceManager* services = Services()) services->AddBase(QuillmoorBaseServices::kPlayerPreTick, *this);
    // The crew is enabled by message and not by a direct call; the message is linked, so it comes
    // back to this function and reaches EnableCrew below.
    PXD::SendMsg(m_playerMessages[kMsgEnableCrew]);
  } else if (msg.IsMsg(m_playerMessages[kMsgFatherModelAttach])) {
    SetPlayerModel(ePLAYER_MODEL_FATHER);
  } else if (msg.IsMsg(m_playerMessages[kMsgFatherModelRemove])) {
    SetPlayerModel(ePLAYER_MODEL_NORMAL);
  } else if (msg.IsMsg(PXD::iMsgDoRender)) {
    Graphics::ShadowManager* shadows = Graphics::ShadowManager::GetSingletonPtr();
    if (shadows != nullptr && ShouldRenderShadow()) shadows->SubmitShadow(this, m_shadow, m_shadowBone);
  } else if (msg.IsMsg(m_playerMessages[kMsgPlayerControlDisable])) {
    DisablePlayerControl();
  } else if (msg.IsMsg(m_playerMessages[kMsgPlayerControlEnable])) {
    EnablePlayerControl();
  } else if (msg.IsMsg(m_playerMessages[kMsgEnableCrew])) {
    EnableCrew();
  } else if (msg.IsMsg(m_playerMessages[kMsgDisableCrew])) {
    DisableCrew();
  } else if (msg.IsMsg(m_playerMessages[kMsgDespawnCrew])) {
    DespawnCrew();
  }
}

// Only the main tick is joined here; the pre-tick is joined on the post-spawn message. UnLinkTick
// undoes the two steps in the opposite order.
void Player::LinkTick() {
  Sentient::LinkTick();
  if (BaseServiceManager* services = Services()) services->AddBase(QuillmoorBaseServices::kPlayer, *this);
}

void Player::UnLinkTick() {
  if (BaseServiceManager* services = Services()) services->RemoveBase(QuillmoorBaseServices::kPlayer, *this);
  Sentient::UnLinkTick();
}

Framework::Entity* Player::GetEntity() { return this; }

// True from the moment a cinematic is pending and not just while it runs, so Simulate suspends the
// support checks before the first frame of it.
bool Player::IsCinematicBlocking() {
  return Quorl::Quorl::smbIsIGCRunning || QuorlInterfaceProject::smInterface.isIGCPending();
}

// --- the state-machine tree ---

void Player::InitStateMachine() {
  // An earlier tree is cleared before anything new is made, so calling this again restarts the
  // machines. If the manager or the master table is unavailable the player is left with an empty
  // tree.
  if (m_smTree.GetRoot() != nullptr) m_smTree.Clear();
  StateMachineSys::StateMachineManager* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return;
  Framework::AnimateStateMachineParams params;
  params.m_classID = Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = this;
  StateMachineSys::StateMachine* root = manager->CreateStateMachine(
      kMasterClassId, StateMachineSys::StateMachineManager::GetStateTableIDFromName("playerMasterStateTable"),
      &params);
  if (root == nullptr) {
    PlayerReportChannel().Print("Player: no master state machine\n");
    return;
  }
  m_smTree.Insert(reinterpret_cast<StateMachineSys::Context>(this), g_simFrameTimeInSec, root, nullptr, false);
  // The machines the root and its children spawned, in order.
  for (const StateMachineSys::StateMachine* parent = root; parent != nullptr;
       parent = parent == root ? root->GetFirstChild() : parent->GetNextSibling()) {
    // The walk visits the root and then the root's direct children, so the machines listed are at
    // most two levels below the root. A machine without children prints nothing.
    if (parent->GetFirstChild() == nullptr) continue;
    char line[160];
    // The start of the line takes 31 characters and each child 11. The limit of 140 therefore
    // stops after ten children at 141, well within the buffer of 160; further children are left
    // out of the report.
    int n = std::snprintf(line, sizeof line, "Player: machine 0x%08X runs", parent->GetStateMachineID());
    for (const StateMachineSys::StateMachine* c = parent->GetFirstChild(); c != nullptr && n > 0 && n < 140;
         c = c->GetNextSibling())
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " 0x%08X", c->GetStateMachineID());
    PlayerReportChannel().Print("%s\n", line);
  }
}

// --- the per-frame passes ---

void Player::PlayerPreTick(Framework::Base& object) {
  // The service hands over a plain Base, so the player is found by interface query and an object
  // of another kind is skipped. The call is to the member function of the same name without
  // arguments.
  if (Player* player = Framework::_QueryInterface<Player>(&object, kInterfaceId)) player->PlayerPreTick();
}

void Player::PlayerTick(Framework::Base& object) {
  if (Player* player = Framework::_QueryInterface<Player>(&object, kInterfaceId)) player->PlayerTick();
}

// Saves the position that PlayerTick compares with the new one to tell whether the player moved,
// so it has to run before the frame's movement. The proxy listener gets the speed squared, which
// saves a square root.
void Player::PlayerPreTick() {
  m_prevFramePos = GetPosition();
  ZwV3d v{0.0f, 0.0f, 0.0f};
  GetVelocity(v);
  m_playerProxyListener.m_squaredSpeed = v.x * v.x + v.y * v.y + v.z * v.z;
}

void Player::PlayerTick() {
  // A teleport in progress is advanced before anything else, so that the first-tick setup and the
  // simulation below see the position it leaves the player at.
  if (TestPlayerFlag(PlayerFlags::TeleportPending)) UpdateTeleport();
  if (!TestPlayerFlag(PlayerFlags::Initialised)) {
    // Taken before Init and only on the first tick, because Init sets the Initialised flag that
    // guards this block.
    m_spawnMatrix = *GetMatrix();
    Init(true);
  }
  Simulate(g_simTimeElapsedMSec, g_simFrameTimeInSec);
  if (TestPlayerFlag(PlayerFlags::InfiniteAmmo)) GiveFullAmmo();

  const ZwV3d pos = GetPosition();
  // The test is made per axis and not on the distance, so a slow diagonal drift can stay under the
  // tolerance although its length exceeds it.
  const bool moved = std::fabs(pos.x - m_prevFramePos.x) > kMoveTolerance ||
                     std::fabs(pos.y - m_prevFramePos.y) > kMoveTolerance ||
                     std::fabs(pos.z - m_prevFramePos.z) > kMoveTolerance;
  SetPlayerFlag(PlayerFlags::MovedThisFrame, moved);
  // This flag is only set here and not cleared when the condition ends, unlike MovedThisFrame
  // above, which is written anew each tick. The negated comparison also counts a NaN timer as run
  // out.
  if (moved && !(m_LogicalInfo.m_ExcludeTimer[PlayerLogicalInfo::kExclusionFirearmCompensation] > 0.0f) &&
      GetBehaviorFlag(kBehaviorWeaponBlocked))
    SetPlayerFlag(PlayerFlags::MovedWhileWeaponBlocked);

  SetPlayerFlag(PlayerFlags::LeftStickPushed, GetStickMag(ControllerManager::STICK_LEFT, true) > 0.5f);

  if (TestPlayerFlag(PlayerFlags::StopUIService)) {
    // The flag is a single request: it is cleared before the call so that the service is asked to
    // stop once and not each frame.
    ClearPlayerFlag(PlayerFlags::StopUIService);
    if (Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr()) movies->RequestStopService();
  }

  if (GetBehaviorFlag(kBehaviorItemDrawn) || GetBehaviorFlag(kBehaviorRevealing)) {
    // While an item is drawn or being revealed the timer is refilled each tick with 0.75 plus a
    // random part, and it counts down only afterwards, passing below zero if nothing refills it.
    // The reveal timer does the opposite: it grows during that time and drops to 0 at once.
    m_fActiveItemDrawnTimer = 0.75f + RandFloat();
    m_fActiveItemRevealTimer += g_simFrameTimeInSec;
  } else {
    m_fActiveItemDrawnTimer -= g_simFrameTimeInSec;
    m_fActiveItemRevealTimer = 0.0f;
  }
  m_attackerInfo.RunningTick();
  RegenerateOutOfCombat(g_simFrameTimeInSec);
  // The venue the player stands in, its entering and leaving.
  if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) buildings->RunInteriorDetectionTests(this);
}

void Player::Simulate(unsigned int simTimeMSec, float dt) {
  // During a cinematic, pending or running, the support cast is switched off, since the animation
  // and not the ground decides where the player stands.
  if (IsCinematicBlocking()) {
    SetPlayerFlag(PlayerFlags::SupportCheckSuspended);
    m_characterFlags.mFlags &= ~kCharLongSupportCast;
  }
  KillIfFallingFromWorld();
  // Cleared at the start of each simulated frame, so the flag speaks only of damage handled since
  // then.
  ClearPlayerFlag(PlayerFlags::ReactedToDamage);
  m_envCollisionCache.Update(dt);
  ReportEnvCollisionCache();
  UpdateHUD();
  UpdateResponseTeamCrew(simTimeMSec, dt);

  // A slow motion ends once its unscaled time has passed; the time scale is
  // the slow motion's only while one runs.
  if (m_SloMoTotalTime != 0) {
    // The comparison is strict, so the slow motion still holds at exactly its total time. While it
    // runs its scale is written again each tick and overrides a value set elsewhere; the end is
    // measured on the unscaled clock, because simulated time would stretch along with the effect.
    if (g_elapsedTimeMSec - m_SloMoInitTime > m_SloMoTotalTime) {
      EndSloMo();
    } else {
      Time::g_simTimeScale = m_SloMoTimeScale;
    }
  }

  // The breathing stops in a vehicle and follows the player on foot.
  if (m_hFatigueSound != 0) {
    if (GetBehaviorFlag(kBehaviorInVehicle)) {
      StopFatigueSound();
    } else {
      Audio::SoundManager::SetPosition(m_hFatigueSound, GetPosition());
    }
  }

  if (GameplayTracking* tracking = GameplayTracking::GetSingletonPtr()) {
    const float most = GetMaxHealth();
    // A maximum at or near zero would make the division meaningless, so full health is reported
    // then. With 50 of 125 the tracker gets 0.4.
    tracking->UpdatePlayerHealth(most > kTrackingEpsilon ? GetHealth() / most : 1.0f);
    // On foot the vehicle values are reset to speed 0 and health 1. In a vehicle this function
    // writes none of the three, so it does not overwrite what the vehicle reports.
    if (!GetBehaviorFlag(kBehaviorInVehicle)) {
      ZwV3d v;
      GetVelocity(v);
      tracking->UpdatePlayerPedestrianSpeed(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * kMetresPerSecondToMph);
      tracking->UpdatePlayerVehicleSpeed(0.0f);
      tracking->UpdatePlayerVehicleHealth(1.0f);
    }
  }

  // An invulnerable player cannot stay stunned, knocked out or on his knees: the three bits are
  // taken away each frame, whoever set them.
  if ((m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) != 0) m_characterFlags.mFlags &= ~kCharStateBits;
  ClearPlayerFlag(PlayerFlags::LitAsInsideValid);
}

// Collects one bit for each direction that has a hit by shifting a single bit from 1 up to kDown,
// which therefore has to remain the highest direction. It prints only when the set differs from
// the last report; a change of zone or of inside and outside alone prints nothing.
void Player::ReportEnvCollisionCache() {
  std::uint32_t hits = 0;
  for (std::uint32_t dir = 1; dir <= EnvCollisionCache::kDown; dir <<= 1)
    if (m_envCollisionCache.QueryHit(dir, 0) != nullptr) hits |= dir;
  if (hits == m_envCacheReportedHits) return;
  m_envCacheReportedHits = hits;
  PlayerReportChannel().Print("Player: environment cache hits 0x%03X, zone 0x%08X, %s\n", hits,
                              m_envCollisionCache.GetSupportingZone(), IsInside() ? "inside" : "outside");
}

void Player::EnvCollisionCacheStartPoint(Framework::Entity* owner, ZwV3d& out) {
  Player* player = Framework::_QueryInterface<Player>(owner, kInterfaceId);
  if (player == nullptr) {
    out = owner != nullptr ? owner->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
    return;
  }
  const ZwV3d position = player->GetPosition();
  out = position;
  if (player->m_characterProxy.m_pCharacterProxy != nullptr) player->m_characterProxy.GetCentroid(out);
  // The height is capped at 0.5 above the player's position, so a tall stance does not lift the
  // rays over low objects. With the position at 10 and the centroid at 10.9 the rays start at
  // 10.5; a centroid at 10.4 is used as it is.
  out.y = std::min(out.y, position.y + 0.5f);
}

void Player::InitEnvCollisionCache() {
  using Cache = EnvCollisionCache;
  constexpr std::uint32_t kDirections[] = {Cache::kForwardLeft, Cache::kForward, Cache::kForwardRight,
                                           Cache::kRight,       Cache::kBackRight, Cache::kBackward,
                                           Cache::kBackLeft,    Cache::kLeft,      Cache::kDown};
  // Must equal the number of entries in kDirections, since one loop index runs over both arrays.
  constexpr int kNumTests = 9;
  constexpr float kRayLength = 2.0f;
  // The nine rays are shared out over this many frames, so a hit in the cache can be a few frames
  // old.
  constexpr std::uint32_t kFramesForAllTests = 4;
  constexpr unsigned int kSystemGroup = 31;
  m_envCollisionCache.Init(this,
                           Havok::CalcFilterInfo(Havok::LAYER_ENVIRONMENT_COLLISION_CACHE, kSystemGroup, GetUID()),
                           &EnvCollisionCacheStartPoint);
  Cache::DirectionTestInfo tests[kNumTests];
  for (int i = 0; i < kNumTests; ++i) tests[i].Init(kDirections[i], kRayLength, true);
  m_envCollisionCache.SetupTests(tests, kNumTests, kFramesForAllTests);
  SetHealth(m_initialHealth);
}

// A total time of 0 is what Simulate reads as no slow motion running. It is cleared together with
// the scale, otherwise the next tick would set the slow scale again.
void Player::EndSloMo() {
  m_SloMoTotalTime = 0;
  m_SloMoInitTime = 0;
  Time::g_simTimeScale = 1.0f;
}

// Puts the player into a fresh state: effects, health, collision, posture and attack counters. The
// first tick passes true; passing false keeps the present health and the Dead flag, because only
// InitHealth touches them.
void Player::Init(bool bInitHealth) {
  m_burnVFXHandle.Kill();
  m_FireLiteVFXHandle.Kill();
  m_behaviorFlags[2] &= ~0x400u;
  if (bInitHealth) InitHealth();
  if (!TestPlayerFlag(PlayerFlags::Initialised)) SetPlayerFlag(PlayerFlags::Initialised);
  EnableCollision();
  m_characterProxy.m_flags |= Havok::CharacterProxy::kFlagEdgeFiltering;
  m_characterProxy.EnableLedgeDetection(1, 0.18f, 3);
  m_characterFlags.mFlags &= ~kCharStateBits;
  m_behaviorFlags[0] &= ~((1u << 10) | (1u << 14) | (1u << 15));
  m_behaviorFlags[1] &= ~(1u << 1);
  ClearPlayerFlag(33);
  // The flag comes from packet command 0 or from the crouch message, so a player told to crouch
  // before his first tick starts crouched and not standing.
  SetPosture(GetBehaviorFlag(kBehaviorCrouched) ? 4 : 0);
  AddInterestPointsToManager();
  for (int type = 0; type < kNumAttackTypes; ++type) {
    m_attackCounter[type] = 0;
    m_attackRecoveryPeriod[type] = 0.0f;
  }
  // -1 lies outside the attack types 0 to 5 reset above, so the next attack cannot count as a
  // repeat.
  m_consequtiveAttackType = -1;
  ClearPlayerFlag(29);
  m_pDesiredItem = nullptr;
  if (PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr()) phones->m_nextTimePhoneCanRing = 0.0f;
}

void Player::AddInterestPointsToManager() {
  RegisterMyInterestPoints(kPlayerInterestPoints);
  SetInterestPointHeadtracking(true);
}

// Clears Dead before the health is set, so that the player is no longer flagged dead when he gets
// health again. The regeneration target is filled as well, from the same m_initialHealth that a
// rank up raises.
void Player::InitHealth() {
  ClearPlayerFlag(PlayerFlags::Dead);
  SetHealth(m_initialHealth);
  m_regenHealth = m_initialHealth;
}

// --- flags ---

bool Player::TestPlayerFlag(int flag) const {
  // The quotient by 32 picks the word and the remainder the bit, so flag 33 is bit 1 of word 1. A
  // number outside the words reads as false, and SetPlayerFlag ignores it in the same way.
  return flag >= 0 && flag < 32 * PlayerFlags::kNumWords && (m_PlayerFlags[flag / 32] & (1u << (flag % 32))) != 0;
}

bool Player::IsFreeAiming() const {
  constexpr int kBehaviorFreeAiming = 55;
  // Both the behaviour flag and the player flag must be set, and there must be something to aim: a
  // drawn item or a disposable attack item.
  return GetBehaviorFlag(kBehaviorFreeAiming) && TestPlayerFlag(PlayerFlags::FreeAiming) &&
         (GetBehaviorFlag(kBehaviorItemDrawn) || m_pDisposableAttackItem.Get() != nullptr);
}

void Player::SetPlayerFlag(int flag, bool value) {
  if (flag < 0 || flag >= 32 * PlayerFlags::kNumWords) return;
  const std::uint32_t bit = 1u << (flag % 32);
  if (value) {
    m_PlayerFlags[flag / 32] |= bit;
  } else {
    m_PlayerFlags[flag / 32] &= ~bit;
  }
}

// --- teleports ---

void Player::Teleport(const ZwMatrix& destination, std::uint32_t options, PXD::CEventId* pCompletionMsg) {
  // Must be set before UpdateTeleport runs. A teleport that finishes at once clears the flag in
  // that call; set afterwards it would stay up and leave PlayerTick updating a finished teleport.
  SetPlayerFlag(PlayerFlags::TeleportPending);
  m_playerTeleport.Teleport(this, destination, options, pCompletionMsg);
  UpdateTeleport();
}

void Player::UpdateTeleport() {
  // A true result means the teleport is still under way, and PlayerTick calls again next frame. A
  // death ordered for the end of the teleport is carried out only after the arrival, when the
  // pending flag is already down.
  if (m_playerTeleport.Update(this)) return;
  ClearPlayerFlag(PlayerFlags::TeleportPending);
  if (TestPlayerFlag(PlayerFlags::KillAfterTeleport)) {
    ForceKill(WeaponUtils::DAMAGE_TYPE_FIRE, nullptr);
    ClearPlayerFlag(PlayerFlags::KillAfterTeleport);
  }
}

void Player::NotifyOfTeleportation(Framework::Entity* entity) {
  // Only the teleport of the present target is recorded; the pointers are compared and the entity
  // itself is not read.
  if (entity != nullptr && entity == m_EOITarget) SetPlayerFlag(PlayerFlags::TargetTeleported);
}

void Player::SendTutorialMsgCallback(int type, unsigned int param, Framework::Entity* entity) {
  // The last type and entity are stored before any test, so they are kept even when nobody listens
  // or the type is out of range.
  m_lastTutorialMsgType = type;
  m_lastTutorialMsgEntity = entity;
  // Only a combat or target-lock notification object or the tutorial
  // picture-in-picture listens.
  if (GreyGloveNotify::GetNumActiveNotifies() <= 0 && TargetLockNotify::GetNumActiveNotifies() <= 0 &&
      !UI::UITutorialPiPScreen::IsShowing())
    return;
  // Guards the table lookup below, whose last entry belongs to TUTORIALMSGTYPE_MELEE_ATTACK_ANY.
  if (type < 0 || type > TUTORIALMSGTYPE_MELEE_ATTACK_ANY) return;
  int index = kNotificationOfType[type];
  if (type == TUTORIALMSGTYPE_PRESSURE_POINT_SHOT) {
    // The parameter selects the limb: 2 to 5 become indices 28 to 31, so 4 sends
    // iMsgPressureShotLLeg. Other values are dropped, because the table holds -1 for this type and
    // that must not reach m_notificationMessages.
    if (param < 2 || param > 5) return;
    index = kFirstPressureShotNotification + static_cast<int>(param) - 2;
  }
  PXD::CEventId& id = m_notificationMessages[index];
  // The four types listed carry the entity given by the caller; the rest carry the player himself.
  // A receiver has to know from the message which of the two it gets.
  switch (type) {
    case TUTORIALMSGTYPE_SINGLE_POWER_ATTACK:
    case TUTORIALMSGTYPE_JAB_ATTACK:
    case TUTORIALMSGTYPE_HOOK_ATTACK:
    case TUTORIALMSGTYPE_MELEE_ATTACK_ANY: {
      Framework::BasePtrMsgData data(entity);
      PXD::SendMsg(id, &data);
      break;
    }
    default:
      SendMsgWithSelfAsData(id);
      break;
  }
}

void Player::SetLastCombatTime() { m_lastCombatTime = Time::g_simTimeElapsedInSec; }

void Player::HandleFootstep(bool right, const char* name) {
  Sentient::HandleFootstep(right, name);
  // Adds scuffs on the wall surface, but only with behaviour flag 16 set and for exactly this
  // footstep name; a null name is allowed and simply adds nothing here.
  if (GetBehaviorFlag(16) && name != nullptr && std::strcmp(name, "footstep_male_step_hard") == 0)
    PlayImpactTableVFX("player_rub_scuff_wall", m_wallCoverMaterialType, GetPosition(), -1);
}

}  // namespace TULM::Modules

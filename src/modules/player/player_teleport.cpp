/*
 * Carries out queued moves of the player. Teleport() writes a request at the tail of a small ring,
 * and the public Update() hands the head request to the private Update(), a state machine that
 * spreads the work over many ticks. Move() does the relocation in one tick; the steps around it
 * fade the screen, wait for streams and missions, and give control back. Move() also changes
 * global switches (NPC thinking, world graph snapping, the scene manager) that stay changed until
 * kRestoreWorld, or the destructor if the player goes first. The freeze flag of the world graph
 * spans several steps in the same way and is cleared in kWaitMissions.
 */
#include "modules/player/player_teleport.h"

#include "framework/core/camera_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/stream_manager.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/hud/hud_managers.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/street_map_handler.h"
#include "modules/item/item_manager.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/player/vehicle/player_vehicle_sm.h"
#include "modules/sentient/mru_manager.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/timeofday/pano_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "system/ui/ui_screen_manager.h"
#include "modules/zid_avo_challenge/zid_avo_challenge.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"

namespace TULM::Modules {

namespace {

namespace O = TeleportOptions;

// Player flags of the teleport.
constexpr int kFlagQueueClosed = 10;   // a checkpoint-restoring request is queued
constexpr int kFlagDesignSwitch = 30;  // cleared by the move
// Character flag a request with kLongCastWhileQueued sets.
constexpr std::uint32_t kCharLongCast = 0x40000;

const ZwRGBA kBlack{0, 0, 0, 255};
// The HUD root a teleport hides while it runs.
constexpr SuppressableRoot kTeleportHudRoot = static_cast<SuppressableRoot>(1);

// True when at least one bit of the mask is set, so a mask of several bits means "one of these".
// For example, kMaskRestoreControl is 0x0042, so kRestoreCheckpoint (0x0002) alone is enough to
// match it.
bool Any(std::uint32_t options, std::uint32_t mask) { return (options & mask) != 0; }

// Without a stream manager the streams count as idle; otherwise the waiting steps would hold the
// request forever.
bool StreamsIdle() {
  const Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  return streams == nullptr || streams->IsIdle();
}

// Brings the black cover in over the given time. The waiting steps call it with 0 seconds to put
// full black back at once. ScreenFadeOut in kSettle is the counterpart that uncovers the world.
void FadeIn(float seconds) {
  if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeIn(kBlack, seconds, false, CONTEXT_DEFAULT);
}

void RemoveScheduledEvents() {
  if (Framework::EventScheduler* events = Framework::EventScheduler::GetSingletonPtr()) events->RemoveAllEvents(true);
}

// The world graph's freeze flag, which the memory card handler also sets
// for a loaded save's level: the move's unfreeze lets the loaded world
// stream its zones again.
void PurgeAndFreezeWorldGraph() {
  WorldGraphManager::Purge(false);
  WorldGraphMetrics::bWorldGraphFrozen = true;
}

bool IsWorldGraphFrozen() { return WorldGraphMetrics::bWorldGraphFrozen; }

CheckpointMission* ActiveCheckpointMission() {
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  return missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
}

bool AnyMissionLoading() {
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  return missions != nullptr && missions->IsAnyMissionLoading();
}

// Held from kWaitStreams for the options in kMaskObjectivePopup and released in kControlBack. The
// cast is needed because ~ promotes the flag to int.
void SetObjectivePopupsHeld(bool held) {
  if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) {
    if (held)
      objectives->m_flags |= ObjectiveManager::kFlagNoAnnounce;
    else
      objectives->m_flags &= static_cast<Flags16>(~ObjectiveManager::kFlagNoAnnounce);
  }
}

void UnfreezeWorldGraph() { WorldGraphMetrics::bWorldGraphFrozen = false; }

}  // namespace

PlayerTeleport::PlayerTeleport() {
  PXD::CEventHandler::RegisterMsg(m_enablePano, "iMsgPanoEnable");
  PXD::CEventHandler::RegisterMsg(m_disablePano, "iMsgPanoDisable");
  PXD::CEventHandler::RegisterMsg(m_playerReset, "iMsgPlayerReset");
  PXD::CEventHandler::RegisterMsg(m_doneWithStreams, "iMsgPlayerTeleportDoneWithStreams");
  PXD::CEventHandler::RegisterMsg(m_controlEnabled, "iMsgPlayerTeleportControlEnabled");
}

// Gives back what an unfinished request still holds. The freeze is undone for a pending request in
// whatever step, because kStart can set it before Move() has stopped the NPCs.
PlayerTeleport::~PlayerTeleport() {
  // A player gone in the middle of a move must not leave every NPC without
  // its thinking.
  if (m_nRequest != 0) UnfreezeWorldGraph();
  // Move() changes these three switches together, so one flag is enough to know that they must be
  // put back. The values match those of kRestoreWorld.
  if (m_npcThinkingStopped) {
    NPC::s_bThink = true;
    WorldGraphMetrics::bSnapPos = false;
    WorldGraphMetrics::bSceneManagerEnable = true;
  }
  // Looks at all slots and not just the pending ones: a request dropped in kStart leaves the queue
  // with its completion id still registered.
  for (TeleportRequest& request : m_arrRequest)
    if (!request.m_completionMsg.IsNull()) PXD::CEventHandler::UnRegisterMsg(request.m_completionMsg);
  for (PXD::CEventId* id : {&m_enablePano, &m_disablePano, &m_playerReset, &m_doneWithStreams, &m_controlEnabled})
    PXD::CEventHandler::UnRegisterMsg(*id);
}

void PlayerTeleport::Teleport(Player* pPlayer, const ZwMatrix& destination, std::uint32_t options,
                              PXD::CEventId* pCompletionMsg) {
  // A queued checkpoint restore sets this flag below, so further requests are turned away while it
  // stays set.
  if (pPlayer == nullptr || pPlayer->TestPlayerFlag(kFlagQueueClosed)) return;
  // The tail index equals the head index when the ring is full, so writing here without this check
  // would overwrite the request that is running.
  if (m_nRequest >= kMaxRequests) {
    PlayerReportChannel().Print("Player: teleport refused, %d requests are pending\n", kMaxRequests);
    return;
  }
  TeleportRequest& request = m_arrRequest[m_iRequestLimit];
  request.m_teleportState = TeleportRequest::kStart;
  // The options are stored in 16 bits. The highest one defined, 0x0800, fits; a new option above
  // 0x8000 would be lost here.
  request.m_teleportOptions = static_cast<std::uint16_t>(options);
  request.m_fTeleportTimer = 0.0f;
  request.m_teleportDestination = destination;
  if (!request.m_completionMsg.IsNull()) PXD::CEventHandler::UnRegisterMsg(request.m_completionMsg);
  // Wraps around the ring: after slot 2 comes (2 + 1) % 3 = slot 0. The tail stays at (m_iRequest
  // + m_nRequest) % kMaxRequests.
  m_iRequestLimit = static_cast<std::uint8_t>((m_iRequestLimit + 1) % kMaxRequests);
  ++m_nRequest;
  if (Any(options, O::kRestoreCheckpoint)) pPlayer->SetPlayerFlag(kFlagQueueClosed);
  pPlayer->SetPlayerFlag(PlayerFlags::SupportCheckSuspended);
  // The flag follows the newest request: one queued without the option clears the bit that an
  // earlier one set.
  if (Any(options, O::kLongCastWhileQueued)) {
    pPlayer->m_characterFlags.mFlags |= kCharLongCast;
  } else {
    pPlayer->m_characterFlags.mFlags &= ~kCharLongCast;
  }
  if (Any(options, O::kCompletionMessage) && pCompletionMsg != nullptr && !pCompletionMsg->IsNull())
    request.m_completionMsg = *pCompletionMsg;  // counted as one registration of the copy
}

bool PlayerTeleport::Update(Player* pPlayer) {
  if (m_nRequest == 0) return false;
  // False from the step means the request is over, so the head advances, and the next request
  // starts on the following call. With a null player the queue stands still.
  if (pPlayer != nullptr && !Update(m_arrRequest[m_iRequest], *pPlayer)) {
    m_iRequest = static_cast<std::uint8_t>((m_iRequest + 1) % kMaxRequests);
    --m_nRequest;
  }
  return true;
}

// With a request pending, the head's step decides: kRestoreWorld is reached after kWaitStreams has
// found the streams idle. With an empty queue the freeze flag decides, since a loaded save can set
// it without a teleport.
bool PlayerTeleport::IsDoneWaitingForZones() const {
  if (m_nRequest != 0) return m_arrRequest[m_iRequest].m_teleportState >= TeleportRequest::kRestoreWorld;
  return !IsWorldGraphFrozen();
}

// Runs one step per call, except that a request without a fade goes from kStart into kMove in the
// same call. Each step stores its successor in m_teleportState; returning true without changing it
// repeats the step on the next tick.
bool PlayerTeleport::Update(TeleportRequest& request, Player& player) {
  if (request.m_teleportState == TeleportRequest::kFinished) return false;
  const std::uint32_t options = request.m_teleportOptions;
  const bool fades = !Any(options, O::kNoFade);
  // Holds the next step back until the fade has run. With 0.25 s frames a 1.0 s timer goes 0.75,
  // 0.5, 0.25, 0, so four calls only wait and the fifth runs the step.
  if (request.m_fTeleportTimer > 0.0f && fades) {
    request.m_fTeleportTimer -= Time::g_simFrameTimeInSec;
    if (request.m_fTeleportTimer < 0.0f) request.m_fTeleportTimer = 0.0f;
    return true;
  }

  switch (request.m_teleportState) {
    case TeleportRequest::kStart:
      // Disables are counted, and this one belongs to the teleport. kControlBack gives it back, so
      // a path that ends the request earlier must do so itself.
      player.DisablePlayerControl();
      request.m_needToClearMessagesNextFrame = false;
      request.m_idleFrameCount = 0;
      request.m_worldgraphWaitTimeout = 0.0f;
      if (Any(options, TeleportOptions::kMaskStopVoiceOver)) VoiceoverStreamManager::StopAllInstances();
      if (Any(options, TeleportOptions::kMaskObjectivePopup)) {
        if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ResetDisplayMessages();
      }
      if (fades) {
        // The check comes before the freeze and the HUD suppression, so control is the one thing
        // to undo here.
        if (ShutdownManager::GetSingletonPtr() != nullptr) {
          // No later step runs to give back the control taken above.
          PlayerReportChannel().Print("Player: teleport dropped, the level is shutting down\n");
          player.EnablePlayerControl();
          request.m_teleportState = TeleportRequest::kFinished;
          return false;
        }
        if (Any(options, O::kPurgeWorldGraph)) PurgeAndFreezeWorldGraph();
        FadeIn(kFadeSeconds);
        if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Suppress(kTeleportHudRoot, HUDSUPPRESSOR_PLAYER_TELEPORT);
        request.m_teleportState = TeleportRequest::kMove;
        request.m_fTeleportTimer = kFadeSeconds;
        return true;
      }
      // With no fade to wait for, the move is tried in this same tick.
      request.m_teleportState = TeleportRequest::kMove;
      [[fallthrough]];
    case TeleportRequest::kMove:
      // The move rebuilds the machine tree: it waits for the tick when a
      // machine of the tree asked for the teleport.
      if (player.m_smTree.IsBusy()) return true;
      // Move() picks the next step itself: kWaitCleanStreams with kClean, otherwise kCheckpoint.
      Move(request, player);
      return true;
    case TeleportRequest::kWaitCleanStreams:
      // Reached only with kClean. Move() has already removed the scheduled events; the flag asks
      // for one more removal on a later tick, to catch events scheduled since. It happens here if
      // the streams are busy, otherwise in kCheckpoint.
      if (StreamsIdle()) {
        request.m_teleportState = TeleportRequest::kCheckpoint;
      } else if (request.m_needToClearMessagesNextFrame) {
        RemoveScheduledEvents();
        request.m_needToClearMessagesNextFrame = false;
      }
      return true;
    case TeleportRequest::kCheckpoint:
      // Must come before the checkpoint is restored, or events scheduled by the restore would be
      // removed too.
      if (request.m_needToClearMessagesNextFrame) {
        RemoveScheduledEvents();
        request.m_needToClearMessagesNextFrame = false;
      }
      // kNextCheckpoint takes effect here only together with kRestoreCheckpoint, and the
      // checkpoint is advanced before the restore so that the new one is restored. Without an
      // active checkpoint mission the step just passes on.
      if (Any(options, O::kRestoreCheckpoint)) {
        if (CheckpointMission* mission = ActiveCheckpointMission()) {
          if (Any(options, O::kNextCheckpoint)) mission->SetCheckpoint(mission->GetNextCheckpoint(nullptr), true);
          mission->RestoreCheckpointPoint();
        }
      }
      request.m_teleportState = TeleportRequest::kWaitMissions;
      return true;
    case TeleportRequest::kWaitMissions:
      if (fades) FadeIn(0.0f);
      // The world graph stays frozen until no mission is loading. It must be unfrozen before
      // kWaitStreams, because a frozen graph streams no zones and that step could find the streams
      // idle too early.
      if (AnyMissionLoading()) return true;
      UnfreezeWorldGraph();
      request.m_teleportState = TeleportRequest::kWaitStreams;
      return true;
    case TeleportRequest::kWaitStreams:
      if (!StreamsIdle()) return true;
      // A full reset refills health through InitHealth(); advancing a checkpoint without one just
      // clears the Dead flag.
      if (Any(options, O::kFullReset)) {
        player.InitHealth();
      } else if (Any(options, O::kNextCheckpoint)) {
        player.ClearPlayerFlag(PlayerFlags::Dead);
      }
      player.ClearPlayerFlag(PlayerFlags::TeleportInProgress);
      if (Any(options, TeleportOptions::kMaskObjectivePopup)) SetObjectivePopupsHeld(true);
      // Drops the disables left by others but keeps the teleport's own. A count of 3 takes two
      // calls and stops at 1, which kControlBack then releases.
      if (Any(options, TeleportOptions::kMaskRestoreControl)) {
        while (player.GetPlayerDisableCount() > 1) player.EnablePlayerControl();
        if (UI::UIScreenManagerEventHandler* screens = UI::UIScreenManagerEventHandler::GetSingletonPtr())
          screens->m_flags &= ~UI::UIScreenManagerEventHandler::kPauseMenuDisabled;
      }
      PXD::SendMsg(m_doneWithStreams);
      request.m_teleportState = TeleportRequest::kRestoreWorld;
      request.m_fTeleportTimer = 0.0f;
      return true;
    case TeleportRequest::kRestoreWorld:
      // Checks the streams again because they can become busy after kWaitStreams, for instance
      // through loads started on the message sent there. This wait has no time limit, unlike the
      // one in kSettle.
      if (!StreamsIdle()) {
        if (fades) FadeIn(0.0f);
        return true;
      }
      if (fades) {
        PXD::SendMsg(m_enablePano);
        if (PanoManager* panos = PanoManager::GetSingletonPtr()) panos->Enable();
      }
      // Reverses the switches set by Move(). Clearing m_npcThinkingStopped tells the destructor
      // that they need no further restoring.
      NPC::s_bThink = true;
      m_npcThinkingStopped = false;
      WorldGraphMetrics::bSnapPos = false;
      WorldGraphMetrics::bSceneManagerEnable = true;
      player.MakeUpright(ZwV3d{0.0f, 1.0f, 0.0f});
      player.m_characterProxy.m_flags &= ~Havok::CharacterProxy::kFlagGravityOff;
      player.ShowModel();
      request.m_teleportState = TeleportRequest::kSettle;
      // Starts the time budget that SettleFrame() counts down.
      request.m_worldgraphWaitTimeout = kWorldWaitTimeout;
      return true;
    case TeleportRequest::kSettle:
      if (!SettleFrame(request)) return true;
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->HideNotification();
      if (fades) {
        if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeOut(kBlack, kFadeSeconds, false, CONTEXT_DEFAULT);
      }
      // The timer makes kControlBack wait until the black has faded away, so the player gets
      // control with the world in view.
      request.m_fTeleportTimer = fades ? kFadeSeconds : 0.0f;
      // Sent as the fade-out starts, so a fading request reports completion about a second before
      // control returns. The id is released and reset afterwards so that it is not released again
      // later.
      if (Any(options, O::kCompletionMessage) && !request.m_completionMsg.IsNull()) {
        PXD::SendMsg(request.m_completionMsg);
        PXD::CEventHandler::UnRegisterMsg(request.m_completionMsg);
        request.m_completionMsg = PXD::CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;
      }
      request.m_teleportState = TeleportRequest::kControlBack;
      return true;
    case TeleportRequest::kControlBack:
      player.EnablePlayerControl();
      PXD::SendMsg(m_controlEnabled);
      if (Any(options, O::kStartChallengeTimer)) {
        const ZidAvoChallengeManager* challenges = ZidAvoChallengeManager::GetSingletonPtr();
        if (ZidAvoChallenge* challenge = challenges != nullptr ? challenges->GetActiveChallenge() : nullptr)
          challenge->StartTimer();
      }
      if (Any(options, TeleportOptions::kMaskObjectivePopup)) {
        if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr())
          objectives->DisplayNewestObjectivePopup();
      }
      // Runs for every request that gets here; clearing a bit that was not set changes nothing.
      SetObjectivePopupsHeld(false);
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->UnSuppress(kTeleportHudRoot, HUDSUPPRESSOR_PLAYER_TELEPORT, false);
      request.m_teleportState = TeleportRequest::kFinished;
      if (Any(options, TeleportOptions::kMaskPlayerRestored)) {
        if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr())
          screen->InformPlayerRestored();
      }
      PlayerReportChannel().Print("Player: teleport done\n");
      return false;
    // An unknown step ends the request, so it cannot block the queue.
    default:
      request.m_teleportState = TeleportRequest::kFinished;
      return false;
  }
}

// True once the streams have stayed idle for kSettleIdleFrames frames in a row and one more call
// comes. Idle, idle, busy, then five idle calls gives true on the eighth, because the busy frame
// sets the count back to 0.
bool PlayerTeleport::SettleFrame(TeleportRequest& request) {
  if (StreamsIdle() || request.m_worldgraphWaitTimeout < 0.0f) {
    if (request.m_idleFrameCount >= kSettleIdleFrames) return true;
    ++request.m_idleFrameCount;
    return false;
  }
  request.m_idleFrameCount = 0;
  // Only busy frames use up the budget, and idle frames in between do not refill it. With 0.5 s
  // frames, 26 busy calls spend the 13 seconds.
  request.m_worldgraphWaitTimeout -= Time::g_simFrameTimeInSec;
  if (request.m_worldgraphWaitTimeout <= 0.0f) {
    PlayerReportChannel().Print("Player: teleport stops waiting for the streams\n");
    // A full count and a negative timeout make the next call return true even if the streams are
    // still busy. The timeout must be below zero, as the test at the top does not accept exactly
    // 0.
    request.m_idleFrameCount = kSettleIdleFrames;
    request.m_worldgraphWaitTimeout = -1.0f;
  }
  return false;
}

// Relocates the player within one tick and leaves the world in its waiting state. The order
// matters: detach, place, bring the crew, rebuild the state machine, then reset what depends on
// the new place.
void PlayerTeleport::Move(TeleportRequest& request, Player& player) {
  const std::uint32_t options = request.m_teleportOptions;
  // Gravity stays off until kRestoreWorld, so the player does not fall while the ground at the
  // destination is still streaming in.
  player.m_characterProxy.m_flags |= Havok::CharacterProxy::kFlagGravityOff;
  NPC::s_bThink = false;
  m_npcThinkingStopped = true;
  if (!Any(options, O::kNoFade)) {
    PXD::SendMsg(m_disablePano);
    if (PanoManager* panos = PanoManager::GetSingletonPtr()) panos->Disable();
  }
  // The player leaves any parent and vehicle first, so the destination is set on a free-standing
  // character.
  if (player.GetBindParent() != nullptr) player.UnBind();
  PlayerVehicleSM::InstantExitVehicle(&player);
  player.SetMatrixNoScale(request.m_teleportDestination);
  player.MakeUpright(ZwV3d{0.0f, 1.0f, 0.0f});
  // Done after the player is placed, since the crew is put near the player. The first pass gets
  // the whole crew out of vehicles before the second moves anyone; empty slots are skipped.
  if (Any(options, O::kBringCrew) && player.m_numHiredCrew > 0) {
    for (const SafePtr<CombatNPC>& slot : player.GetHiredCrew())
      if (CombatNPC* crew = slot.Get(); crew != nullptr && crew->IsInVehicle()) PlayerVehicleSM::InstantExitVehicle(crew);
    for (const SafePtr<CombatNPC>& slot : player.GetHiredCrew())
      if (CombatNPC* crew = slot.Get()) player.TeleportCrewNearPlayer(false, crew);
  }
  player.m_pDesiredItem = nullptr;
  // Rebuilds the machine tree, which is why kMove waits while the tree is busy.
  player.InitStateMachine();
  player.SetPlayerFlag(PlayerFlags::TeleportInProgress);
  // An arrest cut short by the teleport gets its own control disable given back here, apart from
  // the one taken in kStart.
  if (player.TestPlayerFlag(PlayerFlags::BeingArrested)) {
    player.EnablePlayerControl();
    player.ClearPlayerFlag(PlayerFlags::BeingArrested);
  }
  player.ClearPlayerFlag(kFlagDesignSwitch);
  player.m_vehicleSeatPreference = SEAT_CLOSEST_FRONT;
  if (StreetMapHandler* streets = StreetMapHandler::GetSingletonPtr()) streets->Init(&request.m_teleportDestination.pos);
  // The freeze set here lasts until kWaitMissions, so the purged graph does not start loading
  // zones while the old streams run out.
  if (Any(options, O::kClean)) {
    if (MRUManager* mru = MRUManager::GetSingletonPtr()) mru->ClearAllLists();
    RemoveScheduledEvents();
    request.m_needToClearMessagesNextFrame = true;
    if (ItemManager* items = ItemManager::GetSingletonPtr()) items->m_itemQueue.FreeItemQueue();
    PurgeAndFreezeWorldGraph();
  }
  WorldGraphManager::SetRebuildPrioClean();
  WorldGraphMetrics::bSnapPos = true;
  WorldGraphMetrics::bSceneManagerEnable = false;
  if (ShockManager* shocks = ShockManager::GetSingletonPtr()) shocks->EndAllShock();
  // The message goes out after Init(), so listeners find the player already reinitialised. Health
  // follows later, in kWaitStreams.
  if (Any(options, O::kFullReset)) {
    player.Init(false);
    PXD::SendMsg(m_playerReset);
  }
  // Comes after the full reset, so it acts on the item the player holds once reinitialised.
  if (Any(options, O::kConcealItem)) player.ConcealActiveItem();
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->ResetCamera(player.m_PlayerID);
  const ZwV3d& p = request.m_teleportDestination.pos;
  PlayerReportChannel().Print("Player: teleported to (%.2f, %.2f, %.2f)\n", static_cast<double>(p.x),
                              static_cast<double>(p.y), static_cast<double>(p.z));
  request.m_teleportState = Any(options, O::kClean) ? TeleportRequest::kWaitCleanStreams : TeleportRequest::kCheckpoint;
}

}  // namespace TULM::Modules

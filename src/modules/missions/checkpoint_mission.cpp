// Missions as placed objects, checkpoint missions and their checkpoints.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "foundation/default_allocator.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/save_point.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/placement_matrix.h"
#include "framework/toolkits/stream_set_manager.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/dialog_event_queue.h"
#include "modules/families/family_manager.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/mission_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_persistence.h"
#include "modules/player/reputation_record.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/mru_manager.h"
#include "modules/streaming/stream_set.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/chasemanager/chase_manager.h"
#include "platform/debug/debug_channel.h"
#include "savedata/save_point_manager.h"
#include "system/ui/ui_tutorial_pip.h"

namespace TULM::Modules {

namespace {

// While a checkpoint that is not open is current, SetCheckpoint runs the game clock at this rate,
// so 100 seconds pass for what is normally one second of game time. It goes back to 1.0 when the
// current checkpoint is open or gone.
constexpr float kSlowGameClock = 0.01f;

// Can be null, so the callers below test the result before they use it.
MissionManager* Missions() { return MissionManager::GetSingletonPtr(); }

// The logic pause of the failure popup and the HUD's failing bit.
constexpr unsigned int kFailurePauseReason = 0x40;
// Raised by RequestFail and taken down by Resume. It shares its value with the pause reason above
// but lives in the HUD's own flag word, so the two can change independently.
constexpr std::uint32_t kHudFlagFailing = 0x40;

// Memory for the checkpoint array. A mission built while there is no mission manager falls back to
// the default allocator, so the constructors work in both cases.
KZ::Allocator::IAllocator* CheckpointAllocator() {
  const MissionManager* missions = Missions();
  return missions != nullptr ? missions->GetAllocator() : Common::DefaultIAllocator::GetSingletonPtr();
}

// Sends a message known only by its name. The id is registered just for the send and given back
// after it, so a caller keeps nothing to release.
void SendNamed(const char* name) {
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, name);
  PXD::SendMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}

// The iced look of the screen behind the failure popup: the effect is
// created and not restarted.
constexpr std::uint32_t kIcedEffectFlags = HUD::ELEMENT_FLAG_VFX_CREATE | HUD::ELEMENT_FLAG_VFX_NO_RESTART;

// Does nothing without a HUD, which lets the save and return paths call it unconditionally.
void HideHudElements(std::initializer_list<const char*> names) {
  if (Qmhud* hud = Qmhud::GetSingletonPtr())
    for (const char* name : names) hud->Hide(name, false);
}

void PurgeQueuedAccomplishments() {
  if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr()) screen->PurgeQueuedDisplays();
}

void SetGameClock(float multiplier) {
  if (TimeOfDayManager* tod = TimeOfDayManager::GetSingletonPtr())
    tod->m_fGameClockMultiplier = multiplier;
}

// What a checkpoint's save point keeps of the player: his record, his
// recently-met lists and his reputation, found by their keys among the
// point's blocks.
void ReportPlayerBlocks(const Framework::SavePoint* point) {
  if (point == nullptr) return;
  // A size of -1 means the key was not met. A block that is present but empty has size 0 and is
  // still reported as kept, which is why the test further down is for less than 0.
  struct Kept {
    std::uint32_t key;
    const char* what;
    long long size;
  } kept[] = {{PlayerPersistence::kPersistKey, "the player's", -1},
              {MRUManager::kPersistableId, "the recently met", -1},
              {ReputationRecord::kPersistKey, "the reputation", -1}};
  std::uint32_t blocks = 0;
  // The walk counts every block, also those with keys that are not looked for, and notes the size
  // of the three that are. If a key came twice the later size would stand. A malformed point gives
  // no report, since the counts would cover only part of it.
  const bool wellFormed = Framework::SavePoint::ForEachBlock(
      point->GetData(), point->GetSize(), [&](std::uint32_t key, const std::uint8_t*, std::uint32_t size) {
        for (Kept& k : kept)
          if (k.key == key) k.size = size;
        ++blocks;
      });
  if (!wellFormed) return;
  char text[3][48];
  for (int i = 0; i < 3; ++i) {
    if (kept[i].size < 0)
      std::snprintf(text[i], sizeof text[i], "not %s", kept[i].what);
    else
      std::snprintf(text[i], sizeof text[i], "%s of %lld bytes", kept[i].what, kept[i].size);
  }
  MissionReportChannel().Print("Checkpoint: the save point keeps %u blocks, %s, %s, %s\n", blocks, text[0], text[1],
                               text[2]);
}

// A coordinate as the report prints it: one that rounds to 0 prints as 0,
// never as -0.00.
double Shown(float v) { return std::fabs(v) < 0.005f ? 0.0 : static_cast<double>(v); }

// Where the restore left the player, his health and the deeds he is
// remembered for.
void ReportRestoredPlayer() {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  const ZwV3d at = player->GetPosition();
  // Room for a space and up to three digits per event, and 8 more for the terminator and slack.
  // With 10 events that is 48 bytes, of which " 0" to " 9" use 20. The bound matters because
  // snprintf returns the length it wanted to write: if used ever passed the size, the subtraction
  // below would wrap.
  char deeds[PlayerReputationTracker::kNumEvents * 4 + 8] = "";
  std::size_t used = 0;
  for (int e = 0; e < PlayerReputationTracker::kNumEvents; ++e) {
    // An event that still holds kNever has not happened to this player and is left out. If none is
    // left, used stays 0 and the report says none.
    if (player->m_reputationTracker.m_lastEventTime[e] == PlayerReputationTracker::kNever) continue;
    used += static_cast<std::size_t>(std::snprintf(deeds + used, sizeof deeds - used, " %d", e));
  }
  MissionReportChannel().Print("Checkpoint: the player is back at (%.2f, %.2f, %.2f), health %.2f; deeds:%s\n",
                               Shown(at.x), Shown(at.y), Shown(at.z),
                               static_cast<double>(player->GetHealth()), used == 0 ? " none" : deeds);
}

}  // namespace

// --- CheckpointMission ---

CheckpointMission::CheckpointMission()
    : m_apCheckpoint(kInitialCheckpointCapacity, CheckpointAllocator(), KZ::TagValuePair{}) {
  RegisterMessages();
}

CheckpointMission::CheckpointMission(const PXD::CAttributePacket& packet)
    : Mission(packet), m_apCheckpoint(kInitialCheckpointCapacity, CheckpointAllocator(), KZ::TagValuePair{}) {
  RegisterMessages();
}

// The mission can own two entries on the save point stack, the quit point below and the
// checkpoint's point above it. One pop is made for each flag that is up, and the flags are then
// cleared so that the entries are not counted a second time.
CheckpointMission::~CheckpointMission() {
  if (SavePointManager* points = SavePointManager::GetSingletonPtr()) {
    if ((m_checkpointMissionFlags & kFlagCheckpointSaved) != 0) points->Pop();
    if ((m_checkpointMissionFlags & kFlagQuitSaved) != 0) points->Pop();
  }
  m_checkpointMissionFlags &= ~(kFlagCheckpointSaved | kFlagQuitSaved);
  // Calls the base directly. The Unload of this class would also handle save points, messages and
  // the current checkpoint, and the points have just been dealt with above.
  if (IsActive()) Mission::Unload();
  if (MissionManager* missions = Missions(); missions != nullptr && missions->GetActiveCheckpointMission() == this)
    missions->SetActiveCheckpointMission(nullptr);
  // The checkpoints belong to the mission: they go with it.
  while (!m_apCheckpoint.empty()) {
    Checkpoint* checkpoint = m_apCheckpoint[m_apCheckpoint.Size() - 1];
    // Taking the checkpoint out of the array is what lets the loop end. It also clears the
    // checkpoint's pointer back to the mission, so the checkpoint's destructor does not call into
    // a mission that is being destroyed.
    RemoveCheckpoint(checkpoint);
    PXD::CEventHandler::Delete(checkpoint);
  }
  Framework::Modules::ReleaseLinkedId(*this, m_checkpointReturnName);
  Framework::Modules::ReleaseLinkedId(*this, m_restoreCompleteEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_runningTick);
  Framework::Modules::ReleaseLinkedId(*this, m_fadeComplete);
}

PXD::CAttributeHandler* CheckpointMission::MakeNew(const PXD::CAttributePacket& packet) {
  return new CheckpointMission(packet);
}

// Only makes the ids known. They are linked later and for as long as they are awaited: the restore
// event during a return, the tick during a postponed failure, and the fade event while the screen
// goes black.
void CheckpointMission::RegisterMessages() {
  PXD::CEventHandler::RegisterMsg(m_restoreCompleteEvent, "iMsgCheckpointMissionRestoreComplete");
  PXD::CEventHandler::RegisterMsg(m_runningTick, "iMsgRunningTick");
  PXD::CEventHandler::RegisterMsg(m_fadeComplete, "iMsgFadeComplete");
}

bool CheckpointMission::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Mission::QueryInterface(interfaceId, out);
}

void CheckpointMission::HandleAttributes(const PXD::CAttributePacket& packet) {
  Mission::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdCheckpointReturnName:
        // The message of this name sends the player back to the current checkpoint, see
        // HandleEvents.
        Framework::Modules::RelinkMsg(*this, m_checkpointReturnName, it->GetAs_char_ptr());
        break;
      case kCmdCheatScoreEvent: m_cheatScoreEvent = it->GetAs_u32(); break;
      case kCmdNumMissionMoneyBags:
        m_numMissionMoneyBags = it->GetAs_u32();
        m_totalMoneyBags = m_numMissionMoneyBags;
        break;
      default: break;
    }
  }
}

// Ends the listening for the tick but leaves kFlagFailWaiting alone. The callers clear the flag
// themselves, because HandleEvents needs to do so at different moments.
void CheckpointMission::DropFailWait() {
  if (IsLinked(m_runningTick)) UnLinkMsg(m_runningTick);
}

void CheckpointMission::HandleEvents(PXD::CMsg& msg) {
  // The tick is linked while a failure waits for a teleport to finish. As long as the player's
  // teleport is pending the wait goes on. After that the link is dropped and the failure is
  // requested again with the reason kept in m_pendingFailReason, unless another failure is already
  // under way.
  if (msg.IsMsg(m_runningTick)) {
    const Player* player = GetFirstPlayer();
    if (player != nullptr && player->TestPlayerFlag(PlayerFlags::TeleportPending)) return;
    DropFailWait();
    if (!IsFailPending()) {
      m_checkpointMissionFlags &= ~kFlagFailWaiting;
      RequestFail(m_pendingFailReason);
    }
    m_checkpointMissionFlags &= ~kFlagFailWaiting;
    return;
  }
  // Any other message ends a deferred failure's wait.
  if (IsFailWaiting()) {
    DropFailWait();
    m_checkpointMissionFlags &= ~kFlagFailWaiting;
  }
  if (!m_checkpointReturnName.IsNull() && msg.IsMsg(m_checkpointReturnName)) {
    // While the mission is being quit the player is on his way to the start, so a message asking
    // for a return to the checkpoint is swallowed here.
    if (!IsQuitting()) ReturnToLastCheckpoint();
    return;
  }
  if (!m_restoreCompleteEvent.IsNull() && msg.IsMsg(m_restoreCompleteEvent)) {
    OnRestoreComplete();
    return;
  }
  if (msg.IsMsg(m_fadeComplete)) {
    OnFadeComplete();
    return;
  }
  Mission::HandleEvents(msg);
}

// Also decides the game clock in SetCheckpoint. An open checkpoint, no checkpoint at all or a
// finished mission all give false.
bool CheckpointMission::ShouldReturnOnFailure() const {
  const Checkpoint* current = GetCheckpoint();
  return current != nullptr && !current->IsOpenCheckpoint() && !IsComplete();
}

// Saving in a safe house is refused just when a checkpoint that is not open is current and the
// mission lacks kFlagSafeHouseSave.
bool CheckpointMission::IsSafeHouseSaveAllowed() const {
  const Checkpoint* current = GetCheckpoint();
  return current == nullptr || (m_bmMissionFlags & kFlagSafeHouseSave) != 0 || current->IsOpenCheckpoint();
}

// The cast relies on m_pCheckpoint being given Checkpoint pointers or null and nothing else, so an
// assignment of another type must not be added.
Checkpoint* CheckpointMission::GetCheckpoint() const { return static_cast<Checkpoint*>(m_pCheckpoint.Get()); }

// Keeps the array in ascending order, which GetNextCheckpoint depends on. Adding a checkpoint
// twice succeeds without moving it, so a changed order has no effect on one that is already in.
bool CheckpointMission::AddCheckpoint(Checkpoint* checkpoint) {
  if (checkpoint == nullptr) return false;
  if (m_apCheckpoint.Find(checkpoint) >= 0) return true;
  // Before the first of an order at least as great: later ones of equal
  // order go first. A NaN order sorts last.
  const float order = checkpoint->GetOrder();
  // With orders 1, 2, 3 in the array and a new 2: the 1 is passed, the old 2 is not less than the
  // new one and stops the search, and the new checkpoint goes in at index 1, before the old 2.
  std::uint32_t at = 0;
  if (std::isnan(order)) {
    at = m_apCheckpoint.Size();
  } else {
    while (at < m_apCheckpoint.Size() && !(m_apCheckpoint[at]->GetOrder() >= order)) ++at;
  }
  m_apCheckpoint.Insert(at) = checkpoint;
  // The first initial checkpoint to arrive is the one Load begins at. A later one marked initial
  // is added but does not replace it.
  if (checkpoint->IsInitialCheckpoint() && m_initialCheckpointGuid.IsClear())
    m_initialCheckpointGuid = checkpoint->GetInstanceId();
  checkpoint->m_pCheckpointMission = this;
  return true;
}

// Undoes AddCheckpoint and tolerates a checkpoint that is not in the array. Clearing the guid of
// the initial checkpoint lets the next initial one that is added take its place. The current
// checkpoint is not touched here; the destructor of Checkpoint sees to that.
void CheckpointMission::RemoveCheckpoint(Checkpoint* checkpoint) {
  if (checkpoint == nullptr) return;
  if (checkpoint->IsInitialCheckpoint() && m_initialCheckpointGuid == checkpoint->GetInstanceId())
    m_initialCheckpointGuid = Common::guid128_t(0, 0, 0, 0);
  const int at = m_apCheckpoint.Find(checkpoint);
  if (at >= 0) m_apCheckpoint.Delete(static_cast<std::uint32_t>(at));
  if (checkpoint->m_pCheckpointMission == this) checkpoint->m_pCheckpointMission = nullptr;
}

// Null or a checkpoint of another mission gives the first one, so a caller can start a walk with
// null. After the last one comes null: with three checkpoints, index 0 leads to index 1 and index
// 2 leads to null.
Checkpoint* CheckpointMission::GetNextCheckpoint(Checkpoint* checkpoint) const {
  const int at = checkpoint != nullptr ? m_apCheckpoint.Find(checkpoint) : -1;
  if (at >= 0)
    return static_cast<std::uint32_t>(at) + 1 < m_apCheckpoint.Size() ? m_apCheckpoint[static_cast<std::uint32_t>(at) + 1]
                                                                       : nullptr;
  return m_apCheckpoint.empty() ? nullptr : m_apCheckpoint[0];
}

// At most one checkpoint mission is meant to run. The slot is taken by Load or LoadToCheckpoint
// and is free again after HasUnloaded.
bool CheckpointMission::CanLoad() {
  const MissionManager* missions = Missions();
  return Mission::CanLoad() && (missions == nullptr || missions->GetActiveCheckpointMission() == nullptr);
}

void CheckpointMission::Load() {
  if (MissionManager* missions = Missions()) missions->SetActiveCheckpointMission(this);
  // LoadComplete looks for the checkpoint with this guid, so it has to be in place before the base
  // starts to load.
  m_loadCheckpointGuid = m_initialCheckpointGuid;
  Mission::Load();
}

// Like Load, but begins at a chosen checkpoint. The id is not checked here; an id that matches no
// checkpoint shows up only in LoadComplete.
void CheckpointMission::LoadToCheckpoint(const Common::guid128_t& id) {
  if (MissionManager* missions = Missions()) missions->SetActiveCheckpointMission(this);
  m_loadCheckpointGuid = id;
  Mission::Load();
}

// The base's loading ends before the content of the checkpoint is in. The mission's own flag
// covers that second part, and also the loading after each change of checkpoint and each return.
bool CheckpointMission::IsLoading() const {
  return Mission::IsLoading() || (m_checkpointMissionFlags & kFlagLoading) != 0;
}

// Does not call the base. The mission's own content is in, but its checkpoint still has to load,
// and CheckpointLoaded calls Mission::LoadComplete once that is done. Should two checkpoints share
// the guid, the later one in the array is taken.
void CheckpointMission::LoadComplete() {
  Checkpoint* found = nullptr;
  for (Checkpoint* c : m_apCheckpoint)
    if (c->GetInstanceId() == m_loadCheckpointGuid) found = c;
  if (found == nullptr)
    MissionReportChannel().Print("Missions: the checkpoint to begin at is not placed: the mission stays loading\n");
  SetCheckpoint(found, false);
}

void CheckpointMission::SetCheckpoint(Checkpoint* checkpoint, bool force) {
  Checkpoint* current = GetCheckpoint();
  if (checkpoint == current || IsComplete()) return;
  // Without force the mission only moves forward. With order 2 current, a checkpoint of order 1 or
  // 2 is ignored and one of order 3 is taken. Null gets through, which is how Unload drops the
  // checkpoint.
  if (!force && current != nullptr && checkpoint != nullptr && checkpoint->GetOrder() <= current->GetOrder()) return;
  // The old checkpoint must stop listening for stream sets first, otherwise it would react to the
  // loading of the new one.
  if (current != nullptr) current->DeActivate();
  m_pCheckpoint = checkpoint;
  if (checkpoint != nullptr) {
    // These flags have to be up before Activate is called below. A checkpoint without a stream set
    // reports to CheckpointLoaded from inside Activate, and that is where the flags are read and
    // cleared.
    m_checkpointMissionFlags |= kFlagLoading;
    // A save point is due for a stage newly reached in play. During a return or a quit the
    // existing points are what is being restored and must not be overwritten, and an open
    // checkpoint is not one the player is sent back to.
    if ((m_checkpointMissionFlags & (kFlagReturning | kFlagQuitting)) == 0 && !checkpoint->IsOpenCheckpoint())
      m_checkpointMissionFlags |= kFlagStoreOnLoad;
  } else {
    m_checkpointMissionFlags &= ~kFlagLoading;
  }
  // ShouldReturnOnFailure looks at the current checkpoint, so this has to follow the assignment to
  // m_pCheckpoint.
  if (checkpoint != nullptr && ShouldReturnOnFailure()) {
    m_checkpointMissionFlags |= kFlagClockSlowed;
    SetGameClock(kSlowGameClock);
  } else {
    m_checkpointMissionFlags &= ~kFlagClockSlowed;
    SetGameClock(1.0f);
  }
  // Last: the checkpoint's content may be in at once.
  if (checkpoint != nullptr) checkpoint->Activate();
}

void CheckpointMission::CheckpointLoaded(Checkpoint* checkpoint) {
  if (checkpoint != nullptr && checkpoint == GetCheckpoint()) {
    // The save point is stored before the checkpoint's target message is sent, so it holds the
    // world as it was before that message had any effect. A return restores that state and sends a
    // message again.
    if ((m_checkpointMissionFlags & kFlagStoreOnLoad) != 0) {
      m_checkpointMissionFlags &= ~kFlagStoreOnLoad;
      StoreCheckpointSavePoint();
    }
    if ((m_checkpointMissionFlags & kFlagLoading) != 0) {
      m_checkpointMissionFlags &= ~kFlagLoading;
      // For the first checkpoint this finishes the loading of the mission itself. For later ones
      // the mission is already active and just the loading flag goes down.
      if (!IsActive()) Mission::LoadComplete();
    }
  }
  // During a restore the content comes in before the saved data does, so the message is held back
  // here and OnRestoreComplete triggers it. A checkpoint that is not current gets no further than
  // Fire, which ignores it.
  if (checkpoint != nullptr && !IsRestoring() && !IsQuitting())
    checkpoint->TriggerTarget((m_checkpointMissionFlags & kFlagReturning) != 0);
}

// Remembers the money bags the player has as the mission's world begins. A missing score manager
// or score counts as 0, and the value is reset after a failed read because the call may have
// written to it.
void CheckpointMission::SetStartingMoneyBags() {
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  float count = 0.0f, value = 0.0f;
  if (scores == nullptr || !scores->GetScoreValue(kMoneyBagCountScore, count)) count = 0.0f;
  if (scores == nullptr || !scores->GetScoreValue(kMoneyBagValueScore, value)) value = 0.0f;
  m_startingMoneyBagCount = Common::SaturatingFloatToU32(count);
  m_startingMoneyBagValue = Common::SaturatingFloatToU32(value);
  m_startMoneyBagCount = m_startingMoneyBagCount;
  m_startMoneyBagCash = m_startingMoneyBagValue;
}

void CheckpointMission::StoreQuitSavePoint() {
  // Stored once per run, at the first checkpoint that asks for a save point. Later checkpoints
  // find the flag up and leave the point alone, so it keeps the world as it was before the
  // mission.
  if ((m_checkpointMissionFlags & kFlagQuitSaved) != 0) return;
  SavePointManager* points = SavePointManager::GetSingletonPtr();
  if (points == nullptr) {
    MissionReportChannel().Print("Missions: no save point manager, the quit save point is not stored\n");
    return;
  }
  BankHeistManager* heists = BankHeistManager::GetSingletonPtr();
  // Taken before the objectives are cleared. The bank and living world heists share one objective,
  // the truck heist has its own, and both are removed ahead of the store so that they are gone
  // when it is made.
  const std::uint32_t heistFlags = heists != nullptr ? heists->m_bankHeistFlags : 0u;
  ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr();
  if ((heistFlags & (BankHeistManager::kBankHeistRunning | BankHeistManager::kLivingWorldHeistRunning)) != 0) {
    if (objectives != nullptr) objectives->ClearBankHeistObjective();
    MissionReportChannel().Print("Missions: the bank heist objective is cleared\n");
  }
  HideHudElements({"cash_Model", "bank_heist_Container"});
  if ((heistFlags & BankHeistManager::kTruckHeistRunning) != 0 && objectives != nullptr)
    objectives->ClearTruckHeistObjective();
  MissionManager* missions = Missions();
  ZwMatrix start;
  const bool startValid = GetStartMatrix(start);
  // For the length of the store the player's spawn place is the start of the mission rather than
  // where he stands now. It is an override, so every way out from here has to take it back, also
  // the one where Push fails.
  if (startValid && missions != nullptr) missions->SetPlayerSpawnMatrix(&start);
  if (!points->Push()) {
    MissionReportChannel().Print("Missions: no memory for the quit save point\n");
    if (startValid && missions != nullptr) missions->SetPlayerSpawnMatrix(nullptr);
    return;
  }
  // The flag stands for the entry on the stack, not for a successful store. Even if Store fails
  // below the entry exists and has to be popped later.
  m_checkpointMissionFlags |= kFlagQuitSaved;
  // The point describes the world without this mission, so the mission is not the active one while
  // the store runs. It must be put back straight after, since the popup callbacks and checkpoints
  // compare against it.
  if (missions != nullptr) missions->SetActiveCheckpointMission(nullptr);
  const bool stored = points->Store(kSaveMask);
  if (missions != nullptr) missions->SetActiveCheckpointMission(this);
  if (startValid && missions != nullptr) missions->SetPlayerSpawnMatrix(nullptr);
  MissionReportChannel().Print("Missions: quit save point %s, mask %u (%u on the stack)\n",
                               stored ? "stored" : "not stored", kSaveMask, static_cast<unsigned>(points->GetCount()));
  // The world of the mission: no police attention, no vendettas, no mob wars.
  if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr())
    for (unsigned int n = 0; n < NeighborhoodManager::kNumNeighborhoods; ++n)
      hoods->SetRawCrimeWatchLevel(static_cast<NeighborhoodType>(n), 0.0f, false, false, true);
  // As with the crime watch levels above, this comes after the store, so the quit point was made
  // with the old levels. Both ends of the family range are included.
  if (FamilyManager* families = FamilyManager::GetSingletonPtr()) {
    for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
      families->SetRawVendettaLevel(static_cast<FamilyType>(f), 0.0f, false, false);
      families->MobWarClear(static_cast<FamilyType>(f));
    }
  }
  if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) buildings->UpdateMissionStatus(true);
  // The heists running end and their money goes back.
  if (heists != nullptr && (heists->m_bankHeistFlags & (BankHeistManager::kBankHeistRunning |
                                                        BankHeistManager::kTruckHeistRunning |
                                                        BankHeistManager::kLivingWorldHeistRunning)) != 0) {
    heists->EndBankHeists();
    heists->EndLivingWorldHeists();
    heists->EndTruckHeist();
    // Follows the calls that end the heists and comes before SetStartingMoneyBags, so the starting
    // numbers are read after the stolen money has gone back.
    heists->ReturnStolenMoney();
    MissionReportChannel().Print("Missions: the heists end for the mission\n");
  }
  SetStartingMoneyBags();
}

// Lays the checkpoint's point on top of the quit point. The first call pushes both, so an empty
// stack grows to two entries; at later checkpoints the top entry is overwritten and the count
// stays at two. Without a quit point nothing is stored, because Quit expects to find it
// underneath.
void CheckpointMission::StoreCheckpointSavePoint() {
  StoreQuitSavePoint();
  SavePointManager* points = SavePointManager::GetSingletonPtr();
  if (points == nullptr || (m_checkpointMissionFlags & kFlagQuitSaved) == 0) return;
  if ((m_checkpointMissionFlags & kFlagCheckpointSaved) == 0) {
    if (!points->Push()) {
      MissionReportChannel().Print("Missions: no memory for the checkpoint's save point\n");
      return;
    }
    // Set ahead of the store for the same reason as kFlagQuitSaved: it records that there is an
    // entry to pop.
    m_checkpointMissionFlags |= kFlagCheckpointSaved;
  }
  const bool stored = points->Store(kSaveMask);
  MissionReportChannel().Print("Missions: checkpoint save point %s, mask %u (%u on the stack)\n",
                               stored ? "stored" : "not stored", kSaveMask, static_cast<unsigned>(points->GetCount()));
  if (stored) ReportPlayerBlocks(points->Top());
}

void CheckpointMission::RestoreCheckpointPoint() {
  Checkpoint* current = GetCheckpoint();
  if (current == nullptr) return;
  // The streamed sets are purged and the checkpoint then activated again, so its content is
  // requested anew before the saved data is laid over it. CheckpointLoaded sends no target message
  // for this, since the mission is restoring.
  if (Framework::StreamSetManager* sets = Framework::StreamSetManager::GetSingletonPtr()) sets->Purge();
  current->Activate();
  SavePointManager* points = SavePointManager::GetSingletonPtr();
  // Restores the top of the stack. That is the checkpoint's point on a return and the quit point
  // on a quit, because Quit has popped the other one. The completion comes back as
  // m_restoreCompleteEvent, which ReturnToLastCheckpoint has linked.
  if (points == nullptr || points->IsEmpty() || !points->Restore(&m_restoreCompleteEvent, kSaveMask)) {
    // Nothing to restore: the return ends here rather than never.
    MissionReportChannel().Print("Missions: no save point to restore\n");
    OnRestoreComplete();
    return;
  }
  MissionReportChannel().Print("Missions: %s save point restoring\n", IsQuitting() ? "quit" : "checkpoint");
}

// Starts both a return after a failure and the way back to the start when quitting; kFlagQuitting
// decides which. It only prepares and requests the teleport. The end comes later through
// OnRestoreComplete.
void CheckpointMission::ReturnToLastCheckpoint() {
  m_failureStringID = 0;
  Checkpoint* current = GetCheckpoint();
  // Checked before a flag is raised, as is the player below, so a refused call leaves the
  // mission's state flags as they were. Only the failure text has been reset by then.
  if (current == nullptr || IsRestoring() || IsComplete()) return;
  Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  if (FanfareManager* fanfares = FanfareManager::GetSingletonPtr()) fanfares->ClearQueue();
  HideHudElements({"cash_Model", "cash_Text"});
  m_checkpointMissionFlags |= kFlagLoading | kFlagReturning | kFlagRestoring;
  // Linked ahead of the teleport so that the end of the restore cannot be missed.
  if (!IsLinked(m_restoreCompleteEvent)) LinkMsg(m_restoreCompleteEvent);
  ZwMatrix target;
  std::uint32_t options = kReturnTeleportOptions;
  if (!IsQuitting()) {
    current->GetMatrix(target);
    if (MissionManager* missions = Missions()) PXD::SendMsg(missions->iMsgMissionReturnToCheckpoint);
    if (PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr()) phones->m_nextTimePhoneCanRing = 0.0f;
  } else {
    // Without a start place the player is teleported to where he already is. The teleport is still
    // needed, since the restore hangs on it.
    if (!GetStartMatrix(target)) target = *player->GetMatrix();
    options = kQuitTeleportOptions;
  }
  MissionReportChannel().Print("Missions: %s at (%.2f, %.2f, %.2f), teleport flags 0x%X\n",
                               IsQuitting() ? "quitting to the start" : "returning to the checkpoint",
                               static_cast<double>(target.pos.x), static_cast<double>(target.pos.y),
                               static_cast<double>(target.pos.z), options);
  player->Teleport(target, options, nullptr);
  player->ClearPlayerFlag(PlayerFlags::FreeAiming);
  // A full teleport queue refused the request: no restore will come.
  if (!player->TestPlayerFlag(Checkpoint::kPlayerFlagCheckpointQueued)) {
    // If these stayed up, IsRestoring would remain true and every later return or quit would be
    // turned away at its first checks.
    m_checkpointMissionFlags &= ~(kFlagLoading | kFlagReturning | kFlagRestoring);
    if (IsLinked(m_restoreCompleteEvent)) UnLinkMsg(m_restoreCompleteEvent);
    MissionReportChannel().Print("Missions: the return to the checkpoint was refused\n");
  }
}

void CheckpointMission::OnRestoreComplete() {
  // A second completion, or one that comes when no restore is running, is ignored.
  if (!IsRestoring()) return;
  // Read before the flags are cleared, because TriggerTarget needs it to choose between the return
  // message and the ordinary one. Clearing kFlagFailPending below lets the mission fail again.
  const bool wasReturning = (m_checkpointMissionFlags & kFlagReturning) != 0;
  m_checkpointMissionFlags &= ~(kFlagReturning | kFlagRestoring | kFlagFailPending | kFlagFailWaiting);
  if (IsLinked(m_restoreCompleteEvent)) UnLinkMsg(m_restoreCompleteEvent);
  if (!IsQuitting()) {
    MissionReportChannel().Print("Missions: the checkpoint is restored\n");
    ReportRestoredPlayer();
    if (Checkpoint* current = GetCheckpoint()) current->TriggerTarget(wasReturning);
    return;
  }
  MissionReportChannel().Print("Missions: the world before the mission is restored\n");
  ClearComplete();
  // Runs with kFlagReturning already down, otherwise Unload would skip its work on the save
  // points. Since the mission is quitting, Unload leaves the quit point on the stack and it is
  // popped here.
  Unload();
  if ((m_checkpointMissionFlags & kFlagQuitSaved) != 0) {
    m_checkpointMissionFlags &= ~kFlagQuitSaved;
    if (SavePointManager* points = SavePointManager::GetSingletonPtr()) points->Pop();
  }
}

void CheckpointMission::RequestFail(std::uint32_t reason) {
  // One failure at a time, and none while a return or quit is running. A failure that merely waits
  // for a teleport does not count, so a new request during the wait replaces the reason.
  if ((m_checkpointMissionFlags & (kFlagReturning | kFlagQuitting | kFlagFailPending)) != 0) return;
  UITutorialPiP::ForceCloseActivePiP();
  Player* player = GetFirstPlayer();
  // A failure cannot start during a teleport. The reason is kept and the running tick is linked,
  // and HandleEvents asks again once the player's flag is down.
  if (player != nullptr && player->TestPlayerFlag(PlayerFlags::TeleportPending)) {
    m_pendingFailReason = reason;
    m_checkpointMissionFlags |= kFlagFailWaiting;
    if (!IsLinked(m_runningTick)) LinkMsgOnce(m_runningTick);
    return;
  }
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud != nullptr) hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_PLAYER_TELEPORT);
  QuorlInterfaceProject::smInterface.forcedWithdrawFromStartingIGC();
  // From here until the restore completes, a success is refused by SetComplete and further
  // failures are refused above.
  m_checkpointMissionFlags |= kFlagFailPending;
  if (hud != nullptr) hud->m_flags |= kHudFlagFailing;
  // Linked before the fade begins so that its end is heard. OnFadeComplete carries the failure on
  // from there.
  if (!IsLinked(m_fadeComplete)) LinkMsgOnce(m_fadeComplete);
  m_failureStringID = reason;
  MissionReportChannel().Print("Missions: the mission fails (reason %08X): fading\n", reason);
  if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) {
    fx->ScreenFadeIn(ZwRGBA{0, 0, 0, 255}, 1.0f, false, CONTEXT_1);
    fx->fade.suppressedLoadingScreenContexts |= static_cast<std::uint32_t>(CONTEXT_DEFAULT);
  }
  PurgeQueuedAccomplishments();
}

void CheckpointMission::OnFadeComplete() {
  if (IsLinked(m_fadeComplete)) UnLinkMsg(m_fadeComplete);
  // The mission may have been completed during the fade. It then shows no popup and the logic is
  // not paused.
  if (IsComplete()) return;
  if (MissionManager* missions = Missions()) PXD::SendMsg(missions->iMsgMissionShowingFailurePopup);
  // Holds the game logic while the popups are up. Resume lifts the pause with the same reason, so
  // each way out of the popups has to end in Resume.
  PXD::MainLoop::Logic::Paused(kFailurePauseReason);
  if (m_failureStringID == 0) m_failureStringID = kDefaultFailureText;
  if (HUD::HUDVFXElement* iced = HUD::HUDVFXElement::FindElement("iced_vfx")) iced->SetFlags(kIcedEffectFlags);
  // With kFlagNoRetry set the popup has no quit choice: the player can only go back to the
  // checkpoint.
  FailurePopup((m_bmMissionFlags & kFlagNoRetry) == 0);
}

void CheckpointMission::FailurePopup(bool bothChoices) {
  PopupWindow* popup = PopupWindow::GetSingletonPtr();
  MissionReportChannel().Print("Missions: the failure popup (text %08X, %s)\n", m_failureStringID,
                               bothChoices ? "return or quit" : "return only");
  if (popup == nullptr) return;
  // The mission travels with the popup as plain data and comes back to the callback. A quit text
  // of 0 leaves that choice out.
  popup->SetPopup(&QuitOrReturnCallback, kFailureTitle, m_failureStringID, kReturnChoice, bothChoices ? kQuitChoice : 0,
                  MISSION_FAILURE, this, 0);
}

void CheckpointMission::QuitOrReturnCallback(std::uint32_t choice, void* data) {
  auto* mission = static_cast<CheckpointMission*>(data);
  const MissionManager* missions = Missions();
  // The data may point to a mission that has gone while the popup was up. The destructor takes a
  // mission out of the active slot, so the pointer is compared with that slot before it is
  // followed.
  if (mission == nullptr || missions == nullptr || missions->GetActiveCheckpointMission() != mission) return;
  // Choice 0 is the return. The teleport is requested while the logic still stands, and only then
  // does Resume let it run. The other choice opens a second popup, and the pause stays on for that
  // one.
  if (choice == 0) {
    mission->ReturnToLastCheckpoint();
    mission->Resume();
    return;
  }
  if (PopupWindow* popup = PopupWindow::GetSingletonPtr())
    popup->SetPopup(&QuitConfirmCallback, kFailureTitle, kQuitConfirmText, kQuitConfirmNo, kQuitConfirmYes,
                    MISSION_FAILURE, mission, 0);
}

void CheckpointMission::QuitConfirmCallback(std::uint32_t choice, void* data) {
  auto* mission = static_cast<CheckpointMission*>(data);
  const MissionManager* missions = Missions();
  if (mission == nullptr || missions == nullptr || missions->GetActiveCheckpointMission() != mission) return;
  // Choice 0 means no and leads back to the first popup. It is shown with both choices, since this
  // question can only be reached from a popup that offered quitting.
  if (choice == 0) {
    mission->FailurePopup(true);
    return;
  }
  mission->Quit();
  mission->Resume();
}

// Takes back what the failure put on the screen and the logic: the black fade, the held back
// loading screen context, the HUD's failing bit and the pause.
void CheckpointMission::Resume() {
  if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) {
    fx->ScreenFadeOut(ZwRGBA{0, 0, 0, 255}, 1.0f, false, CONTEXT_1);
    fx->fade.suppressedLoadingScreenContexts &= ~static_cast<std::uint32_t>(CONTEXT_DEFAULT);
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->m_flags &= ~kHudFlagFailing;
  PXD::MainLoop::Logic::Running(kFailurePauseReason);
}

void CheckpointMission::Quit() {
  if (IsComplete()) return;
  m_failureStringID = 0;
  if (IsRestoring() || IsQuitting()) return;
  ClearDialogEvents();
  if (MissionManager* missions = Missions()) PXD::SendMsg(missions->iMsgMissionQuit);
  // Raised before ReturnToLastCheckpoint, which reads it to choose the start of the mission and
  // the quit teleport options over the checkpoint's.
  m_checkpointMissionFlags |= kFlagQuitting;
  QuorlInterfaceProject::smInterface.forcedWithdrawFromStartingIGC();
  MissionReportChannel().Print("Missions: the mission is quit\n");
  // Takes the checkpoint's point off so that the quit point is on top. RestoreCheckpointPoint
  // restores whatever is on top, so this must happen before the return begins.
  if ((m_checkpointMissionFlags & kFlagCheckpointSaved) != 0) {
    m_checkpointMissionFlags &= ~kFlagCheckpointSaved;
    if (SavePointManager* points = SavePointManager::GetSingletonPtr()) points->Pop();
  }
  // Keeps the mission locked until HasUnloaded has run. The mission itself is unloaded only when
  // the restore completes, not here.
  Lock(true);
  ReturnToLastCheckpoint();
  if (Player* player = GetFirstPlayer()) {
    DisableActivePlayerDesignControls();
    player->ClearPlayerFlag(PlayerFlags::FreeAiming);
    if (ChaseManager* chase = player->GetChaseManager()) chase->ForceEndChase(false, true);
  }
  if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) buildings->UpdateMissionStatus(false);
  PurgeQueuedAccomplishments();
  if (PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr()) phones->m_nextTimePhoneCanRing = 0.0f;
}

void CheckpointMission::Unload() {
  SavePointManager* points = SavePointManager::GetSingletonPtr();
  // During a return the save points are still needed and are left alone. Otherwise the upper entry
  // is popped first and then the quit point, except when quitting, where OnRestoreComplete pops it
  // after this call.
  if ((m_checkpointMissionFlags & kFlagReturning) == 0) {
    if ((m_checkpointMissionFlags & kFlagCheckpointSaved) != 0) {
      m_checkpointMissionFlags &= ~kFlagCheckpointSaved;
      if (points != nullptr) points->Pop();
    }
    if (!IsQuitting() && (m_checkpointMissionFlags & kFlagQuitSaved) != 0) {
      m_checkpointMissionFlags &= ~kFlagQuitSaved;
      if (points != nullptr) points->Pop();
    }
    if (IsQuitting()) SendNamed("iMsgEnableCrew");
  }
  if (MissionManager* missions = Missions()) PXD::SendMsg(missions->iMsgStoryMissionUnload);
  if (Player* player = GetFirstPlayer()) player->CleanupMissionResidues();
  if (Framework::StreamSetManager* sets = Framework::StreamSetManager::GetSingletonPtr()) sets->Purge();
  SetCheckpoint(nullptr, false);
  if (IsComplete() || IsQuitting())
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->ObjectiveMissionCompleted();
  m_checkpointMissionFlags &= ~kFlagFailWaiting;
  Mission::Unload();
}

void CheckpointMission::HasUnloaded() {
  // Frees the slot for another checkpoint mission. It is given up only if it is still this
  // mission's, so a newer active mission is not pushed out.
  if (MissionManager* missions = Missions(); missions != nullptr && missions->GetActiveCheckpointMission() == this)
    missions->SetActiveCheckpointMission(nullptr);
  Mission::HasUnloaded();
  // The quitting state lasts until the base has finished unloading. Then the lock that Quit put on
  // is taken off again.
  if (IsQuitting()) {
    m_checkpointMissionFlags &= ~kFlagQuitting;
    Lock(true);
    Unlock(true);
  }
}

// A mission with a score event for its success does not complete here: the event is issued and the
// mission waits for the answer. Without one it completes at once.
void CheckpointMission::RequestSucceed() {
  UITutorialPiP::ForceCloseActivePiP();
  if (m_succeedScoreEvent != 0) {
    IssueSucceedScoreEvent();
    m_bmMissionFlags |= kFlagSucceedAwaitingConfirm;
  } else {
    SetComplete(true, true);
  }
}

void CheckpointMission::DenyComplete() {
  Mission::DenyComplete();
  // The cinematic that follows a withdrawn success keeps its black.
  QuorlInterfaceProject::smInterface.setFadeUpOnStreamLoadComplete(false);
}

void CheckpointMission::SetComplete(bool success, bool notify) {
  // Completion happens once. A success that arrives while a failure is already fading or on show
  // is dropped, but a completion without success still goes through.
  if (IsComplete() || (success && IsFailPending())) return;
  Mission::SetComplete(success, notify);
  if (notify) {
    const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
    float vendetta = 0.5f, crimeWatch = 0.5f;
    // The two factors scale police and family trouble after the mission. A score that is missing
    // counts as 0.5, so a level of 0.8 falls to 0.4. The default is written again after a failed
    // read in case the call changed the variable.
    if (scores == nullptr || !scores->GetScoreValue(kVendettaOnSuccessScore, vendetta)) vendetta = 0.5f;
    if (scores == nullptr || !scores->GetScoreValue(kCrimeWatchOnSuccessScore, crimeWatch)) crimeWatch = 0.5f;
    if (FamilyManager* families = FamilyManager::GetSingletonPtr()) {
      for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
        const auto family = static_cast<FamilyType>(f);
        // A family in a mob war keeps its vendetta level; the others are scaled.
        if (!families->IsInMobWar(family))
          families->SetRawVendettaLevel(family, families->GetRawVendettaLevel(family) * vendetta, false, false);
      }
    }
    if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr()) {
      for (unsigned int n = 0; n < NeighborhoodManager::kNumNeighborhoods; ++n) {
        const auto hood = static_cast<NeighborhoodType>(n);
        hoods->SetRawCrimeWatchLevel(hood, hoods->GetRawCrimeWatchLevel(hood) * crimeWatch, false, false, true);
      }
    }
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->ObjectiveMissionCompleted();
  }
  if (MissionManager* missions = Missions()) SendWithSelf(missions->iMsgStoryMissionSucceed);
  if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) buildings->UpdateMissionStatus(false);
  if (PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr()) phones->m_nextTimePhoneCanRing = 0.0f;
  DisableActivePlayerDesignControls();
  // The crew is left as it is in one case only, a success without notification.
  if (!success || notify) SendNamed("iMsgEnableCrew");
  if (Player* player = GetFirstPlayer()) player->ClearPlayerFlag(PlayerFlags::FreeAiming);
}

void CheckpointMission::DisableActivePlayerDesignControls() {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  // Player flags are cleared by bit index, while the character flag below is cleared with a mask,
  // 0x00800000, in a separate word.
  for (int bit : {30, 24, 23}) player->ClearPlayerFlag(bit);
  SafeHouseManager::EnableSafehouses(true);
  player->m_characterFlags.mFlags &= ~0x00800000u;
}

// --- Checkpoint ---

Checkpoint::Checkpoint(const PXD::CAttributePacket& packet) : Base(packet) {
  PXD::CEventHandler::RegisterMsg(m_teleportDone, "iMsgPlayerTeleportDoneWithStreams");
}

Checkpoint::~Checkpoint() {
  if (m_pCheckpointMission != nullptr) {
    // Cleared directly and not through SetCheckpoint, which would call back into this checkpoint
    // and change the clock. When the mission itself is being destroyed the pointer to it is
    // already null and this part is skipped.
    if (m_pCheckpointMission->GetCheckpoint() == this) m_pCheckpointMission->m_pCheckpoint = nullptr;
    m_pCheckpointMission->RemoveCheckpoint(this);
  }
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
  Framework::Modules::ReleaseLinkedId(*this, m_targetName);
  Framework::Modules::ReleaseLinkedId(*this, m_teleportDone);
  Framework::Modules::ReleaseRegisteredId(m_target);
  Framework::Modules::ReleaseRegisteredId(m_returnTarget);
}

PXD::CAttributeHandler* Checkpoint::MakeNew(const PXD::CAttributePacket& packet) { return new Checkpoint(packet); }

bool Checkpoint::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void Checkpoint::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  Framework::Modules::ReadPlacementPose(packet, m_startPos, m_startQuat);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdMissionGuid:
        m_missionGuid = it->GetAs_PXDGUID();
        // The mission may be created after the checkpoint, so the lookup by guid waits for the
        // post-spawn message. The null test keeps a second packet from linking the message again.
        if (m_postSpawn.IsNull()) Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
        break;
      case kCmdStreamSet: m_streamSet = it->GetAs_PXDGUID(); break;
      case kCmdOrder: m_fOrder = it->GetAs_f32(); break;
      case kCmdCheckpointFlags:
        // Placed data may set only the bits of kDesignerFlagsMask. The marks the checkpoint keeps
        // while running, such as those for activating and firing, survive a new packet.
        m_checkpointFlags = (m_checkpointFlags & ~kDesignerFlagsMask) | (it->GetAs_u32() & kDesignerFlagsMask);
        break;
      case kCmdTarget: Framework::Modules::ReplaceRegistration(m_target, it->GetAs_char_ptr()); break;
      case kCmdReturnTarget: Framework::Modules::ReplaceRegistration(m_returnTarget, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

// Each row of the rotation is one axis of the matrix. With the identity rotation right is (1, 0,
// 0), up is (0, 1, 0) and at is (0, 0, 1), and the position is the placed one.
void Checkpoint::GetMatrix(ZwMatrix& out) const {
  float m[4][4];
  Quat_ToMatrix34(m_startQuat, m);
  out.right = ZwV3d{m[0][0], m[0][1], m[0][2]};
  out.up = ZwV3d{m[1][0], m[1][1], m[1][2]};
  out.at = ZwV3d{m[2][0], m[2][1], m[2][2]};
  out.pos = m_startPos;
}

// A checkpoint that finds no mission deletes itself, so a caller must not touch it afterwards.
// That is why HandleEvents unlinks the post-spawn message first and returns right after this call.
void Checkpoint::AttachToMission() {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_missionGuid) : nullptr;
  auto* mission = Framework::_QueryInterface<CheckpointMission>(found, CheckpointMission::kClassId);
  if (mission == nullptr || !mission->AddCheckpoint(this)) {
    MissionReportChannel().Print("Missions: a checkpoint without its mission goes\n");
    PXD::CEventHandler::Delete(this);
  }
}

void Checkpoint::HandleEvents(PXD::CMsg& msg) {
  if (!m_postSpawn.IsNull() && msg.IsMsg(m_postSpawn)) {
    UnLinkMsg(m_postSpawn);
    AttachToMission();
    return;
  }
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    const MissionManager* missions = Missions();
    // The message moves the mission to this checkpoint, but only while that mission is the active
    // one. Since it is not forced, an earlier stage cannot be made current again this way.
    if (m_pCheckpointMission != nullptr && missions != nullptr &&
        missions->GetActiveCheckpointMission() == m_pCheckpointMission)
      m_pCheckpointMission->SetCheckpoint(this, false);
    return;
  }
  if (!m_teleportDone.IsNull() && msg.IsMsg(m_teleportDone)) {
    UnLinkMsg(m_teleportDone);
    Fire();
    return;
  }
  if (msg.IsMsg(Framework::StreamSetManager::iMsgStreamSetLoadComplete)) {
    OnStreamSetLoaded();
    return;
  }
  Base::HandleEvents(msg);
}

// Only stops listening. The stream set is not released here, but its completion no longer reaches
// the mission through this checkpoint.
void Checkpoint::DeActivate() {
  if (IsLinked(Framework::StreamSetManager::iMsgStreamSetLoadComplete))
    UnLinkMsg(Framework::StreamSetManager::iMsgStreamSetLoadComplete);
}

void Checkpoint::Activate() {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr && !m_streamSet.IsClear() ? sim->FindBase(m_streamSet) : nullptr;
  StreamSet* set = Framework::_QueryInterface<StreamSet>(found, StreamSet::kClassId);
  if (set == nullptr) {
    // A stage without a stream set (or whose set is not placed) has its
    // content in already.
    if (!m_streamSet.IsClear()) MissionReportChannel().Print("Missions: the checkpoint's stream set is not placed\n");
    if (m_pCheckpointMission != nullptr) m_pCheckpointMission->CheckpointLoaded(this);
    return;
  }
  // Linked before the set is activated, because the set may be in already and report from inside
  // the call.
  if (!IsLinked(Framework::StreamSetManager::iMsgStreamSetLoadComplete))
    LinkMsg(Framework::StreamSetManager::iMsgStreamSetLoadComplete);
  m_checkpointFlags |= kFlagActivating;
  set->Activate();
  m_checkpointFlags &= ~kFlagActivating;
  // The report came during the activation and could not be scheduled for later, so it is handled
  // now that the activation has returned.
  if ((m_checkpointFlags & kFlagLoadedDuringActivation) != 0) {
    m_checkpointFlags &= ~kFlagLoadedDuringActivation;
    OnStreamSetLoaded();
  }
}

void Checkpoint::OnStreamSetLoaded() {
  if ((m_checkpointFlags & kFlagActivating) != 0) {
    // The set was in already: told again once the activation has returned.
    Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr();
    // The delayed message is the normal way. Without a scheduler, or if it refuses, the flag makes
    // Activate call this method again itself, so the report is not lost.
    if (scheduler == nullptr ||
        !scheduler->SendDelayedMsgToEventHandler(Framework::StreamSetManager::iMsgStreamSetLoadComplete, this, 0.01f,
                                                 nullptr, 4))
      m_checkpointFlags |= kFlagLoadedDuringActivation;
    return;
  }
  // One completion is enough. Without the unlink, the next stream set to load would report this
  // checkpoint to the mission a second time.
  if (IsLinked(Framework::StreamSetManager::iMsgStreamSetLoadComplete))
    UnLinkMsg(Framework::StreamSetManager::iMsgStreamSetLoadComplete);
  MissionReportChannel().Print("Missions: the checkpoint's stream set is in\n");
  if (m_pCheckpointMission != nullptr) m_pCheckpointMission->CheckpointLoaded(this);
}

// Marks which message is due and sends it now or later. A return without a return target falls
// back to the ordinary target. The mark stays in the flags while the player's teleport waits for
// its zones, and the teleport's completion message then leads to Fire.
void Checkpoint::TriggerTarget(bool returning) {
  m_checkpointFlags |= returning && !m_returnTarget.IsNull() ? kFlagFireReturnTarget : kFlagFireTarget;
  const Player* player = GetFirstPlayer();
  if (player == nullptr || player->m_playerTeleport.IsDoneWaitingForZones()) {
    Fire();
  } else if (!IsLinked(m_teleportDone)) {
    LinkMsgOnce(m_teleportDone);
  }
}

void Checkpoint::Fire() {
  const std::uint32_t marks = m_checkpointFlags & (kFlagFireTarget | kFlagFireReturnTarget);
  // The checkpoint may have been replaced while it waited for the teleport. Only the current one
  // may send its message.
  if (marks == 0 || m_pCheckpointMission == nullptr || m_pCheckpointMission->GetCheckpoint() != this) return;
  // Cleared before the message is sent, so a call that comes back here through the receivers finds
  // no mark and sends nothing twice.
  m_checkpointFlags &= ~(kFlagFireTarget | kFlagFireReturnTarget);
  if (Player* player = GetFirstPlayer()) player->ClearPlayerFlag(kPlayerFlagCheckpointQueued);
  // If both marks are up, the return target wins.
  const PXD::CEventId& message = (marks & kFlagFireReturnTarget) != 0 ? m_returnTarget : m_target;
  MissionReportChannel().Print("Missions: checkpoint reached%s\n", (marks & kFlagFireReturnTarget) != 0 ? " again" : "");
  // A checkpoint without a message still counts as reached: its marks and the player's queued flag
  // are already down.
  if (message.IsNull()) return;
  Framework::BasePtrMsgData data(this);
  PXD::SendMsg(message, &data);
}

}  // namespace TULM::Modules

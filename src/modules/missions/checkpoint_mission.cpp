// Missions as placed objects, checkpoint missions and their checkpoints.
#include <algorithm>

#include "foundation/math/quaternion.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/placement_matrix.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/mission_manager.h"
#include "modules/player/player.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "platform/debug/debug_channel.h"
#include "savedata/save_point_manager.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& MissionReportChannel() {
  static KZ::Core::Debug::Channel channel("Missions");
  return channel;
}

namespace {

constexpr float kSlowGameClock = 0.01f;
// The player's free-aim flag a return to a checkpoint clears.
constexpr int kPlayerFlagFreeAim = 8;

MissionManager* Missions() { return MissionManager::GetSingletonPtr(); }

void SetGameClock(float multiplier) {
  if (TimeOfDayManager* tod = TimeOfDayManager::GetSingletonPtr())
    tod->m_fGameClockMultiplier = multiplier;
}

}  // namespace

// --- Mission ---

Mission::Mission() : Base(nullptr, 0) {}

Mission::Mission(const PXD::CAttributePacket& packet) : Base(packet) {}

Mission::~Mission() {
  if (MissionManager* missions = Missions()) missions->UnregisterMission(this);
}

bool Mission::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void Mission::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  Framework::Modules::ReadPlacementMatrix(packet, m_startMatrix, true);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdMissionType: m_missionType = static_cast<MissionType>(it->GetAs_u32()); break;
      case kCmdDesignerFlags:
        m_bmMissionFlags = (m_bmMissionFlags & ~kDesignerFlagsMask) | (it->GetAs_u32() & kDesignerFlagsMask);
        break;
      case kCmdTitle: m_titleId = it->GetAs_u32(); break;
      default: break;
    }
  }
}

// --- CheckpointMission ---

CheckpointMission::CheckpointMission() { RegisterRestoreComplete(); }

CheckpointMission::CheckpointMission(const PXD::CAttributePacket& packet) : Mission(packet) {
  RegisterRestoreComplete();
  Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

CheckpointMission::~CheckpointMission() {
  if (MissionManager* missions = Missions(); missions != nullptr && missions->GetActiveCheckpointMission() == this)
    missions->SetActiveCheckpointMission(nullptr);
  for (int i = 0; i < m_numCheckpoints; ++i) m_apCheckpoint[i]->m_pCheckpointMission = nullptr;
  m_numCheckpoints = 0;
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
  Framework::Modules::ReleaseLinkedId(*this, m_checkpointReturnName);
  Framework::Modules::ReleaseLinkedId(*this, m_restoreCompleteEvent);
}

PXD::CAttributeHandler* CheckpointMission::MakeNew(const PXD::CAttributePacket& packet) {
  return new CheckpointMission(packet);
}

void CheckpointMission::RegisterRestoreComplete() {
  PXD::CEventHandler::RegisterMsg(m_restoreCompleteEvent, "iMsgCheckpointMissionRestoreComplete");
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
        Framework::Modules::RelinkMsg(*this, m_checkpointReturnName, it->GetAs_char_ptr());
        break;
      case kCmdCheatScoreEvent: m_cheatScoreEvent = it->GetAs_u32(); break;
      case kCmdNumMissionMoneyBags: m_numMissionMoneyBags = it->GetAs_u32(); break;
      default: break;
    }
  }
}

void CheckpointMission::HandleEvents(PXD::CMsg& msg) {
  if (!m_postSpawn.IsNull() && msg.IsMsg(m_postSpawn)) {
    UnLinkMsg(m_postSpawn);
    // Missions do not load yet: a placed one runs from the start, unless
    // another checkpoint mission already does.
    MissionManager* missions = Missions();
    if (missions != nullptr && missions->GetActiveCheckpointMission() == nullptr) {
      missions->SetActiveCheckpointMission(this);
      m_bActive = true;
      MissionReportChannel().Print("Missions: checkpoint mission active with %d checkpoints\n", m_numCheckpoints);
    }
    return;
  }
  if (!m_checkpointReturnName.IsNull() && msg.IsMsg(m_checkpointReturnName)) {
    if (!IsQuitting()) ReturnToLastCheckpoint();
    return;
  }
  if (!m_restoreCompleteEvent.IsNull() && msg.IsMsg(m_restoreCompleteEvent)) {
    OnRestoreComplete();
    return;
  }
  Mission::HandleEvents(msg);
}

bool CheckpointMission::ShouldReturnOnFailure() const {
  const Checkpoint* current = GetCheckpoint();
  return m_bReturnOnFailure || (current != nullptr && !current->IsOpenCheckpoint() && !m_bComplete);
}

bool CheckpointMission::IsSafeHouseSaveAllowed() const {
  const Checkpoint* current = GetCheckpoint();
  return m_bSafeHouseSaveAllowed &&
         (current == nullptr || (m_bmMissionFlags & kFlagSafeHouseSave) != 0 || current->IsOpenCheckpoint());
}

Checkpoint* CheckpointMission::GetCheckpoint() const { return static_cast<Checkpoint*>(m_pCheckpoint.Get()); }

bool CheckpointMission::AddCheckpoint(Checkpoint* checkpoint) {
  if (checkpoint == nullptr) return false;
  for (int i = 0; i < m_numCheckpoints; ++i)
    if (m_apCheckpoint[i] == checkpoint) return true;
  if (m_numCheckpoints >= kMaxCheckpoints) {
    MissionReportChannel().Print("Missions: a checkpoint mission holds at most %d checkpoints\n", kMaxCheckpoints);
    return false;
  }
  // Before the first of an order at least as great: later ones of equal
  // order go first.
  int at = 0;
  while (at < m_numCheckpoints && m_apCheckpoint[at]->GetOrder() < checkpoint->GetOrder()) ++at;
  for (int i = m_numCheckpoints; i > at; --i) m_apCheckpoint[i] = m_apCheckpoint[i - 1];
  m_apCheckpoint[at] = checkpoint;
  ++m_numCheckpoints;
  if (checkpoint->IsInitialCheckpoint() && m_initialCheckpointGuid == Common::guid128_t(0, 0, 0, 0))
    m_initialCheckpointGuid = checkpoint->GetInstanceId();
  checkpoint->m_pCheckpointMission = this;
  return true;
}

void CheckpointMission::RemoveCheckpoint(Checkpoint* checkpoint) {
  if (checkpoint == nullptr) return;
  if (checkpoint->IsInitialCheckpoint() && m_initialCheckpointGuid == checkpoint->GetInstanceId())
    m_initialCheckpointGuid = Common::guid128_t(0, 0, 0, 0);
  for (int i = 0; i < m_numCheckpoints; ++i) {
    if (m_apCheckpoint[i] != checkpoint) continue;
    for (int k = i; k + 1 < m_numCheckpoints; ++k) m_apCheckpoint[k] = m_apCheckpoint[k + 1];
    m_apCheckpoint[--m_numCheckpoints] = nullptr;
    break;
  }
  if (checkpoint->m_pCheckpointMission == this) checkpoint->m_pCheckpointMission = nullptr;
}

Checkpoint* CheckpointMission::GetNextCheckpoint(Checkpoint* checkpoint) const {
  for (int i = 0; checkpoint != nullptr && i < m_numCheckpoints; ++i)
    if (m_apCheckpoint[i] == checkpoint) return i + 1 < m_numCheckpoints ? m_apCheckpoint[i + 1] : nullptr;
  return m_numCheckpoints > 0 ? m_apCheckpoint[0] : nullptr;
}

void CheckpointMission::SetCheckpoint(Checkpoint* checkpoint, bool force) {
  ++m_checkpointsSet;
  Checkpoint* current = GetCheckpoint();
  if (checkpoint == current || m_bComplete) return;
  if (!force && current != nullptr && checkpoint != nullptr && checkpoint->GetOrder() <= current->GetOrder()) return;
  if (current != nullptr) current->DeActivate();
  m_pCheckpoint = checkpoint;
  if (checkpoint != nullptr) {
    m_checkpointMissionFlags |= kFlagLoading;
    if ((m_checkpointMissionFlags & (kFlagReturning | kFlagQuitting)) == 0 && !checkpoint->IsOpenCheckpoint())
      m_checkpointMissionFlags |= kFlagStoreOnLoad;
  } else {
    m_checkpointMissionFlags &= ~kFlagLoading;
  }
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
    if ((m_checkpointMissionFlags & kFlagStoreOnLoad) != 0) {
      m_checkpointMissionFlags &= ~kFlagStoreOnLoad;
      StoreCheckpointSavePoint();
    }
    m_checkpointMissionFlags &= ~kFlagLoading;
  }
  if (checkpoint != nullptr && !IsRestoring() && !IsQuitting())
    checkpoint->TriggerTarget((m_checkpointMissionFlags & kFlagReturning) != 0);
}

void CheckpointMission::StoreCheckpointSavePoint() {
  SavePointManager* points = SavePointManager::GetSingletonPtr();
  if (points == nullptr) {
    MissionReportChannel().Print("Missions: no save point manager, the checkpoint is not stored\n");
    return;
  }
  if ((m_checkpointMissionFlags & kFlagCheckpointSaved) == 0) {
    if (!points->Push()) {
      MissionReportChannel().Print("Missions: no memory for the checkpoint's save point\n");
      return;
    }
    m_checkpointMissionFlags |= kFlagCheckpointSaved;
  }
  const bool stored = points->Store(kSaveMask);
  MissionReportChannel().Print("Missions: checkpoint save point %s (%u on the stack)\n", stored ? "stored" : "not stored",
                        static_cast<unsigned>(points->GetCount()));
}

void CheckpointMission::ReturnToLastCheckpoint() {
  ++m_returnsToLastCheckpoint;
  m_failureStringID = 0;
  Checkpoint* current = GetCheckpoint();
  if (current == nullptr || IsRestoring() || m_bComplete) return;
  Player* player = GetFirstPlayer();
  // A return already queued (or no one to return) asks for nothing more.
  if (player == nullptr || player->TestPlayerFlag(Checkpoint::kPlayerFlagCheckpointQueued)) return;
  m_checkpointMissionFlags |= kFlagLoading | kFlagReturning | kFlagRestoring;
  if (!IsLinked(m_restoreCompleteEvent)) LinkMsg(m_restoreCompleteEvent);
  ZwMatrix target;
  current->GetMatrix(target);
  if (PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr()) phones->m_nextTimePhoneCanRing = 0.0f;
  MissionReportChannel().Print("Missions: returning to the checkpoint at (%.2f, %.2f, %.2f)\n", static_cast<double>(target.pos.x),
                        static_cast<double>(target.pos.y), static_cast<double>(target.pos.z));
  player->Teleport(target, kReturnTeleportOptions, nullptr);
  player->ClearPlayerFlag(kPlayerFlagFreeAim);
  // A full teleport queue refused the request: no restore will come.
  if (!player->TestPlayerFlag(Checkpoint::kPlayerFlagCheckpointQueued)) {
    m_checkpointMissionFlags &= ~(kFlagLoading | kFlagReturning | kFlagRestoring);
    while (IsLinked(m_restoreCompleteEvent)) UnLinkMsg(m_restoreCompleteEvent);
    MissionReportChannel().Print("Missions: the return to the checkpoint was refused\n");
  }
}

void CheckpointMission::RestoreCheckpointPoint() {
  ++m_checkpointRestores;
  Checkpoint* current = GetCheckpoint();
  if (current == nullptr) return;
  current->Activate();
  SavePointManager* points = SavePointManager::GetSingletonPtr();
  if (points == nullptr || points->IsEmpty() || !points->Restore(&m_restoreCompleteEvent, kSaveMask)) {
    // Nothing to restore: the return ends here rather than never.
    MissionReportChannel().Print("Missions: no checkpoint save point to restore\n");
    OnRestoreComplete();
    return;
  }
  MissionReportChannel().Print("Missions: checkpoint save point restoring\n");
}

void CheckpointMission::OnRestoreComplete() {
  if (!IsRestoring()) return;
  const bool wasReturning = (m_checkpointMissionFlags & kFlagReturning) != 0;
  m_checkpointMissionFlags &= ~(kFlagReturning | kFlagRestoring | kFlagFailPending | kFlagFailWaiting);
  while (IsLinked(m_restoreCompleteEvent)) UnLinkMsg(m_restoreCompleteEvent);
  if (!IsQuitting()) {
    if (Checkpoint* current = GetCheckpoint()) current->TriggerTarget(wasReturning);
  }
}

// --- Checkpoint ---

Checkpoint::Checkpoint(const PXD::CAttributePacket& packet) : Base(packet) {
  PXD::CEventHandler::RegisterMsg(m_teleportDone, "iMsgPlayerTeleportDoneWithStreams");
}

Checkpoint::~Checkpoint() {
  if (m_pCheckpointMission != nullptr) {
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
  ZwMatrix placement;
  if (Framework::Modules::ReadPlacementMatrix(packet, placement, true)) {
    float m[4][4] = {{placement.right.x, placement.right.y, placement.right.z, 0.0f},
                     {placement.up.x, placement.up.y, placement.up.z, 0.0f},
                     {placement.at.x, placement.at.y, placement.at.z, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};
    Quat_BuildFromMatrix44(m, m_startQuat);
    m_startPos = placement.pos;
  }
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdMissionGuid:
        m_missionGuid = it->GetAs_PXDGUID();
        if (m_postSpawn.IsNull()) Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
        break;
      case kCmdStreamSet: m_streamSet = it->GetAs_PXDGUID(); break;
      case kCmdOrder: m_fOrder = it->GetAs_f32(); break;
      case kCmdCheckpointFlags:
        m_checkpointFlags = (m_checkpointFlags & ~kDesignerFlagsMask) | (it->GetAs_u32() & kDesignerFlagsMask);
        break;
      case kCmdTarget: Framework::Modules::ReplaceRegistration(m_target, it->GetAs_char_ptr()); break;
      case kCmdReturnTarget: Framework::Modules::ReplaceRegistration(m_returnTarget, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

void Checkpoint::GetMatrix(ZwMatrix& out) const {
  float m[4][4];
  Quat_ToMatrix34(m_startQuat, m);
  out.right = ZwV3d{m[0][0], m[0][1], m[0][2]};
  out.up = ZwV3d{m[1][0], m[1][1], m[1][2]};
  out.at = ZwV3d{m[2][0], m[2][1], m[2][2]};
  out.pos = m_startPos;
}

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
  Base::HandleEvents(msg);
}

void Checkpoint::DeActivate() {
  // The stream set's load notice would be unlinked here; none is placed.
}

void Checkpoint::Activate() {
  // Stream sets are not placed yet: the stage's content counts as in.
  if (m_pCheckpointMission != nullptr) m_pCheckpointMission->CheckpointLoaded(this);
}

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
  if (marks == 0 || m_pCheckpointMission == nullptr || m_pCheckpointMission->GetCheckpoint() != this) return;
  m_checkpointFlags &= ~(kFlagFireTarget | kFlagFireReturnTarget);
  if (Player* player = GetFirstPlayer()) player->ClearPlayerFlag(kPlayerFlagCheckpointQueued);
  const PXD::CEventId& message = (marks & kFlagFireReturnTarget) != 0 ? m_returnTarget : m_target;
  MissionReportChannel().Print("Missions: checkpoint reached%s\n", (marks & kFlagFireReturnTarget) != 0 ? " again" : "");
  if (message.IsNull()) return;
  Framework::BasePtrMsgData data(this);
  PXD::SendMsg(message, &data);
}

}  // namespace TULM::Modules

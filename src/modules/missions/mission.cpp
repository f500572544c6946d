// Missions as placed objects and the per-level mission manager with its
// saved record.
#include <cstring>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/math/quaternion.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/hud/hud_element.h"
#include "framework/modules/placement_matrix.h"
#include "modules/dialog/dialog_event_queue.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/missions/mission_manager.h"
#include "modules/scoring/score_keeper.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// The channel is a function-local static, built at the first call, so it can be used without
// depending on the order in which globals are initialized.
KZ::Core::Debug::Channel& MissionReportChannel() {
  static KZ::Core::Debug::Channel channel("Missions");
  return channel;
}

namespace {

// May be null: missions can exist without a manager, so each caller tests the result.
MissionManager* Missions() { return MissionManager::GetSingletonPtr(); }

// A named message replaces the one held (unregistered first); null or empty
// leaves it unset.
void Register(PXD::CEventId& id, const char* name) { Framework::Modules::ReplaceRegistration(id, name); }

// Compares the pEventId pointers, not text. A null first id matches nothing, not even another null
// id.
bool NamesEqual(const PXD::CEventId& a, const PXD::CEventId& b) { return !a.IsNull() && a.pEventId == b.pEventId; }

// Four 32-bit words, most significant byte first, so the record does not depend on the host's byte
// order. The bytes 00 00 01 02 read as 0x102.
Common::guid128_t ReadGuid(const std::uint8_t* p) {
  return Common::guid128_t(KZ::Endian::big_get(p, 4), KZ::Endian::big_get(p + 4, 4), KZ::Endian::big_get(p + 8, 4),
                           KZ::Endian::big_get(p + 12, 4));
}

void WriteGuid(std::uint8_t* p, const Common::guid128_t& id) {
  for (int i = 0; i < 4; ++i) KZ::Endian::big_put(p + 4 * i, id.m_data[i], 4);
}

}  // namespace

// --- the saved record ---

namespace MissionRecord {

// Must succeed before ReadEntry is used, since it is the only bounds check on the record. Bytes
// beyond the computed size are accepted. When the header is readable but the entries are cut
// short, it returns false with both counts already filled in.
bool ReadCounts(const void* data, std::uint64_t size, std::uint16_t& plain, std::uint16_t& checkpoint) {
  if (data == nullptr || size < kHeaderSize) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  plain = static_cast<std::uint16_t>(KZ::Endian::big_get(p, 2));
  checkpoint = static_cast<std::uint16_t>(KZ::Endian::big_get(p + 2, 2));
  return size >= SizeFor(plain, checkpoint);
}

// All plain entries come first, then the checkpoint ones, and i counts within its own group. With
// plain = 3, checkpoint entry 1 starts 3 * kPlainSize + 1 * kCheckpointSize bytes after the
// header. Nothing is range-checked here: i must be below the group's count.
Entry ReadEntry(const void* data, std::uint16_t plain, std::uint32_t i, bool checkpoint) {
  const auto* p = static_cast<const std::uint8_t*>(data) + kHeaderSize;
  Entry e;
  if (!checkpoint) {
    p += kPlainSize * i;
  } else {
    p += kPlainSize * plain + kCheckpointSize * i;
    // The checkpoint id follows the 16-byte mission id and the 4-byte state, hence offset 20.
    e.checkpoint = ReadGuid(p + 20);
  }
  e.mission = ReadGuid(p);
  e.state = KZ::Endian::big_get(p + 16, 4);
  return e;
}

// Each count gets two bytes, so callers must keep both within 0xFFFF. Counts 3 and 1 are stored as
// 00 03 00 01.
void WriteCounts(void* out, std::uint16_t plain, std::uint16_t checkpoint) {
  auto* p = static_cast<std::uint8_t*>(out);
  KZ::Endian::big_put(p, plain, 2);
  KZ::Endian::big_put(p + 2, checkpoint, 2);
}

// Mirrors ReadEntry, and the offsets in both must change together. plain has to be the final
// number of plain entries, because it fixes where the checkpoint group begins.
void WriteEntry(void* out, std::uint16_t plain, std::uint32_t i, bool checkpoint, const Entry& e) {
  auto* p = static_cast<std::uint8_t*>(out) + kHeaderSize;
  if (!checkpoint) {
    p += kPlainSize * i;
  } else {
    p += kPlainSize * plain + kCheckpointSize * i;
    WriteGuid(p + 20, e.checkpoint);
  }
  WriteGuid(p, e.mission);
  KZ::Endian::big_put(p + 16, e.state, 4);
}

}  // namespace MissionRecord

// --- Mission ---

Mission::Mission() : Base(nullptr, 0) {
  // The manager stores the bare address, which is why the destructor has to take it out again.
  if (MissionManager* missions = Missions()) missions->RegisterMission(*this);
}

Mission::Mission(const Common::guid128_t& instanceId) : Base(&instanceId, 0) {
  // Without a record keeper the id is still the mission's.
  if (m_InstanceId.IsClear()) m_InstanceId = instanceId;
  if (MissionManager* missions = Missions()) missions->RegisterMission(*this);
}

Mission::Mission(const PXD::CAttributePacket& packet) : Base(packet) {
  if (MissionManager* missions = Missions()) missions->RegisterMission(*this);
}

Mission::~Mission() {
  // Comes first so that no stream notice is delivered to a handler that is being destroyed.
  UnlinkStream(kStreamEventMask);
  if (MissionManager* missions = Missions()) missions->UnRegisterMission(*this);
  // These seven ids are listened to, so their link to this handler must go along with the
  // registration. The six in the next loop are only sent and have no link to undo.
  for (PXD::CEventId* id : {&m_targetEvent, &m_setSucceedEvent, &m_setFailEvent, &m_setUnloadEvent, &m_quitEvent,
                            &m_unlockRequestEvent, &m_lockRequestEvent})
    Framework::Modules::ReleaseLinkedId(*this, *id);
  for (PXD::CEventId* id :
       {&m_succeedEvent, &m_failEvent, &m_unlockEvent, &m_lockEvent, &m_loadedEvent, &m_unloadedEvent})
    Framework::Modules::ReleaseRegisteredId(*id);
}

PXD::CAttributeHandler* Mission::MakeNew(const PXD::CAttributePacket& packet) { return new Mission(packet); }

bool Mission::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

// Unlock and lock requests are linked after the loop, since their defaults depend on other
// commands that may come later in the packet.
void Mission::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  Framework::Modules::ReadPlacementPose(packet, m_startPos, m_startQuat);
  const char* unlockName = nullptr;
  const char* lockName = nullptr;
  const char* unlockRequestName = nullptr;
  const char* lockRequestName = nullptr;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdMissionType: m_missionType = static_cast<MissionType>(it->GetAs_u32()); break;
      case kCmdDesignerFlags:
        // Replaces only the designer bits. Runtime bits such as active or complete survive a
        // repeated packet, and packet bits outside the mask are ignored.
        m_bmMissionFlags = (m_bmMissionFlags & ~kDesignerFlagsMask) | (it->GetAs_u32() & kDesignerFlagsMask);
        break;
      case kCmdDebugTitle: m_strDebugTitle.assign(it->GetAs_char_ptr() != nullptr ? it->GetAs_char_ptr() : ""); break;
      case kCmdTitle: m_title = it->GetAs_u32(); break;
      case kCmdFolderGuid: m_folderGuid = it->GetAs_PXDGUID(); break;
      case kCmdUnlockEvent:
        // The name is kept as well as registered, because it may serve below as the request name.
        unlockName = it->GetAs_char_ptr();
        Register(m_unlockEvent, unlockName);
        break;
      case kCmdLockEvent:
        lockName = it->GetAs_char_ptr();
        Register(m_lockEvent, lockName);
        break;
      case kCmdTargetEvent: Framework::Modules::RelinkMsg(*this, m_targetEvent, it->GetAs_char_ptr()); break;
      case kCmdSetSucceedEvent: Framework::Modules::RelinkMsg(*this, m_setSucceedEvent, it->GetAs_char_ptr()); break;
      case kCmdSetFailEvent: Framework::Modules::RelinkMsg(*this, m_setFailEvent, it->GetAs_char_ptr()); break;
      case kCmdSetUnloadEvent: Framework::Modules::RelinkMsg(*this, m_setUnloadEvent, it->GetAs_char_ptr()); break;
      case kCmdSucceedEvent: Register(m_succeedEvent, it->GetAs_char_ptr()); break;
      case kCmdFailEvent: Register(m_failEvent, it->GetAs_char_ptr()); break;
      case kCmdSucceedScoreEvent: m_succeedScoreEvent = it->GetAs_u32(); break;
      case kCmdFailScoreEvent: m_failScoreEvent = it->GetAs_u32(); break;
      case kCmdLoadedEvent: Register(m_loadedEvent, it->GetAs_char_ptr()); break;
      case kCmdUnloadedEvent: Register(m_unloadedEvent, it->GetAs_char_ptr()); break;
      case kCmdQuitEvent: Framework::Modules::RelinkMsg(*this, m_quitEvent, it->GetAs_char_ptr()); break;
      case kCmdUnlockRequestEvent: unlockRequestName = it->GetAs_char_ptr(); break;
      case kCmdLockRequestEvent: lockRequestName = it->GetAs_char_ptr(); break;
      default: break;
    }
  }
  // By default a mission listens to its own unlock and lock messages.
  if (unlockRequestName == nullptr || unlockRequestName[0] == '\0') unlockRequestName = unlockName;
  if (lockRequestName == nullptr || lockRequestName[0] == '\0') lockRequestName = lockName;
  // With neither a request name nor an own name in the packet, the existing link is left alone.
  // With the own name "A" and no request name, both ids stand for "A", a case HandleEvents detects
  // through NamesEqual.
  if (unlockRequestName != nullptr && unlockRequestName[0] != '\0')
    Framework::Modules::RelinkMsg(*this, m_unlockRequestEvent, unlockRequestName);
  if (lockRequestName != nullptr && lockRequestName[0] != '\0')
    Framework::Modules::RelinkMsg(*this, m_lockRequestEvent, lockRequestName);
}

// The message data lives in this stack frame, so a receiver that needs the mission later must copy
// the pointer out and not keep the data's address.
void Mission::SendWithSelf(const PXD::CEventId& id) {
  if (id.IsNull()) return;
  Framework::BasePtrMsgData data(this);
  PXD::SendMsg(id, &data);
}

// The first matching id takes the message, even when the mission's state then refuses the action.
// If the unlock request and the target event share a name, that message unlocks and does not also
// load.
void Mission::HandleEvents(PXD::CMsg& msg) {
  if (!m_unlockRequestEvent.IsNull() && msg.IsMsg(m_unlockRequestEvent)) {
    // When the request is the mission's own unlock message, Unlock must stay silent; otherwise the
    // other listeners would hear the same message twice.
    if (!IsComplete() && !IsUnlocked()) Unlock(!NamesEqual(m_unlockRequestEvent, m_unlockEvent));
    return;
  }
  if (!m_lockRequestEvent.IsNull() && msg.IsMsg(m_lockRequestEvent)) {
    // A running mission cannot be locked by message. Lock itself has no such test, so direct
    // callers must see to it themselves.
    if (!IsComplete() && !IsActive() && IsUnlocked()) Lock(!NamesEqual(m_lockRequestEvent, m_lockEvent));
    return;
  }
  if (!m_targetEvent.IsNull() && msg.IsMsg(m_targetEvent)) {
    if (CanLoad()) Load();
    return;
  }
  if (!m_setSucceedEvent.IsNull() && msg.IsMsg(m_setSucceedEvent)) {
    // A success already waiting for confirmation is not requested again. Overrides such as
    // HitMission's only set the awaiting bit, so IsComplete alone would not stop a repeat.
    if (!IsComplete() && (m_bmMissionFlags & kFlagSucceedAwaitingConfirm) == 0) RequestSucceed();
    return;
  }
  if (!m_setFailEvent.IsNull() && msg.IsMsg(m_setFailEvent)) {
    RequestFail(0);
    return;
  }
  if (!m_setUnloadEvent.IsNull() && msg.IsMsg(m_setUnloadEvent)) {
    Unload();
    return;
  }
  const bool loaded = msg.IsMsg(Framework::iMsgStreamLoadComplete);
  if (loaded || msg.IsMsg(Framework::iMsgStreamBeginUnload) || msg.IsMsg(Framework::iMsgStreamCancel)) {
    const auto* ev = static_cast<const Framework::StreamEvent*>(msg.pData);
    // Stream messages are shared by all streams, so the handle decides. A notice about another
    // stream falls through to the quit test and the base handler.
    if (m_hStream != 0 && ev != nullptr && ev->GetStreamHandle() == m_hStream) {
      if (loaded) {
        // Only the load notice is unlinked; begin-unload and cancel must still arrive for this
        // stream.
        UnlinkStream(Framework::STREAM_EV_LOAD_COMPLETE);
        LoadComplete();
      } else {
        // Unlinking has to precede clearing the handle, since UnlinkStream does nothing once
        // m_hStream is 0.
        UnlinkStream(kStreamEventMask);
        m_hStream = 0;
        // HasUnloaded runs only for an unload asked for through Unload. A cancelled load just
        // forgets the handle.
        if ((m_bmMissionFlags & kFlagUnloadRequested) != 0) {
          m_bmMissionFlags &= ~kFlagUnloadRequested;
          HasUnloaded();
        }
      }
      return;
    }
  }
  if (!m_quitEvent.IsNull() && msg.IsMsg(m_quitEvent)) {
    if (IsActive()) Quit();
    return;
  }
  Base::HandleEvents(msg);
}

// Leaves m_hStream as it is; a caller that is finished with the stream clears it afterwards.
void Mission::UnlinkStream(std::uint32_t mask) {
  if (m_hStream == 0) return;
  if (Framework::StreamManager* sm = Framework::StreamManager::GetSingletonPtr())
    sm->UnLinkStreamMsg(m_hStream, mask, *this);
}

// Stricter than Load, which refuses only a complete mission: the target event goes through this
// test, while a direct Load call does not need the mission unlocked.
bool Mission::CanLoad() { return IsUnlocked() && !IsComplete(); }

// A stream in the LOADED state still counts as loading; the wait ends with DISPATCHED. A handle
// the stream manager no longer knows counts as not loading.
bool Mission::IsLoading() const {
  if (m_hStream == 0) return false;
  const Framework::StreamManager* sm = Framework::StreamManager::GetSingletonPtr();
  const Framework::Stream* stream = sm != nullptr ? sm->StreamFromHandle(m_hStream) : nullptr;
  if (stream == nullptr) return false;
  return stream->m_status == Framework::STREAM_STATUS_QUEUED || stream->m_status == Framework::STREAM_STATUS_LOADING ||
         stream->m_status == Framework::STREAM_STATUS_LOADED;
}

void Mission::Load() {
  if (IsComplete()) return;
  // Drops what an earlier try left behind, so success can be requested and scored again. This
  // happens even when the stream turns out to be present already.
  m_bmMissionFlags &= ~(kFlagSucceedAwaitingConfirm | kFlagSucceedScoreIssued);
  // Without a folder there is nothing to wait for, so the mission becomes active before Load
  // returns. RestoreMission relies on this when it tests IsActive right after loading.
  if (m_folderGuid.IsClear()) {
    LoadComplete();
    return;
  }
  Framework::StreamManager* sm = Framework::StreamManager::GetSingletonPtr();
  if (sm == nullptr) {
    MissionReportChannel().Print("Missions: no stream manager, the mission's folder is not loaded\n");
    return;
  }
  // Keeps a folder that is queued, loading or present from being loaded twice. A stale handle or
  // another status goes on, and the new handle replaces the old one.
  if (const Framework::Stream* stream = m_hStream != 0 ? sm->StreamFromHandle(m_hStream) : nullptr) {
    const Framework::StreamStatus status = stream->m_status;
    if (status == Framework::STREAM_STATUS_QUEUED || status == Framework::STREAM_STATUS_LOADING ||
        status == Framework::STREAM_STATUS_LOADED || status == Framework::STREAM_STATUS_DISPATCHED)
      return;
  }
  // The stream manager takes 32-bit ids, so the 128-bit folder id is reduced first.
  const std::uint32_t id = Common::ToGuid32(m_folderGuid).m_data;
  m_hStream = sm->Load(Common::guid32_t(id), Framework::STREAM_PRIORITY_DEFAULT, 0);
  if (m_hStream != 0) {
    // From here the load runs on its own; the mission becomes active only when the load notice
    // reaches HandleEvents.
    sm->LinkStreamMsg(m_hStream, kStreamEventMask, *this);
    MissionReportChannel().Print("Missions: loading the mission folder %08X\n", id);
  } else {
    MissionReportChannel().Print("Missions: the mission folder %08X cannot be loaded\n", id);
  }
}

// Does nothing for a mission that is still loading, since it is not active yet, or when an unload
// is already under way.
void Mission::Unload() {
  if (!IsActive() || (m_bmMissionFlags & kFlagUnloadRequested) != 0) return;
  if (m_hStream != 0) {
    // Set before the call, so that a begin-unload notice sent from inside sm->Unload is already
    // recognized as requested.
    m_bmMissionFlags |= kFlagUnloadRequested;
    if (Framework::StreamManager* sm = Framework::StreamManager::GetSingletonPtr()) sm->Unload(m_hStream);
  } else {
    HasUnloaded();
  }
}

// One bit marks both success and failure; only the messages and score events tell them apart. The
// first outcome stands until ClearComplete. With notify false the bit changes silently, which
// restoring a save needs.
void Mission::SetComplete(bool success, bool notify) {
  if (IsComplete()) return;
  // Set before any message goes out, so a receiver that answers with another success or failure
  // request is turned away.
  m_bmMissionFlags |= kFlagComplete;
  if (!notify) return;
  if (success) {
    SendWithSelf(m_succeedEvent);
    if (m_succeedScoreEvent != 0) IssueSucceedScoreEvent();
  } else {
    SendWithSelf(m_failEvent);
    if (m_failScoreEvent != 0)
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(m_failScoreEvent);
  }
}

// Scores at most once until the issued bit is cleared. The bit is set even when there is no score
// keeper.
void Mission::IssueSucceedScoreEvent() {
  if ((m_bmMissionFlags & kFlagSucceedScoreIssued) != 0) return;
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(m_succeedScoreEvent);
  m_bmMissionFlags |= kFlagSucceedScoreIssued;
}

// Makes the mission playable again without touching the unlocked and active bits.
void Mission::ClearComplete() {
  m_bmMissionFlags &= ~(kFlagComplete | kFlagSucceedAwaitingConfirm | kFlagSucceedScoreIssued);
}

void Mission::Unlock(bool notify) {
  if (IsUnlocked()) return;
  // Set before the message is sent, so a receiver that calls Unlock again returns at once instead
  // of looping.
  m_bmMissionFlags |= kFlagUnlocked;
  MissionReportChannel().Print("Mission \"%s\": unlocked\n", m_strDebugTitle.c_str());
  if (notify && !m_unlockEvent.IsNull()) PXD::SendMsg(m_unlockEvent);
}

// A mission already locked sends nothing. During a restore the reset phase may lock it with a
// message, and the later Lock for a saved locked state is then silent.
void Mission::Lock(bool notify) {
  if (!IsUnlocked()) return;
  m_bmMissionFlags &= ~kFlagUnlocked;
  MissionReportChannel().Print("Mission \"%s\": locked\n", m_strDebugTitle.c_str());
  if (notify && !m_lockEvent.IsNull()) PXD::SendMsg(m_lockEvent);
}

// The base completes at once; an override may only mark the success and leave the rest to
// ConfirmComplete.
void Mission::RequestSucceed() { SetComplete(true, true); }

void Mission::RequestFail(std::uint32_t) {
  if (!IsComplete()) SetComplete(false, true);
}

// The issued bit is left standing until SetComplete has run, so a score given while the success
// was awaiting confirmation is not given twice. It is cleared afterwards.
void Mission::ConfirmComplete() {
  if (IsComplete()) return;
  m_bmMissionFlags &= ~kFlagSucceedAwaitingConfirm;
  SetComplete(true, true);
  m_bmMissionFlags &= ~kFlagSucceedScoreIssued;
}

// The mission stays incomplete, and because both bits go, success can be requested and scored
// again.
void Mission::DenyComplete() { m_bmMissionFlags &= ~(kFlagSucceedAwaitingConfirm | kFlagSucceedScoreIssued); }

void Mission::Quit() {
  if (IsComplete()) return;
  ClearDialogEvents();
  Unload();
}

// Empties the whole dialog queue, not only entries that came from this mission.
void Mission::ClearDialogEvents() {
  if (DialogEventQueue* dialog = DialogEventQueue::GetSingletonPtr()) dialog->m_events.Clear();
}

// Null when the element is not found, and also when it has no texture.
ZwTexture* Mission::HudBackground(const char* element) {
  const HUD::HUDRectElement* rect = HUD::HUDRectElement::FindElement(element);
  return rect != nullptr ? rect->m_tex : nullptr;
}

void Mission::LoadComplete() {
  if (IsActive()) return;
  MissionReportChannel().Print("Mission \"%s\": loaded\n", m_strDebugTitle.c_str());
  // Sent before the active bit is set, so receivers still find IsActive false at this point.
  SendWithSelf(m_loadedEvent);
  m_bmMissionFlags |= kFlagActive;
}

void Mission::HasUnloaded() {
  // Cleared before the message, so receivers of the unloaded event already see the mission as
  // inactive.
  m_bmMissionFlags &= ~kFlagActive;
  MissionReportChannel().Print("Mission \"%s\": unloaded\n", m_strDebugTitle.c_str());
  SendWithSelf(m_unloadedEvent);
}

// Returns false and leaves out untouched when no valid start pose is set.
bool Mission::GetStartMatrix(ZwMatrix& out) const {
  if ((m_bmMissionFlags & kFlagStartMatrixValid) == 0) return false;
  float m[4][4];
  Quat_ToMatrix34(m_startQuat, m);
  out.right = ZwV3d{m[0][0], m[0][1], m[0][2]};
  out.up = ZwV3d{m[1][0], m[1][1], m[1][2]};
  out.at = ZwV3d{m[2][0], m[2][1], m[2][2]};
  out.pos = m_startPos;
  return true;
}

void Mission::BuildPendingRewardText(std::uint32_t textId, std::uint32_t cash, std::uint32_t respect, String& out) {
  Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  String cashText, respectText, markup;
  // Clamped because the formatters take a signed int: 0x80000000 would turn negative, but becomes
  // 2147483647 here.
  const int cashValue = cash > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(cash);
  const int respectValue = respect > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(respect);
  if (locale != nullptr) {
    locale->FormatMoney(cashValue, cashText);
    locale->FormatNumber(respectValue, respectText);
  } else {
    cashText.format("%d", cashValue);
    respectText.format("%d", respectValue);
  }
  // Cash 500 with respect 0 takes the second form, {n:#id}{c:500} plus its closing text. When both
  // are 0, the last form shows a respect of zero. Text ids are printed as signed numbers, so
  // 0xF6425AAF appears as -163423569.
  if (cash != 0 && respect != 0)
    markup.format("{n:#%d}{c:%s}{r:%s}{#%d}", static_cast<int>(textId), cashText.c_str(), respectText.c_str(),
                  static_cast<int>(0xF6425AAFu));
  else if (cash != 0)
    markup.format("{n:#%d}{c:%s}{#%d}", static_cast<int>(textId), cashText.c_str(), static_cast<int>(0x523CB51Bu));
  else
    markup.format("{n:#%d}{r:%s}{#%d}", static_cast<int>(textId), respectText.c_str(), static_cast<int>(0x8C24DC42u));
  // Without a locale manager the caller gets the raw markup.
  if (locale != nullptr)
    locale->GetFormattedText(out, markup.c_str());
  else
    out.assign(markup);
}

// --- MissionManager ---

MissionManager::MissionManager(unsigned int capacity, KZ::Allocator::IAllocator* allocator, unsigned int category)
    : m_pAllocator(allocator != nullptr ? allocator : Common::DefaultIAllocator::GetSingletonPtr()),
      m_missionArray(capacity, m_pAllocator, KZ::TagValuePair{}) {
  // An identity placement, so GetPlayerSpawnMatrix has a usable matrix to copy even before an
  // override is set.
  m_playerSpawnOverride = ZwMatrix{};
  m_playerSpawnOverride.right = ZwV3d{1.0f, 0.0f, 0.0f};
  m_playerSpawnOverride.up = ZwV3d{0.0f, 1.0f, 0.0f};
  m_playerSpawnOverride.at = ZwV3d{0.0f, 0.0f, 1.0f};
  m_playerSpawnOverride.pos = ZwV3d{0.0f, 0.0f, 0.0f};
  // Balanced by the Release in the destructor. m_missionArray is constructed from m_pAllocator, so
  // the class must declare the allocator first.
  m_pAllocator->AddRef();
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, category);
  RegisterMsg(iMsgMissionReturnToCheckpoint, "iMsgMissionReturnToCheckpoint");
  RegisterMsg(iMsgStoryMissionSucceed, "iMsgMissionSucceed");
  RegisterMsg(iMsgMissionQuit, "iMsgMissionQuit");
  RegisterMsg(iMsgMissionShowingFailurePopup, "iMsgMissionShowingFailurePopup");
  RegisterMsg(iMsgStoryMissionUnload, "iMsgStoryMissionUnload");
  // Only registered here. The tick is linked while a restore is pending, so an idle manager does
  // no work per tick.
  RegisterMsg(m_systemTick, "iMsgSystemTick");
}

MissionManager::~MissionManager() {
  for (PXD::CEventId* id : {&iMsgMissionReturnToCheckpoint, &iMsgStoryMissionSucceed, &iMsgMissionQuit,
                            &iMsgMissionShowingFailurePopup, &iMsgStoryMissionUnload})
    UnRegisterMsg(*id);
  if (IsLinked(m_systemTick)) UnLinkMsg(m_systemTick);
  UnRegisterMsg(m_systemTick);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // The key is given up only if it still leads to this object; another manager may have
    // registered under it since.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  if (!m_restoreEvent.IsNull()) UnRegisterMsg(m_restoreEvent);
  // The block came from m_pAllocator, so it must be freed before the reference is released below.
  FreeRestoreBlock();
  // Missions that outlive the manager must not reach back into it.
  m_missionArray.Clear();
  m_pAllocator->Release();
}

void MissionManager::RegisterMission(Mission& mission) { m_missionArray.Add(&mission); }

void MissionManager::UnRegisterMission(Mission& mission) {
  const int at = m_missionArray.Find(&mission);
  if (at >= 0) m_missionArray.Delete(static_cast<std::uint32_t>(at));
  // The cast makes both sides Mission pointers, since the base part of a CheckpointMission may lie
  // at a different address. Clearing the pointer keeps it from dangling.
  if (m_pCheckpointMission != nullptr && static_cast<Mission*>(m_pCheckpointMission) == &mission)
    m_pCheckpointMission = nullptr;
}

// Runs through the whole list, so when an id occurs twice the last mission in the array wins. Null
// when none has it.
Mission* MissionManager::FindMission(const Common::guid128_t& id) const {
  Mission* found = nullptr;
  for (Mission* m : m_missionArray)
    if (m->GetInstanceId() == id) found = m;
  return found;
}

// Null only switches the override off through bit 0; the last matrix stays stored.
void MissionManager::SetPlayerSpawnMatrix(const ZwMatrix* matrix) {
  if (matrix != nullptr) {
    m_playerSpawnOverride = *matrix;
    m_missionManagerFlags |= 1u;
  } else {
    m_missionManagerFlags &= static_cast<std::uint16_t>(~1u);
  }
}

// Always writes out, so the return value alone tells whether the override applies.
bool MissionManager::GetPlayerSpawnMatrix(ZwMatrix& out) const {
  out = m_playerSpawnOverride;
  return (m_missionManagerFlags & 1u) != 0;
}

bool MissionManager::IsAnyMissionLoading() const {
  for (const Mission* m : m_missionArray)
    if (m->IsLoading()) return true;
  return false;
}

// Decides which of the two groups of the saved record a mission goes into.
bool MissionManager::IsCheckpointMission(Mission* mission) {
  return Framework::_QueryInterface<CheckpointMission>(mission, CheckpointMission::kClassId) != nullptr;
}

std::uint32_t MissionManager::GetNumCheckpointMissions() const {
  std::uint32_t n = 0;
  for (Mission* m : m_missionArray)
    if (IsCheckpointMission(m)) ++n;
  return n;
}

// Depends on the missions registered right now. If one is added before the store, the given buffer
// can be too small, which PersistableStore checks again.
std::uint32_t MissionManager::PersistableGetSize(std::uint32_t) {
  const std::uint32_t checkpoints = GetNumCheckpointMissions();
  return static_cast<std::uint32_t>(MissionRecord::SizeFor(m_missionArray.Size() - checkpoints, checkpoints));
}

void MissionManager::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  const std::uint32_t checkpoints = GetNumCheckpointMissions();
  const std::uint32_t plain = m_missionArray.Size() - checkpoints;
  // The counts are stored in 16 bits, so 65536 missions would be written as 0. On refusal the
  // buffer is left unwritten.
  if (buffer == nullptr || plain > 0xFFFFu || checkpoints > 0xFFFFu || size < PersistableGetSize(key)) {
    MissionReportChannel().Print("Missions: the saved record does not fit (%u bytes given)\n", size);
    return;
  }
  const auto n = static_cast<std::uint16_t>(plain);
  MissionRecord::WriteCounts(buffer, n, static_cast<std::uint16_t>(checkpoints));
  // Two separate indices sort one mixed list into the two groups: plain A, checkpoint C, plain B
  // become plain 0, checkpoint 0 and plain 1.
  std::uint32_t iPlain = 0, iCheckpoint = 0;
  for (Mission* m : m_missionArray) {
    // A mission still loading is saved as if it ran, so a restore starts it again.
    const bool running = m->IsLoading() || m->IsActive();
    MissionRecord::Entry e;
    e.mission = m->GetInstanceId();
    CheckpointMission* cp = Framework::_QueryInterface<CheckpointMission>(m, CheckpointMission::kClassId);
    bool storedUnlocked = false;
    if (cp != nullptr && running) {
      // A running checkpoint mission counts as active only while m_pCheckpointMission is set.
      // Otherwise it is saved as unlocked, and a restore makes it available without loading it.
      if (m_pCheckpointMission != nullptr) {
        if (const Checkpoint* current = cp->GetCheckpoint()) e.checkpoint = current->GetInstanceId();
      } else {
        storedUnlocked = true;
      }
    }
    // The order sets the priority: running comes before complete, and CanLoad is asked only when
    // neither holds.
    if (storedUnlocked)
      e.state = MissionRecord::kUnlocked;
    else if (running)
      e.state = MissionRecord::kActive;
    else if (m->IsComplete())
      e.state = MissionRecord::kComplete;
    else if (m->CanLoad())
      e.state = MissionRecord::kUnlocked;
    else
      e.state = MissionRecord::kLocked;
    if (cp != nullptr)
      MissionRecord::WriteEntry(buffer, n, iCheckpoint++, true, e);
    else
      MissionRecord::WriteEntry(buffer, n, iPlain++, false, e);
  }
}

// The allocator needs the size back, so block and size change together. Calling this with no block
// is harmless.
void MissionManager::FreeRestoreBlock() {
  if (m_pRestoreBlock != nullptr) m_pAllocator->Free(m_pRestoreBlock, m_restoreSize);
  m_pRestoreBlock = nullptr;
  m_restoreSize = 0;
}

// True means there is nothing left to wait for, including when the record is unusable or memory
// runs out, and doneEvent is then not sent. False means the work goes on over later ticks and
// doneEvent follows at the end.
bool MissionManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) {
  std::uint16_t plain = 0, checkpoints = 0;
  if (!MissionRecord::ReadCounts(data, size, plain, checkpoints)) {
    if (data != nullptr) MissionReportChannel().Print("Missions: a saved record of %u bytes is too short for its counts\n", size);
    return true;
  }
  // A restore still running is abandoned for the newer one.
  if (IsLinked(m_systemTick)) UnLinkMsg(m_systemTick);
  if (!m_restoreEvent.IsNull()) UnRegisterMsg(m_restoreEvent);
  FreeRestoreBlock();
  const auto bytes = static_cast<std::uint32_t>(MissionRecord::SizeFor(plain, checkpoints));
  m_pRestoreBlock = static_cast<std::uint8_t*>(m_pAllocator->Alloc(bytes, KZ::TagValuePair{}));
  if (m_pRestoreBlock == nullptr) {
    MissionReportChannel().Print("Missions: no memory to restore the saved record\n");
    return true;
  }
  // Copied because the restore may outlast this call, while data belongs to the caller. Only the
  // size the counts imply is taken.
  std::memcpy(m_pRestoreBlock, data, bytes);
  m_restoreSize = bytes;
  m_iMission = m_iCheckpointMission = m_restorePhase = 0;
  HitMissionGenerationSystem* hits = HitMissionGenerationSystem::GetSingletonPtr();
  if (hits != nullptr) {
    // The old hit has to go before the mark is raised, because ClearActiveMission lowers the mark.
    if (hits->IsMissionActive()) hits->ClearActiveMission(hits->GetActiveHitMission());
    hits->m_bHitFromSave = true;
  }
  FavorMissionManager* favors = FavorMissionManager::GetSingletonPtr();
  if (favors != nullptr) {
    if (favors->IsAnyMissionActive()) favors->ClearActiveMission(favors->GetActiveMission());
    favors->m_bFavorFromSave = true;
  }
  // The first pass runs at once, so a record that needs no unloading or loading finishes without
  // linking the tick.
  const bool finished = RestoreTick();
  if (finished) {
    FreeRestoreBlock();
  } else {
    LinkMsg(m_systemTick);
    // Kept for HandleEvents, which sends and then unregisters it when the last phase is through.
    m_restoreEvent = doneEvent;
  }
  if (hits != nullptr) hits->m_bHitFromSave = false;
  if (favors != nullptr) favors->m_bFavorFromSave = false;
  return finished;
}

void MissionManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_systemTick)) {
    // While RestoreTick returns false the link stays and the next tick continues the work. A
    // missing block also ends the restore.
    if (m_pRestoreBlock == nullptr || RestoreTick()) {
      if (IsLinked(m_systemTick)) UnLinkMsg(m_systemTick);
      FreeRestoreBlock();
      MissionReportChannel().Print("Missions: the saved mission states are restored\n");
      if (!m_restoreEvent.IsNull()) {
        PXD::SendMsg(m_restoreEvent);
        UnRegisterMsg(m_restoreEvent);
      }
    }
  }
}

// Walks the record once per phase: reset, wait for unloads, apply states, then wait for loads.
// Phases count up from 0 and kPhaseLoad must be the last. Several can pass in one call; a busy
// entry ends the call with false.
bool MissionManager::RestoreTick() {
  std::uint16_t plain = 0, checkpoints = 0;
  if (!MissionRecord::ReadCounts(m_pRestoreBlock, m_restoreSize, plain, checkpoints)) return true;
  for (;;) {
    bool busy = false;
    if (m_restorePhase == kPhaseLoad) {
      // Looks at every registered mission, not only those named in the record.
      busy = IsAnyMissionLoading();
    } else {
      while (!busy && m_iMission < plain) {
        const MissionRecord::Entry e = MissionRecord::ReadEntry(m_pRestoreBlock, plain, m_iMission, false);
        busy = RestoreMission(e.mission, e.state, nullptr);
        // The index stays on a busy entry. If entry 2 of 5 is busy, the next tick resumes at 2,
        // and entries 0 and 1 are not applied again.
        if (!busy) ++m_iMission;
      }
      while (!busy && m_iCheckpointMission < checkpoints) {
        const MissionRecord::Entry e = MissionRecord::ReadEntry(m_pRestoreBlock, plain, m_iCheckpointMission, true);
        busy = RestoreMission(e.mission, e.state, &e.checkpoint);
        if (!busy) ++m_iCheckpointMission;
      }
    }
    if (busy) return false;
    // Each phase starts again from the first entry of both groups.
    m_iMission = m_iCheckpointMission = 0;
    if (m_restorePhase == kPhaseLoad) return true;
    ++m_restorePhase;
  }
}

// True asks to be called again with the same entry; false means the entry is done for this phase.
// Entries whose mission is not registered count as done, so they cannot hold up the restore.
bool MissionManager::RestoreMission(const Common::guid128_t& id, std::uint32_t state,
                                    const Common::guid128_t* checkpointId) {
  Mission* m = FindMission(id);
  if (m == nullptr || m->IsQuitting()) return false;
  switch (m_restorePhase) {
    case kPhaseReset:
      if (m->IsComplete()) m->ClearComplete();
      // With a folder the unload finishes later through a stream notice, so the next phase waits
      // for IsActive to drop before any saved state is applied.
      if (m->IsActive()) m->Unload();
      if (m->IsUnlocked()) m->Lock(true);
      return false;
    case kPhaseWait: return m->IsActive();
    case kPhaseApply:
      switch (state) {
        case MissionRecord::kLocked: m->Lock(true); return false;
        case MissionRecord::kUnlocked: m->Unlock(true); return false;
        // Silent, so restoring a finished mission does not repeat its success message or score.
        case MissionRecord::kComplete: m->SetComplete(true, false); return false;
        case MissionRecord::kActive: {
          // Reached again on each tick until the mission runs. The first pass unlocks it and
          // starts the load, later passes stop at IsLoading, and once it is active the entry is
          // done.
          if (m->IsActive()) return false;
          if (m->IsLoading()) return true;
          m->Unlock(true);
          CheckpointMission* cp = Framework::_QueryInterface<CheckpointMission>(m, CheckpointMission::kClassId);
          // Without a usable checkpoint id the mission loads from its start.
          if (cp != nullptr && checkpointId != nullptr && !checkpointId->IsClear() && checkpointId->IsValid())
            cp->LoadToCheckpoint(*checkpointId);
          else
            m->Load();
          // A mission without a folder is active already and needs no further tick.
          return !m->IsActive();
        }
        default: return false;
      }
    default: return false;
  }
}

}  // namespace TULM::Modules

// The stream command entities.
#include "modules/streaming/stream_commands.h"

#include <new>

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/streaming/stream_enable_manager.h"
#include "modules/streaming/streaming_report.h"

namespace TULM::Modules {

namespace {

using Framework::StreamManager;
using Framework::Modules::ReleaseLinkedId;
using Framework::Modules::ReleaseRegisteredId;
using Framework::Modules::RelinkMsg;
using Framework::Modules::ReplaceRegistration;

// Packets are matched to classes by these hashes. Changing a class name string or the hash
// function stops the build here instead of leaving commands in the data unmatched.
static_assert(LoadStream::kClassId == 0x726DBFC6);
static_assert(UnloadStream::kClassId == 0x85B01E7F);
static_assert(WaitForStream::kClassId == 0x51F146F4);
static_assert(BindStreams::kClassId == 0x771643B6);
static_assert(EnableDisableStreams::kClassId == 0x585BCA8E);

// An event without data yields 0, which is also the value for no stream, so it can never match a
// bound parent.
std::uint32_t EventStreamHandle(const PXD::CMsg& msg) {
  const auto* ev = static_cast<const Framework::StreamEvent*>(msg.pData);
  return ev != nullptr ? ev->GetStreamHandle() : 0;
}

// These are the three events selected by kStreamLoadEvents, whose value 14 is the bits 2, 4 and 8.
bool IsStreamEvent(const PXD::CMsg& msg) {
  return msg.IsMsg(Framework::iMsgStreamLoadComplete) || msg.IsMsg(Framework::iMsgStreamCancel) ||
         msg.IsMsg(Framework::iMsgStreamBeginUnload);
}

}  // namespace

// --- LoadStream ---

LoadStream::LoadStream(const PXD::CAttributePacket& packet) : Base(packet) {}

LoadStream::~LoadStream() {
  // The stream link goes first, while the object is still whole, so that no stream event is left
  // addressed to a destroyed listener.
  UnLinkFromStream();
  ReleaseLinkedId(*this, m_targetName);
  ReleaseRegisteredId(m_loadedEvent);
}

PXD::CAttributeHandler* LoadStream::MakeNew(const PXD::CAttributePacket& packet) { return new LoadStream(packet); }

void LoadStream::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        // This id is linked because the entity listens for it. The loaded event of command 3 is
        // only sent, so it is registered without a link; the destructor releases each in its
        // matching way.
        RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case 1:
        m_strStreamName = it->GetAs_char_ptr();
        m_strStreamName.fix_file_path();
        break;
      case 2:
        m_priority = static_cast<float>(it->GetAs_u32());
        // The packet holds an integer while the manager takes a float. Without this command
        // kDefaultPriority stays in force.
        break;
      case 3:
        ReplaceRegistration(m_loadedEvent, it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
}

// May be called at any time: a zero handle means no link is held. The handle is cleared even when
// the manager is already gone, so a second call does nothing.
void LoadStream::UnLinkFromStream() {
  if (m_hStream == 0) return;
  if (StreamManager* sm = StreamManager::GetSingletonPtr()) sm->UnLinkStreamMsg(m_hStream, kStreamLoadEvents, *this);
  m_hStream = 0;
}

void LoadStream::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    // A repeated trigger gives up the previous link before loading again, so at most one stream is
    // listened to and m_hStream always names it.
    UnLinkFromStream();
    if (StreamManager* sm = StreamManager::GetSingletonPtr()) {
      m_hStream = sm->Load(m_strStreamName.c_str(), m_priority, 0, false, nullptr, nullptr);
      // A zero handle means the load gave no stream; nothing is linked and the loaded event will
      // not follow from this trigger.
      if (m_hStream != 0) sm->LinkStreamMsg(m_hStream, kStreamLoadEvents, *this);
    }
  } else if (msg.IsMsg(Framework::iMsgStreamLoadComplete)) {
    StreamingReportChannel().Print("LoadStream: \"%s\" loaded\n", m_strStreamName.c_str());
    // The link is dropped before the loaded event goes out. If a receiver triggers this entity
    // again during the send, the new handle and link are not torn down afterwards.
    UnLinkFromStream();
    Framework::Modules::SendNamingObject(m_loadedEvent, this, 0.0f);
    return;
  } else if (msg.IsMsg(Framework::iMsgStreamCancel) || msg.IsMsg(Framework::iMsgStreamBeginUnload)) {
    // A cancelled or unloading stream ends the watch without sending the loaded event. A new
    // trigger is needed to try again.
    UnLinkFromStream();
    return;
  }
  Base::HandleEvents(msg);
}

// --- UnloadStream ---

UnloadStream::UnloadStream(const PXD::CAttributePacket& packet) : Base(packet) {}

UnloadStream::~UnloadStream() { ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* UnloadStream::MakeNew(const PXD::CAttributePacket& packet) { return new UnloadStream(packet); }

void UnloadStream::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case 1:
        m_strStreamName = it->GetAs_char_ptr();
        m_strStreamName.fix_file_path();
        break;
      default:
        break;
    }
  }
}

void UnloadStream::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    if (StreamManager* sm = StreamManager::GetSingletonPtr()) {
      // The name is resolved to a handle and then to a stream at the time of the message, not when
      // attributes are read. A name with no current stream leaves nothing to unload.
      if (Framework::Stream* stream = sm->StreamFromHandle(sm->GetStreamHandle(m_strStreamName.c_str())))
        sm->Unload(stream);
    }
  }
  // The trigger is not consumed: Base sees each message, including the one just acted on.
  Base::HandleEvents(msg);
}

// --- WaitForStream ---

WaitForStream::WaitForStream(const PXD::CAttributePacket& packet) : Base(packet) {}

WaitForStream::~WaitForStream() {
  if (StreamManager* sm = StreamManager::GetSingletonPtr(); sm != nullptr && m_hWaitStream != 0)
    sm->UnLinkStreamMsg(m_hWaitStream, kStreamAllEvents, *this);
  // The pop depends only on the handle, not on the manager, so the pause is given back even if the
  // stream manager was destroyed first.
  if (m_hWaitStream != 0) PXD::MainLoop::Logic::PopPause(kPauseMask);
  m_hWaitStream = 0;
  ReleaseLinkedId(*this, m_inputEvent);
  ReleaseRegisteredId(m_successEvent);
}

PXD::CAttributeHandler* WaitForStream::MakeNew(const PXD::CAttributePacket& packet) {
  return new WaitForStream(packet);
}

void WaitForStream::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_inputEvent, it->GetAs_char_ptr());
        break;
      case 1:
        ReplaceRegistration(m_successEvent, it->GetAs_char_ptr());
        break;
      case 2:
        m_streamToTestGUID = guid32_t(it->GetAs_u32());
        break;
      default:
        break;
    }
  }
}

// Ends a wait exactly once. A nonzero m_hWaitStream stands for one link and one pushed pause, so
// the early return prevents popping a pause this entity does not hold.
void WaitForStream::StopWaiting() {
  if (m_hWaitStream == 0) return;
  if (StreamManager* sm = StreamManager::GetSingletonPtr()) sm->UnLinkStreamMsg(m_hWaitStream, kStreamLoadEvents, *this);
  m_hWaitStream = 0;
  PXD::MainLoop::Logic::PopPause(kPauseMask);
  StreamingReportChannel().Print("WaitForStream: stream 0x%08X ready; logic resumed\n", m_streamToTestGUID.m_data);
}

// Reached both when there was nothing to wait for and when a wait ends, so scripts get the same
// event either way. Without a success event nothing is sent.
void WaitForStream::Done() {
  if (m_successEvent.IsValid()) PXD::SendMsg(m_successEvent);
}

void WaitForStream::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_inputEvent)) {
    // A trigger while waiting keeps the one wait (and the one pause) it has.
    if (m_hWaitStream != 0) return;
    StreamManager* sm = StreamManager::GetSingletonPtr();
    const std::uint32_t handle = sm != nullptr ? sm->GetStreamHandle(m_streamToTestGUID) : 0;
    const Framework::Stream* stream = sm != nullptr ? sm->StreamFromHandle(handle) : nullptr;
    // No manager, an unknown stream or one already dispatched means no wait: the success event
    // goes out at once and the logic is never paused for a stream that cannot be watched.
    if (stream == nullptr || stream->m_status == Framework::STREAM_STATUS_DISPATCHED) {
      Done();
      return;
    }
    StreamingReportChannel().Print("WaitForStream: logic paused until stream 0x%08X is loaded\n",
                                   m_streamToTestGUID.m_data);
    // The pause, the handle and the link are set up together here, and StopWaiting undoes all
    // three.
    PXD::MainLoop::Logic::PushPause(kPauseMask);
    m_hWaitStream = handle;
    sm->LinkStreamMsg(handle, kStreamLoadEvents, *this);
    return;
  }
  // Cancel and begin unload end the wait as well as load complete. Otherwise the logic would stay
  // paused for a stream that is no longer coming.
  if (IsStreamEvent(msg)) {
    if (m_hWaitStream == 0) return;
    StopWaiting();
    Done();
    return;
  }
  Base::HandleEvents(msg);
}

// --- BindStreams ---

BindStreams::BindStreams(const PXD::CAttributePacket& packet) : Base(packet) {}

BindStreams::~BindStreams() {
  // Covers an entity destroyed before its parent's unload event arrived. If the event handler has
  // already unloaded the children, the flag stops a second round.
  if ((m_bindStreamFlags & kFlagChildrenUnloaded) == 0) UnloadChildren();
  if ((m_bindStreamFlags & kFlagLinked) != 0) {
    if (StreamManager* sm = StreamManager::GetSingletonPtr()) sm->UnLinkStreamMsg(kStreamUnloadEvents, *this);
  }
}

PXD::CAttributeHandler* BindStreams::MakeNew(const PXD::CAttributePacket& packet) { return new BindStreams(packet); }

void BindStreams::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  guid32_t parent{0};
  // Zero marks a slot as unused, so children whose command is missing are skipped by
  // IsStreamGuidAbsent below.
  guid32_t children[kMaxChildren] = {guid32_t(0), guid32_t(0), guid32_t(0), guid32_t(0), guid32_t(0), guid32_t(0)};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0) {
      parent = ToGuid32(it->GetAs_PXDGUID());
    } else if (command <= kMaxChildren) {
      // Commands 1 to 6 fill slots 0 to 5, so command 3 lands in children[2]. Higher commands are
      // ignored and cannot write past the array.
      children[command - 1] = ToGuid32(it->GetAs_PXDGUID());
    }
  }
  // Bound once: the links and the child loads are not repeated.
  if ((m_bindStreamFlags & kFlagLinked) != 0) return;
  StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm != nullptr) {
    // Without a parent command the children are bound to the stream this entity itself was loaded
    // from.
    m_hParentStream = IsStreamGuidAbsent(parent) ? Framework::SimManager::StreamHandleForEntity(this)
                                                 : sm->GetStreamHandle(parent);
  }
  if (sm == nullptr || m_hParentStream == 0) {
    // With no parent to follow there is nothing to bind, so the entity removes itself before any
    // link or child load is made.
    PXD::CEventHandler::Delete(this);
    return;
  }
  // No handle is given here, unlike the load links above, so HandleEvents has to compare each
  // event's stream with the parent.
  sm->LinkStreamMsg(kStreamUnloadEvents, *this, kLinkPriority);
  m_bindStreamFlags |= kFlagLinked;
  unsigned bound = 0;
  for (std::uint32_t i = 0; i < kMaxChildren; ++i) {
    if (IsStreamGuidAbsent(children[i])) continue;
    // A failed load leaves 0 in its slot; unloading and the gone check both skip it.
    m_arrhStream[i] = sm->Load(children[i], Framework::STREAM_PRIORITY_DEFAULT, 0);
    bound += m_arrhStream[i] != 0 ? 1u : 0u;
  }
  StreamingReportChannel().Print("BindStreams: %u child streams bound to stream %u\n", bound, m_hParentStream);
}

// The handles stay in the array after the unload calls, because ChildrenGone uses them to see when
// the streams have really left.
void BindStreams::UnloadChildren() {
  StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm == nullptr) return;
  for (std::uint32_t handle : m_arrhStream) {
    if (handle == 0) continue;
    if (Framework::Stream* stream = sm->StreamFromHandle(handle)) sm->Unload(stream);
  }
}

bool BindStreams::ChildrenGone() const {
  const StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm == nullptr) return true;
  for (std::uint32_t handle : m_arrhStream) {
    if (handle == 0) continue;
    const Framework::Stream* stream = sm->StreamFromHandle(handle);
    // A child counts as gone when its handle no longer finds a stream or the stream's status is
    // invalid. One child still present is enough to answer false.
    if (stream != nullptr && stream->m_status != Framework::STREAM_STATUS_INVALID) return false;
  }
  return true;
}

void BindStreams::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(Framework::iMsgStreamBeginUnload) || msg.IsMsg(Framework::iMsgStreamUnloading)) {
    if (m_hParentStream == 0 || EventStreamHandle(msg) != m_hParentStream) return;
    // Holds the parent back until its children are gone. With two children, the first event asks
    // both to unload; if one is still there the event is marked blocked. The next event skips the
    // unload, checks again and, once both are gone, lets the parent go and drops the link.
    if ((m_bindStreamFlags & kFlagChildrenUnloaded) == 0) {
      UnloadChildren();
      m_bindStreamFlags |= kFlagChildrenUnloaded;
    }
    if (ChildrenGone()) {
      if (StreamManager* sm = StreamManager::GetSingletonPtr()) sm->UnLinkStreamMsg(kStreamUnloadEvents, *this);
      m_bindStreamFlags &= ~kFlagLinked;
    } else {
      // pData cannot be null here: a null one would have given handle 0 above and failed the match
      // with the nonzero parent.
      static_cast<Framework::StreamEvent*>(msg.pData)->m_status = Framework::STREAM_EV_STATUS_BLOCKED;
    }
    return;
  }
  Base::HandleEvents(msg);
}

// --- EnableDisableStreams ---

EnableDisableStreams::EnableDisableStreams(const PXD::CAttributePacket& packet) : Base(packet) {}

EnableDisableStreams::~EnableDisableStreams() {
  // The forced states are released while m_arrStream still exists, since SetActiveState reads the
  // ids from it. The array is freed last.
  SetActiveState(false);
  ReleaseLinkedId(*this, m_activateEvent);
  ReleaseLinkedId(*this, m_deactivateEvent);
  delete[] m_arrStream;
}

PXD::CAttributeHandler* EnableDisableStreams::MakeNew(const PXD::CAttributePacket& packet) {
  return new EnableDisableStreams(packet);
}

void EnableDisableStreams::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // Ids are gathered in fixed buffers first, as the array's size is known only after the last
  // command. Only the first nEnable and nDisable entries are ever read.
  guid32_t enable[kMaxEnable];
  guid32_t disable[kMaxDisable];
  std::uint8_t nEnable = 0;
  std::uint8_t nDisable = 0;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0) {
      RelinkMsg(*this, m_activateEvent, it->GetAs_char_ptr());
    } else if (command == 1) {
      RelinkMsg(*this, m_deactivateEvent, it->GetAs_char_ptr());
    } else if (command >= 2 && command < 2 + kMaxEnable) {
      const guid32_t id(it->GetAs_u32());
      // A command given twice must not write past its group.
      if (!IsStreamGuidAbsent(id) && nEnable < kMaxEnable) enable[nEnable++] = id;
    } else if (command >= 7 && command < 7 + kMaxDisable) {
      const guid32_t id(it->GetAs_u32());
      if (!IsStreamGuidAbsent(id) && nDisable < kMaxDisable) disable[nDisable++] = id;
    } else if (command == 17) {
      m_enableDisableStreamFlags = static_cast<std::uint8_t>(it->GetAs_u32());
    } else if (command == 18) {
      const std::uint32_t value = it->GetAs_u32();
      // Values 0 and 1 become the masks 1 and 4. Another value leaves the context as it was.
      if (value == 0) m_context = kContext0;
      if (value == 1) m_context = kContext1;
    }
  }
  // Attributes read again replace the earlier list instead of adding to it.
  delete[] m_arrStream;
  m_arrStream = nullptr;
  m_nEnable = nEnable;
  m_nDisable = nDisable;
  if (nEnable + nDisable == 0) {
    PXD::CEventHandler::Delete(this);
    return;
  }
  m_arrStream = new (std::nothrow) guid32_t[nEnable + nDisable];
  if (m_arrStream == nullptr) {
    // The counts must be zeroed before the deletion: the destructor calls SetActiveState, which
    // would otherwise index a null array.
    m_nEnable = m_nDisable = 0;
    PXD::CEventHandler::Delete(this);
    return;
  }
  // One array holds both groups, enabled streams first. With 2 to enable and 3 to disable, indices
  // 0 and 1 are enabled and 2 to 4 disabled; SetActiveState relies on this order.
  for (std::uint8_t i = 0; i < nEnable; ++i) m_arrStream[i] = enable[i];
  for (std::uint8_t i = 0; i < nDisable; ++i) m_arrStream[nEnable + i] = disable[i];
}

void EnableDisableStreams::SetActiveState(bool active) {
  StreamEnableManager* manager = StreamEnableManager::GetSingletonPtr();
  if (manager == nullptr) return;
  if (m_nEnable + m_nDisable > 0) {
    StreamingReportChannel().Print("EnableDisableStreams: context 0x%X %s %u enabled and %u disabled streams\n",
                                   static_cast<unsigned>(m_context), active ? "forces" : "releases",
                                   static_cast<unsigned>(m_nEnable), static_cast<unsigned>(m_nDisable));
  }
  const auto f = m_enableDisableStreamFlags;
  for (std::uint32_t i = 0; i < std::uint32_t{m_nEnable} + m_nDisable; ++i) {
    const bool enable = i < m_nEnable;
    if (active) {
      // Each group has its own flag that holds back the load or unload attempt. With flags 0x2,
      // enabled streams get the attempt and disabled ones are forced without it. On release, one
      // flag covers both groups.
      const bool attempt = (f & (enable ? kFlagNoLoadOnEnable : kFlagNoUnloadOnDisable)) == 0;
      manager->ForceLoadEnable(m_context, m_arrStream[i], enable, attempt);
    } else {
      manager->ReleaseForceLoadEnable(m_context, m_arrStream[i], enable, (f & kFlagNoAttemptOnRelease) == 0);
    }
  }
}

void EnableDisableStreams::HandleEvents(PXD::CMsg& msg) {
  // If both events have the same id, activation wins and this entity never deactivates by message.
  if (msg.IsMsg(m_activateEvent)) {
    SetActiveState(true);
  } else if (msg.IsMsg(m_deactivateEvent)) {
    SetActiveState(false);
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules

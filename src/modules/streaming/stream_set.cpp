// Stream sets run by placed logic.
#include "modules/streaming/stream_set.h"

#include <new>

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/stream_set_manager.h"
#include "modules/streaming/streaming_report.h"

namespace TULM::Modules {

namespace {

using Framework::StreamSetManager;

// The id picks this class's attribute commands and answers QueryInterface; a changed hash stops
// the build here.
static_assert(StreamSet::kClassId == 0x9C326942);

bool IsUsable(const guid128_t& id) { return !id.IsClear() && id.IsValid(); }

}  // namespace

StreamSet::StreamSet(const PXD::CAttributePacket& packet) : Base(packet) {}

StreamSet::~StreamSet() {
  delete[] m_aStreamRef;
  m_aStreamRef = nullptr;
  m_nStreamRef = 0;
  UnlinkSetMessages();
  Framework::Modules::ReleaseLinkedId(*this, m_targetName);
  Framework::Modules::ReleaseLinkedId(*this, m_target);
}

PXD::CAttributeHandler* StreamSet::MakeNew(const PXD::CAttributePacket& packet) { return new StreamSet(packet); }

// A checkpoint finds its stage's set by instance id and asks for it by class.
bool StreamSet::QueryInterface(std::uint32_t interfaceId, void*& out) {
  // The pointer is passed as void*, so the caller must cast it back to exactly StreamSet.
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

// Collects the ids in a local list first, then replaces the old list as a whole. A packet without
// stream ids therefore empties it.
void StreamSet::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  guid128_t found[kMaxStreams];
  std::uint32_t count = 0;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0) {
      Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
    } else if (command == 1) {
      Framework::Modules::RelinkMsg(*this, m_target, it->GetAs_char_ptr());
    } else if (command >= 2 && command < 2 + kMaxStreams) {
      // Commands 2 to 11 carry the streams. Unusable and repeated ids are skipped and gaps close
      // up: A, A, none, B becomes {A, B} with a count of 2.
      const guid128_t id = it->GetAs_PXDGUID();
      // The count test keeps found within bounds when a packet repeats commands.
      if (!IsUsable(id) || count == kMaxStreams) continue;
      bool listed = false;
      for (std::uint32_t i = 0; i < count && !listed; ++i) listed = found[i] == id;
      if (!listed) found[count++] = id;
    }
  }
  if (count != m_nStreamRef) {
    delete[] m_aStreamRef;
    // If the allocation fails the count becomes 0, so pointer and count still agree.
    m_aStreamRef = count > 0 ? new (std::nothrow) guid128_t[count] : nullptr;
    m_nStreamRef = m_aStreamRef != nullptr ? count : 0;
  }
  for (std::uint32_t i = 0; i < m_nStreamRef; ++i) m_aStreamRef[i] = found[i];
}

void StreamSet::UnlinkSetMessages() {
  // Each is linked once (LinkMsgOnce).
  if (IsLinked(StreamSetManager::iMsgStreamSetLoadComplete)) UnLinkMsg(StreamSetManager::iMsgStreamSetLoadComplete);
  if (IsLinked(StreamSetManager::iMsgStreamSetLoadCancel)) UnLinkMsg(StreamSetManager::iMsgStreamSetLoadCancel);
}

// The completion message is linked before the set gets its streams, because it may arrive during
// that call. Flags still set afterwards mean that the load is pending.
void StreamSet::Activate() {
  LinkMsgOnce(StreamSetManager::iMsgStreamSetLoadComplete);
  m_completionFlags = 0;
  m_bActivating = true;
  ActivateSet(0, m_aStreamRef, m_nStreamRef);
  m_bActivating = false;
  if (m_completionFlags != 0) {
    LinkMsgOnce(StreamSetManager::iMsgStreamSetLoadCancel);
    return;
  }
  // Reached when nothing is left to wait for: the list is empty, there is no set 0, or the
  // completion already came inside ActivateSet.
  if (IsLinked(StreamSetManager::iMsgStreamSetLoadComplete)) UnLinkMsg(StreamSetManager::iMsgStreamSetLoadComplete);
  Complete();
}

void StreamSet::Complete() {
  StreamingReportChannel().Print("StreamSet: %u streams of set 0 loaded\n", m_nStreamRef);
  if (m_target.IsValid()) PXD::SendMsg(m_target);
}

void StreamSet::ActivateSet(std::uint32_t setIndex, guid128_t* streams, std::uint32_t count) {
  StreamSetManager* manager = StreamSetManager::GetSingletonPtr();
  StreamSetManager::Set* set = manager != nullptr ? manager->GetSet(setIndex) : nullptr;
  if (set == nullptr) return;
  // Raised before SetDesired, so a completion sent from within that call finds the bit to clear.
  // An empty list raises no bit but still replaces the set's content.
  if (count > 0) m_completionFlags |= SetBit(setIndex);
  set->SetDesired(streams, count);
}

void StreamSet::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    Activate();
    return;
  }
  if (msg.IsMsg(StreamSetManager::iMsgStreamSetLoadComplete)) {
    // The data word is the set index. From 32 on SetBit gives 0, so nothing is cleared.
    m_completionFlags &= ~SetBit(static_cast<std::uint32_t>(msg.GetDataWord()));
    if (m_completionFlags != 0 || m_bActivating) return;
    UnlinkSetMessages();
    Complete();
    return;
  }
  if (msg.IsMsg(StreamSetManager::iMsgStreamSetLoadCancel)) {
    // Giving the set new streams cancels the earlier request, which this
    // activation replaces: it keeps waiting.
    if (m_bActivating) return;
    // A cancelled load ends the wait without Complete, so m_target is not sent. The bit stays set
    // until the next Activate clears the flags.
    if ((m_completionFlags & SetBit(static_cast<std::uint32_t>(msg.GetDataWord()))) != 0) UnlinkSetMessages();
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules

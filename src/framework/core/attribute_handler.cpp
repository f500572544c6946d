/*
 * Issues run-time ids to attribute handlers on demand and links handlers into packet lists. The
 * ids come from one static bitmap in which a set bit means taken, while a handler keeps its own id
 * in the low bits of its flag word. The list links sit in the handlers, so a handler can unlink
 * itself without knowing its list, which the destructor relies on.
 */
#include "framework/core/attribute_handler.h"

#include <bit>

#include "framework/core/attribute_packet.h"
#include "platform/debug/debug_channel.h"

namespace PXD {

std::uint32_t CAttributeHandler::s_RuntimeIdArray[kNumRuntimeIds / 32] = {};
std::uint32_t CAttributeHandler::s_CurrentRuntimeID = 1;
IEntityRecords* CAttributeHandler::s_pEntityRecords = nullptr;

CAttributeHandler::~CAttributeHandler() {
  if ((m_flagsAndID & kFlagRecorded) != 0 && s_pEntityRecords != nullptr) s_pEntityRecords->Remove(this);
  // A handler must not stay in a packet list once it is gone.
  RemoveFromPacketEntityList();
  FreeRuntimeUID();
}

void CAttributeHandler::HandleAttributes(const CAttributePacket&) {}
void CAttributeHandler::HandleAttributesFromProxy(const CAttributePacket&) {}
void CAttributeHandler::DeActivate() {}

std::uint32_t CAttributeHandler::GetUID() {
  if ((m_flagsAndID & kFlagHasRuntimeId) != 0) return m_flagsAndID & kRuntimeIdMask;
  constexpr std::uint32_t kWords = kNumRuntimeIds / 32;
  // Set again on every search, because ResetRuntimeIDs clears this bit with the rest.
  s_RuntimeIdArray[0] |= 1u;  // id 0 is never issued
  const std::uint32_t start = (s_CurrentRuntimeID & kRuntimeIdMask) / 32;
  std::uint32_t word = start;
  std::uint32_t id = 0;
  bool found = false;
  do {
    if (s_RuntimeIdArray[word] != 0xFFFFFFFFu) {
      // The number of trailing set bits is the index of the lowest free one: word 2 holding
      // 0x00000007 gives 2 * 32 + 3 = id 67.
      id = word * 32 + static_cast<std::uint32_t>(std::countr_one(s_RuntimeIdArray[word]));
      found = true;
      break;
    }
    word = (word + 1) % kWords;
  } while (word != start);
  if (!found) {
    CAttributePacket::ReportChannel().Print("AttributeHandler: all %u run-time ids are in use; id 0 is shared\n",
                                            kNumRuntimeIds - 1);
  }
  s_CurrentRuntimeID = id;
  SetRuntimeID(id);
  s_RuntimeIdArray[id / 32] |= 1u << (id % 32);
  return id;
}

void CAttributeHandler::SetRuntimeID(std::uint32_t id) {
  m_flagsAndID = (m_flagsAndID & ~kRuntimeIdMask) | (id & kRuntimeIdMask) | kFlagHasRuntimeId;
}

void CAttributeHandler::FreeRuntimeUID() {
  if ((m_flagsAndID & kFlagHasRuntimeId) == 0) return;
  const std::uint32_t id = m_flagsAndID & kRuntimeIdMask;
  // Id 0 is the shared reserved id: freeing it frees nothing.
  if (id != 0) {
    s_RuntimeIdArray[id / 32] &= ~(1u << (id % 32));
    // The next search starts at this id's word and finds a free bit at once, though perhaps a
    // lower one.
    s_CurrentRuntimeID = id;
  }
  m_flagsAndID &= ~(kRuntimeIdMask | kFlagHasRuntimeId);
}

void CAttributeHandler::ResetRuntimeIDs() {
  for (std::uint32_t& word : s_RuntimeIdArray) word = 0;
  s_CurrentRuntimeID = 1;
}

void CAttributeHandler::RemoveFromPacketEntityList() {
  // The back link is the address of whatever points at this handler, the list head or the previous
  // handler's next field, so the first element needs no special case.
  if (m_pPrevNextHandlerFromPacket != nullptr) *m_pPrevNextHandlerFromPacket = m_pNextHandlerFromPacket;
  if (m_pNextHandlerFromPacket != nullptr) {
    m_pNextHandlerFromPacket->m_pPrevNextHandlerFromPacket = m_pPrevNextHandlerFromPacket;
  }
  m_pPrevNextHandlerFromPacket = nullptr;
  m_pNextHandlerFromPacket = nullptr;
}

AttributePacketEntityList::AttributePacketEntityList(CAttributePacket* packet) : m_ppHead(&packet->m_entityList) {}

void AttributePacketEntityList::InsertAtFront(CAttributeHandler* handler) {
  if (handler == nullptr) return;
  // Must precede the read of the head: if the handler is already first here, the old head would
  // link it to itself.
  handler->RemoveFromPacketEntityList();
  handler->m_pNextHandlerFromPacket = *m_ppHead;
  if (*m_ppHead != nullptr) (*m_ppHead)->m_pPrevNextHandlerFromPacket = &handler->m_pNextHandlerFromPacket;
  *m_ppHead = handler;
  handler->m_pPrevNextHandlerFromPacket = m_ppHead;
}

CAttributeHandler* AttributePacketEntityList::RemoveFront() {
  CAttributeHandler* first = *m_ppHead;
  if (first != nullptr) first->RemoveFromPacketEntityList();
  return first;
}

}  // namespace PXD

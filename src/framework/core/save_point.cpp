/*
 * Packs the state of registered persistables into one memory block and hands it back to them
 * later. Store goes through the registry twice, first to add up sizes and then to fill the blocks.
 * Restore walks the same blocks with a cursor held in the members, so the walk can stop while a
 * persistable is still working and go on when m_restoreEvent arrives in HandleEvents. A restore
 * that runs to its end passes through RestoreDone, which tells the caller. The blob and the
 * reference on its allocator are taken and given up together, so one is set exactly when the other
 * is.
 */
#include "framework/core/save_point.h"

#include <cstring>

#include "foundation/endian.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
namespace {

// Adds 3 and clears the two low bits: 5 gives 8, and 8 stays 8.
constexpr std::uint32_t RoundUp4(std::uint32_t n) { return (n + 3u) & ~3u; }
std::uint32_t Get32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
void Put32(std::uint8_t* p, std::uint32_t v) { KZ::Endian::big_put(p, v, 4); }

KZ::Core::Debug::Channel& ReportChannel() {
  static KZ::Core::Debug::Channel channel("SavePoint");
  return channel;
}

}  // namespace

SavePoint::SavePoint() { PXD::CEventHandler::RegisterMsg(m_restoreEvent, "iMsgSavePointPersistableRestore"); }

// Delegating registers the event even when the arguments are refused and the object stays without
// a blob, so the destructor can unregister it either way.
SavePoint::SavePoint(const char* data, std::uint32_t size, KZ::Allocator::IAllocator* allocator) : SavePoint() {
  if (data == nullptr || size == 0 || allocator == nullptr) return;
  allocator->AddRef();
  m_pData = static_cast<std::uint8_t*>(allocator->Alloc(size, KZ::TagValuePair{}));
  if (m_pData == nullptr) {
    // Gives back the reference taken above; the members stay null, so Free would not do it.
    allocator->Release();
    return;
  }
  std::memcpy(m_pData, data, size);
  m_pAllocator = allocator;
  m_nTotalBytes = size;
}

SavePoint::~SavePoint() {
  // A restore still waiting for an answer leaves the event linked, so the link goes before the id
  // itself is unregistered below.
  if (IsLinked(m_restoreEvent)) UnLinkMsg(m_restoreEvent);
  Free();
  PXD::CEventHandler::UnRegisterMsg(m_restoreEvent);
}

void SavePoint::Free() {
  // The block goes back first because that needs the allocator, which may not outlive the Release.
  if (m_pData != nullptr) m_pAllocator->Free(m_pData, m_nTotalBytes);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pData = nullptr;
  m_pAllocator = nullptr;
  m_nTotalBytes = 0;
  m_pCursor = nullptr;
  m_nRemaining = 0;
}

bool SavePoint::Store(KZ::Allocator::IAllocator* allocator, std::uint32_t mask) {
  Free();
  PersistableRegistry* registry = PersistableRegistry::GetSingletonPtr();
  if (registry == nullptr || allocator == nullptr) return true;
  const std::uint32_t count = registry->GetPersistableCount();
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t key = 0, categories = 0;
    IPersistable* p = nullptr;
    registry->GetPersistableByIndex(i, key, p, categories);
    if ((categories & mask) == 0 || p == nullptr) continue;
    // A persistable with 5 bytes to store adds 12 + 8 = 20 here.
    total += kBlockHeaderSize + RoundUp4(p->PersistableGetSize(key));
  }
  if (total == 0) return true;

  allocator->AddRef();
  // The extra 4 bytes hold the mask word in front of the first block.
  const std::uint32_t bytes = total + 4;
  m_pData = static_cast<std::uint8_t*>(allocator->Alloc(bytes, KZ::TagValuePair{}));
  if (m_pData == nullptr) {
    allocator->Release();
    return false;
  }
  m_pAllocator = allocator;
  m_nTotalBytes = bytes;
  // Cleared first: padding and anything a persistable leaves unwritten are
  // zeros, never stale memory, in the save file.
  std::memset(m_pData, 0, bytes);
  Put32(m_pData, mask);
  std::uint8_t* block = m_pData + 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t key = 0, categories = 0;
    IPersistable* p = nullptr;
    registry->GetPersistableByIndex(i, key, p, categories);
    if ((categories & mask) == 0 || p == nullptr) continue;
    const std::uint32_t size = p->PersistableGetSize(key);
    if (kBlockHeaderSize + RoundUp4(size) > static_cast<std::uint32_t>(m_pData + bytes - block)) {
      // A size that grew between the two questions: what does not fit is left out.
      ReportChannel().Print("SavePoint: persistable 0x%08X grew while storing; left out\n", key);
      continue;
    }
    Put32(block, key);
    Put32(block + 4, 0);
    Put32(block + 8, size);
    p->PersistableStore(key, block + kBlockHeaderSize, size);
    block += kBlockHeaderSize + RoundUp4(size);
  }
  return true;
}

bool SavePoint::IsWellFormed(const std::uint8_t* data, std::uint32_t size) {
  if (data == nullptr || size < 4) return false;
  std::uint32_t remaining = size - 4;
  const std::uint8_t* block = data + 4;
  while (remaining > 0) {
    if (remaining <= kBlockHeaderSize) return false;
    const std::uint32_t n = Get32(block + 8);
    // With 20 bytes remaining, 8 are left for data: n = 5 rounds up to 8 and fits, n = 9 fails.
    // The raw size is tested first because a huge one such as 0xFFFFFFFE rounds to 0 and would
    // pass the second test.
    if (n > remaining - kBlockHeaderSize || RoundUp4(n) > remaining - kBlockHeaderSize) return false;
    block += kBlockHeaderSize + RoundUp4(n);
    remaining -= kBlockHeaderSize + RoundUp4(n);
  }
  return true;
}

// The whole blob is checked before the first visit, so the visitor never sees the front part of a
// damaged one. The pointers it receives lead into `data` and last no longer than that does.
bool SavePoint::ForEachBlock(const std::uint8_t* data, std::uint32_t size, const BlockVisitor& visit) {
  if (!IsWellFormed(data, size)) return false;
  for (const std::uint8_t* block = data + 4; block < data + size;) {
    const std::uint32_t n = Get32(block + 8);
    visit(Get32(block), block + kBlockHeaderSize, n);
    block += kBlockHeaderSize + RoundUp4(n);
  }
  return true;
}

bool SavePoint::Restore(PXD::CEventId* completeEvent, std::uint32_t mask, CustomRestoreCb cb) {
  m_saveCompleteEvent = completeEvent;
  m_mask = mask;
  m_pCustomRestoreCb = cb;
  m_bRestoring = true;
  m_bRestoreFailed = false;
  // Linked before any persistable is called, so that an answer sent from inside the call can
  // already reach HandleEvents.
  LinkMsgOnce(m_restoreEvent);
  if (m_pData == nullptr) {
    ResetPersistables();
    return true;
  }
  // Possible only for a blob given to the constructor; one made by Store holds the mask word and
  // at least one header.
  if (m_nTotalBytes < 4) {
    RestoreDone(false);
    return false;
  }
  m_pCursor = m_pData + 4;
  m_nRemaining = m_nTotalBytes - 4;
  StartNextBlock();
  return !m_bRestoreFailed;
}

// True means the persistable has finished; false means it will send m_restoreEvent when it has,
// and the walk waits for that.
bool SavePoint::RestoreOne(IPersistable* p, std::uint32_t key, const void* data, std::uint32_t size) {
  if (m_pCustomRestoreCb != nullptr) return m_pCustomRestoreCb(p, key, data, size, m_restoreEvent);
  return p->PersistableRestore(key, data, size, m_restoreEvent);
}

// Loops for as long as the blocks finish at once and returns at the first that needs more time;
// HandleEvents then calls it again.
void SavePoint::StartNextBlock() {
  PersistableRegistry* registry = PersistableRegistry::GetSingletonPtr();
  for (;;) {
    if (m_nRemaining == 0) return RestoreDone(true);
    if (m_nRemaining <= kBlockHeaderSize) return RestoreDone(false);
    const std::uint32_t key = Get32(m_pCursor);
    const std::uint32_t size = Get32(m_pCursor + 8);
    if (size > m_nRemaining - kBlockHeaderSize || RoundUp4(size) > m_nRemaining - kBlockHeaderSize)
      return RestoreDone(false);
    const std::uint8_t* data = m_pCursor + kBlockHeaderSize;
    // Consumed before the call: an answer that comes later continues from
    // the next block.
    m_pCursor += kBlockHeaderSize + RoundUp4(size);
    m_nRemaining -= kBlockHeaderSize + RoundUp4(size);
    std::uint32_t categories = 0;
    IPersistable* p = registry != nullptr ? registry->FindPersistable(key, categories) : nullptr;
    // A block whose key is not registered, or whose categories miss the mask, is stepped over
    // without ending the restore.
    if (p == nullptr || (categories & m_mask) == 0) continue;
    if (!RestoreOne(p, key, data, size)) return;
    // An event handled during RestoreOne may have run the rest of the walk. Going round again
    // would find nothing remaining and send the completion a second time.
    if (!m_bRestoring) return;  // finished inside the call
  }
}

// A null pointer with size 0 is what tells a persistable to reset. The results are not looked at:
// the completion follows right after the loop, and a late answer is ignored because HandleEvents
// wants a blob and a running restore.
void SavePoint::ResetPersistables() {
  if (PersistableRegistry* registry = PersistableRegistry::GetSingletonPtr()) {
    for (std::uint32_t i = 0; i < registry->GetPersistableCount(); ++i) {
      std::uint32_t key = 0, categories = 0;
      IPersistable* p = nullptr;
      registry->GetPersistableByIndex(i, key, p, categories);
      if (p != nullptr && (categories & m_mask) != 0) RestoreOne(p, key, nullptr, 0);
    }
  }
  RestoreDone(true);
}

void SavePoint::RestoreDone(bool success) {
  if (!success) {
    ReportChannel().Print("SavePoint: blob of %u bytes whose block sizes do not add up; the restore ends there\n",
                          m_nTotalBytes);
  }
  m_bRestoreFailed = !success;
  // The state is settled before the message goes out, so a receiver that starts another restore at
  // once does not get its new cursor or flags overwritten.
  m_pCursor = nullptr;
  m_nRemaining = 0;
  m_bRestoring = false;
  UnLinkMsg(m_restoreEvent);
  if (m_saveCompleteEvent != nullptr) PXD::SendMsg(*m_saveCompleteEvent);
}

void SavePoint::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_restoreEvent) && m_pData != nullptr && m_bRestoring) StartNextBlock();
}

// Writes in place, so the blob's length, block order and stored mask stay as they were, and a
// persistable whose size has changed keeps its old bytes. A block that does not fit ends the walk;
// those refreshed before it keep their new data.
bool SavePoint::Splice(std::uint32_t mask) {
  PersistableRegistry* registry = PersistableRegistry::GetSingletonPtr();
  if (m_pData == nullptr || registry == nullptr || m_nTotalBytes < 4) return false;
  bool refreshed = false;
  std::uint8_t* block = m_pData + 4;
  std::uint32_t remaining = m_nTotalBytes - 4;
  while (remaining > kBlockHeaderSize) {
    const std::uint32_t key = Get32(block);
    const std::uint32_t size = Get32(block + 8);
    if (size > remaining - kBlockHeaderSize || RoundUp4(size) > remaining - kBlockHeaderSize) break;
    std::uint32_t categories = 0;
    IPersistable* p = registry->FindPersistable(key, categories);
    if (p != nullptr && (categories & mask) != 0 && p->PersistableGetSize(key) == size) {
      p->PersistableStore(key, block + kBlockHeaderSize, size);
      refreshed = true;
    }
    block += kBlockHeaderSize + RoundUp4(size);
    remaining -= kBlockHeaderSize + RoundUp4(size);
  }
  return refreshed;
}

// Both sizes are set even when null is returned. A blob of 100 bytes with a minSize of 256 gives
// bufferSize 256, dataSize 100 and 156 zeros at the end. The caller owns the block and needs
// bufferSize to free it through the same allocator.
void* SavePoint::CopyBuffer(std::uint32_t& bufferSize, std::uint32_t& dataSize, std::uint32_t minSize) {
  dataSize = m_nTotalBytes;
  bufferSize = m_nTotalBytes > minSize ? m_nTotalBytes : minSize;
  if (m_pData == nullptr || m_pAllocator == nullptr) return nullptr;
  auto* copy = static_cast<std::uint8_t*>(m_pAllocator->Alloc(bufferSize, KZ::TagValuePair{}));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, m_pData, m_nTotalBytes);
  std::memset(copy + m_nTotalBytes, 0, bufferSize - m_nTotalBytes);
  return copy;
}

}  // namespace TULM::Framework

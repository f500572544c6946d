/*
 * Keeps byte chunks keyed by object id and sub-id, and turns them into one flat big-endian blob
 * and back. Allocate, the lookups and the frees all work on a single list that owns the chunks,
 * and the spawn query looks in that same list for a marker chunk. A save asks for the size first,
 * which lets live objects refresh their chunks, and then stores; a restore empties the list and
 * refills it through Allocate.
 */
#include "framework/core/entity_data_manager.h"

#include <cstring>

#include "foundation/endian.h"
#include "framework/core/event_handler.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
namespace {

// 5 becomes 8 and 8 stays 8; a value above 0xFFFFFFFC wraps to 0, so an untrusted size needs its
// own bound check first.
constexpr std::uint32_t RoundUp4(std::uint32_t n) { return (n + 3u) & ~3u; }
std::uint32_t Get32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
void Put32(std::uint8_t* p, std::uint32_t v) { KZ::Endian::big_put(p, v, 4); }

KZ::Core::Debug::Channel& ReportChannel() {
  static KZ::Core::Debug::Channel channel("EntityDataManager");
  return channel;
}

}  // namespace

PXD::CEventId EntityDataManager::iMsgStoreEntity;

// Header and payload share one block, with the payload right behind the header where GetBuffer
// points. Only the header is set here, so the caller fills the payload.
EntityDataManager::Chunk* EntityDataManager::Chunk::Create(std::uint32_t size, KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr) return nullptr;
  void* block = allocator->Alloc(sizeof(Chunk) + size, KZ::TagValuePair{});
  if (block == nullptr) return nullptr;
  auto* chunk = static_cast<Chunk*>(block);
  chunk->m_nBytes = size;
  chunk->m_flags = 0;
  return chunk;
}

// The freed size is worked out from m_nBytes, so that field must keep its creation value for the
// chunk's whole life.
void EntityDataManager::Chunk::Delete(Chunk* chunk, KZ::Allocator::IAllocator* allocator) {
  if (chunk != nullptr && allocator != nullptr) allocator->Free(chunk, sizeof(Chunk) + chunk->m_nBytes);
}

EntityDataManager::EntityDataManager(std::uint32_t reserve, KZ::Allocator::IAllocator* allocator,
                                     std::uint32_t options, std::uint32_t categoryMask)
    : m_pAllocator(allocator), m_Options(options), m_categoryMask(categoryMask) {
  // This reference keeps the allocator alive until the destructor has handed back the last chunk.
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  m_GuidList.mArr.Reserve(reserve);
  PXD::CEventHandler::RegisterMsg(iMsgStoreEntity, "iMsgStoreEntity");
  if (auto* registry = PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistableKey, this, m_categoryMask);
  if (auto* sim = SimManager::GetSingletonPtr()) sim->AddSpawnFilter(*this);
}

EntityDataManager::~EntityDataManager() {
  if (auto* sim = SimManager::GetSingletonPtr()) sim->RemoveSpawnFilter(*this);
  if (auto* registry = PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // The key is given up only while it still leads to this object, so another persistable
    // registered under it stays in place.
    if (registry->FindPersistable(kPersistableKey, mask) == this) registry->UnRegisterPersistable(kPersistableKey);
  }
  // Must come before the allocator's Release, because the chunks are returned to it.
  FreeAll();
  PXD::CEventHandler::UnRegisterMsg(iMsgStoreEntity);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// An equal size returns the existing chunk with its bytes and flags untouched. Another size, say 8
// then 12, gives a fresh chunk with flags 0: the old bytes are lost and earlier pointers to it
// dangle.
EntityDataManager::Chunk* EntityDataManager::Allocate(std::uint32_t size, const guid128_t& id, int subID) {
  const DataKey key{id, subID};
  const int index = m_GuidList.FindIndex(key);
  if (index >= 0) {
    auto& record = m_GuidList.mArr[static_cast<unsigned>(index)];
    if (record.mData != nullptr && record.mData->GetSize() == size) return record.mData;
    Chunk::Delete(record.mData, m_pAllocator);
    record.mData = Chunk::Create(size, m_pAllocator);
    if (record.mData != nullptr) return record.mData;
    // The old chunk is already freed, so the key goes too rather than staying behind without data.
    m_GuidList.Remove(key);
    return nullptr;
  }
  Chunk* chunk = Chunk::Create(size, m_pAllocator);
  if (chunk == nullptr) return nullptr;
  if (Chunk** slot = m_GuidList.Insert(key)) *slot = chunk;
  return chunk;
}

EntityDataManager::Chunk* EntityDataManager::Get(const guid128_t& id, int subID) {
  const int index = m_GuidList.FindIndex(DataKey{id, subID});
  return index >= 0 ? m_GuidList.mArr[static_cast<unsigned>(index)].mData : nullptr;
}

const EntityDataManager::Chunk* EntityDataManager::Get(const guid128_t& id, int subID) const {
  const int index = m_GuidList.FindIndex(DataKey{id, subID});
  return index >= 0 ? m_GuidList.mArr[static_cast<unsigned>(index)].mData : nullptr;
}

void EntityDataManager::Free(const guid128_t& id, int subID) {
  const DataKey key{id, subID};
  const int index = m_GuidList.FindIndex(key);
  if (index < 0) return;
  // The list holds the owning pointer, so the chunk is deleted before its record is removed.
  Chunk::Delete(m_GuidList.mArr[static_cast<unsigned>(index)].mData, m_pAllocator);
  m_GuidList.Remove(key);
}

void EntityDataManager::FreeAll() {
  while (m_GuidList.Size() != 0) {
    const std::uint32_t last = m_GuidList.Size() - 1;
    Chunk::Delete(m_GuidList.mArr[last].mData, m_pAllocator);
    m_GuidList.mArr.pop_back();
  }
}

std::uint32_t EntityDataManager::PersistableGetSize(std::uint32_t) {
  // Live objects write their current state into their chunks first.
  PXD::SendMsg(iMsgStoreEntity);
  // Starts with the count word. One stored chunk of 5 bytes gives 4 + 28 + 8 = 40.
  std::uint32_t total = 4;
  for (std::uint32_t i = 0; i < m_GuidList.Size(); ++i) {
    const Chunk* chunk = m_GuidList.mArr[i].mData;
    if (chunk != nullptr && Stored(*chunk)) total += kRecordHeaderSize + RoundUp4(chunk->GetSize());
  }
  return total;
}

void EntityDataManager::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < 4) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Clearing everything up front supplies the zero padding after each payload and any unused tail.
  std::memset(out, 0, size);
  std::uint8_t* p = out + 4;
  std::uint32_t remaining = size - 4;
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < m_GuidList.Size(); ++i) {
    const auto& record = m_GuidList.mArr[i];
    const Chunk* chunk = record.mData;
    if (chunk == nullptr || !Stored(*chunk)) continue;
    const std::uint32_t bytes = kRecordHeaderSize + RoundUp4(chunk->GetSize());
    if (bytes > remaining) break;  // the size was asked before: nothing grows between
    for (int w = 0; w < 4; ++w) Put32(p + 4 * w, record.mKey.guid.m_data[w]);
    Put32(p + 16, static_cast<std::uint32_t>(record.mKey.subID));
    Put32(p + 20, chunk->GetSize());
    Put32(p + 24, chunk->GetFlags());
    std::memcpy(p + kRecordHeaderSize, chunk->GetBuffer(), chunk->GetSize());
    p += bytes;
    remaining -= bytes;
    ++count;
  }
  // Written last, so it counts just the records that went in, even when the loop stopped early.
  Put32(out, count);
}

// Every chunk goes first; then the records are read while they fit (each
// checked before it is read), so a damaged blob keeps the ones before the fault.
bool EntityDataManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  FreeAll();
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (in == nullptr || size < 4) return true;  // a reset
  const std::uint32_t count = Get32(in);
  const std::uint8_t* p = in + 4;
  std::uint32_t remaining = size - 4;
  std::uint32_t read = 0;
  for (; read < count && remaining >= kRecordHeaderSize; ++read) {
    const std::uint32_t n = Get32(p + 20);
    const std::uint32_t room = remaining - kRecordHeaderSize;
    // With 36 bytes remaining, room is 8: n = 5 pads to 8 and fits, n = 9 stops the loop. Testing
    // n itself first also catches sizes that RoundUp4 would wrap to 0.
    if (n > room || RoundUp4(n) > room) break;
    const guid128_t id(Get32(p), Get32(p + 4), Get32(p + 8), Get32(p + 12));
    const auto subID = static_cast<std::int32_t>(Get32(p + 16));
    // When no chunk can be made, the record is passed over but p still moves on, so the next one
    // is read from the right place. If a key repeats, the later record wins.
    if (Chunk* chunk = Allocate(n, id, subID)) {
      chunk->m_flags = Get32(p + 24);
      std::memcpy(chunk->GetBuffer(), p + kRecordHeaderSize, n);
    }
    p += kRecordHeaderSize + RoundUp4(n);
    remaining -= kRecordHeaderSize + RoundUp4(n);
  }
  if (read < count) {
    ReportChannel().Print("EntityDataManager: %u of %u records fit %u bytes; the rest is not restored\n", read, count,
                          size);
  }
  return true;
}

// The marker's presence decides, not its contents, so an empty chunk is enough. It can only turn a
// spawn down, never allow one already refused.
bool EntityDataManager::ShouldSpawn(bool shouldSpawn, const guid128_t& id) const {
  return Get(id, kGoneMarkerSubID) != nullptr ? false : shouldSpawn;
}

}  // namespace TULM::Framework

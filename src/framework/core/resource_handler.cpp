/*
 * Registers resource types and brings the bytes of a single asset from a stream into memory. Each
 * type record sits in its handler's linked list, which owns it, and in one hash table shared by
 * all handlers, which FindHandler searches by id. A load info either uses stream memory in place
 * or fills a block from an allocator, which it keeps referenced until the block is released or
 * handed over through OrphanData.
 */
#include "framework/core/resource_handler.h"

#include <cstring>

#include "engine/core/stream.h"
#include "foundation/hash.h"
#include "foundation/hash_table.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/resource_manager.h"
#include "platform/debug/debug_channel.h"

namespace PXD {

namespace {

struct TypeKey {
  const std::uint32_t& operator()(const CResourceTypeInfo* info) const { return info->m_typeID; }
};

using TypeTable = TULM::Common::IntrusiveHashTable<std::uint32_t, CResourceTypeInfo,
                                                   TULM::Common::CompareFunc<std::uint32_t>,
                                                   TULM::Common::HashFunc<std::uint32_t>, TypeKey>;

// Lives for the whole run; created on first use.
TypeTable& Types() {
  // Never deleted, so a handler destroyed during program exit can still take its types out of the
  // table.
  static TypeTable* table = new TypeTable(CResourceHandler::kTypeTableBuckets, false);
  return *table;
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = TOLOWER(static_cast<unsigned char>(*a));
    const int cb = TOLOWER(static_cast<unsigned char>(*b));
    // The difference is tested before the end of the string: "abc" and "abcd" part at 0 against
    // 'd', so neither is read past its terminator.
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// A type going away: its loaded resources let go of it first.
void DeleteType(CResourceTypeInfo* info) {
  CResourceManager::DetachType(info);
  // The record must still be alive here, as its m_typeID is the table key. Callers have already
  // unlinked it from the handler's list.
  Types().Remove(info);
  delete[] info->m_pTypeName;
  delete info;
}

}  // namespace

KZ::Core::Debug::Channel& CResourceHandler::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Resource");
  return channel;
}

// --- CResourceLoadInfo ---

void* CResourceHandler::CResourceLoadInfo::GetRawStreamData() const {
  if (m_pStream == nullptr || m_pStream->type != zwSTREAMMEMORY) return nullptr;
  const ZwStreamMemory& m = m_pStream->Type.memory;
  // The position is checked first so that nSize - position cannot go below zero. With nSize 100
  // and position 80, 20 bytes remain, and an m_dataSize of 24 gives null.
  if (m.memBlock == nullptr || m.position > m.nSize || m_dataSize > m.nSize - m.position) return nullptr;
  return m.memBlock + m.position;
}

void* CResourceHandler::CResourceLoadInfo::BindResourceData(KZ::Allocator::IAllocator* allocator,
                                                            const KZ::TagValuePair& tags, int headerSize) {
  void* raw = GetRawStreamData();
  // A resident asset is used where it lies: nothing is allocated, no header space is added and
  // m_pData stays null, so OrphanData later returns false. The stream's memory has to outlive the
  // asset.
  if ((m_flags & kFlagResident) != 0 && raw != nullptr) return raw;
  if (headerSize < 0 || m_pData != nullptr) {
    ReportChannel().Print("Resource: cannot bind the data of a %s asset (header size %d%s)\n",
                          m_pTypeName != nullptr ? m_pTypeName : "?", headerSize,
                          m_pData != nullptr ? ", already bound" : "");
    return nullptr;
  }
  if (allocator == nullptr) allocator = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  // A header of 16 and 100 data bytes make a block of 116; m_pData keeps its start and the caller
  // gets start + 16.
  const std::size_t header = static_cast<std::size_t>(headerSize);
  const std::size_t size = header + m_dataSize;
  auto* block = static_cast<std::uint8_t*>(allocator->Alloc(size, tags));
  if (block == nullptr) {
    ReportChannel().Print("Resource: no memory for %s bytes of a %s asset\n", KZ::Core::Debug::DecimalText(size).c_str(),
                          m_pTypeName != nullptr ? m_pTypeName : "?");
    return nullptr;
  }
  if (raw != nullptr) {
    std::memcpy(block + header, raw, m_dataSize);
  } else if (m_pStream == nullptr || ZwStreamRead(m_pStream, block + header, m_dataSize) != m_dataSize) {
    ReportChannel().Print("Resource: the stream holds fewer than %u bytes of a %s asset\n", m_dataSize,
                          m_pTypeName != nullptr ? m_pTypeName : "?");
    // The members are not set yet, so ReleaseResourceData would not find this block and it has to
    // be freed here.
    allocator->Free(block, size);
    return nullptr;
  }
  // The reference keeps the allocator alive as long as the block; ReleaseResourceData drops it
  // again.
  allocator->AddRef();
  m_pAllocator = allocator;
  m_pData = block;
  m_blockSize = size;
  return block + header;
}

bool CResourceHandler::CResourceLoadInfo::OrphanData(void*& data, KZ::Allocator::IAllocator*& allocator) {
  std::size_t size = 0;
  return OrphanData(data, allocator, size);
}

// Hands over the block together with the allocator reference taken when it was bound, so the
// receiver must free the block and then release the allocator. The data pointer is the start of
// the block, header included. With nothing bound the outputs are left unchanged.
bool CResourceHandler::CResourceLoadInfo::OrphanData(void*& data, KZ::Allocator::IAllocator*& allocator,
                                                     std::size_t& blockSize) {
  if (m_pData == nullptr) return false;
  data = m_pData;
  allocator = m_pAllocator;
  blockSize = m_blockSize;
  OrphanResourceData();
  return true;
}

void CResourceHandler::CResourceLoadInfo::ReleaseResourceData() {
  if (m_pData != nullptr && m_pAllocator != nullptr) {
    // Free comes before Release, since Release may drop the last reference and destroy the
    // allocator.
    m_pAllocator->Free(m_pData, m_blockSize);
    m_pAllocator->Release();
  }
  OrphanResourceData();
}

void CResourceHandler::CResourceLoadInfo::OrphanResourceData() {
  m_pData = nullptr;
  m_pAllocator = nullptr;
  m_blockSize = 0;
}

// --- CResourceHandler ---

CResourceHandler::CResourceHandler() : m_pHandledTypeList(nullptr) {}

CResourceHandler::~CResourceHandler() {
  while (m_pHandledTypeList != nullptr) {
    CResourceTypeInfo* info = m_pHandledTypeList;
    // The next pointer is read before DeleteType destroys the record that holds it.
    m_pHandledTypeList = info->m_pNextHandledTypeInfo;
    DeleteType(info);
  }
}

CResourceTypeInfo* CResourceHandler::AddHandledResourceType(const char* typeName, int requiresNames,
                                                           std::uint8_t unloadDelay) {
  if (typeName == nullptr || typeName[0] == '\0') return nullptr;
  if (unloadDelay > CResourceTypeInfo::kMaxUnloadDelay) {
    ReportChannel().Print("Resource: type %s asks for unload delay %u; using %u\n", typeName, unloadDelay,
                          CResourceTypeInfo::kMaxUnloadDelay);
    unloadDelay = CResourceTypeInfo::kMaxUnloadDelay;
  }
  const std::size_t length = std::strlen(typeName);
  char* name = new char[length + 1];
  std::memcpy(name, typeName, length + 1);

  auto* info = new CResourceTypeInfo;
  info->m_pHandler = this;
  info->m_pTypeName = name;
  info->m_typeID = TULM::Common::HashString_SDBM(typeName);
  info->m_bRequiresNames = requiresNames != 0 ? 1 : 0;
  info->m_unloadDelay = unloadDelay;
  // New types go to the head of the list and a repeated name is not refused, so
  // RemoveHandledResourceType takes the newest match first.
  info->m_pNextHandledTypeInfo = m_pHandledTypeList;
  info->m_pHashNext = nullptr;
  m_pHandledTypeList = info;
  Types().CreateEntry(info, info->m_typeID % Types().m_numBins);
  return info;
}

bool CResourceHandler::RemoveHandledResourceType(const char* typeName) {
  if (typeName == nullptr) return false;
  // Walks the links rather than the records, so unlinking the head and unlinking a later record
  // are the same assignment.
  for (CResourceTypeInfo** link = &m_pHandledTypeList; *link != nullptr; link = &(*link)->m_pNextHandledTypeInfo) {
    CResourceTypeInfo* info = *link;
    if (!EqualIgnoringCase(info->m_pTypeName, typeName)) continue;
    *link = info->m_pNextHandledTypeInfo;
    DeleteType(info);
    return true;
  }
  return false;
}

CResourceTypeInfo* CResourceHandler::FindHandler(std::uint32_t typeId) { return Types().FindEntry(typeId); }

}  // namespace PXD

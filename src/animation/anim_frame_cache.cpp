/*
 * Keeps decoded frames in one ring of bytes and finds them again through a chained hash table. An
 * entry sits either on the free list or on both the age list and one hash chain. The age list runs
 * in the order in which the write position will meet the frames, so evicting from its head frees
 * the bytes just ahead of that position. A miss in CacheFrame drives the rest: it may steal
 * entries, advances the write offset and links the new entry before the caller has filled it.
 */
#include "animation/anim_frame_cache.h"

#include <new>

#include "foundation/hash.h"

namespace KZ::WQT {

namespace {
// Frame sizes are multiples of 32 bytes, so a 16-byte aligned base keeps each frame in the ring
// 16-byte aligned.
constexpr std::uintptr_t kRingAlignment = 16;
}

AnimFrameCache::AnimFrameCache(KZ::Allocator::IAllocator* allocator, unsigned int maxEntries, unsigned int bufferSize,
                               unsigned int blendStackFrames)
    : m_pAllocator(allocator), m_MaxFrameListEntries(maxEntries), m_BufferSize(bufferSize) {
  m_pAllocator->AddRef();
  ChrCntl_AnimFrame_CreateBlendStack(static_cast<int>(blendStackFrames), m_pAllocator);
  // Zero sizes still allocate one element, and the destructor repeats the same rule so that the
  // sizes it frees match.
  void* entries = m_pAllocator->Alloc(sizeof(AnimFrameListEntry) * (maxEntries == 0 ? 1 : maxEntries),
                                      KZ::TagValuePair{});
  m_pFrameListBuffer = new (entries) AnimFrameListEntry[maxEntries == 0 ? 1 : maxEntries]();
  m_pCurBuffer = static_cast<std::uint8_t*>(
      KZ::Allocator::AllocByTags(*m_pAllocator, bufferSize == 0 ? 1 : bufferSize, false, kRingAlignment));
  ClearCache();
}

AnimFrameCache::~AnimFrameCache() {
  m_pAllocator->Free(m_pCurBuffer, m_BufferSize == 0 ? 1 : m_BufferSize);
  m_pAllocator->Free(m_pFrameListBuffer,
                     sizeof(AnimFrameListEntry) * (m_MaxFrameListEntries == 0 ? 1 : m_MaxFrameListEntries));
  ChrCntl_AnimFrame_DestroyBlendStack();
  m_pAllocator->Release();
}

void AnimFrameCache::ClearCache() {
  for (AnimFrameListEntry*& head : m_HashTable) head = nullptr;
  m_pFreeList = nullptr;
  // Running from the last index down leaves entry 0 at the head. With no entries the list stays
  // empty and CacheFrame reports misses with no room.
  for (std::uint32_t i = m_MaxFrameListEntries; i-- > 0;) {
    m_pFrameListBuffer[i].m_pNext = m_pFreeList;
    m_pFreeList = &m_pFrameListBuffer[i];
  }
  m_NumFreeEntries = m_MaxFrameListEntries;
  m_pCurList = m_pCurListTail = nullptr;
  m_NumActiveEntries = m_NumRequests = m_NumCacheHits = m_NumCacheMisses = m_NumHashWalks = 0;
  m_CurBufferOffset = 0;
  m_StolenLeftOver = 0;
}

unsigned AnimFrameCache::GetHashTableIndex(const AnimFrameKey& key) {
  // The hash runs over the key's first three words as stored big-endian.
  std::uint8_t bytes[12];
  const std::uint32_t words[3] = {key.m_id1, key.m_id2, static_cast<std::uint32_t>(key.m_FrameNum)};
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * b));
  // The shift leaves the top 10 bits of a 32-bit hash, 0 to 1023, one value per bucket. Frames
  // that differ only in bone count share a bucket and are told apart by the full key comparison.
  return TULM::Common::HashMem_SDBM(bytes, sizeof(bytes)) >> 22;
}

AnimFrameListEntry* AnimFrameCache::FindFrameEntry(const AnimFrameKey& key, unsigned bucket) {
  for (AnimFrameListEntry* e = m_HashTable[bucket]; e != nullptr; e = e->m_pNextInHashList) {
    if (e->m_Key == key) return e;
    ++m_NumHashWalks;
  }
  return nullptr;
}

void AnimFrameCache::AddToHashTable(AnimFrameListEntry* entry, unsigned bucket) {
  entry->m_pPrevInHashList = nullptr;
  entry->m_pNextInHashList = m_HashTable[bucket];
  if (m_HashTable[bucket] != nullptr) m_HashTable[bucket]->m_pPrevInHashList = entry;
  m_HashTable[bucket] = entry;
}

// The key must stay unchanged while the entry is linked, because a chain head finds its bucket by
// hashing the key again.
void AnimFrameCache::RemoveEntryFromHashTable(AnimFrameListEntry* entry) {
  if (entry->m_pPrevInHashList != nullptr)
    entry->m_pPrevInHashList->m_pNextInHashList = entry->m_pNextInHashList;
  else
    m_HashTable[GetHashTableIndex(entry->m_Key)] = entry->m_pNextInHashList;
  if (entry->m_pNextInHashList != nullptr) entry->m_pNextInHashList->m_pPrevInHashList = entry->m_pPrevInHashList;
  entry->m_pNextInHashList = entry->m_pPrevInHashList = nullptr;
}

void AnimFrameCache::Unlink(AnimFrameListEntry* entry) {
  if (entry->m_pPrev != nullptr)
    entry->m_pPrev->m_pNext = entry->m_pNext;
  else
    m_pCurList = entry->m_pNext;
  if (entry->m_pNext != nullptr)
    entry->m_pNext->m_pPrev = entry->m_pPrev;
  else
    m_pCurListTail = entry->m_pPrev;
  entry->m_pNext = entry->m_pPrev = nullptr;
}

void AnimFrameCache::AppendToAgeList(AnimFrameListEntry* entry) {
  entry->m_pNext = nullptr;
  entry->m_pPrev = m_pCurListTail;
  if (m_pCurListTail != nullptr)
    m_pCurListTail->m_pNext = entry;
  else
    m_pCurList = entry;
  m_pCurListTail = entry;
}

std::uint32_t AnimFrameCache::StealSpace() {
  AnimFrameListEntry* oldest = m_pCurList;
  Unlink(oldest);
  RemoveEntryFromHashTable(oldest);
  oldest->m_pNext = m_pFreeList;
  m_pFreeList = oldest;
  ++m_NumFreeEntries;
  --m_NumActiveEntries;
  return oldest->m_NumBytes;
}

std::uint32_t AnimFrameCache::AllocBufferSpace(std::uint32_t size) {
  if (size > m_BufferSize - m_CurBufferOffset) {
    // Wrap: the last lap's tail end stays valid and moves behind the rest.
    const std::uint8_t* writeAt = m_pCurBuffer + m_CurBufferOffset;
    // The count stops the loop after one pass: if every entry lies ahead of the write position,
    // appending would bring each to the head again without end.
    for (std::uint32_t n = m_NumActiveEntries; n > 0 && m_pCurList != nullptr && m_pCurList->m_pBuffer >= writeAt;
         --n) {
      AnimFrameListEntry* e = m_pCurList;
      Unlink(e);
      AppendToAgeList(e);
    }
    m_CurBufferOffset = 0;
    m_StolenLeftOver = 0;
  }
  if (m_StolenLeftOver < size) {
    std::uint32_t freed = 0;
    const std::uint8_t* writeAt = m_pCurBuffer + m_CurBufferOffset;
    // Entries behind the write position belong to the current lap and are not taken by this loop.
    // For example, a need of 1024 bytes with two 640-byte frames ahead evicts both and leaves 256
    // bytes for the next request.
    while (m_StolenLeftOver + freed < size && m_pCurList != nullptr && m_pCurList->m_pBuffer >= writeAt)
      freed += StealSpace();
    if (freed != 0) m_StolenLeftOver = m_StolenLeftOver + freed - size;
  } else {
    m_StolenLeftOver -= size;
  }
  const std::uint32_t at = m_CurBufferOffset;
  m_CurBufferOffset += size;
  return at;
}

bool AnimFrameCache::CacheFrame(unsigned id1, unsigned id2, int frameNum, int numBones, ChrCntl_AnimFrame** out) {
  ++m_NumRequests;
  const AnimFrameKey key{id1, id2, frameNum, numBones};
  const unsigned bucket = GetHashTableIndex(key);
  if (AnimFrameListEntry* e = FindFrameEntry(key, bucket)) {
    // A hit does not move the entry on the age list, since that order must follow ring positions.
    ++m_NumCacheHits;
    *out = reinterpret_cast<ChrCntl_AnimFrame*>(e->m_pBuffer);
    return true;
  }
  ++m_NumCacheMisses;
  *out = nullptr;
  if (numBones < 0 || numBones > ChrCntl_Skeleton_s::kMaxBones) return false;
  const std::uint32_t size = FrameBytes(numBones);
  // A frame the ring cannot hold is decoded elsewhere and not kept.
  if (size > m_BufferSize) return false;
  // Out of entries: the oldest gives its entry (and its space) up.
  if (m_pFreeList == nullptr) {
    if (m_pCurList == nullptr) return false;
    StealSpace();
  }
  const std::uint32_t at = AllocBufferSpace(size);
  // Taken only after AllocBufferSpace, which may push stolen entries onto the head of the free
  // list.
  AnimFrameListEntry* e = m_pFreeList;
  m_pFreeList = e->m_pNext;
  --m_NumFreeEntries;
  e->m_pBuffer = m_pCurBuffer + at;
  e->m_NumBytes = size;
  e->m_Key = key;
  AppendToAgeList(e);
  ++m_NumActiveEntries;
  AddToHashTable(e, bucket);
  *out = reinterpret_cast<ChrCntl_AnimFrame*>(e->m_pBuffer);
  return false;
}

}  // namespace KZ::WQT

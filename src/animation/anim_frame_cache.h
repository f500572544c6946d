#pragma once
// Recently decoded packed frames, kept in one fixed ring and handed out
// again for the same motion, frame and bone count. Entries are evicted
// oldest first. The cache also owns the frame stack.
#include <cstdint>

#include "animation/anim_frame.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace KZ::WQT {

struct AnimFrameKey {
  std::uint32_t m_id1;
  std::uint32_t m_id2;
  std::int32_t m_FrameNum;
  std::int32_t m_NumBones;

  bool operator==(const AnimFrameKey&) const = default;
};

struct AnimFrameListEntry {
  AnimFrameListEntry* m_pNext;
  AnimFrameListEntry* m_pPrev;
  AnimFrameKey m_Key;
  std::uint8_t* m_pBuffer;
  std::uint32_t m_NumBytes;
  AnimFrameListEntry* m_pNextInHashList;
  AnimFrameListEntry* m_pPrevInHashList;
};

class AnimFrameCache : public Singleton<AnimFrameCache> {
 public:
  static constexpr int kHashBuckets = 1024;

  AnimFrameCache(KZ::Allocator::IAllocator* allocator, unsigned int maxEntries, unsigned int bufferSize,
                 unsigned int blendStackFrames);
  ~AnimFrameCache() override;

  // True and the cached frame on a hit. On a miss, false and room for the
  // new frame, which the caller fills at once; out is null when the frame
  // cannot be cached (larger than the ring).
  bool CacheFrame(unsigned id1, unsigned id2, int frameNum, int numBones, ChrCntl_AnimFrame** out);
  void ClearCache();

  static std::uint32_t FrameBytes(int numBones) { return static_cast<std::uint32_t>(numBones) * 32u + 32u; }
  static unsigned GetHashTableIndex(const AnimFrameKey& key);

  KZ::Allocator::IAllocator* m_pAllocator;
  std::uint32_t m_MaxFrameListEntries;
  AnimFrameListEntry* m_pFrameListBuffer;
  AnimFrameListEntry* m_pFreeList = nullptr;
  AnimFrameListEntry* m_pCurList = nullptr;
  AnimFrameListEntry* m_pCurListTail = nullptr;
  std::uint32_t m_NumFreeEntries = 0;
  std::uint8_t* m_pCurBuffer;
  std::uint32_t m_BufferSize;
  std::uint32_t m_CurBufferOffset = 0;
  std::uint32_t m_StolenLeftOver = 0;
  AnimFrameListEntry* m_HashTable[kHashBuckets] = {};
  std::uint32_t m_NumActiveEntries = 0;
  std::uint32_t m_NumRequests = 0;
  std::uint32_t m_NumCacheHits = 0;
  std::uint32_t m_NumCacheMisses = 0;
  std::uint32_t m_NumHashWalks = 0;

 private:
  AnimFrameListEntry* FindFrameEntry(const AnimFrameKey& key, unsigned bucket);
  void AddToHashTable(AnimFrameListEntry* entry, unsigned bucket);
  void RemoveEntryFromHashTable(AnimFrameListEntry* entry);
  std::uint32_t AllocBufferSpace(std::uint32_t size);
  std::uint32_t StealSpace();
  void Unlink(AnimFrameListEntry* entry);
  void AppendToAgeList(AnimFrameListEntry* entry);
};

}  // namespace KZ::WQT

#pragma once
// Skeleton filters: bone masks, one bit per bone slot (bit i is bit i & 31 of
// word i >> 5, set = connected); frames' own 131-bit filters; dynamic subtree
// filters of a view; the combination of a motion's filter with the skeleton
// and secondary filters into per-bone flags; and the 8-entry cache of
// combinations.
#include <bit>
#include <cstdint>

#include "animation/chr_cntl_data.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

struct ChrCntl_AnimViewInfo_s;

namespace KZ::WQT {

using Flags8 = std::uint8_t;
// Bone flags: the motion holds data for the bone; the caller wants it.
inline constexpr Flags8 kBoneEvaluated = 0x01;
inline constexpr Flags8 kBoneExtracted = 0x02;

class SkeletonFilter {
 public:
  SkeletonFilter(std::uint32_t* buffer, int boneCount) : m_buffer(buffer), m_boneCount(boneCount) {}

  static int WordCount(int boneCount) { return (boneCount + 31) >> 5; }
  static SkeletonFilter* Alloc(int boneCount, KZ::Allocator::IAllocator* allocator);
  static void Free(SkeletonFilter* filter, KZ::Allocator::IAllocator* allocator);

  void Connect(int bone) { m_buffer[bone >> 5] |= 1u << (bone & 31); }
  void Disconnect(int bone) { m_buffer[bone >> 5] &= ~(1u << (bone & 31)); }
  bool IsConnected(int bone) const { return (m_buffer[bone >> 5] >> (bone & 31) & 1u) != 0; }
  // How many of the bones below `end` are connected: a bone's index among
  // the entries of a frame that holds only the connected ones.
  int CountConnected(int end) const {
    int n = 0;
    for (int w = 0; w < (end >> 5); ++w) n += std::popcount(m_buffer[w]);
    if ((end & 31) != 0) n += std::popcount(m_buffer[end >> 5] & ((1u << (end & 31)) - 1u));
    return n;
  }
  void DisconnectAll();
  // Copies the source's words; the bone count stays (callers set it first).
  SkeletonFilter& operator=(const SkeletonFilter& other);
  SkeletonFilter(const SkeletonFilter&) = delete;

  std::uint32_t* m_buffer;
  std::int32_t m_boneCount;
};

bool operator==(const SkeletonFilter& a, const SkeletonFilter& b);

template <int N>
class StaticSkeletonFilterRef {
 public:
  static constexpr int kWords = (N + 31) >> 5;

  StaticSkeletonFilterRef() : m_filter(m_buffer, N) {}
  StaticSkeletonFilterRef(const StaticSkeletonFilterRef& other) : m_filter(m_buffer, N) { *this = other; }
  StaticSkeletonFilterRef& operator=(const StaticSkeletonFilterRef& other) {
    if (this != &other) {
      for (int i = 0; i < kWords; ++i) m_buffer[i] = other.m_buffer[i];
      m_filter.m_boneCount = other.m_filter.m_boneCount;
    }
    return *this;
  }

  std::uint32_t m_buffer[kWords] = {};
  SkeletonFilter m_filter;
};

// Every frame's own filter: bones 0-129 and the root motion at bit 130.
using ChrCntl_AnimFrameSFRef = StaticSkeletonFilterRef<131>;
inline constexpr int kRootMotionBit = 130;

// Walks a filter bit by bit.
class SkeletonFilterCursor {
 public:
  explicit SkeletonFilterCursor(const SkeletonFilter* filter) : m_filter(filter), m_pSlot(filter->m_buffer) {}
  void Advance() {
    if (++m_bitPos == 32) {
      m_bitPos = 0;
      ++m_pSlot;
    }
  }
  bool IsConnected() const { return (*m_pSlot >> m_bitPos & 1u) != 0; }

  const SkeletonFilter* m_filter;
  const std::uint32_t* m_pSlot;
  int m_bitPos = 0;
};

// A character's stored filter (its bytes a little-endian bit string) read
// into a frame filter; bits beyond 131 are not kept.
void SkeletonFilter_FromStored(const StoredSkeletonFilter_s* stored, ChrCntl_AnimFrameSFRef* out);

// Filters of the subtree below each root bone of a view, built on first use.
class DynamicSkeletonFilterRef {
 public:
  static DynamicSkeletonFilterRef* Alloc(int count, KZ::Allocator::IAllocator* allocator);
  static void Free(DynamicSkeletonFilterRef* ref, KZ::Allocator::IAllocator* allocator);

  void Activate(const ChrCntl_AnimViewInfo_s* animView, int boneIndex, bool includeOwner);
  SkeletonFilter* GetFilter() const;

  std::int32_t m_filterIndex = -1;
  std::int32_t m_filterCount = 0;
  SkeletonFilter** m_filterList = nullptr;
  KZ::Allocator::IAllocator* m_allocator = nullptr;
};

// Combines a primary filter with the skeleton (bones of bind type 1) and
// secondary filters into per-bone flags and the target filter;
// numEvaluatedBones is one past the last extracted bone.
void FrameUtil_CombineSkeletonFilters(int& numEvaluatedBones, int& numExtractedBones, Flags8* targetFlags,
                                      SkeletonFilter* targetFilter, const ChrCntl_Skeleton_s* currentSkeleton,
                                      const SkeletonFilter* primaryFilter, const SkeletonFilter** secondaryFilters,
                                      int numSecondaryFilters);

class SkeletonFilterCache : public Singleton<SkeletonFilterCache> {
 public:
  static constexpr int kNumEntries = 8;

  struct CacheEntry {
    std::int32_t m_NumSkeletonBones = 0;
    std::int32_t m_FilterID = 0;
    std::int32_t m_SkeletonID = 0;
    std::uint32_t m_RequestNumber = 0;
    std::int32_t m_NumEvaluated = 0;  // 0: unused
    std::int32_t m_NumExtracted = 0;
    Flags8 m_Flags[ChrCntl_Skeleton_s::kMaxBones] = {};
    ChrCntl_AnimFrameSFRef m_SkeletonFilter;
  };

  struct CacheParms_s {
    std::int32_t* pNumEvaluated;
    std::int32_t* pNumExtracted;
    ChrCntl_AnimFrameSFRef* pSkeletonFilter;
    Flags8* pFlags;
  };

  explicit SkeletonFilterCache(KZ::Allocator::IAllocator* allocator);
  ~SkeletonFilterCache() override;

  // True on a hit (the entry's result copied to parms); on a miss the
  // entry is claimed and the caller stores its result with UpdateCacheEntry.
  bool CacheSkeletonFilter(int filterId, int skeletonId, int numBones, const CacheParms_s& parms,
                           unsigned& entryHandle);
  void UpdateCacheEntry(unsigned& entryHandle, const CacheParms_s& parms);

  KZ::Allocator::IAllocator* m_pAllocator;
  CacheEntry* m_pCacheEntries;
  std::uint32_t m_NumRequests = 0;
  std::uint32_t m_NumCacheHits = 0;
  std::uint32_t m_NumCacheMisses = 0;
};

}  // namespace KZ::WQT

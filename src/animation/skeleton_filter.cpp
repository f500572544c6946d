/*
 * Builds bit masks that pick bones of a skeleton, merges them into per-bone flags and counts, and
 * caches the merged results. A dynamic filter reference holds one subtree mask per root bone, made
 * when that root is first activated. A cache lookup either copies a stored result out or claims an
 * entry, and after a miss the caller stores its result through the returned handle. Memory is
 * freed with sizes recomputed from the bone and filter counts, so these must not change after
 * allocation.
 */
#include "animation/skeleton_filter.h"

#include <algorithm>
#include <new>

#include "animation/chr_cntl_character.h"
#include "animation/chr_cntl_view.h"

namespace KZ::WQT {

SkeletonFilter* SkeletonFilter::Alloc(int boneCount, KZ::Allocator::IAllocator* allocator) {
  const int words = WordCount(boneCount);
  auto* buffer = static_cast<std::uint32_t*>(allocator->Alloc(sizeof(std::uint32_t) * words, KZ::TagValuePair{}));
  std::fill(buffer, buffer + words, 0u);
  void* p = allocator->Alloc(sizeof(SkeletonFilter), KZ::TagValuePair{});
  return new (p) SkeletonFilter(buffer, boneCount);
}

void SkeletonFilter::Free(SkeletonFilter* filter, KZ::Allocator::IAllocator* allocator) {
  if (filter == nullptr) return;
  allocator->Free(filter->m_buffer, sizeof(std::uint32_t) * WordCount(filter->m_boneCount));
  filter->~SkeletonFilter();
  allocator->Free(filter, sizeof(SkeletonFilter));
}

void SkeletonFilter::DisconnectAll() { std::fill(m_buffer, m_buffer + WordCount(m_boneCount), 0u); }

SkeletonFilter& SkeletonFilter::operator=(const SkeletonFilter& other) {
  // The target keeps its own bone count, so its buffer must have room for all of other's words.
  if (this != &other) std::copy(other.m_buffer, other.m_buffer + WordCount(other.m_boneCount), m_buffer);
  return *this;
}

// Whole words are compared, so bits past the bone count must be clear in both filters for equal
// bones to match.
bool operator==(const SkeletonFilter& a, const SkeletonFilter& b) {
  return a.m_boneCount == b.m_boneCount &&
         std::equal(a.m_buffer, a.m_buffer + SkeletonFilter::WordCount(a.m_boneCount), b.m_buffer);
}

void SkeletonFilter_FromStored(const StoredSkeletonFilter_s* stored, ChrCntl_AnimFrameSFRef* out) {
  const int bones = std::clamp<int>(stored->m_boneCount, 0, kRootMotionBit + 1);
  const std::uint8_t* bytes = stored->m_buffer.get();
  // The count is set first because DisconnectAll clears only the words it covers, and the loop
  // below ORs bytes into them. For 37 bones it reads 5 bytes, the fifth landing in the low byte of
  // word 1, where the mask 0x1F keeps bones 32 to 36.
  out->m_filter.m_boneCount = bones;
  out->m_filter.DisconnectAll();
  // The bit string reads little-endian whatever the host's byte order.
  for (int i = 0; i < (bones + 7) >> 3; ++i)
    out->m_buffer[i >> 2] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i & 3));
  // Bits past the count stay clear, so filters compare by their bones only.
  if ((bones & 31) != 0) out->m_buffer[bones >> 5] &= (1u << (bones & 31)) - 1u;
}

DynamicSkeletonFilterRef* DynamicSkeletonFilterRef::Alloc(int count, KZ::Allocator::IAllocator* allocator) {
  count = std::max(count, 0);
  void* p = allocator->Alloc(sizeof(DynamicSkeletonFilterRef), KZ::TagValuePair{});
  auto* ref = new (p) DynamicSkeletonFilterRef;
  ref->m_filterCount = count;
  ref->m_allocator = allocator;
  // Room for one pointer is allocated even for an empty list; Free repeats the same max to pass
  // the matching size.
  ref->m_filterList =
      static_cast<SkeletonFilter**>(allocator->Alloc(sizeof(SkeletonFilter*) * std::max(count, 1), KZ::TagValuePair{}));
  std::fill(ref->m_filterList, ref->m_filterList + count, nullptr);
  return ref;
}

void DynamicSkeletonFilterRef::Free(DynamicSkeletonFilterRef* ref, KZ::Allocator::IAllocator* allocator) {
  if (ref == nullptr) return;
  for (int i = 0; i < ref->m_filterCount; ++i) SkeletonFilter::Free(ref->m_filterList[i], allocator);
  allocator->Free(ref->m_filterList, sizeof(SkeletonFilter*) * std::max(ref->m_filterCount, 1));
  ref->~DynamicSkeletonFilterRef();
  allocator->Free(ref, sizeof(DynamicSkeletonFilterRef));
}

// With parents -1, 0, 1, 1, 0 and boneIndex 1, bones 2 and 3 join, bone 4 does not, and bone 1
// joins only with includeOwner. A mask already built is reused as it is, so includeOwner counts
// only when a root is first activated.
void DynamicSkeletonFilterRef::Activate(const ChrCntl_AnimViewInfo_s* animView, int boneIndex, bool includeOwner) {
  m_filterIndex = boneIndex;
  // A root beyond the list has no slot to build into.
  if (boneIndex >= m_filterCount) m_filterIndex = -1;
  if (m_filterIndex < 0 || m_filterList[boneIndex] != nullptr) return;
  SkeletonFilter* filter = SkeletonFilter::Alloc(m_filterCount, m_allocator);
  if (includeOwner) filter->Connect(boneIndex);
  // Parents come before their bones, so one pass collects the subtree.
  for (int bone = boneIndex; bone < m_filterCount; ++bone) {
    const int parent = ChrCntl_AnimView_GetBoneParent(animView, bone);
    // Direct children match by index, so they join even when the owner is left out; deeper bones
    // join through a parent already in the mask.
    if (parent == boneIndex || (parent >= 0 && parent < bone && filter->IsConnected(parent))) filter->Connect(bone);
  }
  m_filterList[boneIndex] = filter;
}

SkeletonFilter* DynamicSkeletonFilterRef::GetFilter() const {
  return m_filterIndex < 0 ? nullptr : m_filterList[m_filterIndex];
}

// A bone is marked evaluated when the primary filter holds it, and extracted when it also has
// bindType 1 and is in each secondary filter. numEvaluatedBones is one past the last extracted
// bone, not a count: extracting bones 0, 2 and 5 gives 6 evaluated and 3 extracted.
void FrameUtil_CombineSkeletonFilters(int& numEvaluatedBones, int& numExtractedBones, Flags8* targetFlags,
                                      SkeletonFilter* targetFilter, const ChrCntl_Skeleton_s* currentSkeleton,
                                      const SkeletonFilter* primaryFilter, const SkeletonFilter** secondaryFilters,
                                      int numSecondaryFilters) {
  numEvaluatedBones = 0;
  numExtractedBones = 0;
  targetFilter->DisconnectAll();
  int range = std::min<int>({targetFilter->m_boneCount, currentSkeleton->numBones, primaryFilter->m_boneCount,
                             ChrCntl_Skeleton_s::kMaxBones});
  // The shortest filter limits the range; flags past it stay as they were.
  for (int s = 0; s < numSecondaryFilters; ++s) range = std::min(range, secondaryFilters[s]->m_boneCount);
  const ChrCntl_Bone_s* bones = currentSkeleton->bones.get();
  for (int i = 0; i < range; ++i) {
    targetFlags[i] &= static_cast<Flags8>(~(kBoneEvaluated | kBoneExtracted));
    if (!primaryFilter->IsConnected(i)) continue;
    targetFlags[i] |= kBoneEvaluated;
    if (bones[i].bindType != 1) continue;
    bool all = true;
    for (int s = 0; s < numSecondaryFilters && all; ++s) all = secondaryFilters[s]->IsConnected(i);
    if (!all) continue;
    targetFlags[i] |= kBoneExtracted;
    targetFilter->Connect(i);
    numEvaluatedBones = i + 1;
    ++numExtractedBones;
  }
}

SkeletonFilterCache::SkeletonFilterCache(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  m_pAllocator->AddRef();
  void* p = m_pAllocator->Alloc(sizeof(CacheEntry) * kNumEntries, KZ::TagValuePair{});
  m_pCacheEntries = new (p) CacheEntry[kNumEntries];
}

SkeletonFilterCache::~SkeletonFilterCache() {
  for (int i = 0; i < kNumEntries; ++i) m_pCacheEntries[i].~CacheEntry();
  m_pAllocator->Free(m_pCacheEntries, sizeof(CacheEntry) * kNumEntries);
  m_pAllocator->Release();
}

// On a miss the outputs of parms are left untouched and the claimed entry has its new key but not
// yet its result, so UpdateCacheEntry must follow before the next lookup.
bool SkeletonFilterCache::CacheSkeletonFilter(int filterId, int skeletonId, int numBones, const CacheParms_s& parms,
                                              unsigned& entryHandle) {
  int hit = -1;
  int unused = -1;
  int oldest = -1;
  for (int i = 0; i < kNumEntries; ++i) {
    const CacheEntry& e = m_pCacheEntries[i];
    // A zero m_NumEvaluated marks an entry as empty, so a stored result with that count is not
    // found again.
    if (e.m_NumEvaluated != 0 && e.m_FilterID == filterId && e.m_SkeletonID == skeletonId) {
      hit = i;
      break;
    }
    if (e.m_NumEvaluated == 0 && unused < 0) unused = i;
    if (oldest < 0 || e.m_RequestNumber < m_pCacheEntries[oldest].m_RequestNumber) oldest = i;
  }
  int index;
  if (hit >= 0) {
    ++m_NumCacheHits;
    index = hit;
    const CacheEntry& e = m_pCacheEntries[index];
    *parms.pNumEvaluated = e.m_NumEvaluated;
    *parms.pNumExtracted = e.m_NumExtracted;
    std::copy(e.m_Flags, e.m_Flags + e.m_NumSkeletonBones, parms.pFlags);
    *parms.pSkeletonFilter = e.m_SkeletonFilter;
  } else {
    ++m_NumCacheMisses;
    index = unused >= 0 ? unused : oldest;
    CacheEntry& e = m_pCacheEntries[index];
    e.m_FilterID = filterId;
    e.m_SkeletonID = skeletonId;
    e.m_NumSkeletonBones = std::clamp(numBones, 0, ChrCntl_Skeleton_s::kMaxBones);
  }
  // Hits are stamped too, so once no entry is empty the least recently requested one is replaced,
  // not the first inserted.
  m_pCacheEntries[index].m_RequestNumber = m_NumRequests++;
  entryHandle = static_cast<unsigned>(index);
  return hit >= 0;
}

void SkeletonFilterCache::UpdateCacheEntry(unsigned& entryHandle, const CacheParms_s& parms) {
  if (entryHandle >= static_cast<unsigned>(kNumEntries)) return;
  CacheEntry& e = m_pCacheEntries[entryHandle];
  e.m_NumEvaluated = *parms.pNumEvaluated;
  e.m_NumExtracted = *parms.pNumExtracted;
  // The bone count fixed when the entry was claimed sizes this copy, so pFlags must hold at least
  // that many flags.
  std::copy(parms.pFlags, parms.pFlags + e.m_NumSkeletonBones, e.m_Flags);
  e.m_SkeletonFilter = *parms.pSkeletonFilter;
}

}  // namespace KZ::WQT

/*
 * Forwards allocations to the MEM2 heap after taking tag-4 nodes out of the tag list. A list
 * without such a node goes through untouched; otherwise the remaining nodes are relinked in a
 * stack array that lives for that one call.
 */
#include "framework/core/memory/physical_allocator_low.h"

#include "framework/core/memory/global_heap_allocator.h"

namespace TULM {
namespace Allocator {

PhysicalAllocatorLow* PhysicalAllocatorLow::GetSingleton() {
  static PhysicalAllocatorLow instance;
  return &instance;
}

void* PhysicalAllocatorLow::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  GlobalHeapAllocator* heap = GlobalHeapAllocator::GetSingleton_Safe();
  bool hasHigh = false;
  for (const KZ::TagValuePair* node = &tags; node != nullptr && node->mTag != KZ::kTagEnd; node = node->mNext) {
    hasHigh = hasHigh || node->mTag == KZ::kTagHighMemory;
  }
  if (!hasHigh) return heap->Alloc(size, tags);
  // A copy of the list without its tag-4 nodes, in order.
  KZ::TagValuePair copy[kMaxTags];
  int n = 0;
  for (const KZ::TagValuePair* node = &tags; node != nullptr && node->mTag != KZ::kTagEnd && n < kMaxTags;
       node = node->mNext) {
    if (node->mTag == KZ::kTagHighMemory) continue;
    copy[n].mTag = node->mTag;
    copy[n].mValue = node->mValue;
    // Links the previous kept node to this one: a list of tags 2, 4, 3 becomes copy[0] with tag 2
    // pointing at copy[1] with tag 3.
    if (n > 0) copy[n - 1].mNext = &copy[n];
    ++n;
  }
  // A list that held only tag 4 leaves n at 0, and a default-constructed pair is passed in its
  // place.
  return heap->Alloc(size, n > 0 ? copy[0] : KZ::TagValuePair());
}

void PhysicalAllocatorLow::Free(void* p, std::size_t) { GlobalHeapAllocator::GetSingleton_Safe()->Free(p, 0); }

}  // namespace Allocator
}  // namespace TULM

// Heap validation: checks the general heap's chunks, bins and their agreement
// without changing anything, and traces every fault found. Every chunk is
// checked against its core block's bounds before it is followed, so a damaged
// header is reported instead of being walked into.
#include "platform/allocator/general_heap.h"
#include "platform/allocator/heap_region.h"
#include "platform/text/formatter.h"

namespace KZ {
namespace Allocator {

namespace {

// Fast bin i holds chunks of exactly kMinChunkSize + 8 * i bytes, so this is the size of the last
// bin. ValidateBins uses the same spacing and must change along with it.
constexpr std::uint32_t kLargestFastChunk = GeneralAllocator::kMinChunkSize + 8 * (GeneralAllocator::kFastBinCount - 1);

}  // namespace

// One fault: the heap's name, the region offset of the place and what is wrong.
void GeneralAllocator::TraceFault(const void* where, const char* what, std::uint32_t value) {
  // Offset 0 marks a fault that belongs to no single place, such as a count mismatch. Commit never
  // hands out offset 0, so it cannot be mistaken for a block.
  const std::uint32_t offset = where != nullptr ? OffsetOf(where) : 0;
  char text[256];
  Core::Std::Snprintf(text, sizeof text, "%s: heap fault at %08x: %s (%u)", mpName, offset, what, value);
  mpTraceFunction(text, mpTraceFunctionContext);
}

// The core block whose chunk area holds a chunk header and its links at p.
const GeneralAllocator::CoreBlock* GeneralAllocator::CoreHolding(const void* p) const {
  const char* at = static_cast<const char*>(p);
  if ((reinterpret_cast<std::uintptr_t>(at) & 7) != 0) return nullptr;
  const CoreBlock* head = &mHeadCoreBlock;
  for (const CoreBlock* core = head->mpNextCoreBlock; core != head; core = core->mpNextCoreBlock) {
    // A broken list ends the search with null, so the caller reports its link as leading outside
    // every core block. A merely damaged header is skipped, because the list can still be followed
    // past it.
    if (!CoreLinkSound(core)) return nullptr;
    if (!CoreLooksSound(core)) continue;
    const char* first = reinterpret_cast<const char*>(core->mpCore);
    const char* fence = reinterpret_cast<const char*>(FenceOf(core));
    // The address must be below the fence and leave room for a whole Chunk before it, so the
    // caller can read the size and both links.
    if (at >= first && at < fence && fence - at >= static_cast<std::ptrdiff_t>(sizeof(Chunk))) return core;
  }
  return nullptr;
}

bool GeneralAllocator::ValidateHeap(HeapValidationLevel level) {
  if (level == kHeapValidationLevelNone) return true;
  // The lock is held across both walks, since the free counts taken from the cores and from the
  // bins are comparable only if the heap stays still in between.
  KQMAutoMutex lock(mpMutex);
  if (!mbInitialized) return true;
  std::uint32_t walkFree = 0;
  std::uint32_t walkFast = 0;
  bool topFound = false;
  // Every level above none runs this walk. Detail adds the bins, and full adds the adjacent-free
  // check and the comparison of the two counts.
  bool ok = ValidateCores(level >= kHeapValidationLevelFull, &walkFree, &walkFast, &topFound);
  if (HasTop() && !topFound) {
    TraceFault(mpTopChunk, "top chunk is not a free chunk of any core block", 0);
    ok = false;
  }
  if (level < kHeapValidationLevelDetail) return ok;
  std::uint32_t binFree = 0;
  std::uint32_t binFast = 0;
  // ValidateBins stands left of the && so that it still runs, and traces its own faults, when the
  // core walk has already failed.
  ok = ValidateBins(&binFree, &binFast) && ok;
  if (level < kHeapValidationLevelFull) return ok;
  if (binFree != walkFree) {
    // The difference is unsigned: 5 walked against 3 binned gives 2, while 3 against 5 gives
    // 4294967294.
    TraceFault(nullptr, "free chunks and bin members differ in number", walkFree - binFree);
    ok = false;
  }
  if (binFast != walkFast) {
    TraceFault(nullptr, "fast-bin chunks and fast-bin members differ in number", walkFast - binFast);
    ok = false;
  }
  return ok;
}

// Walks every core block's chunks from the first to the fences, counting the
// free chunks (the top apart) and the fast-bin chunks.
bool GeneralAllocator::ValidateCores(bool full, std::uint32_t* freeChunks, std::uint32_t* fastChunks,
                                     bool* topFound) {
  bool ok = true;
  const auto fault = [&](const void* where, const char* what, std::uint32_t value) {
    TraceFault(where, what, value);
    ok = false;
  };
  // CoreLooksSound accepts no core block under 64 bytes, so a region of 1 MiB could hold at most
  // 16384 of them. Going past the bound means that the list runs in a circle.
  const std::size_t maxCores = HeapRegion::ReservedSize() / 64 + 1;
  std::size_t cores = 0;
  const CoreBlock* head = &mHeadCoreBlock;
  for (const CoreBlock* core = head->mpNextCoreBlock; core != head; core = core->mpNextCoreBlock) {
    if (!CoreLinkSound(core) || ++cores > maxCores) {
      fault(core, "core block list is broken", 0);
      break;
    }
    if (!CoreLooksSound(core)) {
      fault(core, "core block header is damaged", core->mnSize);
      // The forward link was already checked above, so the walk can go on to the next core block
      // although this one's chunks cannot be visited.
      continue;
    }
    Chunk* fence = FenceOf(core);
    const Chunk* end = Offset(fence, kFenceChunkSize);
    // The previous-in-use bit is masked out here because it tells the state of the last real
    // chunk, which may be free or used. The end fence follows the first fence, which counts as in
    // use, so its bit must be set.
    if ((fence->mnSize & ~kChunkFlagPrevInUse) != kFenceChunkSize) fault(fence, "fence chunk is damaged", fence->mnSize);
    if (end->mnSize != (kFenceChunkSize | kChunkFlagPrevInUse)) fault(end, "end fence is damaged", end->mnSize);

    bool prevFree = false;
    std::uint32_t prevSize = 0;
    for (Chunk* c = core->mpCore; c != fence;) {
      // This has to pass before NextOf: it keeps the next header at or before the fence, so
      // reading it stays inside the core block. After a failure the start of the next chunk is
      // unknown and the walk of this core ends.
      if (!ChunkFits(c, fence)) {
        fault(c, "chunk size does not fit its core block", c->mnSize);
        break;
      }
      const std::uint32_t size = SizeOf(c);
      Chunk* next = NextOf(c);
      const bool prevInUse = (c->mnSize & kChunkFlagPrevInUse) != 0;
      if (c == core->mpCore) {
        if (!prevInUse) fault(c, "first chunk of a core block has no chunk before it", c->mnSize);
      } else if (!prevInUse && c->mnPriorSize != prevSize) {
        // The prior-size word means something only while the chunk before is free. An allocated
        // payload starts at chunk + 8 and is size - 4 bytes long, so for a 32-byte chunk it ends
        // at 36, covering this word of its neighbour.
        fault(c, "prior-size word differs from the free chunk before it", c->mnPriorSize);
      }
      const bool fast = (c->mnSize & kChunkFlagFastBin) != 0;
      // A chunk's own header does not say whether it is in use; the next header does, and for the
      // last chunk that is the fence.
      const bool inUse = (next->mnSize & kChunkFlagPrevInUse) != 0;
      // Fast-bin chunks keep their in-use mark although they are free, so they are sorted out
      // before that mark is used to tell free from allocated.
      if (fast) {
        ++*fastChunks;
        if ((c->mnSize & kChunkFlagInternal) == 0) fault(c, "fast-bin chunk lacks its internal mark", c->mnSize);
        if (!inUse) fault(c, "fast-bin chunk is not marked in use", c->mnSize);
        if (size > kLargestFastChunk) fault(c, "fast-bin chunk is too large", size);
      } else if (!inUse) {
        if (next->mnPriorSize != size) fault(c, "free chunk's size differs from its footer", next->mnPriorSize);
        if ((c->mnSize & kChunkFlagInternal) != 0) fault(c, "free chunk is marked internal", c->mnSize);
        if (full && prevFree) fault(c, "free chunk touches another free chunk", size);
        // The top chunk belongs to no bin, so counting it would make the walk's total differ from
        // that of ValidateBins.
        if (c == mpTopChunk) {
          *topFound = true;
        } else {
          ++*freeChunks;
        }
      } else if (c == mpTopChunk) {
        fault(c, "top chunk is in use", c->mnSize);
      }
      // A fast-bin chunk does not count as free here, so one lying next to a free chunk is no
      // fault.
      prevFree = !fast && !inUse;
      prevSize = size;
      c = next;
    }
  }
  return ok;
}

// Checks every bin's doubly linked list and every fast bin's list, counting
// their members.
bool GeneralAllocator::ValidateBins(std::uint32_t* binChunks, std::uint32_t* fastChunks) {
  bool ok = true;
  const auto fault = [&](const void* where, const char* what, std::uint32_t value) {
    TraceFault(where, what, value);
    ok = false;
  };
  const std::size_t bound = mnCoreBytes / kMinChunkSize + 1;
  for (int i = kUnsortedBin; i < kBinCount; ++i) {
    Chunk* bin = BinAt(i);
    Chunk* prev = bin;
    std::size_t count = 0;
    bool ended = true;
    // The bin itself is the list's head in chunk form, and the list is circular: the walk ends on
    // coming back to the bin's offset, at once for an empty bin.
    for (std::uint32_t at = bin->mpNextChunk; at != OffsetOf(bin);) {
      Chunk* m = ChunkAt(at);
      const CoreBlock* core = CoreHolding(m);
      if (core == nullptr) {
        fault(prev, "bin link leads outside every core block", at);
        ended = false;
        break;
      }
      if (m->mpPrevChunk != OffsetOf(prev)) {
        fault(m, "bin links disagree", m->mpPrevChunk);
        ended = false;
        break;
      }
      if (++count > bound) {
        fault(bin, "bin list does not end", static_cast<std::uint32_t>(i));
        ended = false;
        break;
      }
      if (!ChunkFits(m, FenceOf(core))) {
        fault(m, "chunk in a bin has a damaged size", m->mnSize);
        ended = false;
        break;
      }
      const std::uint32_t size = SizeOf(m);
      if ((m->mnSize & kChunkFlagFastBin) != 0 || IsInUse(m)) fault(m, "chunk in a bin is not free", m->mnSize);
      if (m == mpTopChunk) fault(m, "top chunk is in a bin", static_cast<std::uint32_t>(i));
      // The unsorted bin takes chunks of any size in any order, so the bin index and the size
      // order are checked only for the bins after it.
      if (i > kUnsortedBin && BinIndex(size) != i) fault(m, "chunk is in the wrong bin", static_cast<std::uint32_t>(i));
      // Large bins run from the largest chunk to the smallest, and equal sizes may follow each
      // other. The first member is exempt because prev is then the bin head, not a chunk with a
      // size.
      if (size >= kMinLargeChunkSize && i > kUnsortedBin && prev != bin && size > SizeOf(prev)) {
        fault(m, "large bin is out of order", static_cast<std::uint32_t>(i));
      }
      prev = m;
      at = m->mpNextChunk;
    }
    // After a complete walk prev is the last member, or the bin itself when the bin is empty, so
    // an empty bin must link to itself both ways.
    if (ended && bin->mpPrevChunk != OffsetOf(prev)) fault(bin, "bin's tail link is wrong", bin->mpPrevChunk);
    // Each bin has one bit in 32-bit words: bin 37 is bit 5 of word 1. Only a missing bit is a
    // fault; a bit left set for an empty bin passes.
    if (count > 0 && i > kUnsortedBin && (mBinBitmap[i >> 5] & (1u << (i & 31))) == 0) {
      fault(bin, "non-empty bin is not marked in the bitmap", static_cast<std::uint32_t>(i));
    }
    *binChunks += static_cast<std::uint32_t>(count);
  }

  bool anyFast = false;
  for (int i = 0; i < kFastBinCount; ++i) {
    std::size_t count = 0;
    const std::uint32_t size = kMinChunkSize + 8 * static_cast<std::uint32_t>(i);
    // Fast-bin lists are singly linked and end with offset 0. With no back link to compare, the
    // member bound is what stops a list that loops.
    for (std::uint32_t at = mpFastBinArray->mFastBins[i]; at != 0;) {
      Chunk* m = ChunkAt(at);
      if (CoreHolding(m) == nullptr) {
        fault(&mpFastBinArray->mFastBins[i], "fast-bin link leads outside every core block", at);
        break;
      }
      if (++count > bound) {
        fault(&mpFastBinArray->mFastBins[i], "fast-bin list does not end", static_cast<std::uint32_t>(i));
        break;
      }
      if ((m->mnSize & kChunkFlagFastBin) == 0) fault(m, "chunk in a fast bin lacks its fast mark", m->mnSize);
      if (SizeOf(m) != size) fault(m, "chunk is in the wrong fast bin", SizeOf(m));
      at = m->mpNextChunk;
    }
    anyFast = anyFast || count > 0;
    *fastChunks += static_cast<std::uint32_t>(count);
  }
  // Only this direction is checked: the mark may be set while every fast bin is empty.
  if (anyFast && !HaveFastChunks()) fault(nullptr, "fast bins hold chunks but are not marked as holding any", 0);
  return ok;
}

}  // namespace Allocator
}  // namespace KZ

// Heap reports: captured snapshots and live walks over the general heap's
// core blocks and chunks.
#include "platform/allocator/heap_report.h"

#include <cstring>

#include "platform/allocator/general_heap.h"
#include "platform/allocator/heap_region.h"

namespace KZ {
namespace Allocator {

static_assert(kLiveSnapshotSize == sizeof(Snapshot), "the live form is the header and its one result slot");

namespace {

using Chunk = GeneralAllocator::Chunk;
using CoreBlock = GeneralAllocator::CoreBlock;

constexpr std::uint32_t kCaptureSpareEntries = 5;  // allocating the snapshot may add blocks

// The caller's buffer, aligned for a snapshot, when it holds `needed` bytes.
Snapshot* UsableBuffer(void* buffer, std::size_t bufferSize, std::size_t needed, std::size_t* usable) {
  if (buffer == nullptr) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t aligned = (at + alignof(Snapshot) - 1) & ~std::uintptr_t{alignof(Snapshot) - 1};
  if (aligned - at > bufferSize) return nullptr;
  const std::size_t size = bufferSize - (aligned - at);
  if (size < needed) return nullptr;
  *usable = size;
  return reinterpret_cast<Snapshot*>(aligned);
}

bool MagicOk(const Snapshot* snapshot) {
  return snapshot != nullptr && snapshot->mnMagicNumber == kSnapshotMagicNumber;
}

}  // namespace

const char* BlockTypeName(int blockType) {
  switch (blockType) {
    case kBlockTypeAllocated:
      return "Allocated";
    case kBlockTypeFree:
      return "SPACE";
    case kBlockTypeCore:
      return "Core";
    case kBlockTypeInvalid:
      return "Invalid";
    default:
      return "";
  }
}

// ---------------------------------------------------------------------------
// Bounded chunk walking

GeneralAllocator::Chunk* GeneralAllocator::FenceOf(const CoreBlock* core) {
  return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(const_cast<CoreBlock*>(core)) + core->mnSize -
                                  2 * kFenceChunkSize);
}

// A core header the walks may trust: its two size copies agree, the area lies
// in the region and the first chunk sits inside it.
bool GeneralAllocator::CoreLooksSound(const CoreBlock* core) const {
  if (core->mnSize != core->mnReservedSize || core->mnSize < 64) return false;
  if (!HeapRegion::Contains(core, core->mnSize)) return false;
  const char* first = reinterpret_cast<const char*>(core->mpCore);
  const char* start = reinterpret_cast<const char*>(core);
  return first >= start + sizeof(CoreBlock) && first < reinterpret_cast<const char*>(FenceOf(core));
}

// Whether the core's forward link leads to a core block that links back.
bool GeneralAllocator::CoreLinkSound(const CoreBlock* core) const {
  const CoreBlock* next = core->mpNextCoreBlock;
  if (next != &mHeadCoreBlock && !HeapRegion::Contains(next, sizeof(CoreBlock))) return false;
  return next->mpPrevCoreBlock == core;
}

// Whether c's size keeps it a real chunk that ends at or before the fence.
bool GeneralAllocator::ChunkFits(const Chunk* c, const Chunk* fence) {
  const std::uint32_t size = SizeOf(c);
  if (size < kMinChunkSize || (c->mnSize & 0x2u) != 0) return false;
  return static_cast<std::size_t>(reinterpret_cast<const char*>(fence) - reinterpret_cast<const char*>(c)) >= size;
}

namespace {

// Describes one chunk; returns its block type, or 0 when the flags do not ask
// for it. An invalid chunk is always described.
int DescribeChunk(const CoreBlock* core, Chunk* c, bool fits, int flags, BlockInfo* info) {
  const std::uint32_t size = c->mnSize & GeneralAllocator::kChunkSizeMask;
  int type;
  if (!fits) {
    type = kBlockTypeInvalid;
  } else {
    const bool fast = (c->mnSize & GeneralAllocator::kChunkFlagFastBin) != 0;
    const auto* next = reinterpret_cast<const Chunk*>(reinterpret_cast<char*>(c) + size);
    const bool inUse = !fast && (next->mnSize & GeneralAllocator::kChunkFlagPrevInUse) != 0;
    type = inUse ? kBlockTypeAllocated : kBlockTypeFree;
    if ((flags & type) == 0) return 0;
    if ((c->mnSize & GeneralAllocator::kChunkFlagInternal) != 0 && (flags & kBlockTypeInternal) == 0) return 0;
  }
  if (info != nullptr) {
    info->mpCore = core->mpCore;
    info->mpBlock = c;
    info->mnBlockSize = size;
    if (type == kBlockTypeFree) {
      info->mpData = reinterpret_cast<char*>(c) + 16;
      info->mnDataSize = size - 16;
    } else {
      info->mpData = reinterpret_cast<char*>(c) + 8;
      info->mnDataSize = type == kBlockTypeAllocated ? size - 4 : 0;
    }
    info->mBlockType = static_cast<std::uint8_t>(type);
    info->mbMemoryMapped = false;
  }
  return type;
}

void DescribeCore(const CoreBlock* core, BlockInfo* info) {
  info->mpCore = core->mpCore;
  info->mpBlock = core->mpCore;
  info->mnBlockSize = core->mnSize;
  info->mpData = core;
  info->mnDataSize = core->mnSize;
  info->mBlockType = kBlockTypeCore;
  info->mbMemoryMapped = false;
}

}  // namespace

// Walks every core block, newest first, and describes the matching blocks
// into out (up to capacity). Returns the number found. A core whose header is
// damaged gives one invalid entry; a damaged chunk gives one invalid entry
// and ends its core's walk.
std::uint32_t GeneralAllocator::CaptureBlocks(int flags, BlockInfo* out, std::uint32_t capacity) {
  std::uint32_t found = 0;
  auto slot = [&]() -> BlockInfo* { return out != nullptr && found < capacity ? &out[found] : nullptr; };
  BlockInfo scratch{};
  const CoreBlock* head = &mHeadCoreBlock;
  for (const CoreBlock* core = head->mpNextCoreBlock; core != head; core = core->mpNextCoreBlock) {
    if (!CoreLinkSound(core)) break;  // broken core list: stop here
    if (!CoreLooksSound(core)) {
      BlockInfo* info = slot();
      if (info != nullptr) {
        *info = BlockInfo{core, core, core->mnSize, core, 0, static_cast<std::uint8_t>(kBlockTypeInvalid), false};
      }
      ++found;
      continue;
    }
    if ((flags & kBlockTypeCore) != 0) {
      if (BlockInfo* info = slot()) DescribeCore(core, info);
      ++found;
    }
    if ((flags & (kBlockTypeAllocated | kBlockTypeFree)) == 0) continue;
    Chunk* fence = FenceOf(core);
    for (Chunk* c = core->mpCore; c != fence;) {
      const bool fits = ChunkFits(c, fence);
      BlockInfo* info = slot();
      if (DescribeChunk(core, c, fits, flags, info != nullptr ? info : &scratch) != 0) ++found;
      if (!fits) break;
      c = NextOf(c);
    }
  }
  return found;
}

// ---------------------------------------------------------------------------
// Snapshots

Snapshot* GeneralAllocator::TakeSnapshot(int flags, bool captured, void* buffer,
                                                           std::size_t bufferSize) {
  KQMAutoMutex lock(mpMutex);
  return TakeSnapshotInternal(flags, captured, buffer, bufferSize);
}

Snapshot* GeneralAllocator::TakeSnapshotInternal(int flags, bool captured, void* buffer,
                                                                   std::size_t bufferSize) {
  if (!mbInitialized) return nullptr;
  std::uint32_t counted = 0;
  std::size_t needed = kLiveSnapshotSize;
  if (captured) {
    ClearFastBins();
    counted = CaptureBlocks(flags, nullptr, 0);
    needed = SnapshotSize(counted);
    if (needed < kLiveSnapshotSize) needed = kLiveSnapshotSize;
  }
  std::size_t size = 0;
  Snapshot* snapshot = UsableBuffer(buffer, bufferSize, needed, &size);
  const bool userAllocated = snapshot != nullptr;
  if (!userAllocated) {
    size = captured ? SnapshotSize(counted + kCaptureSpareEntries) : kLiveSnapshotSize;
    snapshot = static_cast<Snapshot*>(MallocInternal(size, kAllocFlagInternal));
    if (snapshot == nullptr) return nullptr;
  }
  if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
  std::memset(snapshot, 0, kLiveSnapshotSize);
  snapshot->mnMagicNumber = kSnapshotMagicNumber;
  snapshot->mnSizeOfThis = static_cast<std::uint32_t>(size);
  snapshot->mnBlockTypeFlags = flags;
  snapshot->mbUserAllocated = userAllocated;
  snapshot->mbDynamic = !captured;
  if (captured) {
    const auto capacity = static_cast<std::uint32_t>((size - kSnapshotHeaderSize) / sizeof(BlockInfo));
    const std::uint32_t found = CaptureBlocks(flags, snapshot->mBlockInfo, capacity);
    snapshot->mnBlockInfoCount = found < capacity ? found : capacity;
  }
  return snapshot;
}

Snapshot* GeneralAllocator::ReportBegin(Snapshot* snapshot, int flags, bool captured,
                                                          void* buffer, std::size_t bufferSize) {
  if (snapshot != nullptr) return MagicOk(snapshot) ? snapshot : nullptr;
  Snapshot* made = TakeSnapshot(flags, captured, buffer, bufferSize);
  if (made != nullptr) made->mbReport = true;
  return made;
}

const BlockInfo* GeneralAllocator::ReportNext(Snapshot* snapshot, int flags) {
  if (!MagicOk(snapshot)) return nullptr;
  if (snapshot->mbDynamic) {
    KQMAutoMutex lock(mpMutex);
    return LiveNext(snapshot, flags & snapshot->mnBlockTypeFlags);
  }
  while (snapshot->mnBlockInfoIndex < snapshot->mnBlockInfoCount) {
    const BlockInfo* info = &snapshot->mBlockInfo[snapshot->mnBlockInfoIndex++];
    if ((info->mBlockType & flags) != 0 || info->mBlockType == kBlockTypeInvalid) return info;
  }
  return nullptr;
}

// One step of a live walk: from the current chunk to the next matching chunk
// of the current core block, then on to the older core blocks.
const BlockInfo* GeneralAllocator::LiveNext(Snapshot* snapshot, int flags) {
  const CoreBlock* head = &mHeadCoreBlock;
  if ((flags & (kBlockTypeAllocated | kBlockTypeFree)) == 0 || !mbInitialized) return nullptr;
  const auto* core = static_cast<const CoreBlock*>(snapshot->mpCurrentCoreBlock);
  if (core == nullptr) {
    core = head->mpNextCoreBlock;
    snapshot->mpCurrentChunk = nullptr;
  } else if (core != head) {
    // The heap may have lost the core block since the last call.
    const CoreBlock* known = head->mpNextCoreBlock;
    while (known != head && known != core) known = known->mpNextCoreBlock;
    if (known != core) core = head;
  }
  BlockInfo* result = &snapshot->mBlockInfo[0];
  for (; core != head; core = core->mpNextCoreBlock, snapshot->mpCurrentChunk = nullptr) {
    if (!CoreLinkSound(core)) {
      core = head;
      break;
    }
    if (!CoreLooksSound(core)) continue;
    Chunk* fence = FenceOf(core);
    auto* c = static_cast<Chunk*>(const_cast<void*>(snapshot->mpCurrentChunk));
    if (c == nullptr) c = core->mpCore;
    if (c < core->mpCore || c > fence) continue;
    while (c != fence) {
      const bool fits = ChunkFits(c, fence);
      Chunk* next = fits ? NextOf(c) : fence;
      if (DescribeChunk(core, c, fits, flags, result) != 0) {
        snapshot->mpCurrentCoreBlock = core;
        snapshot->mpCurrentChunk = next;
        snapshot->mpCurrentMChunk = c;
        return result;
      }
      c = next;
    }
  }
  snapshot->mpCurrentCoreBlock = head;
  snapshot->mpCurrentChunk = nullptr;
  return nullptr;
}

void GeneralAllocator::ReportEnd(Snapshot* snapshot) {
  if (!MagicOk(snapshot)) return;
  if (snapshot->mbReport) {
    FreeSnapshot(snapshot);
    return;
  }
  snapshot->mnBlockInfoIndex = 0;
  snapshot->mpCurrentCoreBlock = nullptr;
  snapshot->mpCurrentChunk = nullptr;
}

bool GeneralAllocator::FreeSnapshot(Snapshot* snapshot) {
  KQMAutoMutex lock(mpMutex);
  return FreeSnapshotInternal(snapshot);
}

bool GeneralAllocator::FreeSnapshotInternal(Snapshot* snapshot) {
  if (!MagicOk(snapshot) || snapshot->mbUserAllocated) return false;
  snapshot->mnMagicNumber = 0;  // a stale handle is refused from now on
  FreeInternal(snapshot);
  return true;
}

}  // namespace Allocator
}  // namespace KZ

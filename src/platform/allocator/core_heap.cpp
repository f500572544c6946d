/*
 * Passes the runtime's allocations on to one shared general heap and prints that heap's blocks as
 * a table. InitHeap adds the core first and then allocates the wrapper object from the same heap,
 * so the object needs the memory it was just given. From then on Alloc and Free go straight
 * through and the names are dropped. DumpHeap walks the blocks between a begin and an end report
 * call on a snapshot held on its own stack.
 */
#include "platform/allocator/core_heap.h"

#include "platform/allocator/heap_region.h"
#include "platform/allocator/heap_report.h"
#include "platform/debug/debug_channel.h"
#include "platform/text/formatter.h"

namespace KZ::Core::Memory {

using Allocator::GeneralAllocator;

GeneralAllocator gDefaultHeap(nullptr, 0, true);

KQMalloc* KQMalloc::sDefaultAllocator = nullptr;
Debug::Channel* KQMalloc::sDebugChannel = nullptr;

namespace {

constexpr int kDumpLineBufferSize = 2500;
// A live snapshot with room to spare, on the stack of DumpHeap.
constexpr std::size_t kDumpSnapshotBufferSize = Allocator::kLiveSnapshotSize + 40;

// The channel is looked up for each message, so it can be set, changed or cleared after InitHeap
// has installed this function.
void TraceToChannel(const char* text, void*) {
  if (Debug::Channel* channel = KQMalloc::sDebugChannel) channel->Print("%s\n", text);
}

}  // namespace

KQMalloc::~KQMalloc() {
  // Only the pointers are cleared; gDefaultHeap and the blocks in it outlive the wrapper.
  mAllocator = nullptr;
  mListener = nullptr;
}

KQMalloc* KQMalloc::InitHeap(const Options& options) {
  gDefaultHeap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
  gDefaultHeap.SetTraceFunction(TraceToChannel, nullptr);
  // For a null address AddCore ignores the two false flags: the first system core gets false for
  // both, a later one true.
  gDefaultHeap.AddCore(options.mHeapAddress, options.mHeapSize, false, false);
  // The operator new is noexcept, so a null result skips the constructor and is stored as it is.
  KQMalloc* instance = new ("KQMalloc instance", Allocator::kFlagHigh) KQMalloc(&gDefaultHeap);
  sDefaultAllocator = instance;
  return instance;
}

void* KQMalloc::Alloc(std::size_t size, const char*, unsigned flags) {
  return mAllocator->Malloc(size, static_cast<int>(flags));
}

void* KQMalloc::Alloc(std::size_t size, const char*, unsigned flags, unsigned alignment, unsigned alignmentOffset) {
  return mAllocator->MallocAligned(size, alignment, alignmentOffset, static_cast<int>(flags));
}

void KQMalloc::Free(void* p, std::size_t) { mAllocator->Free(p); }

void* KQMalloc::operator new(std::size_t size, const char*, unsigned flags) noexcept {
  return gDefaultHeap.Malloc(size, static_cast<int>(flags));
}

void KQMalloc::operator delete(void* p) noexcept { gDefaultHeap.Free(p); }

// The language calls this form when a constructor throws in a new expression with the same extra
// arguments.
void KQMalloc::operator delete(void* p, const char*, unsigned) noexcept { gDefaultHeap.Free(p); }

void KQMalloc::DumpHeap(Debug::Channel* channel, const char*, DumpHeapDisplayMode mode) {
  if (channel == nullptr) return;
  const Debug::PrintOpts saved = channel->GetPrintOpts();
  channel->SetPrintOpts(Debug::PrintOpts{});
  channel->Print("%s", mode == USE_TABS ? "Address\tType\tData size\tBlock size\n"
                                        : "Address    Data size  Block size  Type\n");

  alignas(Allocator::Snapshot) unsigned char buffer[kDumpSnapshotBufferSize];
  Allocator::Snapshot* snapshot =
      mAllocator->ReportBegin(nullptr, Allocator::kBlockTypeAll, false, buffer, sizeof buffer);
  const char* base = Allocator::HeapRegion::Base();
  char line[kDumpLineBufferSize];
  while (const Allocator::BlockInfo* info = mAllocator->ReportNext(snapshot, Allocator::kBlockTypeAll)) {
    const auto* chunk = static_cast<const GeneralAllocator::Chunk*>(info->mpBlock);
    // FreeInternal sets this flag on chunks it parks in a fast bin, so freed small blocks are left
    // out as well.
    if ((chunk->mnSize & GeneralAllocator::kChunkFlagInternal) != 0) continue;
    // The region is at most 4 GiB, so every offset fits the 8 hex digits.
    const auto address = static_cast<unsigned>(static_cast<const char*>(info->mpData) - base);
    const char* type = Allocator::BlockTypeName(info->mBlockType);
    const int dataSize = static_cast<int>(info->mnDataSize);
    const int blockSize = static_cast<int>(info->mnBlockSize);
    if (mode == USE_TABS) {
      Std::Snprintf(line, sizeof line, "%08x\t%s\t%d\t%d\n", address, type, dataSize, blockSize);
    } else {
      Std::Snprintf(line, sizeof line, "%08x %11d %11d  %s\n", address, dataSize, blockSize, type);
    }
    channel->Print("%s", line);
  }
  channel->SetPrintOpts(saved);
  mAllocator->ReportEnd(snapshot);
}

}  // namespace KZ::Core::Memory

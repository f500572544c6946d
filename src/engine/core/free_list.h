#pragma once
// Free lists: fixed-size entries handed out from blocks of many entries, with
// a usage bitmap per block and no per-entry header.
#include <cstdint>

#include "engine/core/link_list.h"

struct ZwFreeList {
  std::uint32_t entrySize;        // rounded up to the alignment
  std::uint32_t entriesPerBlock;
  std::uint32_t heapSize;         // bitmap bytes: (entriesPerBlock + 7) / 8
  std::uint32_t alignment;
  ZwLinkList blockList;           // newest first
  std::uint32_t flags;
  ZwLLLink link;                  // in the list of all free lists
};

enum : std::uint32_t {
  zwFREELISTFLAG_STATIC = 1,      // the record is the caller's storage
  zwFREELISTFLAG_FREEBLOCKS = 2,  // release blocks that become empty
};

// Entries are aligned to at least this on the host.
inline constexpr std::uint32_t zwFREELISTMINALIGN = 16;

using ZwFreeListCallBack = void (*)(void* entry, void* data);

ZwFreeList* ZwFreeListCreate(std::int32_t entrySize, std::int32_t entriesPerBlock, std::int32_t alignment,
                             std::uint32_t hint);
ZwFreeList* ZwFreeListCreateAndPreallocateSpace(std::int32_t entrySize, std::int32_t entriesPerBlock,
                                                std::int32_t alignment, std::int32_t numBlocksToPreallocate,
                                                ZwFreeList* inPlaceSpaceForFreeListStruct, std::uint32_t hint);
std::int32_t ZwFreeListDestroy(ZwFreeList* freeList);
ZwFreeList* ZwFreeListForAllUsed(ZwFreeList* freeList, ZwFreeListCallBack callBack, void* data);

// Engine-wide allocation through the instance's freeListAllocate / freeListRelease.
void* ZwFreeListAlloc(ZwFreeList* freeList, std::uint32_t hint);
ZwFreeList* ZwFreeListFree(ZwFreeList* freeList, void* entry);

void* _zwFreeListAllocReal(ZwFreeList* freeList, std::uint32_t hint);
ZwFreeList* _zwFreeListFreeReal(ZwFreeList* freeList, void* entry);

void _zwFreeListEnable(std::int32_t enabled);
std::int32_t _zwFreeListEnabled();
std::int32_t _zwFreeListModuleOpen();
std::int32_t _zwFreeListModuleClose();

// Block geometry, for checks and tools: bytes allocated for one block and the
// address of its first entry.
std::uint32_t _zwFreeListBlockBytes(const ZwFreeList* freeList);
std::uint8_t* _zwFreeListBlockFirstEntry(const ZwFreeList* freeList, void* block);

// Chunk-group module (its free list only).
void* _zwChunkGroupOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwChunkGroupClose(void* instance, std::int32_t offset, std::int32_t size);
ZwFreeList* _zwChunkGroupGetFreeList();

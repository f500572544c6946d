/*
 * Hands out fixed-size entries from larger blocks and keeps one usage bit per entry in a bitmap at
 * the front of the block. FreeListCreate fixes the block geometry that the allocate, free and walk
 * functions rely on, then links the list into _freeListList so that closing the module can destroy
 * what is left. Records of new lists come from a master free list while the module is open, unless
 * the caller supplies the storage. Blocks come from the engine instance's memory functions, and
 * the public alloc and free calls go through its function pointers, so ZwEngineInstance must be
 * set first.
 */
#include "engine/core/free_list.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/memory_functions.h"

namespace {

// Points at itself, the form of an empty circular list, so linking and walking work without a null
// check.
ZwLinkList _freeListList = {{&_freeListList.link, &_freeListList.link}};
ZwFreeList _masterFreeListRecord;
ZwFreeList* _masterFreeList = nullptr;
std::int32_t _freeListModuleOpen = 0;
std::int32_t FreeListsEnabled = 1;

constexpr std::uint32_t kMasterEntriesPerBlock = 16;
constexpr std::uint32_t kMasterAlignment = 32;
constexpr std::uint32_t kChunkGroupEntrySize = 33;
constexpr std::uint32_t kChunkGroupEntriesPerBlock = 16;
constexpr std::uint32_t kChunkGroupHint = 0x40412;

ZwModuleInfo chunkGroupModule;
ZwFreeList chunkGroupFreeListRecord;

ZwFreeList* FromLink(ZwLLLink* link) {
  return ZwLLLinkGetData<ZwFreeList>(link, offsetof(ZwFreeList, link));
}

// A block starts with its link, then the bitmap.
std::uint8_t* BlockBitmap(ZwLLLink* block) { return reinterpret_cast<std::uint8_t*>(block) + sizeof(ZwLLLink); }

// Unaligned start of the entry area. _zwFreeListBlockFirstEntry rounds this address up, so the
// first entry can lie up to alignment - 1 bytes further on; _zwFreeListFreeReal allows for that
// gap.
std::uint8_t* EntryBase(const ZwFreeList* fl, ZwLLLink* block) { return BlockBitmap(block) + fl->heapSize; }

// Uses division, so the multiple need not be a power of two: 33 rounded to 16 gives 48.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// The block is linked before its bitmap is cleared. Both happen before it is returned, so a caller
// finds every entry marked unused.
ZwLLLink* AllocateBlock(ZwFreeList* fl, std::uint32_t hint) {
  void* memory = ZwEngineInstance->memoryFunctions.zwmalloc(_zwFreeListBlockBytes(fl), hint);
  if (memory == nullptr) return nullptr;
  ZwLLLink* block = static_cast<ZwLLLink*>(memory);
  ZwLinkListAddLLLink(&fl->blockList, block);
  std::memset(BlockBitmap(block), 0, fl->heapSize);
  return block;
}

bool BitmapEmpty(const std::uint8_t* bitmap, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes; ++i) {
    if (bitmap[i] != 0) return false;
  }
  return true;
}

// Frees the blocks whether or not entries are still in use, so pointers into them become invalid.
// The successor is read first because the link lives inside the memory being freed.
void FreeBlocks(ZwFreeList* fl) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&fl->blockList);
  ZwLLLink* cur = ZwLinkListGetFirstLLLink(&fl->blockList);
  while (cur != end) {
    ZwLLLink* next = cur->next;
    ZwEngineInstance->memoryFunctions.zwfree(cur);
    cur = next;
  }
  ZwLinkListInitialize(&fl->blockList);
}

// Releases a record that FreeListCreate obtained (not the caller's storage).
void ReleaseRecord(ZwFreeList* fl) {
  // A static record belongs to the caller, as the master's own record does, so only its blocks are
  // given back.
  if ((fl->flags & zwFREELISTFLAG_STATIC) != 0) return;
  if (_masterFreeList != nullptr && fl != _masterFreeList) {
    ZwEngineInstance->freeListRelease(_masterFreeList, fl);
  } else {
    ZwEngineInstance->memoryFunctions.zwfree(fl);
  }
}

ZwFreeList* FreeListCreate(std::int32_t entrySize, std::int32_t entriesPerBlock, std::int32_t alignment,
                           std::int32_t blockCount, ZwFreeList* recordSpace, std::uint32_t hint) {
  if (entrySize <= 0 || entriesPerBlock <= 0 || alignment < 0 || blockCount < 0) return nullptr;
  // With free lists disabled only the preallocation is dropped; the list is still created and gets
  // its first block on demand.
  if (!FreeListsEnabled) blockCount = 0;
  // Zero selects 32, and smaller requests are raised to the minimum: 4 becomes 16.
  std::uint32_t align = alignment == 0 ? 32u : static_cast<std::uint32_t>(alignment);
  if (align < zwFREELISTMINALIGN) align = zwFREELISTMINALIGN;

  // Rounding the entry size keeps every later entry aligned once the first one is. It also makes
  // an entry at least as large as the alignment, which the index calculation in
  // _zwFreeListFreeReal needs.
  const std::uint64_t roundedEntry = RoundUp(static_cast<std::uint64_t>(entrySize), align);
  const std::uint64_t heapSize = (static_cast<std::uint64_t>(entriesPerBlock) + 7) / 8;
  // The align - 1 spare bytes leave room to move the first entry up to an aligned address. The sum
  // is made in 64 bits and rejected above 32, because _zwFreeListBlockBytes repeats it in 32-bit
  // arithmetic.
  const std::uint64_t blockBytes =
      heapSize + align + static_cast<std::uint64_t>(entriesPerBlock) * roundedEntry + sizeof(ZwLLLink) - 1;
  if (blockBytes > 0xFFFFFFFFu) return nullptr;

  ZwFreeList* fl;
  if (recordSpace != nullptr) {
    fl = recordSpace;
    fl->flags = zwFREELISTFLAG_STATIC | zwFREELISTFLAG_FREEBLOCKS;
  } else {
    if (_masterFreeList != nullptr) {
      // Blocks of the master list carry the master's own hint.
      fl = static_cast<ZwFreeList*>(ZwEngineInstance->freeListAllocate(_masterFreeList, zwMEMHINT_ENGINE));
    } else {
      fl = static_cast<ZwFreeList*>(
          ZwEngineInstance->memoryFunctions.zwmalloc(sizeof(ZwFreeList), hint & 0xFF0000));
    }
    if (fl == nullptr) return nullptr;
    fl->flags = zwFREELISTFLAG_FREEBLOCKS;
  }
  fl->entrySize = static_cast<std::uint32_t>(roundedEntry);
  fl->entriesPerBlock = static_cast<std::uint32_t>(entriesPerBlock);
  fl->heapSize = static_cast<std::uint32_t>(heapSize);
  fl->alignment = align;
  ZwLinkListInitialize(&fl->blockList);
  ZwLLLinkInitialize(&fl->link);

  // Either all requested blocks are obtained or none: a failure frees those already made, then the
  // record. The list joins _freeListList only afterwards, so there is nothing to unlink here.
  for (std::int32_t i = 0; i < blockCount; ++i) {
    if (AllocateBlock(fl, hint) == nullptr) {
      FreeBlocks(fl);
      ReleaseRecord(fl);
      return nullptr;
    }
  }
  ZwLinkListAddLLLink(&_freeListList, &fl->link);
  return fl;
}

}  // namespace

std::uint32_t _zwFreeListBlockBytes(const ZwFreeList* fl) {
  return fl->heapSize + fl->alignment + fl->entriesPerBlock * fl->entrySize +
         static_cast<std::uint32_t>(sizeof(ZwLLLink)) - 1;
}

std::uint8_t* _zwFreeListBlockFirstEntry(const ZwFreeList* fl, void* block) {
  // Adding alignment - 1 and dividing down rounds up. With a 16-byte link, a 2-byte bitmap and
  // alignment 16, a block at 0x1000 has its entry area at 0x1012, raw is 0x1021 and the first
  // entry lies at 0x1020.
  const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(block) + sizeof(ZwLLLink) + fl->heapSize +
                             fl->alignment - 1;
  return reinterpret_cast<std::uint8_t*>(raw / fl->alignment * fl->alignment);
}

ZwFreeList* ZwFreeListCreate(std::int32_t entrySize, std::int32_t entriesPerBlock, std::int32_t alignment,
                             std::uint32_t hint) {
  return FreeListCreate(entrySize, entriesPerBlock, alignment, 0, nullptr, hint);
}

ZwFreeList* ZwFreeListCreateAndPreallocateSpace(std::int32_t entrySize, std::int32_t entriesPerBlock,
                                                std::int32_t alignment, std::int32_t numBlocksToPreallocate,
                                                ZwFreeList* inPlaceSpaceForFreeListStruct, std::uint32_t hint) {
  return FreeListCreate(entrySize, entriesPerBlock, alignment, numBlocksToPreallocate,
                        inPlaceSpaceForFreeListStruct, hint);
}

// Takes the first clear bit found in list order and adds a block only when all existing ones are
// full. Returns null when that block cannot be allocated.
void* _zwFreeListAllocReal(ZwFreeList* fl, std::uint32_t hint) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&fl->blockList);
  for (ZwLLLink* block = ZwLinkListGetFirstLLLink(&fl->blockList); block != end; block = block->next) {
    std::uint8_t* bitmap = BlockBitmap(block);
    for (std::uint32_t i = 0; i < fl->heapSize; ++i) {
      if (bitmap[i] == 0xFF) continue;
      // Bits run from the top of each byte. If byte 0 is 0xFF and byte 1 is 0xC0, the search stops
      // at i = 1, bit = 2, which is entry 10.
      std::uint32_t bit = 0;
      while ((bitmap[i] & (0x80u >> bit)) != 0) ++bit;
      const std::uint32_t index = i * 8 + bit;
      if (index >= fl->entriesPerBlock) break;  // only the padding bits of the last byte are clear
      bitmap[i] = static_cast<std::uint8_t>(bitmap[i] | (0x80u >> bit));
      return _zwFreeListBlockFirstEntry(fl, block) + static_cast<std::size_t>(index) * fl->entrySize;
    }
  }
  ZwLLLink* block = AllocateBlock(fl, hint);
  if (block == nullptr) return nullptr;
  // Marks entry 0 of the fresh block, the one returned below.
  BlockBitmap(block)[0] = 0x80;
  return _zwFreeListBlockFirstEntry(fl, block);
}

// Finds the owning block by address range, as entries hold no reference to it. Returns null and
// changes nothing when no block contains the address.
ZwFreeList* _zwFreeListFreeReal(ZwFreeList* fl, void* entry) {
  const std::uint8_t* const e = static_cast<const std::uint8_t*>(entry);
  ZwLLLink* const end = ZwLinkListGetTerminator(&fl->blockList);
  for (ZwLLLink* block = ZwLinkListGetFirstLLLink(&fl->blockList); block != end; block = block->next) {
    const std::uint8_t* base = EntryBase(fl, block);
    const std::size_t span = static_cast<std::size_t>(fl->entriesPerBlock) * fl->entrySize;
    if (e < base || e >= base + span) continue;  // the top of the range is exclusive
    // Measured from the unaligned base, yet exact, because the alignment gap is smaller than one
    // entry. With 48-byte entries and a gap of 14, entry 1 is 62 bytes in, and 62 / 48 gives 1.
    const std::uint32_t index = static_cast<std::uint32_t>((e - base) / fl->entrySize);
    std::uint8_t* bitmap = BlockBitmap(block);
    bitmap[index / 8] = static_cast<std::uint8_t>(bitmap[index / 8] & ~(0x80u >> (index % 8)));
    // FreeListCreate sets this flag on every list, so a preallocated block is also released when
    // its last entry goes. The block must leave the list before its memory, which holds the link,
    // is freed.
    if ((fl->flags & zwFREELISTFLAG_FREEBLOCKS) != 0 && BitmapEmpty(bitmap, fl->heapSize)) {
      ZwLLLinkRemove(block);
      ZwEngineInstance->memoryFunctions.zwfree(block);
    }
    return fl;
  }
  return nullptr;
}

std::int32_t ZwFreeListDestroy(ZwFreeList* fl) {
  if (ZwLLLinkAttached(&fl->link)) ZwLLLinkRemove(&fl->link);
  FreeBlocks(fl);
  ReleaseRecord(fl);
  return 1;
}

// Calls back for entries that were in use when their block was reached; one allocated in that
// block during the walk is not visited. Returns null without any callback if the scratch buffer
// cannot be allocated.
ZwFreeList* ZwFreeListForAllUsed(ZwFreeList* fl, ZwFreeListCallBack callBack, void* data) {
  // One buffer serves all blocks, since heapSize is the same for each block of a list.
  auto* scratch = static_cast<std::uint8_t*>(
      ZwEngineInstance->memoryFunctions.zwmalloc(fl->heapSize, zwMEMHINT_SCRATCH));
  if (scratch == nullptr) return nullptr;
  ZwLLLink* const end = ZwLinkListGetTerminator(&fl->blockList);
  ZwLLLink* block = ZwLinkListGetFirstLLLink(&fl->blockList);
  while (block != end) {
    // The callback may free its entry, and with it an emptied block: work from
    // a copy of the bitmap and the link read beforehand.
    std::memcpy(scratch, BlockBitmap(block), fl->heapSize);
    ZwLLLink* next = block->next;
    std::uint8_t* first = _zwFreeListBlockFirstEntry(fl, block);
    for (std::uint32_t index = 0; index < fl->entriesPerBlock; ++index) {
      if ((scratch[index / 8] & (0x80u >> (index % 8))) != 0) {
        callBack(first + static_cast<std::size_t>(index) * fl->entrySize, data);
      }
    }
    block = next;
  }
  ZwEngineInstance->memoryFunctions.zwfree(scratch);
  return fl;
}

void* ZwFreeListAlloc(ZwFreeList* fl, std::uint32_t hint) { return ZwEngineInstance->freeListAllocate(fl, hint); }

ZwFreeList* ZwFreeListFree(ZwFreeList* fl, void* entry) { return ZwEngineInstance->freeListRelease(fl, entry); }

void _zwFreeListEnable(std::int32_t enabled) { FreeListsEnabled = enabled; }

std::int32_t _zwFreeListEnabled() { return FreeListsEnabled; }

std::int32_t _zwFreeListModuleOpen() {
  ZwLinkListInitialize(&_freeListList);
  const std::uint32_t masterEntry = static_cast<std::uint32_t>(RoundUp(sizeof(ZwFreeList), kMasterAlignment));
  // Built in static storage while _masterFreeList is still null, so creating the master does not
  // need a master.
  ZwFreeList* master = FreeListCreate(static_cast<std::int32_t>(masterEntry), kMasterEntriesPerBlock,
                                      kMasterAlignment, 0, &_masterFreeListRecord, zwMEMHINT_ENGINE);
  if (master == nullptr) return 0;
  // Taken out of the global list so that the loop in _zwFreeListModuleClose cannot destroy the
  // master while other records still live in its blocks.
  ZwLLLinkRemove(&master->link);
  _masterFreeList = master;
  _freeListModuleOpen = 1;
  return 1;
}

std::int32_t _zwFreeListModuleClose() {
  while (!ZwLinkListEmpty(&_freeListList)) ZwFreeListDestroy(FromLink(ZwLinkListGetFirstLLLink(&_freeListList)));
  if (_masterFreeList != nullptr) {
    ZwFreeList* master = _masterFreeList;
    // Cleared only after the other lists have returned their records to the master, and before the
    // master itself is destroyed.
    _masterFreeList = nullptr;
    ZwFreeListDestroy(master);
  }
  _freeListModuleOpen = 0;
  return 1;
}

void* _zwChunkGroupOpen(void* instance, std::int32_t offset, std::int32_t) {
  chunkGroupModule.globalsOffset = offset;
  // The requested alignment of 4 is raised to 16, so each 33-byte entry occupies 48 bytes. One
  // block of 16 entries is obtained up front unless free lists are disabled.
  ZwFreeList* fl = ZwFreeListCreateAndPreallocateSpace(kChunkGroupEntrySize, kChunkGroupEntriesPerBlock, 4, 1,
                                                       &chunkGroupFreeListRecord, kChunkGroupHint);
  if (fl == nullptr) return nullptr;
  *reinterpret_cast<ZwFreeList**>(static_cast<char*>(instance) + offset) = fl;
  ++chunkGroupModule.numInstances;
  return instance;
}

void* _zwChunkGroupClose(void* instance, std::int32_t offset, std::int32_t) {
  ZwFreeList** slot = reinterpret_cast<ZwFreeList**>(static_cast<char*>(instance) + offset);
  if (*slot != nullptr) {
    ZwFreeListDestroy(*slot);
    *slot = nullptr;
  }
  --chunkGroupModule.numInstances;
  return instance;
}

ZwFreeList* _zwChunkGroupGetFreeList() {
  // Without an open instance there is no slot to read, so the caller gets null.
  if (chunkGroupModule.numInstances <= 0) return nullptr;
  return *static_cast<ZwFreeList**>(_zwModuleGlobals(chunkGroupModule));
}

#pragma once
// The resources arena: one block carved by a first-fit heap, from which the
// driver and the world objects allocate instanced data. When it is full,
// entries of earlier frames are evicted oldest first.
#include <cstdint>

#include "engine/core/link_list.h"

struct ZwResEntry;
using ZwResEntryDestroyNotify = void (*)(ZwResEntry* entry);

// Header in front of each arena allocation; the data follows it.
struct ZwResEntry {
  ZwLLLink link;
  std::int32_t size;  // requested data size
  void* owner;
  ZwResEntry** ownerRef;
  ZwResEntryDestroyNotify destroyNotify;
};

inline void* ZwResEntryGetData(ZwResEntry* entry) { return entry + 1; }

// Resources module data in the engine instance.
struct ZwResourcesGlobals {
  std::uint32_t arenaSize;
  std::uint32_t liveBytes;
  std::uint32_t evictedThisFrame;
  void* arena;
  ZwLinkList listA;
  ZwLinkList listB;
  ZwLinkList* olderEntries;  // earlier frames, most recent frames first
  ZwLinkList* frameEntries;  // since the last purge, newest first
};

// Arena heap block header (32 bytes on the host as on the console).
struct ZwResHeapHeader {
  void* heap;
  ZwResHeapHeader* next;  // address order
  ZwResHeapHeader* prev;
  std::uint32_t size;     // data bytes, a multiple of 32
  std::uint32_t used;     // bit 0
};
static_assert(sizeof(ZwResHeapHeader) == 32, "arena blocks keep 32-byte headers");

// The arena block starts with the first block header and the lowest free block.
struct ZwResHeap {
  ZwResHeapHeader* first;
  ZwResHeapHeader* lowestFree;
};

std::int32_t _zwResHeapInit(void* arena, std::uint32_t size);
void* _zwResHeapAlloc(void* arena, std::uint32_t size);
void _zwResHeapFree(void* data);
void _zwResHeapClose(void* arena);

void* _zwResourcesOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwResourcesClose(void* instance, std::int32_t offset, std::int32_t size);

ZwResEntry* ZwResourcesAllocateResEntry(void* owner, ZwResEntry** ownerRef, std::int32_t size,
                                        ZwResEntryDestroyNotify destroyNotify);
std::int32_t ZwResourcesFreeResEntry(ZwResEntry* entry);
std::int32_t ZwResourcesEmptyArena();
void _zwResourcesPurge();

// The module data of the open instance, or null before start.
ZwResourcesGlobals* _zwResourcesGetGlobals();

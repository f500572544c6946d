/*
 * Manages one arena whose blocks are cached entries that can be thrown away when room is needed.
 * ZwResourcesAllocateResEntry takes a block from the heap and links it into the current frame's
 * list; when the heap is full it frees entries, oldest first, and tries again. _zwResourcesPurge
 * turns the current frame's entries into older ones. An owner learns of an eviction through
 * destroyNotify and through its ownerRef, which is set to null. The heap functions know nothing of
 * entries and keep their blocks in address order.
 */
#include "engine/core/resources.h"

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory_functions.h"

namespace {

ZwModuleInfo resourcesModule;

constexpr std::uintptr_t kGrain = 32;
constexpr std::uint32_t kHeaderBytes = sizeof(ZwResHeapHeader);
constexpr std::uint32_t kSplitSlack = 64;  // a block is split only when it exceeds the request by more

ZwResHeapHeader* HeaderOf(void* data) { return static_cast<ZwResHeapHeader*>(data) - 1; }

bool IsFree(const ZwResHeapHeader* h) { return (h->used & 1u) == 0; }

// Joins `h` with the free block that follows it in address order.
void MergeWithNext(ZwResHeap* heap, ZwResHeapHeader* h) {
  ZwResHeapHeader* next = h->next;
  // The absorbed header becomes data too: joining 64 and 96 bytes gives 64 + 32 + 96 = 192.
  h->size += kHeaderBytes + next->size;
  h->next = next->next;
  if (h->next != nullptr) h->next->prev = h;
  if (heap->lowestFree == next) heap->lowestFree = h;
}

ZwResourcesGlobals* Globals() { return static_cast<ZwResourcesGlobals*>(_zwModuleGlobals(resourcesModule)); }

ZwResEntry* EntryOf(ZwLLLink* link) { return ZwLLLinkGetData<ZwResEntry>(link, offsetof(ZwResEntry, link)); }

void FreeAll(ZwLinkList* list) {
  while (!ZwLinkListEmpty(list)) ZwResourcesFreeResEntry(EntryOf(ZwLinkListGetFirstLLLink(list)));
}

bool ResourcesInit(ZwResourcesGlobals* g, std::uint32_t arenaSize) {
  g->arenaSize = arenaSize;
  g->liveBytes = 0;
  g->evictedThisFrame = 0;
  g->arena = nullptr;
  ZwLinkListInitialize(&g->listA);
  ZwLinkListInitialize(&g->listB);
  g->frameEntries = &g->listA;
  g->olderEntries = &g->listB;
  // Without an arena the module still opens, and each later allocation request fails because
  // _zwResHeapAlloc returns null for a null arena.
  if (arenaSize == 0) return true;
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  g->arena = mem.zwmalloc(arenaSize, zwMEMHINT_RESOURCESARENA);
  if (g->arena == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, arenaSize));
    return false;
  }
  if (!_zwResHeapInit(g->arena, arenaSize)) {
    mem.zwfree(g->arena);
    g->arena = nullptr;
    _zwErrorRecord(1, E_ZW_RESOURCESEXHAUSTED);
    return false;
  }
  return true;
}

}  // namespace

std::int32_t _zwResHeapInit(void* arena, std::uint32_t size) {
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(arena);
  const std::uintptr_t first = (base + sizeof(ZwResHeap) + kGrain - 1) / kGrain * kGrain;
  const std::uintptr_t end = (base + size) / kGrain * kGrain;
  if (end < first + kHeaderBytes + kGrain) return 0;
  // For an arena of 1024 bytes at 4096, with a 16-byte ZwResHeap, first is 4128, end is 5120 and
  // usable is 960.
  const std::uintptr_t usable = end - first - kHeaderBytes;
  if (usable > 0xFFFFFFFFu) return 0;
  auto* h = reinterpret_cast<ZwResHeapHeader*>(first);
  h->heap = arena;
  h->next = nullptr;
  h->prev = nullptr;
  h->size = static_cast<std::uint32_t>(usable);
  h->used = 0;
  auto* heap = static_cast<ZwResHeap*>(arena);
  heap->first = h;
  heap->lowestFree = h;
  return 1;
}

void* _zwResHeapAlloc(void* arena, std::uint32_t size) {
  // The largest sizes would round up to 2^32, which becomes 0 in 32 bits.
  if (arena == nullptr || size > 0xFFFFFFFFu - kGrain) return nullptr;
  auto* heap = static_cast<ZwResHeap*>(arena);
  const std::uint32_t want = size == 0 ? kGrain : static_cast<std::uint32_t>((size + kGrain - 1) / kGrain * kGrain);
  ZwResHeapHeader* h = heap->lowestFree;
  while (h != nullptr && (!IsFree(h) || h->size < want)) h = h->next;
  if (h == nullptr) return nullptr;

  // A 160-byte block asked for 64 is split, leaving 160 - 64 - 32 = 64 bytes free. A 128-byte
  // block is handed out whole, as its spare 64 bytes do not exceed the slack.
  if (h->size - want > kSplitSlack) {
    auto* rest = reinterpret_cast<ZwResHeapHeader*>(reinterpret_cast<std::uint8_t*>(h + 1) + want);
    rest->heap = arena;
    rest->size = h->size - want - kHeaderBytes;
    rest->used = 0;
    rest->prev = h;
    rest->next = h->next;
    if (rest->next != nullptr) rest->next->prev = rest;
    h->next = rest;
    h->size = want;
    // Two free blocks never stay side by side, so _zwResHeapFree needs to look only one block each
    // way.
    if (rest->next != nullptr && IsFree(rest->next)) MergeWithNext(heap, rest);
  }
  // Blocks below lowestFree are all in use, so the search for the next free one starts here and
  // ends in null when the arena is full.
  if (h == heap->lowestFree) {
    ZwResHeapHeader* f = h->next;
    while (f != nullptr && !IsFree(f)) f = f->next;
    heap->lowestFree = f;
  }
  h->used |= 1u;
  return h + 1;
}

void _zwResHeapFree(void* data) {
  ZwResHeapHeader* h = HeaderOf(data);
  auto* heap = static_cast<ZwResHeap*>(h->heap);
  h->used &= ~1u;
  if (heap->lowestFree == nullptr || h < heap->lowestFree) heap->lowestFree = h;
  if (h->prev != nullptr && IsFree(h->prev)) {
    ZwResHeapHeader* prev = h->prev;
    MergeWithNext(heap, prev);
    h = prev;
  }
  if (h->next != nullptr && IsFree(h->next)) MergeWithNext(heap, h);
}

void _zwResHeapClose(void*) {}

void* _zwResourcesOpen(void* instance, std::int32_t offset, std::int32_t) {
  resourcesModule.globalsOffset = offset;
  auto* g = reinterpret_cast<ZwResourcesGlobals*>(static_cast<char*>(instance) + offset);
  if (!ResourcesInit(g, static_cast<ZwGlobals*>(instance)->resourceArenaSize)) return nullptr;
  ++resourcesModule.numInstances;
  return instance;
}

void* _zwResourcesClose(void* instance, std::int32_t, std::int32_t) {
  // Runs while the arena and the instance count are still valid, since freeing an entry writes
  // into both its block and its owner.
  ZwResourcesEmptyArena();
  ZwResourcesGlobals* g = Globals();
  if (g->arena != nullptr) {
    _zwResHeapClose(g->arena);
    ZwEngineInstance->memoryFunctions.zwfree(g->arena);
    g->arena = nullptr;
  }
  --resourcesModule.numInstances;
  return instance;
}

ZwResourcesGlobals* _zwResourcesGetGlobals() { return resourcesModule.numInstances > 0 ? Globals() : nullptr; }

ZwResEntry* ZwResourcesAllocateResEntry(void* owner, ZwResEntry** ownerRef, std::int32_t size,
                                        ZwResEntryDestroyNotify destroyNotify) {
  if (resourcesModule.numInstances <= 0) return nullptr;
  ZwResourcesGlobals* g = Globals();
  // Each pass returns or frees one entry, so the loop ends at the latest when both lists are
  // empty.
  for (;;) {
    // A negative size skips both the heap and the evictions and goes straight to the error.
    void* block = size >= 0 ? _zwResHeapAlloc(g->arena, static_cast<std::uint32_t>(size) + sizeof(ZwResEntry))
                            : nullptr;
    if (block != nullptr) {
      auto* entry = static_cast<ZwResEntry*>(block);
      ZwLinkListAddLLLink(g->frameEntries, &entry->link);
      entry->owner = owner;
      entry->size = size;
      entry->ownerRef = ownerRef;
      entry->destroyNotify = destroyNotify;
      g->liveBytes += static_cast<std::uint32_t>(size);
      // The pointer at ownerRef must outlive the entry, because ZwResourcesFreeResEntry writes
      // null through it.
      if (ownerRef != nullptr) *ownerRef = entry;
      return entry;
    }
    if (size >= 0 && !ZwLinkListEmpty(g->olderEntries)) {
      ZwResourcesFreeResEntry(EntryOf(ZwLinkListGetLastLLLink(g->olderEntries)));
    } else if (size >= 0 && !ZwLinkListEmpty(g->frameEntries)) {
      ZwResEntry* oldest = EntryOf(ZwLinkListGetLastLLLink(g->frameEntries));
      g->evictedThisFrame += static_cast<std::uint32_t>(oldest->size);
      ZwResourcesFreeResEntry(oldest);
    } else {
      if (ownerRef != nullptr) *ownerRef = nullptr;
      _zwErrorRecord(1, _zwerror(E_ZW_RESOURCESEXHAUSTED, size));
      return nullptr;
    }
  }
}

std::int32_t ZwResourcesFreeResEntry(ZwResEntry* entry) {
  // The callback comes first, while the entry's data and the owner's reference still stand.
  if (entry->destroyNotify != nullptr) entry->destroyNotify(entry);
  if (entry->ownerRef != nullptr) *entry->ownerRef = nullptr;
  // Being linked marks an arena entry; an unlinked one goes back through zwfree and is not taken
  // off liveBytes.
  if (ZwLLLinkAttached(&entry->link)) {
    ZwLLLinkRemove(&entry->link);
    Globals()->liveBytes -= static_cast<std::uint32_t>(entry->size);
    _zwResHeapFree(entry);
  } else {
    ZwEngineInstance->memoryFunctions.zwfree(entry);
  }
  return 1;
}

void _zwResourcesPurge() {
  if (resourcesModule.numInstances <= 0) return;
  ZwResourcesGlobals* g = Globals();
  ZwLinkList* frame = g->frameEntries;
  ZwLinkList* older = g->olderEntries;
  // Put the older chain behind the current frame's entries, then let the
  // emptied list take the current frame's role.
  if (!ZwLinkListEmpty(older)) {
    // With C in the frame list and B, A in the older one, the result is C, B, A. This also works
    // when the frame list is empty, as its own link then serves as frameLast.
    ZwLLLink* olderFirst = older->link.next;
    ZwLLLink* olderLast = older->link.prev;
    ZwLLLink* frameLast = frame->link.prev;
    frameLast->next = olderFirst;
    olderFirst->prev = frameLast;
    olderLast->next = &frame->link;
    frame->link.prev = olderLast;
    ZwLinkListInitialize(older);
  }
  g->olderEntries = frame;
  g->frameEntries = older;
  g->evictedThisFrame = 0;
}

std::int32_t ZwResourcesEmptyArena() {
  if (resourcesModule.numInstances <= 0) return 1;
  ZwResourcesGlobals* g = Globals();
  FreeAll(&g->listA);
  FreeAll(&g->listB);
  ZwLinkListInitialize(&g->listA);
  ZwLinkListInitialize(&g->listB);
  g->evictedThisFrame = 0;
  return 1;
}

/*
 * Keeps an ordered list of plugin entries per registry, where an entry reserves a byte range in a
 * host structure and holds the callbacks for it. Registering a plugin grows the registry's
 * recorded structure size and hands back the old size as the plugin's offset; the object functions
 * later walk the list to construct, destruct or copy those ranges. The entries of all registries
 * come from one shared free list, so _zwPluginRegistryOpen must succeed before anything is
 * registered. Stream callbacks can only be attached to an entry that already exists.
 */
#include "engine/core/plugin_registry.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/free_list.h"

ZwPluginRegistry engineTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZwGlobals)));

namespace {

constexpr std::int32_t kRegEntriesPerBlock = 64;

ZwFreeList toolkitRegEntriesRecord;
// Non-null exactly while the registry code is open; registration and closing both test it.
ZwFreeList* toolkitRegEntries = nullptr;

// While free lists are disabled: the registries that have entries.
ZwPluginRegistry** toolkitNonFLRegList = nullptr;
std::int32_t numRegToolkits = 0;

// Adds the registry to the array once; repeated calls find it and succeed. The array grows by one
// through allocate, copy and free, and the old one stays in place if the allocation fails.
bool RememberRegistry(ZwPluginRegistry* registry) {
  for (std::int32_t i = 0; i < numRegToolkits; ++i) {
    if (toolkitNonFLRegList[i] == registry) return true;
  }
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  auto* grown = static_cast<ZwPluginRegistry**>(
      mem.zwmalloc(sizeof(ZwPluginRegistry*) * static_cast<std::size_t>(numRegToolkits + 1), zwMEMHINT_ENGINE));
  if (grown == nullptr) return false;
  if (numRegToolkits > 0) std::memcpy(grown, toolkitNonFLRegList, sizeof(ZwPluginRegistry*) * numRegToolkits);
  grown[numRegToolkits] = registry;
  if (toolkitNonFLRegList != nullptr) mem.zwfree(toolkitNonFLRegList);
  toolkitNonFLRegList = grown;
  ++numRegToolkits;
  return true;
}

// Forgets the entries without releasing them, so the caller must release them itself.
// maxSizeOfStruct stays as it was.
void ResetRegistry(ZwPluginRegistry* registry) {
  registry->sizeOfStruct = registry->origSizeOfStruct;
  registry->firstRegEntry = nullptr;
  registry->lastRegEntry = nullptr;
}

// Called for each entry still in use. The first entry seen of a registry resets it; later ones
// find firstRegEntry null and skip that. The list links are not followed, so the order of the
// calls does not matter.
void ReleaseEntryInUse(void* entry, void*) {
  auto* e = static_cast<ZwPluginRegEntry*>(entry);
  ZwPluginRegistry* registry = e->parentRegistry;
  if (registry != nullptr && registry->firstRegEntry != nullptr) ResetRegistry(registry);
  ZwEngineInstance->freeListRelease(toolkitRegEntries, entry);
}

ZwPluginRegEntry* FindEntry(const ZwPluginRegistry* registry, std::uint32_t pluginID) {
  for (ZwPluginRegEntry* e = registry->firstRegEntry; e != nullptr; e = e->nextRegEntry) {
    if (e->pluginID == pluginID) return e;
  }
  return nullptr;
}

}  // namespace

// These stand in for callbacks passed as null, so the object functions can call through the
// pointers untested. The constructor returns the object because a null result counts as failure.
void* PluginDefaultConstructor(void* object, std::int32_t, std::int32_t) { return object; }
void* PluginDefaultDestructor(void* object, std::int32_t, std::int32_t) { return object; }
void* PluginDefaultCopy(void* dst, const void*, std::int32_t, std::int32_t) { return dst; }

std::int32_t _zwPluginRegistryOpen() {
  toolkitRegEntries = ZwFreeListCreateAndPreallocateSpace(static_cast<std::int32_t>(sizeof(ZwPluginRegEntry)),
                                                          kRegEntriesPerBlock, 4, 1, &toolkitRegEntriesRecord,
                                                          zwMEMHINT_ENGINE);
  numRegToolkits = 0;
  toolkitNonFLRegList = nullptr;
  return toolkitRegEntries != nullptr ? 1 : 0;
}

// Takes back all entries and restores the registries' original sizes, so offsets handed out
// earlier no longer hold. Closing again, or without a successful open, returns 1 and does nothing.
// The free-list setting must match the one in force during registration, since toolkitNonFLRegList
// is filled only while free lists are disabled.
std::int32_t _zwPluginRegistryClose() {
  if (toolkitRegEntries == nullptr) return 1;
  if (_zwFreeListEnabled()) {
    ZwFreeListForAllUsed(toolkitRegEntries, &ReleaseEntryInUse, nullptr);
  } else {
    for (std::int32_t i = 0; i < numRegToolkits; ++i) {
      ZwPluginRegistry* registry = toolkitNonFLRegList[i];
      ZwPluginRegEntry* e = registry->firstRegEntry;
      while (e != nullptr) {
        // Read before the release, after which the entry may no longer be used.
        ZwPluginRegEntry* next = e->nextRegEntry;
        ZwEngineInstance->freeListRelease(toolkitRegEntries, e);
        e = next;
      }
      ResetRegistry(registry);
    }
    if (toolkitNonFLRegList != nullptr) ZwEngineInstance->memoryFunctions.zwfree(toolkitNonFLRegList);
    toolkitNonFLRegList = nullptr;
    numRegToolkits = 0;
  }
  ZwFreeListDestroy(toolkitRegEntries);
  toolkitRegEntries = nullptr;
  return 1;
}

std::int32_t _zwPluginRegistryAddPlugin(ZwPluginRegistry* registry, std::int32_t size, std::uint32_t pluginID,
                                        ZwPluginObjectConstructor constructCB,
                                        ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  if (toolkitRegEntries == nullptr) return -1;
  // Registration changes sizeOfStruct, and objects already allocated with the smaller size would
  // have no room for the new range.
  if (_zwGetNumEngineInstances() != 0) {
    _zwErrorRecord(0, _zwerror(E_ZW_PLUGINREFUSED));
    return -1;
  }
  if (size < 0) return -1;
  // This runs before the checks below, so a registry can be listed even though no entry gets
  // added; closing then just finds an empty chain.
  if (!_zwFreeListEnabled() && !RememberRegistry(registry)) return -1;

  // A repeated ID records an error yet returns the offset of the first registration. The new size
  // and callbacks are ignored.
  if (const ZwPluginRegEntry* existing = FindEntry(registry, pluginID)) {
    _zwErrorRecord(0, _zwerror(E_ZW_PLUGINREFUSED));
    return existing->offset;
  }

  // The sum is done in 64 bits so that sizes near the 32-bit limit cannot overflow before the
  // test. A size of 0 stays 0, so the next plugin gets the same offset.
  const std::int64_t rounded =
      (static_cast<std::int64_t>(size) + zwPLUGINOFFSETALIGN - 1) / zwPLUGINOFFSETALIGN * zwPLUGINOFFSETALIGN;
  const std::int64_t newSize = registry->sizeOfStruct + rounded;
  if (newSize > 0x7FFFFFFF) return -1;
  // A maxSizeOfStruct of 0 means no limit besides the 32-bit one.
  if (registry->maxSizeOfStruct != 0 && newSize > registry->maxSizeOfStruct) return -1;

  auto* e = static_cast<ZwPluginRegEntry*>(ZwEngineInstance->freeListAllocate(toolkitRegEntries, zwMEMHINT_ENGINE));
  if (e == nullptr) return -1;

  // The offset is the structure size before it grows. Nothing in the registry changes until the
  // entry has been allocated, so a failure above leaves the size and the list intact.
  e->offset = registry->sizeOfStruct;
  registry->sizeOfStruct = static_cast<std::int32_t>(newSize);
  // Keeps the size as requested, without the rounding; the callbacks receive this value.
  e->size = size;
  e->pluginID = pluginID;
  e->readCB = nullptr;
  e->writeCB = nullptr;
  e->getSizeCB = nullptr;
  e->alwaysCB = nullptr;
  e->rightsCB = nullptr;
  e->constructCB = constructCB != nullptr ? constructCB : &PluginDefaultConstructor;
  e->destructCB = destructCB != nullptr ? destructCB : &PluginDefaultDestructor;
  e->copyCB = copyCB != nullptr ? copyCB : &PluginDefaultCopy;
  e->errStrCB = nullptr;
  e->parentRegistry = registry;
  e->nextRegEntry = nullptr;
  // Appending at the tail keeps registration order, which sets the order of construction and
  // copying.
  e->prevRegEntry = registry->lastRegEntry;
  if (registry->lastRegEntry != nullptr) {
    registry->lastRegEntry->nextRegEntry = e;
  } else {
    registry->firstRegEntry = e;
  }
  registry->lastRegEntry = e;
  return e->offset;
}

std::int32_t _zwPluginRegistryGetPluginOffset(const ZwPluginRegistry* registry, std::uint32_t pluginID) {
  const ZwPluginRegEntry* e = FindEntry(registry, pluginID);
  return e != nullptr ? e->offset : -1;
}

// Replaces all three callbacks together, so a null argument clears an earlier one. Returns -1 for
// an ID that was not registered with _zwPluginRegistryAddPlugin.
std::int32_t _zwPluginRegistryAddPluginStream(ZwPluginRegistry* registry, std::uint32_t pluginID,
                                              ZwPluginDataChunkReadCallBack readCB,
                                              ZwPluginDataChunkWriteCallBack writeCB,
                                              ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  ZwPluginRegEntry* e = FindEntry(registry, pluginID);
  if (e == nullptr) return -1;
  e->readCB = readCB;
  e->writeCB = writeCB;
  e->getSizeCB = getSizeCB;
  return e->offset;
}

std::int32_t _zwPluginRegistryAddPlgnStrmlwysCB(ZwPluginRegistry* registry, std::uint32_t pluginID,
                                                ZwPluginDataChunkAlwaysCallBack alwaysCB) {
  ZwPluginRegEntry* e = FindEntry(registry, pluginID);
  if (e == nullptr) return -1;
  e->alwaysCB = alwaysCB;
  return e->offset;
}

std::int32_t _zwPluginRegistryAddPlgnStrmRightsCB(ZwPluginRegistry* registry, std::uint32_t pluginID,
                                                  ZwPluginDataChunkRightsCallBack rightsCB) {
  ZwPluginRegEntry* e = FindEntry(registry, pluginID);
  if (e == nullptr) return -1;
  e->rightsCB = rightsCB;
  return e->offset;
}

// Returns the registry on success, also when it has no entries, and null once a constructor fails.
// If the third of three fails, the second and then the first are destructed.
const ZwPluginRegistry* _zwPluginRegistryInitObject(const ZwPluginRegistry* registry, void* object) {
  for (ZwPluginRegEntry* e = registry->firstRegEntry; e != nullptr; e = e->nextRegEntry) {
    if (e->constructCB(object, e->offset, e->size) == nullptr) {
      // Unwind the constructors that ran, newest first; the failed one is not destructed.
      for (ZwPluginRegEntry* d = e->prevRegEntry; d != nullptr; d = d->prevRegEntry) {
        d->destructCB(object, d->offset, d->size);
      }
      return nullptr;
    }
  }
  return registry;
}

// Runs from the last entry to the first, so a plugin's data is torn down before that of plugins
// registered earlier. Destructor results are ignored.
const ZwPluginRegistry* _zwPluginRegistryDeInitObject(const ZwPluginRegistry* registry, void* object) {
  for (ZwPluginRegEntry* e = registry->lastRegEntry; e != nullptr; e = e->prevRegEntry) {
    e->destructCB(object, e->offset, e->size);
  }
  return registry;
}

// Copies in registration order and ignores the callbacks' results, so a failed copy neither stops
// the loop nor reaches the caller. No constructor is run on dst here.
const ZwPluginRegistry* _zwPluginRegistryCopyObject(const ZwPluginRegistry* registry, void* dst,
                                                    const void* src) {
  for (ZwPluginRegEntry* e = registry->firstRegEntry; e != nullptr; e = e->nextRegEntry) {
    e->copyCB(dst, src, e->offset, e->size);
  }
  return registry;
}

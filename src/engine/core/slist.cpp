/*
 * Keeps a list header and one separate block of equal-sized entries, both taken from the engine's
 * memory functions. Entries are found by byte arithmetic, index times entrySize from the start of
 * the block. Creation sets the filled count to zero, and dropping entries from the end lowers it
 * without touching the allocation.
 */
#include "engine/core/slist.h"

#include "engine/core/engine.h"
#include "engine/core/error.h"

namespace {
constexpr std::int32_t kInitialEntries = 20;
}

ZwSList* _zwSListCreate(std::int32_t entrySize, std::uint32_t hint) {
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  auto* list = static_cast<ZwSList*>(mem.zwmalloc(sizeof(ZwSList), zwMEMHINT_SLIST));
  if (list == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, sizeof(ZwSList)));
    return nullptr;
  }
  list->numElementsFilled = 0;
  list->numElementsAlloced = kInitialEntries;
  list->entrySize = entrySize;
  const std::size_t bytes = static_cast<std::size_t>(kInitialEntries) * static_cast<std::size_t>(entrySize);
  list->listElements = static_cast<std::uint8_t*>(mem.zwmalloc(bytes, hint | zwMEMHINTFLAG_RESIZEABLE));
  if (list->listElements == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
    // The header goes back too, so a failed creation leaves nothing allocated.
    mem.zwfree(list);
    return nullptr;
  }
  return list;
}

std::int32_t _zwSListDestroy(ZwSList* list) {
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  if (list->listElements != nullptr && list->numElementsAlloced != 0) mem.zwfree(list->listElements);
  mem.zwfree(list);
  return 1;
}

std::int32_t _zwSListGetNumEntries(const ZwSList* list) { return list->numElementsFilled; }

void* _zwSListGetEntry(ZwSList* list, std::int32_t index) {
  return list->listElements + static_cast<std::ptrdiff_t>(index) * list->entrySize;
}

void* _zwSListGetBegin(ZwSList* list) { return list->listElements; }

void* _zwSListGetEnd(ZwSList* list) {
  // One past the last filled entry: with 3 entries of 8 bytes, 24 bytes from the start.
  return list->listElements + static_cast<std::ptrdiff_t>(list->numElementsFilled) * list->entrySize;
}

ZwSList* _zwSListDestroyEndEntries(ZwSList* list, std::int32_t count) {
  // The bytes stay in place; count must not exceed the number filled.
  list->numElementsFilled -= count;
  return list;
}

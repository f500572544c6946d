/*
 * Keeps named collections of untyped entry pointers, grouped under a schema whose callbacks know
 * the real type. The schema holds a list of its dictionaries, and each dictionary holds a list of
 * entries and a pointer back to the schema. Both lists grow through the same append helper.
 * Creating a dictionary links it into the schema and destroying it unlinks it, so the schema must
 * outlive its dictionaries.
 */
#include "engine/core/dictionary_toolkit.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/slist.h"

namespace {

// Each constant is added to the schema's dictChunkType to form the memory hint for its kind of
// allocation.
constexpr std::uint32_t kDictionaryListHint = 0x40000;
constexpr std::uint32_t kDictionaryHint = 0x30000;
constexpr std::int32_t kGrowEntries = 20;

// The result is stale once Append has grown the list, because the array may move.
void** Pointers(ZwSList* list) { return static_cast<void**>(_zwSListGetBegin(list)); }

// Appends a pointer, growing the array by a step when it is full.
bool Append(ZwSList* list, void* pointer, std::uint32_t hint) {
  if (list->numElementsFilled == list->numElementsAlloced) {
    // Growth is linear: a full list of 40 entries is reallocated for 60.
    const std::int32_t count = list->numElementsAlloced + kGrowEntries;
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(list->entrySize);
    // The result goes into a local first, so on failure the list keeps its old array and counts.
    void* grown = ZwEngineInstance->memoryFunctions.zwrealloc(list->listElements, bytes, hint | zwMEMHINTFLAG_RESIZEABLE);
    if (grown == nullptr) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
      return false;
    }
    list->listElements = static_cast<std::uint8_t*>(grown);
    list->numElementsAlloced = count;
  }
  Pointers(list)[list->numElementsFilled++] = pointer;
  return true;
}

}  // namespace

// dictChunkType must be filled in beforehand, since the list's hint is built from it.
ZtDictSchema* ZtDictSchemaInit(ZtDictSchema* schema) {
  schema->dictionaries =
      _zwSListCreate(static_cast<std::int32_t>(sizeof(ZtDict*)), schema->dictChunkType + kDictionaryListHint);
  if (schema->dictionaries == nullptr) return nullptr;
  schema->current = nullptr;
  return schema;
}

// Frees only the list, not the dictionaries in it. A second call does nothing, as the pointer is
// cleared.
std::int32_t ZtDictSchemaDestruct(ZtDictSchema* schema) {
  if (schema->dictionaries != nullptr) _zwSListDestroy(schema->dictionaries);
  schema->dictionaries = nullptr;
  schema->current = nullptr;
  return 1;
}

ZtDictSchema* ZtDictSchemaRemoveDict(ZtDictSchema* schema, ZtDict* dict) {
  ZwSList* list = schema->dictionaries;
  if (list == nullptr) return nullptr;
  void** dicts = Pointers(list);
  const std::int32_t count = _zwSListGetNumEntries(list);
  for (std::int32_t i = 0; i < count; ++i) {
    if (dicts[i] != dict) continue;
    // The last dictionary fills the gap, so order is not kept: removing B from A, B, C, D leaves
    // A, D, C.
    dicts[i] = dicts[count - 1];
    _zwSListDestroyEndEntries(list, 1);
    return schema;
  }
  return nullptr;
}

ZtDict* ZtDictSchemaGetCurrentDict(ZtDictSchema* schema) { return schema->current; }

ZtDictSchema* ZtDictSchemaSetCurrentDict(ZtDictSchema* schema, ZtDict* dict) {
  schema->current = dict;
  return schema;
}

ZtDict* ZtDictCreate(ZtDictSchema* schema) {
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  const std::uint32_t hint = schema->dictChunkType + kDictionaryHint;
  auto* dict = static_cast<ZtDict*>(mem.zwmalloc(sizeof(ZtDict), hint));
  if (dict == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, sizeof(ZtDict)));
    return nullptr;
  }
  dict->schema = schema;
  dict->entries = _zwSListCreate(static_cast<std::int32_t>(sizeof(void*)), hint);
  if (dict->entries == nullptr) {
    mem.zwfree(dict);
    return nullptr;
  }
  // Linking comes last, so a failure never leaves the schema pointing at a freed dictionary.
  if (schema->dictionaries == nullptr ||
      !Append(schema->dictionaries, dict, schema->dictChunkType + kDictionaryListHint)) {
    _zwSListDestroy(dict->entries);
    mem.zwfree(dict);
    return nullptr;
  }
  return dict;
}

void* ZtDictAddEntry(ZtDict* dict, void* entry) {
  // The reference is taken only after the append succeeds. Duplicates are not checked: an entry
  // added twice is referenced twice and later destroyed twice.
  if (!Append(dict->entries, entry, dict->schema->dictChunkType + kDictionaryHint)) return nullptr;
  if (dict->schema->addRefCB != nullptr) dict->schema->addRefCB(entry);
  return entry;
}

void* ZtDictFindNamedEntry(ZtDict* dict, const char* name) {
  void** entries = Pointers(dict->entries);
  const std::int32_t count = _zwSListGetNumEntries(dict->entries);
  for (std::int32_t i = 0; i < count; ++i) {
    const char* entryName = dict->schema->getNameCB(entries[i]);
    // Unnamed entries are skipped, case matters, and the earliest added match wins.
    if (entryName != nullptr && std::strcmp(entryName, name) == 0) return entries[i];
  }
  return nullptr;
}

ZtDict* ZtDictForAllEntries(ZtDict* dict, ZtDictEntryCallBack callBack, void* data) {
  // Array and count are read once, so the callback must not add or remove entries.
  void** entries = Pointers(dict->entries);
  const std::int32_t count = _zwSListGetNumEntries(dict->entries);
  for (std::int32_t i = 0; i < count; ++i)
    if (callBack(entries[i], data) == nullptr) break;
  return dict;
}

std::int32_t ZtDictDestroy(ZtDict* dict) {
  ZtDictSchema* schema = dict->schema;
  if (schema->current == dict) schema->current = nullptr;
  // Unlinked before the callbacks run, so they no longer find this dictionary through the schema.
  ZtDictSchemaRemoveDict(schema, dict);
  void** entries = Pointers(dict->entries);
  const std::int32_t count = _zwSListGetNumEntries(dict->entries);
  if (schema->destroyCB != nullptr)
    for (std::int32_t i = 0; i < count; ++i) schema->destroyCB(entries[i]);
  _zwSListDestroy(dict->entries);
  ZwEngineInstance->memoryFunctions.zwfree(dict);
  return 1;
}

#pragma once
// The dictionary toolkit: named collections of objects of one kind. A schema
// describes the kind (its chunk types and the callbacks that reference,
// destroy, name and stream an entry) and keeps its dictionaries and the
// current one.
#include <cstdint>

struct ZwStream;
struct ZwSList;
struct ZtDict;

using ZtDictEntryAddRefCallBack = void* (*)(void* entry);
using ZtDictEntryDestroyCallBack = std::int32_t (*)(void* entry);
using ZtDictEntryGetNameCallBack = const char* (*)(void* entry);
using ZtDictStreamGetSizeCallBack = std::int32_t (*)(const void* entry);
using ZtDictStreamReadCallBack = void* (*)(ZwStream* stream);
using ZtDictStreamReadCompatibilityCallBack = void* (*)(ZwStream* stream);
using ZtDictStreamWriteCallBack = const void* (*)(const void* entry, ZwStream* stream);
// Called for each entry; null stops the walk.
using ZtDictEntryCallBack = void* (*)(void* entry, void* data);

struct ZtDictSchema {
  const char* name;
  std::uint32_t dictChunkType;
  std::uint32_t entryChunkType;
  std::uint32_t compatibilityVersion;
  ZwSList* dictionaries;  // ZtDict* entries
  ZtDict* current;
  ZtDictEntryAddRefCallBack addRefCB;
  ZtDictEntryDestroyCallBack destroyCB;
  ZtDictEntryGetNameCallBack getNameCB;
  ZtDictStreamGetSizeCallBack streamGetSizeCB;
  ZtDictStreamReadCallBack streamReadCB;
  ZtDictStreamReadCompatibilityCallBack streamReadCompatibilityCB;
  ZtDictStreamWriteCallBack streamWriteCB;
};

struct ZtDict {
  ZtDictSchema* schema;
  ZwSList* entries;  // entry pointers, in the order they were added
};

ZtDictSchema* ZtDictSchemaInit(ZtDictSchema* schema);
std::int32_t ZtDictSchemaDestruct(ZtDictSchema* schema);
ZtDictSchema* ZtDictSchemaRemoveDict(ZtDictSchema* schema, ZtDict* dict);
ZtDict* ZtDictSchemaGetCurrentDict(ZtDictSchema* schema);
// Makes dict (which may be null) the current dictionary; the schema.
ZtDictSchema* ZtDictSchemaSetCurrentDict(ZtDictSchema* schema, ZtDict* dict);

// An empty dictionary of the schema, added to its dictionaries; null when
// memory runs out.
ZtDict* ZtDictCreate(ZtDictSchema* schema);
// Adds a reference to entry (the schema's addRefCB) and appends it; the
// entry, or null when the list cannot grow.
void* ZtDictAddEntry(ZtDict* dict, void* entry);
void* ZtDictFindNamedEntry(ZtDict* dict, const char* name);
ZtDict* ZtDictForAllEntries(ZtDict* dict, ZtDictEntryCallBack callBack, void* data);
std::int32_t ZtDictDestroy(ZtDict* dict);

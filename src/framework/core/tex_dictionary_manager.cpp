/*
 * Keeps a registry of textures by name hash and tracks which dictionaries hold each one. The
 * bookkeeping record sits in plugin space inside the engine texture, and its links chain two hash
 * tables, by leaf hash and by fq hash. A dictionary lists its textures while each texture lists
 * its dictionaries as scopes; both lists change together with the reference count, and a texture
 * is destroyed when its last scope goes. A lock is one more scope, in a static dictionary. Leaf
 * lookups settle duplicates by walking from a stream up through its parents. The plugin must be
 * attached before textures are registered.
 */
#include "framework/core/tex_dictionary_manager.h"

#include <cstring>

#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "foundation/hash.h"
#include "framework/core/stream_manager.h"

namespace TULM::Framework {

namespace {

std::uint32_t ReadBE32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void WriteBE32(std::uint8_t* b, std::uint32_t v) {
  b[0] = static_cast<std::uint8_t>(v >> 24);
  b[1] = static_cast<std::uint8_t>(v >> 16);
  b[2] = static_cast<std::uint8_t>(v >> 8);
  b[3] = static_cast<std::uint8_t>(v);
}

// Byte offset of the plugin record inside a texture; while it is negative, TULMTexturePlugin_Get
// answers null.
std::int32_t s_pluginOffset = -1;
ZwTexture* s_leafNameTextureDB[kTextureDBBuckets] = {};
ZwTexture* s_fqNameTextureDB[kTextureDBBuckets] = {};
TextureDictionaryRecord s_lockTexDictionary = {0, nullptr, nullptr};
std::int32_t s_nEnableZwTextureResolution = 0;
ZwTextureCallBackFind g_pDefaultTexCallBackFn = nullptr;

TULMTexturePlugin* Rec(ZwTexture* texture) { return TULMTexturePlugin_Get(texture); }

void* PluginConstruct(void* object, std::int32_t offset, std::int32_t) {
  auto* rec = reinterpret_cast<TULMTexturePlugin*>(static_cast<std::uint8_t*>(object) + offset);
  std::memset(static_cast<void*>(rec), 0, sizeof(*rec));
  // Takes the low 32 bits of the object's address, so that textures without a name yet do not all
  // share hash 0.
  rec->fqNameHash = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
  return object;
}

void* PluginCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  std::memcpy(static_cast<std::uint8_t*>(dst) + offset, static_cast<const std::uint8_t*>(src) + offset,
              sizeof(TULMTexturePlugin));
  return dst;
}

ZwStream* PluginStreamRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t) {
  // The plugin data is exactly two big-endian words, leaf hash then fq hash; another length or a
  // short read fails with null. Reading only fills the record: lookups find the texture after
  // RegisterTexture.
  if (length != 8) return nullptr;
  std::uint8_t b[8];
  if (ZwStreamRead(stream, b, 8) != 8) return nullptr;
  auto* rec = reinterpret_cast<TULMTexturePlugin*>(static_cast<std::uint8_t*>(object) + offset);
  rec->leafNameHash = ReadBE32(b);
  rec->fqNameHash = ReadBE32(b + 4);
  return stream;
}

ZwStream* PluginStreamWrite(ZwStream* stream, std::int32_t, const void* object, std::int32_t offset, std::int32_t) {
  const auto* rec = reinterpret_cast<const TULMTexturePlugin*>(static_cast<const std::uint8_t*>(object) + offset);
  std::uint8_t b[8];
  WriteBE32(b, rec->leafNameHash);
  WriteBE32(b + 4, rec->fqNameHash);
  return ZwStreamWrite(stream, b, 8);
}

std::int32_t PluginStreamGetSize(const void*, std::int32_t, std::int32_t) { return 8; }

// Pushes at the head of the bucket, so among equal hashes the latest registered texture is met
// first. The leaf flag picks the link field and must agree with the table passed.
void TableInsert(ZwTexture** table, ZwTexture* texture, std::uint32_t hash, bool leaf) {
  ZwTexture** head = &table[hash % kTextureDBBuckets];
  TULMTexturePlugin* rec = Rec(texture);
  (leaf ? rec->m_pLeafNext : rec->m_pFqNext) = *head;
  *head = texture;
}

// Walks the links rather than the textures, so removing the head and removing a later entry are
// the same assignment. The hash must be the one used for insertion, or the wrong bucket is
// searched and nothing is removed.
void TableRemove(ZwTexture** table, ZwTexture* texture, std::uint32_t hash, bool leaf) {
  ZwTexture** link = &table[hash % kTextureDBBuckets];
  while (*link != nullptr) {
    TULMTexturePlugin* rec = Rec(*link);
    ZwTexture** next = leaf ? &rec->m_pLeafNext : &rec->m_pFqNext;
    if (*link == texture) {
      *link = *next;
      *next = nullptr;
      return;
    }
    link = next;
  }
}

// Compares pointers because several textures may share a leaf hash. Only the bucket of the current
// leafNameHash is searched, so that hash must not change while the texture is in the tables.
bool IsRegistered(ZwTexture* texture) {
  for (ZwTexture* t = s_leafNameTextureDB[Rec(texture)->leafNameHash % kTextureDBBuckets]; t != nullptr;
       t = Rec(t)->m_pLeafNext) {
    if (t == texture) return true;
  }
  return false;
}

// Removes the texture from the registry, runs its unload functors in list
// order and hands it to the destroy callback.
void DestroyTexture(ZwTexture* texture, TextureDestroyFn destroyFn) {
  TULMTexturePlugin* rec = Rec(texture);
  // A texture can have scopes without ever being registered. Registered ones leave the tables
  // first, so a functor or the destroy callback can no longer find the dying texture by lookup.
  if (IsRegistered(texture)) {
    TableRemove(s_leafNameTextureDB, texture, rec->leafNameHash, true);
    TableRemove(s_fqNameTextureDB, texture, rec->fqNameHash, false);
  }
  TextureUnloadFunctor* f = rec->unloadFunctorList;
  // The list is detached before it runs and each successor is read before the callback, so a
  // callback may free its own functor.
  rec->unloadFunctorList = nullptr;
  while (f != nullptr) {
    TextureUnloadFunctor* next = f->m_pNext;
    if (f->m_callbackFN != nullptr) f->m_callbackFN(texture, f->m_pUserData);
    f = next;
  }
  if (destroyFn != nullptr) destroyFn(texture);
}

// Drops one dictionary from the texture's scopes; destroys the texture when
// that was its only scope. The caller has lowered the reference count.
void RemoveScope(ZwTexture* texture, TextureDictionaryRecord* record) {
  TULMTexturePlugin* rec = Rec(texture);
  if (rec->scopeList.pDict == record) {
    // The first scope is embedded in the plugin record and cannot be deleted, so the second is
    // copied over it and its heap node freed. With scopes A, C, B, removing A leaves C embedded,
    // followed by B.
    if (TextureScope* next = rec->scopeList.pNext) {
      rec->scopeList = *next;
      delete next;
    } else {
      // The empty scope list triggers destruction; refCount is not consulted. The last dictionary
      // to let go supplies the destroy callback, whichever one added the texture first.
      rec->scopeList.pDict = nullptr;
      DestroyTexture(texture, record->destroyCallbackFN);
    }
    return;
  }
  for (TextureScope** link = &rec->scopeList.pNext; *link != nullptr; link = &(*link)->pNext) {
    if ((*link)->pDict == record) {
      TextureScope* dead = *link;
      *link = dead->pNext;
      delete dead;
      return;
    }
  }
}

bool ScopeHas(ZwTexture* texture, std::uint32_t scope) {
  const TULMTexturePlugin* rec = Rec(texture);
  if (rec->scopeList.pDict == nullptr) return false;
  for (const TextureScope* s = &rec->scopeList; s != nullptr; s = s->pNext) {
    if (s->pDict != nullptr && s->pDict->textureDictScope == scope) return true;
  }
  return false;
}

ZwTexture* NotFound() { return LookupSpecialTexture(SPECIAL_TEXTURE_NOT_FOUND); }

// The hierarchical search. nullHandleIsNotFound: the name forms answer the
// not-found texture when the walk meets a handle naming no stream.
ZwTexture* Hierarchical(std::uint32_t streamId, std::uint32_t hash, bool nullHandleIsNotFound) {
  ZwTexture* first = s_leafNameTextureDB[hash % kTextureDBBuckets];
  while (first != nullptr && Rec(first)->leafNameHash != hash) first = Rec(first)->m_pLeafNext;
  if (first == nullptr) return nullptr;
  // With nothing after it in the chain, the match has no rival and scopes need no check. Without a
  // stream to search from, the latest registered match wins.
  if (Rec(first)->m_pLeafNext == nullptr || streamId == kNoStreamId) return first;

  ZwTexture* candidates[kMaxLeafCandidates];
  std::uint32_t n = 0;
  for (ZwTexture* t = first; t != nullptr && n < kMaxLeafCandidates; t = Rec(t)->m_pLeafNext) {
    if (Rec(t)->leafNameHash == hash) candidates[n++] = t;
  }
  // The rest of the chain held only other hashes. A unique leaf hash thus resolves for any stream,
  // even one whose hierarchy does not hold the texture; scopes only decide between duplicates.
  if (n == 1) return first;

  auto match = [&](std::uint32_t id) -> ZwTexture* {
    for (std::uint32_t i = 0; i < n; ++i) {
      if (ScopeHas(candidates[i], id)) return candidates[i];
    }
    return nullptr;
  };
  // The requesting stream itself, then its parents upwards, breadth first,
  // each stream once, at most as many as a hierarchy can hold.
  if (ZwTexture* t = match(streamId)) return t;
  StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm == nullptr) return nullptr;
  std::uint32_t handles[StreamManager::kMaxHierarchyEntries];
  std::uint32_t count = 0;
  const std::uint32_t start = sm->GetStreamHandle(guid32_t(streamId));
  if (start == 0) return nullHandleIsNotFound ? NotFound() : nullptr;
  handles[count++] = start;
  // The array is both queue and visited list: i reads while count grows. If A has parents B and C,
  // and both have parent D, it fills as A, B, C, D, and D is queued once.
  for (std::uint32_t i = 0; i < count; ++i) {
    const Stream* stream = sm->StreamFromHandle(handles[i]);
    if (stream == nullptr) {
      if (nullHandleIsNotFound) return NotFound();
      // The hash forms do not stop at a dead handle: they try candidates scoped to kNoStreamId,
      // then go on with the handles still queued.
      if (ZwTexture* t = match(kNoStreamId)) return t;
      continue;
    }
    // Entry 0 is the requesting stream, whose id was matched before the walk.
    if (i > 0) {
      if (ZwTexture* t = match(stream->m_guid.m_data)) return t;
    }
    for (std::uint32_t p = 0; p < stream->m_parents.m_size; ++p) {
      const std::uint32_t h = stream->m_parents.m_arr[p];
      bool seen = false;
      for (std::uint32_t k = 0; k < count; ++k) seen = seen || handles[k] == h;
      if (!seen && count < StreamManager::kMaxHierarchyEntries) handles[count++] = h;
    }
  }
  // Duplicates exist but no stream visited holds one; this is null for the name forms too.
  return nullptr;
}

}  // namespace

bool TULMTexturePlugin_Attach() {
  s_pluginOffset = ZwTextureRegisterPlugin(static_cast<std::int32_t>(sizeof(TULMTexturePlugin)),
                                           kTULMTexturePluginId, &PluginConstruct, nullptr, &PluginCopy);
  _zwEngineResetOffsetAtTerm(&s_pluginOffset);
  if (s_pluginOffset < 0) return false;
  return ZwTextureRegisterPluginStream(kTULMTexturePluginId, &PluginStreamRead, &PluginStreamWrite,
                                       &PluginStreamGetSize) >= 0;
}

TULMTexturePlugin* TULMTexturePlugin_Get(ZwTexture* texture) {
  if (texture == nullptr || s_pluginOffset < 0) return nullptr;
  return reinterpret_cast<TULMTexturePlugin*>(reinterpret_cast<std::uint8_t*>(texture) + s_pluginOffset);
}

const TULMTexturePlugin* TULMTexturePlugin_GetConst(const ZwTexture* texture) {
  return TULMTexturePlugin_Get(const_cast<ZwTexture*>(texture));
}

void TexDictionaryManager_Open() {
  g_pDefaultTexCallBackFn = ZwTextureGetFindCallBack();
  SetZwTextureResolutionEnabled(0);
}

// Chooses how the engine's find callback resolves names: disabled, it answers the not-found
// texture for every name; enabled, it accepts only names with a single registered match. The
// previous setting is returned so that a caller can restore it.
std::int32_t SetZwTextureResolutionEnabled(std::int32_t enable) {
  const std::int32_t previous = s_nEnableZwTextureResolution;
  s_nEnableZwTextureResolution = enable;
  ZwTextureSetFindCallBack(enable != 0 ? &LookupUnambiguousTextureHierarchical : &NullTextureResolution);
  return previous;
}

// Hierarchical lookups compare this id with stream guids, so a dictionary serving a stream must
// carry that stream's id.
TextureDictionaryRecord* NewTextureDictionaryRecord(std::uint32_t id, TextureDestroyFn destroyFn) {
  return new TextureDictionaryRecord{id, nullptr, destroyFn};
}

void DestroyTextureDictionaryRecord(TextureDictionaryRecord* record) {
  if (record == nullptr) return;
  TextureRef* ref = record->pTextureList;
  record->pTextureList = nullptr;
  while (ref != nullptr) {
    TextureRef* next = ref->pNext;
    --ref->pTexture->refCount;
    // May destroy the texture through the record's callback, so the record has to live until the
    // loop ends. Textures with another scope, a lock included, survive and stay registered.
    RemoveScope(ref->pTexture, record);
    delete ref;
    ref = next;
  }
  if (record != &s_lockTexDictionary) delete record;
}

// The texture must not be in the tables already: inserting it again would overwrite the links that
// chain it.
void RegisterTexture(ZwTexture* texture, std::uint32_t leafHash, std::uint32_t fqHash, bool inPlace) {
  TULMTexturePlugin* rec = Rec(texture);
  rec->leafNameHash = leafHash;
  rec->fqNameHash = fqHash;
  rec->flags = static_cast<std::uint16_t>(inPlace ? (rec->flags | TULMTexturePlugin::kFlagInPlace)
                                                  : (rec->flags & ~TULMTexturePlugin::kFlagInPlace));
  TableInsert(s_leafNameTextureDB, texture, leafHash, true);
  TableInsert(s_fqNameTextureDB, texture, fqHash, false);
}

// Each call adds one list entry, one scope and one reference, so a texture added twice is also
// released twice. New scopes go right after the embedded one: adding to A, B, then C gives A, C,
// B.
void AddTextureRefToDictionary(ZwTexture* texture, TextureDictionaryRecord* record) {
  record->pTextureList = new TextureRef{texture, record->pTextureList};
  TULMTexturePlugin* rec = Rec(texture);
  if (rec->scopeList.pDict == nullptr) {
    rec->scopeList.pDict = record;
  } else {
    rec->scopeList.pNext = new TextureScope{record, rec->scopeList.pNext};
  }
  ++texture->refCount;
}

// The functor is linked in, not copied, so it must stay alive until it has run or been removed,
// and can be on one texture at a time. The last one added runs first.
void AddTextureUnloadFunctor(ZwTexture* texture, TextureUnloadFunctor* functor) {
  TULMTexturePlugin* rec = Rec(texture);
  functor->m_pNext = rec->unloadFunctorList;
  rec->unloadFunctorList = functor;
}

void RemoveTextureUnloadFunctor(ZwTexture* texture, TextureUnloadFunctor* functor) {
  for (TextureUnloadFunctor** link = &Rec(texture)->unloadFunctorList; *link != nullptr; link = &(*link)->m_pNext) {
    if (*link == functor) {
      *link = functor->m_pNext;
      functor->m_pNext = nullptr;
      return;
    }
  }
}

// Keeps a texture alive after its dictionaries are gone. In-place textures are skipped, and only
// the first of nested locks adds a reference.
void LockTexture(ZwTexture* texture) {
  TULMTexturePlugin* rec = Rec(texture);
  if (rec == nullptr || (rec->flags & TULMTexturePlugin::kFlagInPlace) != 0) return;
  if (rec->lockCount++ != 0) return;
  // The lock dictionary has no callback of its own; it borrows one from the first locked texture
  // that has a scope and keeps it for later locks.
  if (s_lockTexDictionary.destroyCallbackFN == nullptr && rec->scopeList.pDict != nullptr) {
    s_lockTexDictionary.destroyCallbackFN = rec->scopeList.pDict->destroyCallbackFN;
  }
  AddTextureRefToDictionary(texture, &s_lockTexDictionary);
}

void UnlockTexture(ZwTexture* texture) {
  TULMTexturePlugin* rec = Rec(texture);
  if (rec == nullptr || (rec->flags & TULMTexturePlugin::kFlagInPlace) != 0 || rec->lockCount == 0) return;
  if (--rec->lockCount != 0) return;
  --texture->refCount;
  // The list entry must go before RemoveScope, which destroys the texture if the lock was its last
  // scope.
  for (TextureRef** link = &s_lockTexDictionary.pTextureList; *link != nullptr; link = &(*link)->pNext) {
    if ((*link)->pTexture == texture) {
      TextureRef* dead = *link;
      *link = dead->pNext;
      delete dead;
      break;
    }
  }
  RemoveScope(texture, &s_lockTexDictionary);
}

ZwTexture* LookupTextureFromFQNameHash_NoWarn(std::uint32_t hash) {
  for (ZwTexture* t = s_fqNameTextureDB[hash % kTextureDBBuckets]; t != nullptr; t = Rec(t)->m_pFqNext) {
    if (Rec(t)->fqNameHash == hash) return t;
  }
  return nullptr;
}

ZwTexture* LookupTextureFromFQNameHash(std::uint32_t hash) { return LookupTextureFromFQNameHash_NoWarn(hash); }

ZwTexture* LookupSpecialTexture(std::int32_t which) {
  std::uint32_t hash = 0;
  if (which == SPECIAL_TEXTURE_0) hash = kSpecialTexture0Hash;
  if (which == SPECIAL_TEXTURE_NOT_FOUND) hash = kNotFoundTextureHash;
  if (hash == 0) return nullptr;
  // This overload answers null on a miss instead of calling NotFound, so looking up the not-found
  // texture cannot recurse. The result is null while that texture is not registered.
  return LookupTextureHierarchical(guid32_t(0), hash);
}

std::uint32_t GetTextureNameHash(const char* name) {
  if (name == nullptr) return 0;
  const auto* b = reinterpret_cast<const std::uint8_t*>(name);
  // A name starting with bytes 1, 0 is a packed hash, not text: bytes 4 to 7 hold it big-endian,
  // so 12 34 56 78 gives 0x12345678. Such a buffer must have at least 8 bytes.
  if (b[0] == 1 && b[1] == 0) return ReadBE32(b + 4);
  return TULM::Common::HashString_SDBM(name);
}

ZwTexture* LookupTextureHierarchical(guid32_t streamId, const char* name) {
  const std::uint32_t hash = GetTextureNameHash(name);
  if (hash == 0) return NotFound();
  return Hierarchical(streamId.m_data, hash, true);
}

ZwTexture* LookupTextureHierarchical(guid32_t streamId, std::uint32_t hash) {
  return Hierarchical(streamId.m_data, hash, false);
}

// Searches from the stream now in dispatch, so chunk handlers resolve duplicates within the stream
// being loaded. Outside a dispatch, the latest registered match is returned.
ZwTexture* LookupTextureHierarchical(std::uint32_t hash) {
  std::uint32_t id = kNoStreamId;
  if (StreamManager* sm = StreamManager::GetSingletonPtr()) {
    if (const Stream* s = sm->GetDispatchState().pStream) id = s->m_guid.m_data;
  }
  return Hierarchical(id, hash, false);
}

// A handle that names no stream leaves kNoStreamId, which takes the latest registered match
// without checking scopes.
ZwTexture* LookupTextureHierarchical(std::uint32_t streamHandle, const char* name) {
  std::uint32_t id = kNoStreamId;
  if (StreamManager* sm = StreamManager::GetSingletonPtr()) {
    if (const Stream* s = sm->StreamFromHandle(streamHandle)) id = s->m_guid.m_data;
  }
  return LookupTextureHierarchical(guid32_t(id), name);
}

ZwTexture* LookupTextureHierarchical(const guid128_t& id, const char* name) {
  return LookupTextureHierarchical(guid32_t(id.m_data[0]), name);
}

// Has no stream to decide between duplicates, so a second texture with the same leaf hash gives
// the not-found texture, as does no match.
ZwTexture* LookupUnambiguousTextureHierarchical(const char* name) {
  const std::uint32_t hash = GetTextureNameHash(name);
  ZwTexture* first = s_leafNameTextureDB[hash % kTextureDBBuckets];
  while (first != nullptr && Rec(first)->leafNameHash != hash) first = Rec(first)->m_pLeafNext;
  if (first == nullptr) return NotFound();
  for (ZwTexture* t = Rec(first)->m_pLeafNext; t != nullptr; t = Rec(t)->m_pLeafNext) {
    if (Rec(t)->leafNameHash == hash) return NotFound();
  }
  return first;
}

ZwTexture* NullTextureResolution(const char*) { return NotFound(); }

// Walking the leaf table alone is enough, because registration and destruction treat both tables
// alike.
std::uint32_t TexDictionaryManager_CountTextures() {
  std::uint32_t n = 0;
  for (ZwTexture* head : s_leafNameTextureDB) {
    for (ZwTexture* t = head; t != nullptr; t = Rec(t)->m_pLeafNext) ++n;
  }
  return n;
}

}  // namespace TULM::Framework

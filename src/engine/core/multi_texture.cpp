/*
 * Lets materials carry records of extra textures, coordinate sets and a shared effect, and keeps
 * reference-counted effects in dictionaries. Attaching reserves module data in the engine
 * instance; opening fills it with a dictionary list, a default dictionary and a work buffer.
 * Registry tables, indexed by platform slot or effect type, tell the material callbacks and the
 * effect functions which offset, extra size or destroy function applies. A typed effect joins the
 * current dictionary as it is initialised, and both records and dictionaries hold counted
 * references to it.
 */
#include "engine/core/multi_texture.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/material.h"
#include "engine/core/texture.h"

// The offset is negative until the plug-in is registered. The instance count of 0 keeps
// ZpMTEffectDictGetCurrent from touching module data before that.
ZpMultiTextureModule _zpMultiTextureModule = {-1, 0};
ZpMTEffectDict* DummyDict = nullptr;

namespace {

// Records keep pointers to these entries, so an entry must stay in place while records made from
// it exist. A pluginId of 0 marks a slot as unregistered.
ZpMTRegEntry RegEntries[zpMTREGENTRIES];
ZpMTEffectRegEntry EffectRegEntries[zpMTREGENTRIES];

ZpMultiTextureGlobals* Globals() {
  return _zwPluginData<ZpMultiTextureGlobals>(ZwEngineInstance, _zpMultiTextureModule.globalsOffset);
}

void* Allocate(std::size_t size, std::uint32_t hint) {
  return ZwEngineInstance->memoryFunctions.zwmalloc(size, hint);
}
void Free(void* p) { ZwEngineInstance->memoryFunctions.zwfree(p); }

void ReleaseTexture(ZwTexture* texture) {
  if (texture != nullptr) ZwTextureDestroy(texture);
}
ZwTexture* AddTextureRef(ZwTexture* texture) {
  if (texture != nullptr) ++texture->refCount;
  return texture;
}

// Steps back from the embedded link to the start of the effect that contains it, since list nodes
// point at links and not at their owners.
ZpMTEffect* EffectOf(ZwLLLink* link) {
  return reinterpret_cast<ZpMTEffect*>(reinterpret_cast<char*>(link) - offsetof(ZpMTEffect, inDictionary));
}
ZpMTEffectDict* DictOf(ZwLLLink* link) {
  return reinterpret_cast<ZpMTEffectDict*>(reinterpret_cast<char*>(link) - offsetof(ZpMTEffectDict, inDictList));
}

// Takes the effect out of its dictionary's list; the reference stays.
void Unlink(ZpMTEffect* effect) {
  ZwLLLink* link = &effect->inDictionary;
  // A null next means the effect is in no list, so unlinking twice does nothing.
  if (link->next == nullptr) return;
  link->prev->next = link->next;
  link->next->prev = link->prev;
  ZwLLLinkInitialize(link);
}

// Compares addresses without reading through dict, so it can be asked about a dictionary that has
// already been freed.
bool DictListed(ZpMTEffectDict* dict) {
  ZwLinkList* list = &Globals()->dictList;
  for (ZwLLLink* l = list->link.next; l != &list->link; l = l->next) {
    if (DictOf(l) == dict) return true;
  }
  return false;
}

// Material plug-in callbacks: the plug-in data is one record pointer.
void* MultiTextureMaterialConstructor(void* material, std::int32_t offset, std::int32_t) {
  *_zwPluginData<ZpMultiTexture*>(material, offset) = nullptr;
  return material;
}

void* MultiTextureMaterialDestructor(void* material, std::int32_t offset, std::int32_t) {
  ZpMultiTexture** slot = _zwPluginData<ZpMultiTexture*>(material, offset);
  if (*slot != nullptr) _zpMultiTextureDestroy(*slot);
  *slot = nullptr;
  return material;
}

// Gives dst a record of its own that shares the textures and the effect by adding references. A
// source without a record leaves dst as it is, and null reports that the new record could not be
// allocated.
void* MultiTextureMaterialCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  const ZpMultiTexture* from = *_zwPluginData<ZpMultiTexture*>(src, offset);
  ZpMultiTexture** to = _zwPluginData<ZpMultiTexture*>(dst, offset);
  if (from == nullptr) return dst;
  ZpMultiTexture* copy = _zpMultiTextureCreate(from->regEntry, from->numTextures);
  if (copy == nullptr) return nullptr;
  for (std::int32_t i = 0; i < from->numTextures; ++i) {
    copy->textures[i] = AddTextureRef(from->textures[i]);
    copy->coords[i] = from->coords[i];
  }
  copy->effect = from->effect != nullptr ? ZpMTEffectAddRef(from->effect) : nullptr;
  *to = copy;
  return dst;
}

void* MultiTextureOpen(void* instance, std::int32_t offset, std::int32_t) {
  // Globals() works from this offset, so it has to be stored before the first call below.
  _zpMultiTextureModule.globalsOffset = offset;
  ++_zpMultiTextureModule.numInstances;
  ZpMultiTextureGlobals* g = Globals();
  std::memset(g, 0, sizeof(*g));
  // The list must be ready before ZpMTEffectDictCreate, which links the new dictionary into it.
  ZwLinkListInitialize(&g->dictList);
  DummyDict = ZpMTEffectDictCreate();
  if (DummyDict == nullptr) {
    --_zpMultiTextureModule.numInstances;
    return nullptr;
  }
  g->currentDict = DummyDict;
  g->buffer = static_cast<std::uint8_t*>(Allocate(zpMTBUFFERSIZE, zpMEMHINT_MTBUFFER));
  if (g->buffer == nullptr) {
    // Destroying the dictionary also takes it off the module list and clears currentDict, so a
    // failed open leaves no pointer to it behind.
    ZpMTEffectDictDestroy(DummyDict);
    DummyDict = nullptr;
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, zpMTBUFFERSIZE));
    --_zpMultiTextureModule.numInstances;
    return nullptr;
  }
  std::memset(g->buffer, 0, zpMTBUFFERSIZE);
  g->bufferSplit = 256;
  // Splits the 544 bytes into a lower part of 256 and an upper part of 544 - 256 = 288.
  g->bufferHigh = g->buffer + 256;
  return instance;
}

void* MultiTextureClose(void* instance, std::int32_t offset, std::int32_t) {
  _zpMultiTextureModule.globalsOffset = offset;
  ZpMultiTextureGlobals* g = Globals();
  if (g->buffer != nullptr) Free(g->buffer);
  g->buffer = nullptr;
  g->bufferHigh = nullptr;
  g->bufferSplit = 0;
  // ZpMTEffectDictDestroy does not reset DummyDict, so the pointer may be stale by now. It is
  // destroyed only if the module list still holds it.
  if (DummyDict != nullptr && DictListed(DummyDict)) ZpMTEffectDictDestroy(DummyDict);
  DummyDict = nullptr;
  --_zpMultiTextureModule.numInstances;
  return instance;
}

}  // namespace

// Clears both registries, so registrations made before _zpMultiTexturePluginAttach are lost and
// have to follow it.
void _zpMTEffectSystemInit() {
  std::memset(RegEntries, 0, sizeof(RegEntries));
  std::memset(EffectRegEntries, 0, sizeof(EffectRegEntries));
}

std::int32_t _zpMultiTexturePluginAttach() {
  _zpMTEffectSystemInit();
  _zpMultiTextureModule.globalsOffset =
      ZwEngineRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpMultiTextureGlobals)), zpID_MULTITEXTUREPLUGIN,
                             &MultiTextureOpen, &MultiTextureClose);
  return _zpMultiTextureModule.globalsOffset >= 0 ? 1 : 0;
}

std::int32_t _zpMaterialRegisterMultiTexturePluginOn(const ZwClassRegistration& materials, std::int32_t index,
                                                     std::uint32_t pluginId, std::int32_t platformDataSize) {
  if (index < 0 || index >= zpMTREGENTRIES || platformDataSize < 0) return 0;
  const std::int32_t offset =
      materials.registerPlugin(static_cast<std::int32_t>(sizeof(ZpMultiTexture*)), pluginId,
                               &MultiTextureMaterialConstructor, &MultiTextureMaterialDestructor,
                               &MultiTextureMaterialCopy);
  if (offset < 0) return 0;
  // Filled only once the class has granted an offset, so a failed registration leaves the slot's
  // earlier contents alone.
  RegEntries[index] = {index, pluginId, offset, platformDataSize};
  return 1;
}

std::int32_t _zpMaterialRegisterMultiTexturePlugin(std::int32_t index, std::uint32_t pluginId,
                                                   std::int32_t platformDataSize) {
  return _zpMaterialRegisterMultiTexturePluginOn({&ZpMaterialRegisterPlugin, &ZpMaterialRegisterPluginStream}, index,
                                                 pluginId, platformDataSize);
}

// The type doubles as the table index, so 0 to 9 are accepted and a second registration of a type
// replaces the first.
std::int32_t _zpMTEffectRegisterPlatform(std::int32_t type, ZpMTEffectStreamReadFn read,
                                         ZpMTEffectStreamWriteFn write, ZpMTEffectStreamGetSizeFn size,
                                         ZpMTEffectDestroyFn destroy) {
  if (type < 0 || type >= zpMTREGENTRIES) return 0;
  EffectRegEntries[type] = {type, destroy, read, write, size};
  return 1;
}

// Answers for any index in range, registered or not; callers that care must test pluginId.
const ZpMTRegEntry* _zpMTRegEntry(std::int32_t index) {
  return index >= 0 && index < zpMTREGENTRIES ? &RegEntries[index] : nullptr;
}

const ZpMTEffectRegEntry* _zpMTEffectRegEntry(std::int32_t type) {
  return type >= 0 && type < zpMTREGENTRIES ? &EffectRegEntries[type] : nullptr;
}

// Accepts 0 to 8 textures and returns a zeroed record, so its textures and effect are null and it
// can be destroyed before anything is set.
ZpMultiTexture* _zpMultiTextureCreate(const ZpMTRegEntry* regEntry, std::int32_t numTextures) {
  if (regEntry == nullptr || numTextures < 0 || numTextures > zpMTMAXTEXTURES) return nullptr;
  // One allocation holds the record and its platform data, so a single free releases both.
  const std::size_t size = sizeof(ZpMultiTexture) + static_cast<std::size_t>(regEntry->platformDataSize);
  auto* record = static_cast<ZpMultiTexture*>(Allocate(size, zpMEMHINT_MULTITEXTURE));
  if (record == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, size));
    return nullptr;
  }
  std::memset(record, 0, size);
  record->regEntry = regEntry;
  record->numTextures = numTextures;
  if (regEntry->platformDataSize != 0) record->platformData = record + 1;
  return record;
}

// Gives back one reference for each texture and one for the effect before freeing the record.
void _zpMultiTextureDestroy(ZpMultiTexture* record) {
  for (std::int32_t i = 0; i < record->numTextures; ++i) ReleaseTexture(record->textures[i]);
  if (record->effect != nullptr) ZpMTEffectDestroy(record->effect);
  Free(record);
}

ZpMultiTexture** _zpMaterialMultiTextureSlot(void* material, std::int32_t index) {
  const ZpMTRegEntry* entry = _zpMTRegEntry(index);
  // An unregistered entry has no real offset, only the 0 left by clearing, so it must not be used
  // to find a slot.
  if (material == nullptr || entry == nullptr || entry->pluginId == 0) return nullptr;
  return _zwPluginData<ZpMultiTexture*>(material, entry->offset);
}

ZpMultiTexture* _zpMaterialGetMultiTexture(void* material, std::int32_t index) {
  ZpMultiTexture** slot = _zpMaterialMultiTextureSlot(material, index);
  return slot != nullptr ? *slot : nullptr;
}

ZpMultiTexture* ZpMultiTextureSetTexture(ZpMultiTexture* record, std::int32_t index, ZwTexture* texture) {
  if (index < 0 || index >= record->numTextures) return nullptr;
  // The new reference is taken before the old one is dropped; otherwise setting the same texture
  // again could destroy it when this record is its only holder.
  AddTextureRef(texture);
  ReleaseTexture(record->textures[index]);
  record->textures[index] = texture;
  return record;
}

ZwTexture* ZpMultiTextureGetTexture(const ZpMultiTexture* record, std::int32_t index) {
  return index >= 0 && index < record->numTextures ? record->textures[index] : nullptr;
}

ZpMultiTexture* ZpMultiTextureSetCoords(ZpMultiTexture* record, std::int32_t index, std::uint8_t coords) {
  if (index < 0 || index >= record->numTextures) return nullptr;
  record->coords[index] = coords;
  return record;
}

std::uint8_t ZpMultiTextureGetCoords(const ZpMultiTexture* record, std::int32_t index) {
  // A result of 0 can mean either a refused index or a stored coordinate value of 0.
  return index >= 0 && index < record->numTextures ? record->coords[index] : 0;
}

ZpMultiTexture* ZpMultiTextureSetEffect(ZpMultiTexture* record, ZpMTEffect* effect) {
  // Adding first protects an effect that is set again: a count of 1 goes to 2 and back to 1
  // instead of reaching 0. A null effect just clears the field.
  if (effect != nullptr) ZpMTEffectAddRef(effect);
  if (record->effect != nullptr) ZpMTEffectDestroy(record->effect);
  record->effect = effect;
  return record;
}

ZpMTEffect* ZpMultiTextureGetEffect(const ZpMultiTexture* record) { return record->effect; }

// Clears only the common header, leaving platform data behind it untouched. The count starts at 1
// for the caller, and a typed effect gains a second reference when a current dictionary takes it
// in.
ZpMTEffect* _zpMTEffectInit(ZpMTEffect* effect, std::int32_t type) {
  std::memset(effect, 0, sizeof(ZpMTEffect));
  effect->type = type;
  effect->refCount = 1;
  ZwLLLinkInitialize(&effect->inDictionary);
  if (type != 0) {
    ZpMTEffectDict* current = ZpMTEffectDictGetCurrent();
    if (current != nullptr) ZpMTEffectDictAddEffect(current, effect);
  }
  return effect;
}

ZpMTEffect* ZpMTEffectAddRef(ZpMTEffect* effect) {
  ++effect->refCount;
  return effect;
}

std::int32_t ZpMTEffectDestroy(ZpMTEffect* effect) {
  if (--effect->refCount > 0) return 1;
  Unlink(effect);
  const ZpMTEffectRegEntry* entry = _zpMTEffectRegEntry(effect->type);
  // A registered destroy function takes over the whole release, including the memory. Type 0 and
  // types without one are freed with the engine's allocator.
  if (effect->type != 0 && entry != nullptr && entry->destroy != nullptr)
    entry->destroy(effect);
  else
    Free(effect);
  return 1;
}

// Links the dictionary into the module list but does not make it current.
ZpMTEffectDict* ZpMTEffectDictCreate() {
  auto* dict = static_cast<ZpMTEffectDict*>(Allocate(sizeof(ZpMTEffectDict), zpMEMHINT_MTEFFECTDICT));
  if (dict == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, sizeof(ZpMTEffectDict)));
    return nullptr;
  }
  ZwLinkListInitialize(&dict->effectList);
  ZwLinkListAddLLLink(&Globals()->dictList, &dict->inDictList);
  return dict;
}

std::int32_t ZpMTEffectDictDestroy(ZpMTEffectDict* dict) {
  ZpMultiTextureGlobals* g = Globals();
  // Effects initialised later must not join a dictionary that is going away. The loop below then
  // drops one reference per effect, so those held elsewhere survive outside any dictionary.
  if (g->currentDict == dict) g->currentDict = nullptr;
  while (dict->effectList.link.next != &dict->effectList.link) ZpMTEffectDictRemoveEffect(EffectOf(dict->effectList.link.next));
  dict->inDictList.prev->next = dict->inDictList.next;
  dict->inDictList.next->prev = dict->inDictList.prev;
  Free(dict);
  return 1;
}

ZpMTEffectDict* ZpMTEffectDictAddEffect(ZpMTEffectDict* dict, ZpMTEffect* effect) {
  // Taken before the old dictionary's reference is dropped, so an effect held only by that
  // dictionary survives the move: 1, 2, then 1 again.
  ZpMTEffectAddRef(effect);
  if (effect->inDictionary.next != nullptr) {
    Unlink(effect);
    ZpMTEffectDestroy(effect);  // the old dictionary's reference
  }
  ZwLinkListAddLLLink(&dict->effectList, &effect->inDictionary);
  return dict;
}

// Drops the dictionary's reference, which may be the last one, so a caller needs its own reference
// to go on using the returned effect.
ZpMTEffect* ZpMTEffectDictRemoveEffect(ZpMTEffect* effect) {
  if (effect->inDictionary.next == nullptr) return effect;
  Unlink(effect);
  ZpMTEffectDestroy(effect);
  return effect;
}

ZpMTEffectDict* ZpMTEffectDictGetCurrent() {
  // Without an open instance there is no module data to read, and a typed effect initialised then
  // joins no dictionary.
  if (_zpMultiTextureModule.numInstances <= 0) return nullptr;
  return Globals()->currentDict;
}

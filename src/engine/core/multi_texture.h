#pragma once
// Multitexture records of materials (up to eight extra textures, a
// coordinate set for each and the effect that combines them) and the
// reference-counted multitexture effects kept in effect dictionaries. The
// platform registers the material plug-ins that carry records and, per effect
// type, the functions that read, write, size and destroy its effects.
#include <cstdint>

#include "engine/core/class_registration.h"
#include "engine/core/link_list.h"

struct ZwTexture;
struct ZwStream;

enum : std::uint32_t {
  zpID_MULTITEXTUREPLUGIN = 0x12C,
  zpMEMHINT_MULTITEXTURE = 0x103012C,  // records (may be resized)
  zpMEMHINT_MTEFFECTDICT = 0x3012C,
  zpMEMHINT_MTBUFFER = 0x4012C,
};

inline constexpr std::int32_t zpMTREGENTRIES = 10;
inline constexpr std::int32_t zpMTMAXTEXTURES = 8;
inline constexpr std::int32_t zpMTBUFFERSIZE = 544;

struct ZpMTEffect;
using ZpMTEffectDestroyFn = void (*)(ZpMTEffect* effect);
using ZpMTEffectStreamReadFn = ZpMTEffect* (*)(ZwStream* stream);
using ZpMTEffectStreamWriteFn = const ZpMTEffect* (*)(const ZpMTEffect* effect, ZwStream* stream);
using ZpMTEffectStreamGetSizeFn = std::uint32_t (*)(const ZpMTEffect* effect);

// A material plug-in that carries multitexture records.
struct ZpMTRegEntry {
  std::int32_t platformIndex;
  std::uint32_t pluginId;
  std::int32_t offset;  // of the record pointer in a material
  std::int32_t platformDataSize;
};

struct ZpMTEffectRegEntry {
  std::int32_t type;
  ZpMTEffectDestroyFn destroy;
  ZpMTEffectStreamReadFn read;
  ZpMTEffectStreamWriteFn write;
  ZpMTEffectStreamGetSizeFn getSize;
};

// Common header of every effect; the platform's data follows it.
struct ZpMTEffect {
  std::int32_t type;  // 0: untyped
  std::int32_t refCount;
  std::uint8_t reserved[32];
  ZwLLLink inDictionary;  // null both ways while in no dictionary
};

struct ZpMTEffectDict {
  ZwLinkList effectList;
  ZwLLLink inDictList;
};

struct ZpMultiTexture {
  const ZpMTRegEntry* regEntry;
  std::int32_t numTextures;
  ZwTexture* textures[zpMTMAXTEXTURES];
  std::uint8_t coords[zpMTMAXTEXTURES];
  ZpMTEffect* effect;
  void* platformData;  // directly behind the record when the slot has platform data
};

// Module data in the engine instance.
struct ZpMultiTextureGlobals {
  ZwLinkList dictList;
  ZpMTEffectDict* currentDict;
  std::int32_t bufferSplit;  // 256
  std::uint8_t* buffer;      // zpMTBUFFERSIZE bytes
  std::uint8_t* bufferHigh;  // 256 bytes into the buffer
};

struct ZpMultiTextureModule {
  std::int32_t globalsOffset;
  std::int32_t numInstances;
};
extern ZpMultiTextureModule _zpMultiTextureModule;
// The dictionary made at open.
extern ZpMTEffectDict* DummyDict;

std::int32_t _zpMultiTexturePluginAttach();
void _zpMTEffectSystemInit();

// Registers a 4-byte (one pointer) plug-in of the material class through
// `materials` and fills registry slot `index`; 0 when the registration fails.
std::int32_t _zpMaterialRegisterMultiTexturePluginOn(const ZwClassRegistration& materials, std::int32_t index,
                                                     std::uint32_t pluginId, std::int32_t platformDataSize);
// The same on the engine's material class.
std::int32_t _zpMaterialRegisterMultiTexturePlugin(std::int32_t index, std::uint32_t pluginId,
                                                   std::int32_t platformDataSize);
std::int32_t _zpMTEffectRegisterPlatform(std::int32_t type, ZpMTEffectStreamReadFn read,
                                         ZpMTEffectStreamWriteFn write, ZpMTEffectStreamGetSizeFn size,
                                         ZpMTEffectDestroyFn destroy);
const ZpMTRegEntry* _zpMTRegEntry(std::int32_t index);
const ZpMTEffectRegEntry* _zpMTEffectRegEntry(std::int32_t type);

// Records.
ZpMultiTexture* _zpMultiTextureCreate(const ZpMTRegEntry* regEntry, std::int32_t numTextures);
void _zpMultiTextureDestroy(ZpMultiTexture* record);
// The record a material carries under registry slot `index`, or null.
ZpMultiTexture* _zpMaterialGetMultiTexture(void* material, std::int32_t index);
ZpMultiTexture** _zpMaterialMultiTextureSlot(void* material, std::int32_t index);

// Indices outside the record's texture count are refused (null or 0).
ZpMultiTexture* ZpMultiTextureSetTexture(ZpMultiTexture* record, std::int32_t index, ZwTexture* texture);
ZwTexture* ZpMultiTextureGetTexture(const ZpMultiTexture* record, std::int32_t index);
ZpMultiTexture* ZpMultiTextureSetCoords(ZpMultiTexture* record, std::int32_t index, std::uint8_t coords);
std::uint8_t ZpMultiTextureGetCoords(const ZpMultiTexture* record, std::int32_t index);
ZpMultiTexture* ZpMultiTextureSetEffect(ZpMultiTexture* record, ZpMTEffect* effect);
ZpMTEffect* ZpMultiTextureGetEffect(const ZpMultiTexture* record);

// Effects.
ZpMTEffect* _zpMTEffectInit(ZpMTEffect* effect, std::int32_t type);
ZpMTEffect* ZpMTEffectAddRef(ZpMTEffect* effect);
std::int32_t ZpMTEffectDestroy(ZpMTEffect* effect);

// Dictionaries.
ZpMTEffectDict* ZpMTEffectDictCreate();
std::int32_t ZpMTEffectDictDestroy(ZpMTEffectDict* dict);
ZpMTEffectDict* ZpMTEffectDictAddEffect(ZpMTEffectDict* dict, ZpMTEffect* effect);
ZpMTEffect* ZpMTEffectDictRemoveEffect(ZpMTEffect* effect);
// The dictionary new typed effects join.
ZpMTEffectDict* ZpMTEffectDictGetCurrent();

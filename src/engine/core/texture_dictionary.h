#pragma once
// Texture dictionaries: named-texture containers kept in one engine-wide
// list, a "current" one that narrows the default texture search, and their
// chunk-stream form (chunk 0x16 holding a structure chunk, the native
// textures and an extension chunk).
#include <cstdint>

#include "engine/core/link_list.h"
#include "engine/core/plugin_registry.h"

struct ZwStream;
struct ZwTexture;

// Plug-in data follows the record.
struct ZwTexDictionary {
  ZwObject object;             // type 6
  ZwLinkList texturesInDict;   // the textures' lInDictionary links, newest first
  ZwLLLink lInInstance;        // in the texture module's dictionary list, newest first
};

inline constexpr std::uint8_t zwTEXDICTIONARYOBJECTTYPE = 6;

using ZwTextureCallBack = ZwTexture* (*)(ZwTexture* texture, void* data);

extern ZwPluginRegistry texDictTKList;

ZwTexDictionary* ZwTexDictionaryCreate();
std::int32_t ZwTexDictionaryDestroy(ZwTexDictionary* dictionary);
ZwTexture* ZwTexDictionaryAddTexture(ZwTexDictionary* dictionary, ZwTexture* texture);
ZwTexture* ZwTexDictionaryFindNamedTexture(ZwTexDictionary* dictionary, const char* name);
ZwTexDictionary* ZwTexDictionaryForAllTextures(ZwTexDictionary* dictionary, ZwTextureCallBack callback,
                                               void* data);
ZwTexDictionary* ZwTexDictionaryGetCurrent();
ZwTexDictionary* ZwTexDictionarySetCurrent(ZwTexDictionary* dictionary);
ZwTexDictionary* ZwTexDictionaryStreamRead(ZwStream* stream);

std::int32_t ZwTexDictionaryRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                           ZwPluginObjectConstructor constructCB,
                                           ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZwTexDictionaryRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                                 ZwPluginDataChunkWriteCallBack writeCB,
                                                 ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZwTexDictionaryGetPluginOffset(std::uint32_t pluginID);

// The placeholder dictionary made by the texture module's open (null while closed).
extern ZwTexDictionary* dummyTexDict;

// Case-insensitive name equality of the dictionary search: 'a'-'z' compared as
// upper case, equal length required.
bool _zwTexDictionaryNamesEqual(const char* a, const char* b);

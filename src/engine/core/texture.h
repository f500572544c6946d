#pragma once
// Textures: a named raster with filtering and addressing modes and a
// reference count, optionally held by one texture dictionary; and the
// replaceable find, read and mipmap callbacks.
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/link_list.h"
#include "engine/core/plugin_registry.h"

struct ZwRaster;
struct ZwImage;
struct ZwTexDictionary;
struct ZwFreeList;

inline constexpr std::int32_t zwTEXTUREBASENAMELENGTH = 32;

// Plug-in data follows the record.
struct ZwTexture {
  ZwRaster* raster;
  ZwTexDictionary* dict;
  ZwLLLink lInDictionary;
  char name[zwTEXTUREBASENAMELENGTH];
  char mask[zwTEXTUREBASENAMELENGTH];
  std::uint32_t filterAddressing;  // bits 0-7 filter, 8-11 address u, 12-15 address v
  std::int32_t refCount;
};

enum ZwTextureFilterMode : std::int32_t {
  zwFILTERNAFILTERMODE = 0,
  zwFILTERNEAREST = 1,
  zwFILTERLINEAR = 2,
  zwFILTERMIPNEAREST = 3,
  zwFILTERMIPLINEAR = 4,
  zwFILTERLINEARMIPNEAREST = 5,
  zwFILTERLINEARMIPLINEAR = 6,
};

enum ZwTextureAddressMode : std::int32_t {
  zwTEXTUREADDRESSNATEXTUREADDRESS = 0,
  zwTEXTUREADDRESSWRAP = 1,
  zwTEXTUREADDRESSMIRROR = 2,
  zwTEXTUREADDRESSCLAMP = 3,
  zwTEXTUREADDRESSBORDER = 4,
};

using ZwTextureCallBackFind = ZwTexture* (*)(const char* name);
using ZwTextureCallBackRead = ZwTexture* (*)(const char* name, const char* maskName);
using ZwTextureCallBackMipmapGeneration = ZwRaster* (*)(ZwRaster* raster, ZwImage* image);
using ZwTextureCallBackMipmapName = std::int32_t (*)(char* name, char* maskName, std::uint8_t level,
                                                      std::int32_t format);

// Texture module data in the engine instance.
struct ZwTextureGlobals {
  ZwLinkList texDictList;  // every dictionary, newest first
  ZwFreeList* textureFreeList;
  ZwFreeList* texDictFreeList;
  ZwTexDictionary* currentTexDict;
  ZwTextureCallBackRead textureReadFunc;
  ZwTextureCallBackFind textureFindFunc;
  std::int32_t reserved[2];
  std::uint8_t* scratchMem;
  std::uint16_t scratchMemSize;
  ZwTextureCallBackMipmapGeneration mipmapGenFunc;
  ZwTextureCallBackMipmapName mipmapNameFunc;
};

enum : std::uint32_t {
  zwMEMHINT_TEXTUREFREELIST = 0x40006,
  zwMEMHINT_TEXDICTFREELIST = 0x40408,
  zwMEMHINT_TEXTURE = 0x30006,
  zwMEMHINT_TEXDICTIONARY = 0x30016,
};

extern ZwPluginRegistry textureTKList;

ZwTexture* ZwTextureCreate(ZwRaster* raster);
std::int32_t ZwTextureDestroy(ZwTexture* texture);
ZwTexture* ZwTextureSetName(ZwTexture* texture, const char* name);
ZwTexture* ZwTextureSetMaskName(ZwTexture* texture, const char* name);
ZwTexture* ZwTextureSetRaster(ZwTexture* texture, ZwRaster* raster);

std::int32_t ZwTextureSetFindCallBack(ZwTextureCallBackFind callback);
ZwTextureCallBackFind ZwTextureGetFindCallBack();
std::int32_t ZwTextureSetReadCallBack(ZwTextureCallBackRead callback);
ZwTextureCallBackRead ZwTextureGetReadCallBack();
std::int32_t ZwTextureSetMipmapGenerationCallBack(ZwTextureCallBackMipmapGeneration callback);
std::int32_t ZwTextureSetMipmapNameCallBack(ZwTextureCallBackMipmapName callback);
ZwTextureCallBackMipmapName ZwTextureGetMipmapNameCallBack();
std::int32_t ZwTextureRasterGenerateMipmaps(ZwRaster* raster, ZwImage* image);

// The default callbacks the module installs.
ZwTexture* TextureDefaultFind(const char* name);
ZwTexture* TextureDefaultRead(const char* name, const char* maskName);
ZwRaster* TextureRasterDefaultBuildMipmaps(ZwRaster* raster, ZwImage* image);
std::int32_t TextureDefaultMipmapName(char* name, char* maskName, std::uint8_t level, std::int32_t format);

std::int32_t ZwTextureRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                     ZwPluginObjectConstructor constructCB, ZwPluginObjectDestructor destructCB,
                                     ZwPluginObjectCopy copyCB);
std::int32_t ZwTextureRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                           ZwPluginDataChunkWriteCallBack writeCB,
                                           ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZwTextureGetPluginOffset(std::uint32_t pluginID);

// The module data of the open texture module, or null.
ZwTextureGlobals* _zwTextureGetGlobals();

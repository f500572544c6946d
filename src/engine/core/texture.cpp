#include "engine/core/texture.h"

#include <cstddef>

#include "engine/core/core_modules.h"
#include "engine/core/error.h"
#include "engine/core/free_list.h"
#include "engine/core/raster.h"
#include "engine/core/texture_dictionary.h"

ZwPluginRegistry textureTKList = ZwPluginRegistryInitializer(sizeof(ZwTexture));

extern const std::int32_t zwTEXTUREMODULEBYTES = static_cast<std::int32_t>(sizeof(ZwTextureGlobals));

namespace {

ZwModuleInfo textureModule;

constexpr std::int32_t kTexturesPerBlock = 128;
constexpr std::int32_t kDictionariesPerBlock = 5;
constexpr std::int32_t kFreeListAlignment = 16;
constexpr std::uint32_t kDefaultFilterAddressing = 0x1101;  // nearest, wrap, wrap

ZwTexture* SetNameField(ZwTexture* texture, char* field, const char* name) {
  ZwStringFunctions& str = ZwEngineInstance->stringFunctions;
  if (name == nullptr) name = "";
  str.zwstrncpy(field, name, zwTEXTUREBASENAMELENGTH);
  if (str.zwstrlen(name) >= static_cast<std::size_t>(zwTEXTUREBASENAMELENGTH)) {
    _zwErrorRecord(0, _zwerror(E_ZW_NAMETOOLONG, name));
    field[zwTEXTUREBASENAMELENGTH - 1] = '\0';
  }
  return texture;
}

// Runs once when the last reference goes.
void TextureAnnihilate(ZwTexture* texture) {
  ++texture->refCount;
  _zwPluginRegistryDeInitObject(&textureTKList, texture);
  if (texture->dict != nullptr) {
    ZwLLLinkRemove(&texture->lInDictionary);
    texture->dict = nullptr;
  }
  if (texture->raster != nullptr) {
    ZwRasterDestroy(texture->raster);
    texture->raster = nullptr;
  }
  --texture->refCount;
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g != nullptr) ZwFreeListFree(g->textureFreeList, texture);
}

}  // namespace

ZwTextureGlobals* _zwTextureGetGlobals() {
  return textureModule.numInstances > 0 ? static_cast<ZwTextureGlobals*>(_zwModuleGlobals(textureModule))
                                        : nullptr;
}

ZwTexture* ZwTextureCreate(ZwRaster* raster) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g == nullptr) return nullptr;
  auto* texture = static_cast<ZwTexture*>(ZwFreeListAlloc(g->textureFreeList, zwMEMHINT_TEXTURE));
  if (texture == nullptr) return nullptr;
  texture->raster = raster;
  texture->dict = nullptr;
  ZwLLLinkInitialize(&texture->lInDictionary);
  texture->name[0] = '\0';
  texture->mask[0] = '\0';
  texture->filterAddressing = kDefaultFilterAddressing;
  texture->refCount = 1;
  _zwPluginRegistryInitObject(&textureTKList, texture);
  return texture;
}

std::int32_t ZwTextureDestroy(ZwTexture* texture) {
  --texture->refCount;
  if (texture->refCount <= 0) TextureAnnihilate(texture);
  return 1;
}

ZwTexture* ZwTextureSetName(ZwTexture* texture, const char* name) {
  return SetNameField(texture, texture->name, name);
}

ZwTexture* ZwTextureSetMaskName(ZwTexture* texture, const char* name) {
  return SetNameField(texture, texture->mask, name);
}

ZwTexture* ZwTextureSetRaster(ZwTexture* texture, ZwRaster* raster) {
  if (raster == nullptr) {
    texture->raster = nullptr;
    return texture;
  }
  return ZwEngineInstance->standardFunctions[zwSTANDARDTEXTURESETRASTER](texture, raster, 0) ? texture : nullptr;
}

// The callbacks live in the texture module's globals: before the engine has
// started there is nowhere to keep them, so setting fails and getting answers
// none.
std::int32_t ZwTextureSetFindCallBack(ZwTextureCallBackFind callback) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g == nullptr) return 0;
  g->textureFindFunc = callback;
  return 1;
}

ZwTextureCallBackFind ZwTextureGetFindCallBack() {
  const ZwTextureGlobals* g = _zwTextureGetGlobals();
  return g != nullptr ? g->textureFindFunc : nullptr;
}

std::int32_t ZwTextureSetReadCallBack(ZwTextureCallBackRead callback) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g == nullptr) return 0;
  g->textureReadFunc = callback;
  return 1;
}

ZwTextureCallBackRead ZwTextureGetReadCallBack() {
  const ZwTextureGlobals* g = _zwTextureGetGlobals();
  return g != nullptr ? g->textureReadFunc : nullptr;
}

std::int32_t ZwTextureSetMipmapGenerationCallBack(ZwTextureCallBackMipmapGeneration callback) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g == nullptr) return 0;
  g->mipmapGenFunc = callback;
  return 1;
}

std::int32_t ZwTextureSetMipmapNameCallBack(ZwTextureCallBackMipmapName callback) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g == nullptr) return 0;
  g->mipmapNameFunc = callback;
  return 1;
}

ZwTextureCallBackMipmapName ZwTextureGetMipmapNameCallBack() {
  const ZwTextureGlobals* g = _zwTextureGetGlobals();
  return g != nullptr ? g->mipmapNameFunc : nullptr;
}

std::int32_t ZwTextureRasterGenerateMipmaps(ZwRaster* raster, ZwImage* image) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g == nullptr || g->mipmapGenFunc == nullptr) return 0;
  return g->mipmapGenFunc(raster, image) != nullptr ? 1 : 0;
}

ZwTexture* TextureDefaultFind(const char* name) {
  ZwTextureGlobals* g = _zwTextureGetGlobals();
  if (g == nullptr) return nullptr;
  if (g->currentTexDict != nullptr) return ZwTexDictionaryFindNamedTexture(g->currentTexDict, name);
  ZwLLLink* const end = ZwLinkListGetTerminator(&g->texDictList);
  for (ZwLLLink* l = ZwLinkListGetFirstLLLink(&g->texDictList); l != end; l = l->next) {
    auto* dict = ZwLLLinkGetData<ZwTexDictionary>(l, offsetof(ZwTexDictionary, lInInstance));
    if (ZwTexture* t = ZwTexDictionaryFindNamedTexture(dict, name)) return t;
  }
  return nullptr;
}

// The engine core reads no texture by name and builds no mip levels: the game
// installs its own callbacks. These placeholders report failure.
ZwTexture* TextureDefaultRead(const char*, const char*) { return nullptr; }
ZwRaster* TextureRasterDefaultBuildMipmaps(ZwRaster*, ZwImage*) { return nullptr; }

std::int32_t TextureDefaultMipmapName(char* name, char* maskName, std::uint8_t level, std::int32_t) {
  if (level < 1 || level > 15) return 1;
  static const char kDigits[] = "0123456789abcdef";
  const char suffix[3] = {'m', kDigits[level], '\0'};
  ZwStringFunctions& str = ZwEngineInstance->stringFunctions;
  // The names are texture names: a suffix that would not fit their
  // 32-character fields is not appended.
  const std::size_t room = static_cast<std::size_t>(zwTEXTUREBASENAMELENGTH) - 1 - 2;
  if (str.zwstrlen(name) <= room) str.zwstrcat(name, suffix);
  if (maskName != nullptr && maskName[0] != '\0' && str.zwstrlen(maskName) <= room) str.zwstrcat(maskName, suffix);
  return 1;
}

std::int32_t ZwTextureRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                     ZwPluginObjectConstructor constructCB, ZwPluginObjectDestructor destructCB,
                                     ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&textureTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZwTextureRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                           ZwPluginDataChunkWriteCallBack writeCB,
                                           ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&textureTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZwTextureGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&textureTKList, pluginID);
}

void* _zwTextureOpen(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZwTextureGlobals*>(static_cast<char*>(instance) + offset);
  textureModule.globalsOffset = offset;
  g->textureFreeList =
      ZwFreeListCreate(textureTKList.sizeOfStruct, kTexturesPerBlock, kFreeListAlignment, zwMEMHINT_TEXTUREFREELIST);
  if (g->textureFreeList == nullptr) return nullptr;
  g->texDictFreeList = ZwFreeListCreate(texDictTKList.sizeOfStruct, kDictionariesPerBlock, kFreeListAlignment,
                                        zwMEMHINT_TEXDICTFREELIST);
  if (g->texDictFreeList == nullptr) {
    ZwFreeListDestroy(g->textureFreeList);
    g->textureFreeList = nullptr;
    return nullptr;
  }
  ZwLinkListInitialize(&g->texDictList);
  g->currentTexDict = nullptr;
  ++textureModule.numInstances;
  dummyTexDict = ZwTexDictionaryCreate();
  if (dummyTexDict == nullptr) {
    --textureModule.numInstances;
    ZwFreeListDestroy(g->texDictFreeList);
    ZwFreeListDestroy(g->textureFreeList);
    g->texDictFreeList = g->textureFreeList = nullptr;
    return nullptr;
  }
  g->currentTexDict = dummyTexDict;
  g->reserved[0] = 0;
  g->reserved[1] = 0;
  g->textureFindFunc = &TextureDefaultFind;
  g->textureReadFunc = &TextureDefaultRead;
  g->mipmapGenFunc = &TextureRasterDefaultBuildMipmaps;
  g->mipmapNameFunc = &TextureDefaultMipmapName;
  g->scratchMem = nullptr;
  g->scratchMemSize = 0;
  return instance;
}

void* _zwTextureClose(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZwTextureGlobals*>(static_cast<char*>(instance) + offset);
  if (g->scratchMem != nullptr) ZwEngineInstance->memoryFunctions.zwfree(g->scratchMem);
  g->scratchMem = nullptr;
  g->scratchMemSize = 0;
  if (g->textureFreeList != nullptr && g->texDictFreeList != nullptr && dummyTexDict != nullptr) {
    ZwLLLink* const end = ZwLinkListGetTerminator(&g->texDictList);
    for (ZwLLLink* l = ZwLinkListGetFirstLLLink(&g->texDictList); l != end; l = l->next) {
      if (l == &dummyTexDict->lInInstance) {
        ZwTexDictionaryDestroy(dummyTexDict);
        break;
      }
    }
  }
  dummyTexDict = nullptr;
  if (g->texDictFreeList != nullptr) ZwFreeListDestroy(g->texDictFreeList);
  if (g->textureFreeList != nullptr) ZwFreeListDestroy(g->textureFreeList);
  g->texDictFreeList = g->textureFreeList = nullptr;
  --textureModule.numInstances;
  return instance;
}

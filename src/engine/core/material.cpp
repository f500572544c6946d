/*
 * Implements reference-counted materials and the lists that hold them. A material starts with one
 * reference and lives until ZpMaterialDestroy drops the last one; it holds a reference of its own
 * to its texture. Plug-in data sits behind the record and is constructed, copied and destroyed
 * through the registry. Lists own their pointer array and one reference per entry.
 */
#include "engine/core/material.h"

#include "engine/core/engine.h"
#include "engine/core/texture.h"

ZwPluginRegistry materialTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZpMaterial)));

extern const std::int32_t zpMATERIALMODULEBYTES = static_cast<std::int32_t>(sizeof(ZpMaterialGlobals));

namespace {

ZwModuleInfo materialModule;

constexpr ZwSurfaceProperties kDefaultSurfaceProperties = {1.0f, 1.0f, 1.0f};

}  // namespace

ZpMaterial* ZpMaterialCreate() {
  auto* material = static_cast<ZpMaterial*>(ZwEngineInstance->memoryFunctions.zwmalloc(
      static_cast<std::size_t>(materialTKList.sizeOfStruct), zpMEMHINT_MATERIAL));
  if (material == nullptr) return nullptr;
  // Set before the plug-in constructors run; ZpMaterialSetTexture also reads this pointer to
  // release the old texture, so it must not be left undefined.
  material->texture = nullptr;
  material->color = ZwRGBA{255, 255, 255, 255};
  material->pipeline = nullptr;
  material->surfaceProps = kDefaultSurfaceProperties;
  material->refCount = 1;
  material->numberOfTriangles = 0;
  _zwPluginRegistryInitObject(&materialTKList, material);
  return material;
}

std::int32_t ZpMaterialDestroy(ZpMaterial* material) {
  // With two holders the first call takes the count from 2 to 1 and the material lives on; the
  // second call finds 1 and tears it down.
  if (material->refCount != 1) {
    --material->refCount;
    return 1;
  }
  _zwPluginRegistryDeInitObject(&materialTKList, material);
  // Setting null releases the material's texture reference. It comes after the plug-in
  // destructors, which can still see the texture.
  ZpMaterialSetTexture(material, nullptr);
  ZwEngineInstance->memoryFunctions.zwfree(material);
  return 1;
}

ZpMaterial* ZpMaterialClone(const ZpMaterial* material) {
  ZpMaterial* clone = ZpMaterialCreate();
  if (clone == nullptr) return nullptr;
  // The clone shares the texture and takes its own reference. Its refCount stays 1 and
  // numberOfTriangles 0, as ZpMaterialCreate left them.
  if (material->texture != nullptr) ZpMaterialSetTexture(clone, material->texture);
  clone->color = material->color;
  clone->pipeline = material->pipeline;
  clone->surfaceProps = material->surfaceProps;
  _zwPluginRegistryCopyObject(&materialTKList, clone, material);
  return clone;
}

ZpMaterial* ZpMaterialSetTexture(ZpMaterial* material, ZwTexture* texture) {
  // Were the old texture released first, setting the same texture again while this material holds
  // its last reference would destroy it; this way the count goes 1, 2, 1.
  if (texture != nullptr) ++texture->refCount;
  if (material->texture != nullptr) ZwTextureDestroy(material->texture);
  material->texture = texture;
  return material;
}

std::int32_t ZpMaterialRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                      ZwPluginObjectConstructor constructCB, ZwPluginObjectDestructor destructCB,
                                      ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&materialTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZpMaterialRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                            ZwPluginDataChunkWriteCallBack writeCB,
                                            ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&materialTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZpMaterialGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&materialTKList, pluginID);
}

ZpMaterialList* _zpMaterialListInitialize(ZpMaterialList* list) {
  list->materials = nullptr;
  list->numMaterials = 0;
  list->space = 0;
  return list;
}

ZpMaterialList* _zpMaterialListDeinitialize(ZpMaterialList* list) {
  if (list->materials != nullptr) {
    for (std::int32_t i = 0; i < list->numMaterials; ++i) {
      // Empty entries are skipped, and a material still held elsewhere only loses this list's
      // reference.
      if (list->materials[i] != nullptr) ZpMaterialDestroy(list->materials[i]);
      list->materials[i] = nullptr;
    }
    ZwEngineInstance->memoryFunctions.zwfree(list->materials);
    // The list record itself is not freed, as its owner embeds it. Null here makes a second call
    // do nothing but reset the counts.
    list->materials = nullptr;
  }
  list->numMaterials = 0;
  list->space = 0;
  return list;
}

void* _zpMaterialOpen(void* instance, std::int32_t offset, std::int32_t) {
  materialModule.globalsOffset = offset;
  ++materialModule.numInstances;
  return instance;
}

void* _zpMaterialClose(void* instance, std::int32_t, std::int32_t) {
  if (materialModule.numInstances > 0) --materialModule.numInstances;
  return instance;
}

const ZwModuleInfo* _zpMaterialModule() { return &materialModule; }

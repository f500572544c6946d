#pragma once
// Materials: the surface of a run of triangles (texture, colour, pipeline and
// lighting coefficients), reference counted and copied by cloning; and the
// material lists that geometry embeds.
#include <cstdint>

#include "engine/core/image.h"
#include "engine/core/plugin_registry.h"

struct ZwTexture;
struct ZxPipeline;

struct ZwSurfaceProperties {
  float ambient;
  float specular;
  float diffuse;
};

// Plug-in data follows the record.
struct ZpMaterial {
  ZwTexture* texture;  // one reference held
  ZwRGBA color;
  ZxPipeline* pipeline;  // null: the default
  ZwSurfaceProperties surfaceProps;
  std::int16_t refCount;
  std::uint16_t numberOfTriangles;
};

struct ZpMaterialList {
  ZpMaterial** materials;  // owned; one reference per entry
  std::int32_t numMaterials;
  std::int32_t space;
};

inline constexpr std::uint32_t zpID_MATERIALMODULE = 0x501;
inline constexpr std::uint32_t zpMEMHINT_MATERIAL = 7;

// Material module data in the engine instance.
struct ZpMaterialGlobals {
  std::int32_t reserved;
};
extern const std::int32_t zpMATERIALMODULEBYTES;

extern ZwPluginRegistry materialTKList;

ZpMaterial* ZpMaterialCreate();
// Drops one reference; the last one destroys the material. Always 1.
std::int32_t ZpMaterialDestroy(ZpMaterial* material);
ZpMaterial* ZpMaterialClone(const ZpMaterial* material);
// Takes a reference to the new texture before releasing the old one.
ZpMaterial* ZpMaterialSetTexture(ZpMaterial* material, ZwTexture* texture);

std::int32_t ZpMaterialRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                      ZwPluginObjectConstructor constructCB, ZwPluginObjectDestructor destructCB,
                                      ZwPluginObjectCopy copyCB);
std::int32_t ZpMaterialRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                            ZwPluginDataChunkWriteCallBack writeCB,
                                            ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZpMaterialGetPluginOffset(std::uint32_t pluginID);

ZpMaterialList* _zpMaterialListInitialize(ZpMaterialList* list);
ZpMaterialList* _zpMaterialListDeinitialize(ZpMaterialList* list);
// No range check: callers pass indices below numMaterials.
inline ZpMaterial* _zpMaterialListGetMaterial(const ZpMaterialList* list, std::int32_t index) {
  return list->materials[index];
}

// Module open and close (engine plug-in 0x501).
void* _zpMaterialOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zpMaterialClose(void* instance, std::int32_t offset, std::int32_t size);
// The module's record: offset in the instance and open count.
const ZwModuleInfo* _zpMaterialModule();

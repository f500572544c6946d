#include "writers/model/mesh_image_model.h"

#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/mesh.h"
#include "engine/core/resources.h"
#include "engine/core/skin.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "engine/core/class_registration.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "writers/mesh_image_writer.h"

namespace writers {
namespace {

using namespace TULM::MeshImage;

void Put32(std::vector<std::uint8_t>* f, std::uint32_t at, std::uint32_t v) { KZ::Endian::big_put(f->data() + at, v, 4); }
void PutFloat(std::vector<std::uint8_t>* f, std::uint32_t at, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  Put32(f, at, bits);
}
std::uint32_t Align32(std::size_t n) { return static_cast<std::uint32_t>((n + 31) / 32 * 32); }

}  // namespace

std::uint32_t MeshImageTextureHash(const char* name) { return TULM::Common::HashString_SDBM(name); }

bool WriteModelMeshImage(const ModelObjects& model, std::vector<std::uint8_t>* out, std::string* error) {
  ZpGeometry* g = model.geometry;
  if (g == nullptr || g->mesh == nullptr) {
    *error = "the model has no geometry with meshes";
    return false;
  }
  if (ZpSkinGeometryGetSkin(g) != nullptr || !model.morphWeights.empty()) {
    *error = "skins and morph targets have no records in mesh images yet";
    return false;
  }
  ZwResEntry* entry = nullptr;
  if (_zwDlGeometryInstanceFast(g, &entry, &entry) == nullptr || entry == nullptr) {
    *error = "the driver did not instance the geometry";
    return false;
  }
  const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(entry);
  if ((vb->flags & zxGCVBCONDITIONED) != 0) {
    ZwResourcesFreeResEntry(entry);
    *error = "the driver conditioned the arrays";
    return false;
  }
  MeshImageDesc desc;
  // Record 0: the root frame, the identity.
  MeshImageRecordDesc frame{kRecordFrame, std::vector<std::uint8_t>(kFrameBytes), {}};
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int k = 0; k < 12; ++k) PutFloat(&frame.fields, kFrameMatrix + 4 * k, identity[k]);
  desc.records.push_back(frame);
  // Records 1..: the materials.
  const std::uint32_t firstMaterial = 1;
  for (std::int32_t k = 0; k < g->matList.numMaterials; ++k) {
    const ZpMaterial* m = g->matList.materials[k];
    MeshImageRecordDesc r{kRecordMaterial, std::vector<std::uint8_t>(kMaterialBytes), {}};
    r.fields[kMaterialColour] = m->color.red;
    r.fields[kMaterialColour + 1] = m->color.green;
    r.fields[kMaterialColour + 2] = m->color.blue;
    r.fields[kMaterialColour + 3] = m->color.alpha;
    PutFloat(&r.fields, kMaterialAmbient, m->surfaceProps.ambient);
    PutFloat(&r.fields, kMaterialSpecular, m->surfaceProps.specular);
    PutFloat(&r.fields, kMaterialDiffuse, m->surfaceProps.diffuse);
    Put32(&r.fields, kMaterialTexture, m->texture != nullptr ? MeshImageTextureHash(m->texture->name) : 0);
    desc.records.push_back(std::move(r));
  }
  // The chip data: each array, then each display list, on 32 bytes.
  const ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  const ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  const auto* header = g->mesh;
  const auto* meshes = reinterpret_cast<const ZpMesh*>(reinterpret_cast<const std::uint8_t*>(header) +
                                                       header->firstMeshOffset);
  MeshImageRecordDesc chip{kRecordChipData, {}, {}};
  std::vector<std::uint32_t> arrayAt, arrayBytes, listAt, listBytes;
  for (std::uint32_t k = 0; k < vb->numAttrArrays; ++k) {
    const std::size_t bytes = static_cast<std::size_t>(g->numVertices) * attrs[k].stride;
    arrayAt.push_back(static_cast<std::uint32_t>(chip.fields.size()));
    arrayBytes.push_back(static_cast<std::uint32_t>(bytes));
    const auto* data = static_cast<const std::uint8_t*>(attrs[k].array);
    chip.fields.insert(chip.fields.end(), data, data + bytes);
    chip.fields.resize(Align32(chip.fields.size()));
  }
  for (std::uint32_t m = 0; m < header->numMeshes; ++m) {
    listAt.push_back(static_cast<std::uint32_t>(chip.fields.size()));
    listBytes.push_back(Align32(lists[m].size));
    const auto* data = static_cast<const std::uint8_t*>(lists[m].displayList);
    chip.fields.insert(chip.fields.end(), data, data + lists[m].size);
    chip.fields.resize(Align32(chip.fields.size()));
  }
  const std::uint32_t chipRecord = static_cast<std::uint32_t>(desc.records.size());
  desc.records.push_back(std::move(chip));
  // The geometry.
  MeshImageRecordDesc geo{kRecordGeometry,
                          std::vector<std::uint8_t>(kGeometryEntries + kAttrBytes * vb->numAttrArrays +
                                                    kMeshBytes * header->numMeshes),
                          {}};
  Put32(&geo.fields, kGeometryFlags, g->flags & ~zpGEOMETRYNATIVEFLAGSMASK);
  Put32(&geo.fields, kGeometryVertices, static_cast<std::uint32_t>(g->numVertices));
  Put32(&geo.fields, kGeometryTexCoordSets, static_cast<std::uint32_t>(g->numTexCoordSets));
  const ZwSphere& s = g->morphTarget[0].boundingSphere;
  const float sphere[4] = {s.center.x, s.center.y, s.center.z, s.radius};
  for (int k = 0; k < 4; ++k) PutFloat(&geo.fields, kGeometrySphere + 4 * k, sphere[k]);
  const ZpGameCubeVtxFmt* fmt = _zpDlGeometryGetVtxFmt(g);
  if (fmt == nullptr) fmt = _zpGameCubeVtxFmtGetDefault();
  const std::uint8_t format[8] = {fmt->pos, fmt->posFrac, fmt->norm, fmt->nbt, fmt->preLight, 0, 0, 0};
  std::memcpy(geo.fields.data() + kGeometryFormat, format, 8);
  std::memcpy(geo.fields.data() + kGeometryTexCoordTypes, fmt->texCoord, 8);
  std::memcpy(geo.fields.data() + kGeometryTexCoordFracs, fmt->texCoordFrac, 8);
  if (TULM::Framework::giMeshPluginGeometryDataOffset > 0) {
    const auto* data = _zwPluginData<TULM::Framework::MeshPluginGeometryData>(
        g, TULM::Framework::giMeshPluginGeometryDataOffset);
    Put32(&geo.fields, kGeometryPluginFlags, std::uint32_t{data->uiFlags} << 16 | std::uint32_t{data->uiLayer} << 8);
    Put32(&geo.fields, kGeometryPriority, data->uiPriority);
  }
  geo.pointers.push_back({kGeometryChipData, chipRecord});
  Put32(&geo.fields, kGeometryBufferFlags, vb->flags);
  Put32(&geo.fields, kGeometryAttrCount, vb->numAttrArrays);
  Put32(&geo.fields, kGeometryMeshCount, header->numMeshes);
  Put32(&geo.fields, kGeometryMeshFlags, header->flags);
  std::uint32_t at = kGeometryEntries;
  for (std::uint32_t k = 0; k < vb->numAttrArrays; ++k, at += kAttrBytes) {
    Put32(&geo.fields, at + kAttrOffset, arrayAt[k]);
    Put32(&geo.fields, at + kAttrSize, arrayBytes[k]);
    geo.fields[at + kAttrNumber] = attrs[k].attr;
    geo.fields[at + kAttrStride] = attrs[k].stride;
    geo.fields[at + kAttrIndexType] = attrs[k].indexType;
  }
  for (std::uint32_t m = 0; m < header->numMeshes; ++m, at += kMeshBytes) {
    for (std::int32_t k = 0; k < g->matList.numMaterials; ++k)
      if (g->matList.materials[k] == meshes[m].material)
        geo.pointers.push_back({at + kMeshMaterial, firstMaterial + static_cast<std::uint32_t>(k)});
    Put32(&geo.fields, at + kMeshIndices, meshes[m].numIndices);
    Put32(&geo.fields, at + kMeshListOffset, listAt[m]);
    Put32(&geo.fields, at + kMeshListSize, listBytes[m]);
  }
  ZwResourcesFreeResEntry(entry);
  const std::uint32_t geometryRecord = static_cast<std::uint32_t>(desc.records.size());
  desc.records.push_back(std::move(geo));
  MeshImageRecordDesc atomic{kRecordAtomic, std::vector<std::uint8_t>(kAtomicBytes), {}};
  atomic.pointers = {{kAtomicFrame, 0}, {kAtomicGeometry, geometryRecord}};
  Put32(&atomic.fields, kAtomicFlags, zpATOMICCOLLISIONTEST | zpATOMICRENDER);
  const std::uint32_t atomicRecord = static_cast<std::uint32_t>(desc.records.size());
  desc.records.push_back(std::move(atomic));
  MeshImageRecordDesc clump{kRecordClump, std::vector<std::uint8_t>(kClumpAtomics + 4), {}};
  clump.pointers = {{kClumpFrame, 0}, {kClumpAtomics, atomicRecord}};
  Put32(&clump.fields, kClumpAtomicCount, 1);
  desc.clump = static_cast<std::int32_t>(desc.records.size());
  desc.records.push_back(std::move(clump));
  *out = WriteMeshImage(desc);
  return true;
}

}  // namespace writers

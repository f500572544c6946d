/*
 * Bakes a geometry's instanced data into a smaller, self-contained copy. RevolutionReinstance
 * first checks that every list vertex is three 16-bit indices, then walks the lists of the
 * included meshes to mark the elements they use, and turns those marks into new consecutive
 * indices. Only then are all sizes known, so one block is allocated, the lists are copied and
 * rewritten with the new indices, and the used elements are packed behind them. Geometry, mesh
 * header, cloned materials and skin are built around that block last. The source lists and arrays
 * are only read.
 */
#include "framework/core/graphics/revolution_reinstance.h"

#include <cstring>
#include <vector>

#include "console/gx.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/mesh.h"
#include "engine/core/resources.h"
#include "engine/core/skin.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"
#include "framework/core/graphics/reinstance.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/resource_handler.h"
#include "platform/debug/debug_channel.h"

namespace TULM {
namespace {

// The only opcode WalkList follows; any other byte, such as zero padding at the end of a list,
// ends the walk without an error.
constexpr std::uint8_t kStrip = 0x98;
constexpr std::uint16_t kExcludedFromMorphing = 0x0020;
constexpr std::size_t kVertexBytes = 6;  // three 16-bit indices

ZpGeometry* Refuse(const char* why) {
  PXD::CResourceHandler::ReportChannel().Print("RevolutionReinstance: %s\n", why);
  return nullptr;
}

// Rounds up to the next multiple of 32: 33 becomes 64, while 0 and 32 stay as they are.
std::size_t Align32(std::size_t v) { return (v + 31) & ~std::size_t{31}; }

// A mesh without a material, or whose material carries no such data, counts as included; only the
// flag bit leaves a mesh out.
bool Included(ZpMaterial* material) {
  const ZpTULMMaterialData* data = material != nullptr ? ZpTULMMaterialGetData(material) : nullptr;
  return data == nullptr || (data->uiFlags & kExcludedFromMorphing) == 0;
}

// One attribute's old array, its stride and the map of used elements.
struct Stream {
  explicit Stream(std::uint8_t a) : attr(a) {}
  std::uint8_t attr;
  const std::uint8_t* array = nullptr;
  std::uint8_t stride = 0;
  std::vector<std::int32_t> map;  // new index, or -1 while unused
  // During compaction the next free new index, afterwards the number of elements kept.
  std::int32_t used = 0;
};

// Walks a list's strips, calling `each` with every index triple; false when
// a strip runs past the list.
template <typename Each>
bool WalkList(const std::uint8_t* list, std::size_t size, Each each) {
  // A strip is one opcode byte, a big-endian 16-bit vertex count and 6 bytes a vertex, so a strip
  // of 4 vertices takes 3 + 24 = 27 bytes.
  std::size_t p = 0;
  while (p < size && list[p] == kStrip) {
    if (size - p < 3) return false;
    const std::size_t count = KZ::Endian::big_get(list + p + 1, 2);
    p += 3;
    // Compares in whole vertices: with 20 bytes left, 20 / 6 gives 3, so a count of 4 is refused
    // before any of its vertices is visited.
    if (count > (size - p) / kVertexBytes) return false;
    // The callback gets a writable pointer so that one walker serves both the marking pass, which
    // only reads, and the pass that rewrites indices in the new block. A false from it stops the
    // walk.
    for (std::size_t v = 0; v < count; ++v, p += kVertexBytes)
      if (!each(const_cast<std::uint8_t*>(list + p))) return false;
  }
  return true;
}

}  // namespace

// The mesh count is not used. A null array falls back to the old skin's, which is in the old
// vertex order, so a caller that renumbers vertices has to pass both arrays. Of the platform data
// only the skin type is carried over here.
ZpSkin* ZpSkinMinimalClone(const ZpSkin* skin, std::int32_t, const std::uint32_t* indices,
                           const ZwMatrixWeights* weights, std::int32_t vertexCount) {
  if (skin == nullptr) return nullptr;
  ZpSkin* clone = _zpSkinCreateWithCounts(vertexCount, skin->numBones, skin->numUsedBones, skin->maxWeights,
                                          weights != nullptr ? weights : skin->matrixWeights,
                                          indices != nullptr ? indices : skin->matrixIndices, skin->invBoneToSkinMat);
  if (clone != nullptr) clone->platformData.skinType = skin->platformData.skinType;
  return clone;
}

ZpGeometry* RevolutionReinstance(ZpGeometry* geometry) {
  Framework::ReInstance* table = Framework::ReInstance::GetSingletonPtr();
  // The morph entry is needed for its number of texture coordinates, which bounds the third index
  // map below.
  const Framework::RuntimeMorphData* entry = table != nullptr ? table->getData(geometry) : nullptr;
  if (geometry == nullptr || entry == nullptr) return Refuse("the geometry has no morph entry");
  ZxGameCubeVertexBuffer* vb = geometry->repEntry != nullptr ? _zxGCResEntryVertexBuffer(geometry->repEntry) : nullptr;
  const ZpMeshHeader* header = geometry->mesh;
  if (vb == nullptr || header == nullptr) return Refuse("the geometry has no instanced data");
  // The lists must hold a position, a normal and a texture coordinate index a vertex.
  const ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  Stream streams[3] = {Stream(GX_VA_POS), Stream(GX_VA_NRM), Stream(GX_VA_TEX0)};
  if (vb->numAttrArrays != 3) return Refuse("the lists are not a position, normal and texture index a vertex");
  // Order matters as well as kind: the k-th index of each list vertex is later looked up in
  // streams[k], so attribute k has to be the one that stream expects.
  for (std::uint32_t k = 0; k < 3; ++k) {
    if (attrs[k].attr != streams[k].attr || attrs[k].indexType != GX_INDEX16 || attrs[k].stride == 0)
      return Refuse("the lists are not a position, normal and texture index a vertex");
    streams[k].array = static_cast<const std::uint8_t*>(attrs[k].array);
    streams[k].stride = attrs[k].stride;
  }
  const ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  // When the skin has its own position and normal arrays, those are the ones the chip reads and
  // the morph results are written to, so they are baked instead of the instanced data's. The
  // strides still come from the attributes.
  if (skin != nullptr && skin->platformData.vertices != nullptr && skin->platformData.normals != nullptr) {
    streams[0].array = static_cast<const std::uint8_t*>(skin->platformData.vertices);
    streams[1].array = static_cast<const std::uint8_t*>(skin->platformData.normals);
  }
  // The map sizes double as the index limits for the marking pass; positions and normals are both
  // bounded by the vertex count.
  streams[0].map.assign(static_cast<std::size_t>(geometry->numVertices), -1);
  streams[1].map.assign(static_cast<std::size_t>(geometry->numVertices), -1);
  streams[2].map.assign(static_cast<std::size_t>(entry->m_numTexCoords > 0 ? entry->m_numTexCoords : 0), -1);

  // The included meshes and their lists; every index inside its array.
  const auto* meshes = reinterpret_cast<const ZpMesh*>(reinterpret_cast<const std::uint8_t*>(header) + header->firstMeshOffset);
  const ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  // Holds old mesh numbers in ascending order. Mesh m and display list m belong together, so this
  // one list selects both, as well as the material.
  std::vector<std::uint16_t> included;
  std::size_t listBytes = 0;
  for (std::uint16_t m = 0; m < header->numMeshes; ++m) {
    if (!Included(meshes[m].material)) continue;
    included.push_back(m);
    listBytes += Align32(lists[m].size);
    const bool inside = WalkList(static_cast<const std::uint8_t*>(lists[m].displayList), lists[m].size, [&](std::uint8_t* v) {
      for (int k = 0; k < 3; ++k) {
        const std::size_t index = KZ::Endian::big_get(v + 2 * k, 2);
        if (index >= streams[k].map.size()) return false;
        // 0 only means "used" at this stage; the real new index is assigned after all lists have
        // been walked.
        streams[k].map[index] = 0;
      }
      return true;
    });
    if (!inside) return Refuse("a display list runs past its size or its arrays");
  }
  // Compact: used indices in order.
  std::size_t arrayBytes = 0;
  // For example, a map of {0, -1, 0, 0} becomes {0, -1, 1, 2} with 3 used. Each slot is visited
  // once, so the 0 handed out as a new index is not mistaken for a mark.
  for (Stream& s : streams) {
    for (std::int32_t& slot : s.map)
      if (slot == 0) slot = s.used++;
    arrayBytes += Align32(std::size_t{s.stride} * static_cast<std::size_t>(s.used));
  }

  // One block: entry, header, attributes, list table, then lists and arrays on 32 bytes.
  const std::size_t n = included.size();
  const std::size_t headBytes = sizeof(ZxGameCubeVertexBuffer) + 3 * sizeof(ZxGameCubeVertexAttr) +
                                n * sizeof(ZxGameCubeDisplayList);
  // The 31 spare bytes cover the worst case of moving the first list up to a 32-byte boundary, as
  // the table before it can end anywhere.
  const std::size_t dataBytes = headBytes + 31 + listBytes + arrayBytes;
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  auto* newEntry = static_cast<ZwResEntry*>(mem.zwmalloc(sizeof(ZwResEntry) + dataBytes, zpMEMHINT_GEOMETRY));
  if (newEntry == nullptr) return Refuse("no memory for the instanced data");
  std::memset(static_cast<void*>(newEntry), 0, sizeof(ZwResEntry) + dataBytes);
  // The size counts what follows the ZwResEntry, not the entry itself.
  newEntry->size = static_cast<std::int32_t>(dataBytes);
  newEntry->destroyNotify = &_zxGCResEntryWaitDone;
  ZxGameCubeVertexBuffer* nvb = _zxGCResEntryVertexBuffer(newEntry);
  nvb->token = vb->token;
  nvb->flags = vb->flags;
  nvb->numAttrArrays = vb->numAttrArrays;
  // The new mesh header below gets the same serial number, so the instanced data and the meshes
  // agree.
  nvb->serialNumber = header->serialNum;
  ZxGameCubeVertexAttr* nattrs = ZxGameCubeVertexBufferAttrs(nvb);
  ZxGameCubeDisplayList* nlists = ZxGameCubeVertexBufferDisplayLists(nvb);
  // The write position for everything that follows. It advances by the same rounded sizes that
  // were summed into listBytes and arrayBytes, so it stays aligned and inside the block.
  auto* next = reinterpret_cast<std::uint8_t*>(Align32(reinterpret_cast<std::uintptr_t>(nlists + n)));
  for (std::size_t k = 0; k < n; ++k) {
    const ZxGameCubeDisplayList& old = lists[included[k]];
    std::memcpy(next, old.displayList, old.size);
    nlists[k] = ZxGameCubeDisplayList{next, old.size};
    // The result can be ignored: the marking pass accepted these same bytes, so every index has a
    // map entry of 0 or more. A new index is never larger than the old one and so still fits in 16
    // bits, and the list keeps its length.
    WalkList(next, old.size, [&](std::uint8_t* v) {
      for (int a = 0; a < 3; ++a) {
        const std::size_t index = KZ::Endian::big_get(v + 2 * a, 2);
        KZ::Endian::big_put(v + 2 * a, static_cast<std::uint32_t>(streams[a].map[index]), 2);
      }
      return true;
    });
    next += Align32(old.size);
  }
  for (std::uint32_t a = 0; a < 3; ++a) {
    const Stream& s = streams[a];
    nattrs[a] = ZxGameCubeVertexAttr{next, attrs[a].attr, attrs[a].stride, attrs[a].indexType, 0,
                                     static_cast<std::uint32_t>(s.used)};
    // With a stride of 6, old element 5 mapped to 2 moves from byte 30 to byte 12.
    for (std::size_t i = 0; i < s.map.size(); ++i)
      if (s.map[i] >= 0) std::memcpy(next + std::size_t{s.stride} * static_cast<std::size_t>(s.map[i]), s.array + s.stride * i, s.stride);
    next += Align32(std::size_t{s.stride} * static_cast<std::size_t>(s.used));
  }

  // The geometry: the old counts and flags, the native instanced data, the included materials.
  ZpGeometry* baked = ZpGeometryCreate(geometry->numVertices, 0,
                                       (geometry->flags & ~zpGEOMETRYNATIVEFLAGSMASK) | zpGEOMETRYNATIVE |
                                           static_cast<std::uint32_t>(geometry->numTexCoordSets) << 16);
  // Rounds the header size up to the alignment of ZpMesh, so the mesh array can follow the header
  // in the same allocation.
  const std::size_t meshAt = (sizeof(ZpMeshHeader) + alignof(ZpMesh) - 1) / alignof(ZpMesh) * alignof(ZpMesh);
  auto* newHeader = baked != nullptr ? static_cast<std::uint8_t*>(mem.zwmalloc(meshAt + sizeof(ZpMesh) * (n + 1), 0x30502)) : nullptr;
  auto** materials = newHeader != nullptr && n > 0 ? static_cast<ZpMaterial**>(mem.zwmalloc(sizeof(ZpMaterial*) * n, 0x30501)) : nullptr;
  // The instanced data is not attached to the geometry yet, so each piece is freed by itself. The
  // material array needs no freeing: it is allocated last, so reaching this branch means it is
  // null. With no included mesh a null array is valid.
  if (baked == nullptr || newHeader == nullptr || (n > 0 && materials == nullptr)) {
    if (newHeader != nullptr) mem.zwfree(newHeader);
    mem.zwfree(newEntry);
    if (baked != nullptr) ZpGeometryDestroy(baked);
    return Refuse("no memory for the baked geometry");
  }
  auto* h = reinterpret_cast<ZpMeshHeader*>(newHeader);
  auto* newMeshes = reinterpret_cast<ZpMesh*>(newHeader + meshAt);
  h->flags = header->flags;
  h->numMeshes = static_cast<std::uint16_t>(n);
  h->serialNum = header->serialNum;
  h->firstMeshOffset = static_cast<std::uint32_t>(meshAt);
  h->totalIndicesInMesh = 0;
  baked->matList.materials = materials;
  for (std::size_t k = 0; k < n; ++k) {
    const ZpMesh& old = meshes[included[k]];
    // The baked geometry gets its own materials, so later changes to them leave the source's
    // alone. The material count grows with each slot filled, so it never covers an unset one.
    ZpMaterial* clone = old.material != nullptr ? ZpMaterialClone(old.material) : nullptr;
    materials[k] = clone;
    baked->matList.numMaterials = baked->matList.space = static_cast<std::int32_t>(k + 1);
    // No index array: the display lists already hold the indices.
    newMeshes[k] = ZpMesh{nullptr, old.numIndices, clone};
    h->totalIndicesInMesh += old.numIndices;
  }
  baked->mesh = h;
  baked->lockedSinceLastInst = geometry->lockedSinceLastInst;
  baked->numTriangles = geometry->numTriangles;
  baked->numPreLitLumSets = geometry->numPreLitLumSets;
  baked->maxNumPreLightSets = geometry->maxNumPreLightSets;
  if (geometry->morphTarget != nullptr && baked->morphTarget != nullptr)
    baked->morphTarget[0].boundingSphere = geometry->morphTarget[0].boundingSphere;
  if (const ZpGameCubeVtxFmt* fmt = _zpDlGeometryGetVtxFmt(geometry)) ZpGameCubeGeometrySetVtxFmt(baked, const_cast<ZpGameCubeVtxFmt*>(fmt));
  // Links both ways: the entry knows its geometry and the address of the field that points back at
  // the entry.
  newEntry->owner = baked;
  newEntry->ownerRef = &baked->repEntry;
  baked->repEntry = newEntry;

  if (skin != nullptr) {
    const Stream& positions = streams[0];
    std::vector<std::uint32_t> indices(static_cast<std::size_t>(positions.used));
    std::vector<ZwMatrixWeights> weights(static_cast<std::size_t>(positions.used));
    // Bone data is per position, so it follows the position map: if old vertex 3 became 2, its
    // indices and weights move from slot 3 to slot 2. Vertices no included list uses are dropped.
    for (std::size_t i = 0; i < positions.map.size(); ++i) {
      if (positions.map[i] < 0) continue;
      if (skin->matrixIndices != nullptr) indices[static_cast<std::size_t>(positions.map[i])] = skin->matrixIndices[i];
      if (skin->matrixWeights != nullptr) weights[static_cast<std::size_t>(positions.map[i])] = skin->matrixWeights[i];
    }
    ZpSkin* clone = ZpSkinMinimalClone(skin, static_cast<std::int32_t>(n), indices.data(), weights.data(), positions.used);
    if (clone == nullptr) {
      // The block, header and materials now hang off the geometry, so here it is destroyed as a
      // whole, unlike in the earlier failure branch.
      ZpGeometryDestroy(baked);
      return Refuse("the skin cannot be cloned");
    }
    ZpSkinGeometrySetSkin(baked, clone);
  }
  return baked;
}

}  // namespace TULM

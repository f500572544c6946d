/*
 * Deforms morphable geometries on the CPU and writes the result into the vertex arrays the chip
 * draws. AtomicMorphTargetFixup sizes the table, adds one entry per geometry and copies the
 * original vertices into it. After that, setting an amount flags a morph, MorphGeometry marks the
 * parts that use it and blends them into the entry's float arrays, and UpdateVertexBuffers
 * converts the blended parts to the chip's formats. A part's state moves from dirty to blended to
 * up to date, and two counters per entry track how many parts wait at the first two stages.
 */
#include "framework/core/graphics/reinstance.h"

#include <cstring>
#include <new>

#include "engine/core/atomic.h"
#include "engine/core/geometry.h"
#include "engine/core/resources.h"
#include "engine/core/skin.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/resource_handler.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

namespace {

constexpr std::uint16_t kExcludedFromMorphing = 0x0020;  // game material flag
constexpr std::uint8_t kAttrPosition = 9;
constexpr std::uint8_t kAttrNormal = 10;

// A material that is null or has no plug-in data counts as not excluded.
bool Excluded(ZpMaterial* material) {
  const ZpTULMMaterialData* data = material != nullptr ? ZpTULMMaterialGetData(material) : nullptr;
  return data != nullptr && (data->uiFlags & kExcludedFromMorphing) != 0;
}

// Component types of the chip's formats the write-back produces.
constexpr std::uint8_t kTypeS8 = 1;
constexpr std::uint8_t kTypeS16 = 3;

ZxGameCubeVertexAttr* FindAttr(ZxGameCubeVertexBuffer* vb, std::uint8_t attr) {
  ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  for (std::uint32_t k = 0; k < vb->numAttrArrays; ++k)
    if (attrs[k].attr == attr) return &attrs[k];
  return nullptr;
}

// An array written back: its bytes, the bytes from one element to the next
// and how many elements it holds.
struct WriteTarget {
  std::uint8_t* array = nullptr;
  std::uint32_t stride = 0;
  std::uint32_t count = 0;
};

}  // namespace

// Frees only the four arrays the entry allocates. The part table, hashes, index mapping and
// original vertices are borrowed from the serialized data, which has to outlive the entry.
RuntimeMorphData::~RuntimeMorphData() {
  delete[] m_pMorph;
  delete[] m_pMorphChanged;
  delete[] m_pVert;
  delete[] m_pNormal;
}

// Replaces the old flags with zeroed ones, dropping changes not yet picked up. A count of 0 or
// less still allocates one byte, so null can only mean that memory ran out.
bool RuntimeMorphData::allocateMorphChangedArray(std::int32_t count) {
  delete[] m_pMorphChanged;
  m_pMorphChanged = new (std::nothrow) std::uint8_t[count > 0 ? count : 1]();
  return m_pMorphChanged != nullptr;
}

ReInstance::~ReInstance() {
  if (m_ppMorphDataArray == nullptr) return;
  // Walks the whole capacity; slots that were never filled are null, and deleting null does
  // nothing.
  for (std::int32_t k = 0; k < m_numberOfDMorphGeometries; ++k) delete m_ppMorphDataArray[k];
  delete[] m_ppMorphDataArray;
}

void ReInstance::CheckArrayInit() {
  if (m_ppMorphDataArray != nullptr || m_numberOfDMorphGeometries <= 0) return;
  // The trailing parentheses zero the slots, which the destructor and getData rely on. Other
  // methods take m_numberOfDMorphGeometries as this array's length, so it may not grow once the
  // array exists.
  m_ppMorphDataArray = new (std::nothrow) RuntimeMorphData*[m_numberOfDMorphGeometries]();
}

bool ReInstance::AddData(ZpGeometry* geometry, std::int32_t count) {
  // Atomics that share a geometry share its entry, so a repeated add succeeds without using a
  // slot.
  if (getIndex(geometry) >= 0) return true;
  if (m_ppMorphDataArray == nullptr || m_lastArrayIndex >= m_numberOfDMorphGeometries) {
    PXD::CResourceHandler::ReportChannel().Print(
        "ReInstance: the table of %d morphable geometries is full, a geometry of %d morph targets is left out\n",
        m_ppMorphDataArray == nullptr ? 0 : m_numberOfDMorphGeometries, count);
    return false;
  }
  auto* entry = new (std::nothrow) RuntimeMorphData;
  if (entry == nullptr) return false;
  entry->m_pGeometry = geometry;
  entry->m_numDMorphTargets = count > 0 ? count : 0;
  // Amounts start at 0, which leaves the geometry in its original shape.
  entry->m_pMorph = new (std::nothrow) float[count > 0 ? count : 1]();
  if (entry->m_pMorph == nullptr || !entry->allocateMorphChangedArray(count)) {
    delete entry;
    return false;
  }
  // The entry joins the table only after its allocations have succeeded, so lookups never meet a
  // half-built one. m_lastArrayIndex is both the next free slot and the number in use.
  m_ppMorphDataArray[m_lastArrayIndex++] = entry;
  return true;
}

// Takes the target count from the geometry's morph record; a geometry without one returns false
// with no report.
bool ReInstance::AddData(ZpAtomic* atomic) {
  const SerializedMorphDataPtr* record = atomic != nullptr ? MorphTargetDataPlugin_GetData(atomic->geometry) : nullptr;
  if (record == nullptr || record->pSerializedMorphData == nullptr) return false;
  return AddData(atomic->geometry, record->pSerializedMorphData->m_numDMorphTargets);
}

std::int32_t ReInstance::getIndex(const ZpGeometry* geometry) const {
  if (m_ppMorphDataArray == nullptr) return -1;
  for (std::int32_t k = 0; k < m_lastArrayIndex; ++k)
    if (m_ppMorphDataArray[k] != nullptr && m_ppMorphDataArray[k]->m_pGeometry == geometry) return k;
  return -1;
}

RuntimeMorphData* ReInstance::getData(std::int32_t index) const {
  // The range check also turns the -1 that getIndex returns for an unknown geometry into null.
  if (m_ppMorphDataArray == nullptr || index < 0 || index >= m_numberOfDMorphGeometries) return nullptr;
  return m_ppMorphDataArray[index];
}

void ReInstance::setNewMorphAmount(std::int32_t index, RuntimeMorphData* entry, float amount) {
  if (entry == nullptr || index < 0 || index >= entry->m_numDMorphTargets) return;
  entry->m_pMorph[index] = amount;
  entry->morphChanged(1, index);
}

// Does not stop at the first match: one key drives each target with that hash, across all
// geometries in the table. Entries without hashes, which copyMorphData supplies, are passed over.
void ReInstance::setNewMorphAmount(std::uint32_t key, float amount) {
  for (std::int32_t k = 0; m_ppMorphDataArray != nullptr && k < m_lastArrayIndex; ++k) {
    RuntimeMorphData* entry = m_ppMorphDataArray[k];
    if (entry == nullptr || entry->m_pMorphTargetHash == nullptr) continue;
    for (std::int32_t j = 0; j < entry->m_numDMorphTargets; ++j) {
      if (entry->m_pMorphTargetHash[j] != key) continue;
      entry->m_pMorph[j] = amount;
      entry->morphChanged(1, j);
    }
  }
}

bool ReInstance::copyMorphData(ZpGeometry* geometry, SerializedMorphData* data) {
  RuntimeMorphData* entry = getData(geometry);
  // Having nothing to do counts as success. A second atomic with the same geometry ends here, so
  // its fixup does not reset vertices that are already blended.
  if (entry == nullptr || data == nullptr || entry->m_copiedMorphGeometry != 0 || entry->m_numDMorphTargets < 1)
    return true;
  // The data's morph indices address the entry's amounts.
  if (entry->m_numDMorphTargets != data->m_numDMorphTargets) {
    PXD::CResourceHandler::ReportChannel().Print(
        "ReInstance: an entry of %d morph targets cannot take data of %d\n", entry->m_numDMorphTargets,
        data->m_numDMorphTargets);
    return false;
  }
  const std::int32_t nv = data->m_numVertices > 0 ? data->m_numVertices : 0;
  auto* vert = new (std::nothrow) float[3 * static_cast<std::size_t>(nv) + 1]();
  auto* normal = new (std::nothrow) float[3 * static_cast<std::size_t>(nv) + 1]();
  // The vertex arrays and the copied mark change only after this check, so after a failure the
  // entry still counts as uncopied and a later call can try again.
  if (vert == nullptr || normal == nullptr || !entry->allocateMorphChangedArray(entry->m_numDMorphTargets)) {
    delete[] vert;
    delete[] normal;
    return false;
  }
  // 12 bytes are three floats for one vertex, so 100 vertices copy 1200 bytes. Where the source is
  // null, the zeroes from the allocation stay.
  if (data->m_pOriginalVertices != nullptr) std::memcpy(vert, data->m_pOriginalVertices, 12 * static_cast<std::size_t>(nv));
  if (data->m_pOriginalNormals != nullptr) std::memcpy(normal, data->m_pOriginalNormals, 12 * static_cast<std::size_t>(nv));
  entry->m_ppPartInfo = data->m_ppPartInfo;
  // With no part table the count becomes 0, so the loops over parts never touch the null pointer.
  entry->m_numParts = data->m_ppPartInfo != nullptr ? data->m_numParts : 0;
  entry->m_numVertices = nv;
  entry->m_numTexCoords = data->m_numTexCoords;
  entry->m_pMorphTargetHash = data->m_pMorphTargetHash;
  entry->m_pRVLIndexMapping = data->m_pRVLIndexMapping;
  entry->m_pOriginalVertices = data->m_pOriginalVertices;
  entry->m_pOriginalNormals = data->m_pOriginalNormals;
  delete[] entry->m_pVert;
  delete[] entry->m_pNormal;
  entry->m_pVert = vert;
  entry->m_pNormal = normal;
  // Opens the entry to MorphGeometry, which ignores it until this is set.
  entry->m_copiedMorphGeometry = 1;
  return true;
}

// Works in two passes: the first marks each part that uses a changed morph, the second blends the
// marked parts and clears the flags.
void ReInstance::MorphGeometry(ZpGeometry* geometry) {
  RuntimeMorphData* entry = getData(geometry);
  if (entry == nullptr || entry->m_copiedMorphGeometry == 0) return;
  bool marked = false;
  for (std::int32_t m = 0; m < entry->m_numParts; ++m) {
    PartInfo* part = entry->m_ppPartInfo[m];
    if (part == nullptr || part->m_pMorphIndices == nullptr) continue;
    bool changed = false;
    for (std::uint32_t k = 0; k < part->m_numMorphs && !changed; ++k)
      changed = entry->m_pMorphChanged[part->m_pMorphIndices[k]] == 1;
    if (!changed) continue;
    // A part that was blended but not yet written back leaves that count before it joins the dirty
    // one; otherwise m_cleanPartRefCount would never return to 0.
    if (part->m_state == kPartBlended) --entry->m_cleanPartRefCount;
    if (part->m_state != kPartDirty) {
      part->m_state = kPartDirty;
      ++entry->m_dirtyPartRefCount;
    }
    marked = true;
  }
  // Parts left dirty by an earlier call still need the second pass, even when no amount has
  // changed since.
  if (!marked && entry->m_dirtyPartRefCount == 0) return;
  const std::int32_t materials = geometry->matList.numMaterials;
  // Part m belongs to material m, so the loop stops at the shorter of the two lists.
  for (std::int32_t m = 0; m < materials && m < entry->m_numParts; ++m) {
    PartInfo* part = entry->m_ppPartInfo[m];
    if (part == nullptr) continue;
    // The part of an excluded material stays dirty, so it is blended by a later call if the flag
    // has gone by then.
    if (!Excluded(geometry->matList.materials[m]) && part->m_state == kPartDirty) {
      for (std::uint32_t v = 0; part->m_pVertexIndices != nullptr && v < part->m_numVertices; ++v) {
        const std::int32_t g = part->m_pVertexIndices[v];
        float* pos = entry->m_pVert + 3 * g;
        float* nrm = entry->m_pNormal + 3 * g;
        // Each blend restarts from the original values; adding to the previous result would pile
        // up the amounts from call to call.
        for (int c = 0; c < 3; ++c) {
          pos[c] = entry->m_pOriginalVertices != nullptr ? entry->m_pOriginalVertices[3 * g + c] : 0.0f;
          nrm[c] = entry->m_pOriginalNormals != nullptr ? entry->m_pOriginalNormals[3 * g + c] : 0.0f;
        }
        const std::uint32_t count = part->m_ppVertexMorphsVertex != nullptr ? part->m_pVertexMorphsCount[v] : 0;
        for (std::uint32_t e = 0; e < count; ++e) {
          const MorphVertex& mv = part->m_ppVertexMorphsVertex[v][e];
          // Each morph adds its delta scaled by its amount. An original x of 1 with amounts 0.5
          // and 0.25 and deltas 2 and 4 becomes 1 + 1 + 1 = 3.
          const float amount = entry->m_pMorph[mv.morphIndex];
          for (int c = 0; c < 3; ++c) {
            pos[c] += amount * mv.vertex[c];
            nrm[c] += amount * mv.normal[c];
          }
        }
      }
      if (part->m_state != kPartBlended) {
        // The floats are ready but the chip's arrays are not; the part now waits for
        // UpdateVertexBuffers.
        part->m_state = kPartBlended;
        ++entry->m_cleanPartRefCount;
        --entry->m_dirtyPartRefCount;
      }
    }
    // Clearing has to wait until the first pass has seen all parts, because several parts can use
    // one morph and the later ones would miss the change. Excluded parts have their flags cleared
    // too, since their dirty state already records it.
    for (std::uint32_t k = 0; part->m_pMorphIndices != nullptr && k < part->m_numMorphs; ++k)
      entry->morphChanged(0, static_cast<std::int32_t>(part->m_pMorphIndices[k]));
  }
}

void ReInstance::UpdateVertexBuffers(ZpAtomic* atomic) {
  ZpGeometry* geometry = atomic != nullptr ? atomic->geometry : nullptr;
  RuntimeMorphData* entry = getData(geometry);
  // m_cleanPartRefCount counts the parts that are blended and not yet written, so 0 means there is
  // nothing to do.
  if (entry == nullptr || entry->m_cleanPartRefCount == 0 || entry->m_pRVLIndexMapping == nullptr) return;
  ZxGameCubeVertexBuffer* vb = geometry->repEntry != nullptr ? _zxGCResEntryVertexBuffer(geometry->repEntry) : nullptr;
  const ZxGameCubeVertexAttr* posAttr = vb != nullptr ? FindAttr(vb, kAttrPosition) : nullptr;
  const ZxGameCubeVertexAttr* nrmAttr = vb != nullptr ? FindAttr(vb, kAttrNormal) : nullptr;
  // Positions and normals are written together, so a missing array of either kind ends the update
  // with the parts still blended.
  if (posAttr == nullptr || nrmAttr == nullptr) return;
  // The skin's source arrays stand in for the instanced ones while its
  // blended arrays are drawn; they keep the instanced arrays' layout.
  WriteTarget pos{static_cast<std::uint8_t*>(posAttr->array), posAttr->stride, posAttr->count};
  WriteTarget nrm{static_cast<std::uint8_t*>(nrmAttr->array), nrmAttr->stride, nrmAttr->count};
  const ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin != nullptr && skin->platformData.vertices != nullptr && skin->platformData.normals != nullptr) {
    pos.array = static_cast<std::uint8_t*>(skin->platformData.vertices);
    nrm.array = static_cast<std::uint8_t*>(skin->platformData.normals);
  }
  if (pos.array == nullptr || nrm.array == nullptr) return;
  // Only 16-bit positions and 8-bit normals, three components each, are
  // written back.
  const ZpGameCubeVtxFmt* fmt = _zpDlGeometryGetVtxFmt(geometry);
  // The smallest strides follow from the formats: three 16-bit components take 6 bytes and three
  // 8-bit ones take 3. The parts stay blended on refusal, so the next call reports again.
  if (fmt == nullptr || fmt->pos != kTypeS16 || fmt->norm != kTypeS8 || fmt->nbt != 0 || pos.stride < 6 ||
      nrm.stride < 3) {
    PXD::CResourceHandler::ReportChannel().Print(
        "ReInstance: a morphed geometry's positions (type %d, stride %u) and normals (type %d, stride %u) are not "
        "the 16-bit and 8-bit forms the write-back fills; left as they are\n",
        fmt != nullptr ? fmt->pos : -1, pos.stride, fmt != nullptr ? fmt->norm : -1, nrm.stride);
    return;
  }
  // The chip may still read the arrays for a frame in flight.
  _zwDlTokenWait(vb->token);
  for (std::int32_t m = 0; m < entry->m_numParts; ++m) {
    PartInfo* part = entry->m_ppPartInfo[m];
    if (part == nullptr || part->m_state != kPartBlended) continue;
    for (std::uint32_t v = 0; part->m_pVertexIndices != nullptr && v < part->m_numVertices; ++v) {
      const std::int32_t g = part->m_pVertexIndices[v];
      // The blended floats are indexed by original vertex g, the chip's arrays by compressed
      // vertex c. An index outside the mapping becomes -1 and is rejected by the next test, before
      // it can address either array.
      const std::int32_t c = g >= 0 && g < entry->m_numVertices ? entry->m_pRVLIndexMapping[g] : -1;
      if (c < 0 || static_cast<std::uint32_t>(c) >= pos.count || static_cast<std::uint32_t>(c) >= nrm.count) {
        PXD::CResourceHandler::ReportChannel().Print(
            "ReInstance: part %d vertex %u maps to compressed vertex %d of %u positions and %u normals; skipped\n",
            m, v, c, pos.count, nrm.count);
        continue;
      }
      // With a stride of 6, compressed vertex 3 starts at byte 18.
      std::uint8_t* p = pos.array + std::size_t{pos.stride} * static_cast<std::uint32_t>(c);
      auto* n = reinterpret_cast<std::int8_t*>(nrm.array + std::size_t{nrm.stride} * static_cast<std::uint32_t>(c));
      for (int k = 0; k < 3; ++k) {
        // The three components go to bytes 0, 2 and 4 in big-endian order; the normals are single
        // bytes and need no ordering.
        KZ::Endian::big_put(p + 2 * k, static_cast<std::uint16_t>(ToFrac_4_12(entry->m_pVert[3 * g + k])), 2);
        n[k] = ToFrac_2_6(entry->m_pNormal[3 * g + k]);
      }
    }
    // The part counts as written even if some of its vertices were skipped, so those are not tried
    // again until a morph of the part changes.
    part->m_state = kPartUpToDate;
    --entry->m_cleanPartRefCount;
  }
}

void AtomicMorphTargetFixup(ZpAtomic* atomic) {
  const SerializedMorphDataPtr* record = atomic != nullptr ? MorphTargetDataPlugin_GetData(atomic->geometry) : nullptr;
  ReInstance* table = ReInstance::GetSingletonPtr();
  if (record == nullptr || record->version != 7 || record->pSerializedMorphData == nullptr || table == nullptr) return;
  // The order matters: CheckArrayInit allocates from the capacity set here, and AddData refuses
  // entries while there is no array. If the copy then fails, the entry stays in the table uncopied
  // and MorphGeometry passes it by.
  table->SetCapacity(record->pSerializedMorphData->m_totalDMorphTargetGeometries);
  table->CheckArrayInit();
  if (table->AddData(atomic)) table->copyMorphData(atomic->geometry, record->pSerializedMorphData);
}

}  // namespace TULM::Framework

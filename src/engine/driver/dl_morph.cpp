/*
 * Blends delta-morph targets into vertex arrays that the chip draws. The reinstance callback
 * collects what the targets change, has VertexBuffersUpdate provide destination arrays, lets Blend
 * fill them from the saved base arrays and then flushes the result. The first morph stores the
 * base array pointers in the geometry's driverData, and zpDlMainResEntryCB puts them back when the
 * instanced entry is destroyed. A destination entry carries a token that decides whether its
 * arrays can be rewritten in place.
 */
#include "engine/driver/dl_morph.h"

#include <cmath>
#include <cstring>

#include "console/gx.h"
#include "console/os.h"
#include "engine/core/atomic.h"
#include "engine/core/delta_morph.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/pipeline.h"
#include "engine/core/resources.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_pipeline.h"
#include "foundation/endian.h"

ZxPipeline* _zwDMorphPipelines = nullptr;

namespace {

// The four morphed attributes, in the order of the saved source slots.
enum : int { kPositions = 0, kNormals = 1, kColours = 2, kTexCoords = 3, kSlots = 4 };
// These tables and the saved pointers are indexed by the same slot number, so their order must
// match.
constexpr std::uint32_t kChipAttr[kSlots] = {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0};
constexpr std::uint32_t kTargetFlag[kSlots] = {zpDMORPHPOSITIONS, zpDMORPHNORMALS, zpDMORPHPRELIT,
                                               zpDMORPHTEXCOORDS};
// Floats (positions, normals, texture coordinates) and colour bytes: the
// only element forms the arithmetic handles.
constexpr std::uint32_t kStride[kSlots] = {12, 12, 4, 8};

// The destination arrays' entry: a small header in front of the arrays.
struct DestHeader {
  // The token that was current when the arrays were last prepared; once the chip has passed it,
  // the arrays are free to rewrite.
  std::uint16_t token;
};

// The pointer-sized slot just below the positions holds their entry. This is true of destination
// arrays, not of base arrays, so a base array must not be passed.
ZwResEntry*& EntryBefore(void* positions) { return *(static_cast<ZwResEntry**>(positions) - 1); }
DestHeader* DestOf(ZwResEntry* entry) { return static_cast<DestHeader*>(ZwResEntryGetData(entry)); }
std::uint8_t* DestPositions(ZwResEntry* entry) {
  auto* data = static_cast<std::uint8_t*>(ZwResEntryGetData(entry));
  // Leaves room for the header and the entry pointer, then rounds up to a 32-byte boundary. With
  // 4-byte pointers and data at 0x1000, the sum 0x1006 becomes 0x1020 and the entry pointer lies
  // at 0x101C.
  const auto a = reinterpret_cast<std::uintptr_t>(data + sizeof(DestHeader) + sizeof(ZwResEntry*));
  return reinterpret_cast<std::uint8_t*>((a + 31u) & ~std::uintptr_t{31});
}
// 33 becomes 64 and 32 stays 32, so neighbouring arrays do not share a 32-byte cache line.
std::uint32_t Round32(std::uint32_t n) { return (n + 31u) & ~31u; }

ZxGameCubeVertexAttr* FindAttr(ZxGameCubeVertexBuffer* vb, std::uint32_t chipAttr) {
  ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  for (std::uint32_t i = 0; i < vb->numAttrArrays; ++i)
    if (attrs[i].attr == chipAttr) return &attrs[i];
  return nullptr;
}

void Touch(ZwResEntry* entry) {
  ZwResourcesGlobals* g = _zwResourcesGetGlobals();
  if (entry->link.next == nullptr || g == nullptr) return;
  ZwLLLinkRemove(&entry->link);
  ZwLinkListAddLLLink(g->frameEntries, &entry->link);
}

void** SavedSources(const ZpGeometry* geometry) {
  // The slots belong to the geometry, so atomics that share it share the saved bases too.
  ZpDMorphGeometryData* data = _zpDMorphGeometryData(geometry);
  return data != nullptr ? data->driverData : nullptr;
}

// The attributes written: positions always, the others when the geometry has
// them as floats (colours as bytes) and some target changes them.
struct Morphed {
  ZxGameCubeVertexAttr* attr[kSlots] = {};
  bool changed[kSlots] = {};
};

Morphed FindMorphed(ZxGameCubeVertexBuffer* vb, std::uint32_t f) {
  Morphed m;
  for (int i = 0; i < kSlots; ++i) {
    m.attr[i] = FindAttr(vb, kChipAttr[i]);
    // An unexpected stride means another element format, which Blend cannot process, so the
    // attribute is left out.
    m.changed[i] = m.attr[i] != nullptr && m.attr[i]->stride == kStride[i] && (f & kTargetFlag[i]) != 0;
  }
  return m;
}

// Makes sure the vertex buffer points at destination arrays the chip is not
// reading, allocating fresh ones when needed; false when none can be had.
bool VertexBuffersUpdate(ZpAtomic* atomic, ZxGameCubePipeData* p, const Morphed& m, void** saved) {
  ZwResEntry* main = p->resEntry;
  Touch(main);
  // The saved bases have to be given back when this entry is destroyed, so its notification is
  // replaced.
  main->destroyNotify = &zpDlMainResEntryCB;
  ZxGameCubeVertexAttr* pos = m.attr[kPositions];
  // First morph: remember the bases. Clearing the position pointer forces an allocation below,
  // while the other attributes keep pointing at their bases until that succeeds.
  if (saved[kPositions] == nullptr) {
    saved[kPositions] = pos->array;
    pos->array = nullptr;
    for (int i = 1; i < kSlots; ++i)
      if (m.changed[i]) saved[i] = m.attr[i]->array;
  }
  if (pos->array != nullptr) {
    ZwResEntry* dest = EntryBefore(pos->array);
    if (_zwDlTokenQueryDone(DestOf(dest)->token) == 0) {
      // The chip still reads it: leave it to the arena and write a fresh one.
      dest->ownerRef = nullptr;
      pos->array = nullptr;
    }
  }
  ZwResEntry* dest;
  if (pos->array == nullptr) {
    const auto n = static_cast<std::uint32_t>(atomic->geometry->numVertices);
    std::uint32_t bytes[kSlots] = {};
    std::uint32_t total = 0;
    for (int i = 0; i < kSlots; ++i) {
      // Positions get room even if no target moves them, because their array anchors the entry
      // pointer. Ten vertices take 120 bytes of positions, rounded to 128, and 40 bytes of
      // colours, rounded to 64.
      if (i == kPositions || m.changed[i]) bytes[i] = Round32(n * kStride[i]);
      total += bytes[i];
    }
    // The 31 spare bytes cover the largest shift that the alignment in DestPositions can cause.
    const auto size = static_cast<std::int32_t>(sizeof(DestHeader) + sizeof(ZwResEntry*) + 31 + total);
    ZwResEntry** ownerRef = reinterpret_cast<ZwResEntry**>(&pos->array);
    dest = ZwResourcesAllocateResEntry(atomic, ownerRef, size, &zpDlResEntryWaitDone);
    ZpGeometry* geometry = atomic->geometry;
    // The allocation may have cost this object its own instanced data, so the owner's pointer is
    // read again. It lives in the geometry for a single morph target and in the atomic otherwise.
    ZwResEntry* const current = geometry->numMorphTargets == 1 ? geometry->repEntry : atomic->repEntry;
    if (dest == nullptr || current != main) {
      if (dest != nullptr && current == main) ZwResourcesFreeResEntry(dest);
      // The attribute belongs to the main entry, so it is written only while that entry is still
      // the current one.
      if (current == main) pos->array = nullptr;
      return false;
    }
    std::uint8_t* at = DestPositions(dest);
    // Later calls find the entry through the position pointer alone, so this link must be in
    // place.
    EntryBefore(at) = dest;
    for (int i = 0; i < kSlots; ++i) {
      if (bytes[i] == 0) continue;
      m.attr[i]->array = at;
      at += bytes[i];
    }
  } else {
    dest = EntryBefore(pos->array);
    Touch(dest);
  }
  DestOf(dest)->token = _ZwDlTokenCurrent;
  return true;
}

float LoadFloat(const std::uint8_t* p) {
  const std::uint32_t bits = KZ::Endian::big_get(p, 4);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void StoreFloat(std::uint8_t* p, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  KZ::Endian::big_put(p, bits, 4);
}

const float* FloatDeltas(const ZpDMorphTarget& t, int slot) {
  // Relies on the components being consecutive floats, so the address of the first serves as an
  // array. Colours are bytes and take their own path in Blend.
  switch (slot) {
    case kPositions: return t.positions != nullptr ? &t.positions->x : nullptr;
    case kNormals: return t.normals != nullptr ? &t.normals->x : nullptr;
    case kTexCoords: return t.texCoords != nullptr ? &t.texCoords->u : nullptr;
    default: return nullptr;
  }
}

// One attribute of `n` vertices: the first applying target writes base +
// w x delta on its delta runs and the base elsewhere, each later one adds
// w x delta on its delta runs; with none the base is copied. `C` floats per
// vertex, big-endian in both arrays; colours (C = 0) are four bytes, each
// (old + truncate(delta x w)) modulo 256.
void Blend(int slot, std::uint8_t* dst, const std::uint8_t* base, std::uint32_t n, const ZpDMorphGeometryData& data,
           const ZpAtomic* atomic) {
  const std::uint32_t stride = kStride[slot];
  const std::uint32_t floats = slot == kColours ? 0 : stride / 4;
  bool first = true;
  for (std::uint32_t t = 0; t < data.numDMorphTargets; ++t) {
    const ZpDMorphTarget& target = data.dMorphTargets[t];
    const float w = ZpDMorphAtomicGetWeight(atomic, t);
    // Skipped targets leave first set, so a frame without active targets ends in the plain copy.
    if ((target.dataFlags & kTargetFlag[slot]) == 0 || w == 0.0f) continue;
    const float* deltas = FloatDeltas(target, slot);
    const auto* colours = reinterpret_cast<const std::uint8_t*>(target.preLitColours);
    if (slot == kColours ? colours == nullptr : deltas == nullptr) continue;
    if (first) std::memcpy(dst, base, std::size_t{n} * stride);
    std::uint32_t vertex = 0, delta = 0;
    for (std::uint32_t r = 0; r < target.pointRunSize; ++r) {
      // The low seven bits are a count and the top bit marks a delta run. Runs 0x05, 0x83 skip
      // vertices 0 to 4, then apply deltas 0 to 2 to vertices 5 to 7; delta does not advance over
      // skipped vertices, as the deltas are packed.
      const std::uint32_t count = target.pointRuns[r] & 0x7Fu;
      if ((target.pointRuns[r] & 0x80u) != 0) {
        for (std::uint32_t k = 0; k < count && vertex < n && delta < target.numPoints; ++k, ++vertex, ++delta) {
          std::uint8_t* out = dst + std::size_t{vertex} * stride;
          if (slot == kColours) {
            for (std::uint32_t c = 0; c < 4; ++c) {
              const float x = std::trunc(static_cast<float>(colours[4 * delta + c]) * w);
              // The clamp keeps the integer conversion in range for huge weights. The byte then
              // wraps: 220 plus 100 x 0.5 is 270, stored as 14.
              const auto step = static_cast<std::int64_t>(std::fmax(-1.0e9f, std::fmin(1.0e9f, x)));
              out[c] = static_cast<std::uint8_t>(static_cast<std::int64_t>(out[c]) + step);
            }
          } else {
            for (std::uint32_t c = 0; c < floats; ++c)
              StoreFloat(out + 4 * c, std::fma(w, deltas[floats * delta + c], LoadFloat(out + 4 * c)));
          }
        }
      } else {
        vertex += count;
      }
    }
    first = false;
  }
  // The destination may hold an earlier blend or fresh memory, so it needs the base even when no
  // target applied.
  if (first) std::memcpy(dst, base, std::size_t{n} * stride);
}

}  // namespace

std::int32_t _zpDMorphPipelinesCreate(std::uint32_t pluginData) {
  _zwDMorphPipelines = _zpDlAtomicPipelineCreate(zpID_DMORPHPLUGIN, pluginData, &_zwDlDMorphInstanceCallback,
                                                 &_zwDlDMorphReinstanceCallback, &_zxGCAtomicLightingCallBack,
                                                 &_zxGCDefaultRenderCallback);
  return _zwDMorphPipelines != nullptr ? 1 : 0;
}

std::int32_t _zpDMorphPipelinesDestroy() {
  if (_zwDMorphPipelines != nullptr) _zxPipelineDestroy(_zwDMorphPipelines);
  _zwDMorphPipelines = nullptr;
  return 1;
}

void* _zwDlDMorphInstanceCallback(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  // Blend expects vertex i at element i, so the optimised method is switched off for this one call
  // and restored after it.
  const bool optimise = (atomic->geometry->flags & zpGEOMETRYNATIVEINSTANCEREQUEST) != 0 &&
                        ZxGameCubePreInstanceGetOptimize() == 1;
  if (optimise) ZxGameCubePreInstanceSetOptimize(0);
  void* result = _zxGCAtomicDefaultInstanceCallback(atomic, p);
  if (optimise) ZxGameCubePreInstanceSetOptimize(1);
  return result;
}

void* _zwDlDMorphReinstanceCallback(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  ZpGeometry* geometry = atomic->geometry;
  const ZpDMorphGeometryData* data = _zpDMorphGeometryData(geometry);
  // No morph data counts as success with nothing to do; null is kept for failure.
  if (data == nullptr) return atomic;
  if (p->resEntry == nullptr) return nullptr;
  std::uint32_t f = zpDMORPHPOSITIONS;
  // Weights are ignored here, so the set of arrays stays the same while weights pass through zero.
  for (std::uint32_t t = 0; t < data->numDMorphTargets; ++t) f |= data->dMorphTargets[t].dataFlags;
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(p->resEntry);
  const Morphed m = FindMorphed(vb, f);
  // Positions must be floats: fixed-point geometry is not morphed.
  if (m.attr[kPositions] == nullptr || m.attr[kPositions]->stride != kStride[kPositions]) return nullptr;
  void** saved = SavedSources(geometry);
  if (!VertexBuffersUpdate(atomic, p, m, saved)) return nullptr;
  const auto n = static_cast<std::uint32_t>(geometry->numVertices);
  for (int i = 0; i < kSlots; ++i) {
    if (!m.changed[i] && i != kPositions) continue;
    if (saved[i] == nullptr) continue;
    Blend(i, static_cast<std::uint8_t*>(m.attr[i]->array), static_cast<const std::uint8_t*>(saved[i]), n, *data,
          atomic);
  }
  ZwResEntry* dest = EntryBefore(m.attr[kPositions]->array);
  // The chip reads main memory, so the processor's cached writes go out first, as one range over
  // the whole entry. The vertex cache is then invalidated because arrays rewritten in place keep
  // their addresses.
  DCFlushRange(ZwResEntryGetData(dest), static_cast<std::uint32_t>(dest->size));
  GXInvalidateVtxCache();
  return atomic;
}

// Without this wait the memory could be reused while the chip still reads the arrays.
void zpDlResEntryWaitDone(ZwResEntry* entry) { _zwDlTokenWait(DestOf(entry)->token); }

void zpDlMainResEntryCB(ZwResEntry* entry) {
  ZpGeometry* geometry = nullptr;
  if (entry->owner != nullptr && entry->ownerRef != nullptr) {
    auto* asGeometry = static_cast<ZpGeometry*>(entry->owner);
    // The owner may be a geometry or an atomic, and its pointer does not tell which. If ownerRef
    // is where a geometry at that address would keep repEntry, it is a geometry; otherwise the
    // geometry is reached through the atomic.
    geometry = entry->ownerRef == &asGeometry->repEntry ? asGeometry : static_cast<ZpAtomic*>(entry->owner)->geometry;
  }
  void** saved = geometry != nullptr ? SavedSources(geometry) : nullptr;
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(entry);
  ZxGameCubeVertexAttr* pos = vb != nullptr ? FindAttr(vb, GX_VA_POS) : nullptr;
  // Saved positions show that the array is a destination; without them there is no entry pointer
  // in front of it to follow.
  if (pos != nullptr && pos->array != nullptr && saved != nullptr && saved[kPositions] != nullptr) {
    ZwResEntry* dest = EntryBefore(pos->array);
    dest->ownerRef = nullptr;
    ZwResourcesFreeResEntry(dest);
  } else {
    _zxGCResEntryWaitDone(entry);
  }
  if (saved == nullptr || saved[kPositions] == nullptr) return;
  for (int i = 0; i < kSlots; ++i) {
    ZxGameCubeVertexAttr* attr = FindAttr(vb, kChipAttr[i]);
    if (attr != nullptr && saved[i] != nullptr) attr->array = saved[i];
    // An empty slot makes the next reinstance save its bases afresh.
    saved[i] = nullptr;
  }
}

void _zxGCInstanceMorphUpdate(ZpGeometry* geometry, ZxGameCubeVertexBuffer* vb, const ZpInterpolator&) {
  const auto n = static_cast<std::uint32_t>(geometry->numVertices > 0 ? geometry->numVertices : 0);
  const ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  // Positions, then normals when the geometry has them.
  const std::uint32_t arrays = (geometry->flags & zpGEOMETRYNORMALS) != 0 ? 2 : 1;
  // Counts on positions being the first array and normals the second. 100 vertices with a stride
  // of 12 flush 1200 bytes.
  for (std::uint32_t i = 0; i < arrays && i < vb->numAttrArrays; ++i) {
    if (attrs[i].array != nullptr) DCFlushRange(attrs[i].array, n * attrs[i].stride);
  }
  GXInvalidateVtxCache();
}

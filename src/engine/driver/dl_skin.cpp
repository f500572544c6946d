/*
 * Draws skinned atomics through one pipeline, whose callbacks instance the geometry, bring its
 * matrices and vertices up to date, and render it. Bone matrices are gathered by bone number in
 * the shared `_zpSkinGlobals.matrixCache`, so each atomic must be drawn before the next one
 * refills it. From there they are either loaded into the chip's matrix slots or used on the
 * processor to blend positions and normals into destination arrays. While destination arrays are
 * in use, the vertex buffer points at them and the source arrays are parked in saved slots; the
 * resource callbacks undo that exchange. Draw tokens tell when the chip has finished with an
 * array. The remaining functions quantise the weights and read and write the skin's platform data
 * in a stream.
 */
#include "engine/driver/dl_skin.h"

#include <cstring>

#include <emmintrin.h>

#include "console/gx.h"
#include "console/os.h"
#include "engine/core/atomic.h"
#include "engine/core/chunk_payload_reader.h"
#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/hanim.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/resources.h"
#include "engine/core/skin.h"
#include "engine/core/stream.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_skin_native.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"

namespace {

constexpr std::uint32_t kFloat = 4;
// With this flag the bone matrices come from the frames attached to the nodes, not from
// `pMatrixArray`.
constexpr std::int32_t kHierarchyFrameMatrices = 0x2;
// With this flag the matrices in `pMatrixArray` are relative to the atomic, so they need no
// world-to-atomic step.
constexpr std::int32_t kHierarchyLocalSpace = 0x4000;

ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

// Rounds by division, so `a` need not be a power of two but must not be zero: AlignUp(10, 4) is 13
// / 4 * 4 = 12.
std::size_t AlignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// Null when the plugin offset is negative; callers must then do without saved slots for the
// atomic.
ZpSkinAtomicExt* AtomicExt(ZpAtomic* atomic) {
  return _zpSkinGlobals.atomicOffset >= 0 ? _zwPluginData<ZpSkinAtomicExt>(atomic, _zpSkinGlobals.atomicOffset)
                                          : nullptr;
}

bool Native(const ZpGeometry* geometry) { return (geometry->flags & zpGEOMETRYNATIVEDATA) != 0; }

bool ChipSkinned(const ZpSkin* skin) { return _zwDlSkinIsChipSkinned(skin); }

// The slots holding the source arrays of processor skinning while the
// destination arrays are drawn: the skin's when the instanced data is the
// geometry's, else the atomic's.
void** SavedSlots(ZpAtomic* atomic, ZpSkin* skin) {
  // The address of `vertices` serves as an array of two slots, positions at [0] and normals at
  // [1], so the normals slot must directly follow it in the struct.
  if (atomic->geometry->numMorphTargets == 1) return &skin->platformData.vertices;
  ZpSkinAtomicExt* ext = AtomicExt(atomic);
  return ext != nullptr ? ext->platformData : nullptr;
}

// Element size of a position or normal array of component type `type`
// (float when no record).
std::uint32_t ElementBytes(std::uint32_t type) {
  // Three components of 1, 1, 2, 2 and 4 bytes for types 0 to 4.
  static constexpr std::uint32_t sizes[5] = {3, 3, 6, 6, 12};
  return type < 5 ? sizes[type] : 12;
}

// The destination arrays' entry: a small header in front of the arrays.
struct DestHeader {
  std::uint16_t token;
};

// The word just before a destination position array holds its resource entry. This works only on
// arrays placed by VertexBuffersUpdate; a source array has no such word in front of it.
ZwResEntry*& EntryBefore(void* positions) { return *(static_cast<ZwResEntry**>(positions) - 1); }

DestHeader* DestOf(ZwResEntry* entry) { return static_cast<DestHeader*>(ZwResEntryGetData(entry)); }

std::uint8_t* DestPositions(ZwResEntry* entry) {
  auto* data = static_cast<std::uint8_t*>(ZwResEntryGetData(entry));
  // Leaves room for the header and the back pointer read by EntryBefore, then rounds up to 32
  // bytes. With the data at 0x1000, a 2-byte header and an 8-byte pointer, this gives 0x100A, so
  // the positions start at 0x1020 and the back pointer sits at 0x1018.
  const auto a = reinterpret_cast<std::uintptr_t>(data + sizeof(DestHeader) + sizeof(ZwResEntry*));
  return reinterpret_cast<std::uint8_t*>((a + 31u) & ~std::uintptr_t{31});
}

// Float components of the arrays in their big-endian form.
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

// The normal scale exponents of the chip's types.
float NormalScale(std::uint32_t type) { return type == 1 ? 64.0f : type == 3 ? 16384.0f : 1.0f; }

ZwMatrix Product(const ZwMatrix& a, const ZwMatrix& b) {
  ZwMatrix out;
  ZwMatrixMultiply(&out, &a, &b);
  return out;
}

// All sixteen words are swapped as bit patterns, including the fourth word of each row, so the
// matrix flags come through unchanged.
void ReadBigEndianMatrix(const std::uint8_t* bytes, ZwMatrix* m) {
  float f[16];
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t bits = KZ::Endian::big_get(bytes + 4 * i, 4);
    std::memcpy(&f[i], &bits, 4);
  }
  std::memcpy(static_cast<void*>(m), f, sizeof f);
}

void WriteBigEndianMatrix(const ZwMatrix* m, std::uint8_t* bytes) {
  std::uint32_t words[16];
  std::memcpy(words, static_cast<const void*>(m), sizeof words);
  for (int i = 0; i < 16; ++i) KZ::Endian::big_put(bytes + 4 * i, words[i], 4);
}

// Weights and indices share one allocation that begins at `weights`, so one free releases both. In
// native geometry they point into the block owned by `skin->unaligned` and must not be freed on
// their own; the pointers are only cleared.
void FreePlatformArrays(ZpGeometry* geometry, ZpSkin* skin) {
  if (!Native(geometry) && skin->platformData.weights != nullptr) Mem().zwfree(skin->platformData.weights);
  skin->platformData.weights = skin->platformData.indices = nullptr;
  skin->platformData.vertices = skin->platformData.normals = nullptr;
}

// Puts saved source arrays back into the vertex buffer, freeing the
// destination arrays, so that the instanced data is the unskinned form.
void GiveBackSources(ZwResEntry* main, void** saved) {
  // An empty first slot means that the buffer already holds its source arrays, so a second call
  // does nothing.
  if (main == nullptr || saved == nullptr || saved[0] == nullptr) return;
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(main);
  ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  if (attrs[0].array != nullptr) {
    ZwResEntry* dest = EntryBefore(attrs[0].array);
    // The entry's `ownerRef` is the buffer's own position slot. It is detached before the free, so
    // that the entry no longer refers to a slot that is about to hold the source array again.
    dest->ownerRef = nullptr;
    ZwResourcesFreeResEntry(dest);
  }
  attrs[0].array = saved[0];
  // Normals are parked only when the atomic was blended with normals; otherwise `attrs[1]` was
  // never replaced and must stay.
  if (vb->numAttrArrays > 1 && saved[1] != nullptr) attrs[1].array = saved[1];
  saved[0] = saved[1] = nullptr;
}

}  // namespace

// Sorts each vertex's weights and, for two weights or more, builds the packed byte arrays that the
// blending loops read. Returns false only when memory runs out.
bool _zpSkinCreate(ZpSkin* skin, std::int32_t numVertices) {
  // A one-weight skin with at least as many used bones as the palette limit is raised to two
  // weights, so that it gets the byte arrays built below.
  if (skin->maxWeights == 1 && skin->numUsedBones >= static_cast<std::int32_t>(zwDlSKINMAXPALETTE))
    skin->maxWeights = 2;
  skin->platformData.vertices = skin->platformData.normals = nullptr;
  skin->platformData.weights = skin->platformData.indices = nullptr;
  // A skin without weights or indices is not an error; its packed arrays simply stay null.
  if (skin->matrixWeights == nullptr || skin->matrixIndices == nullptr) return true;
  for (std::int32_t v = 0; v < numVertices; ++v) {
    float* w = &skin->matrixWeights[v].w0;
    std::uint32_t& bones = skin->matrixIndices[v];
    // Sorts the four weights in descending order and moves each bone byte along with its weight.
    // Weights 0.2, 0.5, 0.3, 0 with bones 0x04030201 become 0.5, 0.3, 0.2, 0 with bones
    // 0x04010302. The order matters twice: cutting the list to `maxWeights` keeps the heaviest
    // bones, and the blending loop ignores everything after the first zero weight.
    for (int i = 0; i < 3; ++i) {
      for (int j = i + 1; j < 4; ++j) {
        if (w[j] <= w[i]) continue;
        std::swap(w[i], w[j]);
        const std::uint32_t bi = (bones >> (8 * i)) & 0xFFu, bj = (bones >> (8 * j)) & 0xFFu;
        bones = (bones & ~((0xFFu << (8 * i)) | (0xFFu << (8 * j)))) | bj << (8 * i) | bi << (8 * j);
      }
    }
  }
  // With fewer than two weights no arrays are built; BlendOneBone reads the bone straight from
  // `matrixIndices`.
  if (skin->maxWeights < 2) return true;
  const auto mw = static_cast<std::size_t>(skin->maxWeights);
  const std::size_t bytes = static_cast<std::size_t>(numVertices) * mw;
  // One block holds the weights and then, from a multiple of 4, the indices. Five vertices of
  // three weights take 15 bytes, so the indices start at 16 and the block is 32 bytes long. The
  // spare byte keeps the size above zero when there are no vertices.
  const std::size_t indexAt = AlignUp(bytes, 4);
  auto* block = static_cast<std::uint8_t*>(Mem().zwmalloc(indexAt + bytes + 1, zpMEMHINT_SKINDATA));
  if (block == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, indexAt + bytes + 1));
    return false;
  }
  skin->platformData.weights = block;
  skin->platformData.indices = block + indexAt;
  for (std::int32_t v = 0; v < numVertices; ++v) {
    std::uint8_t* out = block + static_cast<std::size_t>(v) * mw;
    const float* w = &skin->matrixWeights[v].w0;
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < mw; ++k) {
      // Scales to the fixed-point unit and truncates; negative weights and NaN become 0, and large
      // ones stop at 255. With a unit of 128, the divisor used by the blending loop, 0.5, 0.3 and
      // 0.2 become 64, 38 and 25.
      const float scaled = w[k] * static_cast<float>(zpSKINNATIVEWEIGHTONE);
      out[k] = static_cast<std::uint8_t>(scaled > 0.0f ? (scaled < 255.0f ? static_cast<std::uint32_t>(scaled) : 255u)
                                                       : 0u);
      sum += out[k];
    }
    // Hands back what truncation lost, one unit per weight from the heaviest down: 64 + 38 + 25 is
    // 127, so the first becomes 65 and the sum is 128 again. Each weight loses less than one unit,
    // so a single pass is enough when the kept weights add up to one. Weights that add up to much
    // less are not normalised.
    for (std::size_t k = 0; k < mw && sum < zpSKINNATIVEWEIGHTONE; ++k, ++sum) ++out[k];
    // The index bytes use the same vertex-by-weight layout as the weights, so one offset serves
    // both arrays in the blending loop.
    for (std::size_t k = 0; k < mw; ++k)
      block[indexAt + static_cast<std::size_t>(v) * mw + k] =
          static_cast<std::uint8_t>(skin->matrixIndices[v] >> (8 * k));
  }
  return true;
}

std::int32_t _zpSkinPipelinesCreate(std::uint32_t flags) {
  // Bit 0 asks for this pipeline. Not being asked counts as success and creates nothing.
  if ((flags & 1) == 0) return 1;
  ZxPipeline* pipeline =
      _zpDlAtomicPipelineCreate(zpID_SKINPLUGIN, 1, &_zpSkinInstanceCallback, &_zpSkinAtomicReinstanceCallBack,
                                &_zxGCAtomicLightingCallBack, &_zpSkinRenderCallback);
  _zpSkinGlobals.platformPipelines[0] = pipeline;
  return pipeline != nullptr ? 1 : 0;
}

std::int32_t _zpSkinPipelinesDestroy() {
  if (_zpSkinGlobals.platformPipelines[0] != nullptr) _zxPipelineDestroy(_zpSkinGlobals.platformPipelines[0]);
  // Cleared so that a second call finds nothing to destroy.
  _zpSkinGlobals.platformPipelines[0] = nullptr;
  return 1;
}

ZpAtomic* _zpSkinPipelinesAttach(ZpAtomic* atomic, std::int32_t) {
  ZpSkin* skin = ZpSkinGeometryGetSkin(atomic->geometry);
  // An atomic whose geometry has no skin is refused before its pipeline is touched.
  if (skin == nullptr) return nullptr;
  ZpAtomicSetPipeline(atomic, _zpSkinGlobals.platformPipelines[0]);
  skin->platformData.skinType = 1;
  return atomic;
}

// Native geometry already got its weight and index arrays from _zpSkinGeometryNativeRead, so here
// only its saved slots are cleared. Other geometry has the arrays built from its float weights.
// Null means that building them failed; geometry without a skin passes through unchanged.
ZpGeometry* _zpSkinInitialize(ZpGeometry* geometry) {
  ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin == nullptr) return geometry;
  if (Native(geometry)) {
    // Marks the positions as changed, and the normals too when the geometry has them.
    geometry->lockedSinceLastInst = static_cast<std::uint16_t>(
        geometry->lockedSinceLastInst | 0x02 | ((geometry->flags & zpGEOMETRYNORMALS) != 0 ? 0x04 : 0));
    skin->platformData.vertices = skin->platformData.normals = nullptr;
    return geometry;
  }
  return _zpSkinCreate(skin, geometry->numVertices) ? geometry : nullptr;
}

ZpGeometry* _zpSkinDeinitialize(ZpGeometry* geometry) {
  ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin != nullptr) FreePlatformArrays(geometry, skin);
  return geometry;
}

// Must add up to exactly what _zpSkinGeometryNativeWrite puts out, since the chunk's length field
// is taken from it. 100 vertices with two weights count 2 * 100 * 2 = 400 bytes for the two
// arrays; with one weight the arrays are absent and count nothing.
std::int32_t _zpSkinGeometryNativeSize(const ZpGeometry* geometry) {
  const ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin == nullptr) return 0;
  const std::int32_t arrays = skin->maxWeights > 1 ? 2 * geometry->numVertices * skin->maxWeights : 0;
  return static_cast<std::int32_t>(zwCHUNKHEADERSIZE + zpSKINNATIVEHEADERBYTES) + skin->numUsedBones + arrays +
         static_cast<std::int32_t>(zpSKINNATIVEMATRIXBYTES) * skin->numBones + _zpSkinSplitDataStreamGetSize(skin);
}

ZwStream* _zpSkinGeometryNativeWrite(ZwStream* stream, const ZpGeometry* geometry) {
  const ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin == nullptr) return stream;
  // Each count is stored in a single byte of the header word, so larger values cannot be written.
  // This is checked before anything reaches the stream.
  if (skin->numBones > 255 || skin->numUsedBones > 255 || skin->maxWeights > 4 || skin->maxWeights < 0) return nullptr;
  const auto payload = static_cast<std::uint32_t>(_zpSkinGeometryNativeSize(geometry)) - zwCHUNKHEADERSIZE;
  if (_zwStreamWriteVersionedChunkHeader(stream, zwID_STRUCT, payload, zpSKINNATIVEVERSION, zpSKINNATIVEBUILD) ==
      nullptr)
    return nullptr;
  // The second word packs the counts from the low byte up: 20 bones, 18 used bones and 3 weights
  // give 0x00031214.
  const std::int32_t words[2] = {
      static_cast<std::int32_t>(zpSKINNATIVEPLATFORM),
      static_cast<std::int32_t>(static_cast<std::uint32_t>(skin->numBones) |
                                static_cast<std::uint32_t>(skin->numUsedBones) << 8 |
                                static_cast<std::uint32_t>(skin->maxWeights) << 16)};
  if (ZwStreamWriteInt32(stream, words, sizeof words) == nullptr) return nullptr;
  if (skin->numUsedBones > 0 &&
      ZwStreamWrite(stream, skin->usedBoneList, static_cast<std::uint32_t>(skin->numUsedBones)) == nullptr)
    return nullptr;
  // The indices go before the weights, the reverse of their order in memory; the reader depends on
  // this. With no vertices nothing is written, and null arrays are then allowed.
  if (skin->maxWeights > 1) {
    const auto bytes = static_cast<std::uint32_t>(geometry->numVertices * skin->maxWeights);
    if (bytes > 0 && (skin->platformData.indices == nullptr || skin->platformData.weights == nullptr ||
                      ZwStreamWrite(stream, skin->platformData.indices, bytes) == nullptr ||
                      ZwStreamWrite(stream, skin->platformData.weights, bytes) == nullptr))
      return nullptr;
  }
  for (std::int32_t b = 0; b < skin->numBones; ++b) {
    std::uint8_t bytes[zpSKINNATIVEMATRIXBYTES];
    WriteBigEndianMatrix(&skin->invBoneToSkinMat[b], bytes);
    if (ZwStreamWrite(stream, bytes, sizeof bytes) == nullptr) return nullptr;
  }
  return _zpSkinSplitDataStreamWrite(stream, skin);
}

// Reads the chunk into a new skin and attaches it to the geometry. The sequence of reads must
// mirror the writer's. Failures return null, and once a skin exists they also release it.
ZwStream* _zpSkinGeometryNativeRead(ZwStream* stream, ZpGeometry* geometry) {
  std::uint32_t length = 0, version = 0;
  if (ZwStreamFindChunk(stream, zwID_STRUCT, &length, &version) == 0) return nullptr;
  if (version < zpSKINNATIVEOLDESTVERSION || version > zpSKINNATIVEVERSION) {
    _zwErrorRecord(static_cast<std::int32_t>(zpID_SKINPLUGIN), E_ZP_SKINBADVERSION);
    return nullptr;
  }
  // A length too large for a signed 32-bit number is passed on as 0, so the chunk counts as empty.
  ZwChunkPayloadReader in(stream, static_cast<std::int32_t>(length > 0x7FFFFFFFu ? 0 : length));
  std::uint32_t platform = 0, counts = 0;
  if (!in.UInt32(&platform) || platform != zpSKINNATIVEPLATFORM || !in.UInt32(&counts)) return nullptr;
  const std::int32_t numBones = static_cast<std::int32_t>(counts & 0xFFu);
  const std::int32_t numUsed = static_cast<std::int32_t>((counts >> 8) & 0xFFu);
  const std::int32_t maxWeights = static_cast<std::int32_t>((counts >> 16) & 0xFFu);
  const std::int32_t numVertices = geometry->numVertices;
  if (maxWeights > zpSKINMAXWEIGHTS || numVertices < 0) return nullptr;
  const std::size_t arrayBytes =
      maxWeights >= 2 ? static_cast<std::size_t>(numVertices) * static_cast<std::size_t>(maxWeights) : 0;
  // Compares the sizes the counts call for with what the chunk holds, before memory is allocated
  // for them. The sum is made in 64 bits so that it cannot wrap. With 64-byte matrices, 100
  // vertices of two weights, 20 bones and 18 used bones need 18 + 400 + 1280 + 12 = 1710 bytes.
  if (!in.Holds(static_cast<std::uint64_t>(numUsed) + 2ull * arrayBytes +
                    std::uint64_t{zpSKINNATIVEMATRIXBYTES} * static_cast<std::uint64_t>(numBones) + 12,
                1))
    return nullptr;
  ZpSkin* skin = ZpSkinCreateEmpty();
  if (skin == nullptr) return nullptr;
  // Fields not set below must read as null or zero, among them `matrixWeights` and
  // `matrixIndices`, which the other functions test before use.
  std::memset(skin, 0, sizeof(*skin));
  // One block holds weights, indices, matrices and the used-bone list, in that order. For 15 array
  // bytes and two 64-byte matrices aligned to 16, the indices start at 16, the matrices at 32 and
  // the list at 160.
  const std::size_t indicesAt = AlignUp(arrayBytes, 4);
  const std::size_t matricesAt = AlignUp(indicesAt + arrayBytes, alignof(ZwMatrix));
  const std::size_t usedAt = matricesAt + static_cast<std::size_t>(numBones) * sizeof(ZwMatrix);
  // The extra alignment's worth of bytes leaves room to round the base up, and keeps the size
  // above zero.
  const std::size_t blockBytes = usedAt + static_cast<std::size_t>(numUsed) + alignof(ZwMatrix);
  auto* block = static_cast<std::uint8_t*>(Mem().zwmalloc(blockBytes, zpMEMHINT_SKINDATA));
  if (block == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, blockBytes));
    Mem().zwfree(skin);
    return nullptr;
  }
  std::memset(block, 0, blockBytes);
  // Matrices want their own alignment whatever the allocator gives.
  std::uint8_t* base = reinterpret_cast<std::uint8_t*>(
      AlignUp(reinterpret_cast<std::uintptr_t>(block), alignof(ZwMatrix)));
  // `unaligned` keeps the address the allocator returned. The pointers set below all lie inside
  // this block, so none of them may be freed separately.
  skin->unaligned = block;
  skin->numBones = numBones;
  skin->numUsedBones = numUsed;
  skin->maxWeights = maxWeights;
  skin->usedBoneList = base + usedAt;
  skin->invBoneToSkinMat = reinterpret_cast<ZwMatrix*>(base + matricesAt);
  if (arrayBytes > 0) {
    skin->platformData.weights = base;
    skin->platformData.indices = base + indicesAt;
  }
  bool ok = in.Raw(skin->usedBoneList, static_cast<std::uint32_t>(numUsed));
  if (ok && arrayBytes > 0)
    ok = in.Raw(skin->platformData.indices, static_cast<std::uint32_t>(arrayBytes)) &&
         in.Raw(skin->platformData.weights, static_cast<std::uint32_t>(arrayBytes));
  for (std::int32_t b = 0; ok && b < numBones; ++b) {
    std::uint8_t bytes[zpSKINNATIVEMATRIXBYTES];
    ok = in.Raw(bytes, sizeof bytes);
    if (ok) ReadBigEndianMatrix(bytes, &skin->invBoneToSkinMat[b]);
  }
  // Bone numbers index the matrices and the bone-matrix cache: each must name a bone.
  for (std::int32_t i = 0; ok && i < numUsed; ++i) ok = skin->usedBoneList[i] < numBones;
  const auto* boneBytes = static_cast<const std::uint8_t*>(skin->platformData.indices);
  // Index bytes with a zero weight are checked as well, because the blending loop fetches a matrix
  // for every index byte whatever its weight.
  for (std::size_t i = 0; ok && i < arrayBytes; ++i) ok = boneBytes[i] < numBones;
  ok = ok && _zpSkinSplitDataStreamRead(in, skin);
  // The rest of the chunk must be there too.
  ZwStream* end = ok ? in.Finish() : nullptr;
  if (end == nullptr || ZpSkinGeometrySetSkin(geometry, skin) == nullptr) {
    // If the geometry already refers to the skin, it is detached first, so that it is not left
    // pointing at a destroyed one.
    if (ZpSkinGeometryGetSkin(geometry) == skin) ZpSkinGeometrySetSkin(geometry, nullptr);
    // These pointers lie inside the skin's own block, so they are dropped and not freed one by
    // one.
    skin->platformData = ZpSkinPlatformData{};
    ZpSkinDestroy(skin);
    return nullptr;
  }
  return end;
}

// Reports no bytes, but has a side effect: it puts the source arrays back into the vertex buffer,
// so that the instanced data is in its unskinned form.
std::int32_t _zpSkinAtomicNativeSize(ZpAtomic* atomic) {
  ZpSkin* skin = atomic->geometry != nullptr ? ZpSkinGeometryGetSkin(atomic->geometry) : nullptr;
  if (skin == nullptr) return 0;
  ZwResEntry* main = atomic->geometry->numMorphTargets == 1 ? atomic->geometry->repEntry : atomic->repEntry;
  if (main != nullptr && main->destroyNotify == &_zpSkinMainResEntryCB) {
    _zpSkinMainResEntryCB(main);
    // Nothing is parked any more, so waiting for the chip is all that is left to do on
    // destruction. The next processor-skinned draw installs the skin's callback again in
    // VertexBuffersUpdate.
    main->destroyNotify = &_zxGCResEntryWaitDone;
  }
  return 0;
}

void* _zpSkinInstanceCallback(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  ZpGeometry* geometry = atomic->geometry;
  ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin == nullptr) return nullptr;
  void* owner = atomic;
  ZwResEntry** ref = &atomic->repEntry;
  // With a single morph target the instanced data belongs to the geometry and is shared by its
  // atomics; otherwise each atomic has its own. SavedSlots and _zpSkinMainResEntryCB follow the
  // same rule and must be changed together with this.
  if (geometry->numMorphTargets == 1) {
    owner = geometry;
    ref = &geometry->repEntry;
  }
  const bool optimise = (geometry->flags & zpGEOMETRYNATIVEINSTANCEREQUEST) != 0 && _ZwDlPreInstanceOptimize == 1;
  if (!ChipSkinned(skin)) {
    // The blending loops walk one source element a vertex, beside the
    // per-vertex bone bytes: processor-skinned data stay unconditioned.
    p->resEntry = _zwDlGeometryInstanceFast(geometry, owner, ref);
  } else {
    p->resEntry = optimise ? _zwDlGeometrySkinInstanceOptimized(geometry, owner, ref)
                           : _zwDlGeometrySkinInstanceFast(geometry, owner, ref);
  }
  // Newly instanced data already include the pending changes, so the reinstance callback need not
  // copy them again.
  geometry->lockedSinceLastInst = 0;
  return p->resEntry != nullptr ? atomic : nullptr;
}

// Fills `cache[b]` for each used bone `b`; the index is the bone number, not the position in the
// used list. With `chip` the matrices lead to camera space. Without it they lead back to the
// atomic's own space, because the chip still applies the atomic's matrix to blended vertices. `a`
// is the atomic's world matrix.
void _zpSkinMatrixBlendUpdate(ZwMatrix* cache, const ZpSkin* skin, const ZwMatrix* a,
                              const ZpHAnimHierarchy* h, bool chip) {
  ZwMatrix c;
  if (chip) {
    // `c` is the last step for bone matrices given in world space: world to camera for the chip,
    // world to atomic for the processor.
    c = _ZwDlInvCamLTM;
  } else {
    ZwMatrixInvert(&c, a);
  }
  const ZwMatrix atomicToCamera = Product(*a, _ZwDlInvCamLTM);
  for (std::int32_t i = 0; i < skin->numUsedBones; ++i) {
    const std::uint8_t b = skin->usedBoneList[i];
    // A bone that is skipped here or below leaves its cache entry as it was.
    if (b >= skin->numBones) continue;
    const ZwMatrix& inv = skin->invBoneToSkinMat[b];
    if (h == nullptr) {
      // Without a hierarchy there is no pose, so each used bone just carries the atomic into
      // camera space.
      cache[b] = atomicToCamera;
    } else if (b >= h->numNodes) {
      continue;
    } else if ((h->flags & kHierarchyFrameMatrices) != 0) {
      ZwFrame* frame = h->pNodeInfo != nullptr ? h->pNodeInfo[b].pFrame : nullptr;
      if (frame == nullptr) continue;
      // Reads from left to right: out of the bind pose, into the bone's current place in the
      // world, then into the target space.
      cache[b] = Product(Product(inv, *ZwFrameGetLTM(frame)), c);
    } else if (h->pMatrixArray == nullptr) {
      continue;
    } else if ((h->flags & kHierarchyLocalSpace) != 0) {
      // These matrices already end in the atomic's space. The processor path can use them
      // directly, and the chip path only adds the atomic-to-camera step.
      cache[b] = chip ? Product(Product(inv, h->pMatrixArray[b]), atomicToCamera) : Product(inv, h->pMatrixArray[b]);
    } else {
      cache[b] = Product(Product(inv, h->pMatrixArray[b]), c);
    }
  }
}

// Turns the row-stored matrix into GX's three rows of four, with the translation as the last
// column. The x and z rows are negated because GX looks down negative z: a camera-space point (1,
// 2, 10) arrives as (-1, 2, -10). Negating both axes is a half turn about y, so the winding of
// triangles does not change. `slot` counts matrix rows, three to a matrix, so callers pass
// multiples of 3.
void _zpSkinLoadMatrix(const ZwMatrix* m, std::uint32_t slot, bool withNormals) {
  const float gx[3][4] = {
      {-m->right.x, -m->up.x, -m->at.x, -m->pos.x},
      {m->right.y, m->up.y, m->at.y, m->pos.y},
      {-m->right.z, -m->up.z, -m->at.z, -m->pos.z},
  };
  GXLoadPosMtxImm(gx, slot);
  if (withNormals) GXLoadNrmMtxImm(gx, slot);
}

// Loads one mesh's palette from run-length data. `meshRLECount` holds a first run and a number of
// runs per mesh, and `meshRLE` a first bone and a length per run. A mesh with the runs (4, 3) and
// (9, 1) puts bones 4, 5, 6 and 9 into slots 0, 3, 6 and 9. Both loops stop at their limits, so
// runs past `numRLE` and bones past the palette size are not loaded.
void _zpSkinLoadMatrixPalette(const ZpSkin* skin, std::uint32_t mesh, bool withNormals) {
  const ZpSkinSplitData& split = skin->skinSplitData;
  if (split.meshRLECount == nullptr || mesh >= static_cast<std::uint32_t>(split.numMeshes)) return;
  const std::uint32_t first = split.meshRLECount[2 * mesh], runs = split.meshRLECount[2 * mesh + 1];
  std::uint32_t slot = 0;
  for (std::uint32_t e = first; e < first + runs && e < static_cast<std::uint32_t>(split.numRLE); ++e) {
    for (std::uint32_t b = 0; b < split.meshRLE[2 * e + 1] && slot < zwDlSKINMAXPALETTE; ++b) {
      // The mask keeps a run that goes past bone 255 within one byte, the range of a bone number.
      const std::uint32_t bone = split.meshRLE[2 * e] + b;
      _zpSkinLoadMatrix(&_zpSkinGlobals.matrixCache[bone & 0xFFu], 3 * slot++, withNormals);
    }
  }
}

namespace {

// Three components of a position or normal, read from the big-endian array
// by the chip's component type (0 u8, 1 s8, 2 u16, 3 s16, 4 float), as the
// lanes x, y, z of a vector (lane w zero).
template <std::uint32_t Type>
inline __m128 Load3(const std::uint8_t* p) {
  if constexpr (Type == 0) {
    return _mm_cvtepi32_ps(_mm_setr_epi32(p[0], p[1], p[2], 0));
  } else if constexpr (Type == 1) {
    return _mm_cvtepi32_ps(_mm_setr_epi32(static_cast<std::int8_t>(p[0]), static_cast<std::int8_t>(p[1]),
                                          static_cast<std::int8_t>(p[2]), 0));
  } else if constexpr (Type == 2 || Type == 3) {
    // Read as four bytes and two, in registers: six bytes through memory stall
    // the load that follows.
    std::uint32_t head;
    std::uint16_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + 4, 2);
    const __m128i be = _mm_cvtsi64_si128(static_cast<std::int64_t>(head | std::uint64_t{tail} << 32));
    // Swaps the bytes within each 16-bit lane, turning the big-endian components into processor
    // order.
    const __m128i h = _mm_or_si128(_mm_slli_epi16(be, 8), _mm_srli_epi16(be, 8));
    // For signed values, pairing each lane with itself puts the value in the upper half, and the
    // arithmetic shift brings it down with its sign: 0xFFFE becomes 0xFFFEFFFE and then -2.
    // Unsigned values are paired with zero instead.
    const __m128i i = Type == 3 ? _mm_srai_epi32(_mm_unpacklo_epi16(h, h), 16)
                                : _mm_unpacklo_epi16(h, _mm_setzero_si128());
    return _mm_cvtepi32_ps(i);
  } else {
    return _mm_setr_ps(LoadFloat(p), LoadFloat(p + 4), LoadFloat(p + 8), 0.0f);
  }
}

// The processor's quantised store of the lanes x, y, z: round to nearest,
// saturate to the type (floats as they are).
template <std::uint32_t Type>
inline void Store3(std::uint8_t* p, __m128 v) {
  if constexpr (Type == kFloat) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    StoreFloat(p, f[0]);
    StoreFloat(p + 4, f[1]);
    StoreFloat(p + 8, f[2]);
  } else {
    constexpr float lo = Type == 1 ? -128.0f : Type == 3 ? -32768.0f : 0.0f;
    constexpr float hi = Type == 0 ? 255.0f : Type == 1 ? 127.0f : Type == 2 ? 65535.0f : 32767.0f;
    // max and min take their second operand for NaN: NaN becomes the low bound.
    const __m128 half = _mm_or_ps(_mm_and_ps(v, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
    // Adding a half with the value's own sign and truncating afterwards rounds halves away from
    // zero: 2.5 gives 3 and -2.5 gives -3. The clamp has to come before the conversion, which
    // returns 0x80000000 for values outside the integer range. As s8, 200.0 becomes 200.5 and then
    // 127.
    const __m128 r = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, half), _mm_set1_ps(lo)), _mm_set1_ps(hi));
    const __m128i q = _mm_cvttps_epi32(r);
    if constexpr (Type < 2) {
      const __m128i w = _mm_packs_epi32(q, q);
      const auto bytes =
          static_cast<std::uint32_t>(_mm_cvtsi128_si32(Type == 0 ? _mm_packus_epi16(w, w) : _mm_packs_epi16(w, w)));
      // Copies exactly three bytes, since a fourth would fall on the next vertex.
      std::memcpy(p, &bytes, 3);
    } else {
      // Unsigned lanes go as their low 16 bits sign-extended, so that the
      // signed pack keeps them.
      const __m128i low = Type == 2 ? _mm_srai_epi32(_mm_slli_epi32(q, 16), 16) : q;
      // A u16 of 40000 arrives here as -25536, which has the same low bits 0x9C40 and passes the
      // signed pack; 40000 itself would saturate to 32767.
      const __m128i h = _mm_packs_epi32(low, low);
      const __m128i be = _mm_or_si128(_mm_slli_epi16(h, 8), _mm_srli_epi16(h, 8));
      const auto bits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(be));
      const auto head = static_cast<std::uint32_t>(bits);
      const auto tail = static_cast<std::uint16_t>(bits >> 32);
      // Written as four bytes and two, so that the store ends with this element and does not run
      // into the next.
      std::memcpy(p, &head, 4);
      std::memcpy(p + 4, &tail, 2);
    }
  }
}

// One blending loop: W weights, positions of type P, normals of type N (or
// none), every choice made before the loop. x, y and z go through the lanes of
// one vector each with the same operations, in the same order, as one float
// would. Terms after the first zero weight are masked to +0 rather than
// branched over: the sums start at +0 and so are never -0, and adding +0
// leaves them as they are. Every bone byte, used or not, indexes `matrices`.
template <std::uint32_t W, std::uint32_t P, std::uint32_t N, bool Normals>
void BlendLoop(std::uint8_t* __restrict po, const std::uint8_t* __restrict pi, std::uint8_t* __restrict no,
               const std::uint8_t* __restrict ni, const std::uint8_t* __restrict weightBytes,
               const std::uint8_t* __restrict boneBytes, const ZwMatrix* __restrict matrices, std::uint32_t count,
               float posScale, std::uint32_t nrmElement) {
  constexpr std::uint32_t posComp = P == kFloat ? 4 : P < 2 ? 1 : 2;
  // Integer positions are fixed point with a power-of-two scale, so the reciprocal is exact. They
  // are scaled down before blending and back up before the store.
  const __m128 posInv = _mm_set1_ps(1.0f / posScale), posMul = _mm_set1_ps(posScale);
  const float nrmScale = NormalScale(N);
  const __m128 nrmInv = _mm_set1_ps(1.0f / nrmScale), nrmMul = _mm_set1_ps(nrmScale);
  // The right row's fourth word is the matrix flags, not a float.
  const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  // Positions are tightly packed, while normals advance by `nrmElement`, which can be more than
  // one vector long.
  for (std::uint32_t v = 0; v < count; ++v, po += 3 * posComp, pi += 3 * posComp) {
    const std::uint8_t* w = weightBytes + v * W;
    const std::uint8_t* b = boneBytes + v * W;
    const __m128 p = _mm_mul_ps(Load3<P>(pi), posInv);
    const __m128 px = _mm_shuffle_ps(p, p, 0x00), py = _mm_shuffle_ps(p, p, 0x55), pz = _mm_shuffle_ps(p, p, 0xAA);
    __m128 nx = _mm_setzero_ps(), ny = nx, nz = nx;
    if constexpr (Normals) {
      const __m128 n = _mm_mul_ps(Load3<N>(ni), nrmInv);
      nx = _mm_shuffle_ps(n, n, 0x00);
      ny = _mm_shuffle_ps(n, n, 0x55);
      nz = _mm_shuffle_ps(n, n, 0xAA);
    }
    __m128 r = _mm_setzero_ps(), s = _mm_setzero_ps();
    std::int32_t live = -1;
#pragma GCC unroll 4
    for (std::uint32_t k = 0; k < W; ++k) {
      // The first weight counts without a test. From the first zero onwards the mask stays 0:
      // weight bytes 100, 28, 0, 0 give masks -1, -1, 0, 0.
      if (k > 0) live &= -static_cast<std::int32_t>(w[k] != 0);
      const __m128 on = _mm_castsi128_ps(_mm_set1_epi32(live));
      // A byte of 128 stands for full weight, so 96 gives 0.75.
      const __m128 weight = _mm_set1_ps(static_cast<float>(w[k]) * (1.0f / 128.0f));
      const float* m = &matrices[b[k]].right.x;
      const __m128 right = _mm_and_ps(_mm_loadu_ps(m), xyz), up = _mm_loadu_ps(m + 4), at = _mm_loadu_ps(m + 8);
      // Row-vector transform: x, y and z scale the three rows, and the position row is added last.
      // Changing the order of the additions can change the rounding.
      const __m128 t = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, right), _mm_mul_ps(py, up)), _mm_mul_ps(pz, at)), _mm_loadu_ps(m + 12));
      r = _mm_add_ps(r, _mm_and_ps(on, _mm_mul_ps(weight, t)));
      if constexpr (Normals) {
        // Normals get no translation, and the blended sum is stored without being normalised.
        const __m128 u = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, right), _mm_mul_ps(ny, up)), _mm_mul_ps(nz, at));
        s = _mm_add_ps(s, _mm_and_ps(on, _mm_mul_ps(weight, u)));
      }
    }
    Store3<P>(po, _mm_mul_ps(r, posMul));
    if constexpr (Normals) {
      Store3<N>(no, _mm_mul_ps(s, nrmMul));
      no += nrmElement;
      ni += nrmElement;
    }
  }
}

using BlendFn = void (*)(std::uint8_t*, const std::uint8_t*, std::uint8_t*, const std::uint8_t*,
                         const std::uint8_t*, const std::uint8_t*, const ZwMatrix*, std::uint32_t, float,
                         std::uint32_t);

// Normal types other than 1 and 3 are handled as floats. Without normals the type does not matter,
// since that loop never touches the normal pointers.
template <std::uint32_t W, std::uint32_t P>
BlendFn PickNormals(std::uint32_t nrmType, bool normals) {
  if (!normals) return &BlendLoop<W, P, kFloat, false>;
  switch (nrmType) {
    case 1: return &BlendLoop<W, P, 1, true>;
    case 3: return &BlendLoop<W, P, 3, true>;
    default: return &BlendLoop<W, P, kFloat, true>;
  }
}

// Types of 4 and above use the float loop, in step with ElementBytes, which gives them 12 bytes.
template <std::uint32_t W>
BlendFn PickPositions(std::uint32_t posType, std::uint32_t nrmType, bool normals) {
  switch (posType) {
    case 0: return PickNormals<W, 0>(nrmType, normals);
    case 1: return PickNormals<W, 1>(nrmType, normals);
    case 2: return PickNormals<W, 2>(nrmType, normals);
    case 3: return PickNormals<W, 3>(nrmType, normals);
    default: return PickNormals<W, kFloat>(nrmType, normals);
  }
}

}  // namespace

// The loops for 1 to 4 weights (positions only, or positions and normals),
// chosen once per call.
void _zwDlSkinBlend(std::uint32_t weights, void* positionsOut, const void* positionsIn, void* normalsOut,
                    const void* normalsIn, const std::uint8_t* weightBytes, const std::uint8_t* boneBytes,
                    const ZwMatrix* matrices, std::uint32_t count, std::uint32_t posType, std::uint32_t posFrac,
                    std::uint32_t nrmType, std::uint32_t nrmElement) {
  // Normals are blended only when both source and destination exist; otherwise positions alone are
  // processed.
  const bool normals = normalsOut != nullptr && normalsIn != nullptr;
  BlendFn fn;
  // Counts other than 1 to 3 take the four-weight loop, which reads four weight bytes and four
  // bone bytes per vertex.
  switch (weights) {
    case 1: fn = PickPositions<1>(posType, nrmType, normals); break;
    case 2: fn = PickPositions<2>(posType, nrmType, normals); break;
    case 3: fn = PickPositions<3>(posType, nrmType, normals); break;
    default: fn = PickPositions<4>(posType, nrmType, normals); break;
  }
  // Integer positions carry `posFrac` fraction bits: with 8 the scale is 256, so a stored 384
  // means 1.5. Floats ignore the field.
  const float posScale = posType >= kFloat ? 1.0f : static_cast<float>(1u << (posFrac & 31));
  fn(static_cast<std::uint8_t*>(positionsOut), static_cast<const std::uint8_t*>(positionsIn),
     static_cast<std::uint8_t*>(normalsOut), static_cast<const std::uint8_t*>(normalsIn), weightBytes, boneBytes,
     matrices, count, posScale, nrmElement);
}

namespace {

// Single-bone processor skinning: each vertex by the bone of its first
// index byte, in floats.
void BlendOneBone(const ZpSkin* skin, void* positionsOut, const void* positionsIn, void* normalsOut,
                  const void* normalsIn, std::uint32_t count, std::uint32_t posType, std::uint32_t posFrac,
                  std::uint32_t nrmType, std::uint32_t nrmElement) {
  // 128 / 128 is a weight of exactly one.
  std::uint8_t one = 128;
  for (std::uint32_t v = 0; v < count; ++v) {
    const std::uint8_t bone = static_cast<std::uint8_t>(skin->matrixIndices[v] & 0xFFu);
    const std::uint32_t pb = ElementBytes(posType);
    // Called once per vertex because the bones lie four bytes apart in `matrixIndices`, while the
    // one-weight loop expects them side by side.
    _zwDlSkinBlend(1, static_cast<std::uint8_t*>(positionsOut) + v * pb,
                   static_cast<const std::uint8_t*>(positionsIn) + v * pb,
                   normalsOut != nullptr ? static_cast<std::uint8_t*>(normalsOut) + v * nrmElement : nullptr,
                   normalsIn != nullptr ? static_cast<const std::uint8_t*>(normalsIn) + v * nrmElement : nullptr,
                   &one, &bone, _zpSkinGlobals.matrixCache, 1, posType, posFrac, nrmType, nrmElement);
  }
}

// Makes sure the vertex buffer points at destination arrays the chip is not
// reading, allocating fresh ones when needed; false when none can be had.
bool VertexBuffersUpdate(ZpAtomic* atomic, ZxGameCubePipeData* p, const ZpGameCubeVtxFmt* fmt, bool normals) {
  // The caller must have parked the source arrays first, so the position slot is either null or a
  // destination array. Treating a source array as a destination would read a back pointer that is
  // not there.
  ZwResEntry* main = p->resEntry;
  // From here on, destroying the main entry has to put the parked source arrays back.
  main->destroyNotify = &_zpSkinMainResEntryCB;
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(main);
  ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  if (attrs[0].array != nullptr) {
    ZwResEntry* dest = EntryBefore(attrs[0].array);
    // A token that has passed means that the chip is done with the arrays, so they can be
    // overwritten in place.
    if (_zwDlTokenQueryDone(DestOf(dest)->token) == 0) {
      // The chip still reads it: leave it to the arena and write a fresh one.
      dest->ownerRef = nullptr;
      attrs[0].array = nullptr;
      if (normals && vb->numAttrArrays > 1) attrs[1].array = nullptr;
    }
  }
  ZwResEntry* dest;
  if (attrs[0].array == nullptr) {
    const std::uint32_t count = static_cast<std::uint32_t>(atomic->geometry->numVertices);
    // Both sizes are rounded up to 32 bytes so that the normals start on a 32-byte boundary too:
    // 10 float positions take 120 bytes and reserve 128.
    const std::uint32_t posBytes = (ElementBytes(fmt != nullptr ? fmt->pos : kFloat) * count + 31u) & ~31u;
    const std::uint32_t nrmElement =
        ElementBytes(fmt != nullptr ? fmt->norm : kFloat) * (fmt != nullptr && fmt->nbt != 0 ? 3 : 1);
    const std::uint32_t nrmBytes = normals ? (nrmElement * count + 31u) & ~31u : 0;
    // The 31 spare bytes cover the most that DestPositions can skip while aligning.
    const auto size = static_cast<std::int32_t>(sizeof(DestHeader) + sizeof(ZwResEntry*) + 31 + posBytes + nrmBytes);
    void* owner = atomic->geometry->numMorphTargets == 1 ? static_cast<void*>(atomic->geometry) : atomic;
    // The entry is owned through the position slot itself. A null slot therefore means that there
    // are no destination arrays, and the next draw allocates new ones.
    ZwResEntry** ownerRef = reinterpret_cast<ZwResEntry**>(&attrs[0].array);
    dest = ZwResourcesAllocateResEntry(atomic, ownerRef, size, &_zpSkinResEntryWaitDone);
    // Allocating can push other entries out of the arena, the main one included. `vb` and `attrs`
    // point into the main entry, so the owner's reference is read again before they are used.
    ZwResEntry* const current =
        owner == atomic ? atomic->repEntry : static_cast<ZpGeometry*>(owner)->repEntry;
    // If the main entry has gone, its slots are left alone and the draw is given up. If only the
    // allocation failed, the slot is set to null so that the next draw tries again.
    if (dest == nullptr || current != main) {
      if (dest != nullptr && current == main) ZwResourcesFreeResEntry(dest);
      if (current == main) attrs[0].array = nullptr;
      return false;
    }
    std::uint8_t* positions = DestPositions(dest);
    // Stored before the positions so that later calls can get from the bare array pointer back to
    // the entry.
    EntryBefore(positions) = dest;
    attrs[0].array = positions;
    if (normals && vb->numAttrArrays > 1) attrs[1].array = positions + posBytes;
  } else {
    dest = EntryBefore(attrs[0].array);
    // Reused arrays move to the arena's list for the current frame. An entry that is in no list is
    // left where it is.
    if (dest->link.next != nullptr) {
      ZwLLLinkRemove(&dest->link);
      ZwLinkListAddLLLink(_zwResourcesGetGlobals()->frameEntries, &dest->link);
    }
  }
  // The arrays are about to be read under the current token; the next call and the entry's destroy
  // callback check it before the memory is reused.
  DestOf(dest)->token = _ZwDlTokenCurrent;
  return true;
}

}  // namespace

// Runs before each draw. On the chip path, or without a hierarchy, it only refreshes the matrix
// cache. Otherwise it parks the source arrays, obtains destination arrays and blends into them.
// Null means that the atomic cannot be drawn this time.
void* _zpSkinAtomicReinstanceCallBack(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  ZpGeometry* geometry = atomic->geometry;
  ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin == nullptr || p->resEntry == nullptr) return nullptr;
  const ZpHAnimHierarchy* h = ZpSkinAtomicGetHAnimHierarchy(atomic);
  ZwFrame* frame = ZpAtomicGetFrame(atomic);
  ZwMatrix identity;
  _zwMatrixSetIdentity(&identity);
  // An atomic without a frame is treated as standing at the world origin.
  const ZwMatrix* a = frame != nullptr ? ZwFrameGetLTM(frame) : &identity;
  const bool chip = ChipSkinned(skin);
  if (chip || h == nullptr) {
    _zpSkinMatrixBlendUpdate(_zpSkinGlobals.matrixCache, skin, a, h, chip);
    return atomic;
  }
  void** saved = SavedSlots(atomic, skin);
  if (saved == nullptr) return nullptr;
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(p->resEntry);
  ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  const bool normals = (geometry->flags & zpGEOMETRYNORMALS) != 0 && vb->numAttrArrays > 1;
  // An empty slot means that the buffer still points at its source arrays, as after instancing or
  // after they were given back.
  if (saved[0] == nullptr) {
    if (!Native(geometry) && geometry->lockedSinceLastInst != 0) {
      // The chip may still be reading the source arrays from an earlier draw, so it has to finish
      // before they are rewritten.
      _zxGCResEntryWaitDone(p->resEntry);
      _zxGCDefaultReinstance(geometry, vb);
      geometry->lockedSinceLastInst = 0;
    }
    // Parks the source arrays and empties the slots, which makes VertexBuffersUpdate allocate
    // destination arrays.
    saved[0] = attrs[0].array;
    attrs[0].array = nullptr;
    if (normals) {
      saved[1] = attrs[1].array;
      attrs[1].array = nullptr;
    }
  } else if (!Native(geometry) && geometry->lockedSinceLastInst != 0) {
    // The buffer points at destination arrays here. The sources are put in for the moment, so that
    // the geometry's changes are written to them and not over blended vertices the chip may be
    // reading; then the destination pointers return.
    void* positions = attrs[0].array;
    void* nrm = normals ? attrs[1].array : nullptr;
    attrs[0].array = saved[0];
    if (normals) attrs[1].array = saved[1];
    _zxGCDefaultReinstance(geometry, vb);
    geometry->lockedSinceLastInst = 0;
    attrs[0].array = positions;
    if (normals) attrs[1].array = nrm;
  }
  const ZpGameCubeVtxFmt* fmt = _zpDlGeometryGetVtxFmt(geometry);
  // Must come before the blend, since it can replace the arrays that `attrs` points at.
  if (!VertexBuffersUpdate(atomic, p, fmt, normals)) return nullptr;
  _zpSkinMatrixBlendUpdate(_zpSkinGlobals.matrixCache, skin, a, h, false);
  const std::uint32_t posType = fmt != nullptr ? fmt->pos : kFloat;
  const std::uint32_t posFrac = fmt != nullptr ? fmt->posFrac : 0;
  const std::uint32_t nrmType = fmt != nullptr ? fmt->norm : kFloat;
  const std::uint32_t nrmElement = ElementBytes(nrmType) * (fmt != nullptr && fmt->nbt != 0 ? 3 : 1);
  const auto count = static_cast<std::uint32_t>(geometry->numVertices);
  void* normalsOut = normals ? attrs[1].array : nullptr;
  const void* normalsIn = normals ? saved[1] : nullptr;
  // Skins with packed weights use the blending loops; the rest are moved by a single bone per
  // vertex.
  if (skin->maxWeights >= 2 && skin->platformData.weights != nullptr) {
    _zwDlSkinBlend(static_cast<std::uint32_t>(skin->maxWeights), attrs[0].array, saved[0], normalsOut, normalsIn,
                   static_cast<const std::uint8_t*>(skin->platformData.weights),
                   static_cast<const std::uint8_t*>(skin->platformData.indices), _zpSkinGlobals.matrixCache, count,
                   posType, posFrac, nrmType, nrmElement);
  } else if (skin->matrixIndices != nullptr) {
    BlendOneBone(skin, attrs[0].array, saved[0], normalsOut, normalsIn, count, posType, posFrac, nrmType, nrmElement);
  }
  ZwResEntry* dest = EntryBefore(attrs[0].array);
  // The chip reads main memory, so the blended vertices must be flushed out of the processor's
  // data cache first.
  DCFlushRange(ZwResEntryGetData(dest), static_cast<std::uint32_t>(dest->size));
  // The same addresses may have held other vertices in an earlier draw, and the chip's vertex
  // cache could still return those.
  GXInvalidateVtxCache();
  return atomic;
}

void* _zpSkinRenderCallback(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  ZpSkin* skin = ZpSkinGeometryGetSkin(atomic->geometry);
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(p->resEntry);
  if (skin == nullptr || vb == nullptr || p->meshHeader == nullptr) return nullptr;
  // Records that the chip will read this buffer up to the current token; the main entry's callback
  // waits for it.
  vb->token = _ZwDlTokenCurrent;
  const auto flags = static_cast<std::uint32_t>(p->flags);
  const bool normals = (flags & zpGEOMETRYNORMALS) != 0;
  const bool chip = ChipSkinned(skin);
  _zwDlVtxFmtSetup(_zpDlGeometryGetVtxFmt(atomic->geometry), p);
  // Chip-skinned vertices each carry the index of their matrix.
  if (chip) {
    GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
  } else {
    ZwFrame* frame = ZpAtomicGetFrame(atomic);
    // Blended vertices are in the atomic's space, so a single ordinary transform by its world
    // matrix is left to do.
    _zwDlTransformSetup(frame != nullptr ? ZwFrameGetLTM(frame) : nullptr, normals ? 1 : 0);
  }
  const ZxGameCubeMatFunc function = _zwDlObjectRenderSetup(flags & 0xFF, p->lightMask, p->ambientLight,
                                                            (vb->flags & zxGCVBPRELITALPHA) != 0 ? 1 : 0);
  const bool split = skin->skinSplitData.numMeshes > 0 && skin->skinSplitData.meshRLECount != nullptr;
  // Without split data one palette serves the whole geometry. Slots follow the order of the used
  // list, not the bone numbers: for the list {4, 7}, bone 7 goes to slot 3.
  if (chip && !split) {
    for (std::int32_t i = 0; i < skin->numUsedBones && i < static_cast<std::int32_t>(zwDlSKINMAXPALETTE); ++i)
      _zpSkinLoadMatrix(&_zpSkinGlobals.matrixCache[skin->usedBoneList[i]], 3u * static_cast<std::uint32_t>(i),
                        normals);
  }
  // With split data the palette differs from mesh to mesh, so the skin is passed on to the mesh
  // drawing; in other cases null is passed.
  _zxGCDrawMeshes(p, function, chip && split ? skin : nullptr);
  return atomic;
}

// Holds back the release of destination arrays until the chip has finished reading them.
void _zpSkinResEntryWaitDone(ZwResEntry* entry) { _zwDlTokenWait(DestOf(entry)->token); }

// Called when the instanced data is destroyed, and directly by _zpSkinAtomicNativeSize. It waits
// for the chip before the array pointers are exchanged, because giving the sources back frees the
// destination arrays.
void _zpSkinMainResEntryCB(ZwResEntry* entry) {
  _zxGCResEntryWaitDone(entry);
  void** saved = nullptr;
  if (entry->owner != nullptr && entry->ownerRef != nullptr) {
    // The owner may be a geometry or an atomic. The cast only serves to compare the address of
    // `repEntry` with `ownerRef`; nothing is read through it until they match. A match means
    // geometry-owned data, whose slots are in the skin; otherwise the slots are in the atomic's
    // extension.
    auto* geometry = static_cast<ZpGeometry*>(entry->owner);
    if (entry->ownerRef == &geometry->repEntry) {
      ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
      if (skin != nullptr) saved = &skin->platformData.vertices;
    } else {
      ZpSkinAtomicExt* ext = AtomicExt(static_cast<ZpAtomic*>(entry->owner));
      if (ext != nullptr) saved = ext->platformData;
    }
  }
  if (saved != nullptr) GiveBackSources(entry, saved);
}

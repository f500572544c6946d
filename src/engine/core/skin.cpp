/*
 * Stores bone weights, bone indices and inverse matrices beside a geometry, and a hierarchy
 * pointer beside an atomic. ZpSkinPluginAttach must run first, as it obtains the offsets in
 * _zpSkinGlobals through which the slots are found; SkinOpen then makes the matrix cache and the
 * driver's pipelines, shared by all instances. A skin comes from ZpSkinCreate or from a stream, is
 * checked when streamed, and passes to ZpSkinGeometrySetSkin, after which the geometry's
 * destructor destroys it. The always and rights callbacks of an atomic ask the driver to attach a
 * pipeline type.
 */
#include "engine/core/skin.h"

#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/chunk_payload_reader.h"
#include "engine/core/class_registration.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/geometry.h"
#include "engine/core/stream.h"

// An offset of -1 means not registered, and the accessors below test for a negative value before
// touching an object.
ZpSkinGlobals _zpSkinGlobals = {-1, -1, -1, nullptr, nullptr, 0, {}};

namespace {

constexpr std::uintptr_t kMatrixAlignment = 16;
constexpr std::uint32_t kMatrixBytes = 64;    // sixteen words on file
constexpr std::uint32_t kOldBoneSkipBytes = 12;
constexpr std::int32_t kMaxHeaderCount = 0xFF;  // counts of the header word are bytes

const ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

ZpSkin*& SkinAt(void* geometry, std::int32_t offset) { return *_zwPluginData<ZpSkin*>(geometry, offset); }

ZpSkinAtomicExt* AtomicExt(const ZpAtomic* atomic) {
  if (atomic == nullptr || _zpSkinGlobals.atomicOffset < 0) return nullptr;
  return const_cast<ZpSkinAtomicExt*>(_zwPluginData<ZpSkinAtomicExt>(atomic, _zpSkinGlobals.atomicOffset));
}

bool EngineHasPlugin(std::uint32_t id) { return ZwEngineGetPluginOffset(id) >= 0; }

template <typename T>
T* AlignUp(void* p) {
  // Rounds up to a multiple of 16, for example 0x1009 to 0x1010. The result can lie 15 bytes
  // further on, which is why each block aligned this way is allocated with kMatrixAlignment - 1
  // spare bytes.
  return reinterpret_cast<T*>((reinterpret_cast<std::uintptr_t>(p) + kMatrixAlignment - 1) & ~(kMatrixAlignment - 1));
}

float Weight(const ZwMatrixWeights& w, std::int32_t k) {
  switch (k) {
    case 0: return w.w0;
    case 1: return w.w1;
    case 2: return w.w2;
    default: return w.w3;
  }
}

// Every bone index a vertex uses (its first maxWeights) and every used bone
// must name a bone of the skin, or the driver reads past the matrices.
bool BoneIndicesValid(const ZpSkin* skin, std::int32_t numVertices) {
  // Index 0 is checked even when maxWeights is 0. Indices are packed one byte each, so k = 2 reads
  // bits 16 to 23 of the vertex's word.
  const std::int32_t checked = skin->maxWeights < 1 ? 1 : skin->maxWeights;
  for (std::int32_t v = 0; v < numVertices; ++v)
    for (std::int32_t k = 0; k < checked; ++k)
      if (static_cast<std::int32_t>((skin->matrixIndices[v] >> (8 * k)) & 0xFFu) >= skin->numBones) return false;
  for (std::int32_t i = 0; i < skin->numUsedBones; ++i)
    if (skin->usedBoneList[i] >= skin->numBones) return false;
  return true;
}

// Matrices as sixteen stream words each.
bool ReadMatrices(ZwChunkPayloadReader& in, ZwMatrix* matrices, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t words[16];
    if (!in.Int32s(words, 16)) return false;
    // Copied as raw words so that any bit pattern survives, including those that are not valid
    // floats.
    std::memcpy(static_cast<void*>(&matrices[i]), words, sizeof words);
  }
  return true;
}

void* SkinOpen(void* instance, std::int32_t offset, std::int32_t) {
  if (_zpSkinGlobals.numInstances == 0) {
    _zpSkinGlobals.engineOffset = offset;
    // Bit 0 is fixed, and the other two follow the plug-ins present: with both registered the
    // driver gets 7.
    std::uint32_t flags = 1;
    if (EngineHasPlugin(zpID_MATFXPLUGINFORSKIN)) flags |= 2;
    if (EngineHasPlugin(zpID_TOONPLUGIN)) flags |= 4;
    // A platform without skin pipelines still skins; its atomics keep their pipeline.
    ZwGetDeviceDriver()->skinPipelinesCreate(flags);
    const std::size_t bytes = zpSKINMATRIXCACHESIZE * sizeof(ZwMatrix) + (kMatrixAlignment - 1);
    void* cache = Mem().zwmalloc(bytes, zpMEMHINT_SKINCACHE);
    if (cache == nullptr) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
      // The close function will not undo a failed open, because the count has not been raised, so
      // the pipelines go here.
      ZwGetDeviceDriver()->skinPipelinesDestroy();
      return nullptr;
    }
    std::memset(cache, 0, bytes);
    _zpSkinGlobals.matrixCacheUnaligned = cache;
    _zpSkinGlobals.matrixCache = AlignUp<ZwMatrix>(cache);
  }
  ++_zpSkinGlobals.numInstances;
  return instance;
}

void* SkinClose(void* instance, std::int32_t, std::int32_t) {
  // The count is tested before it is lowered, so closing after a failed first open changes
  // nothing.
  if (_zpSkinGlobals.numInstances > 0 && --_zpSkinGlobals.numInstances == 0) {
    ZwGetDeviceDriver()->skinPipelinesDestroy();
    if (_zpSkinGlobals.matrixCacheUnaligned != nullptr) Mem().zwfree(_zpSkinGlobals.matrixCacheUnaligned);
    _zpSkinGlobals.matrixCacheUnaligned = nullptr;
    _zpSkinGlobals.matrixCache = nullptr;
  }
  return instance;
}

void* SkinAtomicConstructor(void* atomic, std::int32_t offset, std::int32_t) {
  std::memset(_zwPluginData<ZpSkinAtomicExt>(atomic, offset), 0, sizeof(ZpSkinAtomicExt));
  return atomic;
}

void* SkinAtomicDestructor(void* atomic, std::int32_t offset, std::int32_t) {
  // The atomic only refers to the hierarchy and does not free it.
  _zwPluginData<ZpSkinAtomicExt>(atomic, offset)->hierarchy = nullptr;
  return atomic;
}

void* SkinAtomicCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  // Both atomics end up sharing one hierarchy; a copy that needs its own must be given it with
  // ZpSkinAtomicSetHAnimHierarchy.
  _zwPluginData<ZpSkinAtomicExt>(dst, offset)->hierarchy = _zwPluginData<ZpSkinAtomicExt>(src, offset)->hierarchy;
  return dst;
}

// Atomics write no skin bytes, in step with the size of 0 below; the data goes out with the
// geometry. _zpSkinAtomicStreamRead still accepts a chunk that holds some.
ZwStream* SkinAtomicStreamWrite(ZwStream* stream, std::int32_t, const void*, std::int32_t, std::int32_t) {
  return stream;
}

std::int32_t SkinAtomicStreamGetSize(const void*, std::int32_t, std::int32_t) { return 0; }

void* SkinGeometryConstructor(void* geometry, std::int32_t offset, std::int32_t) {
  SkinAt(geometry, offset) = nullptr;
  return geometry;
}

void* SkinGeometryDestructor(void* geometry, std::int32_t offset, std::int32_t) {
  ZpSkin*& skin = SkinAt(geometry, offset);
  if (skin != nullptr) {
    // The driver is told while the slot still holds the skin, since it is given only the geometry
    // to find it by.
    ZwGetDeviceDriver()->skinDeinitialize(static_cast<ZpGeometry*>(geometry));
    ZpSkinDestroy(skin);
    skin = nullptr;
  }
  return geometry;
}

// Copies of a geometry carry no skin.
void* SkinGeometryCopy(void* dst, const void*, std::int32_t, std::int32_t) { return dst; }

// Must give the byte count that _zpSkinGeometryStreamWrite produces, so it takes the same
// branches: no skin, driver-written, then the plain layout.
std::int32_t SkinGeometryStreamGetSize(const void* object, std::int32_t, std::int32_t) {
  const auto* geometry = static_cast<const ZpGeometry*>(object);
  const ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin == nullptr) return 0;
  if ((geometry->flags & zpGEOMETRYNATIVE) != 0) return ZwGetDeviceDriver()->skinGeometryNativeSize(geometry);
  return _zpSkinGeometryStreamGetSize(skin, geometry->numVertices);
}

void SetUpAtomicPipeline(ZpAtomic* atomic, std::int32_t type) {
  if (atomic->geometry == nullptr || ZpSkinGeometryGetSkin(atomic->geometry) == nullptr) return;
  // Types 2 and 3 depend on a plug-in each and fall back to 1 when it is missing.
  if (type == 2 && !EngineHasPlugin(zpID_MATFXPLUGINFORSKIN)) type = 1;
  if (type == 3 && !EngineHasPlugin(zpID_TOONPLUGIN)) type = 1;
  ZwGetDeviceDriver()->skinPipelinesAttach(atomic, type);
}

}  // namespace

std::int32_t ZpSkinPluginAttach() {
  _zpSkinGlobals.engineOffset = ZwEngineRegisterPlugin(0, zpID_SKINPLUGIN, &SkinOpen, &SkinClose);
  _zwEngineResetOffsetAtTerm(&_zpSkinGlobals.engineOffset);
  if (_zpSkinGlobals.engineOffset < 0) return 0;
  // Later steps need the earlier ones: stream callbacks are attached to a block by ID, so the
  // block is registered first. A negative result at any step ends the attach with 0.
  _zpSkinGlobals.atomicOffset =
      ZpAtomicRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpSkinAtomicExt)), zpID_SKINPLUGIN,
                             &SkinAtomicConstructor, &SkinAtomicDestructor, &SkinAtomicCopy);
  _zwEngineResetOffsetAtTerm(&_zpSkinGlobals.atomicOffset);
  if (_zpSkinGlobals.atomicOffset < 0 ||
      ZpAtomicRegisterPluginStream(zpID_SKINPLUGIN, &_zpSkinAtomicStreamRead, &SkinAtomicStreamWrite,
                                   &SkinAtomicStreamGetSize) < 0 ||
      ZpAtomicSetStreamAlwaysCallBack(zpID_SKINPLUGIN, &_zpSkinAtomicAlwaysCallBack) < 0 ||
      ZpAtomicSetStreamRightsCallBack(zpID_SKINPLUGIN, &_zpSkinAtomicRightsCallBack) < 0)
    return 0;
  _zpSkinGlobals.geometryOffset =
      ZpGeometryRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpSkin*)), zpID_SKINPLUGIN, &SkinGeometryConstructor,
                               &SkinGeometryDestructor, &SkinGeometryCopy);
  _zwEngineResetOffsetAtTerm(&_zpSkinGlobals.geometryOffset);
  if (_zpSkinGlobals.geometryOffset < 0 ||
      ZpGeometryRegisterPluginStream(zpID_SKINPLUGIN, &_zpSkinGeometryStreamRead, &_zpSkinGeometryStreamWrite,
                                     &SkinGeometryStreamGetSize) < 0)
    return 0;
  return 1;
}

ZpSkin* ZpSkinGeometryGetSkin(const ZpGeometry* geometry) {
  if (geometry == nullptr || _zpSkinGlobals.geometryOffset < 0) return nullptr;
  return *_zwPluginData<ZpSkin*>(geometry, _zpSkinGlobals.geometryOffset);
}

// Returns null when the plug-in is not registered or the driver refuses the skin. The skin that
// was in the slot is not destroyed, so the caller must still hold it if it is to be freed.
ZpGeometry* ZpSkinGeometrySetSkin(ZpGeometry* geometry, ZpSkin* skin) {
  if (_zpSkinGlobals.geometryOffset < 0) return nullptr;
  ZpSkin*& slot = SkinAt(geometry, _zpSkinGlobals.geometryOffset);
  if (slot == skin) return geometry;
  const ZwDeviceDriver* driver = ZwGetDeviceDriver();
  // Deinitialising comes before the slot changes and initialising after, because the driver
  // reaches the skin through the geometry. When initialising fails the slot keeps the new skin, so
  // a caller that destroys it has to clear the slot first, as the stream readers do.
  if (slot != nullptr) driver->skinDeinitialize(geometry);
  slot = skin;
  if (skin != nullptr && driver->skinInitialize(geometry) == nullptr) return nullptr;
  return geometry;
}

ZpSkin* ZpSkinCreate(std::int32_t numVertices, std::int32_t numBones, const ZwMatrixWeights* vertexWeights,
                     const std::uint32_t* vertexIndices, const ZwMatrix* inverseMatrices) {
  // The two zeros ask for the used-bone list and the weight count to be worked out from the
  // vertices.
  return _zpSkinCreateWithCounts(numVertices, numBones, 0, 0, vertexWeights, vertexIndices, inverseMatrices);
}

ZpSkin* _zpSkinCreateWithCounts(std::int32_t numVertices, std::int32_t numBones, std::int32_t numUsedBones,
                                std::int32_t maxWeights, const ZwMatrixWeights* vertexWeights,
                                const std::uint32_t* vertexIndices, const ZwMatrix* inverseMatrices) {
  if (numVertices < 0 || numBones < 0 || numUsedBones < 0 || maxWeights < 0 || maxWeights > zpSKINMAXWEIGHTS)
    return nullptr;
  auto* skin = static_cast<ZpSkin*>(Mem().zwmalloc(sizeof(ZpSkin), zpMEMHINT_SKIN));
  if (skin == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, sizeof(ZpSkin)));
    return nullptr;
  }
  std::memset(skin, 0, sizeof(*skin));
  skin->numBones = numBones;
  if (vertexWeights != nullptr && maxWeights == 0) {
    // Finds the largest number of weights on one vertex, counting at least 1. With weights 0.5,
    // 0.3, 0.2, 0 the count becomes 3, and a later vertex with a single weight leaves it there.
    // Nonzero weights have to come first, since the scan stops at a zero.
    std::int32_t m = 1;
    for (std::int32_t v = 0; v < numVertices; ++v)
      while (m < zpSKINMAXWEIGHTS && Weight(vertexWeights[v], m) != 0.0f) ++m;
    maxWeights = m;
  }
  skin->maxWeights = maxWeights;
  std::uint8_t used[256];
  std::int32_t numUsed = 0;
  if (vertexIndices != nullptr && vertexWeights != nullptr && numUsedBones == 0) {
    bool seen[256] = {};
    for (std::int32_t v = 0; v < numVertices; ++v) {
      for (std::int32_t k = 0; k < maxWeights; ++k) {
        // A zero weight does not make its bone used, whatever index is stored beside it.
        if (Weight(vertexWeights[v], k) == 0.0f) continue;
        const std::uint8_t bone = static_cast<std::uint8_t>(vertexIndices[v] >> (8 * k));
        if (seen[bone]) continue;
        seen[bone] = true;
        // Bones are listed in order of first use. A byte index has 256 values and repeats are
        // skipped, so the array cannot overflow.
        used[numUsed++] = bone;
      }
    }
    numUsedBones = numUsed;
  }
  skin->numUsedBones = numUsedBones;
  const std::size_t vertices = static_cast<std::size_t>(numVertices);
  // One block holds the bone list, the matrices, the indices and the weights in that order, so
  // ZpSkinDestroy has a single pointer to free for them. The last term covers the gap that
  // aligning the matrices may open.
  const std::size_t bytes = static_cast<std::size_t>(numBones) * sizeof(ZwMatrix) +
                            static_cast<std::size_t>(numUsedBones) +
                            vertices * (sizeof(std::uint32_t) + sizeof(ZwMatrixWeights)) + (kMatrixAlignment - 1);
  void* block = Mem().zwmalloc(bytes, zpMEMHINT_SKINDATA);
  if (block == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
    Mem().zwfree(skin);
    return nullptr;
  }
  // Arrays the caller passes as null read as zero, and the geometry stream reader fills them
  // afterwards.
  std::memset(block, 0, bytes);
  skin->unaligned = block;
  skin->usedBoneList = static_cast<std::uint8_t*>(block);
  skin->invBoneToSkinMat = AlignUp<ZwMatrix>(skin->usedBoneList + numUsedBones);
  skin->matrixIndices = reinterpret_cast<std::uint32_t*>(skin->invBoneToSkinMat + numBones);
  skin->matrixWeights = reinterpret_cast<ZwMatrixWeights*>(skin->matrixIndices + numVertices);
  // numUsed stays 0 when the caller gave a used-bone count, which leaves the list for the caller
  // to fill.
  if (numUsed > 0) std::memcpy(skin->usedBoneList, used, static_cast<std::size_t>(numUsed));
  if (inverseMatrices != nullptr && numBones > 0)
    std::memcpy(static_cast<void*>(skin->invBoneToSkinMat), inverseMatrices,
                static_cast<std::size_t>(numBones) * sizeof(ZwMatrix));
  if (vertexIndices != nullptr && numVertices > 0)
    std::memcpy(skin->matrixIndices, vertexIndices, vertices * sizeof(std::uint32_t));
  if (vertexWeights != nullptr && numVertices > 0)
    std::memcpy(skin->matrixWeights, vertexWeights, vertices * sizeof(ZwMatrixWeights));
  return skin;
}

ZpSkin* ZpSkinCreateEmpty() {
  auto* skin = static_cast<ZpSkin*>(Mem().zwmalloc(sizeof(ZpSkin), zpMEMHINT_SKIN));
  if (skin == nullptr) _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, sizeof(ZpSkin)));
  return skin;
}

ZpSkin* ZpSkinDestroy(ZpSkin* skin) {
  if (skin->unaligned != nullptr) Mem().zwfree(skin->unaligned);
  _zpSkinSplitDataDestroy(skin);
  Mem().zwfree(skin);
  return nullptr;
}

ZpAtomic* ZpSkinAtomicSetHAnimHierarchy(ZpAtomic* atomic, ZpHAnimHierarchy* hierarchy) {
  ZpSkinAtomicExt* ext = AtomicExt(atomic);
  if (ext == nullptr) return nullptr;
  ext->hierarchy = hierarchy;
  return atomic;
}

ZpHAnimHierarchy* ZpSkinAtomicGetHAnimHierarchy(const ZpAtomic* atomic) {
  const ZpSkinAtomicExt* ext = AtomicExt(atomic);
  return ext != nullptr ? ext->hierarchy : nullptr;
}

ZxPipeline* ZpSkinGetGameCubePipeline(std::int32_t index) {
  if (index < 0 || index >= zpSKINNUMPIPELINES) return nullptr;
  return _zpSkinGlobals.platformPipelines[index];
}

// Replaces any earlier split data, which is gone even if the allocation then fails.
ZpSkin* _zpSkinSplitDataCreate(ZpSkin* skin, std::int32_t boneLimit, std::int32_t numBones, std::int32_t numMeshes,
                               std::int32_t numRLE) {
  if (numBones < 0 || numMeshes < 0 || numRLE < 0) return nullptr;
  _zpSkinSplitDataDestroy(skin);
  // 40 bones, 3 meshes and a numRLE of 10 take 40 + 6 + 20 = 66 bytes, with meshRLECount at byte
  // 40 and meshRLE at byte 46.
  const std::size_t bytes = static_cast<std::size_t>(numBones) + 2 * static_cast<std::size_t>(numMeshes) +
                            2 * static_cast<std::size_t>(numRLE);
  // At least one byte is requested so that a zero size is not mistaken for a failed allocation.
  auto* block = static_cast<std::uint8_t*>(Mem().zwmalloc(bytes > 0 ? bytes : 1, zpMEMHINT_SKINDATA));
  if (block == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
    return nullptr;
  }
  std::memset(block, 0, bytes);
  ZpSkinSplitData& split = skin->skinSplitData;
  split.boneLimit = boneLimit;
  split.numMeshes = numMeshes;
  split.numRLE = numRLE;
  split.matrixRemapIndices = block;
  split.meshRLECount = block + numBones;
  split.meshRLE = split.meshRLECount + 2 * static_cast<std::size_t>(numMeshes);
  return skin;
}

std::int32_t _zpSkinSplitDataDestroy(ZpSkin* skin) {
  ZpSkinSplitData& split = skin->skinSplitData;
  // matrixRemapIndices is the start of the shared block, so this one free covers all three arrays.
  // Clearing the record afterwards means a second call finds nothing to free.
  if (split.matrixRemapIndices != nullptr) Mem().zwfree(split.matrixRemapIndices);
  split = ZpSkinSplitData{};
  return 1;
}

ZwStream* _zpSkinSplitDataStreamWrite(ZwStream* stream, const ZpSkin* skin) {
  const ZpSkinSplitData& split = skin->skinSplitData;
  const std::int32_t counts[3] = {split.boneLimit, split.numMeshes, split.numRLE};
  if (ZwStreamWriteInt32(stream, counts, sizeof counts) == nullptr) return nullptr;
  if (split.numMeshes == 0 || split.matrixRemapIndices == nullptr) return stream;
  const std::uint32_t bytes = static_cast<std::uint32_t>(_zpSkinSplitDataStreamGetSize(skin)) - 12;
  return ZwStreamWrite(stream, split.matrixRemapIndices, bytes);
}

bool _zpSkinSplitDataStreamRead(ZwChunkPayloadReader& in, ZpSkin* skin) {
  std::int32_t counts[3];
  if (!in.Int32s(counts, 3)) return false;
  const std::int32_t boneLimit = counts[0], numMeshes = counts[1], numRLE = counts[2];
  if (numMeshes < 0 || numRLE < 0) return false;
  // No meshes means that no arrays follow, so only the limit is kept.
  if (numMeshes == 0) {
    skin->skinSplitData.boneLimit = boneLimit;
    return true;
  }
  // Added up in 64 bits so that large counts from the stream cannot wrap, and checked against the
  // chunk before memory is taken.
  const std::uint64_t bytes = static_cast<std::uint64_t>(skin->numBones) + 2ull * static_cast<std::uint64_t>(numMeshes) +
                              2ull * static_cast<std::uint64_t>(numRLE);
  if (!in.Holds(bytes, 1)) return false;
  if (_zpSkinSplitDataCreate(skin, boneLimit, skin->numBones, numMeshes, numRLE) == nullptr) return false;
  return in.Raw(skin->skinSplitData.matrixRemapIndices, static_cast<std::uint32_t>(bytes));
}

std::int32_t _zpSkinSplitDataStreamGetSize(const ZpSkin* skin) {
  const ZpSkinSplitData& split = skin->skinSplitData;
  if (split.numMeshes == 0 || split.matrixRemapIndices == nullptr) return 12;
  // Assumes the remap table was made with skin->numBones entries, as the stream reader does.
  return 12 + skin->numBones + 2 * split.numMeshes + 2 * split.numRLE;
}

std::int32_t _zpSkinGeometryStreamGetSize(const ZpSkin* skin, std::int32_t numVertices) {
  // Each vertex takes 4 bytes of indices and 16 of weights. For 3 used bones, 10 vertices, 2 bones
  // and no split data the sum is 4 + 3 + 200 + 128 + 12 = 347.
  return 4 + skin->numUsedBones + 20 * numVertices + 64 * skin->numBones + _zpSkinSplitDataStreamGetSize(skin);
}

ZwStream* _zpSkinGeometryStreamRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t,
                                    std::int32_t) {
  auto* geometry = static_cast<ZpGeometry*>(object);
  if ((geometry->flags & zpGEOMETRYNATIVE) != 0) return ZwGetDeviceDriver()->skinGeometryNativeRead(stream, geometry);
  ZwChunkPayloadReader in(stream, length);
  std::uint32_t header;
  if (!in.UInt32(&header)) return nullptr;
  // One byte per count from the low end: 0x00041E20 means 32 bones, 30 used bones and 4 weights.
  const auto numBones = static_cast<std::int32_t>(header & 0xFFu);
  const auto numUsedBones = static_cast<std::int32_t>((header >> 8) & 0xFFu);
  const auto maxWeights = static_cast<std::int32_t>((header >> 16) & 0xFFu);
  const std::int32_t numVertices = geometry->numVertices;
  // The fixed arrays and the split counts must fit the chunk before anything is made.
  const std::uint64_t arrays = static_cast<std::uint64_t>(numUsedBones) + 20ull * static_cast<std::uint64_t>(numVertices) +
                               64ull * static_cast<std::uint64_t>(numBones) + 12;
  if (maxWeights > zpSKINMAXWEIGHTS || numVertices < 0 || !in.Holds(arrays, 1)) return nullptr;
  ZpSkin* skin = _zpSkinCreateWithCounts(numVertices, numBones, numUsedBones, maxWeights, nullptr, nullptr, nullptr);
  if (skin == nullptr) return nullptr;
  const auto vertices = static_cast<std::uint32_t>(numVertices);
  bool ok = in.Raw(skin->usedBoneList, static_cast<std::uint32_t>(numUsedBones)) &&
            in.Int32s(reinterpret_cast<std::int32_t*>(skin->matrixIndices), vertices) &&
            in.Reals(reinterpret_cast<float*>(skin->matrixWeights), 4 * vertices);
  skin->maxWeights = maxWeights;
  // The indices are checked only after the arrays and matrices are read, but before the skin is
  // handed to the driver.
  ok = ok && ReadMatrices(in, skin->invBoneToSkinMat, numBones) && BoneIndicesValid(skin, numVertices) &&
       _zpSkinSplitDataStreamRead(in, skin);
  if (!ok || ZpSkinGeometrySetSkin(geometry, skin) == nullptr) {
    // A driver failure leaves the new skin in the slot. Clearing it first keeps the geometry's
    // destructor from freeing the same skin again.
    if (ZpSkinGeometryGetSkin(geometry) == skin) SkinAt(geometry, _zpSkinGlobals.geometryOffset) = nullptr;
    ZpSkinDestroy(skin);
    return nullptr;
  }
  return in.Finish();
}

ZwStream* _zpSkinGeometryStreamWrite(ZwStream* stream, std::int32_t, const void* object, std::int32_t,
                                     std::int32_t) {
  const auto* geometry = static_cast<const ZpGeometry*>(object);
  const ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  if (skin == nullptr) return stream;
  if ((geometry->flags & zpGEOMETRYNATIVE) != 0)
    return ZwGetDeviceDriver()->skinGeometryNativeWrite(stream, geometry);
  // A count of 256 would spill into the neighbouring byte of the header.
  if (skin->numBones > kMaxHeaderCount || skin->numUsedBones > kMaxHeaderCount) return nullptr;
  const auto header = static_cast<std::int32_t>(static_cast<std::uint32_t>(skin->numBones) |
                                                static_cast<std::uint32_t>(skin->numUsedBones) << 8 |
                                                static_cast<std::uint32_t>(skin->maxWeights) << 16);
  const auto vertices = static_cast<std::uint32_t>(geometry->numVertices);
  // Sizes here are in bytes: 4 per vertex for indices and 16 for weights. Empty arrays are
  // skipped.
  if (ZwStreamWriteInt32(stream, &header, 4) == nullptr ||
      (skin->numUsedBones > 0 &&
       ZwStreamWrite(stream, skin->usedBoneList, static_cast<std::uint32_t>(skin->numUsedBones)) == nullptr) ||
      (vertices > 0 &&
       (ZwStreamWriteInt32(stream, reinterpret_cast<const std::int32_t*>(skin->matrixIndices), 4 * vertices) ==
            nullptr ||
        ZwStreamWriteReal(stream, reinterpret_cast<const float*>(skin->matrixWeights), 16 * vertices) == nullptr)))
    return nullptr;
  for (std::int32_t b = 0; b < skin->numBones; ++b) {
    std::int32_t words[16];
    std::memcpy(words, static_cast<const void*>(&skin->invBoneToSkinMat[b]), sizeof words);
    if (ZwStreamWriteInt32(stream, words, sizeof words) == nullptr) return nullptr;
  }
  return _zpSkinSplitDataStreamWrite(stream, skin);
}

ZwStream* _zpSkinAtomicStreamRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t,
                                  std::int32_t) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  ZpGeometry* geometry = atomic->geometry;
  ZwChunkPayloadReader in(stream, length);
  // A geometry that has its skin already (or none to skin) keeps it: skip.
  if (geometry == nullptr || ZpSkinGeometryGetSkin(geometry) != nullptr) return in.Finish();
  std::int32_t head[2];
  if (!in.Int32s(head, 2)) return nullptr;
  const std::int32_t numBones = head[0];
  const std::int32_t numVertices = geometry->numVertices;
  // Each bone takes 12 skipped bytes and a 64-byte matrix, so 10 vertices and 2 bones need 200 +
  // 152 = 352 bytes. Negative counts are taken as 0 here and rejected just below.
  const std::uint64_t needed = 20ull * static_cast<std::uint64_t>(numVertices < 0 ? 0 : numVertices) +
                               static_cast<std::uint64_t>(kOldBoneSkipBytes + kMatrixBytes) *
                                   static_cast<std::uint64_t>(numBones < 0 ? 0 : numBones);
  if (numBones < 0 || numBones > kMaxHeaderCount || numVertices < 0 || !in.Holds(needed, 1)) return nullptr;
  const auto vertices = static_cast<std::size_t>(numVertices);
  const std::size_t bytes = static_cast<std::size_t>(numBones) * sizeof(ZwMatrix) +
                            vertices * (sizeof(std::uint32_t) + sizeof(ZwMatrixWeights)) + (kMatrixAlignment - 1);
  // The arrays are collected in a temporary block because ZpSkinCreate derives the weight and bone
  // counts from them and makes its own copies.
  void* scratch = Mem().zwmalloc(bytes, zpMEMHINT_SKINDATA);
  if (scratch == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
    return nullptr;
  }
  auto* matrices = AlignUp<ZwMatrix>(scratch);
  auto* indices = reinterpret_cast<std::uint32_t*>(matrices + numBones);
  auto* weights = reinterpret_cast<ZwMatrixWeights*>(indices + numVertices);
  bool ok = in.Int32s(reinterpret_cast<std::int32_t*>(indices), static_cast<std::uint32_t>(numVertices)) &&
            in.Reals(reinterpret_cast<float*>(weights), 4 * static_cast<std::uint32_t>(numVertices));
  for (std::int32_t b = 0; ok && b < numBones; ++b) {
    std::uint8_t skipped[kOldBoneSkipBytes];
    ok = in.Raw(skipped, kOldBoneSkipBytes) && ReadMatrices(in, &matrices[b], 1);
  }
  ZpSkin* skin = ok ? ZpSkinCreate(numVertices, numBones, weights, indices, matrices) : nullptr;
  Mem().zwfree(scratch);
  if (skin == nullptr) return nullptr;
  if (!BoneIndicesValid(skin, numVertices) || ZpSkinGeometrySetSkin(geometry, skin) == nullptr) {
    if (ZpSkinGeometryGetSkin(geometry) == skin) SkinAt(geometry, _zpSkinGlobals.geometryOffset) = nullptr;
    ZpSkinDestroy(skin);
    return nullptr;
  }
  return in.Finish();
}

std::int32_t _zpSkinAtomicAlwaysCallBack(void* object, std::int32_t, std::int32_t) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  std::int32_t type = 1;
  const std::int32_t matFXOffset = ZpAtomicGetPluginOffset(zpID_MATFXPLUGINFORSKIN);
  // The first byte of the atomic's block for zpID_MATFXPLUGINFORSKIN decides: nonzero selects type
  // 2. The plug-in must be present both in the engine and on atomics before that byte is read.
  if (EngineHasPlugin(zpID_MATFXPLUGINFORSKIN) && matFXOffset >= 0 &&
      *_zwPluginData<std::uint8_t>(atomic, matFXOffset) != 0)
    type = 2;
  SetUpAtomicPipeline(atomic, type);
  return 1;
}

std::int32_t _zpSkinAtomicRightsCallBack(void* object, std::int32_t, std::int32_t, std::uint32_t extraData) {
  // extraData comes in as the pipeline type, and types 2 and 3 are lowered to 1 when their plug-in
  // is missing.
  SetUpAtomicPipeline(static_cast<ZpAtomic*>(object), static_cast<std::int32_t>(extraData));
  return 1;
}

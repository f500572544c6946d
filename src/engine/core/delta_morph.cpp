/*
 * Keeps two kinds of plug-in data: a pointer in the geometry to a heap record of delta targets,
 * and a small weight array held in place in the atomic. Attaching stores the two plug-in offsets
 * in file-level variables, and the accessors treat a negative offset as not registered. Loading
 * runs through the stream reader, which creates zeroed targets, fills them in order and trims the
 * record when one turns out damaged. Constructors must run before copies, setters or destructors,
 * since those free whatever pointer they find.
 */
#include "engine/core/delta_morph.h"

#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/chunk_payload_reader.h"
#include "engine/core/code_removed.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/geometry.h"

namespace {

// State shared by the engine module and the geometry extension. The vertex count goes through a
// pointer given at attach, so the stream reader works with whichever geometry class was attached.
struct DMorphModule {
  std::int32_t openCount;
  std::int32_t geometryOffset;
  std::int32_t (*numVertices)(const ZpGeometry* geometry);
};
DMorphModule dmorphModule = {0, -1, nullptr};
// Stays -1 until the atomic extension is registered; the weight functions test for that before
// touching an atomic.
std::int32_t dmorphAtomicOffset = -1;

// Smallest stored target: name length, four words and the sphere.
constexpr std::uint32_t kMinTargetBytes = 4 + 16 + 16;

// Accepts null, so a partly filled or already cleared target can be released field by field
// without tests.
void Free(void* p) {
  if (p != nullptr) ZwEngineInstance->memoryFunctions.zwfree(p);
}

// Records an out-of-memory error with the requested size and returns null, so callers need only
// test the pointer and back out.
void* Allocate(std::size_t size) {
  void* p = ZwEngineInstance->memoryFunctions.zwmalloc(size, zpMEMHINT_DMORPH);
  if (p == nullptr) _zwErrorRecord(static_cast<std::int32_t>(zpID_DMORPHPLUGIN), _zwerror(E_ZW_NOMEM, size));
  return p;
}

// Returns a reference to the pointer slot inside the geometry, so callers can replace the record
// as well as read it.
ZpDMorphGeometryData*& RecordAt(void* geometry, std::int32_t offset) {
  return *_zwPluginData<ZpDMorphGeometryData*>(geometry, offset);
}

// Walks the runs: true when they deliver exactly `numPoints` deltas and stay
// within `numVertices` base vertices.
bool RunsFit(const std::uint8_t* runs, std::uint32_t size, std::uint32_t numPoints, std::int32_t numVertices) {
  // A negative count would turn into a huge unsigned limit in the comparison below and let any run
  // through.
  if (numVertices < 0) return false;
  std::uint64_t vertex = 0, deltas = 0;
  for (std::uint32_t i = 0; i < size; ++i) {
    // For example, runs 0x03 0x82 skip 3 vertices and give deltas to the next 2: vertex ends at 5
    // and deltas at 2, so this fits 5 or more base vertices and needs numPoints to be 2. An empty
    // run list passes with numPoints 0 alone.
    const std::uint32_t n = runs[i] & 0x7Fu;
    vertex += n;
    if (runs[i] & 0x80u) deltas += n;
    if (vertex > static_cast<std::uint64_t>(numVertices)) return false;
  }
  return deltas == numPoints;
}

// Fills one zeroed target from the payload. Allocations are stored in the target before their
// contents are read, so after a false return ZpDMorphGeometryRemoveDMorphTarget can free whatever
// was obtained. Lengths are checked against the payload before memory is requested for them.
bool ReadTarget(ZwChunkPayloadReader& in, ZpGeometry* geometry, std::int32_t numVertices, ZpDMorphTarget* t) {
  std::uint32_t nameLength;
  if (!in.UInt32(&nameLength)) return false;
  if (nameLength != 0) {
    if (!in.Holds(nameLength, 1)) return false;
    // One byte more than stored, for the terminator added below; a zero length leaves the name
    // null.
    t->name = static_cast<char*>(Allocate(std::size_t{nameLength} + 1));
    if (t->name == nullptr || !in.Raw(t->name, nameLength)) return false;
    t->name[nameLength] = '\0';
  }
  std::uint32_t words[4];
  if (!in.Raw(words, sizeof words)) return false;
  ZwMemNative32(words, sizeof words);
  t->dataFlags = words[0];
  t->secondWord = words[1];
  t->pointRunSize = words[2];
  t->numPoints = words[3];
  if (!in.Holds(t->pointRunSize, 1)) return false;
  if (t->pointRunSize != 0) {
    t->pointRuns = static_cast<std::uint8_t*>(Allocate(t->pointRunSize));
    if (t->pointRuns == nullptr || !in.Raw(t->pointRuns, t->pointRunSize)) return false;
  }
  // Checked before the delta arrays are read, so a target that is accepted has runs that match its
  // point count and stay inside the base vertices.
  if (!RunsFit(t->pointRuns, t->pointRunSize, t->numPoints, numVertices)) return false;
  const std::uint32_t pointBytes = _zpDMorphPointBytes(t->dataFlags);
  if (!in.Holds(t->numPoints, pointBytes)) return false;
  if (t->numPoints != 0 && pointBytes != 0) {
    // One block holds the arrays back to back in the order positions, normals, colours, texture
    // coordinates, skipping absent ones. With positions and colours for 10 points it is 16 * 10 =
    // 160 bytes, positions at 0 and colours at 120. The strides here must agree with
    // _zpDMorphPointBytes.
    auto* block = static_cast<std::uint8_t*>(Allocate(std::size_t{pointBytes} * t->numPoints));
    if (block == nullptr) return false;
    t->dataBlock = block;
    const std::uint32_t n = t->numPoints;
    if (t->dataFlags & zpDMORPHPOSITIONS) {
      t->positions = reinterpret_cast<ZwV3d*>(block);
      if (!in.Reals(reinterpret_cast<float*>(block), 3 * n)) return false;
      block += 12 * std::size_t{n};
    }
    if (t->dataFlags & zpDMORPHNORMALS) {
      t->normals = reinterpret_cast<ZwV3d*>(block);
      if (!in.Reals(reinterpret_cast<float*>(block), 3 * n)) return false;
      block += 12 * std::size_t{n};
    }
    if (t->dataFlags & zpDMORPHPRELIT) {
      t->preLitColours = reinterpret_cast<ZwRGBA*>(block);
      // Colours are read as plain bytes, unlike the float arrays around them, which go through
      // Reals.
      if (!in.Raw(block, 4 * n)) return false;
      block += 4 * std::size_t{n};
    }
    if (t->dataFlags & zpDMORPHTEXCOORDS) {
      t->texCoords = reinterpret_cast<ZwTexCoords*>(block);
      if (!in.Reals(reinterpret_cast<float*>(block), 2 * n)) return false;
    }
  }
  float sphere[4];
  if (!in.Reals(sphere, 4)) return false;
  t->boundingSphere = {{sphere[0], sphere[1], sphere[2]}, sphere[3]};
  t->geometry = geometry;
  return true;
}

std::int32_t GeometryNumVertices(const ZpGeometry* geometry) { return geometry->numVertices; }

// The driver's pipelines are shared by all opens: the first creates them and the close that brings
// the count back to 0 destroys them.
void* DMorphOpen(void* instance, std::int32_t, std::int32_t) {
  if (dmorphModule.openCount == 0) ZwGetDeviceDriver()->dmorphPipelinesCreate(1);
  ++dmorphModule.openCount;
  return instance;
}

void* DMorphClose(void* instance, std::int32_t, std::int32_t) {
  // The test for a positive count keeps an unmatched close from driving it negative, which would
  // stop a later open from creating the pipelines.
  if (dmorphModule.openCount > 0 && --dmorphModule.openCount == 0) ZwGetDeviceDriver()->dmorphPipelinesDestroy();
  return instance;
}

}  // namespace

// Sums the sizes of the flagged arrays; positions with normals give 12 + 12 = 24. Unknown flag
// bits add nothing, so a target may have points but no data block.
std::uint32_t _zpDMorphPointBytes(std::uint32_t flags) {
  return ((flags & zpDMORPHPOSITIONS) ? 12u : 0u) + ((flags & zpDMORPHNORMALS) ? 12u : 0u) +
         ((flags & zpDMORPHPRELIT) ? 4u : 0u) + ((flags & zpDMORPHTEXCOORDS) ? 8u : 0u);
}

// Registers in dependency order and stops at the first failure: engine module, geometry extension,
// then its stream callbacks. Earlier registrations are not undone here.
bool _zpDMorphPluginAttachTo(const ZpDMorphGeometryClass& geometries) {
  dmorphModule.numVertices = geometries.numVertices;
  if (ZwEngineRegisterPlugin(0, zpID_DMORPHPLUGIN, &DMorphOpen, &DMorphClose) < 0) return false;
  dmorphModule.geometryOffset =
      geometries.registration.registerPlugin(static_cast<std::int32_t>(sizeof(ZpDMorphGeometryData*)),
                                             zpID_DMORPHPLUGIN, &DMorphGeometryCtor, &DMorphGeometryDtor,
                                             &DMorphGeometryCopy);
  _zwEngineResetOffsetAtTerm(&dmorphModule.geometryOffset);
  if (dmorphModule.geometryOffset < 0) return false;
  return geometries.registration.registerPluginStream != nullptr &&
         geometries.registration.registerPluginStream(zpID_DMORPHPLUGIN, &DMorphGeometryStreamRead,
                                                      &DMorphGeometryStreamWrite, &DMorphGeometryStreamSize) >= 0;
}

namespace {

ZpDMorphAtomicData& AtomicDataAt(void* atomic, std::int32_t offset) {
  return *_zwPluginData<ZpDMorphAtomicData>(atomic, offset);
}

// Starts without weights; the copy and the setter rely on this null when they free the old array.
void* DMorphAtomicCtor(void* atomic, std::int32_t offset, std::int32_t) {
  AtomicDataAt(atomic, offset) = ZpDMorphAtomicData{nullptr, 0};
  return atomic;
}

void* DMorphAtomicDtor(void* atomic, std::int32_t offset, std::int32_t) {
  Free(AtomicDataAt(atomic, offset).weights);
  AtomicDataAt(atomic, offset) = ZpDMorphAtomicData{nullptr, 0};
  return atomic;
}

// A copy weighs its targets as the source does; without memory it has no weights.
void* DMorphAtomicCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  const ZpDMorphAtomicData& from = *_zwPluginData<ZpDMorphAtomicData>(src, offset);
  ZpDMorphAtomicData& to = AtomicDataAt(dst, offset);
  Free(to.weights);
  // Cleared before the allocation, so a failure leaves an empty record instead of a pointer to
  // freed memory.
  to = ZpDMorphAtomicData{nullptr, 0};
  if (from.numWeights == 0) return dst;
  auto* weights = static_cast<float*>(Allocate(sizeof(float) * from.numWeights));
  if (weights == nullptr) return dst;
  std::memcpy(weights, from.weights, sizeof(float) * from.numWeights);
  to = ZpDMorphAtomicData{weights, from.numWeights};
  return dst;
}

}  // namespace

bool _zpDMorphAtomicAttachTo(const ZwClassRegistration& atomics) {
  dmorphAtomicOffset = atomics.registerPlugin(static_cast<std::int32_t>(sizeof(ZpDMorphAtomicData)),
                                              zpID_DMORPHPLUGIN, &DMorphAtomicCtor, &DMorphAtomicDtor,
                                              &DMorphAtomicCopy);
  _zwEngineResetOffsetAtTerm(&dmorphAtomicOffset);
  return dmorphAtomicOffset >= 0;
}

ZpAtomic* ZpDMorphAtomicSetWeight(ZpAtomic* atomic, std::uint32_t index, float weight) {
  // The index limit keeps a single call from asking for more than 65536 weights.
  if (atomic == nullptr || dmorphAtomicOffset < 0 || index >= 0x10000u) return nullptr;
  ZpDMorphAtomicData& d = AtomicDataAt(atomic, dmorphAtomicOffset);
  if (index >= d.numWeights) {
    auto* weights = static_cast<float*>(Allocate(sizeof(float) * (std::size_t{index} + 1)));
    if (weights == nullptr) return nullptr;
    // Growing keeps the old weights and zeroes the gap: with 2 weights and index 5, six are
    // allocated, 0 and 1 are copied and 2 to 5 become 0. The old array is freed after this copy,
    // and stays in use if the allocation failed.
    for (std::uint32_t i = 0; i <= index; ++i) weights[i] = i < d.numWeights ? d.weights[i] : 0.0f;
    Free(d.weights);
    d = ZpDMorphAtomicData{weights, index + 1};
  }
  d.weights[index] = weight;
  return atomic;
}

float ZpDMorphAtomicGetWeight(const ZpAtomic* atomic, std::uint32_t index) {
  if (atomic == nullptr || dmorphAtomicOffset < 0) return 0.0f;
  const ZpDMorphAtomicData& d = *_zwPluginData<ZpDMorphAtomicData>(atomic, dmorphAtomicOffset);
  // An index past the array reads as 0, the same as a weight that was never set.
  return index < d.numWeights ? d.weights[index] : 0.0f;
}

bool TULM_ZpDMorphPluginAttach() {
  const bool geometries =
      _zpDMorphPluginAttachTo({{&ZpGeometryRegisterPlugin, &ZpGeometryRegisterPluginStream}, &GeometryNumVertices});
  // The atomic attach stands first in the condition so that it runs even when the geometry attach
  // failed.
  return _zpDMorphAtomicAttachTo({&ZpAtomicRegisterPlugin, &ZpAtomicRegisterPluginStream}) && geometries;
}

ZpDMorphGeometryData* _zpDMorphGeometryData(const ZpGeometry* geometry) {
  if (geometry == nullptr || dmorphModule.geometryOffset < 0) return nullptr;
  return *_zwPluginData<ZpDMorphGeometryData*>(geometry, dmorphModule.geometryOffset);
}

// Replaces any existing targets with `count` zeroed ones. The old set is destroyed first, so
// running out of memory leaves the geometry with no record. A count of 0 still attaches a record,
// with null arrays.
ZpGeometry* ZpDMorphGeometryCreateDMorphTargets(ZpGeometry* geometry, std::uint32_t count) {
  if (dmorphModule.geometryOffset < 0) return nullptr;
  ZpDMorphGeometryDestroyDMorphTargets(geometry);
  auto* record = static_cast<ZpDMorphGeometryData*>(Allocate(sizeof(ZpDMorphGeometryData)));
  if (record == nullptr) return nullptr;
  std::memset(record, 0, sizeof(*record));
  record->numDMorphTargets = count;
  if (count != 0) {
    // Targets and their values share one allocation, targets first, so freeing dMorphTargets
    // releases both.
    const std::size_t bytes = (sizeof(ZpDMorphTarget) + sizeof(std::uint32_t)) * std::size_t{count};
    auto* block = static_cast<std::uint8_t*>(Allocate(bytes));
    if (block == nullptr) {
      Free(record);
      return nullptr;
    }
    std::memset(block, 0, bytes);
    record->dMorphTargets = reinterpret_cast<ZpDMorphTarget*>(block);
    record->targetValues = reinterpret_cast<std::uint32_t*>(block + sizeof(ZpDMorphTarget) * count);
  }
  RecordAt(geometry, dmorphModule.geometryOffset) = record;
  return geometry;
}

// Empties the slot without shifting the others or lowering the count, so target indices stay
// valid. Zeroing the slot makes a second removal harmless.
ZpGeometry* ZpDMorphGeometryRemoveDMorphTarget(ZpGeometry* geometry, std::uint32_t index) {
  ZpDMorphGeometryData* record = _zpDMorphGeometryData(geometry);
  if (record == nullptr || index >= record->numDMorphTargets) return nullptr;
  ZpDMorphTarget& t = record->dMorphTargets[index];
  Free(t.name);
  Free(t.pointRuns);
  Free(t.dataBlock);
  std::memset(&t, 0, sizeof(t));
  return geometry;
}

ZpGeometry* ZpDMorphGeometryDestroyDMorphTargets(ZpGeometry* geometry) {
  ZpDMorphGeometryData* record = _zpDMorphGeometryData(geometry);
  if (record == nullptr) return geometry;
  for (std::uint32_t i = 0; i < record->numDMorphTargets; ++i) ZpDMorphGeometryRemoveDMorphTarget(geometry, i);
  Free(record->dMorphTargets);
  Free(record);
  // The slot is cleared so that later lookups and the destructor see no record rather than freed
  // memory.
  RecordAt(geometry, dmorphModule.geometryOffset) = nullptr;
  return geometry;
}

// Slots emptied by ZpDMorphGeometryRemoveDMorphTarget still count.
std::uint32_t ZpDMorphGeometryGetNumDMorphTargets(const ZpGeometry* geometry) {
  const ZpDMorphGeometryData* record = _zpDMorphGeometryData(geometry);
  return record != nullptr ? record->numDMorphTargets : 0;
}

void* DMorphGeometryCtor(void* geometry, std::int32_t offset, std::int32_t) {
  RecordAt(geometry, offset) = nullptr;
  return geometry;
}

// A record without targets is freed too (it would otherwise be lost).
void* DMorphGeometryDtor(void* geometry, std::int32_t offset, std::int32_t) {
  if (RecordAt(geometry, offset) != nullptr) ZpDMorphGeometryDestroyDMorphTargets(static_cast<ZpGeometry*>(geometry));
  RecordAt(geometry, offset) = nullptr;
  return geometry;
}

// A copied geometry gets no targets. Sharing the source's pointer would make both destructors free
// the same record.
void* DMorphGeometryCopy(void* dst, const void*, std::int32_t offset, std::int32_t) {
  RecordAt(dst, offset) = nullptr;
  return dst;
}

ZwStream* DMorphGeometryStreamRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t,
                                   std::int32_t) {
  auto* geometry = static_cast<ZpGeometry*>(object);
  ZwChunkPayloadReader in(stream, length);
  std::uint32_t count = 0;
  const std::int32_t numVertices = dmorphModule.numVertices != nullptr ? dmorphModule.numVertices(geometry) : 0;
  // The count is tested at the minimum size per target before anything is created, so a damaged
  // count cannot trigger a huge allocation. If either test fails, targets the geometry already had
  // are left alone.
  bool ok = in.UInt32(&count) && in.Holds(count, kMinTargetBytes) &&
            ZpDMorphGeometryCreateDMorphTargets(geometry, count) != nullptr;
  ZpDMorphGeometryData* record = ok ? _zpDMorphGeometryData(geometry) : nullptr;
  std::uint32_t read = 0;
  while (ok && read < count) {
    // `read` advances past complete targets only, so after a failure it is the index of the
    // damaged one.
    ok = ReadTarget(in, geometry, numVertices, &record->dMorphTargets[read]);
    if (ok) ++read;
  }
  // Runs on success and failure alike, before the result is examined.
  ZwStream* end = in.Finish();
  if (ok) return end;
  // A damaged target fails the read; the targets before it stay attached and
  // go with the geometry, the damaged one and those after it are dropped.
  if (record != nullptr) {
    // Must come before the count is lowered, because removal rejects an index at or beyond it.
    // With 3 targets and the second damaged, read is 1: slot 1 is freed, the count becomes 1, and
    // slot 2 is still zeroed and owns nothing.
    if (read < count) ZpDMorphGeometryRemoveDMorphTarget(geometry, read);
    record->numDMorphTargets = read;
    if (read == 0) ZpDMorphGeometryDestroyDMorphTargets(geometry);
  }
  return nullptr;
}

// Needs no return value, since _zwCodeRemoved does not return.
ZwStream* DMorphGeometryStreamWrite(ZwStream*, std::int32_t, const void*, std::int32_t, std::int32_t) {
  _zwCodeRemoved("dmphgeom", 367);
}

std::int32_t DMorphGeometryStreamSize(const void*, std::int32_t, std::int32_t) { _zwCodeRemoved("dmphgeom", 485); }

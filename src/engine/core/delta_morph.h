#pragma once
// Delta morph: sparse per-vertex offsets (delta targets) blended onto a
// geometry's base shape. This plug-in owns each geometry's target records,
// makes and destroys them and reads geometry extension chunk 0x122; the
// blending is the graphics driver's delta-morph pipeline, which the module
// creates and destroys.
#include <cstdint>

#include "engine/core/class_registration.h"
#include "engine/core/vector.h"

struct ZpGeometry;
struct ZwRGBA;
struct ZwTexCoords;
struct ZwStream;

enum : std::uint32_t {
  zpID_DMORPHPLUGIN = 0x122,
  zpMEMHINT_DMORPH = 0x30122,
};

// Delta arrays a target carries.
enum ZpDMorphDataFlag : std::uint32_t {
  zpDMORPHPOSITIONS = 0x2,
  zpDMORPHTEXCOORDS = 0x4,
  zpDMORPHPRELIT = 0x8,
  zpDMORPHNORMALS = 0x10,
};

struct ZpDMorphTarget {
  ZpGeometry* geometry;
  char* name;  // owned, or null
  std::uint32_t dataFlags;
  std::uint32_t secondWord;  // stored as read
  std::uint8_t* pointRuns;   // high bit: the next (b & 0x7F) base vertices carry deltas; clear: skip them
  std::uint32_t pointRunSize;
  std::uint32_t numPoints;
  void* dataBlock;  // one allocation holding the delta arrays
  ZwV3d* positions;
  ZwV3d* normals;
  ZwRGBA* preLitColours;
  ZwTexCoords* texCoords;
  ZwSphere boundingSphere;
};

struct ZpDMorphGeometryData {
  std::uint32_t numDMorphTargets;
  ZpDMorphTarget* dMorphTargets;
  std::uint32_t* targetValues;  // one per target, right after the targets
  void* driverData[4];          // the driver's instancing: base positions and normals and their state
};

// Per-atomic weights of the targets (atomic extension 0x122), read by the
// driver's delta-morph pipeline; a target without a weight weighs 0.
struct ZpDMorphAtomicData {
  float* weights;  // owned
  std::uint32_t numWeights;
};

struct ZpAtomic;

// Bytes of delta data per point for a set of flags.
std::uint32_t _zpDMorphPointBytes(std::uint32_t dataFlags);

// The geometry class as this plug-in needs it: its registrations and its
// vertex count (the point runs are checked against it).
struct ZpDMorphGeometryClass {
  ZwClassRegistration registration;
  std::int32_t (*numVertices)(const ZpGeometry* geometry);
};

// Registers the engine plug-in, the geometry extension and its stream
// callbacks; true when all three succeed.
bool _zpDMorphPluginAttachTo(const ZpDMorphGeometryClass& geometries);
// The framework's attach of the plug-in on the engine's geometry class, and
// of the weights on its atomic class.
bool TULM_ZpDMorphPluginAttach();

// Registers the atomic weights; true on success.
bool _zpDMorphAtomicAttachTo(const ZwClassRegistration& atomics);
// Sets the weight of target `index` (the array grows as needed); null
// without the extension or memory.
ZpAtomic* ZpDMorphAtomicSetWeight(ZpAtomic* atomic, std::uint32_t index, float weight);
float ZpDMorphAtomicGetWeight(const ZpAtomic* atomic, std::uint32_t index);

ZpGeometry* ZpDMorphGeometryCreateDMorphTargets(ZpGeometry* geometry, std::uint32_t count);
ZpGeometry* ZpDMorphGeometryDestroyDMorphTargets(ZpGeometry* geometry);
ZpGeometry* ZpDMorphGeometryRemoveDMorphTarget(ZpGeometry* geometry, std::uint32_t index);
std::uint32_t ZpDMorphGeometryGetNumDMorphTargets(const ZpGeometry* geometry);
// The geometry's record, or null.
ZpDMorphGeometryData* _zpDMorphGeometryData(const ZpGeometry* geometry);

// Extension callbacks.
void* DMorphGeometryCtor(void* geometry, std::int32_t offset, std::int32_t size);
void* DMorphGeometryDtor(void* geometry, std::int32_t offset, std::int32_t size);
void* DMorphGeometryCopy(void* dst, const void* src, std::int32_t offset, std::int32_t size);
// Reads chunk 0x122. A payload whose counts, lengths or point runs do not fit
// (the runs must deliver exactly the number of points within the geometry's
// vertices) leaves the geometry without delta-morph data; the stream is left
// at the sub-chunk's end and returned, so the geometry loads without it.
ZwStream* DMorphGeometryStreamRead(ZwStream* stream, std::int32_t length, void* geometry, std::int32_t offset,
                                   std::int32_t size);
// Writing delta-morph chunks is not part of this system: both stop the program.
ZwStream* DMorphGeometryStreamWrite(ZwStream* stream, std::int32_t length, const void* geometry, std::int32_t offset,
                                    std::int32_t size);
std::int32_t DMorphGeometryStreamSize(const void* geometry, std::int32_t offset, std::int32_t size);

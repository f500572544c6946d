/*
 * Puts a one-word marker on geometries and world sectors and answers whether such an object counts
 * as instanced. The marker starts at 1, the stream read callback sets it to 0, and the two query
 * functions test it together with the native flag. Both classes share the same callbacks, because
 * each call receives the offset to work at; the two globals keep those offsets for the queries.
 */
#include "framework/core/graphics/instanced_plugin.h"

#include "engine/core/chunk_payload_reader.h"
#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/world.h"

namespace TULM::Framework {

// Until attachment gives a positive offset, Marked fails its first test and the queries answer
// false.
std::int32_t g_iInstancedGeometryOffset = -1;
std::int32_t g_iInstancedSectorOffset = -1;

namespace {

constexpr std::uint32_t kNativeFlag = 0x01000000;

// Starting at 1 means an object whose chunk is never read does not count as instanced.
void* Construct(void* object, std::int32_t offset, std::int32_t) {
  *_zwPluginData<std::uint32_t>(object, offset) = 1;
  return object;
}

// A copy keeps the marker of its source, so a copy of a marked object is marked too.
void* Copy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *_zwPluginData<std::uint32_t>(dst, offset) = *_zwPluginData<std::uint32_t>(src, offset);
  return dst;
}

// The offset test must come first: with -1 the read would land just before the object.
bool Marked(const void* object, std::int32_t offset) {
  return offset > 0 && (*_zwPluginData<std::uint32_t>(object, offset) & 1u) == 0;
}

}  // namespace

// A payload that is not empty is skipped; the marker is cleared either way.
ZwStream* InstancedPlugin_Read(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset,
                               std::int32_t) {
  *_zwPluginData<std::uint32_t>(object, offset) = 0;
  ZwChunkPayloadReader in(stream, length);
  return in.Finish();
}

// Writes no bytes, which has to agree with the 0 from InstancedPlugin_GetSize; change the two
// together.
ZwStream* InstancedPlugin_Write(ZwStream* stream, std::int32_t, const void*, std::int32_t, std::int32_t) {
  return stream;
}

std::int32_t InstancedPlugin_GetSize(const void*, std::int32_t, std::int32_t) { return 0; }

bool InstancedPlugin_Attach() {
  constexpr auto kSize = static_cast<std::int32_t>(sizeof(std::uint32_t));
  g_iInstancedGeometryOffset = ZpGeometryRegisterPlugin(kSize, kInstancedPluginID, &Construct, nullptr, &Copy);
  _zwEngineResetOffsetAtTerm(&g_iInstancedGeometryOffset);
  // The result is held in a bool, so a failure here does not stop the sector registrations below.
  const bool geometryStream = ZpGeometryRegisterPluginStream(kInstancedPluginID, &InstancedPlugin_Read,
                                                             &InstancedPlugin_Write, &InstancedPlugin_GetSize) > 0;
  g_iInstancedSectorOffset = ZpWorldSectorRegisterPlugin(kSize, kInstancedPluginID, &Construct, nullptr, &Copy);
  _zwEngineResetOffsetAtTerm(&g_iInstancedSectorOffset);
  const bool sectorStream = ZpWorldSectorRegisterPluginStream(kInstancedPluginID, &InstancedPlugin_Read,
                                                              &InstancedPlugin_Write, &InstancedPlugin_GetSize) > 0;
  return g_iInstancedGeometryOffset > 0 && geometryStream && g_iInstancedSectorOffset > 0 && sectorStream;
}

bool InstancedPlugin_InstancedGeom(const ZpGeometry* geometry) {
  return geometry != nullptr && (geometry->flags & kNativeFlag) != 0 && Marked(geometry, g_iInstancedGeometryOffset);
}

bool InstancedPlugin_InstancedSector(const ZpWorldSector* sector) {
  // A null sector, or one for which no world is found, ends as false.
  const ZpWorld* world = sector != nullptr ? ZpWorldSectorGetWorld(sector) : nullptr;
  return world != nullptr && (world->flags & kNativeFlag) != 0 && Marked(sector, g_iInstancedSectorOffset);
}

}  // namespace TULM::Framework

#pragma once
// The instanced marker (plug-in 0xC320): one word per geometry and per world
// sector, 1 when made and 0 once its (empty) sub-chunk was read, so that only
// native data written as instanced counts as instanced.
#include <cstdint>

struct ZwStream;
struct ZpGeometry;
struct ZpWorldSector;

namespace TULM::Framework {

inline constexpr std::uint32_t kInstancedPluginID = 0xC320;

extern std::int32_t g_iInstancedGeometryOffset;
extern std::int32_t g_iInstancedSectorOffset;

// Registers both extensions and both streams; true when all four registered.
bool InstancedPlugin_Attach();

// The native flag (0x01000000) is set (on the sector's world for a sector)
// and bit 0 of the marker is 0.
bool InstancedPlugin_InstancedGeom(const ZpGeometry* geometry);
bool InstancedPlugin_InstancedSector(const ZpWorldSector* sector);

// Stream callbacks of both classes: the payload is empty.
ZwStream* InstancedPlugin_Read(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset,
                               std::int32_t size);
ZwStream* InstancedPlugin_Write(ZwStream* stream, std::int32_t length, const void* object, std::int32_t offset,
                                std::int32_t size);
std::int32_t InstancedPlugin_GetSize(const void* object, std::int32_t offset, std::int32_t size);

}  // namespace TULM::Framework

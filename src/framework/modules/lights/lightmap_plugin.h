#pragma once
// The light-map plug-in (0xC32D): one u16 flags word per atomic and per
// material, 0 when made, copied with its object, read from and written to a
// nested 0xC32D chunk of the object's extension (u16 reserved, u16 flags,
// little-endian). Atomic bit 0x08 doubles the lighting result; material bits
// 0x02 (three-stage light-map combiner) and 0x10 (the x2 stage forms).
#include <cstdint>

struct ZpAtomic;
struct ZpMaterial;
struct ZwStream;
struct ZxPipeline;

namespace TULM {

inline constexpr std::uint32_t kLtMap2PluginID = 0xC32D;
inline constexpr std::uint32_t kLtMap2ChunkSize = 4;
inline constexpr std::uint32_t kLtMap2ChunkVersion = 0x37002;
inline constexpr std::uint32_t kLtMap2ChunkBuild = 45;

enum : std::uint16_t {
  LTMAP2_ATOMIC_DOUBLE_LIGHTING = 0x08,
  LTMAP2_MATERIAL_THREE_STAGE = 0x02,
  LTMAP2_MATERIAL_X2_STAGES = 0x10,
};

// Offsets of the flags words; 0 or less until attached (-1 after ZwEngineTerm).
extern std::int32_t g_ZpLtMap2AtomicOffset;
extern std::int32_t g_ZpLtMap2MaterialOffset;

// Registers the engine part and the atomic and material extensions with
// their streams; always reports success.
bool ZpLtMap2PluginAttach();
// The engine's default atomic pipeline (atomics with non-zero flags take it).
ZxPipeline* ZpLtMap2GetAtomicPipeline();
// Creates nothing; true.
bool ZpLtMap2CreateLightmapPipelines();

// The flags words, null while the plug-in is not attached.
std::uint16_t* ZpLtMap2AtomicFlags(ZpAtomic* atomic);
std::uint16_t* ZpLtMap2MaterialFlags(ZpMaterial* material);

// The stream forms of one flags word, as the extension callbacks use them:
// reading finds a nested chunk and leaves `flags` as it was without one
// (still succeeding); writing writes nothing for 0; the size is 16 for
// non-zero flags and 0 otherwise.
bool ZpLtMap2ReadFlags(ZwStream* stream, std::int32_t length, std::uint16_t& flags);
ZwStream* ZpLtMap2WriteFlags(ZwStream* stream, std::uint16_t flags);
std::int32_t ZpLtMap2FlagsSize(std::uint16_t flags);

}  // namespace TULM

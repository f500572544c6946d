#pragma once
// Payloads of the engine plug-ins' extension sub-chunks: user data (0x11F),
// delta-morph targets (0x122), and the UV animation material chunk (0x135)
// with its key-frame stream. Each payload goes inside an object's extension
// chunk (type 3) as a sub-chunk of its plug-in id.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace writers {

inline constexpr std::uint32_t kUserDataChunk = 0x11F;
inline constexpr std::uint32_t kDeltaMorphChunk = 0x122;
inline constexpr std::uint32_t kUVAnimChunk = 0x135;

// One user-data array: format 1 (ints), 2 (reals) or 3 (strings). Names and
// strings are stored with their terminating zero; a missing one has length 0.
struct UserDataArrayDesc {
  std::optional<std::string> name;
  std::int32_t format = 1;
  std::vector<std::int32_t> ints;
  std::vector<float> reals;
  std::vector<std::optional<std::string>> strings;
};

std::vector<std::uint8_t> WriteUserDataPayload(const std::vector<UserDataArrayDesc>& arrays);

// One delta-morph target. Flags pick the arrays stored: 0x2 positions,
// 0x10 normals, 0x8 pre-lit colours, 0x4 texture coordinates; each array
// holds numPoints entries (the writer stores exactly what it is given).
struct DeltaMorphTargetDesc {
  std::optional<std::string> name;  // stored with its terminating zero
  std::uint32_t flags = 0x2;
  std::uint32_t secondWord = 0;
  std::vector<std::uint8_t> pointRuns;
  std::uint32_t numPoints = 0;
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<std::uint8_t, 4>> preLitColours;
  std::vector<std::array<float, 2>> texCoords;
  std::array<float, 4> boundingSphere{0, 0, 0, 1};
};

std::vector<std::uint8_t> WriteDeltaMorphPayload(const std::vector<DeltaMorphTargetDesc>& targets);

// Point runs that mark the given sorted vertex indices, each run at most 127.
std::vector<std::uint8_t> DeltaMorphPointRuns(const std::vector<std::uint32_t>& vertices);

// The material chunk 0x135: a struct chunk with the slot mask and, for each
// slot in use (up to eight), its animation's 32-byte name.
std::vector<std::uint8_t> WriteUVAnimMaterialPayload(const std::array<std::optional<std::string>, 8>& slots);

// A UV animation's key-frame stream: a zero word, the 32-byte name and eight
// node-to-UV-transform entries, then per key frame the time, six values and
// the index of its previous key frame (-1 for none).
struct UVAnimKeyFrameDesc {
  float time = 0;
  std::array<float, 6> values{};
  std::int32_t previous = -1;
};
struct UVAnimStreamDesc {
  std::string name;
  std::array<std::uint32_t, 8> uvChannelOfNode{};
  std::vector<UVAnimKeyFrameDesc> keyFrames;
};

std::vector<std::uint8_t> WriteUVAnimKeyFrameStream(const UVAnimStreamDesc& animation);

inline constexpr std::uint32_t kInstancedMarkerChunk = 0xC320;
inline constexpr std::uint32_t kLightMapChunk = 0xC32D;

// The instanced marker's payload (0xC320, of a geometry or world sector):
// empty.
std::vector<std::uint8_t> WriteInstancedMarkerPayload();

// The light-map flags' payload (0xC32D, of an atomic or material): nothing
// for flags 0, else a nested chunk 0xC32D (version 0x37002, build 45) of
// u16 reserved 0 and u16 flags.
std::vector<std::uint8_t> WriteLightMapPayload(std::uint16_t flags);

// An extension chunk (type 3) holding the given sub-chunks in order.
struct SubChunk {
  std::uint32_t type;
  std::vector<std::uint8_t> payload;
};
std::vector<std::uint8_t> WriteExtensionChunk(const std::vector<SubChunk>& subChunks);

}  // namespace writers

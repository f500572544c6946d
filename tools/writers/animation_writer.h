#pragma once
// Streamed animations of the animation toolkit: chunk 0x1B with the version
// 0x100, the scheme's type id, the key-frame count, flags and duration, then
// the scheme's own key-frame data.
#include <cstdint>
#include <vector>

namespace writers {

inline constexpr std::uint32_t kAnimationChunk = 0x1B;
inline constexpr std::uint32_t kAnimationStreamVersion = 0x100;

struct AnimationDesc {
  std::uint32_t version = kAnimationStreamVersion;
  std::int32_t typeID = 0;
  std::int32_t numFrames = 0;
  std::int32_t flags = 0;
  float duration = 0;
  std::vector<std::uint8_t> keyFrameData;  // the scheme's bytes, as they are
};

// The payload alone, and the whole chunk (header with version 0x37002,
// build 45, as the engine writes it).
std::vector<std::uint8_t> WriteAnimationPayload(const AnimationDesc& animation);
std::vector<std::uint8_t> WriteAnimationChunk(const AnimationDesc& animation);

}  // namespace writers

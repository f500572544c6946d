#pragma once
// Movie files: a sequence of chunks, each a 4-byte id (a four-character code
// matched in file byte order, 'MVhd' = the bytes 4D 56 68 64), a little-endian
// u32 size counting the 8-byte chunk header, then the payload. The codec
// chunks are the movie header 'MVhd', key frames 'MV0K' and delta frames
// 'MV0F'; a frame chunk's payload is one VP6 frame. Other ids whose first
// byte is 'M' belong to the video path and are dropped there; ids beginning
// with "SC" are sound chunks of the sound library's stream format.
//
// The layout constants here are shared with the movie writer in tools/.
#include <cstddef>
#include <cstdint>

namespace MIRL {

inline constexpr std::uint32_t kMovieChunkHeaderSize = 8;
inline constexpr std::uint32_t kMovieChunkHeader = 0x4D566864;      // 'MVhd'
inline constexpr std::uint32_t kMovieChunkKeyFrame = 0x4D56304B;    // 'MV0K'
inline constexpr std::uint32_t kMovieChunkDeltaFrame = 0x4D563046;  // 'MV0F'

// Fields of 'MVhd', offsets from the chunk start, little-endian.
inline constexpr std::uint32_t kMovieHeaderWidthOffset = 12;       // u16
inline constexpr std::uint32_t kMovieHeaderHeightOffset = 14;      // u16
inline constexpr std::uint32_t kMovieHeaderRateNumOffset = 24;     // u32
inline constexpr std::uint32_t kMovieHeaderRateDenomOffset = 28;   // u16
inline constexpr std::uint32_t kMovieHeaderMinSize = 30;

// Stream-library filters over the chunk id as that library reads it (the
// first four bytes as a little-endian word).
inline constexpr std::uint32_t kVideoFilterMask = 0xFF;
inline constexpr std::uint32_t kVideoFilterValue = 0x4D;    // first byte 'M'
inline constexpr std::uint32_t kSoundFilterMask = 0xFFFF;
inline constexpr std::uint32_t kSoundFilterValue = 0x4353;  // first bytes 'S' 'C'

// A chunk id as matched against the codes above (file byte order).
inline std::uint32_t MovieChunkId(const void* chunk) {
  const auto* b = static_cast<const std::uint8_t*>(chunk);
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

// The size word of a chunk header (little-endian).
inline std::uint32_t MovieChunkSize(const void* chunk) {
  const auto* b = static_cast<const std::uint8_t*>(chunk);
  return static_cast<std::uint32_t>(b[4]) | static_cast<std::uint32_t>(b[5]) << 8 |
         static_cast<std::uint32_t>(b[6]) << 16 | static_cast<std::uint32_t>(b[7]) << 24;
}

enum class MovieChunkKind {
  Header,      // 'MVhd'
  KeyFrame,    // 'MV0K'
  DeltaFrame,  // 'MV0F'
  OtherVideo,  // any other id beginning with 'M': reaches the video path unused
  Sound,       // ids beginning with "SC"
  Other,       // not delivered
};

MovieChunkKind ClassifyMovieChunk(std::uint32_t id);
bool IsMovieCodecChunk(std::uint32_t id);

struct MovieHeaderInfo {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t rateNumerator = 0;
  std::uint16_t rateDenominator = 0;

  float FrameRate() const {
    return rateDenominator == 0 ? 0.0f : static_cast<float>(rateNumerator) / static_cast<float>(rateDenominator);
  }
};

// Reads an 'MVhd' chunk of `size` bytes (its header included). Refuses a
// chunk of another id, one too short for its fields or whose size word
// disagrees with `size`, a zero width or height and a zero frame-rate
// denominator; `error` then names the fault.
bool ReadMovieHeader(const void* chunk, std::size_t size, MovieHeaderInfo* out, const char** error);

// What a whole movie file holds.
struct MovieFileSummary {
  MovieHeaderInfo header;
  std::uint32_t chunks = 0;
  std::uint32_t keyFrames = 0;
  std::uint32_t deltaFrames = 0;
  std::uint32_t otherVideo = 0;
  std::uint32_t sound = 0;
  std::uint32_t other = 0;
  std::uint64_t soundBytes = 0;
  std::uint32_t largestFrame = 0;  // largest frame payload in bytes
};

// Walks every chunk of a movie file held in memory. Refuses a chunk whose
// size is below its header or runs past the data, a file whose first codec
// chunk is not a valid 'MVhd', and a second 'MVhd'.
bool SummarizeMovie(const std::uint8_t* data, std::size_t size, MovieFileSummary* out, const char** error);

}  // namespace MIRL

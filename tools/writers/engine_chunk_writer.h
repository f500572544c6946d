#pragma once
// Builds engine binary chunk streams: 12-byte little-endian headers {type,
// length, stamp} with the library version packed into the stamp, nested
// chunks whose lengths are filled in when they end, and little-endian payload
// words.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace writers {

class EngineChunkWriter {
 public:
  static constexpr std::uint32_t kDefaultVersion = 0x36003;
  static constexpr std::uint32_t kDefaultBuild = 0xFFFF;

  // Stamp of a library version (20 bits, such as 0x36003) and a build number.
  static std::uint32_t PackStamp(std::uint32_t version, std::uint32_t build);

  // Opens a chunk; its length is the bytes written until the matching End.
  EngineChunkWriter& Begin(std::uint32_t type, std::uint32_t version = kDefaultVersion,
                           std::uint32_t build = kDefaultBuild);
  EngineChunkWriter& End();

  // A whole chunk with the given payload.
  EngineChunkWriter& Chunk(std::uint32_t type, const void* payload, std::size_t bytes,
                           std::uint32_t version = kDefaultVersion, std::uint32_t build = kDefaultBuild);
  EngineChunkWriter& Chunk(std::uint32_t type, const std::vector<std::uint8_t>& payload,
                           std::uint32_t version = kDefaultVersion, std::uint32_t build = kDefaultBuild);

  // A header written as given, for data that does not match what follows.
  EngineChunkWriter& RawHeader(std::uint32_t type, std::uint32_t length, std::uint32_t stamp);

  EngineChunkWriter& U8(std::uint8_t value);
  EngineChunkWriter& U16(std::uint16_t value);
  EngineChunkWriter& U32(std::uint32_t value);
  EngineChunkWriter& F32(float value);
  EngineChunkWriter& Bytes(const void* data, std::size_t bytes);
  EngineChunkWriter& Text(std::string_view text);  // the characters, no terminator

  // Bytes written so far; every opened chunk must have ended.
  const std::vector<std::uint8_t>& Data() const;
  std::size_t Size() const { return bytes_.size(); }
  bool Complete() const { return open_.empty(); }

 private:
  void PutU32At(std::size_t at, std::uint32_t value);

  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> open_;  // offsets of the headers of chunks not yet ended
};

// Writes `data` to a file; false when it cannot be written whole.
bool WriteFileBytes(const char* path, const std::vector<std::uint8_t>& data);

}  // namespace writers

namespace writers {

// One texture of a dictionary, in the provisional native-texture form that the
// test devices read (the graphics driver owns the console's real form). Chunk
// 0x15 holds a structure chunk {u32 platform 11, u32 filterAddressing,
// char name[32], char mask[32], u32 raster flags, i32 width, i32 height,
// i32 depth, u32 pixel bytes, pixels} and then an extension chunk.
struct NativeTextureDesc {
  std::string_view name;
  std::string_view mask;
  std::uint32_t filterAddressing = 0x1101;
  std::uint32_t rasterFlags = 4;  // raster type 4 (texture)
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::int32_t depth = 32;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> extension;  // payload of the texture's extension chunk
};

inline constexpr std::uint32_t kNativeTexturePlatform = 11;
inline constexpr std::uint32_t kNativeTextureFixedBytes = 4 + 4 + 32 + 32 + 4 * 5;

struct TextureDictionaryDesc {
  std::uint16_t deviceId = 11;
  std::vector<NativeTextureDesc> textures;
  std::vector<std::uint8_t> extension;  // payload of the dictionary's extension chunk
};

// A whole chunk 0x16.
std::vector<std::uint8_t> WriteTextureDictionary(const TextureDictionaryDesc& dictionary,
                                                 std::uint32_t version = EngineChunkWriter::kDefaultVersion);

// The fixed part of a provisional native-texture structure payload.
struct NativeTextureInfo {
  std::uint32_t platform;
  std::uint32_t filterAddressing;
  char name[33];
  char mask[33];
  std::uint32_t rasterFlags;
  std::int32_t width;
  std::int32_t height;
  std::int32_t depth;
  std::uint32_t pixelBytes;
};

// Parses the fixed part; false when `bytes` is too short or the pixel count
// does not fit what follows. Names are terminated within 32 characters.
bool ParseNativeTextureInfo(const std::uint8_t* payload, std::size_t bytes, NativeTextureInfo* info);

}  // namespace writers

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

// One texture of a dictionary: chunk 0x15 holds the display device's native
// texture structure chunk (platform 6, big-endian, see gx_texture_writer.h)
// and then the texture's extension chunk. `pixels` are the texels as the
// chip keeps them (all levels, tiled); `rasterFlags` gives the raster format
// byte and type in its low 16 bits.
struct NativeTextureDesc {
  std::string_view name;
  std::string_view mask;
  std::uint32_t filterAddressing = 0x1101;
  std::uint32_t rasterFlags = 4;  // raster type 4 (texture)
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::int32_t depth = 32;
  std::uint8_t levels = 1;
  std::uint8_t gxFormat = 6;  // the chip's RGBA8
  std::uint8_t tlutFormat = 0;
  std::uint32_t hasAlpha = 0;
  std::vector<std::uint8_t> palette;  // written when the format flags have a palette bit
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> extension;  // payload of the texture's extension chunk
};

inline constexpr std::uint32_t kNativeTexturePlatform = 6;
// The structure payload up to the palette: texture and raster headers.
inline constexpr std::uint32_t kNativeTextureFixedBytes = 88 + 16;

struct TextureDictionaryDesc {
  std::uint16_t deviceId = 11;
  std::vector<NativeTextureDesc> textures;
  std::vector<std::uint8_t> extension;  // payload of the dictionary's extension chunk
};

// A whole chunk 0x16.
std::vector<std::uint8_t> WriteTextureDictionary(const TextureDictionaryDesc& dictionary,
                                                 std::uint32_t version = EngineChunkWriter::kDefaultVersion);
// A whole chunk 0x16 of one 8888 texture in the chip's RGBA8 (filter 2, U and
// V wrap, with alpha) of width x height texels, from one 0xRRGGBBAA word per
// texel, rows from the top; the texels are tiled as the chip keeps them.
std::vector<std::uint8_t> WriteRgbaTextureDictionary(std::string_view name, std::int32_t width, std::int32_t height,
                                                     const std::vector<std::uint32_t>& rgba);

// What a native texture structure payload says.
struct NativeTextureInfo {
  std::uint32_t platform;
  std::uint32_t filterAddressing;
  std::uint32_t maxAniso;
  std::uint32_t biasClamp;
  std::uint32_t edgeLod;
  float lodBias;
  char name[33];
  char mask[33];
  std::uint32_t rasterFlags;  // raster format byte << 8 | raster type
  std::int32_t width;
  std::int32_t height;
  std::int32_t depth;
  std::uint32_t levels;
  std::uint32_t gxFormat;
  std::uint32_t tlutFormat;
  std::uint32_t hasAlpha;
  std::uint32_t paletteBytes;  // 2 x 2^depth with a palette bit, else 0
  std::uint32_t pixelBytes;    // the texel count (ParseNativeTextureInfo only)
};

// Parses the kNativeTextureFixedBytes headers; false for a palette bit on a
// depth above 8. Names are terminated within 32 characters.
bool ParseNativeTextureHeader(const std::uint8_t* header, NativeTextureInfo* info);
// Parses a whole payload: the headers, then the palette and the texel count,
// which must account for exactly the bytes that follow; false otherwise.
bool ParseNativeTextureInfo(const std::uint8_t* payload, std::size_t bytes, NativeTextureInfo* info);

}  // namespace writers

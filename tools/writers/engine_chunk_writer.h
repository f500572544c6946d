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

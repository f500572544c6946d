#pragma once
// Writer of sarncore chunk data: little-endian chunks {type, size counting
// the 8-byte header} followed by their payloads, and a reader of the chunk
// list for tools. The writer is inline so that tests of any subsystem can
// build their fixtures with it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillmoor::writers {

inline constexpr std::size_t kChunkHeaderSize = 8;
inline constexpr std::uint32_t kChunkMaxSize = 0x1000000;  // sizes stay below 16 MiB

class ChunkFileWriter {
 public:
  // A chunk {type, 8 + size} with the payload.
  ChunkFileWriter& Add(std::uint32_t type, const void* payload, std::size_t size) {
    return AddRaw(type, static_cast<std::uint32_t>(size + kChunkHeaderSize), payload, size);
  }
  ChunkFileWriter& Add(std::uint32_t type, const std::vector<std::uint8_t>& payload) {
    return Add(type, payload.data(), payload.size());
  }
  // A chunk of `size` payload bytes of FillByte(seed, i).
  ChunkFileWriter& AddFilled(std::uint32_t type, std::size_t size, std::uint32_t seed) {
    Put32(type);
    Put32(static_cast<std::uint32_t>(size + kChunkHeaderSize));
    for (std::size_t i = 0; i < size; ++i) m_bytes.push_back(FillByte(seed, i));
    return *this;
  }
  // A header with any size word, then the payload as given (corrupt data).
  ChunkFileWriter& AddRaw(std::uint32_t type, std::uint32_t sizeWord, const void* payload, std::size_t size) {
    Put32(type);
    Put32(sizeWord);
    return AddBytes(payload, size);
  }
  // Bytes outside any chunk.
  ChunkFileWriter& AddBytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (p) m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
  }

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
  std::size_t Size() const { return m_bytes.size(); }
  // False when the file cannot be written.
  bool WriteFile(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = m_bytes.empty() || std::fwrite(m_bytes.data(), 1, m_bytes.size(), f) == m_bytes.size();
    return std::fclose(f) == 0 && ok;
  }

  // Payload byte i of AddFilled(seed): a pattern that differs between
  // chunks, so a consumer can check it got each chunk whole.
  static std::uint8_t FillByte(std::uint32_t seed, std::size_t i) {
    return static_cast<std::uint8_t>((seed * 131u) ^ (i * 7u) ^ (i >> 8));
  }

 private:
  void Put32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> m_bytes;
};

inline std::uint32_t ReadChunkWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct ChunkInfo {
  std::size_t offset;
  std::uint32_t type;
  std::uint32_t size;
};

enum class ChunkListError {
  None,
  ShortHeader,   // fewer than 8 bytes left for a header
  SizeTooSmall,  // below the header
  SizeTooLarge,  // 16 MiB or more
  PastEnd,       // the chunk runs past the data
};

struct ChunkList {
  std::vector<ChunkInfo> chunks;
  ChunkListError error = ChunkListError::None;
  std::size_t errorOffset = 0;
  std::uint32_t errorSize = 0;
  bool endFound = false;
};

// The chunks of the data in order; stops at the first chunk of type `endId`
// when `stopAtEnd` is set, or at the first problem.
ChunkList ListChunks(const std::uint8_t* data, std::size_t size, bool stopAtEnd = false, std::uint32_t endId = 0);

}  // namespace quillmoor::writers

#include "engine_chunk_writer.h"

#include <cstdio>
#include <cstring>

namespace writers {

std::uint32_t EngineChunkWriter::PackStamp(std::uint32_t version, std::uint32_t build) {
  return (build & 0xFFFFu) | (version & 0x3Fu) << 16 | ((version - 0x30000u) & 0x3FF00u) << 14;
}

EngineChunkWriter& EngineChunkWriter::Begin(std::uint32_t type, std::uint32_t version, std::uint32_t build) {
  open_.push_back(bytes_.size());
  return RawHeader(type, 0, PackStamp(version, build));
}

EngineChunkWriter& EngineChunkWriter::End() {
  if (open_.empty()) return *this;
  const std::size_t header = open_.back();
  open_.pop_back();
  PutU32At(header + 4, static_cast<std::uint32_t>(bytes_.size() - header - 12));
  return *this;
}

EngineChunkWriter& EngineChunkWriter::Chunk(std::uint32_t type, const void* payload, std::size_t bytes,
                                            std::uint32_t version, std::uint32_t build) {
  RawHeader(type, static_cast<std::uint32_t>(bytes), PackStamp(version, build));
  return Bytes(payload, bytes);
}

EngineChunkWriter& EngineChunkWriter::Chunk(std::uint32_t type, const std::vector<std::uint8_t>& payload,
                                            std::uint32_t version, std::uint32_t build) {
  return Chunk(type, payload.data(), payload.size(), version, build);
}

EngineChunkWriter& EngineChunkWriter::RawHeader(std::uint32_t type, std::uint32_t length, std::uint32_t stamp) {
  U32(type);
  U32(length);
  return U32(stamp);
}

EngineChunkWriter& EngineChunkWriter::U8(std::uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

EngineChunkWriter& EngineChunkWriter::U16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  return *this;
}

EngineChunkWriter& EngineChunkWriter::U32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  return *this;
}

EngineChunkWriter& EngineChunkWriter::F32(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return U32(bits);
}

EngineChunkWriter& EngineChunkWriter::Bytes(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (bytes != 0) bytes_.insert(bytes_.end(), p, p + bytes);
  return *this;
}

EngineChunkWriter& EngineChunkWriter::Text(std::string_view text) { return Bytes(text.data(), text.size()); }

const std::vector<std::uint8_t>& EngineChunkWriter::Data() const { return bytes_; }

void EngineChunkWriter::PutU32At(std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool WriteFileBytes(const char* path, const std::vector<std::uint8_t>& data) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace writers

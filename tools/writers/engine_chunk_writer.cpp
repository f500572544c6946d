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

namespace writers {
namespace {

constexpr std::uint32_t kStruct = 1, kExtension = 3, kNative = 0x15, kDictionary = 0x16;

void Name32(EngineChunkWriter& w, std::string_view name) {
  char field[32] = {};
  if (!name.empty()) std::memcpy(field, name.data(), name.size() < 32 ? name.size() : 32);
  w.Bytes(field, sizeof field);
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> WriteTextureDictionary(const TextureDictionaryDesc& d, std::uint32_t version) {
  EngineChunkWriter w;
  w.Begin(kDictionary, version);
  w.Begin(kStruct, version).U16(static_cast<std::uint16_t>(d.textures.size())).U16(d.deviceId).End();
  for (const NativeTextureDesc& t : d.textures) {
    w.Begin(kNative, version);
    w.Begin(kStruct, version)
        .U32(kNativeTexturePlatform)
        .U32(t.filterAddressing);
    Name32(w, t.name);
    Name32(w, t.mask);
    w.U32(t.rasterFlags)
        .U32(static_cast<std::uint32_t>(t.width))
        .U32(static_cast<std::uint32_t>(t.height))
        .U32(static_cast<std::uint32_t>(t.depth))
        .U32(static_cast<std::uint32_t>(t.pixels.size()))
        .Bytes(t.pixels.data(), t.pixels.size())
        .End();
    w.Chunk(kExtension, t.extension, version);
    w.End();
  }
  w.Chunk(kExtension, d.extension, version);
  w.End();
  return w.Data();
}

bool ParseNativeTextureInfo(const std::uint8_t* p, std::size_t bytes, NativeTextureInfo* info) {
  if (bytes < kNativeTextureFixedBytes) return false;
  info->platform = Le32(p);
  info->filterAddressing = Le32(p + 4);
  std::memcpy(info->name, p + 8, 32);
  info->name[32] = '\0';
  std::memcpy(info->mask, p + 40, 32);
  info->mask[32] = '\0';
  info->rasterFlags = Le32(p + 72);
  info->width = static_cast<std::int32_t>(Le32(p + 76));
  info->height = static_cast<std::int32_t>(Le32(p + 80));
  info->depth = static_cast<std::int32_t>(Le32(p + 84));
  info->pixelBytes = Le32(p + 88);
  return info->pixelBytes <= bytes - kNativeTextureFixedBytes;
}

}  // namespace writers

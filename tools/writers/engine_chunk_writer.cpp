/*
 * Builds engine chunk streams in memory, and on top of them writes texture dictionaries and reads
 * native texture structures. The writer appends to one byte vector; Begin pushes a header's offset
 * on a stack and End pops it to patch the length, so the two must nest like brackets.
 * WriteTextureDictionary passes its descriptions to GxNativeTextureChunk and wraps the returned
 * bytes in chunks. The writer's own words are little-endian, while the texture structure the
 * parsers read is big-endian.
 */
#include "engine_chunk_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gx_texture_writer.h"
#include "itxd_writer.h"

namespace writers {

// The build takes the low 16 bits, the version's low six bits go to bits 16 to 21, and the version
// less 0x30000 fills the top ten. Version 0x36003 with build 0xFFFF gives 0xFFFF | 0x30000 |
// 0x6000 << 14 = 0x1803FFFF. Bits 6 and 7 of the version are dropped.
std::uint32_t EngineChunkWriter::PackStamp(std::uint32_t version, std::uint32_t build) {
  return (build & 0xFFFFu) | (version & 0x3Fu) << 16 | ((version - 0x30000u) & 0x3FF00u) << 14;
}

EngineChunkWriter& EngineChunkWriter::Begin(std::uint32_t type, std::uint32_t version, std::uint32_t build) {
  // The offset is taken before the header is appended, so End finds the length word at offset + 4;
  // the 0 written below holds its place.
  open_.push_back(bytes_.size());
  return RawHeader(type, 0, PackStamp(version, build));
}

// Closes the innermost open chunk and does nothing when none is open. The length leaves out the
// chunk's own 12-byte header but counts nested chunks with theirs: a header at 12 in a 32-byte
// buffer gets 32 - 12 - 12 = 8.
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
  // An empty vector may hand over a null pointer, so p is left alone when the count is zero.
  if (bytes != 0) bytes_.insert(bytes_.end(), p, p + bytes);
  return *this;
}

EngineChunkWriter& EngineChunkWriter::Text(std::string_view text) { return Bytes(text.data(), text.size()); }

const std::vector<std::uint8_t>& EngineChunkWriter::Data() const { return bytes_; }

// Overwrites bytes already in the buffer; at + 4 must not pass its end.
void EngineChunkWriter::PutU32At(std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool WriteFileBytes(const char* path, const std::vector<std::uint8_t>& data) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose stands first so that the file is closed even after a short write, and its result counts
  // because buffered bytes can still fail to reach the disk here. A failure may leave a partial
  // file.
  return std::fclose(f) == 0 && ok;
}

}  // namespace writers

namespace writers {
namespace {

constexpr std::uint32_t kStruct = 1, kExtension = 3, kNative = 0x15, kDictionary = 0x16;

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

std::vector<std::uint8_t> WriteTextureDictionary(const TextureDictionaryDesc& d, std::uint32_t version) {
  EngineChunkWriter w;
  w.Begin(kDictionary, version);
  w.Begin(kStruct, version).U16(static_cast<std::uint16_t>(d.textures.size())).U16(d.deviceId).End();
  for (const NativeTextureDesc& t : d.textures) {
    GxNativeTextureDesc gx;
    gx.filterAddressing = t.filterAddressing;
    gx.name = std::string(t.name);
    gx.mask = std::string(t.mask);
    gx.formatFlags = t.rasterFlags & 0xFFFFu;
    gx.width = static_cast<std::uint16_t>(t.width);
    gx.height = static_cast<std::uint16_t>(t.height);
    gx.depth = static_cast<std::uint8_t>(t.depth);
    gx.levels = t.levels;
    gx.gxFormat = t.gxFormat;
    gx.tlutFormat = t.tlutFormat;
    gx.hasAlpha = t.hasAlpha;
    gx.palette = t.palette;
    gx.texels = t.pixels;
    gx.version = version;
    const std::vector<std::uint8_t> structure = GxNativeTextureChunk(gx);
    w.Begin(kNative, version);
    // The structure goes in as returned, with no header added here.
    w.Bytes(structure.data(), structure.size());
    w.Chunk(kExtension, t.extension, version);
    w.End();
  }
  w.Chunk(kExtension, d.extension, version);
  w.End();
  return w.Data();
}

std::vector<std::uint8_t> WriteRgbaTextureDictionary(std::string_view name, std::int32_t width, std::int32_t height,
                                                     const std::vector<std::uint32_t>& rgba) {
  const quillmoor::writers::ItxdTextureDesc tiled =
      quillmoor::writers::ItxdRgbaTexture(std::string(name), width, height, rgba);
  TextureDictionaryDesc d;
  NativeTextureDesc t;
  // This is a view of the caller's characters; WriteTextureDictionary copies them into a
  // std::string before it returns.
  t.name = name;
  t.filterAddressing = 0x1102;
  t.rasterFlags = 0x05 << 8 | 4;  // 8888 texture
  t.width = width;
  t.height = height;
  t.depth = 32;
  t.gxFormat = 6;  // the chip's RGBA8
  t.hasAlpha = 1;
  t.pixels = tiled.texels;
  d.textures.push_back(t);
  return WriteTextureDictionary(d);
}

// Reads kNativeTextureFixedBytes from p without a length check, so the caller must guarantee them.
bool ParseNativeTextureHeader(const std::uint8_t* p, NativeTextureInfo* info) {
  info->platform = Be32(p);
  info->filterAddressing = Be32(p + 4);
  info->maxAniso = Be32(p + 8);
  info->biasClamp = Be32(p + 12);
  info->edgeLod = Be32(p + 16);
  const std::uint32_t bias = Be32(p + 20);
  std::memcpy(&info->lodBias, &bias, 4);
  std::memcpy(info->name, p + 24, 32);
  info->name[32] = '\0';
  std::memcpy(info->mask, p + 56, 32);
  info->mask[32] = '\0';
  info->rasterFlags = Be32(p + 88);
  info->width = (p[92] << 8) | p[93];
  info->height = (p[94] << 8) | p[95];
  info->depth = p[96];
  info->levels = p[97];
  info->gxFormat = p[98];
  info->tlutFormat = p[99];
  info->hasAlpha = Be32(p + 100);
  info->paletteBytes = 0;
  info->pixelBytes = 0;
  if ((info->rasterFlags & 0x6000u) != 0) {
    // 2 << depth is two bytes for each of 2^depth entries: 32 at depth 4, 512 at depth 8. On
    // refusal the header fields are already filled in and both byte counts stay 0.
    if (info->depth > 8) return false;
    info->paletteBytes = 2u << info->depth;
  }
  return true;
}

bool ParseNativeTextureInfo(const std::uint8_t* p, std::size_t bytes, NativeTextureInfo* info) {
  if (bytes < kNativeTextureFixedBytes || !ParseNativeTextureHeader(p, info)) return false;
  // The texel count follows the palette: with 512 palette bytes it sits at 104 + 512 = 616 and the
  // texels start at 620.
  const std::size_t countAt = kNativeTextureFixedBytes + info->paletteBytes;
  if (bytes < countAt + 4) return false;
  info->pixelBytes = Be32(p + countAt);
  // The check above keeps this subtraction from wrapping below zero.
  return info->pixelBytes == bytes - countAt - 4;
}

}  // namespace writers

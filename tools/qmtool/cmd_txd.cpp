// qmtool txd: `txd list FILE` lists the textures of a texture dictionary
// (chunk 0x16): the structure's count and device identifier, then each
// texture's name, mask name, raster size, depth, flags, chip format, levels
// and filtering as its native structure (platform 6) gives them; it stops with a message at the first chunk that does
// not fit. `txd sample FILE` writes a small dictionary.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/stream.h"
#include "qmtool/command.h"
#include "writers/engine_chunk_writer.h"
#include "writers/gx_texture_writer.h"

namespace {

constexpr const char* kCmd = "txd";
constexpr std::size_t kHeader = 12;

using Bytes = std::vector<std::uint8_t>;

std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Chunk {
  std::uint32_t type;
  std::size_t payload;  // offset of the payload
  std::size_t length;
  std::uint32_t version;
};

// The chunk header at `at` inside [at, end), or false when it does not fit.
bool ChunkAt(const Bytes& data, std::size_t at, std::size_t end, Chunk* c) {
  if (end < at || end - at < kHeader) return false;
  c->type = LoadLE32(&data[at]);
  c->length = LoadLE32(&data[at + 4]);
  std::uint32_t build;
  _zwStreamUnpackStamp(LoadLE32(&data[at + 8]), &c->version, &build);
  c->payload = at + kHeader;
  return c->length <= end - c->payload;
}

// Finds the next chunk of `type` from `at`, skipping others, inside `end`.
bool FindChunk(const Bytes& data, std::size_t& at, std::size_t end, std::uint32_t type, Chunk* c) {
  while (ChunkAt(data, at, end, c)) {
    at = c->payload + c->length;
    if (c->type == type) return true;
  }
  return false;
}

int List(const Bytes& data, const char* path) {
  std::size_t at = 0;
  Chunk dict;
  if (!FindChunk(data, at, data.size(), zwID_TEXDICTIONARY, &dict)) {
    return qmtool::Fail(kCmd, "%s: no whole texture dictionary chunk (0x16)", path);
  }
  const std::size_t end = dict.payload + dict.length;
  std::size_t pos = dict.payload;
  Chunk s;
  if (!FindChunk(data, pos, end, zwID_STRUCT, &s) || s.length < 4) {
    return qmtool::Fail(kCmd, "%s: the dictionary has no 4-byte structure chunk", path);
  }
  const std::uint32_t word = LoadLE32(&data[s.payload]);
  const unsigned count = word & 0xFFFFu;
  std::printf("texture dictionary: %u texture%s, device %u%s, version 0x%05X\n", count, count == 1 ? "" : "s",
              word >> 16, (word >> 16) == 0 ? " (any)" : "", dict.version);
  for (unsigned i = 0; i < count; ++i) {
    Chunk native;
    if (!FindChunk(data, pos, end, zwID_TEXTURENATIVE, &native)) {
      return qmtool::Fail(kCmd, "%s: texture %u of %u is missing or runs past the dictionary", path, i + 1, count);
    }
    std::size_t inner = native.payload;
    Chunk ts;
    writers::NativeTextureInfo info;
    if (!FindChunk(data, inner, native.payload + native.length, zwID_STRUCT, &ts) ||
        !writers::ParseNativeTextureInfo(&data[ts.payload], ts.length, &info)) {
      std::printf("  %3u  native texture of %zu bytes in a form this tool does not read\n", i + 1, native.length);
      continue;
    }
    std::printf("  %3u  \"%s\"  mask \"%s\"  %d x %d, %d bits, raster flags 0x%04X, GX format 0x%X, "
                "%u level%s, filter/address 0x%04X, %u palette bytes, %u texel bytes%s\n",
                i + 1, info.name, info.mask, info.width, info.height, info.depth, info.rasterFlags, info.gxFormat,
                info.levels, info.levels == 1 ? "" : "s", info.filterAddressing, info.paletteBytes, info.pixelBytes,
                info.platform == writers::kNativeTexturePlatform ? "" : " (not this platform's)");
  }
  Chunk extension;
  if (!FindChunk(data, pos, end, zwID_EXTENSION, &extension)) {
    return qmtool::Fail(kCmd, "%s: the dictionary's extension chunk is missing", path);
  }
  std::printf("dictionary extension: %zu bytes\n", extension.length);
  return 0;
}

int WriteSample(const char* path) {
  writers::TextureDictionaryDesc d;
  d.deviceId = 11;
  const char* names[][2] = {{"wall", "wallmask"}, {"floor", ""}};
  for (auto& n : names) {
    writers::NativeTextureDesc t;
    t.name = n[0];
    t.mask = n[1];
    t.width = 4;
    t.height = 2;
    t.depth = 32;
    t.rasterFlags = 4 | 5 << 8;  // a texture of 8888 texels, the chip's RGBA8 tiles
    t.gxFormat = 6;
    t.pixels.assign(writers::GxTextureLevelBytes(6, 4, 2), 0x7F);
    d.textures.push_back(t);
  }
  const Bytes bytes = writers::WriteTextureDictionary(d);
  if (!qmtool::WriteFile(kCmd, path, bytes.data(), bytes.size())) return 1;
  std::printf("wrote %s\n", path);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "sample") return WriteSample(argv[2]);
  if (argc != 3 || std::string_view(argv[1]) != "list")
    return qmtool::Fail(kCmd, "usage: qmtool txd list FILE | qmtool txd sample FILE");
  Bytes data;
  if (!qmtool::ReadFile(kCmd, argv[2], &data)) return 1;
  return List(data, argv[2]);
}

const qmtool::Command command{kCmd, "list FILE | sample FILE",
                              "list the textures of a texture dictionary, or write a sample one", &Run};

}  // namespace

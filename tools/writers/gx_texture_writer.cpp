/*
 * Builds textures as byte vectors in two separate forms, a big-endian native texture chunk and a
 * little-endian DDS file. The append helpers fix each field's byte order, so the order of the
 * calls is the layout. Neither builder encodes pixels: texels and blocks are copied as given.
 */
#include "gx_texture_writer.h"

#include <cstring>

#include "engine_chunk_writer.h"

namespace writers {
namespace {

void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}
void Be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void Le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The field takes 32 bytes whatever the name's length; at most 31 are copied, so a zero always
// ends it.
void Name(std::vector<std::uint8_t>& out, const std::string& name) {
  std::uint8_t field[32] = {};
  std::memcpy(field, name.data(), name.size() < 31 ? name.size() : 31);
  out.insert(out.end(), field, field + 32);
}

}  // namespace

std::vector<std::uint8_t> GxNativeTextureChunk(const GxNativeTextureDesc& d) {
  std::vector<std::uint8_t> p;
  Be32(p, 6);
  Be32(p, d.filterAddressing);
  Be32(p, d.maxAniso);
  Be32(p, d.biasClamp);
  Be32(p, d.edgeLod);
  std::uint32_t bias;
  // Copies the float's bits so that Be32 can write them in big-endian order; a cast would drop the
  // fraction.
  std::memcpy(&bias, &d.lodBias, 4);
  Be32(p, bias);
  Name(p, d.name);
  Name(p, d.mask);
  Be32(p, d.formatFlags);
  Be16(p, d.width);
  Be16(p, d.height);
  p.push_back(d.depth);
  p.push_back(d.levels);
  p.push_back(d.gxFormat);
  p.push_back(d.tlutFormat);
  Be32(p, d.hasAlpha);
  // Only the texels get a length word; the palette's bytes go in bare and move everything after
  // them.
  if ((d.formatFlags & 0x6000) != 0) p.insert(p.end(), d.palette.begin(), d.palette.end());
  Be32(p, static_cast<std::uint32_t>(d.texels.size()));
  p.insert(p.end(), d.texels.begin(), d.texels.end());
  EngineChunkWriter w;
  w.Chunk(1, p, d.version, d.build);
  return w.Data();
}

std::uint32_t GxTextureLevelBytes(std::uint32_t format, std::uint32_t width, std::uint32_t height) {
  std::uint32_t tw = 4, th = 4, bytes = 32;
  switch (format) {
    case 0x0: case 0x8: case 0xE: tw = 8; th = 8; break;   // I4, C4, CMPR
    case 0x1: case 0x2: case 0x9: tw = 8; break;            // I8, IA4, C8
    case 0x6: bytes = 64; break;                             // RGBA8
    default: break;
  }
  // Partial tiles count as whole ones: a 10 by 10 CMPR level takes 2 * 2 tiles of 32 bytes, 128 in
  // all.
  return ((width + tw - 1) / tw) * ((height + th - 1) / th) * bytes;
}

std::vector<std::uint8_t> DdsFile(const DdsDesc& d) {
  std::vector<std::uint8_t> f = {'D', 'D', 'S', ' '};
  // These 31 words and the four magic bytes make 128 bytes before the blocks; words not set below
  // stay zero.
  std::uint32_t header[31] = {};
  header[0] = 124;
  header[1] = d.flags | (d.mipCount > 0 ? 0x20000u : 0u);
  header[2] = d.height;
  header[3] = d.width;
  header[4] = d.width * d.height / 2;
  header[6] = d.mipCount;
  header[18] = 32;
  header[19] = d.pixelFormatFlags;
  header[20] = d.fourCC;
  header[26] = 0x1000;  // caps: texture
  for (std::uint32_t w : header) Le32(f, w);
  f.insert(f.end(), d.blocks.begin(), d.blocks.end());
  return f;
}

std::vector<std::uint8_t> Dxt1Block(std::uint16_t c0, std::uint16_t c1, const std::uint8_t indices[16]) {
  std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8),
                                 static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c1 >> 8)};
  for (int row = 0; row < 4; ++row) {
    std::uint8_t v = 0;
    // Indices 0, 1, 2, 3 in a row give 0 + 4 + 32 + 192 = 0xE4.
    for (int x = 0; x < 4; ++x) v = static_cast<std::uint8_t>(v | ((indices[row * 4 + x] & 3) << (2 * x)));
    b.push_back(v);
  }
  return b;
}

}  // namespace writers

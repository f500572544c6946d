/*
 * Lays out a texture dictionary as one image in which offsets from its start stand in for
 * pointers. WriteItxd places the header, plugin records and dictionary, then appends each texture
 * with its raster, texels and optional palette, and last joins the textures into a circular doubly
 * linked list. ItxdRgbaTexture prepares a description for it by rearranging plain pixels into
 * tiles.
 */
#include "writers/itxd_writer.h"

#include <cstring>

#include "foundation/hash.h"
#include "framework/core/itxd_resource_format.h"

namespace quillmoor::writers {

namespace F = TULM::ITXDFormat;

namespace {

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
// Rounds up to a multiple of a: 33 becomes 64 for a = 32, while 64 stays.
std::size_t Align(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

}  // namespace

std::vector<std::uint8_t> WriteItxd(const ItxdDesc& desc) {
  // The dictionary follows the plugin records, whose space is reserved but left zero.
  const std::size_t dict = F::kHeaderSize + (std::size_t{desc.nDictPlugins} + desc.nTexPlugins) * F::kPluginRecordSize;
  std::vector<std::uint8_t> out(dict + F::kDictSize, 0);
  Put16(out, 0, desc.deviceID);
  Put16(out, 2, desc.version);
  Put16(out, 4, desc.nDictPlugins);
  Put16(out, 6, desc.nTexPlugins);
  out[dict] = 6;  // the dictionary object's type
  const std::uint32_t head = static_cast<std::uint32_t>(dict + F::kDictListHead);
  // Link positions are collected first because a texture's successor has no position until it is
  // appended.
  std::vector<std::uint32_t> links;
  for (const ItxdTextureDesc& t : desc.textures) {
    // Positions are kept as offsets, not pointers, because later resizes may move the buffer.
    const std::size_t at = Align(out.size(), 32);
    out.resize(at + F::kTextureAndRasterSize, 0);
    const std::size_t ras = at + F::kTextureSize;
    Put32(out, at + F::kTexRaster, static_cast<std::uint32_t>(ras));
    // Copies at most one byte less than the field into zeroed memory, so a long name is cut but
    // still terminated. The hashes below use the full name.
    std::strncpy(reinterpret_cast<char*>(&out[at + F::kTexName]), t.name.c_str(), F::kNameSize - 1);
    std::strncpy(reinterpret_cast<char*>(&out[at + F::kTexMask]), t.mask.c_str(), F::kNameSize - 1);
    Put32(out, at + F::kTexFilterAddressing, t.filterAddressing);
    Put32(out, at + F::kTexRefCount, 1);
    const std::string fq = desc.name + "/" + t.name;
    // A hash of 0 asks for the computed one; any other value is written as given. The second hash
    // covers "dictionary/texture".
    Put32(out, at + F::kTexLeafHash, t.leafHash != 0 ? t.leafHash : TULM::Common::HashString_SDBM(t.name.c_str()));
    Put32(out, at + F::kTexFqHash, t.fqHash != 0 ? t.fqHash : TULM::Common::HashString_SDBM(fq.c_str()));
    // The raster is its own parent.
    Put32(out, ras + F::kRasParent, static_cast<std::uint32_t>(ras));
    Put32(out, ras + F::kRasWidth, static_cast<std::uint32_t>(t.width));
    Put32(out, ras + F::kRasHeight, static_cast<std::uint32_t>(t.height));
    Put32(out, ras + F::kRasDepth, static_cast<std::uint32_t>(t.depth));
    out[ras + F::kRasType] = 4;
    out[ras + F::kRasFormat] = t.format;
    Put32(out, ras + F::kRasFormatWord, t.paletteDepth);
    Put32(out, ras + F::kRasTexelSize, static_cast<std::uint32_t>(t.texels.size()));
    const std::size_t texels = Align(out.size(), 32);
    out.resize(texels + t.texels.size(), 0);
    // With no texels the position equals the buffer's size, so indexing it would be out of range.
    if (!t.texels.empty()) std::memcpy(&out[texels], t.texels.data(), t.texels.size());
    Put32(out, ras + F::kRasPixels, static_cast<std::uint32_t>(texels));
    Put32(out, ras + F::kRasTexel0, static_cast<std::uint32_t>(texels));
    Put32(out, ras + F::kRasTexel1, static_cast<std::uint32_t>(texels));
    // The palette depth decides, not the palette data: at depth 0 a supplied palette is left out.
    if (t.paletteDepth != 0) {
      const std::size_t pal = Align(out.size(), 32);
      out.resize(pal + t.palette.size(), 0);
      if (!t.palette.empty()) std::memcpy(&out[pal], t.palette.data(), t.palette.size());
      Put32(out, ras + F::kRasPalette, static_cast<std::uint32_t>(pal));
      Put32(out, ras + F::kRasPaletteWord, static_cast<std::uint32_t>(pal));
    }
    // The list joins the link fields inside the textures, not the starts of the textures.
    links.push_back(static_cast<std::uint32_t>(at + F::kTexLink));
  }
  // The circular list: head -> first texture -> ... -> head.
  for (std::size_t i = 0; i < links.size(); ++i) {
    // The next link comes first and the previous one 4 bytes later. With two textures, the first
    // points to the second and back to the head, the second to the head and back to the first.
    Put32(out, links[i], i + 1 < links.size() ? links[i + 1] : head);
    Put32(out, links[i] + 4, i > 0 ? links[i - 1] : head);
  }
  // An empty dictionary's head points to itself both ways.
  Put32(out, head, links.empty() ? head : links.front());
  Put32(out, head + 4, links.empty() ? head : links.back());
  return out;
}

ItxdTextureDesc ItxdRgbaTexture(const std::string& name, std::int32_t w, std::int32_t h,
                                const std::vector<std::uint32_t>& rgba) {
  ItxdTextureDesc t;
  t.name = name;
  t.width = w;
  t.height = h;
  t.depth = 32;
  t.format = 0x05;
  // Partial tiles are rounded up: 5x3 pixels need 2x1 tiles, or 128 bytes. Texels outside the
  // picture stay zero.
  const std::int32_t tw = (w + 3) / 4, th = (h + 3) / 4;
  t.texels.assign(static_cast<std::size_t>(tw) * th * 64, 0);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      // Pixels are row by row with red in the top byte and alpha in the lowest; rgba must hold at
      // least w * h of them.
      const std::uint32_t p = rgba[static_cast<std::size_t>(y) * w + x];
      // A tile covers 4x4 pixels in 64 bytes, alpha and red pairs in the first half, green and
      // blue in the second. At width 5, pixel (4, 2) has tile 64 and in 16, so its bytes go to 80,
      // 81, 112 and 113.
      const std::size_t tile = (static_cast<std::size_t>(y / 4) * tw + x / 4) * 64;
      const std::size_t in = static_cast<std::size_t>((y % 4) * 4 + x % 4) * 2;
      t.texels[tile + in] = static_cast<std::uint8_t>(p);             // alpha
      t.texels[tile + in + 1] = static_cast<std::uint8_t>(p >> 24);   // red
      t.texels[tile + 32 + in] = static_cast<std::uint8_t>(p >> 16);  // green
      t.texels[tile + 32 + in + 1] = static_cast<std::uint8_t>(p >> 8);  // blue
    }
  }
  return t;
}

}  // namespace quillmoor::writers

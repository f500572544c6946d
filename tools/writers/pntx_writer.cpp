/*
 * Sizes the whole zero-filled buffer first, then writes header fields, pixels and palette or alpha
 * plane at fixed places in it.
 */
#include "writers/pntx_writer.h"

#include <cstring>

#include "facegen/texturefx/pntx_format.h"

namespace writers {

namespace {

// Stores the high byte first, whatever the host's byte order. The caller must leave four bytes of
// room at the offset, as nothing is checked.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::vector<std::uint8_t> WritePntx(const PntxDesc& d) {
  namespace fx = KZ::TextureFX;
  // Head, pixels padded to 4 bytes, then the palette or the alpha plane.
  const std::size_t dataOffset = fx::kPntxHeaderBytes;
  // Rounds up to a multiple of four: 5 pixel bytes take 8, and the gap stays zero.
  const std::size_t clutAt = dataOffset + (d.pixels.size() + 3) / 4 * 4;
  // A palette wins over an alpha plane when both are given; the copy below makes the same choice.
  const std::size_t clutBytes = !d.palette.empty() ? 2 * d.palette.size() : d.alphaPlane.size();
  std::vector<std::uint8_t> out(clutAt + clutBytes, 0);
  Put32(out, fx::kPntxMagicOffset, d.magic);
  Put32(out, fx::kPntxVersionOffset, d.version);
  Put32(out, fx::kPntxFormatOffset, d.format);
  Put32(out, fx::kPntxFlagsOffset, d.flags);
  Put32(out, fx::kPntxWidthOffset, d.width);
  Put32(out, fx::kPntxHeightOffset, d.height);
  Put32(out, fx::kPntxMipsOffset, d.mips);
  if (!d.pixels.empty()) std::memcpy(out.data() + dataOffset, d.pixels.data(), d.pixels.size());
  for (std::size_t i = 0; i < d.palette.size(); ++i) {
    out[clutAt + 2 * i] = static_cast<std::uint8_t>(d.palette[i] >> 8);
    out[clutAt + 2 * i + 1] = static_cast<std::uint8_t>(d.palette[i]);
  }
  if (d.palette.empty() && !d.alphaPlane.empty()) std::memcpy(out.data() + clutAt, d.alphaPlane.data(), d.alphaPlane.size());
  // An override changes only the stored number; the data stays where it was laid out.
  Put32(out, fx::kPntxDataOffset, d.dataOffset.value_or(static_cast<std::uint32_t>(dataOffset)));
  Put32(out, fx::kPntxClutOffset, d.clutOffset.value_or(clutBytes != 0 ? static_cast<std::uint32_t>(clutAt) : 0));
  return out;
}

}  // namespace writers

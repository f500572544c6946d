#include "writers/pntx_writer.h"

#include "facegen/texturefx/pntx_format.h"

namespace writers {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::vector<std::uint8_t> WritePntx(const PntxDesc& d) {
  namespace fx = KZ::TextureFX;
  std::vector<std::uint8_t> out(fx::kPntxHeaderBytes, 0);
  Put32(out, fx::kPntxMagicOffset, d.magic);
  Put32(out, fx::kPntxVersionOffset, d.version);
  Put32(out, fx::kPntxFormatOffset, d.format);
  Put32(out, fx::kPntxFlagsOffset, d.flags);
  Put32(out, fx::kPntxWidthOffset, d.width);
  Put32(out, fx::kPntxHeightOffset, d.height);
  Put32(out, fx::kPntxMipsOffset, d.mips);
  const std::uint32_t dataOffset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), d.pixels.begin(), d.pixels.end());
  while (out.size() % 4 != 0) out.push_back(0);
  std::uint32_t clutOffset = 0;
  if (!d.palette.empty()) {
    clutOffset = static_cast<std::uint32_t>(out.size());
    for (std::uint16_t e : d.palette) {
      out.push_back(static_cast<std::uint8_t>(e >> 8));
      out.push_back(static_cast<std::uint8_t>(e));
    }
  } else if (!d.alphaPlane.empty()) {
    clutOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), d.alphaPlane.begin(), d.alphaPlane.end());
  }
  Put32(out, fx::kPntxDataOffset, d.dataOffset.value_or(dataOffset));
  Put32(out, fx::kPntxClutOffset, d.clutOffset.value_or(clutOffset));
  return out;
}

}  // namespace writers

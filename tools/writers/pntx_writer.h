#pragma once
// "PNTX" texture resources (head, pixel data, palette), laid out with the
// reader's constants (facegen/texturefx/pntx_format.h).
#include <cstdint>
#include <optional>
#include <vector>

namespace writers {

struct PntxDesc {
  std::uint32_t magic = 0x504E5458;
  std::uint32_t version = 1;
  std::uint32_t format = 1;  // KZ::TextureFX::Format
  std::uint32_t flags = 0;   // bit 0: swizzled pixels (32-bit) or palette
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t mips = 1;
  // Pixel data of every level as stored (tiled DXT1, 4-bit pairs for P4, ...).
  std::vector<std::uint8_t> pixels;
  // Palettised formats: 1-5-5-5 entries as stored (256 or 16); DXT1I4: unused.
  std::vector<std::uint16_t> palette;
  // DXT1I4: the 4-bit alpha plane (even pixel in the high nibble).
  std::vector<std::uint8_t> alphaPlane;
  // Damaged files: offsets written instead of the real ones.
  std::optional<std::uint32_t> dataOffset;
  std::optional<std::uint32_t> clutOffset;
};

std::vector<std::uint8_t> WritePntx(const PntxDesc& desc);

}  // namespace writers

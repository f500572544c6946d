/*
 * Lays out a texture palette file in two passes and converts plain RGBA rows to the tiled form its
 * texels use. The first pass fixes where each image's data starts, so the buffer can be allocated
 * once at its final size. The second fills in the table, headers and texels at those offsets.
 * Tiling is a separate step: the file writer copies texels as given and does not check them
 * against the size or format.
 */
#include "writers/tpl_writer.h"

#include <cstring>

namespace quillmoor::writers {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}

// Rounds up to a multiple: with an alignment of 32, 33 becomes 64 and 64 stays 64.
std::size_t Align(std::size_t n) { return (n + TPL_ALIGNMENT - 1) / TPL_ALIGNMENT * TPL_ALIGNMENT; }

}  // namespace

std::vector<std::uint8_t> WriteTpl(const TplDesc& desc) {
  const std::size_t count = desc.images.size();
  const std::size_t headers = TPL_HEADER_SIZE + count * TPL_DESCRIPTOR_SIZE;
  std::size_t end = headers + count * TPL_IMAGE_HEADER_SIZE;
  std::vector<std::size_t> data(count);
  for (std::size_t i = 0; i < count; ++i) {
    data[i] = Align(end);
    end = data[i] + desc.images[i].texels.size();
  }
  std::vector<std::uint8_t> out(Align(end), 0);
  Put32(out, 0, desc.magic);
  // An override changes only this number; the table and headers still cover the real images.
  Put32(out, 4, desc.countOverride >= 0 ? static_cast<std::uint32_t>(desc.countOverride)
                                        : static_cast<std::uint32_t>(count));
  Put32(out, 8, TPL_HEADER_SIZE);
  for (std::size_t i = 0; i < count; ++i) {
    const TplImageDesc& image = desc.images[i];
    const std::size_t header = headers + i * TPL_IMAGE_HEADER_SIZE;
    Put32(out, TPL_HEADER_SIZE + i * TPL_DESCRIPTOR_SIZE, static_cast<std::uint32_t>(header));
    Put32(out, TPL_HEADER_SIZE + i * TPL_DESCRIPTOR_SIZE + 4, image.paletteHeader);
    Put16(out, header, image.height);
    Put16(out, header + 2, image.width);
    Put32(out, header + 4, image.format);
    Put32(out, header + 8, static_cast<std::uint32_t>(data[i]));
    Put32(out, header + 12, image.wrapS);
    Put32(out, header + 16, image.wrapT);
    Put32(out, header + 20, image.minFilter);
    Put32(out, header + 24, image.magFilter);
    std::uint32_t bias = 0;
    // Copies the float's bit pattern, so the value goes out in big-endian order like the integers.
    std::memcpy(&bias, &image.lodBias, sizeof bias);
    Put32(out, header + 28, bias);
    out[header + 32] = image.edgeLod;
    out[header + 33] = image.minLod;
    out[header + 34] = image.maxLod;
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!image.texels.empty()) std::memcpy(out.data() + data[i], image.texels.data(), image.texels.size());
  }
  return out;
}

std::vector<std::uint8_t> TileRgba8(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  // Partial blocks count as whole ones: 5 x 3 pixels take 2 x 1 blocks, 128 bytes.
  const std::uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
  std::vector<std::uint8_t> out(std::size_t{blocksX} * blocksY * 64, 0);
  std::size_t block = 0;
  for (std::uint32_t by = 0; by < blocksY; ++by) {
    for (std::uint32_t bx = 0; bx < blocksX; ++bx, block += 64) {
      for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        // Texels beyond the image's edge keep the zeros the buffer was filled with.
        if (x >= width || y >= height) continue;
        const std::uint8_t* p = rgba + (std::size_t{y} * width + x) * 4;
        // For pixel (5, 2), bx is 1, by is 0 and i is 9, so alpha and red go to bytes 82 and 83,
        // green and blue to 114 and 115.
        out[block + 2 * i] = p[3];
        out[block + 2 * i + 1] = p[0];
        out[block + 32 + 2 * i] = p[1];
        out[block + 32 + 2 * i + 1] = p[2];
      }
    }
  }
  return out;
}

}  // namespace quillmoor::writers

// Texture palette files: the bind check and the texture objects.
#include "console/tpl.h"

#include <cmath>
#include <cstring>

#include "console/os.h"

namespace {

// Reads big-endian byte by byte, so neither the host's byte order nor the alignment of p matters.
// The casts come before the shifts because a promoted int would overflow at << 24.
u32 Get32(const u8* p) {
  return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}
u16 Get16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }

const u8* Bytes(const TPLPalette* palette) { return reinterpret_cast<const u8*>(palette); }

// One image header as the file holds it.
struct Image {
  // Holds decoded host values; it is not laid over the file's bytes, so its member order and
  // padding are free to differ.
  u16 height, width;
  u32 format, data, wrapS, wrapT, minFilter, magFilter;
  f32 lodBias;
  u8 edgeLod, minLod, maxLod;
};

// Does no bounds check: TPLBind tests that the header lies in the file before it calls this.
Image ReadImage(const u8* h) {
  Image image;
  image.height = Get16(h);
  image.width = Get16(h + 2);
  image.format = Get32(h + 4);
  image.data = Get32(h + 8);
  image.wrapS = Get32(h + 12);
  image.wrapT = Get32(h + 16);
  image.minFilter = Get32(h + 20);
  image.magFilter = Get32(h + 24);
  const u32 bias = Get32(h + 28);
  // Moves the bit pattern, not the number: 0x3F800000 becomes 1.0.
  std::memcpy(&image.lodBias, &bias, sizeof bias);
  image.edgeLod = h[32];
  image.minLod = h[33];
  image.maxLod = h[34];
  return image;
}

bool Direct(u32 format) {
  switch (format) {
    case GX_TF_I4: case GX_TF_I8: case GX_TF_IA4: case GX_TF_IA8:
    case GX_TF_RGB565: case GX_TF_RGB5A3: case GX_TF_RGBA8: case GX_TF_CMPR:
      return true;
    default:
      return false;
  }
}

// Bytes of every level from 0 to maxLod.
u64 TexelBytes(const Image& image) {
  // Each level halves both sides, never below 1: 64x16 at level 5 counts as 2x1. The shift needs a
  // maxLod below 32, so TPLBind checks the LOD range before it asks for the size.
  u64 total = 0;
  for (u32 level = 0; level <= image.maxLod; ++level) {
    const u32 w = image.width >> level, h = image.height >> level;
    total += GXGetTexBufferSize(static_cast<u16>(w != 0 ? w : 1), static_cast<u16>(h != 0 ? h : 1), image.format,
                                FALSE, 0);
  }
  return total;
}

// Returns null so that each check can report and leave in one statement. Faults of the file as a
// whole are reported with image 0.
TPLPalette* Refuse(const char* why, u32 id) {
  OSReport("TPL: refused: %s (image %u)\n", why, id);
  return nullptr;
}

}  // namespace

// Checks everything the later calls read, then returns the same pointer. The data is not changed
// and its offsets stay offsets, so the palette is the caller's buffer and lives only as long as
// that does.
TPLPalette* TPLBind(void* data, u32 size) {
  const auto* file = static_cast<const u8*>(data);
  if (file == nullptr || size < TPL_HEADER_SIZE) return Refuse("smaller than its header", 0);
  if (Get32(file) != TPL_MAGIC) return Refuse("not a texture palette", 0);
  const u32 count = Get32(file + 4);
  const u32 table = Get32(file + 8);
  if (count == 0 || count > TPL_MAX_IMAGES) return Refuse("image count out of range", 0);
  // Summed in 64 bits: a table offset of 0xFFFFFFF0 would wrap round to a small number in 32 and
  // pass. The header and texel checks below widen for the same reason.
  if (u64{table} + u64{count} * TPL_DESCRIPTOR_SIZE > size) return Refuse("image table past the end", 0);
  for (u32 id = 0; id < count; ++id) {
    const u8* entry = file + table + id * TPL_DESCRIPTOR_SIZE;
    // The entry may be read only because the whole table was found to fit; likewise the header is
    // read only after its own range check.
    const u32 header = Get32(entry);
    if (Get32(entry + 4) != 0) return Refuse("palette textures are not read", id);
    if (u64{header} + TPL_IMAGE_HEADER_SIZE > size) return Refuse("image header past the end", id);
    const Image image = ReadImage(file + header);
    if (!Direct(image.format)) return Refuse("unknown texture format", id);
    if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024)
      return Refuse("size out of range", id);
    if (image.wrapS > GX_MIRROR || image.wrapT > GX_MIRROR) return Refuse("unknown wrap mode", id);
    if (image.minFilter > GX_LIN_MIP_LIN || image.magFilter > GX_LINEAR) return Refuse("unknown filter", id);
    // 10 is the last level a 1024-texel side can have, since 1024 >> 10 is 1.
    if (image.minLod > image.maxLod || image.maxLod > 10 || !std::isfinite(image.lodBias))
      return Refuse("LOD range out of range", id);
    if (image.data % TPL_ALIGNMENT != 0) return Refuse("texels not 32-byte aligned", id);
    if (u64{image.data} + TexelBytes(image) > size) return Refuse("texels past the end", id);
  }
  return static_cast<TPLPalette*>(data);
}

// Null counts as no images, so any id is then out of range.
u32 TPLGetNumImages(const TPLPalette* palette) { return palette != nullptr ? Get32(Bytes(palette) + 4) : 0; }

BOOL TPLGetGXTexObjFromPalette(TPLPalette* palette, GXTexObj* obj, u32 id) {
  if (palette == nullptr || obj == nullptr || id >= TPLGetNumImages(palette)) return FALSE;
  auto* file = reinterpret_cast<u8*>(palette);
  // The offsets are used unchecked here, so the palette must be one that TPLBind accepted and that
  // hasn't been altered since.
  const u8* entry = file + Get32(file + 8) + id * TPL_DESCRIPTOR_SIZE;
  const Image image = ReadImage(file + Get32(entry));
  // The texels are used in place inside the palette's buffer. An image counts as mipmapped only if
  // it has a level beyond 0.
  GXInitTexObj(obj, file + image.data, image.width, image.height, static_cast<GXTexFmt>(image.format),
               static_cast<GXTexWrapMode>(image.wrapS), static_cast<GXTexWrapMode>(image.wrapT),
               image.maxLod > 0 ? TRUE : FALSE);
  GXInitTexObjLOD(obj, static_cast<GXTexFilter>(image.minFilter), static_cast<GXTexFilter>(image.magFilter),
                  image.minLod, image.maxLod, image.lodBias, FALSE, image.edgeLod != 0 ? TRUE : FALSE, GX_ANISO_1);
  return TRUE;
}

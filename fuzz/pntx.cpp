// Fuzz target for the "PNTX" reader: a texture that reads is made into its
// raw texture, every pixel of every level is read, the texture is tinted
// (palettes and DXT end points in place, on a copy of the input) and a
// 32-bit texture is converted to P8 and DXT1; every block is given back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "facegen/texturefx/pntx_format.h"
#include "facegen/texturefx/raw_texture.h"
#include "facegen/texturefx/tinter.h"
#include "facegen_fuzz_support.h"

using facegenfuzz::Allocator;
using facegenfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fx = KZ::TextureFX;
  if (size > 1u << 22) return 0;
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(bytes, data, size);
  Allocator alloc;
  fx::TextureDesc desc;
  fx::RawTexture_PixelValue palette[256];
  char error[128];
  if (fx::ReadTextureFxFile(bytes, size, &desc, palette, error, sizeof error) &&
      desc.mWidth * desc.mHeight <= 512u * 512u) {
    fx::RawTexture* t = fx::CreateRawTextureFromDesc("fuzz", desc, &alloc);
    Check(t != nullptr);
    std::uint32_t sum = 0;
    fx::RawTexture_PixelValue row[64];
    for (int mip = 0; mip < t->NumMipmaps(); ++mip)
      for (int y = 0; y < t->LevelHeight(mip); ++y)
        for (int x = 0; x < t->LevelWidth(mip); x += 64) {
          const int n = t->LevelWidth(mip) - x < 64 ? t->LevelWidth(mip) - x : 64;
          t->GetNPixels(x, y, row, mip, n);
          for (int k = 0; k < n; ++k) sum += row[k].r + row[k].a;
        }
    (void)sum;
    const float params[9] = {0.5f, 0.2f, 0.1f, 0.0f, 1.0f, 0.0f, 0.3f, 0.3f, 0.3f};
    fx::AdditiveTinter add;
    t->TintTexture(&add, params, nullptr);
    fx::DestroyRawTexture(t, &alloc);
    if (desc.mFormat == fx::FORMAT_A8R8G8B8 && desc.mWidth * desc.mHeight <= 64u * 64u) {
      const std::size_t count = fx::TextureBytes(fx::FORMAT_P8, desc.mWidth, desc.mHeight, desc.mNumMips);
      auto* indices = static_cast<std::uint8_t*>(std::malloc(count));
      fx::RawTexture_PixelValue clut[256];
      for (std::uint32_t flags : {0u, 1u, 4u}) {
        fx::TextureDesc p8 = desc;
        p8.mFormat = fx::FORMAT_P8;
        p8.mFlags = 0;
        p8.pTextureData = indices;
        p8.pClutData = clut;
        Check(fx::Convert(desc, p8, flags, &alloc));
      }
      std::free(indices);
      fx::TextureDesc dxt = desc;
      dxt.mFormat = fx::FORMAT_DXT1;
      dxt.pTextureData = nullptr;
      Check(fx::Convert(desc, dxt, 1, &alloc));
      alloc.Free(dxt.pTextureData, 0);
    }
  }
  Check(alloc.live.empty());
  std::free(bytes);
  return 0;
}

#pragma once
// Tinters: recolour pixels with three colours C0, C1, C2 (nine floats, red,
// green, blue each) and an optional mask value per pixel.
#include "facegen/texturefx/raw_texture.h"

namespace KZ::TextureFX {

// c at mask 1, 1 at mask 0.
inline float ScaleTint(float c, float m) { return c + (1.0f - m) * (1.0f - c); }

class Tinter {
 public:
  virtual ~Tinter() = default;
  // n pixels of four floats each (red, green, blue, alpha) from `in` to
  // `out`; `mask` holds one value per pixel or is null. Results lie in 0..1.
  virtual void Tint(int n, const float* in, float* out, const float* params, const float* mask) const = 0;

  // Tints n pixels read at (x, y) of level `mip`; pixels of alpha 0 are left
  // alone, the mask value is the mask's alpha / 255 at (x, y) of level 0.
  void TintNPixels(int x, int y, int n, RawTexture_PixelValue* pixels, const float* params, RawTexture* mask,
                   int mip) const;
  // The same for n pixels of the storage from a linear index on, in a texture
  // of `width` x `height` with `mips` levels.
  void TintNPixels(int index, int n, RawTexture_PixelValue* pixels, const float* params, RawTexture* mask,
                   int width, int height, int mips) const;
};

class AdditiveTinter : public Tinter {
 public:
  void Tint(int n, const float* in, float* out, const float* params, const float* mask) const override;
};

class MultiplyTinter : public Tinter {
 public:
  void Tint(int n, const float* in, float* out, const float* params, const float* mask) const override;
};

class ScreenTinter : public Tinter {
 public:
  void Tint(int n, const float* in, float* out, const float* params, const float* mask) const override;
};

// The tinter of a tint-rule mode (null for another mode), from the allocator.
Tinter* CreateTinter(TXRTintRule_Mode mode, KZ::Allocator::IAllocator* allocator);
void DestroyTinter(Tinter* tinter, KZ::Allocator::IAllocator* allocator);

// A palette or end-point colour tinted with rounding: r, g, b / 255 in,
// int(255 x v + 0.5) out; alpha untouched.
RawTexture_PixelValue TintColourRounded(const Tinter& tinter, RawTexture_PixelValue colour, const float* params);

}  // namespace KZ::TextureFX

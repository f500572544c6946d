/*
 * Recolours pixels by mixing their channels with up to three tint colours. TintNPixels turns bytes
 * into 0..1 floats, fetches the mask value and hands one pixel at a time to the subclass's Tint,
 * which holds the formula; the linear-index overload first works out level and coordinates, then
 * calls the other one. CreateTinter and DestroyTinter must be given the same allocator.
 */
#include "facegen/texturefx/tinter.h"

namespace KZ::TextureFX {

namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The coefficient c under mask value m (c itself without a mask).
float Coefficient(float c, const float* mask, int i) { return mask != nullptr ? ScaleTint(c, mask[i]) : c; }

}  // namespace

// Red weights C0, green C1 and blue C2, then the products are summed: (0.5, 0.5, 0) with red parts
// 0.8 and 0.6 gives 0.4 + 0.3 = 0.7. `in` and `out` must not overlap, because s is read again
// after d[0] is written.
void AdditiveTinter::Tint(int n, const float* in, float* out, const float* p, const float* mask) const {
  for (int i = 0; i < n; ++i) {
    const float* s = in + i * 4;
    float* d = out + i * 4;
    for (int ch = 0; ch < 3; ++ch) {
      const float v = s[0] * Coefficient(p[ch], mask, i) + s[1] * Coefficient(p[3 + ch], mask, i) +
                      s[2] * Coefficient(p[6 + ch], mask, i);
      d[ch] = Clamp01(v);
    }
    d[3] = s[3];
  }
}

// Weights as the additive form does, but takes 1 minus the product of the complements: the same
// input gives 1 - 0.6 x 0.7 = 0.58.
void ScreenTinter::Tint(int n, const float* in, float* out, const float* p, const float* mask) const {
  for (int i = 0; i < n; ++i) {
    const float* s = in + i * 4;
    float* d = out + i * 4;
    for (int ch = 0; ch < 3; ++ch) {
      const float v = 1.0f - (1.0f - s[0] * Coefficient(p[ch], mask, i)) * (1.0f - s[1] * Coefficient(p[3 + ch], mask, i)) *
                                 (1.0f - s[2] * Coefficient(p[6 + ch], mask, i));
      d[ch] = Clamp01(v);
    }
    d[3] = s[3];
  }
}

// Reads only p[0] to p[2]; mask 0 turns each coefficient into 1 and so keeps the colour.
void MultiplyTinter::Tint(int n, const float* in, float* out, const float* p, const float* mask) const {
  for (int i = 0; i < n; ++i) {
    const float* s = in + i * 4;
    float* d = out + i * 4;
    for (int ch = 0; ch < 3; ++ch) d[ch] = Clamp01(s[ch] * Coefficient(p[ch], mask, i));
    d[3] = s[3];
  }
}

void Tinter::TintNPixels(int x, int y, int n, RawTexture_PixelValue* pixels, const float* params, RawTexture* mask,
                         int mip) const {
  (void)mip;
  // The mask is read untinted.
  const bool maskTinting = mask != nullptr && mask->IsTinting();
  if (maskTinting) mask->TurnOffTinting();
  for (int k = 0; k < n; ++k) {
    RawTexture_PixelValue& px = pixels[k];
    if (px.a == 0) continue;
    float in[4] = {static_cast<float>(px.r) / 255.0f, static_cast<float>(px.g) / 255.0f,
                   static_cast<float>(px.b) / 255.0f, static_cast<float>(px.a) / 255.0f};
    float out[4];
    float m = 1.0f;
    if (mask != nullptr) {
      RawTexture_PixelValue mp;
      mask->GetPixelValue(x + k, y, &mp, 0);
      m = static_cast<float>(mp.a) / 255.0f;
    }
    Tint(1, in, out, params, mask != nullptr ? &m : nullptr);
    px.r = ClampByte(255.0f * out[0]);
    px.g = ClampByte(255.0f * out[1]);
    px.b = ClampByte(255.0f * out[2]);
  }
  // Only a mask that was tinting on entry is switched back, so the caller finds it as it was.
  if (maskTinting) mask->TurnOnTintingAgain();
}

void Tinter::TintNPixels(int index, int n, RawTexture_PixelValue* pixels, const float* params, RawTexture* mask,
                         int width, int height, int mips) const {
  for (int k = 0; k < n; ++k) {
    int i = index + k;
    int mip = 0;
    while (mip < mips) {
      // Levels lie one after another. For 8 x 4 with 2 levels, index 37 passes the 32 pixels of
      // level 0 and becomes 5 in the 4 x 2 level, so (1, 1). A level shifted down to no pixels is
      // never picked, which keeps w nonzero below.
      const int count = (width >> mip) * (height >> mip);
      if (i < count) break;
      i -= count;
      ++mip;
    }
    if (mip >= mips) continue;
    const int w = width >> mip;
    TintNPixels(i % w, i / w, 1, pixels + k, params, mask, mip);
  }
}

Tinter* CreateTinter(TXRTintRule_Mode mode, KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr) return nullptr;
  switch (mode) {
    case TXRTINTRULE_MODE_SCREEN:
      return AllocateObject<ScreenTinter>(allocator);
    case TXRTINTRULE_MODE_ADD:
      return AllocateObject<AdditiveTinter>(allocator);
    case TXRTINTRULE_MODE_MULTIPLY:
      return AllocateObject<MultiplyTinter>(allocator);
    default:
      return nullptr;
  }
}

void DestroyTinter(Tinter* tinter, KZ::Allocator::IAllocator* allocator) {
  if (tinter == nullptr) return;
  tinter->~Tinter();
  allocator->Free(tinter, 0);
}

RawTexture_PixelValue TintColourRounded(const Tinter& tinter, RawTexture_PixelValue colour, const float* params) {
  const float in[4] = {static_cast<float>(colour.r) / 255.0f, static_cast<float>(colour.g) / 255.0f,
                       static_cast<float>(colour.b) / 255.0f, 0.0f};
  float out[4];
  tinter.Tint(1, in, out, params, nullptr);
  // The added half rounds to nearest; TintNPixels passes its values on without it.
  colour.r = ClampByte(255.0f * out[0] + 0.5f);
  colour.g = ClampByte(255.0f * out[1] + 0.5f);
  colour.b = ClampByte(255.0f * out[2] + 0.5f);
  return colour;
}

}  // namespace KZ::TextureFX

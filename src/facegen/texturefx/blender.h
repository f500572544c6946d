#pragma once
// Blenders write a rectangle of a 32-bit destination (the texture-rule
// workspace) from one or more sources, row by row for every level.
#include "facegen/texturefx/raw_texture.h"

namespace KZ::TextureFX {

struct TexBlendRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

struct TexBlendParams {
  float u0 = 0.0f;
  float u1 = 1.0f;
  float v0 = 0.0f;
  float v1 = 1.0f;
  float percent = 0.0f;
  // Per-level working values of the walk.
  int curMipmap = 0;
  int startX = 0;
  int startY = 0;
  int endX = 0;
  int endY = 0;
  int curX = 0;
  int curY = 0;
};

// The centre line of mirrored blends, set by a texture-rule file around its
// rules (0.5 otherwise).
void SetBlendCenterU(float centerU);
float GetBlendCenterU();

class TexBlender {
 public:
  explicit TexBlender(Texture32b* destination) : mDestTexture(destination) {}
  virtual ~TexBlender() = default;

  virtual void* PrepareTextureForBlend(RawTexture* texture, float percent, int index);
  virtual void RestoreTextureFromBlend(RawTexture* texture, float percent, void* data);
  // Blends n pixels: rows[i] holds source i's pixels for this row.
  virtual void BlendNPixels(int mip, int count, RawTexture** textures, const TexBlendParams* params, int n,
                            RawTexture_PixelValue** rows, RawTexture_PixelValue* destination) = 0;

  // The walk over every level of the destination. False when the sources
  // cannot be read (no memory for the row buffers).
  bool Blend(const TexBlendRect& rect, int count, RawTexture** textures, const int* scales, TexBlendParams* params,
             bool mirrored, KZ::Allocator::IAllocator* allocator);

 protected:
  Texture32b* mDestTexture;
};

class TexBlendLerp : public TexBlender {
 public:
  using TexBlender::TexBlender;
  void* PrepareTextureForBlend(RawTexture* texture, float percent, int index) override;
  void RestoreTextureFromBlend(RawTexture* texture, float percent, void* data) override;
  void BlendNPixels(int mip, int count, RawTexture** textures, const TexBlendParams* params, int n,
                    RawTexture_PixelValue** rows, RawTexture_PixelValue* destination) override;
};

class TexBlendAdd : public TexBlender {
 public:
  using TexBlender::TexBlender;
  void BlendNPixels(int mip, int count, RawTexture** textures, const TexBlendParams* params, int n,
                    RawTexture_PixelValue** rows, RawTexture_PixelValue* destination) override;
};

class TexBlendMultiply : public TexBlender {
 public:
  using TexBlender::TexBlender;
  void BlendNPixels(int mip, int count, RawTexture** textures, const TexBlendParams* params, int n,
                    RawTexture_PixelValue** rows, RawTexture_PixelValue* destination) override;
};

class TexBlendOverlay : public TexBlender {
 public:
  using TexBlender::TexBlender;
  void BlendNPixels(int mip, int count, RawTexture** textures, const TexBlendParams* params, int n,
                    RawTexture_PixelValue** rows, RawTexture_PixelValue* destination) override;
};

class TexBlendSoftLight : public TexBlender {
 public:
  using TexBlender::TexBlender;
  void* PrepareTextureForBlend(RawTexture* texture, float percent, int index) override;
  void RestoreTextureFromBlend(RawTexture* texture, float percent, void* data) override;
  void BlendNPixels(int mip, int count, RawTexture** textures, const TexBlendParams* params, int n,
                    RawTexture_PixelValue** rows, RawTexture_PixelValue* destination) override;
};

// Runs the blender of `mode` over the destination (false for an unknown mode).
bool BlendTextures(TXRBlendRule_Mode mode, Texture32b* destination, const TexBlendRect& rect, int count,
                   RawTexture** textures, const int* scales, TexBlendParams* params, bool mirrored,
                   KZ::Allocator::IAllocator* allocator);

}  // namespace KZ::TextureFX

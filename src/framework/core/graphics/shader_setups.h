#pragma once
// The texture-environment set-ups of the default shader (one texture with an
// optional constant colour, tint or alpha override, lit by the diffuse and
// ambient channels) and of the multipass shader (up to four texture passes
// combined by table-driven combiner programs, environment maps and light
// maps). Both read the channels the material dispatch has just programmed.
#include <cstdint>

#include "console/gx.h"

struct ZpAtomic;
struct ZpMaterial;
struct ZwTexture;

namespace TULM {

class ShaderDefault;
class ShaderMultipass;

// One stage form of a combiner program: colour and alpha inputs a-d, the
// operation, scale and output register (bias is always zero).
struct TevStageForm {
  GXTevColorArg colour[4];
  GXTevOp colourOp;
  GXTevScale colourScale;
  GXTevRegID colourReg;
  GXTevAlphaArg alpha[4];
  GXTevOp alphaOp;
  GXTevScale alphaScale;
  GXTevRegID alphaReg;
};

// A combiner program: its first-stage and later-stage forms, and whether the
// pass's constant colour takes its alpha in red, green and blue.
struct BlendTypeInfo {
  TevStageForm first;
  TevStageForm later;
  bool replicateAlpha;
};
inline constexpr int kNumBlendTypes = 40;
extern const BlendTypeInfo kBlendTypeInfo[kNumBlendTypes];

// The programs of one conversion variant.
struct BlendConversionInfo {
  std::uint8_t count;
  std::uint8_t programs[4];
};
// Four variants each, by (texture has alpha and blend 0 ? 1 : 0) + (pass alpha != 255 ? 2 : 0).
using BlendConversionTable = BlendConversionInfo[4];
extern const BlendConversionTable kBlendConversionInfo_Add, kBlendConversionInfo_Subtract, kBlendConversionInfo_Blend,
    kBlendConversionInfo_Opaque, kBlendConversionInfo_VertexAlpha, kBlendConversionInfo_StoreAlpha,
    kBlendConversionInfo_UseBaseAlphaBlend, kBlendConversionInfo_UseBaseAlphaAdd, kBlendConversionInfo_UseBaseAlphaSub;

extern const float gTexMtxNormal[3][4];
extern const float gTexMtx[3][4];

// True when the texture's raster extension says it has alpha.
bool TextureHasAlpha(const ZwTexture* texture);

// `ownAlpha` below 255 (a material without a shader of its own) stands for the
// alpha override when neither the clump nor the zone entity gives one.
void SetupDefaultShader(ShaderDefault* shader, ZpMaterial* material, std::uint32_t geometryFlags, ZpAtomic* atomic,
                        std::uint8_t ownAlpha = 255);
void CleanupDefaultShader(ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic);

// The stage list the multipass set-up programs, in stage order.
struct MultipassStage {
  std::uint8_t program;
  std::int8_t pass;  // -1 for the lighting stages
  ZwTexture* texture;
  std::uint8_t coordSet;
};
struct MultipassPlan {
  static constexpr int kMaxStages = 7;
  MultipassStage stages[kMaxStages];
  int count = 0;
  bool lightMapStages = false;
  GXColor constants[4];  // the passes' constant registers K0..K3
};
// The list the set-up builds from the passes (it programs nothing).
MultipassPlan BuildMultipassPlan(const ShaderMultipass& shader, ZpMaterial* material, ZpAtomic* atomic);

void SetupMultipassShader(ShaderMultipass* shader, ZpMaterial* material, std::uint32_t unused, ZpAtomic* atomic);
void CleanupMultipassShader(ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic);

}  // namespace TULM

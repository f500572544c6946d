/*
 * Programs the GX texture stages, texture coordinates and blend state for the default and
 * multipass shaders. The default set-up picks one to four stages directly from the texture,
 * colours and alpha it finds. The multipass set-up works in two steps: BuildMultipassPlan turns
 * the passes into a list of numbered programs, making no GX call itself, and SetupMultipassShader
 * loads each program from kBlendTypeInfo into a stage. Stages pass results on through the
 * previous-result register and register 0, so their order matters. CleanupMultipassShader then
 * puts the texture state back for the next draw.
 */
#include "framework/core/graphics/shader_setups.h"

#include <initializer_list>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/gx_texture_input.h"
#include "engine/core/material.h"
#include "engine/core/material_effects.h"
#include "engine/core/matrix.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/modules/lights/lightmap_plugin.h"

namespace TULM {
namespace {

// Inputs of one stage half, as a-d.
struct ColourIn {
  GXTevColorArg a, b, c, d;
};
struct AlphaIn {
  GXTevAlphaArg a, b, c, d;
};

// RASA_C and APREV_C are alpha values used as colour inputs, where the one alpha stands for all
// three components.
constexpr GXTevColorArg CZ = GX_CC_ZERO, CONE = GX_CC_ONE, CPREV = GX_CC_CPREV, C0 = GX_CC_C0, TEXC = GX_CC_TEXC,
                        TEXA = GX_CC_TEXA, RASC = GX_CC_RASC, RASA_C = GX_CC_RASA, APREV_C = GX_CC_APREV,
                        KONST = GX_CC_KONST;
constexpr GXTevAlphaArg AZ = GX_CA_ZERO, APREV = GX_CA_APREV, ATEX = GX_CA_TEXA, RASA = GX_CA_RASA,
                        AKONST = GX_CA_KONST;

// Texture inputs sit in b or c (colour) and b or d (alpha), where the
// multipass set-up replaces them with the texture's arguments.
constexpr ColourIn C1(GXTevColorArg x) { return {CZ, CZ, CZ, x}; }
// A stage computes d + (1 - c) * a + c * b. With a = 0, c = 1 and d = 0 only b, the texture, is
// left.
constexpr ColourIn CTex() { return {CZ, TEXC, CONE, CZ}; }
constexpr ColourIn CMul(GXTevColorArg x, GXTevColorArg y) { return {CZ, x, y, CZ}; }
constexpr ColourIn CAdd(GXTevColorArg d, GXTevColorArg x) { return {CZ, x, CONE, d}; }
// Gives d + x * y, because a is zero.
constexpr ColourIn CMad(GXTevColorArg d, GXTevColorArg x, GXTevColorArg y) { return {CZ, x, y, d}; }
// Weight w = 0 gives x and w = 1 gives y.
constexpr ColourIn CLerp(GXTevColorArg x, GXTevColorArg y, GXTevColorArg w) { return {x, y, w, CZ}; }
constexpr ColourIn CLerpAdd(GXTevColorArg d, GXTevColorArg x, GXTevColorArg y, GXTevColorArg w) {
  return {x, y, w, d};
}
constexpr AlphaIn A1(GXTevAlphaArg x) { return {AZ, AZ, AZ, x}; }
constexpr AlphaIn AMul(GXTevAlphaArg x, GXTevAlphaArg y) { return {AZ, x, y, AZ}; }

struct Half {
  ColourIn colour;
  AlphaIn alpha;
  GXTevOp op = GX_TEV_ADD;
  GXTevScale scale = GX_CS_SCALE_1;
  GXTevRegID colourReg = GX_TEVPREV;
  GXTevRegID alphaReg = GX_TEVPREV;
};

// The alpha half is fixed to an unscaled add, so a subtracting or doubling program changes its
// colour only.
constexpr TevStageForm Form(const Half& h) {
  return TevStageForm{{h.colour.a, h.colour.b, h.colour.c, h.colour.d},
                      h.op,
                      h.scale,
                      h.colourReg,
                      {h.alpha.a, h.alpha.b, h.alpha.c, h.alpha.d},
                      GX_TEV_ADD,
                      GX_CS_SCALE_1,
                      h.alphaReg};
}

constexpr Half H(ColourIn c, AlphaIn a) { return Half{c, a}; }
// Subtracts from d: with CAdd(CPREV, TEXC) the stage gives CPREV - TEXC.
constexpr Half Sub(ColourIn c, AlphaIn a) { return Half{c, a, GX_TEV_SUB}; }
constexpr Half X2(ColourIn c, AlphaIn a) { return Half{c, a, GX_TEV_ADD, GX_CS_SCALE_2}; }
// Leaves its result in register 0 and the previous-result register untouched. A later stage has to
// read C0 for the result to have an effect.
constexpr Half Reg0(ColourIn c, AlphaIn a) {
  return Half{c, a, GX_TEV_ADD, GX_CS_SCALE_1, GX_TEVREG0, GX_TEVREG0};
}
// Only the colour goes to register 0; the alpha continues through the previous-result register.
constexpr Half Reg0Colour(ColourIn c, AlphaIn a) {
  return Half{c, a, GX_TEV_ADD, GX_CS_SCALE_1, GX_TEVREG0, GX_TEVPREV};
}
// `replicate` changes nothing in the stage. It tells BuildMultipassPlan to copy the constant's
// alpha into its red, green and blue, because the program uses the constant colour as a factor.
constexpr BlendTypeInfo P(const Half& first, const Half& later, bool replicate = false) {
  return BlendTypeInfo{Form(first), Form(later), replicate};
}

}  // namespace

// The index is the program number used in the conversion tables and in BuildMultipassPlan, so rows
// must not move. The first form serves stage 0, which has no previous result, and the later form
// serves the other stages: program 6 is TEXC * RASC at first and TEXC * CPREV later. The position
// matters for the light channel too, since SetupMultipassShader gives programs from 31 up the
// ambient channel.
const BlendTypeInfo kBlendTypeInfo[kNumBlendTypes] = {
    /* 0 */ P(H(CTex(), AMul(ATEX, RASA)), H(CTex(), AMul(ATEX, RASA))),
    /* 1 */ P(H(CMul(TEXC, KONST), AMul(ATEX, RASA)), H(CMul(TEXC, KONST), AMul(ATEX, RASA))),
    /* 2 */ P(H(CAdd(RASC, TEXC), A1(RASA)), H(CAdd(CPREV, TEXC), A1(APREV))),
    /* 3 */ P(H(CAdd(RASC, C0), A1(RASA)), H(CAdd(CPREV, C0), A1(APREV))),
    /* 4 */ P(Sub(CAdd(RASC, TEXC), A1(RASA)), Sub(CAdd(CPREV, TEXC), A1(APREV))),
    /* 5 */ P(Sub(CAdd(RASC, C0), A1(RASA)), Sub(CAdd(CPREV, C0), A1(APREV))),
    /* 6 */ P(H(CMul(TEXC, RASC), A1(RASA)), H(CMul(TEXC, CPREV), A1(APREV))),
    /* 7 */ P(X2(CMul(TEXC, RASC), A1(RASA)), X2(CMul(TEXC, CPREV), A1(APREV))),
    /* 8 */ P(Reg0(CMul(TEXC, RASC), A1(AZ)), Reg0(CMul(TEXC, RASC), A1(APREV))),
    /* 9 */ P(H(CMul(C0, RASC), A1(RASA)), H(CMul(C0, CPREV), A1(APREV))),
    /* 10 */ P(X2(CMul(C0, RASC), A1(RASA)), X2(CMul(C0, CPREV), A1(APREV))),
    /* 11 */ P(H(CLerp(RASC, TEXC, TEXA), A1(RASA)), H(CLerp(CPREV, TEXC, TEXA), A1(APREV))),
    /* 12 */ P(H(CLerp(RASC, TEXC, KONST), A1(RASA)), H(CLerp(CPREV, TEXC, KONST), A1(APREV))),
    /* 13 */ P(H(CLerp(RASC, TEXC, C0), A1(RASA)), H(CLerp(CPREV, TEXC, C0), A1(APREV))),
    /* 14 */ P(H(CMad(RASC, TEXC, TEXA), A1(RASA)), H(CMad(CPREV, TEXC, TEXA), A1(APREV))),
    /* 15 */ P(H(CMad(RASC, TEXC, KONST), A1(RASA)), H(CMad(CPREV, TEXC, KONST), A1(APREV)), true),
    /* 16 */ P(H(CMad(RASC, TEXC, C0), A1(RASA)), H(CMad(CPREV, TEXC, C0), A1(APREV))),
    /* 17 */ P(Reg0(CMul(TEXA, KONST), A1(RASA)), Reg0(CMul(TEXA, KONST), A1(APREV)), true),
    /* 18 */ P(Reg0(CMul(TEXC, TEXA), A1(RASA)), Reg0(CMul(TEXC, TEXA), A1(APREV))),
    /* 19 */ P(Reg0(CMul(C0, KONST), A1(RASA)), Reg0(CMul(C0, KONST), A1(APREV)), true),
    /* 20 */ P(Reg0(CMul(TEXC, KONST), A1(RASA)), Reg0(CMul(TEXC, KONST), A1(APREV)), true),
    /* 21 */ P(H(CTex(), AMul(AKONST, AKONST)), H(CTex(), AMul(AKONST, AKONST))),
    /* 22 */ P(H(CTex(), A1(ATEX)), H(CTex(), A1(APREV))),
    /* 23 */ P(H(CTex(), AMul(ATEX, AKONST)), H(CTex(), AMul(ATEX, AKONST))),
    /* 24 */ P(H(CLerp(RASC, TEXC, RASA_C), A1(RASA)), H(CLerp(CPREV, TEXC, APREV_C), A1(RASA))),
    /* 25 */ P(H(CMad(RASC, TEXC, RASA_C), A1(RASA)), H(CMad(CPREV, TEXC, APREV_C), A1(RASA))),
    /* 26 */ P(H(CMul(TEXC, RASA_C), A1(RASA)), H(CMul(TEXC, APREV_C), A1(RASA))),
    /* 27 */ P(H(C1(RASC), A1(RASA)), H(CMul(RASC, CPREV), A1(APREV))),
    /* 28 */ P(X2(C1(RASC), A1(RASA)), X2(CMul(RASC, CPREV), A1(APREV))),
    /* 29 */ P(H(CTex(), A1(RASA)), H(CTex(), A1(RASA))),
    /* 30 */ P(Reg0(C1(CZ), A1(AZ)), Reg0(C1(CPREV), A1(APREV))),
    /* 31 */ P(H(C1(RASC), A1(RASA)), H(CAdd(RASC, CPREV), A1(APREV))),
    /* 32 */ P(H(CMul(RASC, C0), A1(RASA)), H(CMad(CPREV, RASC, C0), AMul(RASA, APREV))),
    /* 33 */ P(X2(CMul(RASC, C0), A1(RASA)), X2(CMad(CPREV, RASC, C0), AMul(RASA, APREV))),
    /* 34 */ P(H(CLerp(RASC, TEXC, TEXA), A1(RASA)), H(CLerpAdd(CPREV, RASC, TEXC, TEXA), A1(APREV))),
    /* 35 */ P(H(CLerp(RASC, TEXC, KONST), A1(RASA)), H(CLerpAdd(CPREV, RASC, TEXC, KONST), A1(APREV))),
    /* 36 */ P(H(CLerp(RASC, TEXC, C0), A1(RASA)), H(CLerpAdd(CPREV, RASC, TEXC, C0), A1(APREV))),
    /* 37 */ P(H(CLerp(RASC, TEXC, RASA_C), A1(RASA)), H(CLerpAdd(CPREV, RASC, CZ, APREV_C), A1(APREV))),
    /* 38 */ P(H(CMad(RASC, TEXC, RASA_C), A1(RASA)), H(CAdd(CPREV, RASC), A1(RASA))),
    /* 39 */ P(Reg0Colour(CMad(C0, TEXC, RASC), AMul(RASA, APREV)), Reg0Colour(CMad(C0, TEXC, RASC), AMul(RASA, APREV))),
};

// Each table has four entries, picked by the variant BuildMultipassPlan computes: 1 for a texture
// with alpha in blend mode 0, plus 2 for a pass alpha other than 255. An entry holds the number of
// programs and then the programs in stage order.
const BlendConversionTable kBlendConversionInfo_Add = {{1, {2}}, {1, {2}}, {1, {15}}, {1, {15}}};
// With a pass alpha, program 20 puts texture * constant into register 0 and program 5 subtracts
// that from the previous colour.
const BlendConversionTable kBlendConversionInfo_Subtract = {{1, {4}}, {1, {4}}, {2, {20, 5}}, {2, {20, 5}}};
// In the last entry, program 17 multiplies the texture's alpha by the constant and program 13 uses
// the product as blend weight: 0.5 and 0.5 give a quarter of the new texture.
const BlendConversionTable kBlendConversionInfo_Blend = {{1, {0}}, {1, {11}}, {1, {12}}, {2, {17, 13}}};
const BlendConversionTable kBlendConversionInfo_Opaque = {{1, {21}}, {1, {21}}, {1, {21}}, {1, {21}}};
const BlendConversionTable kBlendConversionInfo_VertexAlpha = {{1, {29}}, {1, {29}}, {1, {29}}, {1, {29}}};
// Program 22 hands on the texture's alpha, and 23 multiplies it by the constant's alpha first.
const BlendConversionTable kBlendConversionInfo_StoreAlpha = {{1, {22}}, {1, {22}}, {1, {23}}, {1, {23}}};
// The later form of program 24 takes its weight from the previous stage's alpha and not from this
// texture, so the variant makes no difference.
const BlendConversionTable kBlendConversionInfo_UseBaseAlphaBlend = {{1, {24}}, {1, {24}}, {1, {24}}, {1, {24}}};
const BlendConversionTable kBlendConversionInfo_UseBaseAlphaAdd = {{1, {25}}, {1, {25}}, {1, {25}}, {1, {25}}};
const BlendConversionTable kBlendConversionInfo_UseBaseAlphaSub = {
    {2, {26, 5}}, {2, {26, 5}}, {2, {26, 5}}, {2, {26, 5}}};

// Maps a normal's x and y from -1..1 to 0..1 with y flipped: x = 1 gives 1, y = 1 gives 0. The
// last row yields the constant 1.
const float gTexMtxNormal[3][4] = {{0.5f, 0.0f, 0.0f, 0.5f}, {0.0f, -0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}};
// Gives s = 0.04 * (x + z) and t = 0.04 * y, so the texture repeats every 25 units. The last row
// is not loaded, as the matrix goes in as 2 x 4.
const float gTexMtx[3][4] = {{0.04f, 0.0f, 0.04f, 0.0f}, {0.0f, 0.04f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};

namespace {

using Framework::MeshPluginClumpData;

constexpr GXColor kWhite = {255, 255, 255, 255};
constexpr float kIdentity34[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

// Pass flag bits.
constexpr std::uint8_t kPassUVTransform = 0x01, kPassLightMap = 0x02, kPassEnvMap = 0x04, kPassStoreAlpha = 0x10,
                       kPassBaseAlpha = 0x20, kPassVertexAlpha = 0x40, kPassNormals = 0x80;
// Default shader flag bits.
constexpr std::uint8_t kDefaultUVTransform = 0x01, kDefaultRasterAlpha = 0x40;

// Render state values travel as pointers; going through uintptr_t widens the integer to pointer
// size first.
void* Value(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

void Blend(std::uint32_t source, std::uint32_t destination) {
  _zwDlSetRenderState(zwDlRSSRCBLEND, Value(source));
  _zwDlSetRenderState(zwDlRSDESTBLEND, Value(destination));
}

// Null when any link of atomic, clump or plug-in data is missing, so callers need a single test.
MeshPluginClumpData* ClumpData(ZpAtomic* atomic) {
  ZpClump* clump = atomic != nullptr ? ZpAtomicGetClump(atomic) : nullptr;
  return clump != nullptr ? Framework::MeshPlugin_GetClumpData(clump) : nullptr;
}

std::uint16_t MaterialFlags(ZpMaterial* material) {
  const ZpTULMMaterialData* data = material != nullptr ? ZpTULMMaterialGetData(material) : nullptr;
  // Without material data the flags are 0, which also means no tint slot and no swap slot.
  return data != nullptr ? data->uiFlags : 0;
}

// Flags 0x0080 with mask 0x00C0 and shift 6 give slot 2. Slot 0 means none, so slots 1 to 3 index
// the clump's arrays at slot - 1.
int Slot(std::uint16_t flags, std::uint16_t mask, int shift) { return (flags & mask) >> shift; }

// The clump's swap texture of the material's swap slot, or null.
ZwTexture* SwapTexture(ZpMaterial* material, const MeshPluginClumpData* clump) {
  const int slot = Slot(MaterialFlags(material), kMaterialTexSwapSlotMask, 9);
  return slot >= 1 && clump != nullptr ? clump->spTexSwap[slot - 1] : nullptr;
}

// Alpha counts as well: a white colour with alpha 128 is not white and is therefore treated as a
// material colour.
bool IsWhite(const ZwRGBA& c) { return c.red == 255 && c.green == 255 && c.blue == 255 && c.alpha == 255; }

// The alpha that overrides the material's: the clump's when it asks, else the
// zone entity's when it is not opaque. False without either.
bool AlphaOverride(ZpAtomic* atomic, const MeshPluginClumpData* clump, std::uint8_t* alpha, bool* fromClump) {
  *fromClump = false;
  // The flag alone decides, so a clump alpha of 255 is still an override and keeps the zone from
  // being asked.
  if (clump != nullptr && (clump->uiFlags & Framework::MESHCLUMP_TRANSLUCENT) != 0) {
    *alpha = clump->uiAlpha;
    *fromClump = true;
    return true;
  }
  if (gMaterialPipelineHooks.zoneEntityAlpha != nullptr && atomic != nullptr) {
    const std::uint8_t zone = gMaterialPipelineHooks.zoneEntityAlpha(atomic);
    // 255 from the zone means no override; `alpha` is then left as the caller set it.
    if (zone != 255) {
      *alpha = zone;
      return true;
    }
  }
  return false;
}

bool DoubleLighting(ZpAtomic* atomic) {
  const std::uint16_t* flags = atomic != nullptr ? ZpLtMap2AtomicFlags(atomic) : nullptr;
  return flags != nullptr && (*flags & LTMAP2_ATOMIC_DOUBLE_LIGHTING) != 0;
}

// The texture's colour and alpha arguments; the driver's default texture
// stands for a missing one.
void TextureArgs(const ZwTexture* texture, GXTevColorArg* colour, GXTevAlphaArg* alpha) {
  if (texture == nullptr) texture = _ZwDlTexture;
  // Without a raster the plain texture colour and alpha arguments are used.
  const ZwRaster* raster = texture != nullptr ? texture->raster : nullptr;
  *colour = raster != nullptr ? static_cast<GXTevColorArg>(_zwDlRasterGetColorTEX(raster)) : GX_CC_TEXC;
  *alpha = raster != nullptr ? static_cast<GXTevAlphaArg>(_zwDlRasterGetAlphaTEX(raster)) : GX_CA_TEXA;
}

// A texture whose reference count is below 1 is treated as missing.
ZwTexture* Live(ZwTexture* texture) { return texture != nullptr && texture->refCount >= 1 ? texture : nullptr; }

void Order(int stage, GXTexCoordID coord, GXTexMapID map, GXChannelID channel) {
  GXSetTevOrder(static_cast<GXTevStageID>(stage), coord, map, channel);
}

// With clamp false an intermediate colour is not limited to 0..1 before the next stage reads it.
void Colour(int stage, ColourIn in, GXTevScale scale = GX_CS_SCALE_1, bool clamp = true,
            GXTevRegID reg = GX_TEVPREV) {
  const auto s = static_cast<GXTevStageID>(stage);
  GXSetTevColorIn(s, in.a, in.b, in.c, in.d);
  GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, scale, clamp ? TRUE : FALSE, reg);
}

void Alpha(int stage, AlphaIn in) {
  const auto s = static_cast<GXTevStageID>(stage);
  GXSetTevAlphaIn(s, in.a, in.b, in.c, in.d);
  GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
}

// The material's UV transform of set 0 or 1 as a 2 x 4 texture matrix; false without one.
bool UVTransform(const ZpMaterial* material, int set, float out[3][4]) {
  ZwMatrix* base = nullptr;
  ZwMatrix* dual = nullptr;
  if (material == nullptr || ZpMatFXMaterialGetUVTransformMatrices(material, &base, &dual) == nullptr) return false;
  // Set 0 takes the first matrix and any other set the second.
  const ZwMatrix* m = set == 0 ? base : dual;
  if (m == nullptr) return false;
  // The engine's axis vectors become columns, with the translation in the last: the new u is
  // right.x * u + up.x * v + pos.x.
  const float rows[3][4] = {{m->right.x, m->up.x, 0.0f, m->pos.x}, {m->right.y, m->up.y, 0.0f, m->pos.y}, {0, 0, 1, 0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = rows[r][c];
  return true;
}

// a (3 x 4) times b (3 x 4, with a last row 0 0 0 1).
void Multiply(const float a[3][4], const float b[3][4], float out[3][4]) {
  // The implied last row of b adds a[r][3] to the last column only. `out` must be a different
  // array from a and b, because it is written while they are still being read.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + (c == 3 ? a[r][3] : 0.0f);
}

// The view matrix of the atomic in the chip's form (x and z rows negated).
void ViewMatrix(ZpAtomic* atomic, float out[3][4]) {
  ZwFrame* frame = atomic != nullptr ? ZpAtomicGetFrame(atomic) : nullptr;
  ZwMatrix m;
  // Local space goes to world space and then to camera space. An atomic without a frame is treated
  // as standing at the world origin.
  if (frame != nullptr) ZwMatrixMultiply(&m, ZwFrameGetLTM(frame), &_ZwDlInvCamLTM);
  else m = _ZwDlInvCamLTM;
  // Transposes as well: the engine keeps each axis as a row vector, while here right, up, at and
  // pos form the columns.
  const float v[3][4] = {{-m.right.x, -m.up.x, -m.at.x, -m.pos.x},
                         {m.right.y, m.up.y, m.at.y, m.pos.y},
                         {-m.right.z, -m.up.z, -m.at.z, -m.pos.z}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = v[r][c];
}

}  // namespace

bool TextureHasAlpha(const ZwTexture* texture) {
  const ZwDlRasterExt* ext =
      texture != nullptr && texture->raster != nullptr ? _zwDlRasterGetExtension(texture->raster) : nullptr;
  return ext != nullptr && (ext->hasAlpha & 1) != 0;
}

// Works in order: choose the texture, settle the constant colour and alpha in register K0, lay out
// the stages, then set the blend state. `ownAlpha` is an opacity from the caller that counts only
// when neither clump nor zone gives one, and 255 means none.
void SetupDefaultShader(ShaderDefault* shader, ZpMaterial* material, std::uint32_t geometryFlags, ZpAtomic* atomic,
                        std::uint8_t ownAlpha) {
  const MeshPluginClumpData* clump = ClumpData(atomic);
  ZwTexture* texture = shader->m_texture.texture;
  // The clump's swap texture takes precedence. The liveness test comes after it, so a dead swap
  // texture gives no texture and not the shader's own.
  if (ZwTexture* swap = SwapTexture(material, clump)) texture = swap;
  texture = Live(texture);
  _zwDlTextureSet(texture, 0);
  GXTevColorArg T;
  GXTevAlphaArg TA;
  TextureArgs(texture, &T, &TA);
  // The constant colour: alpha override, then engine colour or tint.
  GXColor k = kWhite;
  std::uint8_t overrideAlpha = 255;
  bool fromClump = false;
  bool alphaOverride = AlphaOverride(atomic, clump, &overrideAlpha, &fromClump);
  if (!alphaOverride && ownAlpha != 255) {
    overrideAlpha = ownAlpha;
    alphaOverride = true;
  }
  // A clump's alpha switches to the stages that use the constant even when no colour is set; the
  // colour is then white and changes nothing.
  bool useK = fromClump, tint = false;
  if (alphaOverride) k.a = overrideAlpha;
  const std::uint16_t flags = MaterialFlags(material);
  // A material colour wins over the clump's tint. Its alpha is not copied, since k.a belongs to
  // the override.
  if (!IsWhite(material->color)) {
    k.r = material->color.red;
    k.g = material->color.green;
    k.b = material->color.blue;
    useK = true;
  } else if (const int slot = Slot(flags, kMaterialTintSlotMask, 6); slot >= 1 && clump != nullptr) {
    const ZwRGBA& c = clump->spColorTint[slot - 1];
    k.r = c.red;
    k.g = c.green;
    k.b = c.blue;
    useK = tint = true;
  }
  GXSetTevKColor(GX_KCOLOR0, k);
  // Applied where the light sum is complete, so diffuse and ambient are doubled together.
  const GXTevScale S = DoubleLighting(atomic) ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
  const GXTevColorArg K = useK ? KONST : CONE;
  // An override alpha must reach the end unchanged; otherwise the last stage multiplies in the
  // alpha of the channel it reads.
  const AlphaIn lastAlpha = alphaOverride ? A1(APREV) : AMul(APREV, RASA);
  int stages;
  const bool textured = (geometryFlags & (0x04 | 0x80)) != 0;
  if (textured) {
    // An override replaces the alpha. With a tint, or flag bit 6, the texture's alpha is left out
    // and the rasterised one is used; a tint needs the texture's alpha as its mask instead.
    const AlphaIn firstAlpha = alphaOverride                                                ? A1(AKONST)
                               : tint || (shader->m_uiFlags & kDefaultRasterAlpha) != 0 ? A1(RASA)
                                                                                        : AMul(TA, RASA);
    GXSetNumTexGens(1);
    Order(0, GX_TEXCOORD0, GX_TEXMAP0, g_diffuseChannel);
    if (shader->m_uiBlendMode == 4) {
      // Blend mode 4 reads no rasterised colour, so lighting does not affect the texture's colour.
      stages = 1;
      Colour(0, useK ? CMul(KONST, T) : CMul(T, CONE));
      Alpha(0, firstAlpha);
    } else if (tint) {
      // Stage 0 tints the texture. Stage 1 mixes by the texture's alpha into register 0: alpha 0
      // keeps the plain texture, alpha 1 takes the full tint. Stages 2 and 3 add that colour times
      // diffuse and times ambient light.
      stages = 4;
      Colour(0, CMul(KONST, T), GX_CS_SCALE_1, false);
      Alpha(0, firstAlpha);
      Order(1, GX_TEXCOORD0, GX_TEXMAP0, g_diffuseChannel);
      Colour(1, CLerp(T, CPREV, TEXA), GX_CS_SCALE_1, false, GX_TEVREG0);
      Alpha(1, A1(APREV));
      Order(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, g_diffuseChannel);
      Colour(2, CMul(C0, RASC));
      Alpha(2, A1(APREV));
      Order(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, g_ambientChannel);
      Colour(3, CMad(CPREV, C0, RASC), S);
      Alpha(3, lastAlpha);
    } else if (useK) {
      // The coloured texture is kept in register 0 because both light stages need it: the result
      // is C0 * diffuse + C0 * ambient.
      stages = 3;
      Colour(0, CMul(KONST, T), GX_CS_SCALE_1, false, GX_TEVREG0);
      Alpha(0, firstAlpha);
      Order(1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, g_diffuseChannel);
      Colour(1, CMul(C0, RASC));
      Alpha(1, A1(APREV));
      Order(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, g_ambientChannel);
      Colour(2, CMad(CPREV, C0, RASC), S);
      Alpha(2, lastAlpha);
    } else {
      // With no constant to apply, each stage samples the texture itself, which saves the stage
      // that fills register 0. This is why stage 1 keeps its coordinate and map.
      stages = 2;
      Colour(0, CMul(RASC, T));
      Alpha(0, firstAlpha);
      Order(1, GX_TEXCOORD0, GX_TEXMAP0, g_ambientChannel);
      Colour(1, CMad(CPREV, T, RASC), S);
      Alpha(1, lastAlpha);
    }
    // Texture coordinates: the material's animated UV transform, or straight.
    if ((shader->m_uiFlags & kDefaultUVTransform) != 0) {
      float m[3][4];
      if (UVTransform(material, 0, m)) {
        GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX2x4);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
      }
    } else {
      GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_TEX0, GX_IDENTITY);
      // GX_IDENTITY names a matrix slot like the others, so its contents are loaded here instead
      // of being assumed.
      GXLoadTexMtxImm(kIdentity34, GX_IDENTITY, GX_MTX3x4);
    }
  } else {
    GXSetNumTexGens(0);
    // No texture can contribute alpha here, so the choice is just constant or rasterised.
    const AlphaIn firstAlpha = alphaOverride ? A1(AKONST) : A1(RASA);
    Order(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, g_diffuseChannel);
    if (shader->m_uiBlendMode == 4) {
      stages = 1;
      Colour(0, C1(K), S);
      Alpha(0, firstAlpha);
    } else {
      // Gives K * diffuse + K * ambient, where K is the constant or plain one.
      stages = 2;
      Colour(0, CMul(K, RASC));
      Alpha(0, firstAlpha);
      Order(1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, g_ambientChannel);
      Colour(1, CMad(CPREV, K, RASC), S);
      Alpha(1, lastAlpha);
    }
  }
  // Every stage reads K0, the one constant this set-up loads.
  for (int s = 0; s < stages; ++s) {
    GXSetTevKColorSel(static_cast<GXTevStageID>(s), GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(static_cast<GXTevStageID>(s), GX_TEV_KASEL_K0_A);
  }
  GXSetNumTevStages(static_cast<std::uint8_t>(stages));
  // An override ignores the shader's blend mode and takes the same pair as modes 0 and 4.
  if (alphaOverride) {
    Blend(5, 6);
    return;
  }
  switch (shader->m_uiBlendMode) {
    case 1: Blend(2, 2); break;
    case 2: Blend(1, 4); break;
    case 3: Blend(2, 1); break;
    default: Blend(5, 6); break;
  }
}

void CleanupDefaultShader(ZpMaterial*, std::uint32_t, ZpAtomic*) {}

// Lists the stages in drawing order, with the constant for each pass. Light-map passes bring their
// own lighting; without them three closing stages light the combined colour if there is room.
MultipassPlan BuildMultipassPlan(const ShaderMultipass& shader, ZpMaterial* material, ZpAtomic* atomic) {
  MultipassPlan plan;
  for (GXColor& c : plan.constants) c = kWhite;
  const MeshPluginClumpData* clump = ClumpData(atomic);
  const std::uint16_t* lightMapFlags = material != nullptr ? ZpLtMap2MaterialFlags(material) : nullptr;
  // Missing flags read as 0, which selects the single, undoubled light-map stage.
  const std::uint16_t L = lightMapFlags != nullptr ? *lightMapFlags : 0;
  const std::uint16_t flags = MaterialFlags(material);
  // Limits the stages made from passes to five. The closing stages are added only below four, so
  // the longest plan is 3 + 3 = 6, and plan.stages needs room for that many.
  constexpr int kPassLimit = 5;
  // The constant keeps its alpha from pass to pass; it starts at 0.
  GXColor k = {255, 255, 255, 0};
  // Does not test for room itself; the callers check the count first. Pass -1 marks a stage that
  // belongs to no pass.
  auto add = [&plan](int program, int pass, ZwTexture* texture, std::uint8_t coordSet) {
    plan.stages[plan.count++] = MultipassStage{static_cast<std::uint8_t>(program), static_cast<std::int8_t>(pass),
                                               texture, coordSet};
  };
  const int passes = shader.m_uiPassCount < kShaderMultipassMaxPasses ? shader.m_uiPassCount : kShaderMultipassMaxPasses;
  for (int p = 0; p < passes && plan.count < kPassLimit; ++p) {
    const ShaderMultipass::PassInfo& pass = shader.m_passes[p];
    ZwTexture* texture = Live(pass.texture.texture);
    if ((pass.flags & kPassLightMap) != 0) {
      plan.lightMapStages = true;
      if ((L & LTMAP2_MATERIAL_THREE_STAGE) != 0) {
        // Program 8 puts texture * diffuse into register 0, 39 adds texture * ambient, and 9
        // multiplies the previous colour by the sum; 10 doubles that as well. The third stage
        // samples nothing, so it gets no texture.
        const int programs[3] = {8, 39, (L & LTMAP2_MATERIAL_X2_STAGES) != 0 ? 10 : 9};
        for (int j = 0; j < 3 && plan.count < kPassLimit; ++j)
          add(programs[j], p, j < 2 ? texture : nullptr, pass.coordSet);
      } else {
        // One stage multiplies the previous colour by the light map; program 7 doubles the result.
        add((L & LTMAP2_MATERIAL_X2_STAGES) != 0 ? 7 : 6, p, texture, pass.coordSet);
      }
      continue;
    }
    const BlendConversionTable* table = nullptr;
    const bool vertexAlpha = (pass.flags & kPassVertexAlpha) != 0;
    const bool baseAlpha = (pass.flags & kPassBaseAlpha) != 0;
    // The first pass has nothing beneath it, so only modes 0 and 3 can select a table here, and
    // mode 0 only with the vertex-alpha or store-alpha flag. Otherwise the pass goes to the colour
    // branches below.
    if (p == 0) {
      if (pass.blendMode == 3) table = vertexAlpha ? &kBlendConversionInfo_VertexAlpha : &kBlendConversionInfo_Opaque;
      else if (pass.blendMode == 0)
        table = vertexAlpha ? &kBlendConversionInfo_VertexAlpha
                : (pass.flags & kPassStoreAlpha) != 0 ? &kBlendConversionInfo_StoreAlpha
                                                      : nullptr;
    } else if (pass.blendMode == 0) {
      // The base-alpha tables take the weight from the alpha already produced by the earlier
      // stages. Modes above 2 match no table, so a later pass with one of them falls through to
      // programs 0 and 1.
      table = baseAlpha ? &kBlendConversionInfo_UseBaseAlphaBlend : &kBlendConversionInfo_Blend;
    } else if (pass.blendMode == 1) {
      table = baseAlpha ? &kBlendConversionInfo_UseBaseAlphaAdd : &kBlendConversionInfo_Add;
    } else if (pass.blendMode == 2) {
      table = baseAlpha ? &kBlendConversionInfo_UseBaseAlphaSub : &kBlendConversionInfo_Subtract;
    }
    bool needed = false;
    if (table != nullptr) {
      // A mode 0 texture with alpha and a pass alpha of 128 give 1 + 2 = 3. Modes 1 and 2 ignore
      // the texture's alpha and so reach only entries 0 and 2.
      const int variant = (TextureHasAlpha(texture) && pass.blendMode == 0 ? 1 : 0) + (pass.alpha != 255 ? 2 : 0);
      const BlendConversionInfo& info = (*table)[variant];
      if (pass.alpha != 255) {
        k.a = pass.alpha;
        needed = true;
      }
      const int first = info.programs[0];
      // Program 21 multiplies the constant's alpha by itself, so a white constant makes the pass
      // fully opaque and overrides the pass alpha set just above.
      if (first == 21) {
        k = kWhite;
        needed = true;
      }
      if (kBlendTypeInfo[first].replicateAlpha) {
        // Alpha 128 gives the constant (128, 128, 128, 128), so the colour is scaled by the pass
        // alpha.
        k.r = k.g = k.b = k.a;
        needed = true;
      }
      add(first, p, texture, pass.coordSet);
      // Adds the remaining programs of the entry; they depend on what the first one left in
      // register 0 or the previous result.
      for (int j = 1; j < info.count && plan.count < kPassLimit; ++j) add(info.programs[j], p, texture, pass.coordSet);
    } else if (material != nullptr && !IsWhite(material->color)) {
      // Program 1 multiplies the texture by this colour. As in the default shader, a material
      // colour comes before a tint.
      k.r = material->color.red;
      k.g = material->color.green;
      k.b = material->color.blue;
      needed = true;
      add(1, p, texture, pass.coordSet);
    } else if (const int slot = Slot(flags, kMaterialTintSlotMask, 6); slot >= 1 && clump != nullptr) {
      const ZwRGBA& c = clump->spColorTint[slot - 1];
      k.r = c.red;
      k.g = c.green;
      k.b = c.blue;
      needed = true;
      add(1, p, texture, pass.coordSet);
    } else {
      add(0, p, texture, pass.coordSet);
    }
    // A pass that uses no constant gets white, while k itself carries on to the next pass.
    plan.constants[p] = needed ? k : kWhite;
  }
  // Program 30 saves the combined colour in register 0, 27 multiplies it by diffuse light, and 32
  // adds the saved colour times ambient light; 33 doubles the sum. Saving comes first because 27
  // overwrites the previous result.
  if (!plan.lightMapStages && plan.count < 4) {
    add(30, -1, nullptr, 0);
    add(27, -1, nullptr, 0);
    add(DoubleLighting(atomic) ? 33 : 32, -1, nullptr, 0);
  }
  return plan;
}

// Loads the plan into the chip, one texture map, coordinate and stage per entry, then adds a stage
// for an alpha override and binds the swap texture last.
void SetupMultipassShader(ShaderMultipass* shader, ZpMaterial* material, std::uint32_t, ZpAtomic* atomic) {
  const MultipassPlan plan = BuildMultipassPlan(*shader, material, atomic);
  for (int p = 0; p < 4; ++p) GXSetTevKColor(static_cast<GXTevKColorID>(p), plan.constants[p]);
  const MeshPluginClumpData* clump = ClumpData(atomic);
  std::uint8_t overrideAlpha = 255;
  bool fromClump = false;
  const bool alphaOverride = AlphaOverride(atomic, clump, &overrideAlpha, &fromClump);
  const int stages = plan.count + (alphaOverride ? 1 : 0);
  // One coordinate per plan entry, also for those without a texture, so that stage, coordinate and
  // map share the same index. The override stage needs none.
  GXSetNumTexGens(static_cast<std::uint8_t>(plan.count));
  GXSetNumTevStages(static_cast<std::uint8_t>(stages));
  for (int i = 0; i < plan.count; ++i) {
    const MultipassStage& entry = plan.stages[i];
    const auto stage = static_cast<GXTevStageID>(i);
    _zwDlTextureSet(entry.texture, i);
    GXTevColorArg colourArg = GX_CC_TEXC;
    GXTevAlphaArg alphaArg = GX_CA_TEXA;
    if (entry.texture != nullptr) TextureArgs(entry.texture, &colourArg, &alphaArg);
    // Programs 32, 33 and 39 read ambient light this way, while 8, 27 and 30 stay on the diffuse
    // channel.
    GXSetTevOrder(stage, static_cast<GXTexCoordID>(i), static_cast<GXTexMapID>(i),
                  entry.program >= 31 ? g_ambientChannel : g_diffuseChannel);
    // The choice depends on the stage and not on the pass: only stage 0 lacks a previous result.
    const TevStageForm& f = i == 0 ? kBlendTypeInfo[entry.program].first : kBlendTypeInfo[entry.program].later;
    GXTevColorArg c[4] = {f.colour[0], f.colour[1], f.colour[2], f.colour[3]};
    GXTevAlphaArg a[4] = {f.alpha[0], f.alpha[1], f.alpha[2], f.alpha[3]};
    // Looks only at the positions where the helpers put texture inputs. Texture alpha used as a
    // colour input, as in program 11, is left alone.
    for (int j : {1, 2})
      if (c[j] == GX_CC_TEXC) c[j] = colourArg;
    for (int j : {1, 3})
      if (a[j] == GX_CA_TEXA) a[j] = alphaArg;
    // Intermediate stages are left unclamped, so a sum can exceed 1 and still be scaled down by a
    // later stage.
    const BOOL clamp = i == plan.count - 1 ? TRUE : FALSE;
    GXSetTevColorIn(stage, c[0], c[1], c[2], c[3]);
    GXSetTevColorOp(stage, f.colourOp, GX_TB_ZERO, f.colourScale, clamp, f.colourReg);
    GXSetTevAlphaIn(stage, a[0], a[1], a[2], a[3]);
    GXSetTevAlphaOp(stage, f.alphaOp, GX_TB_ZERO, f.alphaScale, clamp, f.alphaReg);
    // There are four constant registers, so the stages from index 3 on share the last.
    const int kIndex = i < 3 ? i : 3;
    GXSetTevKColorSel(stage, static_cast<GXTevKColorSel>(GX_TEV_KCSEL_K0 + kIndex));
    GXSetTevKAlphaSel(stage, static_cast<GXTevKAlphaSel>(GX_TEV_KASEL_K0_A + kIndex));
    // Texture coordinates by the pass's flags.
    const auto coord = static_cast<GXTexCoordID>(i);
    // Each matrix takes three slots: stage 2 uses GX_TEXMTX0 + 6.
    const std::uint32_t slot = GX_TEXMTX0 + 3u * static_cast<std::uint32_t>(i);
    const ShaderMultipass::PassInfo* pass = entry.pass >= 0 ? &shader->m_passes[entry.pass] : nullptr;
    const std::uint8_t passFlags = pass != nullptr ? pass->flags : 0;
    float m[3][4];
    if ((passFlags & kPassEnvMap) != 0) {
      float v[3][4];
      ViewMatrix(atomic, v);
      if ((passFlags & kPassNormals) != 0) {
        // A normal is a direction, so the position part of the view matrix must not shift it.
        v[0][3] = v[1][3] = v[2][3] = 0.0f;
        Multiply(gTexMtxNormal, v, m);
        GXLoadTexMtxImm(m, slot, GX_MTX3x4);
        GXSetTexCoordGen2(coord, GX_TG_MTX3x4, GX_TG_NRM, slot, TRUE, GX_PTIDENTITY);
      } else {
        // The view matrix applies first, so the coordinates follow the position relative to the
        // camera.
        Multiply(gTexMtx, v, m);
        GXLoadTexMtxImm(m, slot, GX_MTX2x4);
        GXSetTexCoordGen2(coord, GX_TG_MTX2x4, GX_TG_POS, slot, FALSE, GX_PTIDENTITY);
      }
      continue;
    }
    bool matrix = false;
    // The material has two transforms, so only passes 0 and 1 can use one. If the material lacks
    // it, the coordinates stay straight, and the pass's scale is not tried.
    if ((passFlags & kPassUVTransform) != 0 && (entry.pass == 0 || entry.pass == 1)) {
      matrix = UVTransform(material, entry.pass, m);
    } else if (pass != nullptr && (pass->scaleU != 1.0f || pass->scaleV != 1.0f)) {
      const float s[3][4] = {{pass->scaleU, 0, 0, 0}, {0, pass->scaleV, 0, 0}, {0, 0, 1, 0}};
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col) m[r][col] = s[r][col];
      matrix = true;
    }
    if (matrix) GXLoadTexMtxImm(m, slot, GX_MTX2x4);
    // The mask keeps the set within the eight texture coordinate inputs.
    GXSetTexCoordGen2(coord, GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + (entry.coordSet & 7)),
                      matrix ? slot : GX_IDENTITY, FALSE, GX_PTIDENTITY);
  }
  Blend(5, 6);
  if (alphaOverride) {
    // The alpha travels in register 1, because the constants are taken by the passes and register
    // 0 by the programs.
    GXSetTevColor(GX_TEVREG1, GXColor{255, 255, 255, overrideAlpha});
    const auto s = static_cast<GXTevStageID>(plan.count);
    GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    // Passes the finished colour through unchanged while the stage replaces the alpha.
    GXSetTevColorIn(s, CZ, CZ, CZ, CPREV);
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(s, AZ, AZ, AZ, GX_CA_A1);
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  }
  // Must follow the loop, which has just bound the first entry's own texture to map 0.
  if (ZwTexture* swap = SwapTexture(material, clump)) _zwDlTextureSet(swap, 0);
}

void CleanupMultipassShader(ZpMaterial*, std::uint32_t, ZpAtomic*) {
  // Covers all eight maps and coordinates and not just those the plan used, so no texture of this
  // shader stays bound for the next draw.
  for (std::uint32_t i = 0; i < 8; ++i) {
    GXSetTexCoordGen2(static_cast<GXTexCoordID>(i), GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, FALSE, GX_PTIDENTITY);
    _zwDlTextureSet(nullptr, static_cast<std::int32_t>(i));
  }
  GXSetNumTexGens(1);
}

}  // namespace TULM

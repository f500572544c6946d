#pragma once
// The console graphics library's records and enumerators that the engine's
// texture-input queries and 2-D set-up read, and the state calls the program
// makes at start-up. The graphics chip itself does not draw yet: the state
// calls are kept so tests can read them.
#include <cstdint>

struct GXTexObj {
  std::uint32_t words[8];
};
static_assert(sizeof(GXTexObj) == 32, "texture objects are 32 bytes");

struct GXRenderModeObj {
  std::uint32_t viTVmode;
  std::uint16_t fbWidth;
  std::uint16_t efbHeight;
  std::uint16_t xfbHeight;
  std::uint16_t viXOrigin;
  std::uint16_t viYOrigin;
  std::uint16_t viWidth;
  std::uint16_t viHeight;
  std::uint32_t xFBmode;
  std::uint8_t field_rendering;
  std::uint8_t aa;
  std::uint8_t sample_pattern[12][2];
  std::uint8_t vfilter[7];
};

enum GXTexFmt : std::uint32_t {
  GX_TF_I4 = 0x0,
  GX_TF_I8 = 0x1,
  GX_TF_IA4 = 0x2,
  GX_TF_IA8 = 0x3,
  GX_TF_RGB565 = 0x4,
  GX_TF_RGB5A3 = 0x5,
  GX_TF_RGBA8 = 0x6,
  GX_TF_C4 = 0x8,
  GX_TF_C8 = 0x9,
  GX_TF_CMPR = 0xE,
};

enum GXTevColorArg : std::uint32_t {
  GX_CC_CPREV = 0, GX_CC_APREV = 1, GX_CC_C0 = 2, GX_CC_A0 = 3, GX_CC_C1 = 4, GX_CC_A1 = 5,
  GX_CC_C2 = 6, GX_CC_A2 = 7, GX_CC_TEXC = 8, GX_CC_TEXA = 9, GX_CC_RASC = 10, GX_CC_RASA = 11,
  GX_CC_ONE = 12, GX_CC_HALF = 13, GX_CC_KONST = 14, GX_CC_ZERO = 15,
};

enum GXTevAlphaArg : std::uint32_t {
  GX_CA_APREV = 0, GX_CA_A0 = 1, GX_CA_A1 = 2, GX_CA_A2 = 3, GX_CA_TEXA = 4, GX_CA_RASA = 5,
  GX_CA_KONST = 6, GX_CA_ZERO = 7,
};

enum GXAttr : std::uint32_t { GX_VA_PNMTXIDX = 0, GX_VA_POS = 9, GX_VA_NRM = 10, GX_VA_CLR0 = 11, GX_VA_CLR1 = 12, GX_VA_TEX0 = 13 };
enum GXAttrType : std::uint32_t { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };
enum GXVtxFmt : std::uint32_t { GX_VTXFMT0 = 0 };
enum GXCompCnt : std::uint32_t { GX_POS_XY = 0, GX_POS_XYZ = 1, GX_CLR_RGB = 0, GX_CLR_RGBA = 1, GX_TEX_S = 0, GX_TEX_ST = 1 };
enum GXCompType : std::uint32_t { GX_U8 = 0, GX_S8 = 1, GX_U16 = 2, GX_S16 = 3, GX_F32 = 4, GX_RGBA8 = 5 };
enum GXChannelID : std::uint32_t { GX_COLOR0A0 = 4, GX_COLOR1A1 = 5, GX_COLOR_NULL = 0xFF };
enum GXColorSrc : std::uint32_t { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXDiffuseFn : std::uint32_t { GX_DF_NONE = 0 };
enum GXAttnFn : std::uint32_t { GX_AF_NONE = 2 };
enum GXTevMode : std::uint32_t { GX_MODULATE = 0, GX_DECAL = 1, GX_BLEND = 2, GX_REPLACE = 3, GX_PASSCLR = 4 };
enum GXTevStageID : std::uint32_t { GX_TEVSTAGE0 = 0 };
enum GXTexCoordID : std::uint32_t { GX_TEXCOORD0 = 0, GX_TEXCOORD_NULL = 0xFF };
enum GXTexMapID : std::uint32_t { GX_TEXMAP0 = 0, GX_TEXMAP_NULL = 0xFF };
enum GXTexGenType : std::uint32_t { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1 };
enum GXTexGenSrc : std::uint32_t { GX_TG_TEX0 = 4 };
enum GXTexMtx : std::uint32_t { GX_IDENTITY = 60 };
enum GXPTTexMtx : std::uint32_t { GX_PTIDENTITY = 125 };
enum GXPosNrmMtx : std::uint32_t { GX_PNMTX0 = 0 };
enum GXProjectionType : std::uint32_t { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

struct GXColor {
  std::uint8_t r, g, b, a;
};

enum GXTevRegID : std::uint32_t { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3, GX_MAX_TEVREG = 4 };
enum GXMiscToken : std::uint32_t { GX_MT_NULL = 0, GX_MT_XF_FLUSH = 1, GX_MT_DL_SAVE_CONTEXT = 2, GX_MT_ABORT_WAIT_COPYOUT = 3 };

void GXSetMisc(GXMiscToken token, std::uint32_t value);
void GXSetTevColor(GXTevRegID reg, GXColor color);

namespace console::host {
// The last values given to GXSetMisc (per token) and GXSetTevColor (per register).
std::uint32_t GXMiscValue(GXMiscToken token);
GXColor GXTevColor(GXTevRegID reg);
}  // namespace console::host

#pragma once
// The console graphics library (GX) on the host: the calls the driver makes,
// recorded into a command FIFO in the block handed to GXInit and executed by
// a software graphics processor (GP) that rasterises into an embedded frame
// buffer (EFB) and copies it into external frame buffers.
//
// The layer's own choices (the console leaves them to the platform):
// - The GP executes what the flush points hand it: GXFlush, the FIFO three
//   quarters full, GXSetDrawSync, GXReadDrawSync, GXPixModeSync, GXDrawDone,
//   and a breakpoint that moves or goes. It stops in front of an armed
//   breakpoint and runs the breakpoint callback once, with the interrupt lock
//   held. By default it is synchronous: it executes at the flush point, on
//   the calling thread. On its own thread (console::host::GXSetGpThread, for
//   free-running play) it executes while the CPU goes on, running the
//   callbacks and the display copy on that thread under the interrupt lock;
//   GXDrawDone, GXPixModeSync, GXReadDrawSync, a full FIFO and every read of
//   the EFB or of the GP's state wait until it has executed what was flushed
//   (or is held), so it draws, and answers, as the synchronous GP does.
// - Commands are 32-bit words: opcode in the high half of the first word,
//   the count of argument words in the low half, then the arguments.
// - The EFB is 1024 x 1024 pixels, kept at the pixel format's precision
//   (RGB8 without alpha, RGBA6, RGB565 without alpha) with 24-bit depth
//   (16-bit in the RGB565 format). Depth is z_clip / w + 1 mapped through the
//   viewport's near and far: the near plane is 0, the far plane 0xFFFFFF.
// - Front faces wind clockwise on screen (y down).
// - TEV: a, b and c take the low 8 bits of their inputs, d is signed 11-bit;
//   lerp = (a (256 - c') + b c' + 128) >> 8 with c' = c + (c >> 7); then
//   bias, scale and the clamp to 0..255 or to the signed 11-bit range.
// - Texture memory, palettes and texels are read big-endian, as the chip does.
// - Textures are decoded once, a mip level on its first use, and kept per
//   address, format, size and palette until GXInvalidateTexAll or GXInit: a
//   texture changed in memory without an invalidation keeps drawing its old
//   texels, as on the console.
// - Large primitives are filled in 32 x 32 tiles by a pool of host threads,
//   each tile taking the triangles in order and the whole primitive finished
//   before the next command; the picture does not depend on the number of
//   threads.
// - Mip levels: the LOD is log2 of the larger screen step of a pixel in
//   level-0 texels (from the exact derivatives of the perspective-correct
//   coordinates at each pixel) plus the LOD bias; at or below 0 the level-0
//   texels are magnified, above it the minification filter picks or blends
//   levels within the object's minimum and maximum LOD. The steps are those
//   to the pixel's neighbours along x and y; with edge LOD the steps to its
//   diagonal neighbours (divided by the square root of 2) count as well. With
//   bias clamp a negative bias lowers the LOD no further than log2 of the
//   smaller step. Anisotropy is kept in the object; one sample is taken.
// - GXTexObj and GXTlutObj hold the host address of their data.
// - GXInit's state: one colour channel from the vertex colour without
//   lighting (no lights in its mask, the eight lights black), identity
//   position and normal matrices, every attribute format float (colours
//   RGBA8) with no arrays set, one texture coordinate from TEX0, one TEV stage that passes the
//   rasterised colour, Z on with less-or-equal and update, no blending,
//   alpha compare always, culling of back faces, colour and alpha updates on,
//   copy-clear colour black with Z 0xFFFFFF.
#include <cstddef>
#include <cstdint>

#include "console/types.h"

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
  // Texture-copy formats only (GXSetTexCopyDst). GX_TF_Z16 copies the depth:
  // per texel two bytes in the tiles of GX_TF_IA8, depth bits 23-16 first,
  // then bits 15-8, so the copy reads back as an IA8 texture with the high
  // byte as alpha and the low byte as intensity. The others copy one channel
  // of the colour (red, green, blue or alpha; alpha 255 in pixel formats
  // without it) into the tiles of GX_TF_I8 and read back as I8 textures.
  GX_TF_Z16 = 0x30,
  GX_CTF_R8 = 0x31,
  GX_CTF_G8 = 0x32,
  GX_CTF_B8 = 0x33,
  GX_CTF_A8 = 0x34,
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

enum GXAttr : std::uint32_t {
  GX_VA_PNMTXIDX = 0, GX_VA_TEX0MTXIDX = 1, GX_VA_TEX1MTXIDX = 2, GX_VA_TEX2MTXIDX = 3, GX_VA_TEX3MTXIDX = 4,
  GX_VA_TEX4MTXIDX = 5, GX_VA_TEX5MTXIDX = 6, GX_VA_TEX6MTXIDX = 7, GX_VA_TEX7MTXIDX = 8, GX_VA_POS = 9, GX_VA_NRM = 10, GX_VA_CLR0 = 11, GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13, GX_VA_TEX1 = 14, GX_VA_TEX2 = 15, GX_VA_TEX3 = 16, GX_VA_TEX4 = 17, GX_VA_TEX5 = 18,
  GX_VA_TEX6 = 19, GX_VA_TEX7 = 20, GX_VA_MAX_ATTR = 21, GX_VA_NBT = 25, GX_VA_NULL = 0xFF,
};
enum GXAttrType : std::uint32_t { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };
enum GXVtxFmt : std::uint32_t {
  GX_VTXFMT0 = 0, GX_VTXFMT1 = 1, GX_VTXFMT2 = 2, GX_VTXFMT3 = 3, GX_VTXFMT4 = 4, GX_VTXFMT5 = 5, GX_VTXFMT6 = 6,
  GX_VTXFMT7 = 7, GX_MAX_VTXFMT = 8,
};
enum GXCompCnt : std::uint32_t {
  GX_POS_XY = 0, GX_POS_XYZ = 1, GX_NRM_XYZ = 0, GX_NRM_NBT = 1, GX_NRM_NBT3 = 2, GX_CLR_RGB = 0, GX_CLR_RGBA = 1,
  GX_TEX_S = 0, GX_TEX_ST = 1,
};
// Component types of positions, normals and texture coordinates, and the
// formats of colours.
enum GXCompType : std::uint32_t {
  GX_U8 = 0, GX_S8 = 1, GX_U16 = 2, GX_S16 = 3, GX_F32 = 4,
  GX_RGB565 = 0, GX_RGB8 = 1, GX_RGBX8 = 2, GX_RGBA4 = 3, GX_RGBA6 = 4, GX_RGBA8 = 5,
};
enum GXChannelID : std::uint32_t {
  GX_COLOR0 = 0, GX_COLOR1 = 1, GX_ALPHA0 = 2, GX_ALPHA1 = 3, GX_COLOR0A0 = 4, GX_COLOR1A1 = 5, GX_COLOR_ZERO = 6,
  GX_COLOR_NULL = 0xFF,
};
enum GXColorSrc : std::uint32_t { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXDiffuseFn : std::uint32_t { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum GXAttnFn : std::uint32_t { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };
enum GXTevMode : std::uint32_t { GX_MODULATE = 0, GX_DECAL = 1, GX_BLEND = 2, GX_REPLACE = 3, GX_PASSCLR = 4 };
enum GXTevStageID : std::uint32_t {
  GX_TEVSTAGE0 = 0, GX_TEVSTAGE1 = 1, GX_TEVSTAGE2 = 2, GX_TEVSTAGE3 = 3, GX_TEVSTAGE4 = 4, GX_TEVSTAGE5 = 5,
  GX_TEVSTAGE6 = 6, GX_TEVSTAGE7 = 7, GX_MAX_TEVSTAGE = 16,
};
enum GXTexCoordID : std::uint32_t { GX_TEXCOORD0 = 0, GX_TEXCOORD1 = 1, GX_MAX_TEXCOORD = 8, GX_TEXCOORD_NULL = 0xFF };
enum GXTexMapID : std::uint32_t { GX_TEXMAP0 = 0, GX_TEXMAP1 = 1, GX_MAX_TEXMAP = 8, GX_TEXMAP_NULL = 0xFF };
enum GXTexGenType : std::uint32_t { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1 };
enum GXTexGenSrc : std::uint32_t { GX_TG_POS = 0, GX_TG_NRM = 1, GX_TG_TEX0 = 4, GX_TG_TEX7 = 11 };
// Texture matrices at GX_TEXMTX0 + 3 i (i 0..9), post-transform matrices at
// GX_PTTEXMTX0 + 3 i (i 0..19); the identity slots always hold the identity.
enum GXTexMtx : std::uint32_t {
  GX_TEXMTX0 = 30, GX_TEXMTX1 = 33, GX_TEXMTX2 = 36, GX_TEXMTX3 = 39, GX_TEXMTX4 = 42, GX_TEXMTX5 = 45,
  GX_TEXMTX6 = 48, GX_TEXMTX7 = 51, GX_TEXMTX8 = 54, GX_TEXMTX9 = 57, GX_IDENTITY = 60,
};
enum GXPTTexMtx : std::uint32_t { GX_PTTEXMTX0 = 64, GX_PTTEXMTX19 = 121, GX_PTIDENTITY = 125 };
enum GXTexMtxType : std::uint32_t { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };
// Indirect stages: a texel read through a coordinate set (divided by the
// stage's scale) gives offsets for the coordinates of TEV stages.
enum GXIndTexStageID : std::uint32_t {
  GX_INDTEXSTAGE0 = 0, GX_INDTEXSTAGE1 = 1, GX_INDTEXSTAGE2 = 2, GX_INDTEXSTAGE3 = 3, GX_MAX_INDTEXSTAGE = 4,
};
enum GXIndTexScale : std::uint32_t {
  GX_ITS_1 = 0, GX_ITS_2 = 1, GX_ITS_4 = 2, GX_ITS_8 = 3, GX_ITS_16 = 4, GX_ITS_32 = 5, GX_ITS_64 = 6,
  GX_ITS_128 = 7, GX_ITS_256 = 8,
};
enum GXIndTexMtxID : std::uint32_t { GX_ITM_OFF = 0, GX_ITM_0 = 1, GX_ITM_1 = 2, GX_ITM_2 = 3 };
enum GXIndTexFormat : std::uint32_t { GX_ITF_8 = 0, GX_ITF_5 = 1, GX_ITF_4 = 2, GX_ITF_3 = 3 };
enum GXIndTexBiasSel : std::uint32_t {
  GX_ITB_NONE = 0, GX_ITB_S = 1, GX_ITB_T = 2, GX_ITB_ST = 3, GX_ITB_U = 4, GX_ITB_SU = 5, GX_ITB_TU = 6,
  GX_ITB_STU = 7,
};
enum GXIndTexWrap : std::uint32_t {
  GX_ITW_OFF = 0, GX_ITW_256 = 1, GX_ITW_128 = 2, GX_ITW_64 = 3, GX_ITW_32 = 4, GX_ITW_16 = 5, GX_ITW_0 = 6,
};
enum GXIndTexAlphaSel : std::uint32_t { GX_ITBA_OFF = 0, GX_ITBA_S = 1, GX_ITBA_T = 2, GX_ITBA_U = 3 };
enum GXPosNrmMtx : std::uint32_t {
  GX_PNMTX0 = 0, GX_PNMTX1 = 3, GX_PNMTX2 = 6, GX_PNMTX3 = 9, GX_PNMTX4 = 12, GX_PNMTX5 = 15, GX_PNMTX6 = 18,
  GX_PNMTX7 = 21, GX_PNMTX8 = 24, GX_PNMTX9 = 27,
};
enum GXLightID : std::uint32_t {
  GX_LIGHT_NULL = 0x000, GX_LIGHT0 = 0x001, GX_LIGHT1 = 0x002, GX_LIGHT2 = 0x004, GX_LIGHT3 = 0x008,
  GX_LIGHT4 = 0x010, GX_LIGHT5 = 0x020, GX_LIGHT6 = 0x040, GX_LIGHT7 = 0x080,
};
enum GXSpotFn : std::uint32_t {
  GX_SP_OFF = 0, GX_SP_FLAT = 1, GX_SP_COS = 2, GX_SP_COS2 = 3, GX_SP_SHARP = 4, GX_SP_RING1 = 5, GX_SP_RING2 = 6,
};
enum GXDistAttnFn : std::uint32_t { GX_DA_OFF = 0, GX_DA_GENTLE = 1, GX_DA_MEDIUM = 2, GX_DA_STEEP = 3 };
// Display-list command bytes besides the primitives (which carry the vertex
// format slot in their low three bits). GX_CMD_HOST_STATE is this layer's
// own: only the recorder writes it, in front of a state call recorded into a
// list (see GXBeginDisplayList).
enum GXDisplayListCommand : std::uint8_t { GX_NOP = 0x00, GX_CMD_INVL_VC = 0x48, GX_CMD_HOST_STATE = 0xF8 };
enum GXProjectionType : std::uint32_t { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };


struct GXColor {
  std::uint8_t r, g, b, a;
};
struct GXColorS10 {
  std::int16_t r, g, b, a;
};

enum GXTevRegID : std::uint32_t { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3, GX_MAX_TEVREG = 4 };
enum GXMiscToken : std::uint32_t { GX_MT_NULL = 0, GX_MT_XF_FLUSH = 1, GX_MT_DL_SAVE_CONTEXT = 2, GX_MT_ABORT_WAIT_COPYOUT = 3 };

enum GXPrimitive : std::uint32_t {
  GX_QUADS = 0x80, GX_TRIANGLES = 0x90, GX_TRIANGLESTRIP = 0x98, GX_TRIANGLEFAN = 0xA0, GX_LINES = 0xA8,
  GX_LINESTRIP = 0xB0, GX_POINTS = 0xB8,
};
enum GXCullMode : std::uint32_t { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };
enum GXClipMode : std::uint32_t { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };
enum GXCompare : std::uint32_t {
  GX_NEVER = 0, GX_LESS = 1, GX_EQUAL = 2, GX_LEQUAL = 3, GX_GREATER = 4, GX_NEQUAL = 5, GX_GEQUAL = 6, GX_ALWAYS = 7,
};
enum GXAlphaOp : std::uint32_t { GX_AOP_AND = 0, GX_AOP_OR = 1, GX_AOP_XOR = 2, GX_AOP_XNOR = 3 };
enum GXBlendMode : std::uint32_t { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };
enum GXBlendFactor : std::uint32_t {
  GX_BL_ZERO = 0, GX_BL_ONE = 1, GX_BL_SRCCLR = 2, GX_BL_INVSRCCLR = 3, GX_BL_SRCALPHA = 4, GX_BL_INVSRCALPHA = 5,
  GX_BL_DSTALPHA = 6, GX_BL_INVDSTALPHA = 7, GX_BL_DSTCLR = 2, GX_BL_INVDSTCLR = 3,
};
enum GXLogicOp : std::uint32_t {
  GX_LO_CLEAR = 0, GX_LO_AND = 1, GX_LO_REVAND = 2, GX_LO_COPY = 3, GX_LO_INVAND = 4, GX_LO_NOOP = 5, GX_LO_XOR = 6,
  GX_LO_OR = 7, GX_LO_NOR = 8, GX_LO_EQUIV = 9, GX_LO_INV = 10, GX_LO_REVOR = 11, GX_LO_INVCOPY = 12,
  GX_LO_INVOR = 13, GX_LO_NAND = 14, GX_LO_SET = 15,
};
enum GXTexWrapMode : std::uint32_t { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };
enum GXTexFilter : std::uint32_t {
  GX_NEAR = 0, GX_LINEAR = 1, GX_NEAR_MIP_NEAR = 2, GX_LIN_MIP_NEAR = 3, GX_NEAR_MIP_LIN = 4, GX_LIN_MIP_LIN = 5,
};
enum GXTlutFmt : std::uint32_t { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
enum GXTlut : std::uint32_t { GX_TLUT0 = 0, GX_MAX_TLUT = 20 };
enum GXTevOp : std::uint32_t { GX_TEV_ADD = 0, GX_TEV_SUB = 1 };
enum GXTevBias : std::uint32_t { GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2 };
enum GXTevScale : std::uint32_t { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2, GX_CS_DIVIDE_2 = 3 };
enum GXTevKColorID : std::uint32_t { GX_KCOLOR0 = 0, GX_KCOLOR1 = 1, GX_KCOLOR2 = 2, GX_KCOLOR3 = 3, GX_MAX_KCOLOR = 4 };
// Konst selectors: fractions 8/8 down to 1/8, a whole konst colour (colour
// only), or one of its channels replicated.
enum GXTevKColorSel : std::uint32_t {
  GX_TEV_KCSEL_8_8 = 0x00, GX_TEV_KCSEL_7_8 = 0x01, GX_TEV_KCSEL_3_4 = 0x02, GX_TEV_KCSEL_5_8 = 0x03,
  GX_TEV_KCSEL_1_2 = 0x04, GX_TEV_KCSEL_3_8 = 0x05, GX_TEV_KCSEL_1_4 = 0x06, GX_TEV_KCSEL_1_8 = 0x07,
  GX_TEV_KCSEL_K0 = 0x0C, GX_TEV_KCSEL_K1 = 0x0D, GX_TEV_KCSEL_K2 = 0x0E, GX_TEV_KCSEL_K3 = 0x0F,
  GX_TEV_KCSEL_K0_R = 0x10, GX_TEV_KCSEL_K0_G = 0x14, GX_TEV_KCSEL_K0_B = 0x18, GX_TEV_KCSEL_K0_A = 0x1C,
};
enum GXTevKAlphaSel : std::uint32_t {
  GX_TEV_KASEL_8_8 = 0x00, GX_TEV_KASEL_1_2 = 0x04, GX_TEV_KASEL_1_8 = 0x07, GX_TEV_KASEL_K0_R = 0x10,
  GX_TEV_KASEL_K0_G = 0x14, GX_TEV_KASEL_K0_B = 0x18, GX_TEV_KASEL_K0_A = 0x1C, GX_TEV_KASEL_K1_A = 0x1D,
};
// Swap tables: a TEV stage reads its rasterised colour through one table and
// its texel through another (GXSetTevSwapMode); each table names, for the
// red, green, blue and alpha a stage sees, the channel it comes from. GXInit
// sets table 0 to (red, green, blue, alpha), 1 to (red, red, red, alpha), 2
// to (green, green, green, alpha), 3 to (blue, blue, blue, alpha), and every
// stage to table 0 for both.
enum GXTevSwapSel : std::uint32_t { GX_TEV_SWAP0 = 0, GX_TEV_SWAP1 = 1, GX_TEV_SWAP2 = 2, GX_TEV_SWAP3 = 3 };
enum GXTevColorChan : std::uint32_t { GX_CH_RED = 0, GX_CH_GREEN = 1, GX_CH_BLUE = 2, GX_CH_ALPHA = 3 };
enum GXPixelFmt : std::uint32_t { GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24 = 1, GX_PF_RGB565_Z16 = 2 };
enum GXZFmt16 : std::uint32_t { GX_ZC_LINEAR = 0 };
enum GXGamma : std::uint32_t { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };
enum GXFogType : std::uint32_t {
  GX_FOG_NONE = 0, GX_FOG_LIN = 2, GX_FOG_EXP = 4, GX_FOG_EXP2 = 5, GX_FOG_REVEXP = 6, GX_FOG_REVEXP2 = 7,
};
enum GXAnisotropy : std::uint32_t { GX_ANISO_1 = 0, GX_ANISO_2 = 1, GX_ANISO_4 = 2 };

using Mtx = float[3][4];
using Mtx44 = float[4][4];

// The FIFO a GXInit or GXInitFifoBase describes; plain data of the layer.
struct GXFifoObj {
  std::uint8_t* base;
  std::uint32_t size;
  std::uint8_t* read;
  std::uint8_t* write;
  std::uint32_t wraps;
};

struct GXTlutObj {
  std::uint32_t words[3];
};
static_assert(sizeof(GXTlutObj) == 12, "palette objects are 12 bytes");

// A light object: colour, position, direction and the angle (a0..a2) and
// distance (k0..k2) coefficients, as the GXInitLight calls set them.
struct GXLightObj {
  std::uint32_t words[16];
};
static_assert(sizeof(GXLightObj) == 64, "light objects are 64 bytes");

using GXBreakPtCallback = void (*)();
using GXDrawSyncCallback = void (*)(std::uint16_t token);

// FIFO, synchronisation and breakpoints.
GXFifoObj* GXInit(void* base, std::uint32_t size);
void GXInitFifoBase(GXFifoObj* fifo, void* base, std::uint32_t size);
// Null detaches the FIFO (host extension, for memory about to be freed):
// what waits is executed and later calls run at once, as before GXInit.
void GXSetCPUFifo(GXFifoObj* fifo);
void GXSetGPFifo(GXFifoObj* fifo);
GXFifoObj* GXGetCPUFifo();
void GXGetFifoPtrs(const GXFifoObj* fifo, void** read, void** write);
void* GXGetFifoBase(const GXFifoObj* fifo);
std::uint32_t GXGetFifoSize(const GXFifoObj* fifo);
void GXFlush();
void GXDrawDone();
void GXPixModeSync();
void GXAbortFrame();
void GXSetDrawSync(std::uint16_t token);
std::uint16_t GXReadDrawSync();
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback);
void GXEnableBreakPt(void* address);
void GXDisableBreakPt();
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback);
void GXGetGPStatus(BOOL* overHigh, BOOL* underLow, BOOL* readIdle, BOOL* commandIdle, BOOL* breakpoint);
std::uint32_t GXGetOverflowCount();
void GXSetCurrentGXThread();

// Transform, viewport and scissor.
void GXSetProjection(const Mtx44 m, GXProjectionType type);
void GXSetProjectionv(const float* values);  // type (0 perspective, 1 orthographic), then six values
void GXGetProjectionv(float* values);        // the last projection set, in the same form
void GXLoadPosMtxImm(const Mtx m, std::uint32_t id);
// Ten position and ten normal matrices, at ids GX_PNMTX0 .. GX_PNMTX9. The
// normal matrix is the upper 3 x 3 of the one given. The current matrix is
// used unless the vertex descriptor declares GX_VA_PNMTXIDX, whose value per
// vertex is the id of the position and normal matrices the vertex takes.
void GXLoadNrmMtxImm(const Mtx m, std::uint32_t id);
void GXLoadNrmMtxImm3x3(const float m[3][3], std::uint32_t id);
void GXSetCurrentMtx(std::uint32_t id);
void GXSetViewport(float left, float top, float width, float height, float nearZ, float farZ);
void GXSetViewportJitter(float left, float top, float width, float height, float nearZ, float farZ,
                         std::uint32_t field);
void GXSetScissor(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height);
void GXSetScissorBoxOffset(std::int32_t x, std::int32_t y);
void GXSetCullMode(GXCullMode mode);
// Clipping against the near and far planes, on at start. Off, a primitive
// that crosses them is drawn whole with its depth kept to 0..1; the w floor
// and the guard band still clip, so nothing behind the eye is drawn.
void GXSetClipMode(GXClipMode mode);
// Dithering of colours written in the 6-bit and 5-6-5 pixel formats, on at
// start. This chip writes colours truncated either way: the setting is kept
// (GXPeekPixelState) for the code that saves and restores it.
void GXSetDither(BOOL enable);

// Vertices.
void GXClearVtxDesc();
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt count, GXCompType type, std::uint8_t frac);
void GXBegin(GXPrimitive primitive, GXVtxFmt format, std::uint16_t vertices);
inline void GXEnd() {}
void GXPosition3f32(float x, float y, float z);
void GXPosition2f32(float x, float y);
void GXPosition3s16(std::int16_t x, std::int16_t y, std::int16_t z);
void GXPosition2s16(std::int16_t x, std::int16_t y);
void GXNormal3f32(float x, float y, float z);
void GXColor4u8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
void GXColor1u32(std::uint32_t rgba);
void GXTexCoord2f32(float s, float t);
void GXTexCoord2s16(std::int16_t s, std::int16_t t);
void GXTexCoord2u8(std::uint8_t s, std::uint8_t t);
void GXMatrixIndex1u8(std::uint8_t index);
// Direct values in the other component types: fixed-point values are
// divided by 2^fraction of the attribute's format (normals: 2^6 for 8-bit and
// 2^14 for 16-bit types); a 16-bit colour is RGB565 or RGBA4 by the format.
void GXPosition3u16(std::uint16_t x, std::uint16_t y, std::uint16_t z);
void GXPosition3s8(std::int8_t x, std::int8_t y, std::int8_t z);
void GXPosition3u8(std::uint8_t x, std::uint8_t y, std::uint8_t z);
void GXNormal3s16(std::int16_t x, std::int16_t y, std::int16_t z);
void GXNormal3s8(std::int8_t x, std::int8_t y, std::int8_t z);
void GXColor3u8(std::uint8_t r, std::uint8_t g, std::uint8_t b);
void GXColor1u16(std::uint16_t packed);
void GXTexCoord2u16(std::uint16_t s, std::uint16_t t);
void GXTexCoord2s8(std::int8_t s, std::int8_t t);
// Indexed values: element `index` of the attribute's array (GXSetArray).
// A normal-binormal-tangent attribute with three indices (GX_NRM_NBT3) takes
// three GXNormal1x calls per vertex.
void GXPosition1x8(std::uint8_t index);
void GXPosition1x16(std::uint16_t index);
void GXNormal1x8(std::uint8_t index);
void GXNormal1x16(std::uint16_t index);
void GXColor1x8(std::uint8_t index);
void GXColor1x16(std::uint16_t index);
void GXTexCoord1x8(std::uint8_t index);
void GXTexCoord1x16(std::uint16_t index);

// Vertex arrays and display lists. Arrays and lists are read from memory by
// the GP when it executes the draw (not when the call is made), big-endian,
// as the chip does: memory must stay as it was until the GP has passed the
// draw. An element of an array starts at base + index x stride and holds the
// attribute's components in its format (colours: RGB565 and RGBA4 in 16
// bits, RGB8 and RGBA6 in 24, RGBX8 and RGBA8 in 32, expanded to 8 bits by
// repeating their high bits). GX_VA_NBT and GX_VA_NRM name the same array.
void GXSetArray(GXAttr attr, const void* base, std::uint8_t stride);
// The chip's vertex cache is not modelled: arrays are read afresh at every draw.
void GXInvalidateVtxCache();
// Executes a display list of `bytes` bytes: GX_NOP and GX_CMD_INVL_VC are
// skipped; a primitive byte (GX_QUADS .. GX_POINTS combined with the vertex
// format slot) is followed by a big-endian 16-bit vertex count and the
// vertices, each the attributes the vertex descriptor declares in attribute
// order 0 to 20: matrix indices as one byte, direct values in their format,
// 8- or 16-bit big-endian indices (three for GX_NRM_NBT3). Any other byte,
// or a primitive that runs past the end, ends the list.
void GXCallDisplayList(const void* list, std::uint32_t bytes);
// Recording: between GXBeginDisplayList and GXEndDisplayList nothing goes to
// the FIFO. GXBegin writes its primitive byte and big-endian count, and each
// vertex call its values big-endian in the width of the call (GXPosition3f32
// 12 bytes, GXColor4u8 4, GXPosition1x8 1 ...), as the chip receives them; so
// the list draws only with the vertex descriptor and format it was made for.
// Every other call goes in as GX_CMD_HOST_STATE, then its command: a
// big-endian word (opcode in the high half, count of argument words in the
// low half) and the big-endian argument words. Calling the list executes the
// state calls in order between the primitives. GXEndDisplayList pads the list
// with GX_NOP to a multiple of 32 bytes and returns its size, or 0 when it
// did not fit in the buffer (or no list was begun). A list calls other lists
// at most 8 deep; a deeper call is skipped.
void GXBeginDisplayList(void* list, std::uint32_t size);
std::uint32_t GXEndDisplayList();
// A sphere of radius 1 around the origin, its poles on the z axis, drawn as
// numMajor triangle strips of latitude bands (from -z to +z), each of
// 2 (numMinor + 1) vertices: a position and the same vector as its normal,
// both f32 and direct, in vertex format slot GX_VTXFMT3. The vertex
// descriptor is left declaring position and normal only.
void GXDrawSphere(std::uint8_t numMajor, std::uint8_t numMinor);

// Colour channels, lights and texture coordinates.
//
// Lighting is per vertex, in view space (after the position matrix; normals
// after the normal matrix, not renormalised). A lit colour or alpha channel
// gives material x clamp(ambient + sum of its lights, 0, 1), each colour
// and alpha component on its own, from the channel's own sources and light
// mask; an unlit channel gives its material. Per light, with L the vector
// from the vertex to the light's position, d = |L|, l = L / d and n the normal:
//   diffuse    GX_DF_NONE 1, GX_DF_SIGN n.l, GX_DF_CLAMP max(n.l, 0);
//   attenuation GX_AF_NONE 1 (coefficients ignored); GX_AF_SPOT
//     max(a0 + a1 c + a2 c^2, 0) / (k0 + k1 d + k2 d^2) with c = -l.direction;
//     GX_AF_SPEC, with c = max(n.direction, 0) where n.l > 0 (else 0),
//     max(a0 + a1 c + a2 c^2, 0) / (k0 + k1 c + k2 c^2);
//   contribution = light colour (0..1) x diffuse x attenuation.
// A divisor that is not above 0 gives no contribution. The sum of a colour
// channel takes the lights' red, green and blue, an alpha channel their alpha.
// The rasterised colour is the vertex result interpolated (an unlit channel
// whose material is a register gives that register at every pixel); it
// rounds to the nearest byte.
void GXSetNumChans(std::uint8_t count);
void GXSetChanCtrl(GXChannelID channel, BOOL enable, GXColorSrc ambientSource, GXColorSrc materialSource,
                   std::uint32_t lightMask, GXDiffuseFn diffuse, GXAttnFn attenuation);
void GXSetChanMatColor(GXChannelID channel, GXColor colour);
void GXSetChanAmbColor(GXChannelID channel, GXColor colour);
void GXInitLightColor(GXLightObj* light, GXColor colour);
void GXInitLightPos(GXLightObj* light, float x, float y, float z);
void GXInitLightDir(GXLightObj* light, float nx, float ny, float nz);
void GXInitLightAttn(GXLightObj* light, float a0, float a1, float a2, float k0, float k1, float k2);
void GXInitLightAttnA(GXLightObj* light, float a0, float a1, float a2);
void GXInitLightAttnK(GXLightObj* light, float k0, float k1, float k2);
// Angle coefficients of a spot of half-angle `cutoff` degrees (off, a0 1 and
// a1 a2 0, outside 0 < cutoff <= 90), with r = cos(cutoff):
//   GX_SP_FLAT  a0 -1000 r, a1 1000, a2 0
//   GX_SP_COS   a0 -r / (1 - r), a1 1 / (1 - r), a2 0
//   GX_SP_COS2  a0 0, a1 -r / (1 - r), a2 1 / (1 - r)
//   GX_SP_SHARP a0 r (r - 2) / (1 - r)^2, a1 2 / (1 - r)^2, a2 -1 / (1 - r)^2
//   GX_SP_RING1 a0 -4 r / (1 - r)^2, a1 4 (1 + r) / (1 - r)^2, a2 -4 / (1 - r)^2
//   GX_SP_RING2 a0 1 - 2 r^2 / (1 - r)^2, a1 4 r / (1 - r)^2, a2 -2 / (1 - r)^2
void GXInitLightSpot(GXLightObj* light, float cutoff, GXSpotFn spot);
// Distance coefficients that give brightness b at distance d (off, k0 1 and
// k1 k2 0, unless d >= 0 and 0 < b < 1):
//   GX_DA_GENTLE k0 1, k1 (1 - b) / (b d), k2 0
//   GX_DA_MEDIUM k0 1, k1 0.5 (1 - b) / (b d), k2 0.5 (1 - b) / (b d^2)
//   GX_DA_STEEP  k0 1, k1 0, k2 (1 - b) / (b d^2)
void GXInitLightDistAttn(GXLightObj* light, float refDistance, float refBrightness, GXDistAttnFn function);
// Loads a light object into the chip light of one bit of `light`.
void GXLoadLightObjImm(const GXLightObj* object, GXLightID light);
// Texture coordinates, per vertex: the source as a column (x, y, z, 1) of
// the model-space position (GX_TG_POS), of the model-space normal
// (GX_TG_NRM) or (s, t, 1, 1) of a vertex coordinate set (GX_TG_TEXn; zero
// when the vertex has none), times the texture matrix `matrix`: its first
// two rows give s and t; a 3 x 4 generation's third row gives q (a 2 x 4
// generation has q = 1). With `normalize` (s, t, q) is divided by its length;
// a post-transform matrix other than GX_PTIDENTITY then maps (s, t, q, 1) to
// a new (s, t, q). The pixel takes s / q and t / q, interpolated with
// perspective. GXSetTexCoordGen is GXSetTexCoordGen2 without normalisation
// and with the identity post-transform.
void GXSetNumTexGens(std::uint8_t count);
void GXSetTexCoordGen(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, std::uint32_t matrix);
void GXSetTexCoordGen2(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, std::uint32_t matrix,
                       BOOL normalize, std::uint32_t postMatrix);
// Loads the first two (GX_MTX2x4; the third row keeps what it held) or three
// rows of `m` into the texture matrix at `id` (GX_TEXMTX0 .. GX_TEXMTX9) or
// the post-transform matrix at `id` (GX_PTTEXMTX0 .. GX_PTTEXMTX19, always
// three rows); other ids are ignored.
void GXLoadTexMtxImm(const float m[][4], std::uint32_t id, GXTexMtxType type);

// Textures and palettes.
void GXInitTexObj(GXTexObj* obj, void* image, std::uint16_t width, std::uint16_t height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, BOOL mipmap);
void GXInitTexObjCI(GXTexObj* obj, void* image, std::uint16_t width, std::uint16_t height, GXTexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, BOOL mipmap, std::uint32_t tlut);
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, float minLod, float maxLod,
                     float lodBias, BOOL biasClamp, BOOL edgeLod, std::uint32_t maxAniso);
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter);
void* GXGetTexObjData(const GXTexObj* obj);
std::uint16_t GXGetTexObjWidth(const GXTexObj* obj);
std::uint16_t GXGetTexObjHeight(const GXTexObj* obj);
GXTexFmt GXGetTexObjFmt(const GXTexObj* obj);
GXTexWrapMode GXGetTexObjWrapS(const GXTexObj* obj);
GXTexWrapMode GXGetTexObjWrapT(const GXTexObj* obj);
GXTexFilter GXGetTexObjMinFilt(const GXTexObj* obj);
GXTexFilter GXGetTexObjMagFilt(const GXTexObj* obj);
BOOL GXGetTexObjMipMap(const GXTexObj* obj);
float GXGetTexObjMinLOD(const GXTexObj* obj);
float GXGetTexObjMaxLOD(const GXTexObj* obj);
float GXGetTexObjLODBias(const GXTexObj* obj);
BOOL GXGetTexObjBiasClamp(const GXTexObj* obj);
BOOL GXGetTexObjEdgeLOD(const GXTexObj* obj);
GXAnisotropy GXGetTexObjMaxAniso(const GXTexObj* obj);
std::uint32_t GXGetTexObjTlut(const GXTexObj* obj);
void GXInitTlutObj(GXTlutObj* tlut, void* lut, GXTlutFmt format, std::uint16_t entries);
std::uint16_t GXGetTlutObjNumEntries(const GXTlutObj* tlut);
void GXLoadTlut(const GXTlutObj* tlut, std::uint32_t name);
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map);
void GXInvalidateTexAll();
// Bytes one level of a texture occupies in the chip's tiles.
std::uint32_t GXGetTexBufferSize(std::uint16_t width, std::uint16_t height, std::uint32_t format, BOOL mipmap,
                                 std::uint8_t maxLod);

// Texture environment.
void GXSetNumTevStages(std::uint8_t count);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID channel);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp,
                     GXTevRegID out);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp,
                     GXTevRegID out);
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha);

// Indirect stages. Indirect stage i samples `map` at coordinate set `coord`
// divided by 2^scaleS and 2^scaleT, with the map's own filter and wrap
// modes. Its texel, read through the texture swap table of the TEV stage
// that takes the offset, gives the offset vector (s, t, u) from its alpha,
// blue and green,
// each the low 8, 5, 4 or 3 bits of the channel by the format; a component
// named by the bias selection is signed: 128 (GX_ITF_8) or half its range
// is subtracted. A TEV stage with indirect stage k, matrix m (1..3) takes
//   offset = M_m (s, t, u) x 2^scaleExp
// in texels of level 0 of its own map (M_m's first row for s, the second
// for t). Its coordinate, in texels, is first wrapped modulo 256 .. 16 (or
// replaced by 0 with GX_ITW_0), then the offset is added, and with `addPrev`
// the previous stage's offset too. The LOD comes from the coordinate before
// the offset. Bump alpha and the unmodified-coordinate LOD flag are kept
// only. GX_ITM_OFF gives no offset. GXSetTevIndWarp is GXSetTevIndirect
// with format 8, signed offsets biased on s, t and u or none, no wrap or
// GX_ITW_0 (replace), no addPrev; GXSetTevDirect turns every part off.
void GXSetNumIndStages(std::uint8_t count);
void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map);
void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT);
void GXSetIndTexMtx(GXIndTexMtxID matrix, const float offset[2][3], std::int8_t scaleExp);
void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format, GXIndTexBiasSel bias,
                      GXIndTexMtxID matrix, GXIndTexWrap wrapS, GXIndTexWrap wrapT, BOOL addPrev, BOOL utcLod,
                      GXIndTexAlphaSel alphaSel);
void GXSetTevIndWarp(GXTevStageID stage, GXIndTexStageID indStage, BOOL signedOffsets, BOOL replaceMode,
                     GXIndTexMtxID matrix);
void GXSetTevDirect(GXTevStageID stage);

// Pixel engine.
void GXSetAlphaCompare(GXCompare comp0, std::uint8_t ref0, GXAlphaOp op, GXCompare comp1, std::uint8_t ref1);
void GXSetZMode(BOOL enable, GXCompare func, BOOL update);
void GXSetZCompLoc(BOOL beforeTexture);
void GXSetBlendMode(GXBlendMode mode, GXBlendFactor source, GXBlendFactor destination, GXLogicOp op);
void GXSetColorUpdate(BOOL enable);
void GXSetAlphaUpdate(BOOL enable);
void GXSetDstAlpha(BOOL enable, std::uint8_t alpha);
void GXSetPixelFmt(GXPixelFmt format, GXZFmt16 zFormat);
// Fog, after the alpha compare and before blending, on the colour (alpha is
// kept): with d the pixel's depth (0..1) and n, f the fog's near and far,
// the eye depth z = n f / (f - d (f - n)) and x = clamp((z - start) /
// (end - start), 0, 1) give the fog fraction F: GX_FOG_LIN x, GX_FOG_EXP
// 1 - 2^(-8 x), GX_FOG_EXP2 1 - 2^(-8 x^2), GX_FOG_REVEXP 2^(-8 (1 - x)),
// GX_FOG_REVEXP2 2^(-8 (1 - x)^2); with w = floor(256 F + 0.5) each component
// becomes (c (256 - w) + fog w + 128) >> 8. GX_FOG_NONE (and any other type,
// or end not above start) leaves the colour.
void GXSetFog(GXFogType type, float startZ, float endZ, float nearZ, float farZ, GXColor colour);
void GXSetLineWidth(std::uint8_t width, std::uint32_t texOffsets);

// Copies out of the EFB. GXCopyDisp writes YUV 4:2:2 into the external frame
// buffer (2 bytes a pixel, rows of the destination width rounded up to 16)
// and the exact RGB copy into the video interface's picture of that buffer.
void GXSetDispCopySrc(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height);
void GXSetDispCopyDst(std::uint16_t width, std::uint16_t height);
float GXGetYScaleFactor(std::uint16_t efbHeight, std::uint16_t xfbHeight);
std::uint32_t GXSetDispCopyYScale(float scale);  // the external lines the copy writes
void GXSetCopyFilter(BOOL antiAlias, const std::uint8_t samplePattern[12][2], BOOL verticalFilter,
                     const std::uint8_t filter[7]);
void GXSetDispCopyGamma(GXGamma gamma);
void GXSetFieldMode(BOOL fieldMode, BOOL halfAspect);
void GXSetCopyClear(GXColor colour, std::uint32_t z);
void GXCopyDisp(void* destination, BOOL clear);
// Texture copies: the source rectangle of the EFB becomes texels at
// `destination`, big-endian, in the tiles of the destination format
// (GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_IA8, GX_TF_I8, GX_TF_RGBA8 and the
// copy formats GX_TF_Z16, GX_CTF_R8, GX_CTF_G8, GX_CTF_B8 and GX_CTF_A8;
// other formats write nothing) whose rows hold the destination width; texel
// (x, y) is the one a texture of that width has at (x, y). With `mipmap` the
// source is halved: each texel is the rounded mean (sum + 2) / 4 of a 2 x 2
// block (of each colour component, or of the depths).
// Intensity is (77 r + 150 g + 29 b + 128) >> 8, alpha the EFB's (255 in
// formats without alpha); RGB5A3 takes its opaque form from alpha 224 up. Texels outside the copy, in the tiles it touches,
// are left as they were. A clear then sets the source rectangle to the
// copy-clear colour and Z.
void GXSetTexCopySrc(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height);
void GXSetTexCopyDst(std::uint16_t width, std::uint16_t height, GXTexFmt format, BOOL mipmap);
void GXCopyTex(void* destination, BOOL clear);

void GXSetMisc(GXMiscToken token, std::uint32_t value);
void GXSetTevColor(GXTevRegID reg, GXColor color);

namespace console::host {
// Holds the GP: while paused it executes nothing, so queued frames make no
// progress; resuming drains what waits.
void PauseGp(bool paused);
// The late GP: what is flushed runs only at the next retrace (on the
// retrace's interrupt), so draw-sync tokens come back a field late; the waits
// that stand for the GP finishing (GXDrawDone, GXPixModeSync, a full FIFO,
// reads of the EFB or of the GP's state) still run everything first. Memory
// handed to GXPoisonFreed is overwritten while the mode is on, so a draw
// that reads memory freed before its token came back draws garbage, or
// nothing, instead of what the memory held. Turning it off runs what waits.
void GXSetLateGp(bool late);
bool GXLateGp();
// For the allocators of code that feeds the chip: in the late GP, fills
// `bytes` bytes at `memory`, about to be freed, with 0xDB; otherwise nothing.
void GXPoisonFreed(void* memory, std::size_t bytes);
// Runs the GP on its own host thread (on) or on the CPU's flush points (off,
// the default, and always under the virtual clock). Turning it off waits for
// what was flushed; what a breakpoint or a pause holds stays queued.
void GXSetGpThread(bool threaded);
// Triangles whose fragments all shade alike (clears, flat quads) are filled
// without shading each pixel; off, they go through the per-pixel path (to
// compare the two, or measure the difference). On by default.
void GXSetFastFill(bool enabled);
// Draws every triangle through the per-fragment reference path (each pixel of
// the bounding box tested and shaded on its own, textures decoded from memory
// at every sample) instead of the span routines; for investigation and for
// the tests that compare the two. Off by default.
void GXSetReferenceRaster(bool enabled);
// The span routines shade eight pixels at a time where the processor has
// AVX2 (the default there), or four; the picture is the same. Returns whether
// eight are used.
bool GXSetWideLanes(bool enabled);
// The number of host threads that fill the 32 x 32 tiles of large primitives,
// the GP's own included; 0 picks the default, the machine's cores but at most
// 8. The picture is the same for any number.
void GXSetRasterThreads(std::uint32_t threads);
std::uint32_t GXRasterThreads();
// The EFB as the GP keeps it: RGBA per pixel (alpha 255 in formats without
// alpha) and the depth.
GXColor GXPeekEfbColor(std::uint32_t x, std::uint32_t y);
std::uint32_t GXPeekEfbDepth(std::uint32_t x, std::uint32_t y);
// Reads a rectangle of the EFB as RGB rows, top row first (for golden images).
void GXReadEfbRgb(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* rgb);
// Reads a rectangle of the EFB as the GP keeps it, top row first: RGBA per
// pixel into `rgba` and the depth into `depth` (either may be null). Pixels
// off the EFB read as zero.
void GXReadEfb(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba,
               std::uint32_t* depth);
// The texel the GP decodes at (x, y) of level 0 of a texture object, with the
// palette loaded under the object's TLUT name.
GXColor GXDecodeTexel(const GXTexObj* obj, std::uint32_t x, std::uint32_t y);
// The last values given to GXSetMisc (per token) and GXSetTevColor (per register).
std::uint32_t GXMiscValue(GXMiscToken token);
GXColor GXTevColor(GXTevRegID reg);
// Commands written into the FIFO (or executed at once) since the start: lets
// a test see that a call reached the chip, or that nothing did.
std::uint64_t GXCommandCount();
// Host time the GP has spent executing commands since the start (the tile
// pool's filling included, the callbacks it makes into the CPU's code not),
// in nanoseconds on the host's steady clock whatever clock the console runs
// on: read before and after a step, it gives the chip's share of the step.
std::uint64_t GXBusyNanoseconds();
// The pixel engine's and fog's registers as the GP holds them once the FIFO
// has drained.
struct GXPixelState {
  bool zEnable, zUpdate, zBeforeTexture, colourUpdate, alphaUpdate;
  std::uint32_t zFunc, cull;
  std::uint32_t blend[4];         // mode, source, destination, logic op
  std::uint32_t alphaCompare[5];  // comp0, ref0, op, comp1, ref1
  std::uint32_t fogType;
  float fog[4];  // start, end, near, far
  GXColor fogColour;
  GXColor material[2];  // colour channels 0 and 1 (alpha from the alpha channels)
  std::uint32_t pixelFormat;
  bool clipDisabled, dither;
};
GXPixelState GXPeekPixelState();
// The texture object loaded into a texture map, and whether one was loaded.
bool GXPeekTexMap(GXTexMapID map, GXTexObj* obj);
}  // namespace console::host

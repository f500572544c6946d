#pragma once
// Internals of the software graphics processor: the state its commands set,
// the embedded frame buffer, texture decoding and the rasteriser.
#include <cstdint>
#include <vector>

#include "console/gx.h"

namespace console::gx {

// Command opcodes in the FIFO.
enum Op : u16 {
  kOpNop = 0,
  kOpWrap,  // the rest of the ring up to its end is unused
  kOpDrawSync,
  kOpViewport,
  kOpScissor,
  kOpScissorOffset,
  kOpProjection,
  kOpPosMtx,
  kOpNrmMtx,
  kOpCurrentMtx,
  kOpCull,
  kOpClearVtxDesc,
  kOpVtxDesc,
  kOpVtxAttrFmt,
  kOpBegin,
  kOpPosF,
  kOpPosI,
  kOpNormal,
  kOpColour,
  kOpTexF,
  kOpTexI,
  kOpMatrixIndex,
  kOpNumChans,
  kOpChanCtrl,
  kOpChanMat,
  kOpChanAmb,
  kOpNumTexGens,
  kOpTexCoordGen,
  kOpLoadTlut,
  kOpLoadTexObj,
  kOpInvalidateTex,
  kOpNumTevStages,
  kOpTevOrder,
  kOpTevColorIn,
  kOpTevAlphaIn,
  kOpTevColorOp,
  kOpTevAlphaOp,
  kOpTevReg,
  kOpTevKColor,
  kOpTevKSel,
  kOpAlphaCompare,
  kOpZMode,
  kOpZCompLoc,
  kOpBlend,
  kOpColorUpdate,
  kOpAlphaUpdate,
  kOpDstAlpha,
  kOpPixelFmt,
  kOpDispCopySrc,
  kOpDispCopyDst,
  kOpDispCopyYScale,
  kOpCopyClear,
  kOpCopyDisp,
  kOpState,  // state kept only (copy filter, gamma, field mode, line width)
  kOpFog,
  kOpNormalI,
  kOpColour16,  // a 16-bit packed colour, read in the attribute's format
  kOpIndex,     // an indexed value: the attribute kind, then the index
  kOpArray,
  kOpCallList,
  kOpLight,
  kOpTexMtx,
  kOpTexCopySrc,
  kOpTexCopyDst,
  kOpCopyTex,
  kOpNumIndStages,
  kOpIndOrder,
  kOpIndScale,
  kOpIndMtx,
  kOpTevIndirect,
  kOpTevSwapMode,
  kOpTevSwapTable,
  kOpClipMode,
  kOpDither,
};

// The kinds of value an indexed call carries.
enum IndexKind : u32 { kIndexPos, kIndexNormal, kIndexColour, kIndexTex };

inline constexpr u32 kEfbSize = 1024;

struct Vertex {
  float pos[3];
  float normal[3];
  float tex[8][2];
  u8 colour[2][4];
  u32 matrix;  // the position and normal matrix slot
};

struct TevStage {
  u32 coord = GX_TEXCOORD0, map = GX_TEXMAP0, channel = GX_COLOR0A0;
  u32 colourIn[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
  u32 alphaIn[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
  u32 colourOp[5] = {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV};  // op, bias, scale, clamp, out
  u32 alphaOp[5] = {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV};
  u32 kColourSel = GX_TEV_KCSEL_8_8, kAlphaSel = GX_TEV_KASEL_8_8;
  // Indirect operation: stage, format, bias, matrix, wraps, add-previous,
  // unmodified-coordinate LOD, bump alpha.
  u32 indStage = 0, indFormat = GX_ITF_8, indBias = GX_ITB_NONE, indMatrix = GX_ITM_OFF;
  u32 indWrap[2] = {GX_ITW_OFF, GX_ITW_OFF};
  bool indAddPrev = false, indUtcLod = false;
  u32 indAlpha = GX_ITBA_OFF;
  // The swap tables the rasterised colour and the texel are read through.
  u32 rasSwap = GX_TEV_SWAP0, texSwap = GX_TEV_SWAP0;
  bool Indirect() const {
    return indMatrix != GX_ITM_OFF || indWrap[0] != GX_ITW_OFF || indWrap[1] != GX_ITW_OFF || indAddPrev;
  }
};

struct TexGen {
  u32 type = GX_TG_MTX2x4, source = GX_TG_TEX0, matrix = GX_IDENTITY, post = GX_PTIDENTITY;
  bool normalise = false;
  // s and t come from the source as they are (identity, no normalisation).
  bool Plain() const { return matrix == GX_IDENTITY && !normalise && post == GX_PTIDENTITY; }
  // q varies over the primitive and divides s and t at each pixel.
  bool Projective() const { return !Plain() && (type == GX_TG_MTX3x4 || normalise || post != GX_PTIDENTITY); }
};

struct IndStage {
  u32 coord = GX_TEXCOORD0, map = GX_TEXMAP0;
  u32 scale[2] = {GX_ITS_1, GX_ITS_1};
};

struct Channel {
  bool lighting = false;
  u32 ambientSource = GX_SRC_REG, materialSource = GX_SRC_VTX;
  u32 lightMask = 0, diffuse = GX_DF_NONE, attenuation = GX_AF_NONE;
  u8 material[4] = {255, 255, 255, 255};
  u8 ambient[4] = {0, 0, 0, 0};
};

// Whether the rasteriser takes a channel's value from its material register
// at every pixel; otherwise it interpolates the vertices' results (the
// vertex colour when unlit, the lit colour when lit).
inline bool FromRegister(const Channel& ch) { return !ch.lighting && ch.materialSource == GX_SRC_REG; }

struct Light {
  float colour[4] = {0, 0, 0, 0};  // 0..1
  float pos[3] = {0, 0, 0};
  float dir[3] = {0, 0, 0};
  float a[3] = {1, 0, 0};
  float k[3] = {1, 0, 0};
};

struct VtxArray {
  const u8* base = nullptr;
  u32 stride = 0;
};

struct VtxAttrFmt {
  u32 count = 1, type = GX_F32, frac = 0;
};

struct Tlut {
  u32 format = GX_TL_IA8;
  u32 entries = 0;
  u16 values[256] = {};  // big-endian words as read from memory, in host order
  u32 generation = 0;    // counts loads, so decoded textures know which palette they used
};

// The state the GP's commands set.
struct GpState {
  float viewport[6] = {0, 0, 640, 480, 0, 1};
  s32 scissor[4] = {0, 0, 640, 480};
  s32 scissorOffset[2] = {0, 0};
  float projection[7] = {1, 1, 0, 1, 0, -1, 0};  // type, then the six values
  float posMtx[10][12] = {};
  float nrmMtx[10][9] = {};
  u32 currentMtx = 0;
  u32 cull = GX_CULL_BACK;
  bool clipDisabled = false;  // near and far planes not clipped
  bool dither = true;         // kept only
  u32 vtxDesc[GX_VA_MAX_ATTR] = {};
  VtxAttrFmt vat[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
  VtxArray arrays[GX_VA_MAX_ATTR];
  u32 numChans = 1;
  Channel channels[4];  // COLOR0, COLOR1, ALPHA0, ALPHA1
  Light lights[8];
  u32 numTexGens = 1;
  TexGen texGens[8] = {{GX_TG_MTX2x4, GX_TG_TEX0},     {GX_TG_MTX2x4, GX_TG_TEX0 + 1},
                       {GX_TG_MTX2x4, GX_TG_TEX0 + 2}, {GX_TG_MTX2x4, GX_TG_TEX0 + 3},
                       {GX_TG_MTX2x4, GX_TG_TEX0 + 4}, {GX_TG_MTX2x4, GX_TG_TEX0 + 5},
                       {GX_TG_MTX2x4, GX_TG_TEX0 + 6}, {GX_TG_MTX2x4, GX_TG_TEX0 + 7}};
  float texMtx[10][12] = {};   // GX_TEXMTX0 + 3 i, rows of four
  float postMtx[20][12] = {};  // GX_PTTEXMTX0 + 3 i
  GXTexObj texMaps[8] = {};
  bool texMapLoaded[8] = {};
  Tlut tluts[GX_MAX_TLUT];
  u32 numTevStages = 1;
  TevStage stages[GX_MAX_TEVSTAGE];
  s16 tevRegs[4][4] = {};  // PREV, REG0..REG2 as signed 11-bit
  // Swap tables: per table, the source channel of red, green, blue and alpha.
  u8 swapTables[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
  u8 kColours[4][4] = {};
  u32 alphaCompare[5] = {GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0};
  bool zEnable = true, zUpdate = true, zBeforeTexture = true;
  u32 zFunc = GX_LEQUAL;
  u32 blend[4] = {GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR};
  bool colourUpdate = true, alphaUpdate = true, dstAlphaOn = false;
  u8 dstAlpha = 0;
  u32 pixelFormat = GX_PF_RGB8_Z24;
  u32 copySrc[4] = {0, 0, 640, 480};
  u32 copyDst[2] = {640, 480};
  float yScale = 1.0f;
  u8 copyClear[4] = {0, 0, 0, 0};
  u32 copyClearZ = 0xFFFFFF;
  u32 fogType = GX_FOG_NONE;
  float fog[4] = {0, 0, 0, 0};
  u8 fogColour[4] = {0, 0, 0, 0};
  u32 texCopySrc[4] = {0, 0, 0, 0};
  u32 texCopyDst[2] = {0, 0};
  u32 texCopyFormat = GX_TF_RGBA8;
  bool texCopyHalve = false;
  u32 numIndStages = 0;
  IndStage indStages[4];
  float indMtx[3][6] = {};
  s32 indMtxExp[3] = {};

  // Vertex assembly of the primitive being received.
  u32 primitive = 0, primitiveFormat = 0, primitiveCount = 0;
  std::vector<Vertex> vertices;
  Vertex current{};
  u32 lastAttr = 0;    // the attribute that completes a vertex
  s32 cursor = -1;     // the last attribute received for the current vertex
  u32 normalParts = 0; // indices received of a three-index normal
};

struct Efb {
  std::vector<u8> colour;   // RGBA, kEfbSize x kEfbSize
  std::vector<u32> depth;   // 24-bit
};

GpState& Gp();
Efb& TheEfb();

// Sets every GP register to its GXInit value.
void ResetGpState();
// The decoded texel at (x, y) of level 0 of `obj`, wrapped coordinates
// already inside the texture.
void DecodeTexel(const GXTexObj& obj, const GpState& gp, u32 x, u32 y, u8 out[4]);
// Samples `obj` at normalised (s, t) with its filter and wrap modes; the
// coordinates' screen derivatives (ds/dx, dt/dx, ds/dy, dt/dy) pick the mip
// level (all zero: level 0, magnified).
void SampleTexture(const GXTexObj& obj, const GpState& gp, float s, float t, const float deriv[4], u8 out[4]);
// Whether sampling `obj` can take a level other than 0.
bool UsesMipmaps(const GXTexObj& obj);
// The decoded-texture cache: texture images decoded into RGBA8, each mip
// level on its first use, keyed by address, format, size and palette. A
// texture changed in memory keeps its old texels until GXInvalidateTexAll,
// as on the console.
struct DecodedLevel {
  const u8* rgba;
  u32 width, height;
};
struct DecodedTexture;
// The cached decode of the texture of `obj`, made on first use; null for a
// texture without texels. Called by the GP's thread between primitives.
DecodedTexture* CachedTexture(const GpState& gp, const GXTexObj& obj);
// Level `level` (clamped to the last) of a cached texture, decoded on first
// use; safe from the rasteriser's worker threads.
DecodedLevel CachedLevel(DecodedTexture* texture, u32 level);
void ClearTextureCache();
// Empties the cache once it holds more than its budget. Called before a plan
// is made, never while one is being made: the plan's samplers point into the
// entries.
void TrimTextureCache();
// The last level (1 x 1) of a texture of this size.
u32 LastLevel(u32 width, u32 height);

// Tile-parallel filling: runs fill over each 32 x 32 screen tile of the
// rectangle x0..x1, y0..y1 (inclusive, clipped to the tile) on the
// rasteriser's threads, and returns when all are done. Small rectangles, a
// single thread, or a call from inside a fill get one call for the whole
// rectangle on the calling thread.
using TileFill = void (*)(void* context, s64 x0, s64 x1, s64 y0, s64 y1);
inline constexpr s64 kTileSize = 32;
// The tile row or column of a screen coordinate.
inline s64 TileOf(s64 v) { return v >= 0 ? v / kTileSize : -((-v + kTileSize - 1) / kTileSize); }
void ForEachTile(s64 x0, s64 x1, s64 y0, s64 y1, TileFill fill, void* context);
// The same over bands of whole rows (x0 at or above 0), for work that runs
// along rows such as the display copy: every row is in exactly one band.
void ForEachBand(s64 x0, s64 x1, s64 y0, s64 y1, TileFill fill, void* context);

// Vertex assembly (vertex.cpp). Starts a primitive of `count` vertices.
void BeginPrimitive(GpState& gp, u32 primitive, u32 format, u32 count);
// Immediate values: stores one and counts the attribute received; the
// vertex is complete at the last declared attribute, the primitive drawn at
// its last vertex.
void ReceivePosition(GpState& gp, const float pos[3]);
void ReceiveNormal(GpState& gp, const float normal[3]);
void ReceiveColour(GpState& gp, const u8 rgba[4]);
void ReceivePackedColour(GpState& gp, u32 packed16);
void ReceiveTexCoord(GpState& gp, const float st[2], bool fixed);
void ReceiveMatrixIndex(GpState& gp, u32 index);
void ReceiveIndex(GpState& gp, u32 kind, u32 index);
// Parses and draws a display list in memory.
void CallDisplayList(GpState& gp, const u8* list, u32 bytes);
// Executes one command as the FIFO's would (a state call recorded into a list).
void ExecuteCommand(u16 op, const u32* args, u32 n);
// The factor of a fixed-point value with `frac` fraction bits.
inline float FixedScale(u32 frac) { return 1.0f / static_cast<float>(1u << (frac & 31)); }
// The lit colours of a vertex (lighting.cpp): per colour pair and
// component, the vertex's rasterised value from the channels; `view` and
// `normal` in view space.
void LightVertex(const GpState& gp, const Vertex& v, const float view[3], const float normal[3], float out[2][4]);

// Forgets the lit results LightVertex keeps: called on every change of the
// matrices, channels or lights.
void LightingChanged();
// Loads chip light `slot` from the words of a light object.
void LoadLight(GpState& gp, u32 slot, const u32* words);

// Draws the primitive whose vertices have all arrived.
void DrawPrimitive(GpState& gp);
// The span routines' plan of the pixel state is kept from primitive to
// primitive: this has it made again for the next one. Called before every
// command that may change that state and whenever the decoded-texture cache
// forgets its textures.
void PixelStateChanged();
// Executes the display copy.
void CopyDisplay(GpState& gp, u8* destination, bool clear);
// Executes a texture copy.
void CopyTexture(GpState& gp, u8* destination, bool clear);
// The clear that may follow either copy: the copy-clear colour (in the
// pixel format) and depth over the copied rectangle of the EFB.
void ClearCopySource(const GpState& gp, u32 left, u32 top, u32 width, u32 height);

// Texture object fields (the layer's layout of GXTexObj).
struct TexFields {
  u8* image;
  u32 width, height, format;
  u32 wrapS, wrapT, minFilter, magFilter;
  u32 tlut;
  bool mipmap;
};
TexFields ReadTexObj(const GXTexObj& obj);

}  // namespace console::gx

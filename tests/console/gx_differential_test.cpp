// The span routines, the decoded-texture cache and the tile-parallel fill
// must leave the EFB and the depth buffer byte for byte as the per-fragment
// reference path does. Scenes of random primitives under random state (TEV
// inputs, operations, bias, scale and clamp; texture formats, filters, wrap
// modes and mip levels; alpha compare, Z mode and location, blend and logic
// ops, cull, scissor, pixel formats, fog, projected coordinates, indirect
// warps, screen passes) are drawn with the reference and with the fast path
// on 1, 2 and 8 threads, four and eight lanes wide.
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

// The area compared: larger than the viewport, so scissor and clipping show.
constexpr std::uint32_t kWidth = 192, kHeight = 160;
constexpr float kViewW = 160, kViewH = 128;

struct Frame {
  std::vector<std::uint8_t> colour;
  std::vector<std::uint32_t> depth;
};

Frame ReadFrame() {
  Frame f;
  f.colour.resize(std::size_t{kWidth} * kHeight * 4);
  f.depth.resize(std::size_t{kWidth} * kHeight);
  console::host::GXReadEfb(0, 0, kWidth, kHeight, f.colour.data(), f.depth.data());
  return f;
}

class Scene {
 public:
  // With `common`, one stage in the common modes (a texel as it is sampled,
  // modulated, or the rasterised colour) mostly unblended or blended by
  // source alpha, so every filter and mip difference reaches the EFB. With
  // `flat`, every primitive has one colour at all its vertices, its
  // components often 0 or 255. With `direct`, any stages but no indirect
  // stage, fog, projective coordinates and mostly no mipmaps, so the stages
  // are shaded a vector of pixels at a time; some primitives take texture
  // coordinates too large for the vectors' exact range. With `features`,
  // the states that only the staged lanes shade come often: every fog type
  // over the scene's depths, projected coordinates whose q changes sign
  // inside a primitive, mipmaps minified past their last level, and indirect
  // warps that reach outside their textures. With `screen`, screen passes:
  // rectangles on the pixel grid whose coordinates step a texel, half, a
  // quarter or two texels a pixel across textures at least eight wide,
  // forwards or backwards, so that a vector of pixels reads neighbouring
  // texels of a row; the second set often shares the first's s or t, or stays
  // at one place. With `constants`, the stages' inputs are mostly the
  // same at every pixel (zero, one, a half, constants, registers that no
  // earlier stage writes or that it writes from such inputs), so that each
  // combine's form (worked out whole, an input passed as it is, one product)
  // is drawn.
  Scene(std::uint32_t seed, bool common, bool flat = false, bool direct = false, bool features = false,
        bool screen = false, bool constants = false)
      : rng_(seed),
        swapRng_(seed ^ 0x5EEDu),
        shareRng_(seed ^ 0x5A4Eu),
        common_(common),
        flat_(flat),
        direct_(direct),
        features_(features),
        screen_(screen),
        constants_(constants) {}

  // Sends the whole scene; the same seed sends the same calls.
  void Draw() {
    GXInvalidateTexAll();  // the buffers below may reuse a previous scene's addresses
    const GXPixelFmt format = static_cast<GXPixelFmt>(Pick(3));
    GXSetPixelFmt(format, GX_ZC_LINEAR);
    GXSetViewport(0, 0, kViewW, kViewH, 0, 1);
    GXSetScissor(0, 0, kWidth, kHeight);
    GXSetScissorBoxOffset(0, 0);
    Ortho();
    GXSetCopyClear(Colour(), static_cast<std::uint32_t>(rng_() & 0xFFFFFF));
    GXSetDispCopySrc(0, 0, kWidth, kHeight);
    GXCopyDisp(nullptr, TRUE);
    Background();
    Textures();
    State();
    const int primitives = 1 + Pick(6);
    for (int i = 0; i < primitives; ++i) Primitive();
    GXFlush();
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  // Swap tables come from a stream of their own, so the rest of each scene
  // stays as it was drawn before they were added.
  int SwapPick(int n) { return static_cast<int>(swapRng_() % static_cast<std::uint32_t>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  GXColor Colour() {
    const std::uint32_t v = rng_();
    return GXColor{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                   static_cast<std::uint8_t>(v >> 24)};
  }

  static void Ortho() {
    const float ortho[7] = {1.0f, 2.0f / kViewW, -1.0f, -2.0f / kViewH, 1.0f, 1.0f, -1.0f};
    GXSetProjectionv(ortho);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
  }

  // A Gouraud quad under the scene, so blends and depth tests see varying
  // destinations.
  void Background() {
    GXSetNumChans(1);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetTevDirect(GX_TEVSTAGE0);
    GXSetNumIndStages(0);  // the previous scene's read its freed maps
    // Swap tables as GXInit leaves them, not the previous scene's.
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetZMode(TRUE, GX_ALWAYS, TRUE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetColorUpdate(TRUE);
    GXSetAlphaUpdate(TRUE);
    GXSetDstAlpha(FALSE, 0);
    GXSetCullMode(GX_CULL_NONE);
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, GXColor{0, 0, 0, 0});  // not the previous scene's
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {0, kViewW, kViewW, 0}, ys[4] = {0, 0, kViewH, kViewH};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], Uniform(0.0f, 1.0f));
      const GXColor c = Colour();
      GXColor4u8(c.r, c.g, c.b, c.a);
    }
  }

  void Textures() {
    static const GXTexFmt kFormats[] = {GX_TF_I4,     GX_TF_I8,    GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565,
                                        GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_C4,  GX_TF_C8,  GX_TF_CMPR};
    static const std::uint16_t kSizes[] = {1, 3, 4, 8, 13, 16, 32, 64};
    for (std::uint32_t map = 0; map < 2; ++map) {
      const GXTexFmt format = kFormats[Pick(10)];
      const bool mipmap = direct_ ? Chance(15) : (features_ ? Chance(70) : Chance(50));
      // Mipmapped textures are large enough for fractional levels between them.
      const int smallest = mipmap ? 4 : (screen_ ? 3 : 0);
      const std::uint16_t w = kSizes[smallest + Pick(8 - smallest)], h = kSizes[smallest + Pick(8 - smallest)];
      size_[map][0] = w;
      size_[map][1] = h;
      const std::uint32_t bytes = GXGetTexBufferSize(w, h, format, mipmap ? TRUE : FALSE, 11);
      texels_[map].assign(bytes + 32, 0);
      // Filled from the aligned start, so the texels do not depend on where the buffer lies.
      auto* image = static_cast<std::uint8_t*>(AlignedTexels(map));
      for (std::uint32_t i = 0; i < bytes; ++i) image[i] = static_cast<std::uint8_t>(rng_());
      const GXTexWrapMode wrapS = static_cast<GXTexWrapMode>(Pick(3)), wrapT = static_cast<GXTexWrapMode>(Pick(3));
      GXTexObj obj;
      const std::uint32_t tlut = static_cast<std::uint32_t>(Pick(3));
      if (format == GX_TF_C4 || format == GX_TF_C8)
        GXInitTexObjCI(&obj, image, w, h, format, wrapS, wrapT, mipmap ? TRUE : FALSE, tlut);
      else
        GXInitTexObj(&obj, image, w, h, format, wrapS, wrapT, mipmap ? TRUE : FALSE);
      if (Chance(70))
        GXInitTexObjLOD(&obj, static_cast<GXTexFilter>(Pick(6)), static_cast<GXTexFilter>(Pick(2)), Uniform(0, 2),
                        Uniform(0, 8), Chance(50) ? 0.0f : Uniform(-2, 2), Chance(50) ? TRUE : FALSE,
                        Chance(50) ? TRUE : FALSE, GX_ANISO_1);
      GXLoadTexObj(&obj, static_cast<GXTexMapID>(map));
    }
    for (std::uint32_t name = 0; name < 3; ++name) {
      palettes_[name].resize(512);
      for (std::uint8_t& b : palettes_[name]) b = static_cast<std::uint8_t>(rng_());
      GXTlutObj tlut;
      GXInitTlutObj(&tlut, palettes_[name].data(), static_cast<GXTlutFmt>(Pick(3)),
                    static_cast<std::uint16_t>(1 + Pick(256)));
      GXLoadTlut(&tlut, name);
    }
  }

  void* AlignedTexels(std::uint32_t map) {
    const auto p = reinterpret_cast<std::uintptr_t>(texels_[map].data());
    return reinterpret_cast<void*>((p + 31) & ~std::uintptr_t{31});
  }

  void State() {
    GXSetNumChans(static_cast<std::uint8_t>(Pick(3)));
    static const GXChannelID kChannels[] = {GX_COLOR0A0, GX_COLOR1A1, GX_COLOR0, GX_ALPHA0, GX_COLOR1, GX_ALPHA1};
    for (int i = 0; i < 3; ++i) {
      GXSetChanCtrl(kChannels[Pick(6)], Chance(30) ? TRUE : FALSE, static_cast<GXColorSrc>(Pick(2)),
                    static_cast<GXColorSrc>(Pick(2)), 0, GX_DF_NONE, GX_AF_NONE);
      GXSetChanMatColor(kChannels[Pick(6)], Colour());
      GXSetChanAmbColor(kChannels[Pick(6)], Colour());
    }
    GXSetNumTexGens(static_cast<std::uint8_t>(Pick(3)));
    for (std::uint32_t c = 0; c < 2; ++c) {
      if (Chance(70)) {
        GXSetTexCoordGen(static_cast<GXTexCoordID>(c), GX_TG_MTX2x4,
                         static_cast<GXTexGenSrc>(GX_TG_TEX0 + (Chance(10) ? 3 : Pick(2))), GX_IDENTITY);
        continue;
      }
      // Generated from positions, normals or a set, through matrices.
      static const GXTexGenSrc kSources[] = {GX_TG_POS, GX_TG_NRM, GX_TG_TEX0, static_cast<GXTexGenSrc>(GX_TG_TEX0 + 1)};
      static const std::uint32_t kMatrices[] = {GX_IDENTITY, GX_TEXMTX0, GX_TEXMTX1};
      GXSetTexCoordGen2(static_cast<GXTexCoordID>(c), static_cast<GXTexGenType>(Pick(2)), kSources[Pick(4)],
                        kMatrices[Pick(3)], Chance(20) ? TRUE : FALSE, Chance(20) ? GX_PTTEXMTX0 : GX_PTIDENTITY);
    }
    for (std::uint32_t id : {std::uint32_t{GX_TEXMTX0}, std::uint32_t{GX_TEXMTX1}, std::uint32_t{GX_PTTEXMTX0}}) {
      float m[3][4];
      for (auto& row : m)
        for (float& v : row) v = Uniform(-0.05f, 0.05f);
      m[0][0] += Uniform(-0.1f, 0.1f);
      m[1][1] += Uniform(-0.1f, 0.1f);
      m[2][2] = Uniform(0.5f, 2.0f);
      m[2][3] = Uniform(0.5f, 2.0f);
      GXLoadTexMtxImm(m, id, static_cast<GXTexMtxType>(Pick(2)));
    }
    const int stages = 1 + Pick(4);
    GXSetNumTevStages(static_cast<std::uint8_t>(stages));
    static const GXChannelID kRas[] = {GX_COLOR0A0, GX_COLOR1A1, GX_COLOR_NULL, GX_COLOR0};
    for (int i = 0; i < stages; ++i) {
      const auto stage = static_cast<GXTevStageID>(i);
      GXSetTevOrder(stage, Chance(15) ? GX_TEXCOORD_NULL : static_cast<GXTexCoordID>(Pick(2)),
                    Chance(15) ? GX_TEXMAP_NULL : static_cast<GXTexMapID>(Pick(2)), kRas[Pick(4)]);
      if (Chance(30)) {
        GXSetTevOp(stage, static_cast<GXTevMode>(Pick(5)));
      } else {
        if (constants_) {
          // A form for each combine: c zero (a as it is), c one (b), a known c
          // with b zero or a zero (one product), a known c, a known c with a
          // or b known and not zero, or every input known.
          static const GXTevColorArg kFixedColour[] = {GX_CC_ZERO, GX_CC_ONE, GX_CC_HALF, GX_CC_KONST,
                                                       GX_CC_C0,   GX_CC_A1,  GX_CC_C2,   GX_CC_CPREV};
          static const GXTevColorArg kVaryingColour[] = {GX_CC_TEXC, GX_CC_RASC, GX_CC_TEXA, GX_CC_RASA};
          static const GXTevAlphaArg kFixedAlpha[] = {GX_CA_ZERO, GX_CA_KONST, GX_CA_A0, GX_CA_A2, GX_CA_APREV};
          static const GXTevAlphaArg kVaryingAlpha[] = {GX_CA_TEXA, GX_CA_RASA};
          const auto args = [&](auto zero, auto one, const auto& fixed, int fixedCount, const auto& varying,
                                int varyingCount, auto any, int anyCount) {
            using Arg = decltype(zero);
            const auto fix = [&] { return fixed[Pick(fixedCount)]; };
            const auto vary = [&] { return varying[Pick(varyingCount)]; };
            const auto whatever = [&] { return static_cast<Arg>(Pick(anyCount)); };
            Arg a = vary(), b = whatever(), c = zero;
            switch (Pick(8)) {
              case 0: break;
              case 1: a = whatever(); b = vary(); c = one; break;
              case 2: b = zero; c = fix(); break;
              case 3: a = zero; b = vary(); c = fix(); break;
              case 4: b = vary(); c = fix(); break;
              case 5: a = fix(); b = vary(); c = fix(); break;
              case 6: b = fix(); c = fix(); break;
              default: a = fix(); b = fix(); c = fix(); break;
            }
            const Arg d = Chance(50) ? zero : (Chance(50) ? fix() : any);
            return std::array<Arg, 4>{a, b, c, d};
          };
          const auto colour = args(GX_CC_ZERO, GX_CC_ONE, kFixedColour, 8, kVaryingColour, 4,
                                   static_cast<GXTevColorArg>(Pick(16)), 16);
          GXSetTevColorIn(stage, colour[0], colour[1], colour[2], colour[3]);
          const auto alpha = args(GX_CA_ZERO, GX_CA_KONST, kFixedAlpha, 5, kVaryingAlpha, 2,
                                  static_cast<GXTevAlphaArg>(Pick(8)), 8);
          GXSetTevAlphaIn(stage, alpha[0], alpha[1], alpha[2], alpha[3]);
        } else {
          GXSetTevColorIn(stage, static_cast<GXTevColorArg>(Pick(16)), static_cast<GXTevColorArg>(Pick(16)),
                          static_cast<GXTevColorArg>(Pick(16)), static_cast<GXTevColorArg>(Pick(16)));
          GXSetTevAlphaIn(stage, static_cast<GXTevAlphaArg>(Pick(8)), static_cast<GXTevAlphaArg>(Pick(8)),
                          static_cast<GXTevAlphaArg>(Pick(8)), static_cast<GXTevAlphaArg>(Pick(8)));
        }
        GXSetTevColorOp(stage, static_cast<GXTevOp>(Pick(2)), static_cast<GXTevBias>(Pick(3)),
                        static_cast<GXTevScale>(Pick(4)), Chance(70) ? TRUE : FALSE,
                        static_cast<GXTevRegID>(Pick(4)));
        GXSetTevAlphaOp(stage, static_cast<GXTevOp>(Pick(2)), static_cast<GXTevBias>(Pick(3)),
                        static_cast<GXTevScale>(Pick(4)), Chance(70) ? TRUE : FALSE,
                        static_cast<GXTevRegID>(Pick(4)));
        // The last stage, and often an earlier one, into PREV, so their combines reach the pixel.
        for (int alpha = 0; constants_ && alpha < 2 && (i == stages - 1 || Chance(50)); ++alpha) {
          const auto op = static_cast<GXTevOp>(Pick(2));
          const auto bias = static_cast<GXTevBias>(Chance(70) ? 0 : Pick(3));
          const auto scale = static_cast<GXTevScale>(Chance(70) ? 0 : Pick(4));
          const auto clamp = static_cast<std::uint8_t>(Chance(70) ? TRUE : FALSE);
          if (alpha == 0) GXSetTevColorOp(stage, op, bias, scale, clamp, GX_TEVPREV);
          else GXSetTevAlphaOp(stage, op, bias, scale, clamp, GX_TEVPREV);
        }
      }
      GXSetTevKColorSel(stage, static_cast<GXTevKColorSel>(Pick(0x20)));
      GXSetTevKAlphaSel(stage, static_cast<GXTevKAlphaSel>(Pick(0x20)));
      if (Chance(30))
        GXSetTevIndirect(stage, static_cast<GXIndTexStageID>(Pick(3)), static_cast<GXIndTexFormat>(Pick(4)),
                         static_cast<GXIndTexBiasSel>(Pick(8)), static_cast<GXIndTexMtxID>(Pick(4)),
                         static_cast<GXIndTexWrap>(Pick(7)), static_cast<GXIndTexWrap>(Pick(7)),
                         Chance(30) ? TRUE : FALSE, FALSE, GX_ITBA_OFF);
      else
        GXSetTevDirect(stage);
      // Swap tables for the rasterised colour and the texel (the indirect texel too).
      if (SwapPick(4) == 0)
        GXSetTevSwapMode(stage, static_cast<GXTevSwapSel>(SwapPick(4)), static_cast<GXTevSwapSel>(SwapPick(4)));
      else
        GXSetTevSwapMode(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
    }
    if (SwapPick(3) == 0) {
      const auto channel = [&] { return static_cast<GXTevColorChan>(SwapPick(4)); };
      GXSetTevSwapModeTable(static_cast<GXTevSwapSel>(1 + SwapPick(3)), channel(), channel(), channel(), channel());
    }
    // Indirect stages reading the scene's two maps.
    GXSetNumIndStages(static_cast<std::uint8_t>(Chance(60) ? 0 : 1 + Pick(3)));
    for (std::uint32_t k = 0; k < 3; ++k) {
      GXSetIndTexOrder(static_cast<GXIndTexStageID>(k), static_cast<GXTexCoordID>(Pick(2)),
                       static_cast<GXTexMapID>(Pick(2)));
      GXSetIndTexCoordScale(static_cast<GXIndTexStageID>(k), static_cast<GXIndTexScale>(Pick(3)),
                            static_cast<GXIndTexScale>(Pick(3)));
      const float m[2][3] = {{Uniform(-0.5f, 0.5f), Uniform(-0.5f, 0.5f), Uniform(-0.5f, 0.5f)},
                             {Uniform(-0.5f, 0.5f), Uniform(-0.5f, 0.5f), Uniform(-0.5f, 0.5f)}};
      GXSetIndTexMtx(static_cast<GXIndTexMtxID>(GX_ITM_0 + k), m, static_cast<std::int8_t>(Pick(5) - 2));
    }
    for (int r = 0; r < 4; ++r) {
      auto s10 = [&] { return static_cast<std::int16_t>(constants_ && Chance(80) ? Pick(256) : Pick(2048) - 1024); };
      GXSetTevColorS10(static_cast<GXTevRegID>(r), GXColorS10{s10(), s10(), s10(), s10()});
      GXSetTevKColor(static_cast<GXTevKColorID>(r), Colour());
    }
    GXSetAlphaCompare(static_cast<GXCompare>(Chance(50) ? static_cast<int>(GX_ALWAYS) : Pick(8)), static_cast<std::uint8_t>(rng_()),
                      static_cast<GXAlphaOp>(Pick(4)), static_cast<GXCompare>(Chance(50) ? static_cast<int>(GX_ALWAYS) : Pick(8)),
                      static_cast<std::uint8_t>(rng_()));
    GXSetZMode(Chance(70) ? TRUE : FALSE, static_cast<GXCompare>(Pick(8)), Chance(60) ? TRUE : FALSE);
    GXSetZCompLoc(Chance(50) ? TRUE : FALSE);
    GXSetBlendMode(static_cast<GXBlendMode>(Pick(4)), static_cast<GXBlendFactor>(Pick(8)),
                   static_cast<GXBlendFactor>(Pick(8)), static_cast<GXLogicOp>(Pick(16)));
    GXSetColorUpdate(Chance(85) ? TRUE : FALSE);
    GXSetAlphaUpdate(Chance(70) ? TRUE : FALSE);
    GXSetDstAlpha(Chance(20) ? TRUE : FALSE, static_cast<std::uint8_t>(rng_()));
    GXSetCullMode(static_cast<GXCullMode>(Pick(4)));
    static const GXFogType kFogs[] = {GX_FOG_NONE, GX_FOG_LIN, GX_FOG_EXP, GX_FOG_EXP2, GX_FOG_REVEXP, GX_FOG_REVEXP2};
    const float fogStart = Uniform(0.0f, 5.0f);
    GXSetFog(kFogs[Pick(6)], fogStart, fogStart + Uniform(0.5f, 50.0f), Uniform(0.1f, 1.0f), Uniform(10.0f, 100.0f),
             Colour());
    if (Chance(40)) {
      // A scissor box anywhere, sometimes narrower than a tile.
      const std::uint32_t x = static_cast<std::uint32_t>(Pick(kWidth)), y = static_cast<std::uint32_t>(Pick(kHeight));
      GXSetScissor(x, y, static_cast<std::uint32_t>(1 + Pick(Chance(50) ? 20 : 160)),
                   static_cast<std::uint32_t>(1 + Pick(Chance(50) ? 20 : 140)));
    }
    if (Chance(15)) GXSetScissorBoxOffset(Pick(17) - 8, Pick(17) - 8);
    if (common_) {
      GXSetNumChans(1);
      if (Chance(80)) GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
      GXSetNumTexGens(2);
      GXSetNumTevStages(1);
      GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, static_cast<GXTexMapID>(Pick(2)), GX_COLOR0A0);
      static const GXTevMode kModes[] = {GX_REPLACE, GX_MODULATE, GX_PASSCLR, GX_DECAL};
      GXSetTevOp(GX_TEVSTAGE0, kModes[Pick(4)]);
      if (SwapPick(5) != 0) GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
      if (Chance(70)) GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
      if (Chance(40)) GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
      else if (Chance(70)) GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
      if (Chance(50)) GXSetZMode(TRUE, GX_ALWAYS, TRUE);
    }
    if (direct_) {
      GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, GXColor{0, 0, 0, 0});
      GXSetNumIndStages(0);
      for (int i = 0; i < stages; ++i) GXSetTevDirect(static_cast<GXTevStageID>(i));
      static const std::uint32_t kMatrices[] = {GX_IDENTITY, GX_TEXMTX0, GX_TEXMTX1};
      for (std::uint32_t c = 0; c < 2; ++c)
        GXSetTexCoordGen(static_cast<GXTexCoordID>(c), GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + Pick(2)),
                         kMatrices[Pick(3)]);
    }
    if (features_) Features(stages);
    if (screen_) {
      for (std::uint32_t c = 0; c < 2; ++c)
        GXSetTexCoordGen(static_cast<GXTexCoordID>(c), GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + c),
                         GX_IDENTITY);
      GXSetNumTexGens(2);
    }
    perspective_ = !screen_ && Chance(25);
    if (perspective_) {
      // A frustum looking down -z; vertices come at depths on both sides of
      // the near plane, so clipping shows.
      const float p[7] = {0.0f, 1.5f, 0.0f, 1.5f, 0.0f, -1.0f / 99.0f * 1.0f, -100.0f / 99.0f};
      GXSetProjectionv(p);
    }
    clr1_ = Chance(50);
    tex1_ = Chance(50);
  }

  void Features(int stages) {
    static const GXFogType kFogs[] = {GX_FOG_LIN, GX_FOG_EXP, GX_FOG_EXP2, GX_FOG_REVEXP, GX_FOG_REVEXP2};
    const float fogStart = Uniform(0.0f, 2.0f);
    if (Chance(80))
      GXSetFog(kFogs[Pick(5)], fogStart, fogStart + Uniform(0.2f, 20.0f), Uniform(0.1f, 1.0f), Uniform(2.0f, 50.0f),
               Colour());
    // Projected sets through a matrix whose q row changes sign across the
    // texture coordinates' range.
    for (std::uint32_t c = 0; c < 2; ++c) {
      if (!Chance(50)) continue;
      const std::uint32_t matrix = c == 0 ? GX_TEXMTX0 : GX_TEXMTX1;
      GXSetTexCoordGen2(static_cast<GXTexCoordID>(c), GX_TG_MTX3x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + Pick(2)),
                        matrix, FALSE, GX_PTIDENTITY);
      float m[3][4];
      for (auto& row : m)
        for (float& v : row) v = Uniform(-0.3f, 0.3f);
      m[0][0] += Uniform(-1.0f, 1.0f);
      m[1][1] += Uniform(-1.0f, 1.0f);
      m[2][0] = Uniform(-1.0f, 1.0f);
      m[2][1] = Uniform(-1.0f, 1.0f);
      m[2][2] = Uniform(-0.5f, 0.5f);
      m[2][3] = Uniform(-0.5f, 1.0f);
      GXLoadTexMtxImm(m, matrix, GX_MTX3x4);
    }
    if (Chance(50)) {
      GXSetNumIndStages(static_cast<std::uint8_t>(1 + Pick(2)));
      for (int i = 0; i < stages; ++i) {
        if (Chance(40)) continue;
        GXSetTevIndirect(static_cast<GXTevStageID>(i), static_cast<GXIndTexStageID>(Pick(2)),
                         static_cast<GXIndTexFormat>(Pick(4)), static_cast<GXIndTexBiasSel>(Pick(8)),
                         static_cast<GXIndTexMtxID>(1 + Pick(3)), static_cast<GXIndTexWrap>(Pick(7)),
                         static_cast<GXIndTexWrap>(Pick(7)), Chance(30) ? TRUE : FALSE, FALSE, GX_ITBA_OFF);
      }
    }
    minify_ = Chance(40);
  }

  // A position on screen: often on a tile corner or far off it.
  void Position() {
    if (perspective_) {
      const float z = -Uniform(0.5f, 20.0f);
      GXPosition3f32(Uniform(-1.2f, 1.2f) * -z, Uniform(-1.2f, 1.2f) * -z, z);
      return;
    }
    float x = Uniform(-40.0f, kViewW + 40.0f), y = Uniform(-40.0f, kViewH + 40.0f);
    if (Chance(20)) {
      x = static_cast<float>(32 * Pick(6));
      y = static_cast<float>(32 * Pick(5));
    }
    GXPosition3f32(x, y, Chance(30) ? 0.5f : Uniform(-0.1f, 1.1f));
  }

  // A rectangle on the pixel grid, each set's coordinates stepping a whole
  // fraction or multiple of its map's texels a pixel.
  void ScreenRectangle() {
    const float x0 = static_cast<float>(Pick(kWidth - 8)), y0 = static_cast<float>(Pick(kHeight - 2));
    const float x1 = std::min(x0 + static_cast<float>(8 + Pick(150)), kViewW + 20.0f);
    const float y1 = y0 + static_cast<float>(1 + Pick(40));
    static const float kSteps[] = {1.0f, 1.0f, 0.5f, 0.25f, 2.0f, -1.0f, -0.5f};
    float s[2][2], t[2][2];  // per set, at x0 and x1 (y0 and y1)
    for (int set = 0; set < 2; ++set) {
      const float w = size_[set][0], h = size_[set][1];
      const float stepS = kSteps[Pick(7)], stepT = Chance(70) ? kSteps[Pick(5)] : 0.0f;
      const float s0 = Uniform(-w, 2 * w), t0 = Uniform(-h, 2 * h);
      s[set][0] = s0 / w;
      s[set][1] = (s0 + (x1 - x0) * stepS) / w;
      t[set][0] = t0 / h;
      t[set][1] = (t0 + (y1 - y0) * stepT) / h;
    }
    // Often the second set reads the first's row or column at an offset,
    // as a pass's neighbouring samples do: one of its coordinates is the
    // first set's. Or it reads one place at every pixel (a pass's lookup of
    // one texel). From a stream of its own, so the rest of each scene stays.
    switch (shareRng_() % 5) {
      case 0: s[1][0] = s[0][0], s[1][1] = s[0][1]; break;
      case 1: t[1][0] = t[0][0], t[1][1] = t[0][1]; break;
      case 2: s[1][1] = s[1][0], t[1][1] = t[1][0]; break;
      default: break;
    }
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const float depth = Uniform(0.0f, 1.0f);
    for (const auto& c : corner) {
      GXPosition3f32(c[0] ? x1 : x0, c[1] ? y1 : y0, depth);
      GXNormal3f32(0, 0, 1);
      const GXColor c0 = Colour();
      GXColor4u8(c0.r, c0.g, c0.b, c0.a);
      if (clr1_) GXColor4u8(255, 255, 255, 255);
      GXTexCoord2f32(s[0][c[0]], t[0][c[1]]);
      if (tex1_) GXTexCoord2f32(s[1][c[0]], t[1][c[1]]);
    }
  }

  void Primitive() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    if (clr1_) GXSetVtxDesc(GX_VA_CLR1, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    if (tex1_) GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    if (screen_) {
      ScreenRectangle();
      return;
    }
    static const GXPrimitive kKinds[] = {GX_TRIANGLES, GX_TRIANGLESTRIP, GX_TRIANGLEFAN, GX_QUADS,
                                         GX_QUADS,     GX_LINES,         GX_POINTS};
    const GXPrimitive kind = kKinds[Pick(7)];
    const std::uint16_t count = static_cast<std::uint16_t>(kind == GX_QUADS ? 4 : 3 + Pick(6));
    const bool flat = flat_ || Chance(20);  // one colour at every vertex
    GXColor same = Colour();
    if (flat_) {
      for (std::uint8_t* c : {&same.r, &same.g, &same.b, &same.a})
        if (Chance(60)) *c = Chance(50) ? 255 : 0;
    }
    float scale = Chance(40) ? Uniform(1, 12) : 1.0f;  // texels per pixel, for minification
    if (direct_ && Chance(10)) scale = 1e6f;
    if (minify_ && Chance(50)) scale = Uniform(40, 4000);  // past the last level
    GXBegin(kind, GX_VTXFMT0, count);
    for (std::uint16_t i = 0; i < count; ++i) {
      Position();
      GXNormal3f32(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
      const GXColor c0 = flat ? same : Colour();
      GXColor4u8(c0.r, c0.g, c0.b, c0.a);
      if (clr1_) {
        const GXColor c1 = Colour();
        GXColor4u8(c1.r, c1.g, c1.b, c1.a);
      }
      GXTexCoord2f32(Uniform(-2, 3) * scale, Uniform(-2, 3) * scale);
      if (tex1_) GXTexCoord2f32(Uniform(-1, 2), Uniform(-1, 2));
    }
  }

  std::mt19937 rng_;
  std::mt19937 swapRng_;
  std::mt19937 shareRng_;
  std::vector<std::uint8_t> texels_[2];
  std::vector<std::uint8_t> palettes_[3];
  bool common_, flat_, direct_, features_, screen_, constants_;
  float size_[2][2] = {};  // each map's width and height
  bool perspective_ = false, clr1_ = false, tex1_ = false, minify_ = false;
};

class GxDifferential : public GxTest {
 protected:
  void TearDown() override {
    console::host::GXSetReferenceRaster(false);
    console::host::GXSetRasterThreads(0);
    console::host::GXSetWideLanes(true);
    GxTest::TearDown();
  }

  static Frame DrawScene(std::uint32_t seed, bool reference, std::uint32_t threads, bool common = false,
                         bool flat = false, bool direct = false, bool features = false, bool screen = false,
                         bool constants = false) {
    console::host::GXSetReferenceRaster(reference);
    console::host::GXSetRasterThreads(threads);
    Scene scene(seed, common, flat, direct, features, screen, constants);
    scene.Draw();
    return ReadFrame();
  }

  // The first difference, described, or empty.
  static std::string Difference(const Frame& expected, const Frame& actual) {
    for (std::size_t i = 0; i < expected.depth.size(); ++i) {
      const bool colour = std::memcmp(&expected.colour[i * 4], &actual.colour[i * 4], 4) != 0;
      if (!colour && expected.depth[i] == actual.depth[i]) continue;
      const std::uint8_t* e = &expected.colour[i * 4];
      const std::uint8_t* a = &actual.colour[i * 4];
      char text[200];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu): reference %u %u %u %u z %06x, fast %u %u %u %u z %06x",
                    i % kWidth, i / kWidth, e[0], e[1], e[2], e[3], expected.depth[i], a[0], a[1], a[2], a[3],
                    actual.depth[i]);
      return text;
    }
    return {};
  }
};

TEST_F(GxDifferential, RandomScenesMatchTheReferenceOnOneThread) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    const Frame reference = DrawScene(seed, true, 1);
    const Frame fast = DrawScene(seed, false, 1);
    const std::string difference = Difference(reference, fast);
    ASSERT_TRUE(difference.empty()) << "scene " << seed << ": " << difference;
  }
}

TEST_F(GxDifferential, RandomCommonScenesMatchTheReference) {
  for (std::uint32_t seed = 5000; seed <= 5300; ++seed) {
    const Frame reference = DrawScene(seed, true, 1, true);
    const Frame fast = DrawScene(seed, false, 1, true);
    const std::string difference = Difference(reference, fast);
    ASSERT_TRUE(difference.empty()) << "scene " << seed << ": " << difference;
  }
}

// Primitives of one colour, in the common modes and under random state: the
// span lanes take such a colour as one byte for the whole primitive.
TEST_F(GxDifferential, RandomFlatColouredScenesMatchTheReference) {
  for (std::uint32_t seed = 7000; seed <= 7200; ++seed) {
    const bool common = seed % 2 == 0;
    const Frame reference = DrawScene(seed, true, 1, common, true);
    const Frame fast = DrawScene(seed, false, 1, common, true);
    const std::string difference = Difference(reference, fast);
    ASSERT_TRUE(difference.empty()) << "scene " << seed << ": " << difference;
  }
}

// Several stages with direct texturing, the combiner a vector of pixels at a
// time, eight and four lanes wide.
TEST_F(GxDifferential, RandomDirectStageScenesMatchTheReference) {
  for (std::uint32_t seed = 9000; seed <= 9300; ++seed) {
    const Frame reference = DrawScene(seed, true, 1, false, false, true);
    for (const bool wide : {true, false}) {
      console::host::GXSetWideLanes(wide);
      const Frame fast = DrawScene(seed, false, 1, false, false, true);
      console::host::GXSetWideLanes(true);
      const std::string difference = Difference(reference, fast);
      ASSERT_TRUE(difference.empty()) << "scene " << seed << (wide ? "" : " four lanes at a time") << ": "
                                      << difference;
    }
  }
}

// Fog, projected coordinates, per-pixel levels of detail and indirect warps
// under random stages, blends, logic ops and alpha compares: the staged
// lanes eight and four wide, on one thread and on eight.
TEST_F(GxDifferential, RandomFeatureScenesMatchTheReference) {
  for (std::uint32_t seed = 11000; seed <= 11300; ++seed) {
    const Frame reference = DrawScene(seed, true, 1, false, false, false, true);
    for (const bool wide : {true, false}) {
      console::host::GXSetWideLanes(wide);
      const std::uint32_t threads = seed % 4 == 0 ? 8 : 1;
      const Frame fast = DrawScene(seed, false, threads, false, false, false, true);
      console::host::GXSetWideLanes(true);
      const std::string difference = Difference(reference, fast);
      ASSERT_TRUE(difference.empty()) << "scene " << seed << (wide ? "" : " four lanes at a time") << " on "
                                      << threads << " threads: " << difference;
    }
  }
}

// Screen passes under random stages and state: texels read a row's
// neighbours at a time, eight and four lanes wide, on one thread and on eight.
TEST_F(GxDifferential, RandomScreenPassScenesMatchTheReference) {
  for (std::uint32_t seed = 13000; seed <= 13300; ++seed) {
    const bool features = seed % 3 == 0;
    const Frame reference = DrawScene(seed, true, 1, false, false, !features, features, true);
    for (const bool wide : {true, false}) {
      console::host::GXSetWideLanes(wide);
      const std::uint32_t threads = seed % 4 == 0 ? 8 : 1;
      const Frame fast = DrawScene(seed, false, threads, false, false, !features, features, true);
      console::host::GXSetWideLanes(true);
      const std::string difference = Difference(reference, fast);
      ASSERT_TRUE(difference.empty()) << "scene " << seed << (wide ? "" : " four lanes at a time") << " on "
                                      << threads << " threads: " << difference;
    }
  }
}

// Stages reading inputs that are the same at every pixel, so that their
// combines are worked out once or in part: direct stages, and screen passes
// with every feature, eight and four lanes wide.
TEST_F(GxDifferential, RandomConstantInputScenesMatchTheReference) {
  for (std::uint32_t seed = 15000; seed <= 15600; ++seed) {
    const bool features = seed % 2 == 0;
    const Frame reference = DrawScene(seed, true, 1, false, false, !features, features, features, true);
    for (const bool wide : {true, false}) {
      console::host::GXSetWideLanes(wide);
      const Frame fast = DrawScene(seed, false, 1, false, false, !features, features, features, true);
      console::host::GXSetWideLanes(true);
      const std::string difference = Difference(reference, fast);
      ASSERT_TRUE(difference.empty()) << "scene " << seed << (wide ? "" : " four lanes at a time") << ": "
                                      << difference;
    }
  }
}

// The span routines four pixels at a time, as on processors without AVX2
// (where there are eight, the tests above draw with eight).
TEST_F(GxDifferential, RandomScenesMatchTheReferenceFourLanesAtATime) {
  struct Kind {
    std::uint32_t first, last;
    bool common, flat;
  };
  for (const Kind& kind : {Kind{1, 150, false, false}, Kind{5000, 5150, true, false}, Kind{7000, 7100, true, true},
                           Kind{7101, 7200, false, true}}) {
    for (std::uint32_t seed = kind.first; seed <= kind.last; ++seed) {
      const Frame reference = DrawScene(seed, true, 1, kind.common, kind.flat);
      console::host::GXSetWideLanes(false);
      const Frame fast = DrawScene(seed, false, 1, kind.common, kind.flat);
      console::host::GXSetWideLanes(true);
      const std::string difference = Difference(reference, fast);
      ASSERT_TRUE(difference.empty()) << "scene " << seed << ": " << difference;
    }
  }
}

TEST_F(GxDifferential, RandomScenesMatchTheReferenceOnTwoAndEightThreads) {
  for (std::uint32_t seed = 1000; seed <= 1060; ++seed) {
    const Frame reference = DrawScene(seed, true, 1);
    for (std::uint32_t threads : {2u, 8u}) {
      const Frame fast = DrawScene(seed, false, threads);
      const std::string difference = Difference(reference, fast);
      ASSERT_TRUE(difference.empty()) << "scene " << seed << " on " << threads << " threads: " << difference;
    }
  }
}

// The GP on its own thread draws each scene as the synchronous GP does, with
// 1 and 8 raster threads.
TEST_F(GxDifferential, RandomScenesOnTheGpThreadMatchTheSynchronousGp) {
  for (std::uint32_t seed = 2000; seed <= 2060; ++seed) {
    const Frame synchronous = DrawScene(seed, false, 1);
    for (std::uint32_t threads : {1u, 8u}) {
      console::host::GXSetGpThread(true);
      const Frame threaded = DrawScene(seed, false, threads);
      console::host::GXSetGpThread(false);
      const std::string difference = Difference(synchronous, threaded);
      ASSERT_TRUE(difference.empty()) << "scene " << seed << " on the GP thread, " << threads
                                      << " raster threads: " << difference;
    }
  }
}

}  // namespace

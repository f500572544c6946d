// Colour look-up tables: up to six look-up textures, weighted by the
// requests that use them, are mixed on the chip into one 32-entry colour
// table, and each channel of the scene is remapped through it by indirect
// stages reading copies of the scene's red, green and blue.
#include <cmath>
#include <cstring>

#include "effects/core/vfx_handle.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_post.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_texture.h"

namespace TULM::Fulgor {

namespace {

// Scales an 8-bit channel value by 1/8 onto the 32 entries: 200 lands at 25, and 255 at 31.875,
// just inside the table.
constexpr float g_ColorChannelRemapIndMtx[2][3] = {{0.125f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
// Slot 0 holds the strength, and the slots from 1 on hold the mixed textures' shares in order.
constexpr int kConstants = 8;
constexpr std::uint32_t kClutBytes = 32 * 4 * 4;

// A texture used by several requests takes one slot here; a null texture marks the slot as free.
struct BlendingTexture {
  ZwTexture* texture = nullptr;
  std::uint32_t refCount = 0;
};

// Requests and textures are kept apart, joined by blendingIndex: it gives a request's texture
// slot, or -1 if it has none. A request slot is free when its texture is null.
struct ScreenLUTColorImpl {
  ScreenLUTColor::Params params[ScreenLUTColor::kRequests];
  int blendingIndex[ScreenLUTColor::kRequests];
  BlendingTexture blending[ScreenLUTColor::kTextures];
  std::uint8_t numActiveParams = 0;
  std::uint8_t numActiveBlending = 0;
};
ScreenLUTColorImpl lut;

GXTexObj g_SceneTexture_R, g_SceneTexture_G, g_SceneTexture_B;
// These point into the shared scratch buffer and are not owned, so Term only forgets them; the
// table memory below is allocated and freed here.
std::uint8_t* sceneTexels[3] = {};
std::uint8_t* clutMemory = nullptr;
GXTexObj g_ClutTexture;
ZwTexture* lutColorTexture[ScreenLUTColor::kTextures] = {};
float lutConstants[kConstants] = {};
// What the table was last drawn from. It is updated only after a redraw, so later sets are
// compared with the table's real contents.
ZwTexture* prevLutColorTexture[ScreenLUTColor::kTextures] = {};
float prevLutConstants[kConstants] = {};
int prevCount = 0;
std::uint32_t rebuilds = 0;
std::uint16_t lastToken = 0;
bool drawn = false;

// Indices handed out earlier no longer stand for a counted request after this.
void ClearRequests() {
  for (int i = 0; i < ScreenLUTColor::kRequests; ++i) {
    lut.params[i] = ScreenLUTColor::Params{};
    lut.blendingIndex[i] = -1;
  }
  for (BlendingTexture& b : lut.blending) b = BlendingTexture{};
  lut.numActiveParams = 0;
  lut.numActiveBlending = 0;
}

// Slow drift still adds up to a redraw, because the comparison is with the last drawn set: from
// 0.500 a share of 0.508 keeps the table, and 0.512 redraws it. The strength in slot 0 is compared
// as well.
bool ClutNeedsRegeneration(int n) {
  if (n != prevCount) return true;
  for (int i = 0; i < n; ++i)
    if (lutColorTexture[i] != prevLutColorTexture[i]) return true;
  for (int i = 0; i < kConstants; ++i)
    if (std::fabs(lutConstants[i] - prevLutConstants[i]) > 0.01f) return true;
  return false;
}

// Runs before the table is drawn, since that draw covers a corner of the frame. The captured scene
// supplies the unmapped colour for the final mix, and the three single-channel copies steer the
// lookups.
void LoadSourceColorFromScene() {
  CaptureSceneTexture(false, false, true);
  const auto w = static_cast<std::uint16_t>(clues.width), h = static_cast<std::uint16_t>(clues.height);
  const GXTexFmt formats[3] = {GX_CTF_R8, GX_CTF_G8, GX_CTF_B8};
  GXTexObj* objects[3] = {&g_SceneTexture_R, &g_SceneTexture_G, &g_SceneTexture_B};
  GXSetTexCopySrc(0, 0, w, h);
  for (int c = 0; c < 3; ++c) {
    GXSetTexCopyDst(w, h, formats[c], 0);
    GXCopyTex(sceneTexels[c], 0);
    GXInitTexObj(objects[c], sceneTexels[c], w, h, GX_TF_I8, GX_CLAMP, GX_CLAMP, 0);
    GXInitTexObjLOD(objects[c], GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, 0, 0, GX_ANISO_1);
  }
  GXInvalidateTexAll();
}

// Mixes the textures in one draw, one stage per texture, and copies the small result out of the
// frame. It needs n of at least 1, which Render checks.
void RegenerateCLUT(int n) {
  GXSetNumChans(2);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  // Six shares are packed as the red, green and blue of two material colours, so they need no
  // further registers.
  const float w0[4] = {lutConstants[1], lutConstants[2], lutConstants[3], 1.0f};
  const float w1[4] = {lutConstants[4], lutConstants[5], lutConstants[6], 1.0f};
  GXSetChanMatColor(GX_COLOR0A0, ColorOf(color2rgba8(w0)));
  GXSetChanMatColor(GX_COLOR1A1, ColorOf(color2rgba8(w1)));
  SetNumTexGens(1);
  GXSetNumTevStages(static_cast<std::uint8_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto stage = static_cast<GXTevStageID>(i);
    SetTextureAddress(lutColorTexture[i], 3, 3);
    _zwDlTextureSet(lutColorTexture[i], i);
    GXSetTevOrder(stage, GX_TEXCOORD0, static_cast<GXTexMapID>(i), i < 3 ? GX_COLOR0A0 : GX_COLOR1A1);
    // The swap table picks the stage's share out of the packed colour. Stage 4 reads channel 1
    // and, as 4 % 3 is 1, its green, which is lutConstants[5], the share of texture 4.
    GXSetTevSwapMode(stage, static_cast<GXTevSwapSel>(GX_TEV_SWAP1 + i % 3), GX_TEV_SWAP0);
    GXSetTevDirect(stage);
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, i == 0 ? GX_CC_ZERO : GX_CC_CPREV);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevKAlphaSel(stage, GX_TEV_KASEL_8_8);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  }
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  // Draws over the top-left 32 by 4 pixels of the frame; ProcessScene later repaints the whole
  // screen.
  EmitScreenQuad(0.0f, 0.0f, 32.0f, 4.0f);
  // ProcessScene reuses these stages and needs its mask colours unswapped.
  for (int i = 0; i < n; ++i) GXSetTevSwapMode(static_cast<GXTevStageID>(i), GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTexCopySrc(0, 0, 32, 4);
  GXSetTexCopyDst(32, 4, GX_TF_RGBA8, 0);
  GXCopyTex(clutMemory, 0);
  GXInitTexObj(&g_ClutTexture, clutMemory, 32, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, 0);
  GXInitTexObjFilter(&g_ClutTexture, GX_LINEAR, GX_LINEAR);
  GXInvalidateTexAll();
  prevCount = n;
  std::memcpy(prevLutColorTexture, lutColorTexture, sizeof prevLutColorTexture);
  std::memcpy(prevLutConstants, lutConstants, sizeof prevLutConstants);
  ++rebuilds;
}

// Stages 0 to 2 each look up the table at one scene channel and mask the result down to that
// channel; their sum is the remapped colour. Stage 3 then mixes the captured scene towards it by
// the strength and keeps the scene's alpha.
void ProcessScene(ZwCamera* camera, float strength) {
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  const float s = strength * 255.9f;
  const auto sb = static_cast<std::uint8_t>(s <= 0.0f ? 0.0f : (s >= 255.0f ? 255.0f : s));
  GXSetTevColor(GX_TEVREG0, GXColor{sb, sb, sb, sb});
  // Red's mask sits in a register because the chip has only two colour channels, and those carry
  // the green and blue masks.
  GXSetTevColor(GX_TEVREG1, ColorOf(0xFF000000u));
  GXSetNumChans(2);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, ColorOf(0x00FF0000u));
  GXSetChanMatColor(GX_COLOR1A1, ColorOf(0x0000FF00u));
  SetSceneTexture(GX_TEXMAP0);
  GXLoadTexObj(&g_ClutTexture, GX_TEXMAP1);
  GXLoadTexObj(&g_SceneTexture_R, static_cast<GXTexMapID>(2));
  GXLoadTexObj(&g_SceneTexture_G, static_cast<GXTexMapID>(3));
  GXLoadTexObj(&g_SceneTexture_B, static_cast<GXTexMapID>(4));
  SetNumTexGens(2);
  GXSetNumIndStages(3);
  GXSetIndTexMtx(GX_ITM_0, g_ColorChannelRemapIndMtx, 0);
  const GXChannelID channels[3] = {GX_COLOR_NULL, GX_COLOR0A0, GX_COLOR1A1};
  for (std::uint32_t k = 0; k < 3; ++k) {
    const auto ind = static_cast<GXIndTexStageID>(k);
    const auto stage = static_cast<GXTevStageID>(k);
    GXSetIndTexOrder(ind, GX_TEXCOORD0, static_cast<GXTexMapID>(2 + k));
    GXSetIndTexCoordScale(ind, GX_ITS_1, GX_ITS_1);
    GXSetTevOrder(stage, GX_TEXCOORD1, GX_TEXMAP1, channels[k]);
    // The offset is added to the second coordinate, which EmitTwoCoordQuad holds at 0, so the
    // scene value alone picks the entry.
    GXSetTevIndWarp(stage, ind, 0, 0, GX_ITM_0);
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, k == 0 ? GX_CC_C1 : GX_CC_RASC, k == 0 ? GX_CC_ZERO : GX_CC_CPREV);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  }
  GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevDirect(GX_TEVSTAGE3);
  // Computes scene x (1 - strength) + remapped x strength; at strength 0.5 the register holds 127,
  // about half of each.
  GXSetTevColorIn(GX_TEVSTAGE3, GX_CC_TEXC, GX_CC_CPREV, GX_CC_C0, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE3, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  GXSetTevAlphaOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  GXSetNumTevStages(4);
  EmitTwoCoordQuad(0.0f, 0.0f, static_cast<float>(clues.width), static_cast<float>(clues.height));
  (void)camera;
  GXSetNumIndStages(0);
  // Puts the three lookup stages back to direct mode, so later draws do not depend on indirect
  // textures.
  for (std::uint32_t k = 0; k < 3; ++k) GXSetTevDirect(static_cast<GXTevStageID>(k));
  GXSetNumChans(0);
}

}  // namespace

// A previous count of 0 forces the table to be drawn on first use, since Render never asks for
// fewer than one texture.
void ScreenLUTColor::Init() {
  prevCount = 0;
  std::memset(prevLutColorTexture, 0, sizeof prevLutColorTexture);
  std::memset(prevLutConstants, 0, sizeof prevLutConstants);
  ClearRequests();
  const auto w = static_cast<std::uint16_t>(clues.width), h = static_cast<std::uint16_t>(clues.height);
  const std::uint32_t frame = GXGetTexBufferSize(w, h, GX_TF_I8, 0, 0);
  std::uint8_t* scratch = GetScratchBuffer();
  // The copies lie one after another: at 640 by 480 they start at 0, 307200 and 614400. The
  // scratch buffer must hold at least GetScratchSize bytes.
  for (int c = 0; c < 3; ++c) sceneTexels[c] = scratch != nullptr ? scratch + c * frame : nullptr;
  if (clutMemory == nullptr) clutMemory = static_cast<std::uint8_t*>(VFX_MemAlloc(kClutBytes, 32));
  if (clutMemory != nullptr) std::memset(clutMemory, 0, kClutBytes);
  drawn = false;
}

void ScreenLUTColor::Term() {
  ClearRequests();
  for (std::uint8_t*& t : sceneTexels) t = nullptr;
  // The chip may still read the table of the last pass.
  if (drawn) _zwDlTokenWait(lastToken);
  VFX_MemFree(clutMemory);
  clutMemory = nullptr;
  drawn = false;
}

// Sets the buffers up again for the current screen size; requests are dropped on the way.
void ScreenLUTColor::Restart() {
  Term();
  Init();
}

std::uint32_t ScreenLUTColor::GetScratchSize() {
  return 3 * GXGetTexBufferSize(static_cast<std::uint16_t>(clues.width), static_cast<std::uint16_t>(clues.height),
                                GX_TF_I8, 0, 0);
}

int ScreenLUTColor::ActiveRequests() { return lut.numActiveParams; }
int ScreenLUTColor::ActiveTextures() { return lut.numActiveBlending; }
std::uint32_t ScreenLUTColor::Rebuilds() { return rebuilds; }

// A negative index asks for a new slot and receives its number; an index already held just
// replaces the parameters. The texture reference counted at the first call is not touched by such
// an update, so an index should keep its texture.
void ScreenLUTColor::Add(int& index, ZwCamera*, const Params& p) {
  if (index >= 0) {
    if (index < kRequests) lut.params[index] = p;
    return;
  }
  // A null texture is refused because null marks a free slot. The index then stays negative, and
  // the caller can try again.
  if (lut.numActiveParams >= kRequests - 1 || p.texture == nullptr) return;
  int slot = -1;
  for (int i = 0; i < kRequests && slot < 0; ++i)
    if (lut.params[i].texture == nullptr) slot = i;
  if (slot < 0) return;
  lut.params[slot] = p;
  index = slot;
  ++lut.numActiveParams;
  int blend = -1;
  // Looks for the same texture first, so requests sharing one also share its slot and its stage on
  // the chip.
  for (int j = 0; j < kTextures && blend < 0; ++j)
    if (lut.blending[j].texture == p.texture) blend = j;
  if (blend >= 0) {
    ++lut.blending[blend].refCount;
  } else {
    for (int j = 0; j < kTextures && blend < 0; ++j)
      if (lut.blending[j].texture == nullptr) blend = j;
    if (blend >= 0) {
      lut.blending[blend].texture = p.texture;
      lut.blending[blend].refCount = 1;
      ++lut.numActiveBlending;
    }
  }
  // This is -1 when the texture slots are full: the request then counts towards the strength but
  // adds no texture.
  lut.blendingIndex[slot] = blend;
}

// The texture's slot is freed with its last request. The index comes by value, so the caller has
// to set its own copy negative.
void ScreenLUTColor::Remove(int index) {
  if (index < 0 || index >= kRequests || lut.params[index].texture == nullptr) return;
  const int blend = lut.blendingIndex[index];
  if (blend >= 0 && lut.blending[blend].refCount > 0 && --lut.blending[blend].refCount == 0) {
    lut.blending[blend] = BlendingTexture{};
    --lut.numActiveBlending;
  }
  lut.params[index] = Params{};
  lut.blendingIndex[index] = -1;
  --lut.numActiveParams;
}

// Requests are not cleared here; they last from frame to frame until removed. The strength is the
// largest scale among them, and a texture's share is its weight times scale over the total. With
// weights of 1 and scales of 1 and 0.5 on two textures, the shares are 0.67 and 0.33 and the
// strength is 1.
void ScreenLUTColor::Render(ZwCamera* camera) {
  if (lut.numActiveBlending == 0) return;
  float strength = -1.0f;
  float t[kTextures] = {};
  float total = 0.0f;
  for (int i = 0; i < kRequests; ++i) {
    const Params& p = lut.params[i];
    if (p.texture == nullptr) continue;
    if (p.scale > strength) strength = p.scale;
    const int j = lut.blendingIndex[i];
    if (j < 0) continue;
    t[j] += p.weight * p.scale;
    total += p.weight * p.scale;
  }
  int n = 0;
  std::memset(lutColorTexture, 0, sizeof lutColorTexture);
  std::memset(lutConstants, 0, sizeof lutConstants);
  lutConstants[0] = strength;
  // Guards the division below; with no real weight, n stays 0 and nothing is drawn.
  if (total > 1.19209e-7f) {
    for (int j = 0; j < kTextures; ++j) {
      if (lut.blending[j].refCount == 0) continue;
      t[j] /= total;
      // Shares of 1/512 or less are dropped, which saves a stage for a texture that would hardly
      // show.
      if (t[j] > 1.0f / 512.0f) {
        lutColorTexture[n] = lut.blending[j].texture;
        lutConstants[1 + n] = t[j] < 0.0f ? 0.0f : (t[j] > 1.0f ? 1.0f : t[j]);
        ++n;
      }
    }
  }
  if (n == 0 || strength < 1.0f / 127.0f || sceneTexels[0] == nullptr || clutMemory == nullptr) return;
  LoadSourceColorFromScene();
  if (ClutNeedsRegeneration(n)) RegenerateCLUT(n);
  ProcessScene(camera, strength);
  // Term waits for this token before it frees the table.
  lastToken = _ZwDlTokenCurrent;
  drawn = true;
}

}  // namespace TULM::Fulgor

/*
 * Turns stored HUD images into bars, piece stacks and framed text boxes, and draws them at the
 * position the caller passes in. Read runs the base class's Read first and then fills its own
 * fields; DoRender works from those fields and from the value or text set since. The meters share
 * one cropping routine, which the masked bar runs inside a second blend pass. Text goes through
 * the one FontManager, whose fonts, colour and button scale are shared state and so are set up
 * before text is drawn. Boxes are laid out with y growing downwards and flipped just before
 * RenderFlow.
 */
#include "framework/modules/hud/hud_meter_element.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "console/gx.h"
#include "engine/core/device_render_state.h"
#include "engine/core/engine.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_texture.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/toolkits/font_manager.h"

namespace TULM::Modules::HUD {

namespace {

using TULM::Framework::FontManager;

// Blend factors in the render state's numbering, each one above the GX_BL_ factor of the same
// meaning, so the two sets can't be swapped.
constexpr std::intptr_t kBlendZero = 1, kBlendSrcAlpha = 5, kBlendDestAlpha = 7, kBlendInvDestAlpha = 8;
// The render state numbers its compare functions one above GX, so GX_ALWAYS (7) becomes 8 here.
constexpr std::intptr_t kAlphaTestAlways = GX_ALWAYS + 1;
// Tiles of one tiled fill at most; a tile far below a pixel would otherwise take for ever.
constexpr int kMaxFillTiles = 65536;
// Pieces of one stack meter at most: a damaged image's value would otherwise hold the frame for ever.
constexpr std::int32_t kMaxStackPieces = 4096;

// The cast matters: std::isalpha is undefined for a negative value other than EOF, which a plain
// char above 127 can be.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// --- meter ---

bool HUDMeterElement::Read(HudReader& reader, const std::uint8_t* image) {
  using namespace ImageOffset;
  // The base image must load first; on failure the meter's own fields keep their earlier values.
  if (!HUDRectElement::Read(reader, image)) return false;
  m_axis = HudImageU32(image, kMeterAxis);
  m_max = static_cast<std::int32_t>(HudImageU32(image, kMeterMax));
  m_cur = static_cast<std::int32_t>(HudImageU32(image, kMeterCur));
  return true;
}

// The value is stored as given, without clamping to m_max. The effect flags are raised on each
// call, even when the value is unchanged, and just the first child is looked at, not its siblings.
void HUDMeterElement::SetCur(std::int32_t v) {
  m_cur = v;
  HUDElement* child = m_child;
  if (child != nullptr && (child->m_uiClassId & ELEMENT_ID_VFX) != 0)
    child->m_flags |= ELEMENT_FLAG_VFX_CREATE | ELEMENT_FLAG_VFX_NO_RESTART;
}

void HUDMeterElement::DrawMeter(const ZwV2d& p, ZwTexture* tex) {
  if (m_max == 0) return;  // no full value: nothing to show
  // Both operands are converted before dividing, since integer division would give 0 for any value
  // below the maximum. f is the filled share and g the empty one: 25 of 100 gives 0.25 and 0.75.
  const float f = static_cast<float>(m_cur) / static_cast<float>(m_max);
  const float g = (static_cast<float>(m_max) - static_cast<float>(m_cur)) / static_cast<float>(m_max);
  const float W = m_w, H = m_h, s = m_scale;
  const float u = m_uvRect[0], v = m_uvRect[1], uw = m_uvRect[2], uh = m_uvRect[3];
  ZwV2d pos = p, size{0.0f, 0.0f};
  float uv[4] = {u, v, uw, uh};
  // Position and texture window are cropped together, so the picture is cut off rather than
  // squeezed. A bar that grows up or left also moves its start by the empty share, keeping its far
  // edge still. At scale 1, height 40 and a quarter full, AXIS_UP starts 30 lower, is 10 high, and
  // samples the last quarter of the texture rectangle.
  switch (m_axis) {
    case AXIS_UP:
      pos.y = p.y + H * g;
      size = {W * s, s * H * f};
      uv[1] = v + uh * g;
      uv[3] = uh * f;
      break;
    case AXIS_DOWN:
      size = {W * s, s * H * f};
      uv[3] = uh * f;
      break;
    case AXIS_LEFT:
      pos.x = p.x + W * g;
      size = {s * W * f, H * s};
      uv[0] = u + uw * g;
      uv[2] = uw * f;
      break;
    case AXIS_RIGHT:
      size = {s * W * f, H * s};
      uv[2] = uw * f;
      break;
    // An axis value outside the four known ones draws nothing.
    default:
      return;
  }
  DrawRect(pos, size, m_color, tex, uv);
}

void HUDMeterElement::DoRender(const ZwV2d& p) { DrawMeter(p, m_tex); }

HUDMeterElement* HUDMeterElement::FindElement(const char* name) { return FindTypedElement<HUDMeterElement>(name); }

// --- mask meter ---

bool HUDMaskMeterElement::Read(HudReader& reader, const std::uint8_t* image) {
  if (!HUDMeterElement::Read(reader, image)) return false;
  HudImageF32x4(image, ImageOffset::kMaskUV, m_uvMaskRect);
  // The name has no image offset: it comes from wherever the reader stands after the base class's
  // reads, so the order of these calls must match the stored data.
  m_texMaskName = reader.GetStringFromMemory();
  // Cleared before the check so that a failed read doesn't leave a texture from an earlier one;
  // ResolveTexture then fills it in.
  m_texMask = nullptr;
  if (!reader.Ok()) return false;
  HUDManager::ResolveTexture(m_texMaskName, &m_texMask);
  return true;
}

void HUDMaskMeterElement::DoRender(const ZwV2d& p) {
  // Leaves before any state is touched, because DrawMeter would draw nothing and the mask would be
  // written for no bar.
  if (m_max == 0) return;
  // These states are shared with whatever is drawn next, so they are read before the first change
  // and put back at the end.
  const std::intptr_t src = ZwDeviceGetRenderState(zwDlRSSRCBLEND), dst = ZwDeviceGetRenderState(zwDlRSDESTBLEND),
                      alphaFunc = ZwDeviceGetRenderState(zwDlRSALPHATESTFUNCTION);
  // Mask pass: only the frame buffer's alpha receives the mask.
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTIONREF, 0);
  // The test must pass everything: a transparent mask texel has to overwrite the alpha already in
  // the frame buffer, or the bar would show through there.
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaTestAlways);
  GXSetAlphaUpdate(TRUE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  // With colour writes off, the mask itself stays invisible and the picture behind it is kept for
  // the second pass to blend with.
  GXSetColorUpdate(FALSE);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  // A zero destination factor drops the old alpha instead of adding to it.
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendZero);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ZERO, GX_LO_CLEAR);
  DrawRect(p, {m_w * m_scale, m_h * m_scale}, m_color, m_texMask, m_uvMaskRect);
  // Fill pass: the bar shows where the mask left alpha.
  GXSetColorUpdate(TRUE);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaTestAlways);
  // The bar is weighted by the stored alpha and the picture behind it by the remainder. Where the
  // mask left 0 the background stays as it was; where it left full alpha the bar replaces it. The
  // bar's own alpha plays no part in this blend.
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendDestAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvDestAlpha);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA, GX_LO_CLEAR);
  DrawMeter(p, m_tex);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, src);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, dst);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, alphaFunc);
}

// --- stack meter ---

bool HUDStackMeterElement::Read(HudReader& reader, const std::uint8_t* image) {
  using namespace ImageOffset;
  if (!HUDMeterElement::Read(reader, image)) return false;
  // The filler has its own texture, size and colour; the rectangle fields read by the base class
  // serve the background.
  HudImageF32x4(image, kStackFillerUV, m_fillerUVRect);
  m_fillerDims = HudImageV2(image, kStackFillerDims);
  m_fillerOffset = HudImageV2(image, kStackFillerOffset);
  HudImageRGBA(image, kStackFillerColor, m_fillerColor);
  m_bkgType = HudImageU32(image, kStackBkgType);
  m_emptyEdgeDims = HudImageV2(image, kStackEmptyEdgeDims);
  HudImageF32x4(image, kStackUVEmptyEdge, m_uvEmptyEdge);
  m_fullEdgeDims = HudImageV2(image, kStackFullEdgeDims);
  HudImageF32x4(image, kStackUVFullEdge, m_uvFullEdge);
  // Read after the base class has taken its own strings, as this call names no offset and depends
  // on the reader's position.
  m_fillerTexName = reader.GetStringFromMemory();
  m_fillerTex = nullptr;
  if (!reader.Ok()) return false;
  HUDManager::ResolveTexture(m_fillerTexName, &m_fillerTex);
  return true;
}

void HUDStackMeterElement::DoRender(const ZwV2d& p) {
  HUDManager* manager = HUDManager::GetSingletonPtr();
  if (manager == nullptr) return;
  if (m_bkgType == BKG_STANDARD) {
    HUDRectElement::DoRender(p);
  } else if (m_bkgType == BKG_3PIECE && m_tex != nullptr && m_axis == AXIS_UP) {
    manager->DrawRect(p, m_emptyEdgeDims, m_color, m_tex, m_uvEmptyEdge);
    // Length of the middle, chosen so that the whole frame holds m_max pieces plus the offset at
    // both ends. Ten pieces 4 high, an offset of 1 and two edges of 6 give 40 + 2 - 12 = 30, and 6
    // + 30 + 6 is the 42 needed.
    const float L = static_cast<float>(m_max) * m_fillerDims.y + 2.0f * std::fabs(m_fillerOffset.y) -
                    (m_emptyEdgeDims.y + m_fullEdgeDims.y);
    float y = p.y;
    // A short meter may need no middle; y then stays at p.y and the full edge sits directly on the
    // empty one. The m_h test also guards the division below.
    if (L > 0.0f && m_h > 0.0f) {
      y = p.y - L;
      // The v extent counts how many times m_h fits into the middle, so a length of 30 with m_h 15
      // gives 2 and the texture repeats instead of stretching.
      const float uv[4] = {m_uvRect[0], m_uvRect[1], m_uvRect[2], L / m_h};
      manager->DrawRect({p.x, y}, {m_w, L}, m_color, m_tex, uv);
    }
    y -= m_fullEdgeDims.y;
    manager->DrawRect({p.x, y}, m_fullEdgeDims, m_color, m_tex, m_uvFullEdge);
  }
  ZwV2d q{p.x + m_fillerOffset.x, p.y + m_fillerOffset.y};
  std::uint8_t colour[4] = {m_fillerColor[0], m_fillerColor[1], m_fillerColor[2], m_fillerColor[3]};
  if (m_transitionInfo != nullptr) colour[3] = TransitionAlphaByte(colour[3]);
  // Pieces are placed by their top-left corner, so a stack growing up starts one piece above the
  // background's bottom edge. With m_h 40 and pieces 4 high the first lies 36 below the offset
  // start, and the next ones climb by 4.
  if (m_axis == AXIS_UP) q.y += (m_bkgType == BKG_3PIECE ? m_emptyEdgeDims.y : m_h) - m_fillerDims.y;
  if (m_axis == AXIS_LEFT) q.x += m_w - m_fillerDims.x;
  // A zero or negative value draws no pieces. The cap is kMaxStackPieces, not m_max, so a value
  // above the maximum stacks past the background.
  const std::int32_t pieces = m_cur < kMaxStackPieces ? m_cur : kMaxStackPieces;
  for (std::int32_t i = 0; i < pieces; ++i) {
    manager->DrawRect(q, m_fillerDims, colour, m_fillerTex, m_fillerUVRect);
    switch (m_axis) {
      case AXIS_UP: q.y -= m_fillerDims.y; break;
      case AXIS_DOWN: q.y += m_fillerDims.y; break;
      case AXIS_LEFT: q.x -= m_fillerDims.x; break;
      case AXIS_RIGHT: q.x += m_fillerDims.x; break;
      default: break;
    }
  }
}

// --- text box ---

bool HUDTextBoxElement::Read(HudReader& reader, const std::uint8_t* image) {
  using namespace ImageOffset;
  if (!HUDRectElement::Read(reader, image)) return false;
  m_fontHashId = HudImageU32(image, kBoxFont);
  m_buttonFontHashId = HudImageU32(image, kBoxButtonFont);
  HudImageRGBA(image, kBoxColor, m_fontColor);
  HudImageRGBA(image, kBoxShadowColor, m_shadowFontColor);
  m_border = HudImageV2(image, kBoxBorder);
  m_textOffset = HudImageV2(image, kBoxTextOffset);
  m_shadowOffset = HudImageV2(image, kBoxShadowOffset);
  HudImageRGBA(image, kBoxBorderColor, m_borderColor);
  // This is the text box's own m_scale, which hides the rectangle's member of the same name in
  // this class and those derived from it.
  m_scale = HudImageF32(image, kBoxScale);
  m_displayBorder = HudImageU32(image, kBoxDisplayBorder);
  m_horizontalJustify = HudImageU32(image, kBoxHJustify);
  m_scaleBox = HudImageU32(image, kBoxScaleBox);
  m_verticalJustify = HudImageU32(image, kBoxVJustify);
  m_buttonScale = HudImageF32(image, kBoxButtonScale);
  // The pointer is kept, not a copy of the text, so the characters must outlive their use here;
  // the same holds for SetString.
  m_string = reader.GetStringFromMemory();
  return reader.Ok();
}

void HUDTextBoxElement::SetFontColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  m_fontColor[0] = r;
  m_fontColor[1] = g;
  m_fontColor[2] = b;
  m_fontColor[3] = a;
}

// The font manager holds one current font and one button font for all its users, so this runs
// before each measurement or drawing.
void HUDTextBoxElement::SelectFonts() const {
  FontManager* fonts = FontManager::GetSingletonPtr();
  if (fonts == nullptr) return;
  fonts->SetFont(m_fontHashId);
  fonts->SetButtonFont(m_buttonFontHashId);
}

namespace {

// The 2-D device and the font manager pointed at the HUD's current camera in
// screen fractions, for measuring outside the render pass.
class MeasureScope {
 public:
  // Saves the device's transform, camera and metric before replacing them. The metric 0, 0, 1, 1
  // makes measured widths come out as fractions of the screen. Without a current camera the device
  // keeps its own camera and metric, and just the transform is reset.
  MeasureScope() {
    HUDManager* manager = HUDManager::GetSingletonPtr();
    ZwCamera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    Zt2dCTMPush();
    Zt2dCTMSetIdentity();
    m_savedCamera = Zt2dDeviceGetCamera();
    Zt2dDeviceGetMetric(&m_metric[0], &m_metric[1], &m_metric[2], &m_metric[3]);
    if (camera != nullptr) {
      Zt2dDeviceSetCamera(camera);
      Zt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
      if (FontManager* fonts = FontManager::GetSingletonPtr()) fonts->SetCamera(camera);
    }
  }
  // Runs after the return expression of the measuring method has been evaluated, so the
  // measurement still sees the HUD camera.
  ~MeasureScope() {
    Zt2dDeviceSetCamera(m_savedCamera);
    Zt2dDeviceSetMetric(m_metric[0], m_metric[1], m_metric[2], m_metric[3]);
    Zt2dCTMPop();
  }

 private:
  ZwCamera* m_savedCamera = nullptr;
  float m_metric[4] = {};
};

}  // namespace

// Width in the metric set by MeasureScope, multiplied by the text scale; 0 for null text or
// without a font manager.
float HUDTextBoxElement::GetStringWidth(const char* text) {
  FontManager* fonts = FontManager::GetSingletonPtr();
  if (fonts == nullptr || text == nullptr) return 0.0f;
  MeasureScope scope;
  SelectFonts();
  return fonts->GetStringWidth(text) * m_scale;
}

float HUDTextBoxElement::GetFontHeight() {
  FontManager* fonts = FontManager::GetSingletonPtr();
  if (fonts == nullptr) return 0.0f;
  MeasureScope scope;
  SelectFonts();
  return fonts->GetFontHeight() * m_scale;
}

void HUDTextBoxElement::BoxSizeAndOffset(ZwV2d& size, ZwV2d& offset) const {
  size = {m_w, m_h};
  offset = {0.0f, 0.0f};
  // A scaled box shrinks or grows about its middle: width 0.4 at scale 0.5 becomes 0.2 and moves
  // right by 0.4 * 0.5 * 0.5 = 0.1. With the flag at 0, m_scale affects the text alone.
  if (m_scaleBox != 0) {
    size = {m_scale * m_w, m_scale * m_h};
    offset = {m_w * 0.5f * (1.0f - m_scale), m_h * 0.5f * (1.0f - m_scale)};
  }
}

void HUDTextBoxElement::DrawBackground(const ZwV2d& corner, const ZwV2d& size) {
  HUDManager* manager = HUDManager::GetSingletonPtr();
  if (manager == nullptr) return;
  if (m_tex != nullptr) manager->DrawRect(corner, size, m_color, m_tex, m_uvRect);
  // The outline doesn't depend on the texture, so a box without a background can still have a
  // border.
  if (m_displayBorder != 0) manager->DrawWireRect(corner, size, m_borderColor);
}

void HUDTextBoxElement::DoRender(const ZwV2d& p) {
  ZwV2d size, offset;
  BoxSizeAndOffset(size, offset);
  const ZwV2d b{p.x + offset.x, p.y + offset.y};
  DrawBackground(b, size);
  FontManager* fonts = FontManager::GetSingletonPtr();
  if (fonts == nullptr) return;
  SelectFonts();
  const bool animated = m_transitionInfo != nullptr;
  std::uint8_t colour[4] = {m_fontColor[0], m_fontColor[1], m_fontColor[2], m_fontColor[3]};
  std::uint8_t shadow[4] = {m_shadowFontColor[0], m_shadowFontColor[1], m_shadowFontColor[2], m_shadowFontColor[3]};
  if (animated) {
    colour[3] = TransitionAlphaByte(colour[3]);
    shadow[3] = TransitionAlphaByte(shadow[3]);
  }
  fonts->SetColor(colour, colour, colour, colour, false);
  // Left edge, bottom edge, width and height of the text area. The width and height also lose the
  // size of the text offset, so a positive x offset moves the left edge while the right one stays
  // at the border.
  float box[4] = {b.x + m_border.x + m_textOffset.x, b.y + size.y + m_textOffset.y - m_border.y,
                  size.x - 2.0f * m_border.x - std::fabs(m_textOffset.x),
                  size.y - 2.0f * m_border.y - std::fabs(m_textOffset.y)};
  // Must come before the flip, while the box is still in the same downward coordinates as p.
  if (animated) TransitionBoundingBox(box);
  // RenderFlow gets y measured from the bottom of the screen: a bottom edge at 0.49 becomes 0.51.
  box[1] = 1.0f - box[1];
  const float t = GetTransitionScale();
  // The button scale belongs to the shared font manager, so it is changed for this one call and
  // then restored. The transition scale goes into text, buttons and shadow offset alike to keep
  // them in proportion.
  const float saved = fonts->m_buttonScale;
  fonts->m_buttonScale = t * m_buttonScale;
  const ZwV2d shadowOffset{t * m_shadowOffset.x, t * m_shadowOffset.y};
  fonts->RenderFlow(box, t * m_scale, m_string, static_cast<int>(m_horizontalJustify),
                    static_cast<int>(m_verticalJustify), &shadowOffset, shadow);
  fonts->m_buttonScale = saved;
}

HUDTextBoxElement* HUDTextBoxElement::FindElement(const char* name) {
  return FindTypedElement<HUDTextBoxElement>(name);
}

// --- scale text box ---

bool HUDScaleTextBoxElement::Read(HudReader& reader, const std::uint8_t* image) {
  using namespace ImageOffset;
  if (!HUDTextBoxElement::Read(reader, image)) return false;
  // Just the key is stored here; the first DoRender looks the container up.
  m_pieceContainerID = HudImageU32(image, kScaleBoxContainer);
  m_container = nullptr;
  for (HUDRectElement*& piece : m_pieces) piece = nullptr;
  HudImageF32x4(image, kScaleBoxMargin, m_margin);
  for (int i = 0; i < 12; ++i) m_edgeFillOffsets[i] = HudImageF32(image, kScaleBoxEdgeFill + 4 * static_cast<std::size_t>(i));
  return true;
}

void HUDScaleTextBoxElement::SetPieceContainer(std::uint32_t key) {
  HUDManager* manager = HUDManager::GetSingletonPtr();
  // Without a manager this passes null, which clears the pieces as well.
  SetPieceContainer(manager != nullptr ? manager->FindElement(key, 0) : nullptr);
}

// Sorts the container's direct children into frame slots by the start of their names. The slots
// hold plain pointers to elements the container keeps, so those must stay alive until another
// container, or null, is set.
void HUDScaleTextBoxElement::SetPieceContainer(HUDElement* container) {
  m_container = container;
  for (HUDRectElement*& piece : m_pieces) piece = nullptr;
  if (container == nullptr) return;
  for (HUDElement* e = container->m_child; e != nullptr; e = e->m_sibling) {
    const char* n = e->m_name;
    // The class bit has to be checked before the cast below; children that are not rectangles or
    // have no name are skipped.
    if (n == nullptr || (e->m_uiClassId & ELEMENT_ID_RECT) == 0) continue;
    auto* rect = static_cast<HUDRectElement*>(e);
    int piece = -1;
    // Names are matched by prefix and case. A one-letter name counts if no letter follows, so "T"
    // and "T_1" are the top edge while "Title" is nothing. Reading n[1] is valid because n[0] has
    // already matched and so isn't the terminator.
    if (std::strncmp(n, "TL", 2) == 0) piece = PIECE_TL;
    else if (std::strncmp(n, "TR", 2) == 0) piece = PIECE_TR;
    else if (std::strncmp(n, "BL", 2) == 0) piece = PIECE_BL;
    else if (std::strncmp(n, "BR", 2) == 0) piece = PIECE_BR;
    else if (n[0] == 'T' && !IsLetter(n[1])) piece = PIECE_T;
    else if (n[0] == 'B' && !IsLetter(n[1])) piece = PIECE_B;
    else if (n[0] == 'L' && !IsLetter(n[1])) piece = PIECE_L;
    else if (n[0] == 'R' && !IsLetter(n[1])) piece = PIECE_R;
    else if (n[0] == 'F' && !IsLetter(n[1])) piece = PIECE_F;
    else if (std::strncmp(n, "BF", 2) == 0) piece = PIECE_F;
    else if (std::strncmp(n, "FF", 2) == 0) piece = PIECE_FF;
    // When two children match the same slot, the later sibling wins.
    if (piece >= 0) m_pieces[piece] = rect;
  }
}

void HUDScaleTextBoxElement::DoRender(const ZwV2d& p) {
  // A pending key overrides a container set by hand before the first draw. It is zeroed whatever
  // the result, so a failed lookup isn't repeated each frame.
  if (m_pieceContainerID != 0) {
    SetPieceContainer(m_pieceContainerID);
    m_pieceContainerID = 0;
  }
  FontManager* fonts = FontManager::GetSingletonPtr();
  SelectFonts();
  ZwV2d size, offset;
  BoxSizeAndOffset(size, offset);
  const float mt = m_margin[0], mb = m_margin[1], ml = m_margin[2], mr = m_margin[3];
  // The stored size is the limit for wrapping: what remains after borders, text offset and margins
  // is the room the text may take.
  const float availW = size.x - 2.0f * m_border.x - std::fabs(m_textOffset.x) - ml - mr;
  const float availH = size.y - 2.0f * m_border.y - std::fabs(m_textOffset.y) - mt - mb;
  float tw = 0.0f, th = 0.0f;
  // Without a font manager or text both sizes stay 0, and the frame closes around the margins and
  // borders alone.
  if (fonts != nullptr && m_string != nullptr) fonts->FindRenderMinSize(availW, availH, m_scale, m_string, tw, th);
  // Adds back what was subtracted above, now around the measured text. Margins of 0.01, a border
  // of 0.02, no offset and text 0.3 wide give 0.02 + 0.04 + 0.3 = 0.36.
  const float W = ml + mr + 2.0f * m_border.x + tw + std::fabs(m_textOffset.x);
  const float H = mt + mb + 2.0f * m_border.y + th + std::fabs(m_textOffset.y);
  // m_center is the point of the box that stays at p as the text changes: 0 grows it right and
  // down, 0.5 grows it evenly, so a width of 0.36 starts 0.18 to the left.
  const ZwV2d b{p.x + offset.x - W * m_center.x, p.y + offset.y - H * m_center.y};
  DrawBackground(b, {W, H});

  // Frame pieces, faded with the box.
  for (HUDRectElement* piece : m_pieces) {
    // This overwrites the alpha stored in the piece elements themselves, so an alpha of their own
    // does not survive the draw.
    if (piece != nullptr) piece->m_color[3] = m_color[3];
  }
  const float* o = m_edgeFillOffsets;
  const float fillT = o[8], fillB = o[9], fillL = o[10], fillR = o[11];
  const ZwV2d fillPos{b.x + fillL, b.y + fillT};
  const ZwV2d fillSize{W - fillL - fillR, H - fillT - fillB};
  if (HUDRectElement* f = m_pieces[PIECE_F]) f->DrawRect(fillPos, fillSize, f->m_color, f->m_tex, f->m_uvRect);
  if (HUDRectElement* ff = m_pieces[PIECE_FF]) {
    const float tileW = ff->m_w * ff->m_scale, tileH = ff->m_h * ff->m_scale;
    int tiles = 0;
    // A tile without a positive size would never advance the loops.
    if (tileW > 0.0f && tileH > 0.0f) {
      for (float y = 0.0f; y < fillSize.y && tiles < kMaxFillTiles; y += tileH) {
        // The last row and column take just what is left: tiles 0.1 high over 0.25 give rows of
        // 0.1, 0.1 and 0.05.
        const float h = std::fmin(tileH, fillSize.y - y);
        for (float x = 0.0f; x < fillSize.x && tiles < kMaxFillTiles; x += tileW, ++tiles) {
          const float w = std::fmin(tileW, fillSize.x - x);
          ff->DrawRect({fillPos.x + x, fillPos.y + y}, {w, h}, ff->m_color, ff->m_tex, ff->m_uvRect);
        }
      }
    }
  }
  if (HUDRectElement* t = m_pieces[PIECE_T]) {
    const float h = t->m_h * t->m_scale;
    // The edge keeps its own thickness and stretches between its start and end offsets. Its centre
    // decides how it straddles the box outline; 0.5 puts half of it on either side.
    t->DrawRect({b.x + o[0], b.y - h * t->m_center.y}, {W - o[0] - o[1], h}, t->m_color, t->m_tex, t->m_uvRect);
  }
  if (HUDRectElement* e = m_pieces[PIECE_B]) {
    const float h = e->m_h * e->m_scale;
    e->DrawRect({b.x + o[2], b.y + H - h * e->m_center.y}, {W - o[2] - o[3], h}, e->m_color, e->m_tex,
                e->m_uvRect);
  }
  if (HUDRectElement* l = m_pieces[PIECE_L]) {
    const float w = l->m_w * l->m_scale;
    l->DrawRect({b.x - w * l->m_center.x, b.y + o[4]}, {w, H - o[4] - o[5]}, l->m_color, l->m_tex, l->m_uvRect);
  }
  if (HUDRectElement* r = m_pieces[PIECE_R]) {
    const float w = r->m_w * r->m_scale;
    r->DrawRect({b.x + W - w * r->m_center.x, b.y + o[6]}, {w, H - o[6] - o[7]}, r->m_color, r->m_tex,
                r->m_uvRect);
  }
  // Corners come after the edges and so cover their ends. They keep their own size and are placed
  // on the box's corners.
  if (HUDRectElement* c = m_pieces[PIECE_TL]) c->DoRender(b);
  if (HUDRectElement* c = m_pieces[PIECE_TR]) c->DoRender({b.x + W, b.y});
  if (HUDRectElement* c = m_pieces[PIECE_BL]) c->DoRender({b.x, b.y + H});
  if (HUDRectElement* c = m_pieces[PIECE_BR]) c->DoRender({b.x + W, b.y + H});

  if (fonts == nullptr) return;
  const float x = b.x + m_border.x + m_textOffset.x + ml;
  const float y = b.y + H + m_textOffset.y - m_border.y - mt;
  const float t = GetTransitionScale();
  const bool animated = m_transitionInfo != nullptr;
  // Drawn before the text so that the text covers it; a zero offset would hide it completely, so
  // the pass is skipped.
  if (m_shadowOffset.x != 0.0f || m_shadowOffset.y != 0.0f) {
    std::uint8_t shadow[4] = {m_shadowFontColor[0], m_shadowFontColor[1], m_shadowFontColor[2],
                              animated ? TransitionAlphaByte(m_shadowFontColor[3]) : m_shadowFontColor[3]};
    fonts->SetColor(shadow, shadow, shadow, shadow, false);
    float box[4] = {x + m_shadowOffset.x, y + m_shadowOffset.y, tw, th};
    TransitionXY(box[0], box[1]);
    box[1] = 1.0f - box[1];
    fonts->RenderFlow(box, t * m_scale, m_string, static_cast<int>(m_horizontalJustify),
                      static_cast<int>(m_verticalJustify), nullptr, nullptr);
  }
  std::uint8_t colour[4] = {m_fontColor[0], m_fontColor[1], m_fontColor[2],
                            animated ? TransitionAlphaByte(m_fontColor[3]) : m_fontColor[3]};
  fonts->SetColor(colour, colour, colour, colour, false);
  float box[4] = {x, y, tw, th};
  // Just the position goes through the transition here; width and height stay as measured. As in
  // the plain text box, this comes before the flip.
  TransitionXY(box[0], box[1]);
  box[1] = 1.0f - box[1];
  const float saved = fonts->m_buttonScale;
  fonts->m_buttonScale = t * m_buttonScale;
  fonts->RenderFlow(box, t * m_scale, m_string, static_cast<int>(m_horizontalJustify),
                    static_cast<int>(m_verticalJustify), nullptr, nullptr);
  fonts->m_buttonScale = saved;
}

}  // namespace TULM::Modules::HUD

#pragma once
// HUD meters (bars cropped to a value, masked bars, stacks of filler pieces)
// and text boxes (wrapped text in a rectangle, and the box that sizes itself
// around its text and frames it with nine named pieces).
#include <cstdint>

#include "framework/modules/hud/hud_element.h"

namespace TULM::Modules::HUD {

class HUDMeterElement : public HUDRectElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_METER;
  enum Axis : std::uint32_t { AXIS_UP = 0, AXIS_DOWN = 1, AXIS_LEFT = 2, AXIS_RIGHT = 3 };

  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;

  // Sets the value; a first child that is an effect element is started on the next update.
  void SetCur(std::int32_t v);
  std::int32_t GetCur() const { return m_cur; }
  std::int32_t GetMax() const { return m_max; }
  static HUDMeterElement* FindElement(const char* name);

  std::uint32_t m_axis = 0;
  std::int32_t m_max = 0;
  std::int32_t m_cur = 0;

 protected:
  // The bar at p cropped to the value, through the element's transition.
  void DrawMeter(const ZwV2d& p, ZwTexture* tex);
};

class HUDMaskMeterElement : public HUDMeterElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_MASKMETER;

  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;

  const char* m_texMaskName = nullptr;
  ZwTexture* m_texMask = nullptr;
  float m_uvMaskRect[4] = {};
};

class HUDStackMeterElement : public HUDMeterElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_STACKMETER;
  enum BkgType : std::uint32_t { BKG_STANDARD = 0, BKG_3PIECE = 1 };

  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;

  const char* m_fillerTexName = nullptr;
  ZwTexture* m_fillerTex = nullptr;
  float m_fillerUVRect[4] = {};
  ZwV2d m_fillerDims{0.0f, 0.0f};
  ZwV2d m_fillerOffset{0.0f, 0.0f};
  std::uint8_t m_fillerColor[4] = {};
  std::uint32_t m_bkgType = BKG_STANDARD;
  ZwV2d m_emptyEdgeDims{0.0f, 0.0f};
  float m_uvEmptyEdge[4] = {};
  ZwV2d m_fullEdgeDims{0.0f, 0.0f};
  float m_uvFullEdge[4] = {};
};

class HUDTextBoxElement : public HUDRectElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_TEXTBOX;

  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;

  void SetFontColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  const std::uint8_t* GetFontColor() const { return m_fontColor; }
  const std::uint8_t* GetShadowFontColor() const { return m_shadowFontColor; }
  void SetString(const char* text) { m_string = text; }
  float GetStringWidth(const char* text);
  float GetFontHeight();
  static HUDTextBoxElement* FindElement(const char* name);

  const char* m_string = nullptr;
  std::uint32_t m_fontHashId = 0;
  std::uint32_t m_buttonFontHashId = 0;
  std::uint8_t m_fontColor[4] = {};
  std::uint8_t m_shadowFontColor[4] = {};
  ZwV2d m_border{0.0f, 0.0f};
  ZwV2d m_textOffset{0.0f, 0.0f};
  ZwV2d m_shadowOffset{0.0f, 0.0f};
  std::uint8_t m_borderColor[4] = {};
  float m_scale = 1.0f;  // text scale (the rectangle's own scale is not read by text boxes)
  std::uint32_t m_displayBorder = 0;
  std::uint32_t m_horizontalJustify = 0;
  std::uint32_t m_scaleBox = 0;
  std::uint32_t m_verticalJustify = 0;
  float m_buttonScale = 1.0f;

 protected:
  void SelectFonts() const;
  // Box size and the offset that keeps a scaled box centred.
  void BoxSizeAndOffset(ZwV2d& size, ZwV2d& offset) const;
  void DrawBackground(const ZwV2d& corner, const ZwV2d& size);
};

class HUDScaleTextBoxElement : public HUDTextBoxElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_SCALETEXTBOX;
  enum Piece { PIECE_TL, PIECE_TR, PIECE_BL, PIECE_BR, PIECE_T, PIECE_B, PIECE_L, PIECE_R, PIECE_FF, PIECE_F,
               NUM_PIECES };

  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;

  void SetPieceContainer(HUDElement* container);
  void SetPieceContainer(std::uint32_t key);

  std::uint32_t m_pieceContainerID = 0;
  HUDElement* m_container = nullptr;
  HUDRectElement* m_pieces[NUM_PIECES] = {};
  float m_margin[4] = {};            // top, bottom, left, right
  float m_edgeFillOffsets[12] = {};  // edge starts and ends (T, B, L, R), then fill top, bottom, left, right
};

}  // namespace TULM::Modules::HUD

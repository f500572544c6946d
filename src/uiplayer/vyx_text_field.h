#pragma once
// The record through which a dynamic text field is handed to the platform's
// string slots for layout and drawing, and the text alignments.
#include <cstdint>

namespace TULM::Vyx {

enum VyxStringAlignment : std::int32_t {
  VyxStringAlignment_Left = 0,
  VyxStringAlignment_Right = 1,
  VyxStringAlignment_Center = 2,
  VyxStringAlignment_None = 3,
  VyxStringAlignment_Justify = 4,
};

// Fields in the order the player fills them. The box is in the field's local
// space; fFontHeight is the font size in stage pixels. The layout outputs
// (nMaxScroll, fStrLen, fTextWidth, fTextHeight) hold the field's current
// values when the platform is called, which may rewrite them.
struct VyxAllocateStringParameters {
  const char* szFontName = nullptr;
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  VyxStringAlignment eAlignment = VyxStringAlignment_Left;
  VyxStringAlignment eBoxAlignment = VyxStringAlignment_None;
  std::int32_t nMaxScroll = 1;
  float fStrLen = 0.0f;
  std::int32_t bMultiline = 0;
  std::int32_t bWordWrap = 0;
  std::uint32_t nColour = 0;
  std::uint32_t nBackColor = 0xFFFFFFFFu;
  std::uint32_t nBorderColor = 0xFF000000u;
  std::int32_t bBackground = 0;
  std::int32_t bBorder = 0;
  float fTextWidth = 0.0f;
  float fTextHeight = 0.0f;
  float fFontHeight = 0.0f;
  std::int32_t nLineOffset = 1;
  std::int32_t* pnNumLines = nullptr;
  const char* szString = nullptr;
  std::uint32_t eFlags = 0;
  void* pCurrString = nullptr;
  std::int32_t nFontStyle = 0;
  std::int32_t nIndent = -1;
  std::int32_t nLeftMargin = -1;
  std::int32_t nRightMargin = -1;
};

}  // namespace TULM::Vyx

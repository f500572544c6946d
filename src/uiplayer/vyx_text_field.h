#pragma once
// Dynamic text fields: the text instance record, its change flags and
// members, and the record through which a field is handed to the
// platform's string slots for layout and drawing.
#include <cstdint>

#include "uiplayer/kz_string.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_instance.h"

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

// Change flags of a text field.
namespace VyxTextFlag {
inline constexpr std::uint32_t Allocated = 0x1, VariableChanged = 0x2, Layout = 0x4, AutoSizeOn = 0x8,
                               AutoSizeSet = 0x10, Background = 0x20, BackgroundColour = 0x40, Border = 0x80,
                               BorderColour = 0x100, Text = 0x200, TextColour = 0x400, WordWrap = 0x1000,
                               Height = 0x2000, Width = 0x4000, TextFormat = 0x10000, FormatAlignment = 0x20000;
}  // namespace VyxTextFlag

// Style bits of a text format: a bit and its "given" bit.
namespace VyxFontStyle {
inline constexpr std::int32_t Bold = 0x1, Italic = 0x10, Underline = 0x100, BoldGiven = 0x10000,
                              ItalicGiven = 0x100000, UnderlineGiven = 0x1000000;
inline constexpr std::int32_t kUnset = 2;
}  // namespace VyxFontStyle

// The text format of a field or of a script TextFormat; every field starts
// at its unset marker.
struct TextFormat {
  KZStringC pFontName;
  float fSize = -1.0f;
  std::int32_t nColor = -1;
  VyxStringAlignment eAlignment = VyxStringAlignment_None;
  std::int32_t nFontStyle = VyxFontStyle::kUnset;
  std::int32_t nIndent = -1;
  std::int32_t nLeftMargin = -1;
  std::int32_t nRightMargin = -1;

  TextFormat() = default;
  TextFormat(const TextFormat& source) { copyTextFormatObj(source); }
  // From the script constructor's arguments; each argument at its marker
  // (font or alignment undefined, the numbers -1) leaves its field unset.
  // A style argument of 0 marks the style given and clear.
  TextFormat(VyxValue* font, float size, std::int32_t colour, std::int32_t bold, std::int32_t italic,
             std::int32_t underline, VyxValue* alignment, std::int32_t leftMargin, std::int32_t rightMargin,
             std::int32_t indent);
  TextFormat& operator=(const TextFormat&) = delete;
  // Every field of source not at its marker replaces this one's.
  void copyTextFormatObj(const TextFormat& source);
};

// A script TextFormat object.
class VyxTextFormat : public VyxObject {
 public:
  VyxTextFormat() : VyxObject(8, VyxVFT_TextFormat) {}
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  int objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) override;
  TextFormat format;
};

// The handle that stands for an empty text (never given to the platform).
extern char gVyxEmptyTextHandle;

class VyxCharacterTextInst : public VyxCharacterInst {
 public:
  // Initial values from the text character record.
  explicit VyxCharacterTextInst(const unsigned char* character);
  ~VyxCharacterTextInst() override;
  void PreDestroy() override;

  // Members of a text field; *handled tells whether the name was one.
  VyxValue* MemberLookup(VyxCIH* self, const KZStringC& name, bool* handled);
  int MemberSet(VyxCIH* self, const KZStringC& name, VyxValue* value, bool* handled);
  void UpdateText(VyxCIH* self);
  void SetText(VyxCIH* self);
  // The layout hand-off to the platform, before every draw.
  void ensureStringAllocated(VyxCIH* self);
  void Draw(VyxCIH* self, VyxMaskRenderOperation op);

  KZStringC mTextValue;
  KZStringC mVarValue;
  void* zID = nullptr;
  std::uint32_t nColour = 0;
  std::int32_t nMaxScroll = 1;
  std::int32_t nScroll = 1;
  std::uint32_t nBackColor = 0xFFFFFFFFu;
  std::uint32_t nBorderColor = 0xFF000000u;
  VyxStringAlignment eBoxAlignment = VyxStringAlignment_None;
  VyxStringAlignment eAlignment = VyxStringAlignment_Left;
  std::int32_t nMaxChars = 0;
  float fTextWidth = 0.0f;
  float fTextHeight = 0.0f;
  float fLength = 0.0f;
  VyxRect rBounds;
  float fFontSize = 0.0f;
  std::int32_t nFontID = -1;  // -1: no font
  std::uint32_t eFlags = 0;
  std::int32_t nFontStyle = 0;
  bool bCreatedDynamic = false;
  bool bBorder = false;
  bool bBackground = false;
  bool bMouseWheelEnabled = false;
  // The character record of a field made by createTextField, freed with it.
  VyxDynamicCharacter* mpDynamic = nullptr;
  TextFormat* pMyTextFormat = nullptr;  // made on first use, owned

  // The text-field methods of movie clips.
  VyxValue* getNewTextFormat(VyxCIH* self, int argc);
  VyxValue* getTextFormat(VyxCIH* self, int argc);
  VyxValue* setTextFormat(VyxValue* format, int argc);

 private:
  void ReleaseHandle();
  VyxCIH* VariableOwner(VyxCIH* self) const;
  const char* FontName(VyxCIH* self) const;
  TextFormat* EnsureFormat();
  // Font name, colour, alignment and size of the field into a script format.
  void FillFromField(VyxCIH* self, TextFormat& out) const;
};

}  // namespace TULM::Vyx

#pragma once
// The game's string slots of the player's callback table: text fields are
// mapped to the game's bitmap fonts, localised through the UI's locale
// handler, broken into lines here (or flowed by the font manager) and drawn
// with the render callbacks' colour transform and layers; and the
// "SetCurrentLanguage" command. Main thread only.
#include <cstdint>

#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_text_field.h"

namespace TULM::Vyx {

// The handle the allocate slot returns: the player's record (its text
// pointing at the handle's own copy), the game font and the localised copy.
struct VyxAuxStringParameters_s {
  VyxAllocateStringParameters vyxParameters;
  std::uint32_t fontID = 0;
  char* localizedStringUTF8 = nullptr;
  char* specialString = nullptr;
};

inline constexpr const char* g_DefaultFontName = "din_small";
inline constexpr int kGameFontCount = 6;
// Movie font names (compared exactly) and the game fonts they select.
extern const char* const g_FontDescriptions[kGameFontCount];
extern const char* const g_FontNames[kGameFontCount];
extern std::int32_t g_NumActiveStrings;

// The game font's name for a movie font name ("din_small" for any other or none).
const char* GetGameFontName(const char* movieFontName);
// The font manager's id of that font: its case-insensitive name hash.
std::uint32_t GetFontID(const char* movieFontName);

void* VyxCallbackAllocateString(VyxAllocateStringParameters* parameters);
void VyxCallbackDeallocateString(void* handle, unsigned int flags);
void VyxCallbackDrawString(void* handle, VyxMaskRenderOperation op);
// The localised copy of a text (one block; empty when the handler has none),
// or null without a locale handler.
char* LocalizeString(const char* text);

// Commands of the service's command manager (the result is not used).
void* VyxCommandSetCurrentLanguage(const char* parameter);

// A window on a field's text used while breaking lines, with a work copy of
// the characters currently measured (the text is always 8-bit UTF-8, so no
// 16-bit form is kept).
class VyxSubString {
 public:
  // A length below 1 or beyond the text means the rest of the text.
  VyxSubString(const VyxAuxStringParameters_s& params, std::int32_t start, std::int32_t length);
  ~VyxSubString();
  VyxSubString(const VyxSubString&) = delete;
  VyxSubString& operator=(const VyxSubString&) = delete;

  std::int32_t GetLength(std::int32_t delta) const { return m_MaxChars - delta - m_StartOffset; }
  // The m_Length characters from start + delta as a terminated work copy.
  const char* GetCString(std::int32_t delta);
  // -1 drops the work copy's last character, +1 appends the next source character.
  const char* GetCStringDelta(std::int32_t n);
  char GetCharacter(std::int32_t i) const;
  void SetLength(std::int32_t n) { m_Length = n; }
  void SetStartAndLength(std::int32_t start, std::int32_t length);
  std::int32_t GetStart() const { return m_StartOffset; }
  bool IsValid() const { return m_pBuffer != nullptr; }

 private:
  std::int32_t m_StartOffset = 0;
  std::int32_t m_Length = 0;
  const char* m_pSourceBuffer = nullptr;
  std::int32_t m_MaxChars = 0;
  char* m_pBuffer = nullptr;
  std::int32_t m_WorkCopyLength = 0;
  std::int32_t m_WorkCopySourceIndex = 0;
};

// x offset of a line of width w in a box of width W.
float GetLineAlignment(const VyxAllocateStringParameters& params, float boxWidth, float lineWidth);
// Characters on the line starting at the window's start (at least one while
// characters remain; -1 when none remain); *lineWidth its width in pixels
// without trailing spaces. scale = font size / the current font's height.
std::int32_t GetSubStringLength(VyxSubString& sub, const VyxAllocateStringParameters& params, float boxWidth,
                                float scale, float* lineWidth);
// Lays out and draws the text in the box (screen pixels, y up).
void DrawStringFormatted(VyxAuxStringParameters_s& params, float left, float top, float right, float bottom);

}  // namespace TULM::Vyx

#pragma once
// Draws the game's 2D text from bitmap fonts ("FFN": a glyph table over a
// texture; "FFN-LR": which language's font stream to load): measures and
// word-wraps text, understands colour and button escapes, and batches the
// glyphs as textured quads for the engine's immediate 2D drawing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/vector.h"
#include "foundation/locale/locale_manager_host.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

struct ZwCamera;
struct ZwTexture;
struct ZwTexDictionary;

namespace TULM::Framework {

namespace Text {
enum Color : std::int32_t {
  BLACK, LIGHT_RED, RED, DARK_RED, LIGHT_GREEN, GREEN, DARK_GREEN, LIGHT_BLUE, BLUE, DARK_BLUE, LIGHT_GRAY,
  GRAY, WHITE, LIGHT_YELLOW, YELLOW, LIGHT_MAGENTA, MAGENTA, LIGHT_CYAN, CYAN, CUSTOM1, CUSTOM2, CUSTOM3,
  CUSTOM4, CUSTOM5, NUM_COLORS
};
}  // namespace Text

enum { JUSTIFY_HORIZONTAL_LEFT = 0, JUSTIFY_HORIZONTAL_CENTER = 1, JUSTIFY_HORIZONTAL_RIGHT = 2 };
enum { JUSTIFY_VERTICAL_TOP = 0, JUSTIFY_VERTICAL_CENTER = 1, JUSTIFY_VERTICAL_BOTTOM = 2 };

class TextColorMap {
 public:
  static void SetValue(Text::Color color, const std::uint8_t rgba[4]);
  static bool GetValue(Text::Color color, std::uint8_t rgba[4]);
  // Case-insensitive; NUM_COLORS for a name not in the table.
  static Text::Color GetColorFromName(const char* name);
  // As GetColorFromName over the len characters at name.
  static Text::Color GetColorFromName(const char* name, std::size_t len);
  static const char* GetName(Text::Color color);
};

// One glyph record of an "FFN" image, read out of its big-endian bytes.
struct FontChar {
  std::uint8_t code, page;
  std::uint16_t m_width, m_height, m_advance;
  std::int16_t m_xoffset, m_yoffset;
  std::uint16_t m_u1, m_v1, m_u2, m_v2;
  std::uint16_t m_numKern, m_kernIndex;
};

// A loaded "FFN" image: the image stays where it was loaded; the id, texture
// and the page-0 glyph table live here.
class FFNFont {
 public:
  static constexpr std::size_t kHeaderSize = 1076;
  static constexpr std::size_t kCharSize = 24;
  static constexpr std::size_t kKernSize = 3;

  // Checks the image (glyph records, page tables and kerning ranges inside
  // it); false rejects the font, with the reason in error when given. A font
  // whose kerning table size is 0 has kerning off, whatever its glyph
  // records say.
  bool Init(const void* data, std::size_t size, std::uint32_t id, ZwTexture* texture, const char** error = nullptr);
  const FontChar* GetChar(std::uint32_t code) const;
  float GetKern(std::uint32_t prev, std::uint32_t code) const;

  std::uint32_t m_id = 0;
  ZwTexture* m_img = nullptr;
  std::int32_t m_maxX = 0, m_maxY = 0, m_ascent = 0;
  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;

 private:
  std::vector<FontChar> m_chars;
  std::array<std::int16_t, 256> m_page0{};  // glyph index per code, -1 none
  const std::uint8_t* m_kernTable = nullptr;
  std::uint32_t m_kernCount = 0;
};

// A glyph vertex of the immediate 2D drawing.
struct zwGameCube2DVertex {
  float x, y, z;
  std::uint8_t r, g, b, a;
  float u, v;
};
static_assert(sizeof(zwGameCube2DVertex) == 24);

// A font built into the program: its texture dictionary, the registered font
// and the copy of the font image in engine memory.
struct EmbeddedFontData {
  ZwTexDictionary* pDictionary = nullptr;
  FFNFont* pFont = nullptr;
  void* pFontCopy = nullptr;
  std::uint32_t id = 0;
};

class FontManager : public PXD::CResourceHandler, public Singleton<FontManager> {
 public:
  static constexpr std::size_t kVertexBufferBytes = 16384;
  static constexpr std::uint16_t kMaxVertices = kVertexBufferBytes / sizeof(zwGameCube2DVertex);  // 682

  // Hands a triangle list to the immediate 2D drawing (tests catch it here).
  using FlushFn = void (*)(ZwTexture* texture, const zwGameCube2DVertex* vertices, std::uint16_t count);
  static inline FlushFn s_flushFn = nullptr;

  explicit FontManager(KZ::Allocator::IAllocator* allocator);
  ~FontManager() override;
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Registers a font over the image (kept by the caller); false when the
  // image is bad (the reason in error when given).
  bool ReadFont(const void* data, std::size_t size, ZwTexture* texture, std::uint32_t id,
                const char** error = nullptr);
  FFNFont* FindFont(std::uint32_t id, std::size_t* index = nullptr) const;
  // Reads the texture dictionary (first chunk 0x16 of dictData), sets every
  // texture's filter to linear, copies the font image into engine memory and
  // registers it over the texture called `name` under the name hash of
  // `name`. False (with nothing kept) when any step fails; error then names
  // the step when given.
  bool CreateEmbeddedFont(const char* name, const void* dictData, std::size_t dictSize, const void* fontData,
                          std::size_t fontSize, EmbeddedFontData& out, const char** error = nullptr);
  // Removes the font and frees the dictionary and the copy.
  void DestroyEmbeddedFont(EmbeddedFontData& font);
  void RemoveFont(std::uint32_t id);
  bool SetFont(std::uint32_t id);
  bool SetButtonFont(std::uint32_t id);
  FFNFont* GetCurrentFont() const { return m_pCurrentFont; }

  void SetColor(Text::Color color, bool keepAlpha);
  void SetColor(const std::uint8_t c0[4], const std::uint8_t c1[4], const std::uint8_t c2[4],
                const std::uint8_t c3[4], bool keepAlpha);
  static const std::uint8_t (&GetCornerColors())[4][4];

  void SetCamera(ZwCamera* camera);
  // Sets the device metric and steps directly (tests and tools without a camera).
  void SetDeviceMetric(float x, float y, float w, float h, ZwV2d stepX, ZwV2d stepY);

  float GetFontHeight() const;
  float GetButtonFontHeight() const;
  float GetStringWidth(const char* text);
  float GetStringWidth(const char* text, float scale, int& count, float maxWidth, const char*& next, float& height,
                       bool& hasButton);
  // Width in font units of the word at text; len receives its length in bytes.
  float GetWordWidthPixels(const char* text, int& len, bool& hasButton, float& height);

  void Render(const ZwV2d& position, float scale, const char* text, int justifyH, const ZwV2d* shadowOffset,
              const std::uint8_t* shadowColour);
  void RenderFlow(float box[4], float scale, const char* text, int justifyH, int justifyV,
                  const ZwV2d* shadowOffset, const std::uint8_t* shadowColour);
  void FindRenderMinSize(float maxWidth, float ignored, float scale, const char* text, float& width, float& height);

  // The current two-letter language code, set by the locale manager.
  TULM::Locale::LanguageNameFn m_languageNameCB = nullptr;
  // Maps a button name to a character of the button font; true when known.
  bool (*m_buttonMapCB)(const char* name, std::size_t len, std::uint32_t& ch) = nullptr;
  ZwCamera* m_pCamera = nullptr;
  float m_layerDepth = 1.0f;
  float m_buttonScale = 1.0f;
  float m_spacing = 0.5f;
  ZwV2d m_deviceStepX{1.0f, 0.0f}, m_deviceStepY{0.0f, 1.0f}, m_deviceOrigin{0.0f, 0.0f};
  float m_deviceMetricX = 0.0f, m_deviceMetricY = 0.0f, m_deviceMetricW = 0.0f, m_deviceMetricH = 0.0f;

 private:
  struct Escape {
    int kind = 0;  // 0 none, 1 colour, 2 button
    int len = 0;
    Text::Color color = Text::NUM_COLORS;
    bool reset = false;
    std::uint32_t ch = 0;
  };
  // Removes and deletes the font at this index of m_allFonts.
  void EraseFont(std::size_t index);
  Escape ParseEscape(const char* text) const;
  float StringLeader(int justify, float boxW, float lineW) const;
  void RenderFlowFFNFont(FFNFont* font, float box[4], float scale, const char* text, int justifyH, int justifyV,
                         bool shadowPass);
  void Flush(ZwTexture* texture);

  KZ::Allocator::IAllocator* m_pAllocator;
  std::vector<FFNFont*> m_allFonts;
  FFNFont* m_pCurrentFont = nullptr;
  FFNFont* m_pCurrentButtonFont = nullptr;
  std::array<zwGameCube2DVertex, kMaxVertices> m_vertexBuffer{};
  std::uint16_t m_pIndexNextVertexInBuffer = 0;
  std::uint16_t m_pMaxVertexInBuffer = kMaxVertices;
  bool m_hasCamera = false;
};

}  // namespace TULM::Framework

/*
 * Loads bitmap fonts and draws wrapped, justified text with them as batches of textured triangles.
 * FFNFont::Init checks a font image, which is then used in place, so image and texture must
 * outlive the font. Measuring and drawing share ParseEscape and GetStringWidth, so both break
 * lines at the same places. Widths are summed in pixels and become device units through the steps
 * that SetCamera or SetDeviceMetric sets, so one of these must run before drawing. The colour
 * table and the four corner colours are file-wide state; colour escapes change the corners during
 * a draw, which puts them back at its end.
 */
#include "framework/toolkits/font_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/device_render_state.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_texture.h"
#include "foundation/hash.h"
#include "framework/core/stream_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

namespace {

// Assembles big-endian fields byte by byte, so neither the host's byte order nor the field's
// alignment matters. The bytes 00 00 01 2C give 300.
std::uint32_t Rd32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}
std::uint16_t Rd16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

struct ColorEntry {
  const char* name;
  std::uint8_t rgba[4];
};
ColorEntry s_colors[Text::NUM_COLORS] = {
    {"BLACK", {0, 0, 0, 255}},          {"LIGHT_RED", {255, 64, 64, 255}},    {"RED", {255, 0, 0, 255}},
    {"DARK_RED", {64, 0, 0, 255}},      {"LIGHT_GREEN", {64, 255, 64, 255}},  {"GREEN", {0, 255, 0, 255}},
    {"DARK_GREEN", {0, 64, 0, 255}},    {"LIGHT_BLUE", {64, 64, 255, 255}},   {"BLUE", {0, 0, 255, 255}},
    {"DARK_BLUE", {0, 0, 64, 255}},     {"LIGHT_GRAY", {64, 64, 64, 255}},    {"GRAY", {160, 160, 160, 255}},
    {"WHITE", {255, 255, 255, 255}},    {"LIGHT_YELLOW", {128, 128, 64, 255}}, {"YELLOW", {255, 255, 0, 255}},
    {"LIGHT_MAGENTA", {255, 128, 255, 255}}, {"MAGENTA", {255, 0, 255, 255}}, {"LIGHT_CYAN", {128, 255, 255, 255}},
    {"CYAN", {0, 255, 255, 255}},       {"CUSTOM1", {0, 0, 0, 255}},          {"CUSTOM2", {0, 0, 0, 255}},
    {"CUSTOM3", {0, 0, 0, 255}},        {"CUSTOM4", {0, 0, 0, 255}},          {"CUSTOM5", {0, 0, 0, 255}},
};

// The four corner colours shared by every draw.
std::uint8_t s_corner[4][4] = {};

// Besides real control characters, a backslash followed by the letter n counts as a break. That
// form is two characters long, so step over a break with BreakLen and not by one.
bool IsBreak(const char* s) { return *s == '\n' || *s == '\r' || (s[0] == '\\' && s[1] == 'n'); }
int BreakLen(const char* s) { return (s[0] == '\\' && s[1] == 'n') ? 2 : 1; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

KZ::Core::Debug::Channel& Channel() { return PXD::CResourceHandler::ReportChannel(); }

// The texture argument is not needed here because the renderer has already bound the raster
// through the render state before it flushes.
void DefaultFlush(ZwTexture*, const zwGameCube2DVertex* vertices, std::uint16_t count) {
  if (ZwEngineInstance == nullptr || ZwEngineInstance->device.drawPrimitive2D == nullptr) return;
  // Triangle list of the immediate 2D drawing, in the console's 2D vertex layout.
  ZwEngineInstance->device.drawPrimitive2D(
      3, reinterpret_cast<ZwIm2DVertex*>(const_cast<zwGameCube2DVertex*>(vertices)), count);
}

constexpr std::intptr_t kBlendSrcAlpha = 5;
constexpr std::intptr_t kBlendInvSrcAlpha = 6;

}  // namespace

// --- colours ---

void TextColorMap::SetValue(Text::Color color, const std::uint8_t rgba[4]) {
  // Changes the shared table, so later colour escapes and SetColor calls with this colour pick up
  // the new value. Colours out of range are ignored.
  if (color >= 0 && color < Text::NUM_COLORS) std::memcpy(s_colors[color].rgba, rgba, 4);
}

bool TextColorMap::GetValue(Text::Color color, std::uint8_t rgba[4]) {
  if (color < 0 || color >= Text::NUM_COLORS) return false;
  std::memcpy(rgba, s_colors[color].rgba, 4);
  return true;
}

// The name needs no terminator, since an escape passes a piece of the text with its length. Only
// the input is folded to upper case because the table's names already are: "Dark_Red" with length
// 8 finds DARK_RED. NUM_COLORS means no match.
Text::Color TextColorMap::GetColorFromName(const char* name, std::size_t len) {
  if (name == nullptr) return Text::NUM_COLORS;
  for (int i = 0; i < Text::NUM_COLORS; ++i) {
    const char* n = s_colors[i].name;
    if (std::strlen(n) != len) continue;
    std::size_t k = 0;
    while (k < len && Upper(name[k]) == n[k]) ++k;
    if (k == len) return static_cast<Text::Color>(i);
  }
  return Text::NUM_COLORS;
}

Text::Color TextColorMap::GetColorFromName(const char* name) {
  return name == nullptr ? Text::NUM_COLORS : GetColorFromName(name, std::strlen(name));
}

const char* TextColorMap::GetName(Text::Color color) {
  return (color >= 0 && color < Text::NUM_COLORS) ? s_colors[color].name : nullptr;
}

// --- fonts ---

bool FFNFont::Init(const void* data, std::size_t size, std::uint32_t id, ZwTexture* texture, const char** error) {
  const auto* img = static_cast<const std::uint8_t*>(data);
  auto fail = [&](const char* what) {
    Channel().Print("FFN: font rejected: %s\n", what);
    if (error != nullptr) *error = what;
    return false;
  };
  if (img == nullptr || size < kHeaderSize) return fail("shorter than its header");
  const std::uint32_t num = Rd16(img + 10);
  const std::uint32_t chartbl = Rd32(img + 12);
  // The offset is tested first because size - chartbl would wrap if it were larger than the image.
  // Dividing the remaining bytes by the record size avoids a product that could overflow.
  if (chartbl > size || num > (size - chartbl) / kCharSize) return fail("glyph records outside the image");
  const std::uint32_t tables = Rd32(img + 32);
  bool pageHasTable[256] = {};
  for (int p = 0; p < 256; ++p) {
    const std::uint32_t off = Rd32(img + 36 + 4 * p);
    if (off == 0) continue;
    // The sum is made in 64 bits: two large 32-bit offsets could otherwise wrap to a small one and
    // pass the bounds check.
    const std::uint64_t at = std::uint64_t{tables} + off;
    if (at > size || 256u * 4u > size - at) return fail("page table outside the image");
    pageHasTable[p] = true;
  }
  const std::uint32_t kernSize = Rd16(img + 1064);
  const std::uint32_t kernOff = Rd32(img + 1068);
  if (kernSize != 0 && (kernOff > size || kernSize > (size - kernOff) / kKernSize))
    return fail("kerning table outside the image");
  m_chars.clear();
  m_chars.reserve(num);
  // -1 marks a code without a glyph, which GetChar turns into null.
  m_page0.fill(-1);
  for (std::uint32_t i = 0; i < num; ++i) {
    const std::uint8_t* c = img + chartbl + i * kCharSize;
    FontChar ch{c[0],         c[1],         Rd16(c + 2),  Rd16(c + 4),  Rd16(c + 6),
                static_cast<std::int16_t>(Rd16(c + 8)), static_cast<std::int16_t>(Rd16(c + 10)),
                Rd16(c + 12), Rd16(c + 14), Rd16(c + 16), Rd16(c + 18), Rd16(c + 20), Rd16(c + 22)};
    // Without a kerning table the glyphs' kerning ranges are never read.
    if (kernSize != 0 && std::uint32_t{ch.m_kernIndex} + ch.m_numKern > kernSize)
      return fail("kerning range outside the table");
    m_chars.push_back(ch);
    // Glyphs of other pages are stored but cannot be looked up. If two records share a code on
    // page 0, the later one wins.
    if (ch.page == 0 && pageHasTable[0]) m_page0[ch.code] = static_cast<std::int16_t>(i);
  }
  // Points into the image and is not a copy, so GetKern reads the image for as long as the font is
  // used.
  m_kernTable = kernSize != 0 ? img + kernOff : nullptr;
  m_kernCount = kernSize;
  m_maxX = static_cast<std::int32_t>(Rd32(img + 20));
  m_maxY = static_cast<std::int32_t>(Rd32(img + 24));
  m_ascent = static_cast<std::int32_t>(Rd32(img + 28));
  m_data = img;
  m_size = size;
  m_img = texture;
  m_id = id;
  return true;
}

const FontChar* FFNFont::GetChar(std::uint32_t code) const {
  if (code > 0xFF) return nullptr;  // only page 0 is consulted
  const std::int16_t i = m_page0[code];
  return i < 0 ? nullptr : &m_chars[static_cast<std::size_t>(i)];
}

// Searches the glyph's own range of kerning records for one whose first byte is the previous code,
// and returns its third byte as a signed pixel count: 0xFE gives -2. A prev of 0 stands for the
// start of a line or a break in the run and never kerns.
float FFNFont::GetKern(std::uint32_t prev, std::uint32_t code) const {
  if (m_kernTable == nullptr || prev == 0) return 0.0f;
  const FontChar* c = GetChar(code);
  if (c == nullptr) return 0.0f;
  for (std::uint32_t k = 0; k < c->m_numKern; ++k) {
    const std::uint8_t* r = m_kernTable + (std::size_t{c->m_kernIndex} + k) * kKernSize;
    if (r[0] == prev && r[1] == 0) return static_cast<float>(static_cast<std::int8_t>(r[2]));
  }
  return 0.0f;
}

// --- manager ---

FontManager::FontManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  m_allFonts.reserve(64);
  // A font's id and texture come from its resource name, so its loads carry the name.
  AddHandledResourceType("FFN", 1, 2);
  AddHandledResourceType("FFN-LR", 0, 2);
  if (_zt2dGlobals()->camera != nullptr) {
    Zt2dDeviceGetMetric(&m_deviceMetricX, &m_deviceMetricY, &m_deviceMetricW, &m_deviceMetricH);
    Zt2dDeviceGetStep(&m_deviceStepX, &m_deviceStepY, &m_deviceOrigin);
  }
}

FontManager::~FontManager() {
  for (FFNFont* f : m_allFonts) delete f;
  m_allFonts.clear();
  RemoveHandledResourceType("FFN");
  RemoveHandledResourceType("FFN-LR");
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

namespace {

// "FFN-LR" image: cookie, version, count, current language, two offsets.
constexpr std::uint8_t kLrCookie = 0xFE;
constexpr std::uint8_t kLrVersion = 2;
constexpr std::uint8_t kLrNone = 0xFF;

}  // namespace

// Handles two resource types. "FFN-LR" is a reference that starts the load of the font stream for
// the current language, while "FFN" is a font image that becomes an FFNFont here. A reference with
// nothing to load is still kept as a resource; a font that is refused releases its data and
// returns null.
void* FontManager::LoadResource(CResourceLoadInfo& info) {
  const bool lr = info.m_pTypeName != nullptr && std::strcmp(info.m_pTypeName, "FFN-LR") == 0;
  auto* data = static_cast<std::uint8_t*>(info.BindResourceData(m_pAllocator, KZ::TagValuePair{KZ::kTagAlignment, 16}, 0));
  if (data == nullptr) return nullptr;
  if (lr) {
    if (info.m_dataSize < 12) return info.ReleaseResourceData(), nullptr;
    // Set before the checks below, so that each later return leaves a byte UnloadResource can rely
    // on: kLrNone means this reference holds no stream.
    data[3] = kLrNone;
    if (data[0] != kLrCookie || data[1] != kLrVersion || m_languageNameCB == nullptr) return data;
    const std::uint32_t count = data[2];
    const std::uint32_t names = Rd32(data + 4), ids = Rd32(data + 8);
    // UnloadResource reads the id table without checking again. That works because data[3] only
    // gets an index after this test has passed.
    if (names > info.m_dataSize || count * 2 > info.m_dataSize - names || ids > info.m_dataSize ||
        count * 4 > info.m_dataSize - ids) {
      Channel().Print("FFN-LR: reference rejected: offsets outside the resource\n");
      return data;
    }
    const char* lang = m_languageNameCB();
    for (std::uint32_t i = 0; lang != nullptr && i < count; ++i) {
      const char* code = reinterpret_cast<const char*>(data + names + 2 * i);
      // Language codes are two letters without a terminator and are compared regardless of case.
      // The first match ends the search, whether or not its stream gets loaded.
      if (Upper(code[0]) != Upper(lang[0]) || Upper(code[1]) != Upper(lang[1])) continue;
      StreamManager* sm = StreamManager::GetSingletonPtr();
      if (sm == nullptr) break;
      const guid32_t id(Rd32(data + ids + 4 * i));
      const std::uint32_t handle = sm->GetStreamHandle(id);
      const Stream* s = handle != 0 ? sm->StreamFromHandle(handle) : nullptr;
      // A stream already queued, loading, loaded or dispatched is left alone, and data[3] stays
      // kLrNone. Unloading this reference then does not take the stream away from whoever asked
      // for it first.
      const bool busy = s != nullptr && (s->m_status == STREAM_STATUS_QUEUED || s->m_status == STREAM_STATUS_LOADING ||
                                         s->m_status == STREAM_STATUS_LOADED || s->m_status == STREAM_STATUS_DISPATCHED);
      // The count is a single byte, so the index is at most 254 and cannot be mistaken for
      // kLrNone.
      if (!busy && sm->Load(id, 0.0f, 0) != 0) data[3] = static_cast<std::uint8_t>(i);
      break;
    }
    return data;
  }
  // The font's id and texture name: the resource name without its extension.
  char name[64] = "";
  if (info.m_pName != nullptr) {
    // At most 63 characters are kept, and the zeroed buffer supplies the terminator. Only the last
    // extension goes: "menu.big.ffn" becomes "menu.big".
    std::strncpy(name, info.m_pName, sizeof(name) - 1);
    if (char* dot = std::strrchr(name, '.')) *dot = '\0';
  }
  const std::uint32_t id = TULM::Common::HashString_SDBM(name);
  const guid32_t stream(info.m_pGUID != nullptr ? info.m_pGUID->m_data[0] : kNoStreamId);
  ZwTexture* texture = LookupTextureHierarchical(stream, name);
  // Fonts may have one texture per language: for "menu" and the language name "fr" the second try
  // is "menu_fr". The not-found texture counts as a miss here, but after the second try only null
  // refuses the font.
  if ((texture == nullptr || texture == LookupSpecialTexture(SPECIAL_TEXTURE_NOT_FOUND)) && m_languageNameCB) {
    char localised[80];
    std::snprintf(localised, sizeof(localised), "%s_%s", name, m_languageNameCB());
    texture = LookupTextureHierarchical(stream, localised);
  }
  if (texture == nullptr) Channel().Print("FFN: font \"%s\" refused: no texture of its name\n", name);
  if (texture == nullptr || !ReadFont(data, info.m_dataSize, texture, id)) {
    info.ReleaseResourceData();
    return nullptr;
  }
  return data;
}

void FontManager::UnloadResource(CResourceUnloadInfo& info) {
  auto* data = static_cast<std::uint8_t*>(info.m_pData);
  if (data == nullptr) return;
  if (info.m_pTypeName != nullptr && std::strcmp(info.m_pTypeName, "FFN-LR") == 0) {
    if (data[3] != kLrNone) {
      if (StreamManager* sm = StreamManager::GetSingletonPtr()) {
        // Finds the id the same way the load did, through the offset at byte 8 and the index kept
        // in data[3].
        const guid32_t id(Rd32(data + Rd32(data + 8) + 4u * data[3]));
        sm->Unload(sm->GetStreamHandle(id));
      }
    }
    return;
  }
  // The font whose image this is (another font may have its id).
  for (std::size_t i = 0; i < m_allFonts.size(); ++i) {
    if (m_allFonts[i]->m_data == data) {
      EraseFont(i);
      return;
    }
  }
}

// On success the manager owns the new FFNFont, but the image and texture stay with the caller. The
// font becomes current if there is none, which also happens after the current one was erased.
bool FontManager::ReadFont(const void* data, std::size_t size, ZwTexture* texture, std::uint32_t id,
                           const char** error) {
  auto* font = new FFNFont;
  if (!font->Init(data, size, id, texture, error)) {
    delete font;
    return false;
  }
  m_allFonts.push_back(font);
  if (m_pCurrentFont == nullptr) m_pCurrentFont = font;
  return true;
}

namespace {

ZwTexture* SetLinearFilter(ZwTexture* texture, void*) {
  // Replaces only the low byte, which holds the filter mode, and keeps the bits above it.
  texture->filterAddressing = (texture->filterAddressing & ~0xFFu) | zwFILTERLINEAR;
  return texture;
}

}  // namespace

// Builds a font from data in memory and keeps its own copy of the font image, so fontData may go
// afterwards. On success the dictionary and the copy belong to out and must go back through
// DestroyEmbeddedFont. On refusal both are freed here and out stays empty.
bool FontManager::CreateEmbeddedFont(const char* name, const void* dictData, std::size_t dictSize,
                                     const void* fontData, std::size_t fontSize, EmbeddedFontData& out,
                                     const char** error) {
  out = {};
  auto refuse = [&](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (name == nullptr || dictData == nullptr || fontData == nullptr || ZwEngineInstance == nullptr ||
      dictSize > 0xFFFFFFFFu || fontSize == 0)
    return refuse("no name, data or engine");
  // The memory stream takes a 32-bit length, which is why larger dictionaries were refused above.
  ZwMemory memory{static_cast<std::uint8_t*>(const_cast<void*>(dictData)), static_cast<std::uint32_t>(dictSize)};
  ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  if (stream == nullptr) return refuse("no texture dictionary");
  ZwTexDictionary* dictionary = nullptr;
  std::uint32_t length = 0, version = 0;
  if (ZwStreamFindChunk(stream, zwID_TEXDICTIONARY, &length, &version) != 0) dictionary = ZwTexDictionaryStreamRead(stream);
  ZwStreamClose(stream, &memory);
  if (dictionary == nullptr) {
    Channel().Print("FFN: built-in font \"%s\": no texture dictionary\n", name);
    return refuse("no texture dictionary");
  }
  ZwTexDictionaryForAllTextures(dictionary, &SetLinearFilter, nullptr);
  ZwTexture* texture = ZwTexDictionaryFindNamedTexture(dictionary, name);
  const std::uint32_t id = TULM::Common::HashString_SDBM(name);
  const char* why = nullptr;
  void* copy = nullptr;
  if (texture == nullptr) {
    why = "no texture of the font's name";
  } else if ((copy = ZwEngineInstance->memoryFunctions.zwmalloc(fontSize, 0)) == nullptr) {
    why = "no memory for the font image";
  } else {
    std::memcpy(copy, fontData, fontSize);
    if (!ReadFont(copy, fontSize, texture, id, &why) && why == nullptr) why = "font image refused";
  }
  // The failures after the dictionary was read share this cleanup. ReadFont deletes its FFNFont
  // when it fails, so nothing refers to the copy or the texture any more when they are freed.
  if (why != nullptr) {
    Channel().Print("FFN: built-in font \"%s\" refused: %s\n", name, why);
    if (copy != nullptr) ZwEngineInstance->memoryFunctions.zwfree(copy);
    ZwTexDictionaryDestroy(dictionary);
    return refuse(why);
  }
  out.pDictionary = dictionary;
  out.pFont = FindFont(id);
  out.pFontCopy = copy;
  out.id = id;
  return true;
}

// The font goes first because it points into the image copy and at a texture of the dictionary. It
// is searched by address, so a font that RemoveFont already erased is not deleted twice. Clearing
// the struct makes a second call do nothing.
void FontManager::DestroyEmbeddedFont(EmbeddedFontData& font) {
  for (std::size_t i = 0; font.pFont != nullptr && i < m_allFonts.size(); ++i) {
    if (m_allFonts[i] != font.pFont) continue;
    EraseFont(i);
    break;
  }
  if (font.pFontCopy != nullptr && ZwEngineInstance != nullptr) ZwEngineInstance->memoryFunctions.zwfree(font.pFontCopy);
  if (font.pDictionary != nullptr) ZwTexDictionaryDestroy(font.pDictionary);
  font = {};
}

// Ids come from names and need not be unique; the font loaded first wins. The index is written
// only when a font is found.
FFNFont* FontManager::FindFont(std::uint32_t id, std::size_t* index) const {
  for (std::size_t i = 0; i < m_allFonts.size(); ++i) {
    if (m_allFonts[i]->m_id != id) continue;
    if (index != nullptr) *index = i;
    return m_allFonts[i];
  }
  return nullptr;
}

void FontManager::RemoveFont(std::uint32_t id) {
  std::size_t i = 0;
  if (FindFont(id, &i) != nullptr) EraseFont(i);
}

void FontManager::EraseFont(std::size_t index) {
  FFNFont* f = m_allFonts[index];
  // Both pointers must be cleared before the delete. Without a current font RenderFlow draws
  // nothing and GetFontHeight gives 0 until SetFont succeeds or another font is read.
  if (m_pCurrentFont == f) m_pCurrentFont = nullptr;
  if (m_pCurrentButtonFont == f) m_pCurrentButtonFont = nullptr;
  m_allFonts.erase(m_allFonts.begin() + static_cast<std::ptrdiff_t>(index));
  delete f;
}

bool FontManager::SetFont(std::uint32_t id) {
  FFNFont* f = FindFont(id);
  if (f == nullptr) return false;
  m_pCurrentFont = f;
  return true;
}

bool FontManager::SetButtonFont(std::uint32_t id) {
  FFNFont* f = FindFont(id);
  if (f == nullptr) return false;
  m_pCurrentButtonFont = f;
  return true;
}

void FontManager::SetColor(Text::Color color, bool keepAlpha) {
  std::uint8_t c[4];
  if (!TextColorMap::GetValue(color, c)) return;
  SetColor(c, c, c, c, keepAlpha);
}

void FontManager::SetColor(const std::uint8_t c0[4], const std::uint8_t c1[4], const std::uint8_t c2[4],
                           const std::uint8_t c3[4], bool keepAlpha) {
  const std::uint8_t* c[4] = {c0, c1, c2, c3};
  // With keepAlpha only red, green and blue are copied and each corner keeps its alpha. The
  // corners are in the order the quads use: top left, bottom left, top right, bottom right.
  for (int i = 0; i < 4; ++i) std::memcpy(s_corner[i], c[i], keepAlpha ? 3 : 4);
}

const std::uint8_t (&FontManager::GetCornerColors())[4][4] { return s_corner; }

void FontManager::SetCamera(ZwCamera* camera) {
  m_pCamera = camera;
  // Without a camera the heights are 0 and RenderFlow returns at once, so passing null switches
  // text drawing off.
  m_hasCamera = camera != nullptr;
  if (camera == nullptr || _zt2dGlobals()->camera == nullptr) return;
  Zt2dDeviceGetMetric(&m_deviceMetricX, &m_deviceMetricY, &m_deviceMetricW, &m_deviceMetricH);
  Zt2dDeviceGetStep(&m_deviceStepX, &m_deviceStepY, &m_deviceOrigin);
  // Steps a hair smaller in x and even in y keep glyph edges on whole texels.
  std::uint32_t bx = std::bit_cast<std::uint32_t>(m_deviceStepX.x);
  // Works on the float's bit pattern: taking off 7 and clearing the low three bits ends on a
  // multiple of 8 that is 7 to 14 representable values lower. A pattern ending in 16 becomes 8,
  // and so does one ending in 15.
  bx = (bx - 7u) & ~7u;
  m_deviceStepX.x = std::bit_cast<float>(bx);
  // The step in y goes up to the next even bit pattern: 5 becomes 6, and 6 stays 6.
  std::uint32_t by = std::bit_cast<std::uint32_t>(m_deviceStepY.y);
  by = (by + 1u) & ~1u;
  m_deviceStepY.y = std::bit_cast<float>(by);
}

// Enables drawing without a camera. The steps are stored as given, without the rounding that
// SetCamera applies.
void FontManager::SetDeviceMetric(float x, float y, float w, float h, ZwV2d stepX, ZwV2d stepY) {
  m_deviceMetricX = x;
  m_deviceMetricY = y;
  m_deviceMetricW = w;
  m_deviceMetricH = h;
  m_deviceStepX = stepX;
  m_deviceStepY = stepY;
  m_hasCamera = true;
}

float FontManager::GetFontHeight() const {
  if (m_pCurrentFont == nullptr || !m_hasCamera) return 0.0f;
  // Pixels times the vertical step: a font 24 pixels high with a step of 0.002 is 0.048 device
  // units high.
  return static_cast<float>(m_pCurrentFont->m_maxY) * m_deviceStepY.y;
}

float FontManager::GetButtonFontHeight() const {
  if (m_pCurrentButtonFont == nullptr || !m_hasCamera) return GetFontHeight();
  return static_cast<float>(m_pCurrentButtonFont->m_maxY) * m_deviceStepY.y;
}

// Recognises an escape at the start of the text. Kind 1 is a colour change or reset, kind 2 a
// button glyph; with neither, the callers treat "[" as an ordinary character. Text without a
// closing bracket is never an escape.
FontManager::Escape FontManager::ParseEscape(const char* text) const {
  Escape e;
  if (text[0] != '[') return e;
  const char* close = std::strchr(text, ']');
  if (close == nullptr) return e;
  const char* body = text + 1;
  if ((body[0] == 'c' || body[0] == 'C') && body[1] == '=') {
    const char* name = body + 2;
    const std::size_t len = static_cast<std::size_t>(close - name);
    // The length includes both brackets: "[c=RED]" gives 7, while the name between "=" and "]" has
    // 3 characters.
    e.len = static_cast<int>(close - text + 1);
    if (len == 5 && TextColorMap::GetColorFromName(name, len) == Text::NUM_COLORS) {
      const char* r = "RESET";
      std::size_t k = 0;
      while (k < 5 && Upper(name[k]) == r[k]) ++k;
      if (k == 5) return e.kind = 1, e.reset = true, e;
    }
    e.color = TextColorMap::GetColorFromName(name, len);
    if (e.color != Text::NUM_COLORS) e.kind = 1;
    return e;
  }
  if (m_buttonMapCB == nullptr) return e;
  const char* name = body;
  // The "b=" prefix is optional, so "[b=A]" and "[A]" ask the callback for the same name. The
  // callback decides whether the name is a button and which glyph code it has.
  if ((body[0] == 'b' || body[0] == 'B') && body[1] == '=') name = body + 2;
  const std::size_t len = static_cast<std::size_t>(close - name);
  std::uint32_t ch = 0;
  if (len == 0 || !m_buttonMapCB(name, len, ch)) return e;
  e.kind = 2;
  e.len = static_cast<int>(close - text + 1);
  e.ch = ch;
  return e;
}

// Measures one word in unscaled pixels. The first character is always taken, so a space belongs to
// the word after it: "ab cd" splits into "ab" and " cd". This also means len is at least 1 unless
// the text starts at its end or at a break, so callers always move on.
float FontManager::GetWordWidthPixels(const char* text, int& len, bool& hasButton, float& height) {
  float w = 0.0f;
  std::uint32_t prev = 0;
  const char* p = text;
  bool button = false;
  while (*p != '\0' && !IsBreak(p)) {
    // A word ends before the next space, "[" (an escape's too) or "{".
    if (p != text && (*p == ' ' || *p == '[' || *p == '{')) break;
    const Escape e = ParseEscape(p);
    if (e.kind == 1) {
      p += e.len;
      continue;
    }
    if (e.kind == 2) {
      const FFNFont* bf = m_pCurrentButtonFont != nullptr ? m_pCurrentButtonFont : m_pCurrentFont;
      const FontChar* g = bf != nullptr ? bf->GetChar(e.ch) : nullptr;
      const float bh = GetButtonFontHeight();
      // Scales the button font so that its height becomes m_buttonScale times the text height.
      // With a text height of 20, a button font of 32 and a scale of 1.2, the factor is 24 / 32 =
      // 0.75.
      if (g != nullptr && bh > 0.0f) w += g->m_advance * (m_buttonScale * GetFontHeight() / bh) + m_spacing;
      button = true;
      prev = 0;
      p += e.len;
      continue;
    }
    const std::uint32_t code = static_cast<unsigned char>(*p);
    const FontChar* g = m_pCurrentFont != nullptr ? m_pCurrentFont->GetChar(code) : nullptr;
    if (g != nullptr) {
      w += m_pCurrentFont->GetKern(prev, code) + g->m_advance + m_spacing;
      prev = code;
    } else {
      prev = 0;
    }
    ++p;
  }
  len = static_cast<int>(p - text);
  hasButton = hasButton || button;
  height = button ? m_buttonScale * GetFontHeight() : GetFontHeight();
  return w;
}

// Measures one line by adding whole words until the next would pass maxWidth. Count is the number
// of characters in the line, and next is where the following line starts, past the break if there
// was one. With words of 60 and 50 pixels and a limit of 100, the line ends after the first word.
float FontManager::GetStringWidth(const char* text, float scale, int& count, float maxWidth, const char*& next,
                                  float& height, bool& hasButton) {
  count = 0;
  height = 0.0f;
  hasButton = false;
  next = text;
  if (text == nullptr || m_pCurrentFont == nullptr) return 0.0f;
  // The limit is turned into pixels to match the word widths: 0.5 with a step of 0.002 allows 250
  // pixels.
  const float limit = m_deviceStepX.x > 0.0f ? maxWidth / m_deviceStepX.x : 0.0f;
  float sum = 0.0f;
  const char* p = text;
  bool first = true, whole = false;
  while (*p != '\0' && !IsBreak(p)) {
    int len = 0;
    float h = 0.0f;
    bool button = false;
    const float w = GetWordWidthPixels(p, len, button, h) * scale;
    if (len == 0) break;
    if (!whole && sum + w > limit) {
      if (!first) break;
      whole = true;  // not even the first word fits: the rest of the text is the line
    }
    sum += w;
    height = std::max(height, h * scale);
    hasButton = hasButton || button;
    p += len;
    first = false;
  }
  if (height == 0.0f) height = GetFontHeight() * scale;  // an empty line is one line high
  count = static_cast<int>(p - text);
  // After a wrap, next still points at the space in front of the next word; the callers skip it so
  // that the new line does not start indented.
  next = IsBreak(p) ? p + BreakLen(p) : p;
  return sum * m_deviceStepX.x;
}

float FontManager::GetStringWidth(const char* text) {
  int count = 0;
  const char* next = nullptr;
  float h = 0.0f;
  bool b = false;
  // The huge width rules out wrapping, so this measures up to the first line break at scale 1.
  return GetStringWidth(text, 1.0f, count, 1e30f, next, h, b);
}

float FontManager::StringLeader(int justify, float boxW, float lineW) const {
  // For a box of 0.5 and a line of 0.3, centring starts 0.1 in and right alignment 0.2 in. A line
  // wider than the box starts at its left edge instead of before it.
  if (justify == JUSTIFY_HORIZONTAL_CENTER) return std::max(0.0f, boxW - lineW) * 0.5f;
  if (justify == JUSTIFY_HORIZONTAL_RIGHT) return std::max(0.0f, boxW - lineW);
  return 0.0f;
}

void FontManager::FindRenderMinSize(float maxWidth, float, float scale, const char* text, float& width,
                                    float& height) {
  float widest = 0.0f;
  height = 0.0f;
  const char* p = text != nullptr ? text : "";
  while (*p != '\0') {
    int count = 0;
    const char* next = nullptr;
    float h = 0.0f;
    bool b = false;
    widest = std::max(widest, GetStringWidth(p, scale, count, maxWidth, next, h, b));
    height += h;
    p = next;
    if (count == 0 && next == p && !IsBreak(p)) break;
    while (*p == ' ') ++p;
  }
  // If this width is used as a box width later, the widest line stays two pixels under the limit,
  // so rounding does not push its last word onto another line.
  width = widest + 2.0f * m_deviceStepX.x;
}

void FontManager::Flush(ZwTexture* texture) {
  // Flushing an empty buffer is harmless, so callers need not check first. The index goes back to
  // 0 afterwards because the buffer is reused for the next batch.
  if (m_pIndexNextVertexInBuffer == 0) return;
  (s_flushFn != nullptr ? s_flushFn : &DefaultFlush)(texture, m_vertexBuffer.data(), m_pIndexNextVertexInBuffer);
  m_pIndexNextVertexInBuffer = 0;
}

// Lays out and draws the text line by line, filling one vertex buffer that is flushed when it is
// full, when the texture changes and at the end. The shadow pass takes the same path, so its
// glyphs land where the text's do, but it ignores colour escapes and leaves out button glyphs.
void FontManager::RenderFlowFFNFont(FFNFont* font, float box[4], float scale, const char* text, int justifyH,
                                    int justifyV, bool shadowPass) {
  std::uint8_t saved[4][4];
  // Colour escapes write to the shared corners. This copy is what a RESET escape returns to and
  // what is put back when drawing ends.
  std::memcpy(saved, s_corner, sizeof(saved));
  const float sx = m_deviceStepX.x, sy = m_deviceStepY.y;
  if (sx <= 0.0f || sy <= 0.0f) return;
  // The box gives its lower edge measured upwards from the bottom, while drawing runs downwards.
  // With a device height of 1, box[1] = 0.1 and box[3] = 0.2, the text starts at 0.7 from the top.
  float y = m_deviceMetricH - (box[1] + box[3]);
  const float fontH = GetFontHeight();
  const float H = scale * fontH;
  const float A = sy * (static_cast<float>(font->m_ascent) * scale);
  const float bfh = GetButtonFontHeight();
  const float buttonGlyphScale = bfh > 0.0f ? fontH * m_buttonScale * scale / (scale * bfh) : scale;
  // Centres text beside taller buttons. With H = 0.04 and a button scale of 1.5 the line is 0.06
  // high and the shift is -0.01, which moves the text down by 0.01 to the middle of the line.
  const float buttonShift = 0.5f * H * (1.0f - m_buttonScale);
  FFNFont* bfont = m_pCurrentButtonFont != nullptr ? m_pCurrentButtonFont : font;
  if (font->m_img == nullptr || (m_pCurrentButtonFont != nullptr && m_pCurrentButtonFont->m_img == nullptr)) return;
  ZwTexture* current = font->m_img;
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, reinterpret_cast<std::intptr_t>(current->raster));
  auto invSize = [](ZwTexture* t, float& iw, float& ih) {
    iw = (t->raster != nullptr && t->raster->width > 0) ? 1.0f / static_cast<float>(t->raster->width) : 0.0f;
    ih = (t->raster != nullptr && t->raster->height > 0) ? 1.0f / static_cast<float>(t->raster->height) : 0.0f;
  };
  float iw = 0.0f, ih = 0.0f;
  invSize(current, iw, ih);

  int count = 0;
  const char* next = nullptr;
  float lineH = 0.0f;
  bool lineButton = false;
  const char* p = text;
  float lineW = GetStringWidth(p, scale, count, box[2], next, lineH, lineButton);
  float pen = box[0] + StringLeader(justifyH, box[2], lineW);
  // These modes need the height of the whole text before the first line is placed, so all lines
  // are measured once in advance. Text taller than the box gives a negative offset and starts
  // above it: 0.3 in a box of 0.2, centred, starts 0.05 higher.
  if (justifyV == JUSTIFY_VERTICAL_CENTER || justifyV == JUSTIFY_VERTICAL_BOTTOM) {
    float total = 0.0f;
    for (const char* q = text; *q != '\0';) {
      int c = 0;
      const char* n = nullptr;
      float h = 0.0f;
      bool b = false;
      GetStringWidth(q, scale, c, box[2], n, h, b);
      total += h;
      q = n;
      while (*q == ' ') ++q;
    }
    y += justifyV == JUSTIFY_VERTICAL_CENTER ? (box[3] - total) * 0.5f : (box[3] - total);
  }
  const float top = y;
  std::uint32_t prev = 0;
  while (true) {
    // Snapped to a whole number of vertical steps once per line, so all glyphs of the line share
    // one baseline.
    const float baseline = sy * std::floor((y + A) / sy + sy * 0.5f);
    const char* end = p + count;
    while (p < end) {
      const Escape e = ParseEscape(p);
      if (e.kind == 1) {
        if (!shadowPass) {
          if (e.reset) {
            std::memcpy(s_corner, saved, sizeof(saved));
          } else {
            std::uint8_t c[4];
            TextColorMap::GetValue(e.color, c);
            // Three bytes only: an escape changes the colour but keeps the alpha, so faded text
            // stays faded.
            for (auto& corner : s_corner) std::memcpy(corner, c, 3);
          }
        }
        p += e.len;
        continue;
      }
      const bool isButton = e.kind == 2;
      const std::uint32_t code = isButton ? e.ch : static_cast<unsigned char>(*p);
      FFNFont* f = isButton ? bfont : font;
      ZwTexture* want = f->m_img;
      const FontChar* g = f->GetChar(code);
      p += isButton ? e.len : 1;
      // A character without a glyph takes no space, just as in GetWordWidthPixels, and ends the
      // kerning pair.
      if (g == nullptr) {
        prev = 0;
        continue;
      }
      if (want != current) {
        // Waiting vertices belong to the old texture, so they must be drawn before the new raster
        // is bound.
        Flush(current);
        current = want;
        ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, reinterpret_cast<std::intptr_t>(current->raster));
        invSize(current, iw, ih);
      }
      const float s = isButton ? buttonGlyphScale : scale;
      const float kern = isButton ? 0.0f : sy * s * font->GetKern(prev, code);
      const float x0 = pen + sx * (g->m_xoffset * s) + kern;
      const float w = sx * (g->m_width * s);
      const float shift = (!isButton && lineButton) ? buttonShift : 0.0f;
      const float y0 = baseline + sy * (g->m_yoffset * s) - shift - A;
      const float h = sy * (g->m_height * s);
      const bool outside = x0 + w < m_deviceMetricX || x0 > m_deviceMetricX + m_deviceMetricW ||
                           y0 + h < m_deviceMetricY || y0 > m_deviceMetricY + m_deviceMetricH;
      // Glyphs off the screen, and buttons in the shadow pass, only skip the drawing. The pen
      // still advances below, so the glyphs after them keep their places.
      if (!outside && !(shadowPass && isButton)) {
        // A glyph needs six vertices, and flushing before it is written keeps its two triangles in
        // the same batch.
        if (m_pMaxVertexInBuffer - m_pIndexNextVertexInBuffer < 6) Flush(current);
        // Vertices are in pixels, so device units are divided by the step: 0.25 with a step of
        // 0.002 is pixel 125.
        const float vx0 = x0 / sx, vy0 = y0 / sy;
        const float vx1 = std::floor((x0 + w) / sx) + 0.5f, vy1 = std::floor((y0 + h) / sy) + 0.5f;
        // Texture coordinates are stored in sixteenths of a texel: 24 means 1.5 texels, which iw
        // then scales to the texture's width.
        const float u0 = g->m_u1 * 0.0625f * iw, v0 = g->m_v1 * 0.0625f * ih;
        const float u1 = g->m_u2 * 0.0625f * iw, v1 = g->m_v2 * 0.0625f * ih;
        const float px[4] = {vx0, vx0, vx1, vx1}, py[4] = {vy0, vy1, vy0, vy1};
        const float pu[4] = {u0, u0, u1, u1}, pv[4] = {v0, v1, v0, v1};
        zwGameCube2DVertex quad[4];
        for (int i = 0; i < 4; ++i) {
          const std::uint8_t* c = s_corner[i];
          // Button glyphs are drawn in white so that their texture keeps its own colours, but they
          // use the corner's alpha and fade with the text.
          quad[i] = {px[i], py[i], m_layerDepth, isButton ? std::uint8_t{255} : c[0],
                     isButton ? std::uint8_t{255} : c[1], isButton ? std::uint8_t{255} : c[2], c[3], pu[i], pv[i]};
        }
        // Two triangles that share the diagonal from bottom left to top right, since the buffer is
        // drawn as a triangle list.
        const int order[6] = {0, 1, 2, 3, 2, 1};
        for (int i : order) m_vertexBuffer[m_pIndexNextVertexInBuffer++] = quad[i];
      }
      pen += sx * (g->m_advance * s + m_spacing) + kern;
      prev = isButton ? 0 : code;
    }
    // Next line.
    p = next;
    while (*p == ' ') ++p;
    y += lineH;
    // Stops at the first line that would start more than the box height below the first one. A
    // line that starts inside is drawn whole, even if it reaches past the lower edge.
    if (*p == '\0' || y > top + box[3]) break;
    lineW = GetStringWidth(p, scale, count, box[2], next, lineH, lineButton);
    pen = box[0] + StringLeader(justifyH, box[2], lineW);
    prev = 0;
  }
  Flush(current);
  std::memcpy(s_corner, saved, sizeof(saved));
  // The caller's box is overwritten with the place where drawing ended, box[0] being the pen after
  // the last glyph. Fill the box again before using it for another text.
  box[0] = pen;
  box[1] = 1.0f - (y + box[3]);
}

void FontManager::RenderFlow(float box[4], float scale, const char* text, int justifyH, int justifyV,
                             const ZwV2d* shadowOffset, const std::uint8_t* shadowColour) {
  if (m_pCurrentFont == nullptr || !m_hasCamera || text == nullptr) return;
  // These states are shared with other drawing, so the old values are read first and put back
  // after the last pass.
  const std::intptr_t fog = ZwDeviceGetRenderState(zwDlRSFOGENABLE), src = ZwDeviceGetRenderState(zwDlRSSRCBLEND),
                      dst = ZwDeviceGetRenderState(zwDlRSDESTBLEND);
  ZwDeviceSetRenderState(zwDlRSFOGENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvSrcAlpha);
  // The shadow is drawn first so that the text covers it. A zero offset would hide it behind the
  // text, so that pass is skipped.
  if (shadowOffset != nullptr && shadowColour != nullptr && (shadowOffset->x != 0.0f || shadowOffset->y != 0.0f)) {
    std::uint8_t saved[4][4];
    std::memcpy(saved, s_corner, sizeof(saved));
    SetColor(shadowColour, shadowColour, shadowColour, shadowColour, false);
    // A separate box, because the pass overwrites the one it gets and the text itself needs the
    // original. The y offset is subtracted since box[1] counts upwards, so a positive offset moves
    // the shadow down.
    float shadowBox[4] = {box[0] + shadowOffset->x, box[1] - shadowOffset->y, box[2], box[3]};
    RenderFlowFFNFont(m_pCurrentFont, shadowBox, scale, text, justifyH, justifyV, true);
    // Without this the text would be drawn in the shadow's colour.
    std::memcpy(s_corner, saved, sizeof(saved));
  }
  RenderFlowFFNFont(m_pCurrentFont, box, scale, text, justifyH, justifyV, false);
  ZwDeviceSetRenderState(zwDlRSFOGENABLE, fog);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, src);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, dst);
}

void FontManager::Render(const ZwV2d& position, float scale, const char* text, int justifyH,
                         const ZwV2d* shadowOffset, const std::uint8_t* shadowColour) {
  if (m_pCurrentFont == nullptr || !m_hasCamera || text == nullptr) return;
  // Builds a box one line high around the position and leaves the drawing to RenderFlow. The box's
  // width also sets where the text wraps.
  float box[4] = {position.x, position.y, 0.0f, scale * GetFontHeight()};
  if (justifyH == JUSTIFY_HORIZONTAL_CENTER) {
    // Makes the widest box centred on the position that still fits the screen. With a device width
    // of 1, x = 0.3 gives a box from 0 to 0.6, and x = 0.7 one from 0.4 to 1.
    if (position.x < m_deviceMetricW * 0.5f) {
      box[0] = 0.0f;
      box[2] = 2.0f * position.x;
    } else {
      box[2] = 2.0f * (m_deviceMetricW - position.x);
      box[0] = m_deviceMetricW - box[2];
    }
  } else if (justifyH == JUSTIFY_HORIZONTAL_RIGHT) {
    box[0] = 0.0f;
    box[2] = position.x;
  } else {
    box[2] = m_deviceMetricW - position.x;
  }
  RenderFlow(box, scale, text, justifyH, JUSTIFY_VERTICAL_TOP, shadowOffset, shadowColour);
}

}  // namespace TULM::Framework

/*
 * Turns the player's text fields into string handles and draws them with the game's bitmap fonts.
 * Allocation fixes the font id, a private copy of the text and its localised form; drawing takes
 * colour, position and layer from the render callbacks at that moment. The text is then either
 * flowed by the font manager or broken into lines here, where one substring window moves through
 * the text, is measured for each line and is drawn. The handle must outlive its drawing, because
 * the window reads the handle's text without copying all of its ownership.
 */
#include "uiplayer/game/text_callbacks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/toolkits/font_manager.h"
#include "uiplayer/game/game_memory.h"
#include "uiplayer/game/render_callbacks.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::Vyx {

// This table and the next are matched by index: "Arial" at 2 selects "arial16". Insert or reorder
// entries in both together and keep kGameFontCount in step.
const char* const g_FontDescriptions[kGameFontCount] = {
    "Eurostile LT Std Condensed", "Times New Roman", "Arial", "Arial Black", "Trade Gothic LT Std Cn",
    "Magnesium MVB Std"};
const char* const g_FontNames[kGameFontCount] = {
    "euro14", "din_small", "arial16", "din_large", "trade_gothic_lt_std_cn_14b", "magnesium_mvb_std12b"};
std::int32_t g_NumActiveStrings = 0;

namespace {

using TULM::Framework::FontManager;

VyxManager* Service() { return VyxManager::GetSingletonPtr(); }

bool IsLineSpace(char c) { return c == ' ' || c == '\r'; }

// Width in font units (the font manager's pixels at scale 1) of a work copy.
float Width(const char* text) {
  FontManager* fonts = FontManager::GetSingletonPtr();
  // Gives 0 without a font manager or text, so callers must not divide by the result unchecked.
  return fonts != nullptr && text != nullptr ? fonts->GetStringWidth(text) : 0.0f;
}

}  // namespace

const char* GetGameFontName(const char* movieFontName) {
  if (movieFontName != nullptr) {
    for (int i = 0; i < kGameFontCount; ++i) {
      if (std::strcmp(movieFontName, g_FontDescriptions[i]) == 0) return g_FontNames[i];
    }
  }
  return g_DefaultFontName;
}

std::uint32_t GetFontID(const char* movieFontName) {
  return TULM::Common::HashString_SDBM(GetGameFontName(movieFontName));
}

char* LocalizeString(const char* text) {
  VyxManager* service = Service();
  ILocaleHandler* locale = service != nullptr ? service->GetLocaleHandler() : nullptr;
  if (locale == nullptr) return nullptr;
  String result;
  locale->GetLocalizedText(text != nullptr ? text : "", result);
  // The block passes to the caller, who releases it with VyxGameFree as the deallocate slot does.
  auto* copy = static_cast<char*>(VyxGameAlloc(static_cast<std::size_t>(result.length()) + 1));
  if (copy != nullptr) std::memcpy(copy, result.c_str(), static_cast<std::size_t>(result.length()) + 1);
  return copy;
}

void* VyxCallbackAllocateString(VyxAllocateStringParameters* parameters) {
  if (parameters == nullptr) return nullptr;
  // The text handler runs before anything is read from the parameters, so its changes reach the
  // copied text, the font id and the localised string.
  VyxManager* service = Service();
  if (ITextHandler* handler = service != nullptr ? service->GetTextHandler() : nullptr)
    handler->ModifyTextFormat(*parameters);
  // The handle keeps its own copy of the text: the field's text may change
  // (and be freed) before the player gives the handle back.
  const char* text = parameters->szString != nullptr ? parameters->szString : "";
  const std::size_t length = std::strlen(text);
  // The record and its text share one block, the characters following the structure directly, so
  // one free releases both.
  void* block = VyxGameAlloc(sizeof(VyxAuxStringParameters_s) + length + 1);
  if (block == nullptr) return nullptr;
  auto* handle = new (block) VyxAuxStringParameters_s;
  char* own = static_cast<char*>(block) + sizeof(VyxAuxStringParameters_s);
  std::memcpy(own, text, length + 1);
  handle->vyxParameters = *parameters;
  handle->vyxParameters.szString = own;
  handle->vyxParameters.szFontName = nullptr;  // only needed for the font id
  handle->fontID = GetFontID(parameters->szFontName);
  // May be null without a locale handler or memory; drawing then falls back to the handle's own
  // copy.
  handle->localizedStringUTF8 = LocalizeString(own);
  handle->specialString = nullptr;
  ++g_NumActiveStrings;
  return handle;
}

void VyxCallbackDeallocateString(void* handle, unsigned int) {
  auto* h = static_cast<VyxAuxStringParameters_s*>(handle);
  if (h == nullptr) return;
  VyxGameFree(h->specialString);
  VyxGameFree(h->localizedStringUTF8);
  // The block came from placement new, so the destructor is called by hand before the memory is
  // returned. szString points into this same block and must not be freed separately.
  h->~VyxAuxStringParameters_s();
  VyxGameFree(h);
  --g_NumActiveStrings;
}

void VyxCallbackDrawString(void* handle, VyxMaskRenderOperation) {
  auto* h = static_cast<VyxAuxStringParameters_s*>(handle);
  FontManager* fonts = FontManager::GetSingletonPtr();
  if (h == nullptr || fonts == nullptr) return;
  const VyxAllocateStringParameters& p = h->vyxParameters;
  // Each string is drawn one layer above what came before it.
  VyxAuxRender::UpdateRenderLayer(1);
  // The colour word is alpha, red, green, blue from the top byte down.
  std::uint8_t argb[4];
  for (int c = 0; c < 4; ++c)
    argb[c] = VyxAuxRender::TransformColourByte(c, static_cast<std::uint8_t>(p.nColour >> (24 - 8 * c)));
  // The transform numbers its channels alpha first, while the font manager is given alpha last.
  // With an identity transform 0x80FF4020 becomes FF, 40, 20, 80.
  const std::uint8_t rgba[4] = {argb[1], argb[2], argb[3], argb[0]};
  fonts->SetColor(rgba, rgba, rgba, rgba, false);
  // The font must be set before the height and widths are asked for below, since those calls name
  // no font.
  fonts->SetFont(h->fontID);
  const float screenH = static_cast<float>(VyxAuxRender::GetScreenHeight());
  const ZwV3d a = VyxAuxRender::TransformPoint(p.x0, p.y0, 0.0f);
  const ZwV3d b = VyxAuxRender::TransformPoint(p.x1, p.y1, 0.0f);
  // Subtracting from the screen height turns y upwards: on a 448-pixel screen a transformed y of
  // 100 becomes 348, so the top edge has the larger value.
  const float left = a.x, top = screenH - a.y, right = b.x, bottom = screenH - b.y;
  VyxAuxRender* render = VyxAuxRender::GetSingletonPtr();
  if (render != nullptr && render->GetTextRenderFlowFlag()) {
    const float fontHeight = fonts->GetFontHeight();
    const char* text = h->localizedStringUTF8 != nullptr ? h->localizedStringUTF8 : p.szString;
    // Left, lower edge, width and height, the height being positive because y points up here.
    float box[4] = {left, bottom, right - left, top - bottom};
    const int justify = p.eAlignment == VyxStringAlignment_Center  ? TULM::Framework::JUSTIFY_HORIZONTAL_CENTER
                        : p.eAlignment == VyxStringAlignment_Right ? TULM::Framework::JUSTIFY_HORIZONTAL_RIGHT
                                                                   : TULM::Framework::JUSTIFY_HORIZONTAL_LEFT;
    if (fontHeight > 0.0f)
      fonts->RenderFlow(box, p.fFontHeight / fontHeight, text, justify, TULM::Framework::JUSTIFY_VERTICAL_TOP,
                        nullptr, nullptr);
  } else {
    DrawStringFormatted(*h, left, top, right, bottom);
  }
  // Outside a mask the step up is kept, so later drawing lands above this text; while a mask is
  // active the layer returns to where it was.
  if (VyxAuxRender::GetActiveMaskCount() > 0) VyxAuxRender::UpdateRenderLayer(-1);
}

void* VyxCommandSetCurrentLanguage(const char* parameter) {
  VyxManager* service = Service();
  if (ILocaleHandler* locale = service != nullptr ? service->GetLocaleHandler() : nullptr)
    locale->SetCurrentLanguage(std::atoi(parameter != nullptr ? parameter : "0"));
  return nullptr;
}

// --- line breaking ---

VyxSubString::VyxSubString(const VyxAuxStringParameters_s& params, std::int32_t start, std::int32_t length) {
  // The text is borrowed, not copied, so the parameters must outlive this object. The localised
  // form is preferred.
  m_pSourceBuffer = params.localizedStringUTF8 != nullptr ? params.localizedStringUTF8 : params.vyxParameters.szString;
  if (m_pSourceBuffer == nullptr) m_pSourceBuffer = "";
  m_MaxChars = static_cast<std::int32_t>(std::strlen(m_pSourceBuffer));
  // Sized for the whole text, so any window fits and no line needs another allocation.
  m_pBuffer = static_cast<char*>(VyxGameAlloc(static_cast<std::size_t>(m_MaxChars) + 1));
  if (m_pBuffer != nullptr) m_pBuffer[0] = '\0';
  SetStartAndLength(start, length);
}

VyxSubString::~VyxSubString() { VyxGameFree(m_pBuffer); }

void VyxSubString::SetStartAndLength(std::int32_t start, std::int32_t length) {
  m_StartOffset = start < 0 ? 0 : (start > m_MaxChars ? m_MaxChars : start);
  const std::int32_t rest = m_MaxChars - m_StartOffset;
  // With 10 characters and start 4, a length of -1 or 9 becomes 6.
  m_Length = length < 1 || length > rest ? rest : length;
}

const char* VyxSubString::GetCString(std::int32_t delta) {
  if (m_pBuffer == nullptr) return "";
  std::int32_t from = m_StartOffset + delta;
  if (from < 0) from = 0;
  if (from > m_MaxChars) from = m_MaxChars;
  std::int32_t n = m_Length;
  // SetLength stores its value unchecked, so the limit that keeps the copy inside both buffers is
  // applied here.
  if (n > m_MaxChars - from) n = m_MaxChars - from;
  if (n < 0) n = 0;
  std::memcpy(m_pBuffer, m_pSourceBuffer + from, static_cast<std::size_t>(n));
  m_pBuffer[n] = '\0';
  m_WorkCopyLength = n;
  m_WorkCopySourceIndex = from;
  return m_pBuffer;
}

// Continues from the last GetCString call, which must come first. It changes only the work copy,
// not the window's length, and does nothing when there is no character to drop or append.
const char* VyxSubString::GetCStringDelta(std::int32_t n) {
  if (m_pBuffer == nullptr) return "";
  if (n < 0 && m_WorkCopyLength > 0) {
    m_pBuffer[--m_WorkCopyLength] = '\0';
  } else if (n > 0 && m_WorkCopySourceIndex + m_WorkCopyLength < m_MaxChars) {
    m_pBuffer[m_WorkCopyLength] = m_pSourceBuffer[m_WorkCopySourceIndex + m_WorkCopyLength];
    m_pBuffer[++m_WorkCopyLength] = '\0';
  }
  return m_pBuffer;
}

char VyxSubString::GetCharacter(std::int32_t i) const {
  const std::int32_t at = m_StartOffset + i;
  // Positions count from the window's start. Outside the text the result is a terminator, which
  // the line breaker does not take for a space.
  return at >= 0 && at < m_MaxChars ? m_pSourceBuffer[at] : '\0';
}

float GetLineAlignment(const VyxAllocateStringParameters& params, float boxWidth, float lineWidth) {
  // A line wider than its box starts at the left edge whatever its alignment. Otherwise a
  // 150-pixel line in a 200-pixel box is moved by 25 when centred and by 50 when right-aligned.
  if (boxWidth < lineWidth) return 0.0f;
  if (params.eAlignment == VyxStringAlignment_Center) return (boxWidth - lineWidth) * 0.5f;
  if (params.eAlignment == VyxStringAlignment_Right) return boxWidth - lineWidth;
  return 0.0f;
}

std::int32_t GetSubStringLength(VyxSubString& sub, const VyxAllocateStringParameters& params, float boxWidth,
                                float scale, float* lineWidth) {
  const std::int32_t remaining = sub.GetLength(0);
  *lineWidth = 0.0f;
  if (remaining <= 0) return -1;
  std::int32_t n = remaining;
  if (params.bWordWrap != 0) {
    // The limit is in font units, like the measured widths: a 200-pixel box at scale 0.5 holds
    // 400.
    const float limit = scale > 0.0f ? boxWidth / scale : 0.0f;
    const float with = Width("with") * 0.25f;
    // A quarter of the width of "with" stands for an average character, giving a first guess near
    // the answer: a limit of 400 and an average of 10 start at 40 characters. The loops below then
    // correct it one character at a time.
    float estimate = with > 0.0f ? limit / with : static_cast<float>(remaining);
    // Written as a negated comparison so that a NaN estimate is also replaced by the remaining
    // count before the integer conversion.
    if (!(estimate < static_cast<float>(remaining))) estimate = static_cast<float>(remaining);
    n = estimate > 0.0f ? static_cast<std::int32_t>(estimate) : 0;
    sub.SetLength(n);
    float w = Width(sub.GetCString(0));
    if (w > limit) {
      while (n > 0 && w > limit) {
        --n;
        w = Width(sub.GetCStringDelta(-1));
      }
    } else if (w < limit) {
      while (n < remaining) {
        const float longer = Width(sub.GetCStringDelta(1));
        // The work copy is now one character longer than n; that does no harm, as the final
        // measurement rebuilds it.
        if (!(longer < limit)) break;
        ++n;
      }
    }
    // Not even one character fits: take one anyway, so the layout advances.
    if (n < 1) n = 1;
    // Break after the last space or carriage return unless the line already ends at one.
    if (n < remaining && !IsLineSpace(sub.GetCharacter(n - 1)) && !IsLineSpace(sub.GetCharacter(n))) {
      // In "hello world" with n = 8 the search stops at k = 6, leaving "hello " on this line and
      // "world" for the next. If no space is found, n stays and the word is split.
      for (std::int32_t k = n - 1; k > 0; --k) {
        if (IsLineSpace(sub.GetCharacter(k - 1))) {
          n = k;
          break;
        }
      }
    }
  }
  // A carriage return inside the line ends it, the return included.
  for (std::int32_t k = 0; k < n; ++k) {
    // This runs without word wrap too, where it is the only thing that ends a line early: "ab\rcd"
    // gives 3.
    if (sub.GetCharacter(k) == '\r') {
      n = k + 1;
      break;
    }
  }
  // Trailing spaces stay on the line but not in its width.
  std::int32_t measured = n;
  while (measured > 0 && sub.GetCharacter(measured - 1) == ' ') --measured;
  sub.SetLength(measured);
  const float width = measured > 0 ? Width(sub.GetCString(0)) : 0.0f;
  // The window gets its full length back, so the returned count covers the trailing spaces and the
  // next line starts after them.
  sub.SetLength(n);
  *lineWidth = width * scale;
  return n;
}

// The lower edge is unused: lines continue until the text runs out, even below the box.
void DrawStringFormatted(VyxAuxStringParameters_s& params, float left, float top, float right, float) {
  FontManager* fonts = FontManager::GetSingletonPtr();
  if (fonts == nullptr) return;
  const VyxAllocateStringParameters& p = params.vyxParameters;
  const float fontHeight = fonts->GetFontHeight();
  if (!(fontHeight > 0.0f)) return;
  const float scale = p.fFontHeight / fontHeight;
  const float boxWidth = right - left;
  // With y pointing up, each line lies lower than the last: top 448 and size 14 put the first at
  // 433 and the second at 418.
  float y = top - 1.0f - p.fFontHeight;
  VyxSubString sub(params, 0, -1);
  if (!sub.IsValid()) return;
  for (std::int32_t start = 0;;) {
    sub.SetStartAndLength(start, -1);
    float lineWidth = 0.0f;
    const std::int32_t n = GetSubStringLength(sub, p, boxWidth, scale, &lineWidth);
    // Any other result is at least 1, so start advances on each pass and the loop ends.
    if (n <= 0) break;
    const ZwV2d at{left + GetLineAlignment(p, boxWidth, lineWidth), y};
    sub.SetLength(n);
    fonts->Render(at, scale, sub.GetCString(0), TULM::Framework::JUSTIFY_HORIZONTAL_LEFT, nullptr, nullptr);
    y -= p.fFontHeight + 1.0f;
    start += n;
  }
}

}  // namespace TULM::Vyx

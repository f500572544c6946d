/*
 * Builds a list of timed text pages, then looks up the page due at a given time. Lines go in first
 * through AddLine, directly or from a file's entries; DoneAddingLines then settles the durations
 * and SplitIntoPages cuts what is too tall for the box. After that GetTextToShow walks the shared
 * page array with a cursor that only moves forward, so callers must ask with times that do not run
 * backwards. The movie form draws the page it gets with the box's font settings.
 */
#include "system/ui/text_overlay.h"

#include "engine/core/camera.h"
#include "engine/core/device_render_state.h"
#include "engine/driver/dl_texture.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/locale/text_overlay_file.h"
#include "foundation/string.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/font_manager.h"

namespace TULM::Modules {

TextOverlay::TextOverlay(const HUD::HUDTextBoxElement* box, unsigned int fadeMs)
    : m_pHudTextBox(box), m_uTextFadeDurationMS(fadeMs) {}

void TextOverlay::AddLine(unsigned int startMs, unsigned int durationMs, const char* text) {
  TimingOverrideParser parser(m_aPages);
  // The flag stays set once one line had a mark; DoneAddingLines sorts only then, otherwise the
  // pages keep the order in which they were added.
  if (parser.AddLine(startMs, durationMs, text)) m_bFoundAnyOverrides = true;
}

void TextOverlay::DoneAddingLines() {
  TimingOverrideParser parser(m_aPages);
  parser.DoneAddingLines(m_bFoundAnyOverrides);
}

namespace {

void AddEntry(TextOverlay& overlay, const Locale::TextOverlayFileEntry* entry) {
  if (entry == nullptr) return;
  String text;
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr())
    locale->GetLocalizedText(entry->m_uHashID.get(), text);
  overlay.AddLine(entry->m_uStartTimeMS.get(), entry->m_uDurationMS.get(), text.c_str());
}

}  // namespace

void TextOverlay::AddTitleEntries(const Locale::TextOverlayFile* file) {
  if (file == nullptr) return;
  for (std::uint32_t i = 0; i < file->GetNumTitles(); ++i) AddEntry(*this, file->GetTitle(i));
}

void TextOverlay::AddSubtitleEntries(const Locale::TextOverlayFile* file) {
  if (file == nullptr) return;
  for (std::uint32_t i = 0; i < file->GetNumSubtitles(); ++i) AddEntry(*this, file->GetSubtitle(i));
}

void TextOverlay::SplitIntoPages(ZwCamera* camera) {
  TextPageSplitter splitter(m_aPages);
  splitter.DoSplit(m_pHudTextBox, camera);
}

// When the result is false, text and alpha are left untouched. The returned text points into the
// page, so it lasts only as long as the page array is unchanged.
bool TextOverlay::GetTextToShow(unsigned int timeMs, const char*& text, unsigned int& alpha) {
  while (m_uCurrLineIndex < m_aPages.size()) {
    const TextPage& page = m_aPages[m_uCurrLineIndex];
    // The cursor stays on a page that is still to come, so a later call finds it again.
    if (page.m_uStartTimeMs > timeMs) return false;
    const std::uint32_t end = AddNoOverflow(page.m_uStartTimeMs, page.m_uDurationMs);
    // The end itself still belongs to the page: one from 1000 lasting 500 is returned at 1500 and
    // passed at 1501.
    if (end < timeMs) {
      ++m_uCurrLineIndex;
      continue;
    }
    const std::uint64_t elapsed = timeMs - page.m_uStartTimeMs;
    const std::uint64_t remaining = end - timeMs;
    const std::uint64_t fade = m_uTextFadeDurationMS;
    if (fade == 0) {
      alpha = 255;
    } else if (elapsed < fade) {
      // With a fade of 200, 50 ms into the page gives 50 * 255 / 200 = 63. The fade-in is tested
      // first, so it wins where both fades would apply.
      alpha = static_cast<unsigned int>(elapsed * 255u / fade);
    } else if (remaining < fade) {
      alpha = static_cast<unsigned int>(remaining * 255u / fade);
    } else {
      alpha = 255;
    }
    text = page.m_sText.c_str();
    return true;
  }
  return false;
}

// ---- over movies ----

MovieTextOverlay::MovieTextOverlay(const HUD::HUDTextBoxElement* box, unsigned int fadeMs, float screenWidth,
                                   float screenHeight)
    : TextOverlay(box, fadeMs), m_fScreenWidth(screenWidth), m_fScreenHeight(screenHeight) {}

void MovieTextOverlay::Render(unsigned int timeMs, ZwCamera* camera) {
  const char* text = nullptr;
  unsigned int alpha = 0;
  if (GetTextToShow(timeMs, text, alpha)) DrawPage(camera, text, alpha);
}

void MovieTextOverlay::DrawPage(ZwCamera* camera, const char* text, unsigned int alpha) {
  const HUD::HUDTextBoxElement* box = m_pHudTextBox;
  Framework::FontManager* fonts = Framework::FontManager::GetSingletonPtr();
  if (box == nullptr || fonts == nullptr || camera == nullptr || text == nullptr) return;
  TextDrawScope scope(box, camera);
  // Leaving here needs no ZwCameraEndUpdate, and the scope's destructor still puts the 2D and font
  // state back.
  if (ZwCameraBeginUpdate(camera) == nullptr) return;
  // The vertical position is flipped: a box at y 0.8 with height 0.1 is drawn from 0.1.
  float rect[4] = {box->m_position.x, 1.0f - (box->m_position.y + box->m_h), box->m_w, box->m_h};
  const unsigned int a = alpha > 255 ? 255 : alpha;
  std::uint8_t colour[4], shadow[4];
  for (int i = 0; i < 3; ++i) {
    colour[i] = box->m_fontColor[i];
    shadow[i] = box->m_shadowFontColor[i];
  }
  // The box's own alpha is scaled, not replaced: 128 at a fade of 128 gives 64. The limit of 255
  // on a keeps the result within a byte.
  colour[3] = static_cast<std::uint8_t>(box->m_fontColor[3] * a / 255u);
  shadow[3] = static_cast<std::uint8_t>(box->m_shadowFontColor[3] * a / 255u);
  fonts->SetColor(colour, colour, colour, colour, false);
  // The depth test is off only while the text is drawn; the saved value goes back before the
  // camera update ends.
  const std::intptr_t depthTest = ZwDeviceGetRenderState(zwDlRSZTESTENABLE);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 0);
  fonts->RenderFlow(rect, box->m_scale, text, static_cast<int>(box->m_horizontalJustify),
                    static_cast<int>(box->m_verticalJustify), &box->m_shadowOffset, shadow);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, depthTest);
  ZwCameraEndUpdate(camera);
}

}  // namespace TULM::Modules

#pragma once
// Timed text over a HUD text box: lines (from text-overlay files or from
// game code) cut into timed pages at their timing marks, split to fit the
// box, and asked for the page to show at a time with its fade. The movie
// form draws its page itself over a full-motion movie.
#include <cstdint>

#include "foundation/array.h"
#include "system/ui/text_page.h"

struct ZwCamera;

namespace TULM::Locale {
class TextOverlayFile;
}

namespace TULM::Modules {

class TextOverlay {
 public:
  TextOverlay(const HUD::HUDTextBoxElement* box, unsigned int fadeMs);
  virtual ~TextOverlay() = default;
  TextOverlay(const TextOverlay&) = delete;
  TextOverlay& operator=(const TextOverlay&) = delete;

  void AddLine(unsigned int startMs, unsigned int durationMs, const char* text);
  // Finishes the pages: sorted by start when any line carried a timing
  // mark, and trimmed so they never overlap.
  void DoneAddingLines();
  // One line per title (subtitle) entry, the localised text of its id
  // (empty when missing).
  void AddTitleEntries(const Locale::TextOverlayFile* file);
  void AddSubtitleEntries(const Locale::TextOverlayFile* file);
  void SplitIntoPages(ZwCamera* camera);
  // The page shown at timeMs and its alpha (0-255); false when none. Pages
  // that ended before timeMs are passed for good.
  bool GetTextToShow(unsigned int timeMs, const char*& text, unsigned int& alpha);

  const HUD::HUDTextBoxElement* GetTextBox() const { return m_pHudTextBox; }
  void SetTextBox(const HUD::HUDTextBoxElement* box) { m_pHudTextBox = box; }
  unsigned int GetFadeDurationMs() const { return m_uTextFadeDurationMS; }
  bool FoundAnyOverrides() const { return m_bFoundAnyOverrides; }
  const Array<TextPage>& GetPages() const { return m_aPages; }
  unsigned int GetCurrentLineIndex() const { return m_uCurrLineIndex; }

 protected:
  const HUD::HUDTextBoxElement* m_pHudTextBox;
  unsigned int m_uTextFadeDurationMS;
  unsigned int m_uCurrLineIndex = 0;
  bool m_bFoundAnyOverrides = false;
  Array<TextPage> m_aPages;
};

// A text overlay drawn over a movie, in the screen size of the video mode.
class MovieTextOverlay : public TextOverlay {
 public:
  MovieTextOverlay(const HUD::HUDTextBoxElement* box, unsigned int fadeMs, float screenWidth, float screenHeight);

  void Render(unsigned int timeMs, ZwCamera* camera);
  // Draws the text in the box's rectangle, its colours faded by alpha.
  void DrawPage(ZwCamera* camera, const char* text, unsigned int alpha);

  float GetScreenWidth() const { return m_fScreenWidth; }
  float GetScreenHeight() const { return m_fScreenHeight; }

 private:
  float m_fScreenWidth;
  float m_fScreenHeight;
};

}  // namespace TULM::Modules

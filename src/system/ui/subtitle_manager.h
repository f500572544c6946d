#pragma once
// In-game subtitles: one text overlay at a time shown in the HUD's subtitle
// box, its time advanced by the running tick. Each installed overlay is a
// session whose number Stop ends; subtitles that the game options turn off
// are not shown at all. Held (the HUD's popup) stops the time; suppressed
// (loading screens, videos, popups, the HUD) hides the box.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"

namespace TULM::Modules::HUD {
class HUDTextBoxElement;
}

namespace TULM::Modules {

class TextOverlay;

class SubtitleManager : public PXD::CEventHandler, public Singleton<SubtitleManager> {
 public:
  // Bits of m_flags.
  static constexpr std::uint32_t kFlagActive = 0x1;
  static constexpr std::uint32_t kFlagHeld = 0x2;
  static constexpr std::uint32_t kFlagSuppressed = 0x4;

  static constexpr char kNarrowBoxName[] = "subtitlesBox";
  static constexpr char kWideBoxName[] = "igc_subtitlesBox";

  SubtitleManager();
  ~SubtitleManager() override;
  SubtitleManager(const SubtitleManager&) = delete;
  SubtitleManager& operator=(const SubtitleManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // The localised text of the id, as the text form; 0 when subtitles are off.
  unsigned int SetSubtitle(unsigned int textId, unsigned int durationMs);
  // The formatted text as one page for durationMs; the session number, or
  // 0 (nothing shown) when subtitles are off.
  unsigned int SetSubtitle(const char* text, unsigned int durationMs);
  // Takes the overlay; installs it when subtitles are on, else deletes it
  // and returns 0.
  unsigned int SetSubtitleData(TextOverlay* overlay);
  // Installs the overlay (owned from now on) in place of the current one;
  // returns the new session number (never 0; 0 for no overlay).
  unsigned int Init(TextOverlay* overlay);
  // Ends the subtitle of that session; an older session changes nothing.
  void Stop(unsigned int session);
  void Abort() { DeInit(); }
  void DeInit();

  void SetSuppress(bool suppress);
  bool IsSuppressed() const { return (m_flags & kFlagSuppressed) != 0; }
  // The time of the shown overlay stands still while held.
  void SetHeld(bool held);
  bool IsHeld() const { return (m_flags & kFlagHeld) != 0; }
  // An overlay is installed.
  bool HasSubtitle() const { return (m_flags & kFlagActive) != 0; }
  std::uint32_t GetFlags() const { return m_flags; }

  void ShowText(const char* text);
  void HideText();
  static bool ElementIsVisible(const char* name);
  // The narrow box when the normal HUD and its minimap show or a tutorial
  // picture is up (or paused); else the wide in-game box.
  static HUD::HUDTextBoxElement* ChooseTextBox();
  static const char* ChooseTextBoxName();

  unsigned int GetSessionNumber() const { return m_uSessionNumber; }
  unsigned int GetElapsedMs() const { return m_uElapsedMs; }
  const TextOverlay* GetTextOverlay() const { return m_pTextOverlay; }
  HUD::HUDTextBoxElement* GetTextBox() const { return m_pHudTextBox; }

 protected:
  static bool SubtitlesOn();
  // The box in use, looked up again by its name, so a HUD that was unloaded
  // and loaded again is never drawn through a stale element.
  HUD::HUDTextBoxElement* CurrentBox();

  std::uint32_t m_flags = 0;
  unsigned int m_uSessionNumber = 1;
  unsigned int m_uElapsedMs = 0;
  TextOverlay* m_pTextOverlay = nullptr;
  HUD::HUDTextBoxElement* m_pHudTextBox = nullptr;
  // The name of the box in use (one of the two above), null when none.
  const char* m_pBoxName = nullptr;
  // The box shows this copy, so a caller's text may go away.
  String m_sShownText;
};

}  // namespace TULM::Modules

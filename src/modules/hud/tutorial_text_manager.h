#pragma once
// Tutorial texts: a box with a title and a text that holds the game paused
// until the player has read it. For a minimum of real time the box cannot be
// closed; then its close prompt shows and the menu-select button closes it.
// A request waits while pausing is not safe (an accomplishment screen, a
// popup). The HUD controller holds the manager; placed TutorialText entities
// and gameplay ask it for boxes.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

enum TutorialState : std::int32_t {
  HIDDEN = 0,
  PENDING = 1,                     // requested, waiting until pausing is safe
  FORCING_PLAYER_TO_READ = 2,      // shown, cannot be closed yet
  LISTENING_FOR_CLOSE_BUTTON = 3,  // the close prompt is up
};

class TutorialTextManager : public PXD::CEventHandler {
 public:
  TutorialTextManager() = default;
  // Gives the game back and lets go of the close message.
  ~TutorialTextManager() override;
  TutorialTextManager(const TutorialTextManager&) = delete;
  TutorialTextManager& operator=(const TutorialTextManager&) = delete;

  // False while a box is up or pending. The close message (may be null) is
  // sent when the box closes.
  bool ShowTutorialText(const char* title, const char* text, float forcedReadSeconds, PXD::CEventId* closeMessage,
                        bool superTutorial);
  // The game is held paused under the box.
  bool IsPaused() const { return m_State == FORCING_PLAYER_TO_READ || m_State == LISTENING_FOR_CLOSE_BUTTON; }
  // Sets the logic running again when it is held; the box stays as it is.
  void ForceUnPause();
  void HandleEvents(PXD::CMsg& msg) override;

  TutorialState GetState() const { return m_State; }
  const String& GetTitle() const { return m_StrTitle; }
  const String& GetText() const { return m_StrText; }

  PXD::CEventId m_OutputEvent;
  String m_StrTitle;
  String m_StrText;
  float m_ElapsedReadTime = 0.0f;  // the forced reading time still to run
  TutorialState m_State = HIDDEN;
  std::uint8_t m_IsSuperTutorial = 0;

 private:
  void PushTutorialText();
  void CloseTutorialText();
};

// A placed tutorial text: on its input message it asks for its box, and
// retries every running tick while another box is up.
class TutorialText : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TutorialText");
  static constexpr float kForcedReadSeconds = 1.5f;
  // Bit of m_supportedPlatforms: this console.
  static constexpr std::uint32_t kThisPlatform = 0x1;
  enum Command : std::uint32_t {
    kInputMessage = 0,
    kOutputMessage = 1,
    kUnsupportedPlatformMessage = 2,
    kSupportedPlatforms = 3,
    kTitleId = 4,
    kTextId = 5,
    kSuperTutorial = 6,
  };

  explicit TutorialText(const PXD::CAttributePacket& packet);
  ~TutorialText() override;
  TutorialText(const TutorialText&) = delete;
  TutorialText& operator=(const TutorialText&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_InputEvent;
  PXD::CEventId m_OutputEvent;
  PXD::CEventId m_unsupportedPlatformEvent;
  std::uint32_t m_TitleHash = 0;
  std::uint32_t m_TextHash = 0;
  std::uint8_t m_bSuperTutorial = 0;
  std::uint32_t m_supportedPlatforms = kThisPlatform;

 private:
  void Show();
};

}  // namespace TULM::Modules

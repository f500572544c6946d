#pragma once
// Animated button glyphs in HUD texts: a bracketed gesture tag such as
// "[LeftStickUp]" becomes a flip-book of glyph tags, the text rewritten at
// each frame change. Runs on the unscaled clock, so it moves while paused.
// The manager lends its two animations to HUD text boxes.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/string.h"
#include "modules/hud/hudutils/repeating.h"

namespace TULM::Modules {

namespace HUD {
class HUDTextBoxElement;
}

// One frame of a flip-book: a glyph tag and how long it stays.
struct ButtonAnimScript {
  const char* m_buttonFrame;
  std::uint32_t m_frameDuration;
};

// A tag name between brackets and its frames.
struct ButtonAnimTag {
  const char* m_tag;
  const ButtonAnimScript* m_script;
  std::uint16_t m_size;
};

struct ButtonAnimInfo {
  const ButtonAnimScript* m_script = nullptr;
  std::uint16_t m_scriptIndex = 0;
  std::uint16_t m_scriptSize = 0;
  std::int32_t m_timeTillNextFrame = 0;
};

class ButtonAnim : public Repeating {
 public:
  static constexpr int kMaxButtons = 4;
  static constexpr std::uint16_t kAnimInUse = 0x1;
  static constexpr int kNumScriptTags = 18;
  static const ButtonAnimTag m_scriptTags[kNumScriptTags];

  ButtonAnim();

  // Parses the text and starts the animation; true when an animated tag was
  // found. The text must live while the animation runs.
  bool SetButtonAnim(String& text, HUD::HUDTextBoxElement* box);
  bool IsInUse() const { return (m_animFlags & kAnimInUse) != 0; }
  // `text` with each animated tag replaced by its gesture's glyph tag, for
  // texts that stand still (the notepad's lines).
  static void StillGlyphs(const String& text, String& out);
  void PerformStringManipulation();

  void InitFunction() override {}
  void RepeatFunction() override;
  void FinishFunction() override { m_animFlags &= static_cast<std::uint16_t>(~kAnimInUse); }

  ButtonAnimInfo m_animInfo[kMaxButtons];
  String m_stringPieces[kMaxButtons + 1];
  HUD::HUDTextBoxElement* m_textBox = nullptr;
  String* m_destString = nullptr;
  std::uint16_t m_animFlags = 0;
  std::uint16_t m_numButtons = 0;
  std::uint32_t m_lastRepeatTime = 0;

 private:
  void ParseForAnims(const String& text);
  // Splits `text` at its animated tags (up to four): the pieces before each
  // and after the last, and each tag; the number of tags.
  static int ScanTags(const String& text, String (&pieces)[kMaxButtons + 1], const ButtonAnimTag* (&tags)[kMaxButtons]);
};

class ButtonAnimManager : public Singleton<ButtonAnimManager> {
 public:
  ButtonAnimManager();
  ~ButtonAnimManager() override;

  // The first free animation takes the text; false when both are in use.
  bool SetButtonAnim(String& text, HUD::HUDTextBoxElement* box);
  void UnSetButtonAnim(const HUD::HUDTextBoxElement* box);
  void DisableAllAnimations();

  ButtonAnim m_buttonAnims[2];
};

}  // namespace TULM::Modules

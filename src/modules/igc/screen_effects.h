#pragma once
// The placed screen effects of level scripts and in-game cinematics: a fade
// of the whole screen to a colour (or back from it) on an activate message,
// hiding the HUD while a fade in covers the screen, and the cinema bars slid
// in or out as soon as the attributes are read. Both work through the
// full-screen effects module; without it they do nothing.
#include <cstdint>

#include "engine/core/image.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class FadeScreenFx : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("FadeScreenFx");
  // Bits of m_fadeScreenFxFlags.
  static constexpr std::uint32_t kFlagFadeIn = 0x80000000u;
  static constexpr std::uint32_t kOptionsMask = 0x7FFFFFFFu;
  static constexpr std::uint32_t kOptionHold = 0x00000001u;
  enum Command : std::uint32_t {
    kActivateMessage = 0,  // text
    kFadeIn = 1,           // word: non-zero fades in
    kDuration = 2,         // float, seconds
    kColor = 3,            // colour word r, g, b, a
    kOptions = 4,          // word: option bits 0-30
  };

  explicit FadeScreenFx(const PXD::CAttributePacket& packet);
  ~FadeScreenFx() override;
  FadeScreenFx(const FadeScreenFx&) = delete;
  FadeScreenFx& operator=(const FadeScreenFx&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  bool IsFadeIn() const { return (m_fadeScreenFxFlags & kFlagFadeIn) != 0; }
  bool IsHold() const { return (m_fadeScreenFxFlags & kOptionHold) != 0; }

  PXD::CEventId m_activateMessage;
  float m_fDuration = 1.0f;
  std::uint32_t m_fadeScreenFxFlags = 0;
  ZwRGBA m_Color = {0, 0, 0, 255};
  Common::guid128_t m_GUID;

 private:
  void Fire();
};

class LetterBoxFx : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("LetterBoxFx");
  static constexpr float kDefaultDuration = 1.0f;
  enum Command : std::uint32_t {
    kHide = 0,      // word: non-zero hides the bars, zero shows them
    kDuration = 1,  // float, seconds
  };

  explicit LetterBoxFx(const PXD::CAttributePacket& packet);
  ~LetterBoxFx() override = default;
  LetterBoxFx(const LetterBoxFx&) = delete;
  LetterBoxFx& operator=(const LetterBoxFx&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  // Reads direction and duration, then starts or stops the bars.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  Common::guid128_t m_GUID;
};

}  // namespace TULM::Modules

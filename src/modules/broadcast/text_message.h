#pragma once
// The placed text message: queues its message with the text-message manager
// when its input message arrives (as a text or a tutorial message, by its
// location), and withdraws what it queued when its kill message arrives or
// when it is deleted, so no queued entry keeps pointing at it.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class TextMessage : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TextMessage");

  // Commands of the "TextMessage" section.
  enum Command : std::uint32_t {
    kInputMessage = 0,
    kStringId = 1,  // 0 keeps the previous
    kDisplaySeconds = 2,
    kKillMessage = 3,
    kButton = 4,
    kEvent = 5,
    kLocation = 6,  // 0 text message, 1 tutorial message
    kSound = 7,
    kFlags = 8,
    kInterrupt = 9,
  };
  static constexpr std::uint32_t kLocationText = 0;
  static constexpr std::uint32_t kLocationTutorial = 1;
  // Command 8's value bits and the flags each gives.
  static constexpr std::uint32_t kFlagsCommandUnique1 = 0x2;
  static constexpr std::uint32_t kFlagsCommandUnique2 = 0x4;
  static constexpr std::uint32_t kUnique1Flags = 0x500;
  static constexpr std::uint32_t kUnique2Flags = 0x600;
  static constexpr std::uint32_t kFlagInterrupt = 0x1;  // of m_iFlags

  explicit TextMessage(const PXD::CAttributePacket& packet);
  // Kills what it queued, then unlinks and unregisters both messages.
  ~TextMessage() override;
  TextMessage(const TextMessage&) = delete;
  TextMessage& operator=(const TextMessage&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  PXD::CEventId m_InputEvent;
  std::uint32_t m_TextHash = 0;
  String m_sText;
  float m_DisplayTime = 3.0f;
  std::uint32_t m_ButtonType = 16;
  std::uint32_t m_EventType = 3;
  std::uint32_t m_LocationType = kLocationText;
  std::uint32_t m_SoundType = 4;
  std::uint32_t m_iFlags = 0;
  PXD::CEventId m_killEvent;
};

}  // namespace TULM::Modules

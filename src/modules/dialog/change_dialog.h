#pragma once
// Placed changes of a character's speech: ChangeChatter replaces one of a
// character's chatter assets, ChangeDialog gives an NPC another dialog tree,
// face-to-face category and outcome messages. Each acts when its target
// message arrives.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class ChangeChatter : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ChangeChatter");

  // Commands of the "ChangeChatter" section.
  enum Command : std::uint32_t { kTargetEvent = 0, kTargetCharacter = 1, kAssetNumber = 2, kChatterGuid = 3 };

  explicit ChangeChatter(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~ChangeChatter() override;
  ChangeChatter(const ChangeChatter&) = delete;
  ChangeChatter& operator=(const ChangeChatter&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetEvent;
  Common::guid128_t m_targetCharacter{Common::kClear};
  Common::guid128_t m_chatterGuid{Common::kClear};
  std::uint32_t m_nAsset = 0;
};

class ChangeDialog : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ChangeDialog");
  // Change flags and the NPC flags they set.
  static constexpr std::uint32_t kChangeFlag1 = 0x1;
  static constexpr std::uint32_t kChangeFlag2 = 0x2;
  static constexpr std::uint32_t kNPCFlag1 = 0x1000000;
  static constexpr std::uint32_t kNPCFlag2 = 0x2000000;
  // The behaviour bit (second word) of a character in a face-to-face
  // conversation, whom dialog changes skip.
  static constexpr std::uint32_t kBehaviorInF2F = 0x20;

  // Commands of the "ChangeDialog" section.
  enum Command : std::uint32_t {
    kTargetName = 0,
    kTargetNPC = 1,
    kCategory = 2,
    kDialogTreeStream = 3,
    kSuccess = 4,
    kFailureIntimidated = 5,
    kFailureNegotiated = 6,
    kAbovePressureThreshold = 7,
    kInitiated = 8,
    kComplete = 9,
    kChangeFlags = 10,
  };

  explicit ChangeDialog(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~ChangeDialog() override;
  ChangeDialog(const ChangeDialog&) = delete;
  ChangeDialog& operator=(const ChangeDialog&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  Common::guid128_t m_targetNPC{Common::kClear};
  String m_dialogTreeStreamName;
  String m_f2fSuccessTarget;
  String m_f2fFailureIntimidatedTarget;
  String m_f2fFailureNegotiatedTarget;
  String m_abovePressureThresholdTarget;
  String m_f2fCompleteTarget;
  String m_f2fInitiatedTarget;
  std::uint32_t m_category = 0;
  std::uint32_t m_changeDialogFlags = 0;

 private:
  void Apply();
};

}  // namespace TULM::Modules

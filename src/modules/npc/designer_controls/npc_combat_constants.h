#pragma once
// A placed level entity whose packet overwrites the process-wide tuning of
// NPC combat: hearing ranges and alert values per AI sound type, the alert
// drop, the reaction time, fear and initiative rates, the cover corner and
// strafe settings and the melee supporters' band. It keeps nothing itself;
// the last packet handled wins and nothing restores the values.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/entity.h"

namespace TULM::Modules {

class NPCCombatConstants : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NPCCombatConstants");
  static constexpr std::uint16_t kLinkPriority = 0x4000;
  // Commands of the section (each one float unless said otherwise).
  static constexpr std::uint32_t kCmdFirstRange = 0;         // 2k max, 2k + 1 min of type k + 1
  static constexpr std::uint32_t kCmdFirstAlertValue = 26;   // 26 ... 38: types 1 ... 13
  static constexpr std::uint32_t kCmdAlertDropTime = 39;
  static constexpr std::uint32_t kCmdReactionTime = 40;
  static constexpr std::uint32_t kCmdFearDecreaseTime = 41;
  static constexpr std::uint32_t kCmdInitiativeRiseTime = 42;
  static constexpr std::uint32_t kCmdFrustrationLevel = 43;  // unsigned
  static constexpr std::uint32_t kCmdRightCornerOffset = 44;
  static constexpr std::uint32_t kCmdLeftCornerOffset = 45;
  static constexpr std::uint32_t kCmdCoverStrafeUse = 46;
  static constexpr std::uint32_t kCmdCoverStrafeDistance = 47;
  static constexpr std::uint32_t kCmdSupporterMinDist = 48;
  static constexpr std::uint32_t kCmdSupporterMaxDist = 49;
  // The band the supporters get from a packet that leaves 48 or 49 out.
  static constexpr float kDefaultSupporterMinDist = 3.0f;
  static constexpr float kDefaultSupporterMaxDist = 5.0f;
  // Times below this are taken as it (the reaction time's floor), since
  // the fear and initiative rates divide by them.
  static constexpr float kMinTime = 0.01f;

  explicit NPCCombatConstants(const PXD::CAttributePacket& packet);
  ~NPCCombatConstants() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
};

}  // namespace TULM::Modules

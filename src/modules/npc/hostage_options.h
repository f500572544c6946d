#pragma once
// A hostage situation set up in the world data: the hostage and the taker's
// enemy, the spot the taker backs away to (this entity's own position), the
// standoff's timing and distances, the table that turns the cause of its end
// into an ending, and the messages that tie it to level scripting.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class Sentient;

class HostageOptions : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = 0xAE6E90A7;  // "HostageOptions"
  static constexpr std::uint16_t kEntityFlags = 0x4000;
  static constexpr int kNumEndReasons = 5;
  // End reasons.
  enum : std::uint32_t {
    kReasonEscape = 0,
    kReasonFar = 1,
    kReasonHoldTime = 2,
    kReasonNear = 3,
    kReasonInterrupted = 4,
  };
  // End actions.
  enum : std::uint32_t { kActionBreak = 0, kActionRelease = 1, kActionKill = 2, kActionKnockDown = 3 };
  // Commands of its section.
  enum : std::uint32_t {
    kCmdTargetName = 0,
    kCmdReleaseHostageName = 1,
    kCmdStartMsg = 2,
    kCmdShotBreakMsg = 3,
    kCmdKillMsg = 4,
    kCmdShieldTarget = 5,
    kCmdTargetTarget = 6,
    kCmdMaxHoldTime = 7,
    kCmdLoseShieldProb = 8,
    kCmdFarTargetDist = 9,
    kCmdNearTargetDist = 10,
    kCmdFarTime = 11,
    kCmdShotTime = 12,
    kCmdBackawayDistance = 13,
  };
  static constexpr std::uint32_t kDefaultHoldMs = 30000;
  // A hold of no whole second would end the standoff at once.
  static constexpr std::uint32_t kZeroHoldMs = 800000;
  static constexpr float kDefaultFarDist = 17.0f;
  static constexpr float kDefaultNearDist = 8.0f;
  static constexpr std::uint32_t kDefaultFarMs = 5000;
  static constexpr std::uint32_t kDefaultShotMs = 3000;
  static constexpr float kDefaultBackawayDist = 15.0f;
  static constexpr float kScriptMsgDelaySeconds = 0.1f;
  // The end actions when no options say otherwise.
  static constexpr std::uint32_t kDefaultEndActions[kNumEndReasons] = {kActionBreak, kActionKill, kActionKill,
                                                                       kActionKill, kActionRelease};

  explicit HostageOptions(const PXD::CAttributePacket& packet);
  ~HostageOptions() override;
  HostageOptions(const HostageOptions&) = delete;
  HostageOptions& operator=(const HostageOptions&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void InitEndReason();
  void InitHostageParticipants();
  void SendEventStart();
  void SendEventShotBreak();
  void SendEventKill();

  // Whole seconds of `seconds` in milliseconds, saturating at the u32 range.
  static std::uint32_t WholeSecondsToMs(float seconds);

  std::uint32_t m_uiMaxHostageHoldTime = kDefaultHoldMs;
  float m_fLoseShieldProb = 0.0f;
  float m_fFarTargetDist = kDefaultFarDist;
  float m_fNearTargetDist = kDefaultNearDist;
  std::uint32_t m_uiHostageFarTime = kDefaultFarMs;
  std::uint32_t m_hostageEndActions[kNumEndReasons] = {};
  std::uint32_t m_shotTime = kDefaultShotMs;
  float m_backawayDistance = kDefaultBackawayDist;
  bool m_forceStart = false;
  bool m_releaseEnabled = true;
  PXD::CEventId m_targetName;
  PXD::CEventId m_releaseHostageName;
  PXD::CEventId m_startMsg;
  PXD::CEventId m_killMsg;
  PXD::CEventId m_shotBreakMsg;
  Common::guid128_t m_shieldTarget{0, 0, 0, 0};
  Common::guid128_t m_targetTarget{0, 0, 0, 0};
  SafePtr<Sentient> m_pShield;
  SafePtr<Sentient> m_pTarget;

 private:
  void SendDelayed(const PXD::CEventId& id);
};

}  // namespace TULM::Modules

#pragma once
// Phone messages: a placed message holds one spoken chatter line that
// reaches the player through a payphone. An active message rings once its
// delay has passed and may expire; a passive one waits for the player to pick
// up any phone. The manager holds at most one of each kind, tells payphones
// whether to ring and spaces the rings out. A global service, main thread
// only.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/dialog/cooperative_chatter.h"

namespace TULM::Modules {

class PhoneMessage : public Framework::Base, public CooperativeChatter {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PhoneMessage");
  static constexpr std::uint16_t kActive = 0;
  static constexpr std::uint16_t kPassive = 1;
  static constexpr std::uint32_t kPriority = 2400;
  // Subtitled, positional.
  static constexpr std::uint32_t kFlags = 0x44;

  // Commands of the "PhoneMessage" section.
  enum Command : std::uint32_t {
    kActivateMessage = 0,
    kDeactivateMessage = 1,
    kChatGroup = 2,
    kChatterAsset = 3,
    kType = 4,
    kDelayMinutes = 5,
    kLifetimeMinutes = 6,
    kOutputMessage = 7,
    kPassiveCanRing = 8,
  };

  explicit PhoneMessage(const PXD::CAttributePacket& packet);
  ~PhoneMessage() override;
  PhoneMessage(const PhoneMessage&) = delete;
  PhoneMessage& operator=(const PhoneMessage&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // Says the line at the speaker; 0 without one.
  std::uint32_t Play(Framework::Entity* speaker, const VoiceoverStatusCallbackFunctor& functor);

  PXD::CEventId m_ActivateEvent;
  PXD::CEventId m_DeactivateEvent;
  PXD::CEventId m_OutputEvent;
  Common::guid128_t m_chatterGUID{Common::kClear};
  std::uint16_t m_MessageType = kActive;
  std::uint16_t m_DelayTime = 0;
  std::uint16_t m_Lifetime = 0;
  String m_MessageID;
  bool m_bPassiveMsgCanRing = false;
};

class PhoneMessageManager : public PXD::CEventHandler, public Singleton<PhoneMessageManager> {
 public:
  static constexpr float kRangDelaySeconds = 300.0f;
  static constexpr float kAnsweredDelaySeconds = 900.0f;

  PhoneMessageManager();
  ~PhoneMessageManager() override;
  PhoneMessageManager(const PhoneMessageManager&) = delete;
  PhoneMessageManager& operator=(const PhoneMessageManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  void ActivateMessage(PhoneMessage* msg);
  void DeactivateMessage(PhoneMessage* msg);
  bool ShouldPhoneRing() const;
  void SetPhoneHasRangRingDelay();
  void SetPhoneWasAnsweredRingDelay();
  bool IsPhoneRingBlocked() const;
  static bool InHitMission();
  // The message the player is played, or null.
  PhoneMessage* AnswerPhone();
  std::uint32_t PlayMessage(PhoneMessage* msg, Framework::Entity* speaker, const VoiceoverStatusCallbackFunctor& functor);
  void SendOutputMessage(PhoneMessage* msg);
  // One running tick of simulation time.
  void UpdateDelayTime(float dt);

  PhoneMessage* m_activeMessage = nullptr;
  PhoneMessage* m_passiveMessage = nullptr;
  float m_timeBeforeRing = 0.0f;
  float m_timeBeforeDie = 0.0f;
  bool m_bInfiniteLifetime = false;
  bool m_bPassiveMsgShouldRing = false;
  // Simulation seconds before which no phone rings.
  float m_nextTimePhoneCanRing = 0.0f;
};

}  // namespace TULM::Modules

#pragma once
// Message relays: on their input message they send an output message with a
// payload to one object (by instance id, or back to whoever the incoming
// payload names), to the members of an entity group, or to everyone.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Framework::Modules {

class MessageRelayBase : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("MessageRelayBase");
  static constexpr std::uint8_t kFlagDeliverToInactive = 0x01;
  static constexpr std::uint8_t kFlagReplyToSender = 0x02;
  static constexpr std::uint32_t kNoGroup = 0xFFFFFFFF;

  explicit MessageRelayBase(const PXD::CAttributePacket& packet);
  ~MessageRelayBase() override;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Answers "MessageRelayBase" only; it does not defer to Base.
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // The second names are not used.
  void SetInputMessage(const char* name, const char* second = nullptr);
  void SetOutputMessage(const char* name, const char* second = nullptr);
  void SetGroupName(const char* name);
  // The data entity by instance id, when it answers the entity interface.
  Entity* GetDataEntity() const;
  void SendMessage();

  // A new payload, or null.
  virtual IMsgData* BuildDataMessage() = 0;

  const guid128_t& GetTargetGUID() const { return m_targetGUID; }
  std::uint32_t GetGroupID() const { return m_GroupID; }
  std::uint8_t GetFlags() const { return m_messageRelayBaseFlags; }
  Base* GetOverrideTarget() const { return m_pOverrideTarget.Get(); }

 protected:
  PXD::CEventId m_inputMessage;
  PXD::CEventId m_outputMessage;
  guid128_t m_dataEntityID{TULM::Common::kClear};
  guid128_t m_targetGUID{TULM::Common::kClear};
  SafePtr<Base> m_pOverrideTarget;
  std::uint32_t m_GroupID = kNoGroup;
  std::uint8_t m_messageRelayBaseFlags = 0;
};

class MessageRelay : public MessageRelayBase {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("MessageRelay");

  explicit MessageRelay(const PXD::CAttributePacket& packet);

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // A payload naming the data entity, or null when there is none.
  IMsgData* BuildDataMessage() override;
};

}  // namespace TULM::Framework::Modules

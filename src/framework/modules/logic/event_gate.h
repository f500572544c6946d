#pragma once
// Placed logic gates. The and-gate fires its output once every configured
// input (up to four) has arrived since its last firing or reset; the or-gate
// fires on any configured input and then ignores inputs for a while.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"

namespace TULM::Framework::Modules {

class AndEventGate : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("AndEventGate");

  explicit AndEventGate(const PXD::CAttributePacket& packet);
  ~AndEventGate() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // The input for bit 0x1, 0x2, 0x4 or 0x8; null for any other value.
  const PXD::CEventId* GetInputEvent(std::uint32_t bit) const;

  std::uint32_t GetInputNeededToFire() const { return m_inputNeededToFire; }
  std::uint32_t GetInputEventsTriggered() const { return m_inputEventsTriggered; }
  float GetDelayTime() const { return m_delayTime; }

 protected:
  // Reads the and-gate's own section (class id of "AndEventGate").
  void ReadGateSection(const PXD::CAttributePacket& packet);
  // Sends the output with a payload naming the gate, at once or delayed.
  void Fire();

  PXD::CEventId m_inputEvent01;
  PXD::CEventId m_inputEvent02;
  PXD::CEventId m_inputEvent03;
  PXD::CEventId m_inputEvent04;
  std::uint32_t m_inputNeededToFire = 0;
  std::uint32_t m_inputEventsTriggered = 0;
  float m_delayTime = 0.0f;
  PXD::CEventId m_outputEvent;
  PXD::CEventId m_resetEvent;
};

class OrEventGate : public AndEventGate {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("OrEventGate");

  explicit OrEventGate(const PXD::CAttributePacket& packet);

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  float GetTimeIgnoreInput() const { return m_timeIgnoreInput; }
  std::uint32_t GetReactivateTime() const { return m_reactivateTime; }

 private:
  float m_timeIgnoreInput = 0.0f;
  std::uint32_t m_reactivateTime = 0;
};

}  // namespace TULM::Framework::Modules

#pragma once
// A relay that turns a message into a face-to-face pressure message with an
// amount.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"

namespace TULM::Modules {

// The payload of the pressure message: the amount.
class PressureAmountMsgData : public PXD::IMsgData {
 public:
  explicit PressureAmountMsgData(float amount) : m_amount(amount) {}
  float m_amount = 0.0f;
};

class TriggerF2FPressure : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TriggerF2FPressure");
  enum : std::uint32_t { kCmdPressureChange = 0, kCmdPressureTarget = 1, kCmdPressureAmount = 2 };

  explicit TriggerF2FPressure(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TriggerF2FPressure() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_iMsgPressureChange;
  PXD::CEventId m_iMsgPressureTarget;
  float m_pressureAmount = 0.0f;
};

}  // namespace TULM::Modules

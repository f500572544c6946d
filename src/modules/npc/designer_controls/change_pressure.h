/*
 * Describes a message-driven setter as a message id, a target GUID and three numbers, each filled
 * by its own attribute command.
 */
#pragma once
// A placed object that, on its message, sets an NPC's submission zone and
// pressure (both the current and the starting pressure).
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class ChangePressure : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ChangePressure");
  // Packets are matched by this hash, so the assertion stops the build if a changed string would
  // alter the id.
  static_assert(kClassId == 0x29306BD5);
  static constexpr std::uint32_t kCmdMessage = 0;
  static constexpr std::uint32_t kCmdTargetNPC = 1;
  static constexpr std::uint32_t kCmdSubMin = 2;
  static constexpr std::uint32_t kCmdSubMax = 3;
  static constexpr std::uint32_t kCmdPressure = 4;

  explicit ChangePressure(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~ChangePressure() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new ChangePressure(packet); }
  // The destructor releases the link held through m_targetName, so a copy would release a link it
  // never made.
  ChangePressure(const ChangePressure&) = delete;
  ChangePressure& operator=(const ChangePressure&) = delete;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  PXD::CEventId m_targetName;
  Common::guid128_t m_targetNPC{0, 0, 0, 0};
  // Values for commands the packet leaves out: a zone of 40 to 60 and a pressure of 0.
  float m_subMin = 40.0f;
  float m_subMax = 60.0f;
  float m_pressure = 0.0f;
};

}  // namespace TULM::Modules

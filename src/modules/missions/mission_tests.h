#pragma once
// Two small placed helpers of checkpoint missions: a qualified failure turns
// a message into a failure of the active checkpoint mission (or a hospital
// respawn when it would not return), and the active-mission test routes a
// message by whether a checkpoint mission runs and allows saving.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class QualifiedFailure : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("QualifiedFailure");
  explicit QualifiedFailure(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~QualifiedFailure() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new QualifiedFailure(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  std::uint32_t m_failureStringKey = 0;
};

class TestActiveMission : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestActiveMission");
  enum ActiveMissionTests : std::uint32_t { TEST_MISSION_IS_ACTIVE = 1, TEST_MISSION_SAVE_IS_ALLOWED = 2 };
  explicit TestActiveMission(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TestActiveMission() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new TestActiveMission(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool Passes() const;

  PXD::CEventId m_inputTargetName;
  PXD::CEventId m_successOutputTargetName;
  PXD::CEventId m_failOutputTargetName;
  Common::guid128_t m_missionToTest{0, 0, 0, 0};
  std::uint32_t m_missionTests = 0;
};

}  // namespace TULM::Modules

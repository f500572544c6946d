#pragma once
// Placed script entities that use the game clock: one forces the clock to a
// given time (absolute, or the next occurrence of a reading) when its
// trigger arrives; the other passes its input on to one of two outputs
// depending on whether the game time lies in a window.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "modules/timeofday/time_of_day_manager.h"

namespace TULM::Modules {

class SetTimeOfDay : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("settimeofday");
  // Bit of m_timeOfDayFlags: the next occurrence of the reading instead of the reading itself.
  static constexpr std::uint32_t kFlagNextOccurrence = 0x1;

  explicit SetTimeOfDay(const PXD::CAttributePacket& packet);
  ~SetTimeOfDay() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // The time this entity forces when `now` is the game time.
  TimeOfDayManager::GameTime Target(const TimeOfDayManager::GameTime& now) const;

  PXD::CEventId m_targetName;
  std::int16_t m_year = -1;
  std::int16_t m_day = -1;
  std::int8_t m_hour = -1;
  std::int8_t m_minute = -1;
  std::int8_t m_second = -1;
  std::uint32_t m_timeOfDayFlags = 0;
};

class TestTimeOfDay : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("testtimeofday");

  explicit TestTimeOfDay(const PXD::CAttributePacket& packet);
  ~TestTimeOfDay() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Whether a reading hour × 10000 + minute × 100 + second lies in the window.
  bool InRange(std::uint32_t reading) const;

  std::uint32_t m_timeRangeStart = 0;
  std::uint32_t m_timeRangeEnd = 0;
  PXD::CEventId m_inputTarget;
  PXD::CEventId m_outputTargetInRange;
  PXD::CEventId m_outputTargetNotInRange;
};

}  // namespace TULM::Modules

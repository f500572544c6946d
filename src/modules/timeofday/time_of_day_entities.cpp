// The clock's script entities.
#include "modules/timeofday/time_of_day_entities.h"

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/buildings/building_manager.h"
#include "modules/timeofday/time_of_day_report.h"

namespace TULM::Modules {

namespace {

using GameTime = TimeOfDayManager::GameTime;
using Framework::Modules::ReleaseLinkedId;
using Framework::Modules::ReleaseRegisteredId;
using Framework::Modules::RelinkMsg;
using Framework::Modules::ReplaceRegistration;

// Attribute commands are looked up by these ids, so a changed class name string fails here at
// build time.
static_assert(SetTimeOfDay::kClassId == 0x61857316);
static_assert(TestTimeOfDay::kClassId == 0xF40BCE26);

// Puts an hour into the hhmmss reading that InRange compares: 19:30:05 becomes 19 × 10000 + 30 ×
// 100 + 5 = 193005.
constexpr std::uint32_t kHourReading = 10000;

}  // namespace

// --- SetTimeOfDay ---

SetTimeOfDay::SetTimeOfDay(const PXD::CAttributePacket& packet) : Base(packet) {}

SetTimeOfDay::~SetTimeOfDay() { ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* SetTimeOfDay::MakeNew(const PXD::CAttributePacket& packet) { return new SetTimeOfDay(packet); }

void SetTimeOfDay::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case 1:
        // Narrowing keeps the unset marker: 0xFFFFFFFF turns into -1, which Target reads as a
        // field not asked for. For the byte-sized fields below, 0xFF does the same.
        m_year = static_cast<std::int16_t>(it->GetAs_u32());
        break;
      case 2:
        m_day = static_cast<std::int16_t>(it->GetAs_u32());
        break;
      case 3:
        m_hour = static_cast<std::int8_t>(it->GetAs_u8());
        break;
      case 4:
        m_minute = static_cast<std::int8_t>(it->GetAs_u8());
        break;
      case 5:
        m_second = static_cast<std::int8_t>(it->GetAs_u8());
        break;
      case 6:
        m_timeOfDayFlags = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

GameTime SetTimeOfDay::Target(const GameTime& now) const {
  GameTime out = now;
  // Smallest unit first, so index + 1 is the next larger unit; requested and add below use the
  // same order.
  std::int32_t* fields[5] = {&out.iSec, &out.iMin, &out.iHour, &out.iDay, &out.iYear};
  const std::int32_t requested[5] = {m_second, m_minute, m_hour, m_day, m_year};
  if ((m_timeOfDayFlags & kFlagNextOccurrence) == 0) {
    for (int i = 0; i < 5; ++i) {
      if (requested[i] >= 0) *fields[i] = requested[i];
    }
    return out;
  }
  // k ends as the largest unit asked for, or -1 when none is, in which case the time comes back
  // unchanged.
  int k = -1;
  for (int i = 0; i < 5; ++i) {
    if (requested[i] >= 0) k = i;
  }
  int carry = 5;
  // Once the clock has reached the requested value of unit k, the next larger unit moves on by
  // one. With just hour 6 asked for at day 10, 14:20:00: k = 2 and 14 >= 6, so carry = 3; the hour
  // becomes 6, minute and second 0, and one day is added, giving day 11, 06:00:00. A carry of 5
  // adds nothing, as there is no unit above the year.
  if (k >= 0 && *fields[k] >= requested[k]) carry = k + 1;
  for (int i = k; i >= 0; --i) *fields[i] = requested[i] >= 0 ? requested[i] : 0;
  std::uint32_t add[5] = {0, 0, 0, 0, 0};
  if (carry < 5) {
    add[carry] = 1;
    // AddTime carries onward, so a step from the last day of a year lands on day 0 of the next.
    out.AddTime(add[4], add[3], add[2], add[1], add[0]);
  }
  return out;
}

void SetTimeOfDay::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    // Without a clock there is nothing to set.
    if (TimeOfDayManager* manager = TimeOfDayManager::GetSingletonPtr()) {
      GameTime now;
      manager->GetGameTime(&now);
      const GameTime t = Target(now);
      TimeOfDayReportChannel().Print("SetTimeOfDay: game time forced to day %d %02d:%02d:%02d\n", t.iDay, t.iHour,
                                     t.iMin, t.iSec);
      manager->ForceGameTime(t.iYear, t.iDay, t.iHour, t.iMin, t.iSec);
      BuildingManager::ForceSendAllReopenEvents();
    }
  }
  Base::HandleEvents(msg);
}

// --- TestTimeOfDay ---

TestTimeOfDay::TestTimeOfDay(const PXD::CAttributePacket& packet) : Base(packet) {}

TestTimeOfDay::~TestTimeOfDay() {
  ReleaseLinkedId(*this, m_inputTarget);
  ReleaseRegisteredId(m_outputTargetInRange);
  ReleaseRegisteredId(m_outputTargetNotInRange);
}

PXD::CAttributeHandler* TestTimeOfDay::MakeNew(const PXD::CAttributePacket& packet) { return new TestTimeOfDay(packet); }

void TestTimeOfDay::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_inputTarget, it->GetAs_char_ptr());
        break;
      case 1:
        m_timeRangeStart = it->GetAs_u32() * kHourReading;
        break;
      case 2:
        m_timeRangeEnd = it->GetAs_u32() * kHourReading;
        break;
      case 3:
        ReplaceRegistration(m_outputTargetInRange, it->GetAs_char_ptr());
        break;
      case 4:
        ReplaceRegistration(m_outputTargetNotInRange, it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
}

bool TestTimeOfDay::InRange(std::uint32_t reading) const {
  // Both ends count as inside: for hours 8 to 17, 170000 passes and 170001 does not.
  if (m_timeRangeStart < m_timeRangeEnd) return m_timeRangeStart <= reading && reading <= m_timeRangeEnd;
  // A start later than the end spans midnight: with 22 and 5, 233000 and 40000 pass, 120000 fails.
  // Equal hours, the defaults included, let every reading through.
  return reading >= m_timeRangeStart || reading <= m_timeRangeEnd;
}

void TestTimeOfDay::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_inputTarget)) {
    // Stays false when there is no clock, so the trigger then goes to the not-in-range output.
    bool inRange = false;
    if (TimeOfDayManager* manager = TimeOfDayManager::GetSingletonPtr()) {
      GameTime now;
      manager->GetGameTime(&now);
      inRange = InRange(static_cast<std::uint32_t>(now.iHour) * kHourReading +
                        static_cast<std::uint32_t>(now.iMin) * 100 + static_cast<std::uint32_t>(now.iSec));
    }
    TimeOfDayReportChannel().Print("TestTimeOfDay: %s\n", inRange ? "in range" : "not in range");
    PXD::CEventId& out = inRange ? m_outputTargetInRange : m_outputTargetNotInRange;
    // The incoming payload is handed on as it came; an output that was not set is skipped.
    if (out.IsValid()) PXD::SendMsg(out, msg.pData);
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules

/*
 * Reads a section of tuning commands into the singleton tuning object and hands the values to
 * whoever asks. The handler finds the object through its singleton pointer, so a section that
 * arrives before the object exists is dropped. ReadSection writes just the members whose commands
 * appear, and the rest keep their earlier values. Get falls back to built-in defaults, which
 * spares callers a null check.
 */
#include "modules/sentient/cheap_shot_tunable_data.h"

#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// Ties the literal class id to the hash of the name; changing one without the other stops the
// build.
static_assert(Common::HashString_SDBM("CheapShotTunableData") == CheapShotTunableData::kClassId);

bool CheapShotTunableData::HandleAttributes(std::uint32_t, const Common::guid128_t&, std::uint32_t,
                                            const PXD::CAttributePacket& packet, std::uint32_t operation) {
  CheapShotTunableData* tuning = GetSingletonPtr();
  if (tuning != nullptr && operation <= 1) {
    tuning->ReadSection(packet);
    Sentient::ReportChannel().Print(
        "CheapShotTunableData: read in pass %u: closed %.2f + %.2f s, open %.2f + %.2f s, taken %.2f + %.2f s, "
        "chance %.2f\n",
        operation, tuning->m_timeClosedBaseSec, tuning->m_timeClosedRandomSec, tuning->m_timeAvailableBaseSec,
        tuning->m_timeAvailableRandomSec, tuning->m_timeOccupiedBaseSec, tuning->m_timeOccupiedRandomSec,
        tuning->m_startChanceBase);
  }
  return true;
}

void CheapShotTunableData::ReadSection(const PXD::CAttributePacket& packet) {
  float* const seconds[] = {&m_timeClosedBaseSec,    &m_timeClosedRandomSec,         &m_timeAvailableBaseSec,
                            &m_timeAvailableRandomSec, &m_timeOccupiedBaseSec,       &m_timeOccupiedRandomSec,
                            &m_timeOccupiedIncreaseGrabSec, &m_timeOccupiedIncreaseStrangleSec};
  float* const chances[] = {&m_startChanceBase, &m_startChanceIncreaseGrab, &m_startChanceIncreaseStrangle};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    // The ids index both tables directly, so table order must follow the enum. Command 9 with
    // value 10 lands in chances[1] as 0.10.
    if (id <= kTimeOccupiedIncreaseStrangleSec) {
      *seconds[id] = it->GetAs_f32();
    } else if (id <= kStartChanceIncreaseStranglePercent) {
      // A whole percentage.
      *chances[id - kStartChanceBasePercent] = static_cast<float>(it->GetAs_u32()) / 100.0f;
    } else if (id == kTimeScalerGrab) {
      m_timeScalerGrab = it->GetAs_f32();
    } else if (id == kTimeScalerStrangle) {
      m_timeScalerStrangle = it->GetAs_f32();
    }
  }
}

const CheapShotTuning& CheapShotTunableData::Get() {
  static const CheapShotTuning kDefaults;
  const CheapShotTunableData* tuning = GetSingletonPtr();
  // The defaults live until the program ends, but the other reference is good only while the
  // singleton lives.
  return tuning != nullptr ? static_cast<const CheapShotTuning&>(*tuning) : kDefaults;
}

}  // namespace TULM::Modules

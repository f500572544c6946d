#pragma once
// The level's tuning of opportunistic attacks: how long the cheap-shot
// window stays closed, open and taken, and the chance of taking it, more so
// while the attacked character grabs or strangles someone. The defaults
// hold until the level's tuning object is read.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/singleton.h"

namespace PXD {
class CAttributePacket;
}

namespace TULM::Modules {

struct CheapShotTuning {
  float m_timeClosedBaseSec = 3.0f;
  float m_timeClosedRandomSec = 2.0f;
  float m_timeAvailableBaseSec = 3.0f;
  float m_timeAvailableRandomSec = 2.0f;
  float m_timeOccupiedBaseSec = 2.0f;
  float m_timeOccupiedRandomSec = 2.0f;
  float m_timeOccupiedIncreaseGrabSec = 1.0f;
  float m_timeOccupiedIncreaseStrangleSec = 2.0f;
  float m_startChanceBase = 0.4f;
  float m_startChanceIncreaseGrab = 0.1f;
  float m_startChanceIncreaseStrangle = 0.2f;
  float m_timeScalerGrab = 1.5f;
  float m_timeScalerStrangle = 2.0f;
};

class CheapShotTunableData : public Singleton<CheapShotTunableData>, public CheapShotTuning {
 public:
  static constexpr std::uint32_t kClassId = 0xCAE15A68;  // "CheapShotTunableData"
  // Attribute commands, in the order of the members.
  enum Command : std::uint32_t {
    kTimeClosedBaseSec = 0,
    kTimeClosedRandomSec = 1,
    kTimeAvailableBaseSec = 2,
    kTimeAvailableRandomSec = 3,
    kTimeOccupiedBaseSec = 4,
    kTimeOccupiedRandomSec = 5,
    kTimeOccupiedIncreaseGrabSec = 6,
    kTimeOccupiedIncreaseStrangleSec = 7,
    kStartChanceBasePercent = 8,
    kStartChanceIncreaseGrabPercent = 9,
    kStartChanceIncreaseStranglePercent = 10,
    kTimeScalerGrab = 11,
    kTimeScalerStrangle = 12,
  };

  CheapShotTunableData() = default;
  ~CheapShotTunableData() override = default;
  CheapShotTunableData(const CheapShotTunableData&) = delete;
  CheapShotTunableData& operator=(const CheapShotTunableData&) = delete;

  // The simulation manager's class handler: the section is read in passes
  // 0 and 1 only; unknown commands are skipped. Always handled.
  static bool HandleAttributes(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                               const PXD::CAttributePacket& packet, std::uint32_t operation);
  // The section's commands onto these values.
  void ReadSection(const PXD::CAttributePacket& packet);

  // The level's tuning, or the defaults without it.
  static const CheapShotTuning& Get();
};

}  // namespace TULM::Modules

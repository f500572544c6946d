#pragma once
// A placed chase configuration: the chase it starts when triggered. No chase
// manager drives chases yet, so a trigger is only counted.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class ChaseConfig : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ChaseConfig");

  explicit ChaseConfig(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~ChaseConfig() override = default;
  ChaseConfig(const ChaseConfig&) = delete;
  ChaseConfig& operator=(const ChaseConfig&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new ChaseConfig(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return Base::QueryInterface(interfaceId, out);
  }

  void TriggerChase() { ++m_numTriggers; }
  int m_numTriggers = 0;
};

}  // namespace TULM::Modules

namespace TULM::Vehicles {

// Sent when the hijacked racket truck is destroyed; registered by its
// listeners until the racket trucks send it.
inline PXD::CEventId iMsgTruckHeistTruckDead;

}  // namespace TULM::Vehicles

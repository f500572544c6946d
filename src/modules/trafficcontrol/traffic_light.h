#pragma once
// A placed traffic light: a destructible that joins the level's light
// manager after spawning and leaves it when destroyed. Its lamps follow the
// phase through the model's "SignalState" variable.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/event_id.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/destructible/destructible.h"
#include "modules/trafficcontrol/traffic_light_manager.h"

namespace TULM::Modules {

class TrafficLight : public Destructible {
 public:
  static constexpr std::uint32_t kClassId = 0x42A19A59;  // "TrafficLight"
  static constexpr std::uint32_t kSignalStateVariable = 0x1DAA7589;

  explicit TrafficLight(const PXD::CAttributePacket& packet);
  ~TrafficLight() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // The manager's key: the first two words of the instance id added.
  guid32_t GetKey() const;
  // The at axis of the frame, flat and normalised.
  ZwV3d GetHeading() const;
  void SetVisualState(SignalStatus s);

  // The phase last shown (for a light without a model as well).
  SignalStatus m_shownState = 0;
  std::uint32_t m_visualUpdates = 0;

 private:
  PXD::CEventId m_postSpawn;
};

// The metamodel state kind that traffic-light models contain.
class SignalState : public Framework::NS_MetaModel::State {
 public:
  static constexpr std::uint32_t CLASS_ID() { return 0x1DAA7589; }
  static Framework::NS_MetaModel::State* Factory(const Framework::MM_State& state,
                                                 Framework::MetaModelInstance& instance);
  using Framework::NS_MetaModel::State::State;
};
static_assert(SignalState::CLASS_ID() == Common::HashString_SDBM("SignalState"));
static_assert(TrafficLight::kClassId == Common::HashString_SDBM("TrafficLight"));

}  // namespace TULM::Modules

#pragma once
// The payloads of the news an NPC is sent: streets to avoid, damage, danger
// and pressure heard, hijacks, cars that hit someone, deaths seen, pressure
// applied in view, exploding fuel trucks and voice lines. Each message is
// read only as the record of its own registration.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/msg.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

class NPC;
class Sentient;

// "AvoidStreetEventData*": the entity to keep away from and where it is.
struct AvoidStreetEventData : PXD::IMsgData {
  SafePtr<Framework::Entity> m_pEntity;
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
};

// "iMsgHearDamage": who was heard being hurt (or hurting).
struct HearDamageEventData : PXD::IMsgData {
  SafePtr<Framework::Entity> m_pSource;
};

// "iMsgHearHijack": the car taken.
struct HearHijackEventData : PXD::IMsgData {
  SafePtr<Vehicles::WhiteboxCar> m_pCar;
};

// "iMsgHitByCar": the one hit first, then the other party.
struct HitByCarEventData : PXD::IMsgData {
  SafePtr<Sentient> m_pFirst;
  SafePtr<Sentient> m_pSecond;
};

// The see-death message: the NPC that died, released with the record.
class SeeDeathEventData : public PXD::IMsgData {
 public:
  SeeDeathEventData() = default;
  explicit SeeDeathEventData(NPC* dead);
  ~SeeDeathEventData() override;
  SafePtr<NPC> m_deadNPC;
};

// "Stimulus_HearPressure_MsgData*": the NPC being pressured.
struct Stimulus_HearPressure_MsgData : PXD::IMsgData {
  SafePtr<NPC> m_pNPC;
};

// "iMsgApplyPlayerInViewPressure".
enum InViewPressureType : std::uint32_t { KILL_IN_VIEW = 0, BEATEN_IN_VIEW = 1 };
struct ApplyPlayerInViewPressureData : PXD::IMsgData {
  SafePtr<Sentient> m_pVictim;
  ZwV3d m_Location{0.0f, 0.0f, 0.0f};
  std::uint32_t m_pressureType = KILL_IN_VIEW;
  std::uint8_t m_isInside = 0;
};

// "iMsgFuelTruckExploded": where the truck blew up.
struct FuelTruckExplodedData : PXD::IMsgData {
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
};

// "vox: play": the voice line's name.
struct VoxPlayData : PXD::IMsgData {
  const char* m_line = nullptr;
};

}  // namespace TULM::Modules

// A taxi's offer to an NPC looking for one.
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/pedestrian_state_machine.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"

namespace TULM::Modules {

bool NPC::NoticeTaxi(Vehicles::AICarBehavior& car) { return PedestrianStateMachine::NoticeTaxi(*this, car); }

bool PedestrianStateMachine::NoticeTaxi(NPC& npc, Vehicles::AICarBehavior& car) {
  // The dynamic_cast gives null both when the tree has no machine under this ID and when the one
  // found is of another class, so either way the offer is refused.
  auto* pedestrian = dynamic_cast<PedestrianStateMachine*>(npc.m_smTree.FindStateMachine(kStateMachineID));
  if (pedestrian == nullptr) return false;
  NPCDecisionMaking::EntityOrInterestingObject& target = pedestrian->m_EOITarget;
  // A target already held, entity or object, wins over the taxi: the offer is refused and the
  // looking-for-taxi flag stays set.
  if (target.m_pentity.Get() != nullptr || target.m_pintobj.Get() != nullptr) return false;
  target.SetTarget(&car);
  npc.m_flags2 &= ~NPC::kFlags2LookingForTaxi;
  return true;
}

}  // namespace TULM::Modules

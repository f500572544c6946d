/*
 * Runs a scripted sequence on a vehicle's brain. Attribute packets fill in the settings, and
 * StartSequence resolves the script target to a brain, records it as the target and hands the
 * sequence over. ProcessInPosition then starts the action through that target, Finish closes the
 * sequence, and ProcessPostEndSequence lets the brain set up its state from the settings. Two
 * state bits, in position and started, keep the action from being started repeatedly.
 */
#include "modules/vehicles/vehicle_scripted_sequence.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/simulation_manager.h"
#include "physics/base_vehicle.h"

namespace TULM::Modules {

VehicleScriptedSequence::VehicleScriptedSequence(const PXD::CAttributePacket& packet)
    : ScriptedSequence(packet) {
  // A car's sequence runs its action once unless the data says otherwise.
  m_actionCount = 1;
}

PXD::CAttributeHandler* VehicleScriptedSequence::MakeNew(const PXD::CAttributePacket& packet) {
  return new VehicleScriptedSequence(packet);
}

// The base class reads the packet first; the loop then takes the commands stored under this
// class's ID and ignores unknown ones.
void VehicleScriptedSequence::HandleAttributes(const PXD::CAttributePacket& packet) {
  ScriptedSequence::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_SpeedRegulationType = static_cast<VehicleSpeedRegulationType>(it->GetAs_s32());
        break;
      case 1:
        m_PathingSpeed = it->GetAs_f32() * kMphToGups;
        break;
      case 2:
        m_VehicleScriptedSequenceFlags = it->GetAs_u32();
        break;
      case 3:
        m_InterruptFlags = it->GetAs_u32();
        break;
      case 4:
        m_TargetState = static_cast<BrainType>(it->GetAs_s32());
        break;
      case 5:
        m_RefObj = it->GetAs_PXDGUID();
        break;
      case 6: {
        const float r = it->GetAs_f32();
        // Stored squared for comparison with squared distances: 3 becomes 9, and so does -3.
        m_PositionReachedThresholdSq = r * r;
        break;
      }
      default:
        break;
    }
  }
}

bool VehicleScriptedSequence::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return ScriptedSequence::QueryInterface(interfaceId, out);
}

void VehicleScriptedSequence::StartSequence(bool) {
  // Counted as an activation: Activate itself would start the sequence again.
  ++m_numActivations;
  // The activation has been counted by now, even if no brain is found and nothing starts.
  if (!OKToSetTargetInterface() || m_hScriptTarget.IsClear()) return;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_hScriptTarget) : nullptr;
  // The target is a car (its brain takes the sequence) or a brain.
  VehicleBrain* brain = Framework::_QueryInterface<VehicleBrain>(found, VehicleBrain::kClassId);
  if (brain == nullptr) {
    if (auto* car = Framework::_QueryInterface<Vehicles::BaseVehicle>(found, Vehicles::BaseVehicle::kClassId))
      brain = Framework::_QueryInterface<VehicleBrain>(car->GetAttachedBrain(), VehicleBrain::kClassId);
  }
  if (brain == nullptr) return;
  // The target is recorded before the brain starts, so it is already set if the brain calls back
  // into this sequence.
  SetTargetInterfaceHandle(brain, brain);
  brain->StartScriptedSequence(this, true);
}

void VehicleScriptedSequence::Finish(bool completed) {
  // Done ends the sequence on the brain and sets its next type.
  if (completed) {
    if (IScriptedSequenceTarget* target = GetTarget()) target->EndScriptedSequence(this);
  }
  Done(completed);
  // With bit 0 set, clearing both bits lets a later ProcessInPosition start the action again.
  if ((m_settingsFlags & 0x1u) != 0) m_actionStateFlags &= ~(kActionStateInPosition | kActionStateStarted);
}

void VehicleScriptedSequence::ProcessPostEndSequence() {
  if (m_pTargetBase.Get() == nullptr) return;
  if (auto* brain = Framework::_QueryInterface<VehicleBrain>(m_pTargetBase.Get(), VehicleBrain::kClassId))
    brain->SetupAIState(*this);
}

void VehicleScriptedSequence::ProcessInPosition() {
  if ((m_actionStateFlags & kActionStateInPosition) == 0) {
    m_actionStateFlags |= kActionStateInPosition;
    m_actionStateFlags &= ~kActionStateStarted;
  }
  if ((m_actionStateFlags & kActionStateStarted) != 0) return;
  // Set before the target is called, so a nested call returns above. It also stays set when there
  // is no target, so later calls do not retry.
  m_actionStateFlags |= kActionStateStarted;
  if (IScriptedSequenceTarget* target = GetTarget()) target->StartScriptedSequenceAction(this);
}

// On false, out is left untouched: the reference is clear, cannot be found as an entity, or has no
// matrix.
bool VehicleScriptedSequence::GetReferenceTagPositionAngles(ZwMatrix& out) const {
  if (m_RefObj.IsClear()) return false;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_RefObj) : nullptr;
  const auto* entity = Framework::_QueryInterface<Framework::Entity>(found, Framework::Entity::kClassId);
  if (entity == nullptr || entity->GetMatrix() == nullptr) return false;
  out = *entity->GetMatrix();
  return true;
}

}  // namespace TULM::Modules

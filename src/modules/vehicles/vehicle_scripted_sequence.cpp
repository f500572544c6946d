#include "modules/vehicles/vehicle_scripted_sequence.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/simulation_manager.h"
#include "physics/base_vehicle.h"

namespace TULM::Modules {

namespace {

// The scripted sequence's own section and the commands the car's sequence reads.
constexpr std::uint32_t kScriptedSequenceSection = ScriptedSequence::kClassId;
constexpr std::uint32_t kCmdScriptTarget = 3, kCmdActionAnim = 4, kCmdIdleAnim = 5, kCmdWaitAnim = 7,
                        kCmdMoveToType = 9, kCmdSettings = 11, kCmdActionCount = 12;

std::int32_t AnimHash(const PXD::CAttributeCommand& command) {
  const char* name = command.GetAs_char_ptr();
  return name[0] != '\0' ? static_cast<std::int32_t>(Common::HashString_SDBM(name)) : 0;
}

}  // namespace

VehicleScriptedSequence::VehicleScriptedSequence(const PXD::CAttributePacket& packet)
    : ScriptedSequence(packet) {
  _zwMatrixSetIdentity(&m_rotation);
}

PXD::CAttributeHandler* VehicleScriptedSequence::MakeNew(const PXD::CAttributePacket& packet) {
  return new VehicleScriptedSequence(packet);
}

void VehicleScriptedSequence::HandleAttributes(const PXD::CAttributePacket& packet) {
  ScriptedSequence::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, Framework::Entity::kSystemCommandsClassId); !it.IsFinished();
       ++it) {
    if (it->GetCommandId() != 1) continue;
    ZwMatrix m;
    it->GetMatrix_Orthonormalized(m);
    m_position = m.pos;
    m.pos = ZwV3d{0.0f, 0.0f, 0.0f};
    m_rotation = m;
  }
  for (PXD::CAttributeCommandIterator it(packet, kScriptedSequenceSection); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdScriptTarget:
        m_hScriptTarget = it->GetAs_PXDGUID();
        break;
      case kCmdActionAnim:
        m_actionAnimationString = AnimHash(*it);
        break;
      case kCmdIdleAnim:
        m_idleAnimationString = AnimHash(*it);
        break;
      case kCmdWaitAnim:
        m_waitAnimationString = AnimHash(*it);
        break;
      case kCmdMoveToType: {
        const std::uint32_t n = it->GetAs_u32();
        m_nMoveToType = n < 32 ? (1u << n) : 0u;
        break;
      }
      case kCmdSettings:
        m_settingsFlags = it->GetAs_u32();
        break;
      case kCmdActionCount:
        m_actionCount = it->GetAs_s32();
        break;
      default:
        break;
    }
  }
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
  SetTargetInterfaceHandle(brain, brain);
  brain->StartScriptedSequence(this, true);
}

void VehicleScriptedSequence::Finish(bool completed) {
  // Done ends the sequence on the brain and sets its next type.
  if (completed) {
    if (IScriptedSequenceTarget* target = GetTarget()) target->EndScriptedSequence(this);
  }
  Done(completed);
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
  m_actionStateFlags |= kActionStateStarted;
  if (IScriptedSequenceTarget* target = GetTarget()) target->StartScriptedSequenceAction(this);
}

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

#include "modules/npc/npc.h"

#include <new>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/baseservice/quillmoor_base_services.h"

namespace TULM::Modules {

namespace {

using Q = QuillmoorBaseServices;
constexpr unsigned int kNPCCategories[] = {Q::kNPCEntityTick, Q::kNPCAnimation, Q::kNPCCharacter,
                                           Q::kPedestrianStateMachines};

StateMachineSys::StateMachine* MakeIdleMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new Framework::InterruptableStateMachine(tableId, params);
}

// The idle table, built and registered once.
std::uint32_t IdleTable() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return 0;
  const std::uint32_t id = StateMachineSys::StateMachineManager::GetStateTableIDFromName(NPC::kIdleTableName);
  if (manager->GetStateTableFromID(id) != nullptr) return id;
  Framework::SMBuilder builder(NPC::kIdleTableName, manager->GetStateMachineAllocator());
  if (builder.AddState("idle", -1) == nullptr ||
      !builder.CompileAndRegister(Framework::InterruptableStateMachine::kStateMachineID, &MakeIdleMachine,
                                  NPC::kIdleTableName))
    return 0;
  return id;
}

}  // namespace

NPC::NPC(const PXD::CAttributePacket& packet) : Sentient(packet, 0, kInventoryCapacity) {
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    for (unsigned int c : kNPCCategories) services->AddBase(c, *this);
}

NPC::~NPC() {
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    for (unsigned int c : kNPCCategories) services->RemoveBase(c, *this);
}

bool NPC::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return Sentient::QueryInterface(interfaceId, out);
}

void NPC::InitStateMachine() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  const std::uint32_t table = IdleTable();
  if (manager == nullptr || table == 0) return;
  StateMachineSys::StateMachineParams params{Framework::InterruptableStateMachine::kStateMachineID};
  StateMachineSys::StateMachine* root =
      manager->CreateStateMachine(Framework::InterruptableStateMachine::kStateMachineID, table, &params);
  if (root != nullptr) m_smTree.Insert(reinterpret_cast<StateMachineSys::Context>(this), 0.0f, root, nullptr, true);
}

void NPC::IncreasePressure(float value, bool, bool) { m_pressureChanges.push_back(value); }
void NPC::DecreasePressure(float value, bool) { m_pressureChanges.push_back(-value); }

PXD::CAttributeHandler* NPC::MakeNew(const PXD::CAttributePacket& packet) { return new NPC(packet); }

PXD::CAttributeHandler* CombatNPC::MakeNew(const PXD::CAttributePacket& packet) { return new CombatNPC(packet); }

bool CombatNPC::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return NPC::QueryInterface(interfaceId, out);
}

PXD::CAttributeHandler* LawOfficer::MakeNew(const PXD::CAttributePacket& packet) { return new LawOfficer(packet); }

bool LawOfficer::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return CombatNPC::QueryInterface(interfaceId, out);
}

}  // namespace TULM::Modules

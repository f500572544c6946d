#include "modules/npc/npc.h"

#include <new>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/npc_f2f_sm.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"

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
  // A talk with the player interrupts the idle; its end brings it back.
  if (!NPCF2FSM::BuildStateMachine()) return 0;
  Framework::SMBuilder builder(NPC::kIdleTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* idle = builder.AddState("idle", -1);
  if (idle == nullptr) return 0;
  idle->AddIntEnterMessage(Framework::InterruptableStateMachine::kMsgAddInterruptsHandled,
                           NPCF2FSM::kInterruptStart | NPCF2FSM::kInterruptEnd, 0);
  idle->AddIntTransition("f2f", Framework::InterruptableStateMachine::kTestInterruptConsumed, NPCF2FSM::kInterruptStart, 0);
  Framework::SMBuilderState* f2f = builder.AddState("f2f", -1);
  if (f2f == nullptr) return 0;
  f2f->AddChild(NPCF2FSM::kTableName, true);
  f2f->AddIntTransition("idle", Framework::InterruptableStateMachine::kTestInterruptConsumed, NPCF2FSM::kInterruptEnd, 0);
  if (!builder.CompileAndRegister(Framework::InterruptableStateMachine::kStateMachineID, &MakeIdleMachine,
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
  // A lock held or asked for by a character that is gone would block every
  // other conversation.
  if (DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr()) trees->CancelLockRequest(this);
}

void NPC::SetDialogTree(const char* streamName) {
  DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr();
  if (trees != nullptr && !m_dialogTreeStreamName.empty()) trees->RequestDialogTreeUnload(m_dialogTreeStreamName, this);
  m_dialogTreeStreamName = streamName != nullptr ? streamName : "";
  if (trees != nullptr && !m_dialogTreeStreamName.empty()) trees->RequestDialogTreeLoad(m_dialogTreeStreamName, this, false);
}

void NPC::RequestDialogTreeLoad(bool lock) {
  DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr();
  if (trees != nullptr && !m_dialogTreeStreamName.empty()) trees->RequestDialogTreeLoad(m_dialogTreeStreamName, this, lock);
}

void NPC::UnlockDialogTree() {
  if (DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr()) trees->Unlock(this);
}

bool NPC::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return Sentient::QueryInterface(interfaceId, out);
}

void NPC::SpawnScriptedSMChild(ScriptedSequence* seq, bool) {
  if (seq == nullptr) return;
  SetScriptedSequence(&seq->GetInstanceId());
  m_scriptedSequenceTargetFlags.mFlags |= kSequenceQueued;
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

void CombatNPC::HireCrew(bool, bool) {
  m_isHiredCrew = true;
  if (Player* player = GetFirstPlayer()) player->SetHiredCrew(this);
}

void CombatNPC::SuspendCrew() {
  m_isHiredCrew = false;
  if (Player* player = GetFirstPlayer()) player->SetSuspendedHiredCrew(this);
}

void CombatNPC::DismissCrew() {
  m_isHiredCrew = false;
  if (Player* player = GetFirstPlayer()) player->RemoveHiredCrew(this);
}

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

namespace TULM::Modules {

namespace {

// A score value of the score document, or its default without one.
float ScoreOr(std::uint32_t name, float fallback) {
  float value = fallback;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
    if (!scores->GetScoreValue(name, value)) value = fallback;
  }
  return value;
}

}  // namespace

float NPC::GetPlayerRespectLevel() { return ScoreOr(0xC96BA6EB, 0.0f); }
float NPC::GetMaxRespectLevel() { return ScoreOr(0x8A813F90, 50.0f); }

bool NPC::IsF2Fexception() const {
  const std::uint32_t category = GetF2FCategory();
  if ((category & kF2FCatAlwaysException) != 0) return true;
  if ((category & kF2FCatExceptionWhenPressured) != 0) return IsPressured();
  return IsHiredCrew();
}

std::uint32_t NPC::LookupF2FCategoryActionButtonName(const NPC* npc) {
  if (npc == nullptr) return 0;
  if ((npc->m_PXDflags.mFlags & kPXDFlagPlainF2FPrompt) != 0) return 0x8562F6CE;
  const std::uint32_t word = npc->GetF2FCategory();
  // The first row whose bits the category holds gives the prompt. No
  // building is controlled by the player's family yet.
  if ((word & 0x451261FF) != 0) return 0x8562F6CE;
  if ((word & 0x10000E00) != 0) return 0x8562F6CF;
  if ((word & 0x1000) != 0) return 0x8562F6D2;
  if ((word & 0x10000) != 0) return 0x8562F6D3;
  if ((word & 0x40000) != 0) return 0x868A38C7;
  if ((word & 0x200000) != 0) return npc->IsPressured() ? 0x8563F70F : 0x8562F6D5;
  if ((word & 0x400000) != 0) return 0x8562F6D6;
  if ((word & 0x800000) != 0) return 0x8563F70C;
  if ((word & 0x8000) != 0) return 0x8563F70D;
  if ((word & 0x80000) != 0) return 0x8562F6D1;
  if ((word & 0x80000000u) != 0) return 0x8562F6CE;
  if ((word & 0x08000000) != 0) return npc->IsHiredCrew() || npc->IsResponseTeamCrew() ? 0x8562F6CE : 0xCA4C312B;
  if ((word & 0x20000000) != 0) return 0x8562F6D3;
  return 0;
}

}  // namespace TULM::Modules

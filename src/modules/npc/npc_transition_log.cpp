/*
 * Prints the state changes of NPC machines, telling an NPC's machine from other owners' by looking
 * its context up in a map. Register and Unregister keep that map whether or not the log is on, so
 * NPCs registered before Enable are reported too. Enable installs OnStateChange as the state
 * machines' hook; a change then passes the enabled flag, the map lookup and the table name before
 * its line is printed.
 */
#include "modules/npc/npc_transition_log.h"

#include <cstdio>
#include <unordered_map>

#include "framework/core/statemachine/state_machine.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {

using StateMachineSys::Context;

// Whether the log is on: another log may have chained its own hook in
// front of this one's, which then still reports.
bool g_enabled = false;

// Being local to the function, the map is built on first use, even if that use comes during static
// initialization elsewhere.
std::unordered_map<Context, NPC*>& Known() {
  static std::unordered_map<Context, NPC*> known;
  return known;
}

// The key is the address of the NPC's Sentient part, which can differ from the NPC pointer's own
// value under multiple inheritance. The hook finds an NPC only if the context it is handed is this
// same number.
Context ContextOf(NPC& npc) { return reinterpret_cast<Context>(static_cast<Sentient*>(&npc)); }

const char* TableName(std::uint32_t tableId) {
  StateMachineSys::StateMachineManager* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  const StateMachineSys::StateTable* table = manager != nullptr ? manager->GetStateTableFromID(tableId) : nullptr;
  return table != nullptr && table->m_pName != nullptr ? table->m_pName : nullptr;
}

// Common states come first in the index: with N of them, state N + 1 reads kOwnStateNames[1].
// Nothing is bounds-checked here, so the caller must keep the state below kNumStates.
const char* CombatRootStateName(std::uint32_t state) {
  constexpr auto common = static_cast<std::uint32_t>(NPCStateMachine::kNumCommonStates);
  return state < common ? NPCStateMachine::kCommonStateNames[state]
                        : CombatNPCStateMachine::kOwnStateNames[state - common];
}

void OnStateChange(Context context, const StateMachineSys::StateMachine& sm, std::uint32_t from, std::uint32_t to) {
  if (!g_enabled) return;
  const auto it = Known().find(context);
  if (it == Known().end()) return;
  const std::uint32_t id = it->second->GetUID();
  const char* name = TableName(sm.GetStateTableID());
  // Declared outside the if because name may point into it until the line is printed.
  char unnamed[16];
  if (name == nullptr) {
    std::snprintf(unnamed, sizeof unnamed, "%08X", sm.GetStateTableID());
    name = unnamed;
  }
  // Tested first because kNoState is not a real state index and must not be printed as one.
  if (from == StateMachineSys::kNoState) {
    NPCTransitionLog::ReportChannel().Print("NPC %08x: %s starts\n", id, name);
  } else if (sm.GetStateMachineID() == CombatNPCStateMachine::kStateMachineID &&
             from < static_cast<std::uint32_t>(CombatNPCStateMachine::kNumStates) &&
             to < static_cast<std::uint32_t>(CombatNPCStateMachine::kNumStates)) {
    // The combat root's states by name too.
    NPCTransitionLog::ReportChannel().Print("NPC %08x: %s %u -> %u (%s -> %s)\n", id, name, from, to,
                                            CombatRootStateName(from), CombatRootStateName(to));
  } else {
    NPCTransitionLog::ReportChannel().Print("NPC %08x: %s %u -> %u\n", id, name, from, to);
  }
}

}  // namespace

KZ::Core::Debug::Channel& NPCTransitionLog::ReportChannel() {
  static KZ::Core::Debug::Channel channel("NPCTransitions");
  return channel;
}

void NPCTransitionLog::Enable() {
  g_enabled = true;
  StateMachineSys::SetStateChangeHook(&OnStateChange);
}
void NPCTransitionLog::Disable() {
  g_enabled = false;
  if (StateMachineSys::GetStateChangeHook() == &OnStateChange) StateMachineSys::SetStateChangeHook(nullptr);
}
bool NPCTransitionLog::IsEnabled() { return g_enabled; }

void NPCTransitionLog::Register(NPC& npc) { Known()[ContextOf(npc)] = &npc; }
void NPCTransitionLog::Unregister(NPC& npc) {
  const auto it = Known().find(ContextOf(npc));
  // An NPC that was not registered, or was already removed, leaves the map as it is.
  if (it != Known().end() && it->second == &npc) Known().erase(it);
}

}  // namespace TULM::Modules

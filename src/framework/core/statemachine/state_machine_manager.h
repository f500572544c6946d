#pragma once
// The registry of state tables and of the factories of state-machine classes,
// and the allocator that machines and compiled tables come from.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/statemachine/state_machine.h"
#include "platform/allocator/allocator.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::StateMachineSys {

using StateMachineFactoryFn = StateMachine* (*)(std::uint32_t tableId, StateMachineParams* params);

class StateMachineManager : public Singleton<StateMachineManager> {
 public:
  // Room the global services create the manager with.
  static constexpr std::uint32_t kDefaultNumTables = 512;
  static constexpr std::uint32_t kDefaultNumFactories = 512;

  // Takes a reference on the allocator for the manager's lifetime.
  StateMachineManager(KZ::Allocator::IAllocator* stateMachineAllocator, std::uint32_t numFactories = kDefaultNumFactories,
                      std::uint32_t numTables = kDefaultNumTables);
  ~StateMachineManager() override;
  StateMachineManager(const StateMachineManager&) = delete;
  StateMachineManager& operator=(const StateMachineManager&) = delete;

  // Stores the table, replacing an entry of the same id (its count restarts at
  // 0). A replaced block the manager owns stays allocated until
  // DeRegisterAllStateTables, since machines may still run on it.
  bool RegisterStateTable(std::uint32_t tableId, std::uint32_t smClassId, const State* const* states, const char* name,
                          bool managerOwnsStates);
  bool RegisterFactoryFn(std::uint32_t smClassId, StateMachineFactoryFn factory);
  static std::uint32_t GetStateTableIDFromName(const char* name);
  StateTable* GetStateTableFromID(std::uint32_t tableId) const;
  // Whether the manager has a table of that name (false without a manager):
  // the builders register their tables once.
  static bool IsStateTableRegistered(const char* name);
  StateMachineFactoryFn GetFactoryFromID(std::uint32_t smClassId) const;
  // Null for an unknown table or class.
  StateMachine* CreateStateMachine(std::uint32_t smClassId, std::uint32_t tableId, StateMachineParams* params);
  StateMachine* CreateStateMachineFromTableID(std::uint32_t tableId, StateMachineParams* params);
  void DeRegisterAllStateTables();

  KZ::Allocator::IAllocator* GetStateMachineAllocator() const { return m_pStateMachineAllocator; }
  std::uint32_t GetNumStateTables() const;
  std::uint32_t GetNumFactories() const;
  static KZ::Core::Debug::Channel& ReportChannel();

 private:
  struct Containers;

  KZ::Allocator::IAllocator* m_pStateMachineAllocator;
  std::uint32_t m_allocationNumber = 0;
  Containers* m_pContainers = nullptr;
};

}  // namespace TULM::StateMachineSys

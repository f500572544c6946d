/*
 * Keeps the registry from which state machines are made: one map from table id to state table, one
 * from class id to factory function. Creating a machine looks up its table, takes the class id
 * from it, calls that class's factory and numbers the result. Map nodes come from a pooled
 * allocator that falls back on the state-machine allocator. Running machines hold bare pointers
 * into state blocks, so a manager-owned block that gets replaced is put on a retired list and
 * freed only when the tables are deregistered.
 */
#include "framework/core/statemachine/state_machine_manager.h"

#include <functional>
#include <map>
#include <new>
#include <utility>

#include "foundation/hash.h"
#include "foundation/std_allocator.h"
#include "framework/core/memory/fast_pool.h"
#include "platform/debug/debug_channel.h"

namespace TULM::StateMachineSys {
namespace {

constexpr KZ::TagValuePair kNoTags{};

// Map nodes from a pool group sized at construction; requests the pools
// cannot serve go to the state-machine allocator.
class NodeAllocator : public KZ::Allocator::IAllocator {
 public:
  NodeAllocator(KZ::Allocator::IAllocator* backing, const Framework::FastPoolGroup::PoolSpec* poolDescs, int numPools)
      : m_pBacking(backing) {
    m_regionSize = Framework::FastPoolGroup::GetRequiredMemorySize(poolDescs, numPools);
    m_pRegion = m_pBacking->Alloc(m_regionSize, KZ::TagValuePair{KZ::kTagAlignment, 16});
    // Built inside this object's own storage, so the group needs no further allocation. If the
    // region could not be had, m_pGroup stays null and requests go to the backing allocator.
    if (m_pRegion != nullptr) m_pGroup = new (m_groupStorage) Framework::FastPoolGroup(m_pRegion, m_regionSize, poolDescs, numPools);
  }
  ~NodeAllocator() override {
    // The group works inside the region, so it is destroyed before the region is given back.
    if (m_pGroup != nullptr) m_pGroup->~FastPoolGroup();
    if (m_pRegion != nullptr) m_pBacking->Free(m_pRegion, m_regionSize);
  }
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    if (m_pGroup != nullptr)
      if (void* p = m_pGroup->Alloc(size)) return p;
    return m_pBacking->Alloc(size, tags);
  }
  void Free(void* p, std::size_t size) override {
    if (p == nullptr) return;
    const auto* region = static_cast<const unsigned char*>(m_pRegion);
    const auto* at = static_cast<const unsigned char*>(p);
    // The address tells who served the block. With a region at 0x1000 of size 0x200, 0x11F0 goes
    // back to the pools and 0x1200, one past the end, to the backing allocator.
    if (m_pGroup != nullptr && at >= region && at < region + m_regionSize) {
      m_pGroup->Free(p);
    } else {
      m_pBacking->Free(p, size);
    }
  }
  // Owned by the manager's containers, which outlive every map using it.
  int AddRef() override { return ++m_refs; }
  // Reaching zero deletes nothing, because this object is a member of Containers and ends with it.
  int Release() override { return --m_refs; }

 private:
  KZ::Allocator::IAllocator* m_pBacking;
  void* m_pRegion = nullptr;
  std::uint32_t m_regionSize = 0;
  Framework::FastPoolGroup* m_pGroup = nullptr;
  alignas(Framework::FastPoolGroup) unsigned char m_groupStorage[sizeof(Framework::FastPoolGroup)];
  int m_refs = 1;
};

template <typename V>
using IdMap = std::map<std::uint32_t, V, std::less<std::uint32_t>,
                       Common::STLIAllocatorAdapter<std::pair<const std::uint32_t, V>>>;

// A map node on either standard library: three links and a colour word
// before the value.
template <typename V>
constexpr std::uint32_t NodeSize() {
  // Rounded up to a multiple of 16. With 8-byte pointers a StateTable takes 32 bytes and its pair
  // with the id 40, so 32 + 40 = 72 becomes 80.
  return static_cast<std::uint32_t>((4 * sizeof(void*) + sizeof(std::pair<const std::uint32_t, V>) + 15) & ~15u);
}

}  // namespace

struct StateMachineManager::Containers {
  // A replaced state block the manager owns, kept until all tables go.
  struct RetiredBlock {
    const State* const* states;
    RetiredBlock* next;
  };

  // The 2 must match the length of the poolDescs array built in the manager's constructor.
  Containers(KZ::Allocator::IAllocator* backing, const Framework::FastPoolGroup::PoolSpec* poolDescs)
      : nodes(backing, poolDescs, 2), m_pFactoryContainer(&nodes), m_pTableContainer(&nodes) {}

  // Declared before the maps so that it is destroyed after them; their destructors still hand
  // nodes back to it.
  NodeAllocator nodes;
  IdMap<StateMachineFactoryFn> m_pFactoryContainer;
  IdMap<StateTable> m_pTableContainer;
  RetiredBlock* retired = nullptr;
};

KZ::Core::Debug::Channel& StateMachineManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("StateMachine");
  return channel;
}

// Without an allocator, or without memory for the containers, the manager stays usable but empty:
// registering returns false and lookups return null.
StateMachineManager::StateMachineManager(KZ::Allocator::IAllocator* stateMachineAllocator,
                                         std::uint32_t numFactories, std::uint32_t numTables)
    : m_pStateMachineAllocator(stateMachineAllocator) {
  if (m_pStateMachineAllocator == nullptr) return;
  m_pStateMachineAllocator->AddRef();
  // Each pool is asked for one block more than the caller's count, so numTables = 100 requests
  // 101. The counts are no hard limit, since NodeAllocator turns to the backing allocator when a
  // pool returns null.
  const Framework::FastPoolGroup::PoolSpec poolDescs[2] = {
      {NodeSize<StateMachineFactoryFn>(), 16, numFactories + 1},
      {NodeSize<StateTable>(), 16, numTables + 1},
  };
  void* memory = m_pStateMachineAllocator->Alloc(sizeof(Containers), KZ::TagValuePair{KZ::kTagAlignment, 16});
  if (memory == nullptr) {
    ReportChannel().Print("StateMachineManager: no memory for the table registry\n");
    return;
  }
  m_pContainers = new (memory) Containers(m_pStateMachineAllocator, poolDescs);
}

// The allocator reference is released last, because freeing the state blocks, the pool region and
// the containers all goes through it.
StateMachineManager::~StateMachineManager() {
  if (m_pContainers != nullptr) {
    DeRegisterAllStateTables();
    m_pContainers->~Containers();
    m_pStateMachineAllocator->Free(m_pContainers, sizeof(Containers));
    m_pContainers = nullptr;
  }
  if (m_pStateMachineAllocator != nullptr) m_pStateMachineAllocator->Release();
}

// Registering a known id replaces its table and still returns true. The name and states are kept
// as pointers, so both must outlive the table.
bool StateMachineManager::RegisterStateTable(std::uint32_t tableId, std::uint32_t smClassId,
                                             const State* const* states, const char* name, bool managerOwnsStates) {
  if (m_pContainers == nullptr) return false;
  StateTable table{states, tableId, smClassId, name,
                   managerOwnsStates ? StateTable::kManagerOwnsStates : StateTable::kCallerOwnsStates, 0};
  auto& tables = m_pContainers->m_pTableContainer;
  auto it = tables.find(tableId);
  if (it == tables.end()) {
    tables.emplace(tableId, table);
    return true;
  }
  const StateTable& old = it->second;
  // Machines already running keep their pointer to the old states, so the block is recorded
  // instead of freed. The same array registered again is left out, as it would otherwise be freed
  // twice: through the table and through the retired list.
  if (old.m_flags == StateTable::kManagerOwnsStates && old.m_pStateArr != nullptr && old.m_pStateArr != states) {
    void* memory = m_pStateMachineAllocator->Alloc(sizeof(Containers::RetiredBlock), kNoTags);
    if (memory != nullptr) {
      m_pContainers->retired = new (memory) Containers::RetiredBlock{old.m_pStateArr, m_pContainers->retired};
    } else {
      // Without room to remember it, the old block is left allocated rather
      // than freed under machines that may still run on it.
      ReportChannel().Print("StateMachineManager: replaced table 0x%08X kept without record\n", tableId);
    }
  }
  // Must follow the retirement above, since old refers to this same entry. Overwriting in place
  // keeps the entry's address and sets its reference count to 0.
  it->second = table;
  return true;
}

// A later factory for the same class replaces the earlier one and affects only machines created
// from then on.
bool StateMachineManager::RegisterFactoryFn(std::uint32_t smClassId, StateMachineFactoryFn factory) {
  if (m_pContainers == nullptr) return false;
  m_pContainers->m_pFactoryContainer.insert_or_assign(smClassId, factory);
  return true;
}

std::uint32_t StateMachineManager::GetStateTableIDFromName(const char* name) {
  return name != nullptr ? Common::HashString_SDBM(name) : 0;
}

// Finds only tables registered under the hash of their name; one registered under some other id is
// not found this way.
bool StateMachineManager::IsStateTableRegistered(const char* name) {
  const StateMachineManager* manager = GetSingletonPtr();
  return manager != nullptr && manager->GetStateTableFromID(GetStateTableIDFromName(name)) != nullptr;
}

// The pointer leads into the map entry, which stays at its address while other tables are added,
// until the tables are deregistered. Machines change m_refCount through it.
StateTable* StateMachineManager::GetStateTableFromID(std::uint32_t tableId) const {
  if (m_pContainers == nullptr) return nullptr;
  auto it = m_pContainers->m_pTableContainer.find(tableId);
  return it != m_pContainers->m_pTableContainer.end() ? &it->second : nullptr;
}

StateMachineFactoryFn StateMachineManager::GetFactoryFromID(std::uint32_t smClassId) const {
  if (m_pContainers == nullptr) return nullptr;
  auto it = m_pContainers->m_pFactoryContainer.find(smClassId);
  return it != m_pContainers->m_pFactoryContainer.end() ? it->second : nullptr;
}

StateMachine* StateMachineManager::CreateStateMachine(std::uint32_t smClassId, std::uint32_t tableId,
                                                      StateMachineParams* params) {
  StateMachineFactoryFn factory = GetFactoryFromID(smClassId);
  // The table is checked before the factory is called, so a machine built for this id finds its
  // states in its constructor.
  if (factory == nullptr || GetStateTableFromID(tableId) == nullptr) {
    ReportChannel().Print("StateMachineManager: no machine of class 0x%08X for table 0x%08X\n", smClassId, tableId);
    return nullptr;
  }
  StateMachine* sm = factory(tableId, params);
  // A factory that returns null uses up no number.
  if (sm != nullptr) sm->m_allocNumber = ++m_allocationNumber;
  return sm;
}

StateMachine* StateMachineManager::CreateStateMachineFromTableID(std::uint32_t tableId, StateMachineParams* params) {
  StateTable* table = GetStateTableFromID(tableId);
  if (table == nullptr) {
    ReportChannel().Print("StateMachineManager: unknown table 0x%08X\n", tableId);
    return nullptr;
  }
  return CreateStateMachine(table->m_smClassID, tableId, params);
}

// Reference counts are not consulted, so machines running on manager-owned states must be gone
// before this is called. Arrays owned by the caller are left alone.
void StateMachineManager::DeRegisterAllStateTables() {
  if (m_pContainers == nullptr) return;
  for (auto& [id, table] : m_pContainers->m_pTableContainer) {
    if (table.m_flags == StateTable::kManagerOwnsStates && table.m_pStateArr != nullptr)
      m_pStateMachineAllocator->Free(const_cast<State**>(table.m_pStateArr), 0);
  }
  m_pContainers->m_pTableContainer.clear();
  while (Containers::RetiredBlock* block = m_pContainers->retired) {
    // The list head moves on before the block is freed, because next is stored inside it.
    m_pContainers->retired = block->next;
    m_pStateMachineAllocator->Free(const_cast<State**>(block->states), 0);
    m_pStateMachineAllocator->Free(block, sizeof(Containers::RetiredBlock));
  }
}

// Counts distinct ids, so replacing a table leaves the number unchanged.
std::uint32_t StateMachineManager::GetNumStateTables() const {
  return m_pContainers != nullptr ? static_cast<std::uint32_t>(m_pContainers->m_pTableContainer.size()) : 0;
}

std::uint32_t StateMachineManager::GetNumFactories() const {
  return m_pContainers != nullptr ? static_cast<std::uint32_t>(m_pContainers->m_pFactoryContainer.size()) : 0;
}

}  // namespace TULM::StateMachineSys

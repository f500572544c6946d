#pragma once
// Declares a state table in code and compiles it into one contiguous block in
// the state-machine core's run-time format, registered with the manager. A
// builder lives on the stack of its build function; the names it is given
// (table, states, destinations, children) must outlive it.
#include <cstdint>
#include <vector>

#include "foundation/std_allocator.h"
#include "framework/core/statemachine/state_machine.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {

// Type ids of the data records a compiled table carries.
inline constexpr std::uint32_t kSMDataTypeInt = 0x3AFD3141;
inline constexpr std::uint32_t kSMDataTypeFloat = 0x3E55DDF1;
inline constexpr std::uint32_t kSMDataTypeAddChildren = 0xCAD3C1D3;
inline constexpr std::uint32_t kSMDataTypeAnim = 0x387EB9B0;

// Message ids of the enter animation.
inline constexpr std::uint32_t kSMMsgPlayAnimRestart = 7;
inline constexpr std::uint32_t kSMMsgPlayAnim = 8;

// The data of an enter-animation message.
struct AnimateSMAnimData {
  std::int32_t m_animNameHash;
  std::uint8_t m_forceAnim;
};

class SMBuilderState {
 public:
  struct Trans {
    const char* destStateName;
    StateMachineSys::Transition trans;
    std::uint32_t dataSize;
    std::uint32_t alignment;
    std::uint32_t typeID;
    StateMachineSys::DataWord m_data;
  };
  struct Msg {
    std::uint32_t msg;
    std::uint32_t dataSize;
    std::uint32_t alignment;
    std::uint32_t typeID;
    StateMachineSys::DataWord m_data;
  };

  SMBuilderState(const char* name, KZ::Allocator::IAllocator* allocator);
  virtual ~SMBuilderState() = default;
  // Bytes Compile writes for this state.
  virtual std::uint32_t GetSize() const;
  // Writes the state block at out; size receives the bytes written.
  virtual void Compile(void* out, std::uint32_t& size) const;

  void AddTransition(const char* destState, std::uint32_t testNumber);
  void AddIntTransition(const char* destState, std::uint32_t testNumber, std::uint32_t value, std::uint32_t alignment);
  void AddFloatTransition(const char* destState, std::uint32_t testNumber, float value, std::uint32_t alignment);
  void AddEnterMessage(std::uint32_t id);
  void AddUpdateMessage(std::uint32_t id);
  void AddExitMessage(std::uint32_t id);
  void AddIntEnterMessage(std::uint32_t id, std::uint32_t value, std::uint32_t alignment);
  void AddIntUpdateMessage(std::uint32_t id, std::uint32_t value, std::uint32_t alignment);
  void AddIntExitMessage(std::uint32_t id, std::uint32_t value, std::uint32_t alignment);
  void AddFloatEnterMessage(std::uint32_t id, float value, std::uint32_t alignment);
  void AddChild(const char* tableName, bool keepEvaluating);
  // Only the first call per state counts.
  void AddEnterAnim(int animNameHash, bool forceAnim);

  static bool HasAttachedData(const Trans& trans);
  static bool HasAttachedData(const Msg& msg);

  const char* GetName() const { return m_pName; }

 private:
  template <typename T>
  using Vec = std::vector<T, Common::STLIAllocatorAdapter<T>>;

  friend class SMBuilder;

  Vec<Trans> m_transitionArr;
  StateMachineSys::AddChildrenMessageData m_childMsgData{};
  Vec<std::uint32_t> m_childArr;
  Vec<Msg> m_enterMessages;
  Vec<Msg> m_updateMessages;
  Vec<Msg> m_exitMessages;
  Vec<AnimateSMAnimData> m_animMsgData;
  const char* m_pName;
};

class SMBuilder {
 public:
  // Table id = name hash; class id 0; takes a reference on the allocator.
  SMBuilder(const char* name, KZ::Allocator::IAllocator* allocator);
  ~SMBuilder();
  SMBuilder(const SMBuilder&) = delete;
  SMBuilder& operator=(const SMBuilder&) = delete;

  // The second argument is not used (callers pass -1). Null when the
  // allocator has no room.
  SMBuilderState* AddState(const char* name, int unused);
  // One state pointer per state plus the states' blocks.
  std::uint32_t GetSize() const;
  // Sets each transition's next-state index from its destination name (exact
  // comparison); a name of no state keeps index 0.
  void ResolveStateTransitions();
  // Resolves, then writes the state pointer array and the state blocks.
  void* Compile(void* buffer);
  // Compiles into a block of the manager's allocator, registers the factory
  // and the table (owned by the manager). False when there is no manager or
  // no memory.
  bool CompileAndRegister(std::uint32_t smClassId, StateMachineSys::StateMachineFactoryFn factory,
                          const char* name);

  std::uint32_t GetStateTableID() const { return m_stateTableID; }
  std::uint32_t GetNumStates() const { return static_cast<std::uint32_t>(m_states.size()); }

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
  std::vector<SMBuilderState*, Common::STLIAllocatorAdapter<SMBuilderState*>> m_states;
  const char* m_pName;
  std::uint32_t m_stateMachineClassID = 0;
  std::uint32_t m_stateTableID;
};

}  // namespace TULM::Framework

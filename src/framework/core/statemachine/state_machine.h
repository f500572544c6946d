#pragma once
// Hierarchical, table-driven state machines. A state table is an immutable
// array of states; a running machine points at its table's states, keeps its
// current state and the time spent in it, and may own child machines that run
// in parallel below it. A tree holds one root and updates the hierarchy.
#include <cstddef>
#include <cstdint>

namespace TULM::StateMachineSys {

class StateMachine;
class StateMachineTree;

// The owner's identification passed untouched to every message and test; the
// machines of a character pass the character, so it is address-wide here.
using Context = std::uintptr_t;

// The argument word of a message or transition: an integer, a float or a
// pointer (address-wide on the host).
union DataWord {
  std::uint32_t u;
  std::int32_t i;
  float f;
  const void* p;
};

// The int and float getters read the value of the builder's int and float
// forms.
struct TransitionData {
  std::int32_t GetIntData() const { return m_data.i; }
  float GetFloatData() const { return m_data.f; }

  std::uint32_t m_typeID;
  DataWord m_data;
};

struct StateMessageData {
  std::int32_t GetIntData() const { return m_data.i; }
  float GetFloatData() const { return m_data.f; }

  std::uint32_t m_typeID;
  DataWord m_data;
};

struct Transition {
  static constexpr std::uint16_t kFlagNumberedTest = 1;

  std::uint16_t m_nextStateIdx;
  // Bit 0: the condition is a numbered test; clear: an actor-flag test.
  std::uint16_t m_flags;
  // The test number or the actor flags that must all be present.
  std::uint32_t m_transID;
  const TransitionData* m_pTransitionData;
};

struct StateMessage {
  std::uint32_t m_messageID;
  const StateMessageData* m_pStateMessageData;
};

// Data of message 1: the tables whose machines start as children.
struct AddChildrenMessageData {
  // Bit 0: the parent keeps evaluating its transitions while it has children.
  std::uint16_t m_flags;
  std::uint16_t m_numSM;
  const std::uint32_t* m_addArr;
};

// Each array is null-terminated.
struct State {
  const Transition* const* m_transArr;
  const StateMessage* const* m_pEnterMessage;
  const StateMessage* const* m_pUpdateMessage;
  const StateMessage* const* m_pExitMessage;
};

struct StateTable {
  static constexpr std::uint16_t kManagerOwnsStates = 1;
  static constexpr std::uint16_t kCallerOwnsStates = 2;

  const State* const* m_pStateArr;
  std::uint32_t m_id;
  std::uint32_t m_smClassID;
  const char* m_pName;
  std::uint16_t m_flags;
  std::uint16_t m_refCount;
};

struct StateMachineParams {
  std::uint32_t m_classID;
};

// Numbers of the messages and tests every machine answers.
enum : std::uint32_t {
  kMsgAddChildren = 1,
  kMsgTerminate = 2,
};
enum : std::uint32_t {
  kTestNoChildren = 1,
  kTestTimeInStateAbove = 2,
  kTestSpentAnUpdate = 3,
  kTestAlways = 4,
};

// Told of every machine that enters its first state (from kNoState) and of
// every transition taken, with the owner's context; a report of what the
// machines do. None is set unless a watcher asks.
inline constexpr std::uint32_t kNoState = 0xFFFFFFFFu;
using StateChangeHook = void (*)(Context context, const StateMachine& sm, std::uint32_t from, std::uint32_t to);
void SetStateChangeHook(StateChangeHook hook);
StateChangeHook GetStateChangeHook();

class StateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x49ABC3A3;
  // Transitions that may fire in one update.
  static constexpr int kMaxTransitionsPerUpdate = 26;

  enum EvalFlags : std::uint32_t {
    kEvalUpdating = 1,
    kEvalTerminated = 2,
    kEvalKeepEvaluating = 4,
    kEvalSkipUpdateMessages = 8,
  };

  explicit StateMachine(std::uint32_t tableId);
  virtual std::uint32_t GetStateMachineID() const { return kStateMachineID; }
  virtual ~StateMachine();
  virtual bool HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                  const StateMessageData* data);
  virtual bool CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data);
  virtual void InitializeChild(StateMachine&) {}
  // Returns null when the machine was deleted during the update.
  virtual StateMachine* Update(Context context, float dt, std::uint32_t actorFlags, std::uint32_t& changedDepth,
                               std::uint32_t depth);
  virtual void AddChild(Context context, float dt, StateMachine* child);
  virtual void RemoveChild(StateMachine* child);
  virtual StateMachine* SpawnChild(Context context, float dt, std::uint32_t tableId);

  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;

  // From the manager's state-machine allocator; null when there is none.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  void InitializeState(Context context, float dt);
  StateMachine* FindChild(std::uint32_t smId) const;
  bool IsLeaf() const { return m_pTree == nullptr || m_pChildHead == nullptr; }
  void SetEvaluateTransitions(bool evaluate);
  void SetEvaluateUpdateMessages(bool evaluate);
  void Terminate();
  void TerminateChildren();
  void Destroy();

  bool IsUpdating() const { return (m_evalFlags & kEvalUpdating) != 0; }
  bool IsTerminated() const { return (m_evalFlags & kEvalTerminated) != 0; }
  // True when this machine or one below it is inside its update.
  bool IsBusy() const;

  std::uint32_t GetStateTableID() const { return m_stateTableID; }
  std::uint32_t GetCurrentStateIndex() const { return m_curStateIdx; }
  float GetTimeInCurrentState() const { return m_timeInCurState; }
  std::uint32_t GetEvalFlags() const { return m_evalFlags; }
  std::uint32_t GetAllocNumber() const { return m_allocNumber; }
  StateMachineTree* GetTree() const { return m_pTree; }
  StateMachine* GetParent() const { return m_pParent; }
  StateMachine* GetFirstChild() const { return m_pChildHead; }
  StateMachine* GetLastChild() const { return m_pChildTail; }
  StateMachine* GetNextSibling() const { return m_pNext; }

 protected:
  // Sends each message of a null-terminated list in order. An enter list
  // stops once a message has terminated the machine; update and exit lists
  // run to their end.
  void SendMessages(Context context, float dt, std::uint32_t actorFlags, const StateMessage* const* messages,
                    bool stopWhenTerminated);
  void SetTreeRecursive(StateMachineTree* tree);

  std::uint32_t m_stateTableID;
  std::uint32_t m_curStateIdx = 0;
  const State* const* m_pStateArr = nullptr;
  std::uint32_t m_evalFlags = 0;
  StateMachineTree* m_pTree = nullptr;
  StateMachine* m_pParent = nullptr;
  StateMachine* m_pChildHead = nullptr;
  StateMachine* m_pChildTail = nullptr;
  StateMachine* m_pNext = nullptr;
  std::uint32_t m_allocNumber = 0;
  float m_timeInCurState = 0.0f;

  friend class StateMachineManager;
  friend class StateMachineTree;
};

class StateMachineTree {
 public:
  StateMachineTree() = default;
  ~StateMachineTree();
  StateMachineTree(const StateMachineTree&) = delete;
  StateMachineTree& operator=(const StateMachineTree&) = delete;

  void Insert(Context context, float dt, StateMachine* sm, StateMachine* parent, bool keepEvaluating);
  void Remove(StateMachine* sm);
  // Updates from (the root when null) and its subtree; returns how many levels
  // above from changed state during the update (0 for none).
  std::uint32_t Update(Context context, float dt, std::uint32_t actorFlags, StateMachine* from = nullptr);
  StateMachine* FindStateMachine(std::uint32_t smId, StateMachine* from = nullptr) const;
  bool IsBusy() const;
  // Non-zero (and nothing done) while the tree is busy; else removes the root.
  int Clear();

  StateMachine* GetRoot() const { return m_pRoot; }

 private:
  std::uint32_t UpdateMachine(Context context, float dt, std::uint32_t actorFlags, StateMachine* sm);

  std::uint32_t m_evalFlags = 0;
  StateMachine* m_pRoot = nullptr;

  friend class StateMachine;
};

}  // namespace TULM::StateMachineSys

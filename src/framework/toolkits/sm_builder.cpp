/*
 * Collects states, messages, transitions, children and an enter animation in arrays, then flattens
 * them into one block of records linked by direct pointers. Sizing and writing are two separate
 * walks over the same arrays: GetSize tells how much to allocate, Compile fills it, and both must
 * count the same records at the same rounded sizes. Destination names turn into state indices just
 * before writing, so a transition may name a state that is added later. Registration hands the
 * finished block to the state machine manager.
 */
#include "framework/toolkits/sm_builder.h"

#include <cstring>
#include <new>

#include "foundation/hash.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
namespace {

using StateMachineSys::AddChildrenMessageData;
using StateMachineSys::DataWord;
using StateMachineSys::State;
using StateMachineSys::StateMessage;
using StateMachineSys::StateMessageData;
using StateMachineSys::Transition;
using StateMachineSys::TransitionData;

// Records follow each other at pointer-sized steps so that every pointer in
// the block stays aligned.
constexpr std::uint32_t kStep = alignof(void*);
// Rounds up to a multiple of kStep; the mask works because an alignment is a power of two. With
// 8-byte pointers 12 becomes 16, while 0 and 16 stay as they are.
constexpr std::uint32_t Round(std::size_t n) { return static_cast<std::uint32_t>((n + kStep - 1) & ~std::size_t{kStep - 1}); }

constexpr std::uint32_t kMsgRecord = Round(sizeof(StateMessage));
// Message and data record are rounded separately because WriteMessage places them in two steps.
constexpr std::uint32_t kMsgDataRecord = Round(sizeof(StateMessage)) + Round(sizeof(StateMessageData));
constexpr std::uint32_t kAnimRecord = kMsgDataRecord + Round(sizeof(AnimateSMAnimData));
constexpr std::uint32_t kTransRecord = Round(sizeof(Transition));
constexpr std::uint32_t kTransDataRecord = Round(sizeof(Transition)) + Round(sizeof(TransitionData));

// The extra entry is the null that ends the list, so an empty list still takes one pointer and two
// entries take 24 bytes with 8-byte pointers.
constexpr std::uint32_t PointerArray(std::size_t entries) { return Round((entries + 1) * sizeof(void*)); }
// A state's children share one message: message, data record, child header, then the 32-bit ids.
// Three ids are 12 bytes and occupy 16 with 8-byte pointers.
std::uint32_t ChildrenRecord(std::size_t count) {
  return kMsgDataRecord + Round(sizeof(AddChildrenMessageData)) + Round(count * sizeof(std::uint32_t));
}

// The pointer member is cleared before the number is stored. Keep that order: where the members
// share storage, clearing last would wipe the number.
DataWord IntWord(std::uint32_t value) {
  DataWord word{};
  word.p = nullptr;
  word.u = value;
  return word;
}
DataWord FloatWord(float value) {
  DataWord word{};
  word.p = nullptr;
  word.f = value;
  return word;
}

// Writes records one after another.
class Cursor {
 public:
  explicit Cursor(void* at) : m_at(static_cast<unsigned char*>(at)) {}
  // Value-initialises one T at the current position, then advances by the given byte count, which
  // may be larger than T. For an array only the first element is set up here and the caller fills
  // the rest. The byte count must be a rounded size, or the next record loses its alignment.
  template <typename T>
  T* Place(std::uint32_t bytes) {
    T* p = new (m_at) T{};
    m_at += bytes;
    return p;
  }
  unsigned char* At() const { return m_at; }

 private:
  unsigned char* m_at;
};

// Counts the message records only; the pointer array in front of them is added by the caller
// through PointerArray.
template <typename V>
std::uint32_t MessagesSize(const V& messages) {
  std::uint32_t size = 0;
  for (const auto& m : messages) size += SMBuilderState::HasAttachedData(m) ? kMsgDataRecord : kMsgRecord;
  return size;
}

// The data record directly follows its message, matching kMsgDataRecord. Without data only the
// message is placed, matching kMsgRecord.
const StateMessage* WriteMessage(Cursor& out, const SMBuilderState::Msg& m) {
  const bool data = SMBuilderState::HasAttachedData(m);
  auto* msg = out.Place<StateMessage>(Round(sizeof(StateMessage)));
  msg->m_messageID = m.msg;
  if (data) {
    auto* record = out.Place<StateMessageData>(Round(sizeof(StateMessageData)));
    record->m_typeID = m.typeID;
    record->m_data = m.m_data;
    msg->m_pStateMessageData = record;
  }
  return msg;
}

// A null-terminated pointer array followed by its message records.
template <typename V>
const StateMessage* const* WriteMessageList(Cursor& out, const V& messages) {
  // The whole pointer array is reserved first, so the message records land behind it and each
  // entry is filled once its record has an address.
  auto** arr = out.Place<const StateMessage*>(PointerArray(messages.size()));
  std::size_t i = 0;
  for (const auto& m : messages) arr[i++] = WriteMessage(out, m);
  arr[i] = nullptr;
  return arr;
}

}  // namespace

SMBuilderState::SMBuilderState(const char* name, KZ::Allocator::IAllocator* allocator)
    : m_transitionArr(Common::STLIAllocatorAdapter<Trans>(allocator)),
      m_childArr(Common::STLIAllocatorAdapter<std::uint32_t>(allocator)),
      m_enterMessages(Common::STLIAllocatorAdapter<Msg>(allocator)),
      m_updateMessages(Common::STLIAllocatorAdapter<Msg>(allocator)),
      m_exitMessages(Common::STLIAllocatorAdapter<Msg>(allocator)),
      m_animMsgData(Common::STLIAllocatorAdapter<AnimateSMAnimData>(allocator)),
      m_pName(name) {}

// GetSize and Compile both ask this function, which keeps the reserved and the written size of a
// transition equal.
bool SMBuilderState::HasAttachedData(const Trans& trans) {
  return trans.typeID == kSMDataTypeInt || trans.typeID == kSMDataTypeFloat || trans.trans.m_pTransitionData != nullptr;
}

bool SMBuilderState::HasAttachedData(const Msg& msg) {
  return msg.typeID == kSMDataTypeInt || msg.typeID == kSMDataTypeFloat;
}

// The next-state index starts at 0 and is set later by ResolveStateTransitions. The destination is
// kept as a pointer, not copied, and type id 0 marks a transition without data.
void SMBuilderState::AddTransition(const char* destState, std::uint32_t testNumber) {
  m_transitionArr.push_back(Trans{destState, Transition{0, Transition::kFlagNumberedTest, testNumber, nullptr}, 0, 0, 0,
                                  IntWord(0)});
}

void SMBuilderState::AddIntTransition(const char* destState, std::uint32_t testNumber, std::uint32_t value,
                                      std::uint32_t alignment) {
  m_transitionArr.push_back(Trans{destState, Transition{0, Transition::kFlagNumberedTest, testNumber, nullptr},
                                  sizeof(std::uint32_t), alignment, kSMDataTypeInt, IntWord(value)});
}

void SMBuilderState::AddFloatTransition(const char* destState, std::uint32_t testNumber, float value,
                                        std::uint32_t alignment) {
  m_transitionArr.push_back(Trans{destState, Transition{0, Transition::kFlagNumberedTest, testNumber, nullptr},
                                  sizeof(float), alignment, kSMDataTypeFloat, FloatWord(value)});
}

void SMBuilderState::AddEnterMessage(std::uint32_t id) { m_enterMessages.push_back(Msg{id, 0, 0, 0, IntWord(0)}); }
void SMBuilderState::AddUpdateMessage(std::uint32_t id) { m_updateMessages.push_back(Msg{id, 0, 0, 0, IntWord(0)}); }
void SMBuilderState::AddExitMessage(std::uint32_t id) { m_exitMessages.push_back(Msg{id, 0, 0, 0, IntWord(0)}); }

void SMBuilderState::AddIntEnterMessage(std::uint32_t id, std::uint32_t value, std::uint32_t alignment) {
  m_enterMessages.push_back(Msg{id, sizeof(std::uint32_t), alignment, kSMDataTypeInt, IntWord(value)});
}
void SMBuilderState::AddIntUpdateMessage(std::uint32_t id, std::uint32_t value, std::uint32_t alignment) {
  m_updateMessages.push_back(Msg{id, sizeof(std::uint32_t), alignment, kSMDataTypeInt, IntWord(value)});
}
void SMBuilderState::AddIntExitMessage(std::uint32_t id, std::uint32_t value, std::uint32_t alignment) {
  m_exitMessages.push_back(Msg{id, sizeof(std::uint32_t), alignment, kSMDataTypeInt, IntWord(value)});
}
void SMBuilderState::AddFloatEnterMessage(std::uint32_t id, float value, std::uint32_t alignment) {
  m_enterMessages.push_back(Msg{id, sizeof(float), alignment, kSMDataTypeFloat, FloatWord(value)});
}

// The flag belongs to the state's whole child list: one call with keepEvaluating sets bit 0 and a
// later call without it does not clear it. Adding "a" with true and "b" with false gives two
// children and bit 0 set.
void SMBuilderState::AddChild(const char* tableName, bool keepEvaluating) {
  m_childArr.push_back(Common::HashString_SDBM(tableName));
  m_childMsgData.m_numSM = static_cast<std::uint16_t>(m_childArr.size());
  if (keepEvaluating) m_childMsgData.m_flags |= 1;
}

// Keeps the array at one element at most. GetSize and Compile rely on this, as they reserve and
// write a single animation record.
void SMBuilderState::AddEnterAnim(int animNameHash, bool forceAnim) {
  if (!m_animMsgData.empty()) return;
  m_animMsgData.push_back(AnimateSMAnimData{animNameHash, static_cast<std::uint8_t>(forceAnim ? 1 : 0)});
}

// Follows Compile section by section: state, update list, enter list, exit list, transitions. A
// change to what Compile writes needs the same change here. A state with nothing added takes its
// own record plus four one-entry arrays, 32 bytes of arrays with 8-byte pointers.
std::uint32_t SMBuilderState::GetSize() const {
  std::uint32_t size = Round(sizeof(State));
  size += PointerArray(m_updateMessages.size()) + MessagesSize(m_updateMessages);
  // All children together use one enter entry: two messages, an animation and three children make
  // four entries.
  const std::size_t enterEntries = m_enterMessages.size() + m_animMsgData.size() + (m_childArr.empty() ? 0 : 1);
  size += PointerArray(enterEntries) + MessagesSize(m_enterMessages);
  if (!m_animMsgData.empty()) size += kAnimRecord;
  if (!m_childArr.empty()) size += ChildrenRecord(m_childArr.size());
  size += PointerArray(m_exitMessages.size()) + MessagesSize(m_exitMessages);
  size += PointerArray(m_transitionArr.size());
  for (const Trans& t : m_transitionArr) size += HasAttachedData(t) ? kTransDataRecord : kTransRecord;
  return size;
}

// The pointers written are absolute addresses inside the output, so the block must be compiled
// where it will stay; a byte copy would still point into the original.
void SMBuilderState::Compile(void* out, std::uint32_t& size) const {
  Cursor cursor(out);
  auto* state = cursor.Place<State>(Round(sizeof(State)));
  state->m_pUpdateMessage = WriteMessageList(cursor, m_updateMessages);

  // Enter list: the messages, the enter animation, the children.
  const std::size_t enterEntries = m_enterMessages.size() + m_animMsgData.size() + (m_childArr.empty() ? 0 : 1);
  auto** enter = cursor.Place<const StateMessage*>(PointerArray(enterEntries));
  std::size_t e = 0;
  for (const Msg& m : m_enterMessages) enter[e++] = WriteMessage(cursor, m);
  if (!m_animMsgData.empty()) {
    const AnimateSMAnimData& anim = m_animMsgData.front();
    auto* msg = cursor.Place<StateMessage>(Round(sizeof(StateMessage)));
    auto* data = cursor.Place<StateMessageData>(Round(sizeof(StateMessageData)));
    auto* animData = cursor.Place<AnimateSMAnimData>(Round(sizeof(AnimateSMAnimData)));
    *animData = anim;
    // A forced animation is sent as message 7, any other as message 8.
    msg->m_messageID = anim.m_forceAnim != 0 ? kSMMsgPlayAnimRestart : kSMMsgPlayAnim;
    msg->m_pStateMessageData = data;
    data->m_typeID = kSMDataTypeAnim;
    data->m_data.p = animData;
    enter[e++] = msg;
  }
  if (!m_childArr.empty()) {
    auto* msg = cursor.Place<StateMessage>(Round(sizeof(StateMessage)));
    auto* data = cursor.Place<StateMessageData>(Round(sizeof(StateMessageData)));
    auto* add = cursor.Place<AddChildrenMessageData>(Round(sizeof(AddChildrenMessageData)));
    // The address of the id array is taken before the cursor moves past it. The copy must come
    // after Place, which zeroes the first byte.
    auto* ids = reinterpret_cast<std::uint32_t*>(cursor.At());
    cursor.Place<unsigned char>(Round(m_childArr.size() * sizeof(std::uint32_t)));
    std::memcpy(ids, m_childArr.data(), m_childArr.size() * sizeof(std::uint32_t));
    add->m_flags = m_childMsgData.m_flags;
    add->m_numSM = static_cast<std::uint16_t>(m_childArr.size());
    add->m_addArr = ids;
    msg->m_messageID = StateMachineSys::kMsgAddChildren;
    msg->m_pStateMessageData = data;
    data->m_typeID = kSMDataTypeAddChildren;
    data->m_data.p = add;
    enter[e++] = msg;
  }
  enter[e] = nullptr;
  state->m_pEnterMessage = enter;

  state->m_pExitMessage = WriteMessageList(cursor, m_exitMessages);

  auto** trans = cursor.Place<const Transition*>(PointerArray(m_transitionArr.size()));
  std::size_t t = 0;
  for (const Trans& tr : m_transitionArr) {
    auto* record = cursor.Place<Transition>(Round(sizeof(Transition)));
    *record = tr.trans;
    // The copied record must not carry over a data pointer from the builder; it stays null unless
    // a data record is placed in the block just below.
    record->m_pTransitionData = nullptr;
    if (HasAttachedData(tr)) {
      auto* data = cursor.Place<TransitionData>(Round(sizeof(TransitionData)));
      data->m_typeID = tr.typeID;
      data->m_data = tr.m_data;
      record->m_pTransitionData = data;
    }
    trans[t++] = record;
  }
  trans[t] = nullptr;
  state->m_transArr = trans;

  // The distance covered is what SMBuilder::Compile uses to find the start of the next state.
  size = static_cast<std::uint32_t>(cursor.At() - static_cast<unsigned char*>(out));
}

// A null name gives table id 0. The reference taken here is released at the end of the destructor.
SMBuilder::SMBuilder(const char* name, KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator),
      m_states(Common::STLIAllocatorAdapter<SMBuilderState*>(allocator)),
      m_pName(name),
      m_stateTableID(name != nullptr ? Common::HashString_SDBM(name) : 0) {
  m_pAllocator->AddRef();
}

// States were built with placement new in allocator memory, so each is destroyed by hand and then
// freed with the size it was allocated with.
SMBuilder::~SMBuilder() {
  for (SMBuilderState* state : m_states) {
    state->~SMBuilderState();
    m_pAllocator->Free(state, sizeof(SMBuilderState));
  }
  // Asks the vector to return its storage now, while the builder still holds its allocator
  // reference; the member itself is destroyed only after Release.
  m_states.clear();
  m_states.shrink_to_fit();
  m_pAllocator->Release();
}

// The builder owns the state, and the pointer stays valid until the builder is destroyed because
// the array holds pointers. The order of calls fixes the indices, starting at 0.
SMBuilderState* SMBuilder::AddState(const char* name, int) {
  void* memory = m_pAllocator->Alloc(sizeof(SMBuilderState), KZ::TagValuePair{KZ::kTagAlignment, 16});
  if (memory == nullptr) return nullptr;
  auto* state = new (memory) SMBuilderState(name, m_pAllocator);
  m_states.push_back(state);
  return state;
}

std::uint32_t SMBuilder::GetSize() const {
  std::uint32_t size = Round(m_states.size() * sizeof(State*));
  for (const SMBuilderState* state : m_states) size += state->GetSize();
  return size;
}

// For each named state, every transition of every state is compared with it. With states "idle"
// and "walk", a transition to "walk" gets index 1. If two states share a name, the later one wins.
void SMBuilder::ResolveStateTransitions() {
  for (std::size_t i = 0; i < m_states.size(); ++i) {
    const char* name = m_states[i]->m_pName;
    if (name == nullptr) continue;
    for (SMBuilderState* state : m_states)
      for (SMBuilderState::Trans& t : state->m_transitionArr)
        if (t.destStateName != nullptr && std::strcmp(t.destStateName, name) == 0)
          t.trans.m_nextStateIdx = static_cast<std::uint16_t>(i);
  }
}

// The buffer must be pointer-aligned and hold GetSize bytes. State names are not written;
// transitions carry indices only.
void* SMBuilder::Compile(void* buffer) {
  ResolveStateTransitions();
  auto* stateArr = static_cast<const State**>(buffer);
  // State blocks start right behind the pointer array, at offset 24 for three states with 8-byte
  // pointers.
  auto* at = static_cast<unsigned char*>(buffer) + Round(m_states.size() * sizeof(State*));
  for (std::size_t i = 0; i < m_states.size(); ++i) {
    std::uint32_t size = 0;
    m_states[i]->Compile(at, size);
    stateArr[i] = reinterpret_cast<const State*>(at);
    at += size;
  }
  return buffer;
}

// The manager and its allocator are checked before anything is changed, so that failure leaves the
// builder as it was.
bool SMBuilder::CompileAndRegister(std::uint32_t smClassId, StateMachineSys::StateMachineFactoryFn factory,
                                   const char* name) {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr || manager->GetStateMachineAllocator() == nullptr) return false;
  m_stateMachineClassID = smClassId;
  // The block comes from the manager's allocator, not the builder's, since the table outlives the
  // builder. Sizing before names are resolved is fine because resolving changes indices, not
  // record counts.
  void* block = manager->GetStateMachineAllocator()->Alloc(GetSize(), KZ::TagValuePair{KZ::kTagAlignment, 16});
  if (block == nullptr) {
    StateMachineSys::StateMachineManager::ReportChannel().Print("SMBuilder: no memory for table \"%s\"\n",
                                                               m_pName != nullptr ? m_pName : "");
    return false;
  }
  Compile(block);
  manager->RegisterFactoryFn(smClassId, factory);
  manager->RegisterStateTable(m_stateTableID, smClassId, static_cast<const State* const*>(block), name, true);
  return true;
}

}  // namespace TULM::Framework

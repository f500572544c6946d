/*
 * Loads gesture definitions from a file and hands them out by name or index. LoadDefinitionFile
 * has each manager read its block into a pending list, where every object reads its own body after
 * its type id has been consumed. Only when both blocks are read and both swaps have reserved room
 * do the pending lists become current, so a failed load keeps the old definitions. Replaced
 * definitions wait in retired lists, since a running machine may still point at them. The rest is
 * the shared behaviour of transition primitives, their factory functions and the flattening of
 * transition trees into a sequence's list.
 */
#include "gesture/definitions.h"

#include <cstring>

#include "gesture/condition_primitives.h"
#include "gesture/gesture_factory.h"
#include "gesture/gesture_history.h"
#include "gesture/gesture_machine.h"
#include "gesture/machine.h"
#include "gesture/motion_primitives.h"
#include "gesture/serializer.h"

namespace KZ::Tarvo {
namespace {

// Ids 2 to 10 pass. Ids 0 and 1 are machine and sequence definitions, which do not derive from
// TransitionDefinition and so must not reach the factory through a TransitionDefinition pointer.
bool IsTransitionType(std::int32_t type) { return type >= FT_MAGNITUDEPEAK && type <= FT_BUTTONEDITOR; }

// Places the descendants of a transition into the list slots after it, in
// pre-order.
void PlaceChildren(TarvoVector<TransitionDefinition*>& list, const TransitionDefinition* parent,
                   std::uint32_t* slot) {
  // Each child takes its slot before its own children do. For a parent in slot 0 with children A
  // and B, where A has one child C, the slots become A 1, C 2, B 3. The caller must already have
  // checked that all descendants fit, as nothing here tests the list's size.
  for (int i = 0; i < parent->GetNumberOfChildren(); ++i) {
    TransitionDefinition* child = parent->GetChild(i);
    // A null child uses no slot, which agrees with GetNumberOfTotalDescendants leaving it out of
    // the count.
    if (child == nullptr) {
      Platform()->PlatformAssert(false, "Should never get back a NULL child from GetChild on valid index.");
      continue;
    }
    list[*slot] = child;
    ++*slot;
    PlaceChildren(list, child, slot);
  }
}

// Searches in list order, so of several definitions with matching names the one loaded first is
// found.
template <typename Definition>
Definition* FindDefinition(const TarvoVector<Definition*>& list, const char* name) {
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (list[i] != nullptr && NamesMatch(list[i]->mName, name)) return list[i];
  }
  return nullptr;
}

template <typename Definition>
void DestroyAll(TarvoVector<Definition*>& list) {
  for (std::uint32_t i = 0; i < list.size(); ++i) Destroy(list[i]);
  // Emptying the list keeps a later call from destroying the same objects again.
  list.clear();
}

// Reads a block of definitions of one type into an empty list.
template <typename Definition>
int SerializeBlock(Serializer& serializer, FactoryType type, TarvoVector<Definition*>& into) {
  DestroyAll(into);
  std::uint32_t count = 0;
  if (serializer.SerializeCount(&count, DefinitionFile::kMinDefinitionBytes) == 0) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t stored = 0;
    if (serializer.SerializeU32(&stored) == 0) return 0;
    if (stored != static_cast<std::uint32_t>(type)) {
      serializer.Fail("Unexpected type id in the gesture definition file.");
      return 0;
    }
    Definition* definition = nullptr;
    Factory::MakeObject(&definition, type);
    if (definition == nullptr) {
      serializer.Fail("Couldn't make a new object for the gesture definition file.");
      return 0;
    }
    // Until the push succeeds no list owns the definition, so a failure has to destroy it here.
    if (!into.push_back(definition)) {
      Destroy(definition);
      return 0;
    }
    // The definition joins the list before its body is read. If the read fails, the half-read
    // object is already owned by the pending list and goes when LoadDefinitionFile destroys that
    // list.
    if (definition->Serialize(serializer) == 0) return 0;
  }
  return 1;
}

// Room for the current list among the retired ones and for the pending list
// in the current one, so that the swap itself cannot fail half-way.
template <typename Definition>
bool ReserveReplace(TarvoVector<Definition*>& current, TarvoVector<Definition*>& pending,
                    TarvoVector<Definition*>& retired) {
  // The retired list may still hold definitions from an earlier load made during an Update, so its
  // size is added in. With 2 retired, 3 current and 5 pending, room is made for 5 retired and 5
  // current.
  return retired.reserve(retired.size() + current.size()) && current.reserve(pending.size());
}

// The current list joins the retired ones and the pending list takes its
// place.
template <typename Definition>
void Replace(TarvoVector<Definition*>& current, TarvoVector<Definition*>& pending,
             TarvoVector<Definition*>& retired) {
  // Only pointers move here, so definitions a machine still refers to stay alive. The push_back
  // results go unchecked, which is why ReserveReplace must have succeeded on the same three lists
  // first, and why clear must leave the reserved room in place.
  for (Definition* definition : current) retired.push_back(definition);
  current.clear();
  for (Definition* definition : pending) current.push_back(definition);
  pending.clear();
}

}  // namespace

// Null matches nothing, not even another null.
bool NamesMatch(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strncmp(a, b, DefinitionFile::kMaxNameLength) == 0;
}

int HistorySize(int channel) {
  const TarvoHistory* history = TarvoHistory::GetInstance();
  return history != nullptr ? history->Size(channel) : 0;
}

// Without a history the answer is true, the same as for a missing record, so callers treat the
// motion data as interrupted and not as continuous.
bool FiltersResetWithin(int channel, int n) {
  const TarvoHistory* history = TarvoHistory::GetInstance();
  return history == nullptr || history->DidAccelerometerFiltersResetAtSomePoint(channel, n);
}

void* MakeMachineDefinition() { return New<MachineDefinition>(); }
void* MakeSequenceDefinition() { return New<SequenceDefinition>(); }
// The factory passes objects on as void pointers, which must be cast back to the type they were
// converted from. Every primitive is therefore converted to its TransitionDefinition base first,
// the type SerializeTransitionRecord asks for.
void* MakeMagnitudePeak() { return static_cast<TransitionDefinition*>(New<MagnitudePeak>()); }
void* MakeMagnitudeThreshold() { return static_cast<TransitionDefinition*>(New<MagnitudeThreshold>()); }
void* MakeAccelerometerAtRest() { return static_cast<TransitionDefinition*>(New<AccelerometerAtRest>()); }
void* MakeAccelerometerOrientation() {
  return static_cast<TransitionDefinition*>(New<AccelerometerOrientation>());
}
void* MakeAtRestResetDelay() { return static_cast<TransitionDefinition*>(New<AtRestResetDelay>()); }
void* MakeDualDeviceTransition() { return static_cast<TransitionDefinition*>(New<DualDeviceTransition>()); }
void* MakeAtRestSetCriteria() { return static_cast<TransitionDefinition*>(New<AtRestSetCriteria>()); }
void* MakeAccelerometerAtRestInPast() {
  return static_cast<TransitionDefinition*>(New<AccelerometerAtRestInPast>());
}
void* MakeButtonEditorTransition() {
  return static_cast<TransitionDefinition*>(New<ButtonEditorTransition>());
}

bool TransitionRuntimeData::IsAccelerometerAtRest(DeviceType device) const {
  if (device != DV_PRIMARY_ACCELEROMETER && device != DV_SECONDARY_ACCELEROMETER) return true;
  // The comparison is strict: with a limit of 10, a count of 10 is not yet at rest and 11 is.
  // After a reset both are zero, which also gives false.
  return mAccelerometerAtRestCount[device] > mAccelerometerAtRestCountLimit[device];
}

void TransitionRuntimeData::TimestampLastAccept(FactoryType type, DeviceType device, std::int32_t tick) {
  mLastTransitionAdvanced = type;
  mLastTransitionAdvancedDevice = device;
  mLastTransitionAdvancedTick = tick;
}

// Defaults for primitives that need no work on entry or exit. A primitive that does not override
// Run rejects every sample.
int TransitionDefinition::Enter(int, TransitionRuntimeData*) { return 1; }
int TransitionDefinition::Exit(int, TransitionRuntimeData*) { return 1; }
TransitionResult TransitionDefinition::Run(int, TransitionRuntimeData*) { return TR_REJECT; }
TransitionDefinition* TransitionDefinition::GetChild(int) const { return nullptr; }

int TransitionDefinition::GetNumberOfTotalDescendants() const {
  int total = 0;
  // Counts the whole subtree without the transition itself. Two children, one of them with two
  // children of its own, give (1 + 0) + (1 + 2) = 4.
  for (int i = 0; i < GetNumberOfChildren(); ++i) {
    const TransitionDefinition* child = GetChild(i);
    if (child != nullptr) total += 1 + child->GetNumberOfTotalDescendants();
  }
  return total;
}

TransitionDefinition* SerializeTransitionRecord(Serializer& serializer, std::int32_t type,
                                                const char* makeFailure) {
  if (!IsTransitionType(type)) {
    serializer.Fail("Unexpected type id in the gesture definition file.");
    return nullptr;
  }
  TransitionDefinition* transition = nullptr;
  Factory::MakeObject(&transition, static_cast<FactoryType>(type));
  if (transition == nullptr) {
    serializer.Fail(makeFailure);
    return nullptr;
  }
  // Reading may already have made some children, so on failure the whole tree is destroyed and not
  // just this object.
  if (transition->Serialize(serializer) == 0) {
    serializer.Fail("A transition record does not read.");
    DestroyTransitionTree(transition);
    return nullptr;
  }
  return transition;
}

void DestroyTransitionTree(TransitionDefinition* transition) {
  if (transition == nullptr) return;
  // Children go first, because they can only be reached through the parent.
  for (int i = 0; i < transition->GetNumberOfChildren(); ++i) DestroyTransitionTree(transition->GetChild(i));
  Destroy(transition);
}

// Makes the name a valid empty string, so that comparing it before or after a failed read stops at
// once.
SequenceDefinition::SequenceDefinition() { mName[0] = '\0'; }

SequenceDefinition::~SequenceDefinition() {
  // Descendants have list slots of their own, so each entry is destroyed singly. Using
  // DestroyTransitionTree here would destroy children twice.
  for (std::uint32_t i = 0; i < mTransitionDefinitions.size(); ++i) Destroy(mTransitionDefinitions[i]);
}

TransitionDefinition* SequenceDefinition::GetTransition(int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= mTransitionDefinitions.size()) {
    Platform()->PlatformAssert(false, "GetTransition index out of bounds.");
    return nullptr;
  }
  return mTransitionDefinitions[static_cast<std::uint32_t>(index)];
}

int SequenceDefinition::Serialize(Serializer& serializer) {
  if (serializer.SerializeString(mName) == 0) return 0;
  std::uint32_t slots = 0;
  if (serializer.SerializeCount(&slots, DefinitionFile::kMinTransitionBytes) == 0) return 0;
  // The stored count covers descendants as well as top-level transitions, so the list gets its
  // final size now. Slots not reached because of a failed read stay null.
  if (!mTransitionDefinitions.resize(slots, nullptr)) return 0;
  std::uint32_t slot = 0;
  while (slot < slots) {
    std::int32_t type = 0;
    if (serializer.SerializeI32(&type) == 0) return 0;
    TransitionDefinition* transition = SerializeTransitionRecord(serializer, type);
    if (transition == nullptr) return 0;
    // A record whose descendants do not fit the list would leave them
    // unowned.
    const std::uint32_t descendants = static_cast<std::uint32_t>(transition->GetNumberOfTotalDescendants());
    // The record needs one slot for itself plus one for each descendant. With 5 slots and slot at
    // 2, 3 remain: 2 descendants fit exactly, while 3 are refused.
    if (descendants >= slots - slot) {
      serializer.Fail("A transition's children do not fit the sequence's transition count.");
      DestroyTransitionTree(transition);
      return 0;
    }
    mTransitionDefinitions[slot++] = transition;
    // Advances slot past the descendants, so the next record read from the file lands after them.
    PlaceChildren(mTransitionDefinitions, transition, &slot);
  }
  return 1;
}

MachineDefinition::MachineDefinition() { mName[0] = '\0'; }

int MachineDefinition::Serialize(Serializer& serializer) {
  if (serializer.SerializeString(mName) == 0) return 0;
  std::uint32_t count = 0;
  if (serializer.SerializeCount(&count, DefinitionFile::kMinEntryBytes) == 0) return 0;
  SequenceEntry empty{};
  // Entries start zeroed, so both names are empty strings until they are read.
  if (!mSequences.resize(count, empty)) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (serializer.SerializeString(mSequences[i].mSequenceName) == 0 ||
        serializer.SerializeString(mSequences[i].mCallbackName) == 0)
      return 0;
  }
  return 1;
}

int MachineDefinition::FindNextSequenceByName(const char* name, int lastValid) const {
  const int count = static_cast<int>(mSequences.size());
  // Pass -1 to start a search and the last returned index to continue it. Passing the final index
  // is valid and simply finds nothing.
  if (lastValid < -1 || lastValid >= count) {
    Platform()->PlatformAssert(false,
                               "MachineDefinition::FindNextSequenceByName lastValid index out of bounds.");
    return -1;
  }
  if (name == nullptr) return -1;
  const bool withCallback = std::strstr(name, " - ") != nullptr;
  for (int i = lastValid + 1; i < count; ++i) {
    const SequenceEntry& entry = mSequences[static_cast<std::uint32_t>(i)];
    if (!withCallback) {
      if (std::strcmp(entry.mSequenceName, name) == 0) return i;
      continue;
    }
    // "sequence - callback", compared without building the key.
    const std::size_t sequenceLength = std::strlen(entry.mSequenceName);
    // For "Swing - OnHit" and an entry named "Swing", the length is 5, the separator is compared
    // at offset 5 and the callback name from offset 8. The order matters: each test proves that
    // name is long enough for the offset used by the next.
    if (std::strncmp(name, entry.mSequenceName, sequenceLength) == 0 &&
        std::strncmp(name + sequenceLength, " - ", 3) == 0 &&
        std::strcmp(name + sequenceLength + 3, entry.mCallbackName) == 0)
      return i;
  }
  return -1;
}

SequenceDefinitionManager* SequenceDefinitionManager::GetInstance() {
  static SequenceDefinitionManager* instance = nullptr;
  // Made on first use, so the storage comes from the platform installed by then. If none could be
  // had, the pointer stays null and the next call tries again, so callers must check the result.
  if (instance == nullptr) instance = New<SequenceDefinitionManager>();
  return instance;
}

SequenceDefinition* SequenceDefinitionManager::FindByName(const char* name) const {
  return FindDefinition(mSequenceDefinitions, name);
}

// An index outside the list gives null without a report, unlike SequenceDefinition::GetTransition.
SequenceDefinition* SequenceDefinitionManager::GetDefinition(int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= mSequenceDefinitions.size()) return nullptr;
  return mSequenceDefinitions[static_cast<std::uint32_t>(index)];
}

int SequenceDefinitionManager::Serialize(Serializer& serializer) {
  return SerializeBlock(serializer, FT_SEQUENCEDEFINITION, mPendingSequenceDefinitions);
}

bool SequenceDefinitionManager::ReserveSwap() {
  return ReserveReplace(mSequenceDefinitions, mPendingSequenceDefinitions, mRetiredSequenceDefinitions);
}
void SequenceDefinitionManager::SwapInPending() {
  Replace(mSequenceDefinitions, mPendingSequenceDefinitions, mRetiredSequenceDefinitions);
}
void SequenceDefinitionManager::DestroyPending() { DestroyAll(mPendingSequenceDefinitions); }
void SequenceDefinitionManager::DestroyRetired() { DestroyAll(mRetiredSequenceDefinitions); }

MachineDefinitionManager* MachineDefinitionManager::GetInstance() {
  static MachineDefinitionManager* instance = nullptr;
  if (instance == nullptr) instance = New<MachineDefinitionManager>();
  return instance;
}

MachineDefinition* MachineDefinitionManager::FindByName(const char* name) const {
  return FindDefinition(mMachineDefinitions, name);
}

MachineDefinition* MachineDefinitionManager::GetDefinition(int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= mMachineDefinitions.size()) return nullptr;
  return mMachineDefinitions[static_cast<std::uint32_t>(index)];
}

int MachineDefinitionManager::Serialize(Serializer& serializer) {
  return SerializeBlock(serializer, FT_MACHINEDEFINITION, mPendingMachineDefinitions);
}

bool MachineDefinitionManager::ReserveSwap() {
  return ReserveReplace(mMachineDefinitions, mPendingMachineDefinitions, mRetiredMachineDefinitions);
}
void MachineDefinitionManager::SwapInPending() {
  Replace(mMachineDefinitions, mPendingMachineDefinitions, mRetiredMachineDefinitions);
}
void MachineDefinitionManager::DestroyPending() { DestroyAll(mPendingMachineDefinitions); }
void MachineDefinitionManager::DestroyRetired() { DestroyAll(mRetiredMachineDefinitions); }

// On a valid header resets every machine, reads the machine and sequence
// blocks, and only when both are read replaces the definitions, re-resolves
// the machines and destroys the replaced ones.
int LoadDefinitionFile(const char* path) {
  Serializer serializer(path);
  if (!serializer.IsHeaderValid()) {
    serializer.Clear();
    return 0;
  }
  MachineManager* machines = MachineManager::GetInstance();
  MachineDefinitionManager* machineDefinitions = MachineDefinitionManager::GetInstance();
  SequenceDefinitionManager* sequenceDefinitions = SequenceDefinitionManager::GetInstance();
  if (machines == nullptr || machineDefinitions == nullptr || sequenceDefinitions == nullptr) return 0;
  // Happens before the blocks are read, so a load that fails later still leaves the machines
  // reset, though with their old definitions in place.
  machines->ResetMachines();
  // The machine block comes first in the stream. If it does not read, the sequence block is not
  // tried, because the position in the stream would be meaningless.
  const bool read =
      machineDefinitions->Serialize(serializer) != 0 && sequenceDefinitions->Serialize(serializer) != 0;
  serializer.Clear();
  // Both reservations come before either swap, so machine and sequence definitions are replaced
  // together or not at all.
  if (!read || !machineDefinitions->ReserveSwap() || !sequenceDefinitions->ReserveSwap()) {
    machineDefinitions->DestroyPending();
    sequenceDefinitions->DestroyPending();
    return 0;
  }
  machineDefinitions->SwapInPending();
  sequenceDefinitions->SwapInPending();
  // Follows both swaps, so that names are looked up among the new definitions.
  machines->ResolveUnresolvedMachines();
  // A callback that loads runs inside a machine's Update, which may still
  // hold the replaced definitions until it returns.
  if (!machines->IsUpdating()) {
    machineDefinitions->DestroyRetired();
    sequenceDefinitions->DestroyRetired();
  }
  return 1;
}

}  // namespace KZ::Tarvo

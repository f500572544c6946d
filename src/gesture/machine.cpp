/*
 * Runs the gesture sequences of each channel. MachineManager keeps the machines indexed by channel
 * and passes each sample to Machine::Update, which opens a history entry, spawns and ticks
 * motiles, drops those at rest and commits the entry. A motile is one attempt at a sequence,
 * stepping through its transitions until it is accepted or rejected. Callbacks may reset a machine
 * or change its definition in the middle of an update, so mGeneration is raised on such changes
 * and loops compare it before touching their data again. Definitions replaced meanwhile are
 * destroyed only once no update is running.
 */
#include "gesture/machine.h"

#include <cstring>

#include "gesture/gesture_callbacks.h"
#include "gesture/gesture_history.h"
#include "gesture/gesture_machine.h"
#include "gesture/motion_primitives.h"

namespace KZ::Tarvo {
namespace {

constexpr const char* kDefaultMachineName = "DEFAULT_MACHINE";

// Null gives an empty name and a long one is cut at kMaxNameLength, so the field must have room
// for the terminator beyond that length.
void CopyName(char (&to)[DefinitionFile::kNameField], const char* from) {
  const std::size_t n = from != nullptr ? strnlen(from, DefinitionFile::kMaxNameLength) : 0;
  if (n > 0) std::memcpy(to, from, n);
  to[n] = '\0';
}

std::int32_t NewestTicks(int channel) {
  const TarvoOutput* newest = HistoryRecord(channel, 0);
  return newest != nullptr ? newest->mTicks : 0;
}

}  // namespace

// Index -1 means not started: the first Tick enters transition 0.
TransitionMotile::TransitionMotile()
    : mIgnoreOnTick(0), mControllerId(0), mSequenceDefinition(nullptr), mSequenceIndex(-1), mRuntimeData{} {}

void TransitionMotile::Reset(int controllerId, SequenceDefinition* sequence) {
  // The active name is set only between entering and leaving a transition, so one that Tick has
  // already left is not exited twice. The exit has to run before the fields below change, because
  // it needs the old controller and runtime data.
  if (mSequenceDefinition != nullptr && mRuntimeData.mActiveSequenceDefinitionName != nullptr &&
      mSequenceIndex >= 0 && mSequenceIndex < mSequenceDefinition->GetNumberOfTransitions()) {
    TransitionDefinition* inside = mSequenceDefinition->GetTransition(mSequenceIndex);
    if (inside != nullptr) ExitTransition(inside);
  }
  mControllerId = controllerId;
  mSequenceDefinition = sequence;
  mSequenceIndex = -1;
  mRuntimeData = TransitionRuntimeData{};
  mIgnoreOnTick = 0;
}

void TransitionMotile::EnterTransition(TransitionDefinition* transition) {
  mRuntimeData.mActiveSequenceDefinitionName = mSequenceDefinition->mName;
  // Set before Enter is called, so the transition already finds its entry time in the runtime
  // data.
  mRuntimeData.mTimestampOnEntry = NewestTicks(mControllerId);
  transition->Enter(mControllerId, &mRuntimeData);
}

void TransitionMotile::ExitTransition(TransitionDefinition* transition) {
  transition->Exit(mControllerId, &mRuntimeData);
  // Cleared after Exit, so the transition can still read the name while it leaves; from then on
  // Reset sees nothing to exit.
  mRuntimeData.mActiveSequenceDefinitionName = nullptr;
}

// Runs the current transition once against the newest record. TR_ADVANCE means the next transition
// has been entered but not yet run; TickMotiles then calls again within the same sample.
TransitionResult TransitionMotile::Tick() {
  IPlatform* platform = Platform();
  if (mSequenceDefinition == nullptr) {
    platform->PlatformAssert(false, "Why do we have a TransitionMotile with a null mSequenceDefinition?");
    return TR_REJECT;
  }
  const int count = mSequenceDefinition->GetNumberOfTransitions();
  if (count == 0) {
    platform->PlatformAssert(
        false, "Why do we have a TransitionMotile with a sequence definition with no transitions?");
    return TR_REJECT;
  }
  TransitionDefinition* transition = nullptr;
  // The sequence's start time is taken at the first tick, not when the motile is spawned.
  if (mSequenceIndex == -1) {
    mSequenceIndex = 0;
    mRuntimeData.mTimestampSequenceStart = NewestTicks(mControllerId);
    transition = mSequenceDefinition->GetTransition(0);
    if (transition != nullptr) EnterTransition(transition);
  } else {
    transition = mSequenceDefinition->GetTransition(mSequenceIndex);
  }
  if (transition == nullptr) {
    platform->PlatformAssert(false, "How did we get a null transition back on a valid sequence index?");
    return TR_REJECT;
  }
  mRuntimeData.mTimestampNow = NewestTicks(mControllerId);
  const TransitionResult result = transition->Run(mControllerId, &mRuntimeData);
  // Other results leave the transition entered, and it runs again on the next sample.
  if (result == TR_ADVANCE || result == TR_REJECT) ExitTransition(transition);
  if (result != TR_ADVANCE) return result;

  // Transitions are stored with their descendants directly behind them, so those are stepped over:
  // from index 0 with two descendants the next one is 3. Running past the end completes the
  // sequence.
  mSequenceIndex += transition->GetNumberOfTotalDescendants() + 1;
  if (mSequenceIndex >= count) return TR_ACCEPT;
  TransitionDefinition* next = mSequenceDefinition->GetTransition(mSequenceIndex);
  if (next == nullptr) {
    platform->PlatformAssert(false, "How did we get a null transition back on a valid sequence index?");
    return TR_REJECT;
  }
  EnterTransition(next);
  mRuntimeData.TimestampLastAccept(next->GetRunTimeType(), next->GetDevice(), NewestTicks(mControllerId));
  return TR_ADVANCE;
}

// Fills the pool up front so that ordinary spawning need not allocate. If memory runs out the pool
// is merely smaller, and SpawnMotiles allocates when it finds the cache empty.
Machine::Machine(int controllerId) : mControllerId(controllerId) {
  mMotileFreeCache.SetNoShrink(true);
  mMotiles.SetNoShrink(true);
  mMotiles.reserve(kPooledMotiles);
  mMotileFreeCache.reserve(kPooledMotiles);
  for (int i = 0; i < kPooledMotiles; ++i) {
    TransitionMotile* motile = New<TransitionMotile>();
    if (motile == nullptr) break;
    if (!mMotileFreeCache.push_back(motile)) {
      Destroy(motile);
      break;
    }
  }
}

Machine::~Machine() {
  // Running motiles go through the cache first, which exits their transitions; the loop below then
  // frees the whole pool from one place.
  ReturnAllMotiles();
  for (std::uint32_t i = 0; i < mMotileFreeCache.size(); ++i) Destroy(mMotileFreeCache[i]);
  mMotileFreeCache.clear();
}

void Machine::SetMachineDefinition(const char* name) {
  // The name is kept even when no definition is found, so a later ResolveToDefinition can try
  // again.
  CopyName(mDefinitionName, name);
  ResolveToDefinition();
}

void Machine::SetMachineDefinition(const MachineDefinition* definition) {
  CopyName(mDefinitionName, definition != nullptr ? definition->mName : nullptr);
  Attach(definition);
}

void Machine::ResolveToDefinition() {
  const MachineDefinitionManager* definitions = MachineDefinitionManager::GetInstance();
  Attach(mDefinitionName[0] != '\0' && definitions != nullptr ? definitions->FindByName(mDefinitionName)
                                                              : nullptr);
}

// Running motiles are left alone here, so a caller that changes what the machine runs must also
// reset its sequences, as SetActiveConfigOnChannel does.
void Machine::Attach(const MachineDefinition* definition) {
  mMachineDefinition = definition;
  // Tells loops further up the call stack that the definition and the cached sequences they were
  // using have changed.
  ++mGeneration;
  mEntrySequences.clear();
  mEntrySequencesResolved = false;
  const SequenceDefinitionManager* sequences = SequenceDefinitionManager::GetInstance();
  if (definition == nullptr || sequences == nullptr ||
      !mEntrySequences.reserve(definition->mSequences.size()))
    return;
  for (const SequenceEntry& entry : definition->mSequences)
    mEntrySequences.push_back(sequences->FindByName(entry.mSequenceName));
  mEntrySequencesResolved = true;
}

// If the cache could not be reserved, the sequence is looked up by name on each call. The entry
// must be below the size of the definition's list.
SequenceDefinition* Machine::EntrySequence(std::uint32_t entry) const {
  if (mEntrySequencesResolved) return mEntrySequences[entry];
  const SequenceDefinitionManager* sequences = SequenceDefinitionManager::GetInstance();
  return sequences != nullptr ? sequences->FindByName(mMachineDefinition->mSequences[entry].mSequenceName)
                              : nullptr;
}

void Machine::SetSequenceEventCallback(SequenceEventCallbackFn fn, const char* sequenceName, void* userData) {
  mSequenceEventCallbackFn = fn;
  CopyName(mSequenceEventCallbackName, sequenceName);
  mSequenceEventCallbackUserData = userData;
}

const TransitionMotile* Machine::GetActiveMotile(int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= mMotiles.size()) return nullptr;
  return mMotiles[static_cast<std::uint32_t>(index)];
}

void Machine::ReturnAllMotiles() {
  // Removes from the end, so no remaining motile has to move.
  while (mMotiles.size() != 0) {
    if (!DeleteMotile(static_cast<int>(mMotiles.size()) - 1)) break;
  }
  // Raised even when the list was already empty, so a reset made inside a callback is still
  // noticed by TickMotiles and CallCallback.
  ++mGeneration;
}

bool Machine::DeleteMotile(int index) {
  if (index < 0 || static_cast<std::uint32_t>(index) >= mMotiles.size()) return false;
  TransitionMotile* motile = mMotiles[static_cast<std::uint32_t>(index)];
  // Taken off the list before Reset, which may call the transition's Exit, so the list no longer
  // holds a motile that is being cleared.
  mMotiles.erase(static_cast<std::uint32_t>(index));
  if (motile == nullptr) return true;
  motile->Reset(mControllerId, nullptr);
  // A motile the cache cannot take is freed rather than lost.
  if (!mMotileFreeCache.push_back(motile)) Destroy(motile);
  return true;
}

void Machine::Reset() {
  mTicks = 0;
  if (TarvoHistory* history = TarvoHistory::GetInstance()) history->ResetFilters(mControllerId);
  ReturnAllMotiles();
}

int Machine::ResetSequences() {
  ReturnAllMotiles();
  return 1;
}

// Needs a definition to be attached; Update checks this. Sequences without transitions are
// skipped, since Tick would assert on them.
void Machine::SpawnMotiles() {
  const MachineDefinition* definition = mMachineDefinition;
  for (std::uint32_t e = 0; e < definition->mSequences.size(); ++e) {
    SequenceDefinition* sequence = EntrySequence(e);
    if (sequence == nullptr || sequence->GetNumberOfTransitions() == 0) continue;
    // With an observer set, only the observed sequence is spawned, and only while no motile is
    // running, so the observer follows a single attempt at a time.
    if (HasObserver() && (!NamesMatch(sequence->mName, mSequenceEventCallbackName) || mMotiles.size() != 0))
      continue;
    bool waiting = false;
    for (std::uint32_t i = 0; i < mMotiles.size() && !waiting; ++i) {
      const TransitionMotile* m = mMotiles[i];
      // A motile still on its first transition is already waiting for the gesture to begin, so
      // another would do the same work. Once it has moved on, a fresh one is spawned to catch a
      // new start.
      waiting = m != nullptr && m->mSequenceDefinition == sequence && m->mSequenceIndex == 0;
    }
    if (waiting) continue;
    TransitionMotile* motile = nullptr;
    if (mMotileFreeCache.size() != 0) {
      motile = mMotileFreeCache[mMotileFreeCache.size() - 1];
      mMotileFreeCache.erase(mMotileFreeCache.size() - 1);
    } else {
      motile = New<TransitionMotile>();
      if (motile == nullptr) continue;
    }
    if (!mMotiles.push_back(motile)) {
      // If the list cannot grow, the motile goes back to the cache, or is freed when that fails
      // too.
      if (!mMotileFreeCache.push_back(motile)) Destroy(motile);
      continue;
    }
    motile->Reset(mControllerId, sequence);
  }
}

// Gives each motile the at-rest counts that DropMotilesAtRest compares, so it has to run first in
// an update.
void Machine::CountMotilesAtRest() {
  const TarvoOutput* newest = HistoryRecord(mControllerId, 0);
  const std::int32_t machineTicks[DV_NUM] = {0, mAtRestPrimaryTicks, mAtRestSecondaryTicks};
  for (std::uint32_t i = 0; i < mMotiles.size(); ++i) {
    TransitionMotile* motile = mMotiles[i];
    if (motile == nullptr) continue;
    TransitionRuntimeData& data = motile->mRuntimeData;
    for (int device = DV_PRIMARY_ACCELEROMETER; device <= DV_SECONDARY_ACCELEROMETER; ++device) {
      // Without its own trigger level the motile copies the machine's count with a limit of 0, so
      // a single sample at rest already exceeds the limit.
      if (data.mUsingCustomAccelerometerAtRestTriggerLevel[device] == 0) {
        data.mAccelerometerAtRestCount[device] = machineTicks[device];
        data.mAccelerometerAtRestCountLimit[device] = 0;
        continue;
      }
      const bool below =
          newest != nullptr && SwingSignal(*newest, static_cast<DeviceType>(device), false).Length() <
                                   data.mAccelerometerAtRestTriggerLevel[device];
      // Counts consecutive samples below the motile's own level; one sample at or above it, or a
      // missing record, starts again from 0.
      data.mAccelerometerAtRestCount[device] = below ? data.mAccelerometerAtRestCount[device] + 1 : 0;
    }
  }
}

// Returns the number of sequences completed in this sample, or -1 after a failure, on which Update
// throws the motiles away.
int Machine::TickMotiles() {
  int completed = 0;
  bool failed = false;
  const std::uint32_t generation = mGeneration;
  std::uint32_t i = 0;
  while (i < mMotiles.size()) {
    TransitionMotile* motile = mMotiles[i];
    if (motile == nullptr) {
      Platform()->PlatformAssert(
          false, "How did we end up with a null TransitionMotile in the active motiles list?");
      ++i;
      continue;
    }
    // Marked earlier in this same sample, when another motile completed the same sequence.
    if (motile->mIgnoreOnTick == mTicks) {
      ++i;
      continue;
    }
    bool deleted = false;
    TransitionResult result = TR_NONE;
    do {
      // Taken before Tick, which moves the index on, so the observer learns which transition gave
      // the result. A motile not yet started reports 0.
      const std::int32_t indexBefore = motile->mSequenceIndex < 0 ? 0 : motile->mSequenceIndex;
      result = motile->Tick();
      SequenceDefinition* sequence = motile->mSequenceDefinition;
      if (HasObserver() && sequence != nullptr && NamesMatch(sequence->mName, mSequenceEventCallbackName)) {
        const SequenceEventCallbackData event{mTicks, indexBefore, result};
        mSequenceEventCallbackFn(&event, mSequenceEventCallbackUserData);
        // The observer may have reset the machine, which returns motiles to the pool, so neither
        // the motile nor the index may be used after this point.
        if (generation != mGeneration) return failed ? -1 : completed;
      }
      if (result == TR_ACCEPT) {
        if (sequence == nullptr) {
          Platform()->PlatformAssert(
              false, "How did we end up with a null SequenceDefinition in an active transition motile?");
        } else {
          // Set only while the callbacks run, so the data of the completing motile can be reached
          // from inside them.
          mActiveTransitionRuntimeData = &motile->mRuntimeData;
          CallCallback(sequence->mName, sequence);
          mActiveTransitionRuntimeData = nullptr;
          ++completed;
          // A callback that reset the machine, loaded definitions or changed
          // the active config has thrown the motiles away.
          if (generation != mGeneration) return failed ? -1 : completed;
          // Keeps one gesture from completing the same sequence twice in one sample. Starting
          // behind i is enough, because the motiles before it have had their turn.
          for (std::uint32_t j = i + 1; j < mMotiles.size(); ++j) {
            if (mMotiles[j] != nullptr && mMotiles[j]->mSequenceDefinition == sequence)
              mMotiles[j]->mIgnoreOnTick = mTicks;
          }
        }
      }
      if (result < TR_NONE || result > TR_ACCEPT) {
        // A result outside the known range is handled as a rejection, so the motile is still
        // removed, and the whole pass reports failure.
        result = TR_REJECT;
        failed = true;
      }
      if (result == TR_REJECT || result == TR_ACCEPT) {
        if (!DeleteMotile(static_cast<int>(i))) {
          failed = true;
          // Steps past a motile that could not be removed, as the loop would otherwise meet it
          // again forever.
          ++i;
        }
        deleted = true;
        break;
      }
      // Only a motile past its first transition can duplicate an older one.
      bool duplicate = false;
      for (std::uint32_t j = 0; j < i && !duplicate && motile->mSequenceIndex != 0; ++j) {
        const TransitionMotile* older = mMotiles[j];
        // The motile earlier in the list wins, so one attempt per sequence goes on past the first
        // transition. Deleting the later one also exits the transition it has just entered.
        duplicate = older != nullptr && older->mSequenceDefinition == motile->mSequenceDefinition &&
                    older->mSequenceIndex != 0;
      }
      if (duplicate) {
        if (!DeleteMotile(static_cast<int>(i))) {
          failed = true;
          ++i;
        }
        deleted = true;
        break;
      }
    } while (result == TR_ADVANCE);
    // After a removal the next motile sits at index i, so advancing would skip it.
    if (!deleted) ++i;
  }
  return failed ? -1 : completed;
}

void Machine::DropMotilesAtRest() {
  std::uint32_t i = 0;
  while (i < mMotiles.size()) {
    TransitionMotile* motile = mMotiles[i];
    if (motile == nullptr) {
      ++i;
      continue;
    }
    TransitionRuntimeData& data = motile->mRuntimeData;
    const bool bothAtRest = data.mAccelerometerAtRestCount[DV_PRIMARY_ACCELEROMETER] >
                                data.mAccelerometerAtRestCountLimit[DV_PRIMARY_ACCELEROMETER] &&
                            data.mAccelerometerAtRestCount[DV_SECONDARY_ACCELEROMETER] >
                                data.mAccelerometerAtRestCountLimit[DV_SECONDARY_ACCELEROMETER];
    // Both devices must be over their limits for a run of samples; one sample where either is not
    // starts the run again. With mAtRestResetLimit at 3, the motile is dropped on the fourth such
    // sample.
    data.mAtRestResetCount = bothAtRest ? data.mAtRestResetCount + 1 : 0;
    if (data.mAtRestResetCount > data.mAtRestResetLimit) {
      DeleteMotile(static_cast<int>(i));
      continue;
    }
    ++i;
  }
}

int Machine::Update(const Input& input) {
  TarvoHistory* history = TarvoHistory::GetInstance();
  mTicks = input.tick;
  // The entry comes first because everything below reads the newest record through HistoryRecord.
  // Without a definition the sample is still recorded.
  if (history != nullptr) history->NewEntry(mControllerId, input);
  if (mMachineDefinition != nullptr) {
    const TarvoOutput* newest = HistoryRecord(mControllerId, 0);
    const bool remoteAtRest = newest != nullptr && newest->mPrimaryControllerOutput.mAtRestGesture != 0;
    const bool nunchukAtRest = newest != nullptr && newest->mSecondaryControllerOutput.mAtRestGesture != 0;
    // Machine-wide runs of samples at rest, copied by motiles without their own trigger level.
    // They advance only while a definition is attached.
    mAtRestPrimaryTicks = remoteAtRest ? mAtRestPrimaryTicks + 1 : 0;
    mAtRestSecondaryTicks = nunchukAtRest ? mAtRestSecondaryTicks + 1 : 0;
    SpawnMotiles();
    CountMotilesAtRest();
    const std::uint32_t generation = mGeneration;
    if (TickMotiles() < 0) {
      Platform()->PlatformAssert(false,
                                 "Tarvo machine got an error condition from ticking over the motiles.");
      ReturnAllMotiles();
    } else if (generation == mGeneration) {
      DropMotilesAtRest();
    }
  }
  if (history != nullptr) history->Commit(mControllerId);
  // Read again because a callback may have attached another definition during the tick. The
  // realtime callback runs after the commit, when the record is finished.
  const MachineDefinition* definition = mMachineDefinition;
  if (definition != nullptr && definition->mRealtimeCallbackFn != nullptr)
    definition->mRealtimeCallbackFn(HistoryRecord(mControllerId, 0), definition->mRealtimeCallbackUserData);
  return 1;
}

// Calls the callback of each entry that refers to the completed sequence: with entries A, B, A,
// completing A calls those at 0 and 2.
void Machine::CallCallback(const char* sequenceName, const SequenceDefinition* sequence) {
  const MachineDefinition* definition = mMachineDefinition;
  if (definition == nullptr) {
    Platform()->PlatformAssert(
        false, "How did we end up with a null machine definition in a machine calling a callback?");
    return;
  }
  CallbackManager* callbacks = CallbackManager::GetInstance();
  // Cached pointers are compared when they are available. A name containing " - " is left to the
  // definition's own name search instead.
  const bool resolved = sequence != nullptr && mEntrySequencesResolved && sequenceName != nullptr &&
                        std::strstr(sequenceName, " - ") == nullptr;
  const auto next = [&](int after) {
    if (!resolved) return definition->FindNextSequenceByName(sequenceName, after);
    for (std::uint32_t e = static_cast<std::uint32_t>(after + 1); e < mEntrySequences.size(); ++e) {
      if (mEntrySequences[e] == sequence) return static_cast<int>(e);
    }
    return -1;
  };
  int index = next(-1);
  Platform()->PlatformAssert(index != -1,
                             "How did we end up trying to call a callback via a bad sequenceDefinitionName?");
  const std::uint32_t generation = mGeneration;
  while (index != -1) {
    if (callbacks != nullptr)
      callbacks->CallCallback(mControllerId,
                              definition->mSequences[static_cast<std::uint32_t>(index)].mCallbackName);
    // The callback changed what this machine runs: the rest of the list is
    // no longer its definition's.
    if (generation != mGeneration) return;
    index = next(index);
  }
}

MachineManager* MachineManager::sInstance = nullptr;

MachineManager* MachineManager::GetInstance() {
  // Created on first use. If the allocation fails the caller gets null, and the next call tries
  // again.
  if (sInstance == nullptr) sInstance = New<MachineManager>();
  return sInstance;
}

void MachineManager::Init() {
  const MachineDefinitionManager* definitions = MachineDefinitionManager::GetInstance();
  const MachineDefinition* first = definitions != nullptr ? definitions->GetDefinition(0) : nullptr;
  // A second Initialize keeps the machines (and their pools) it made before.
  for (int channel = 0; channel < kNumMachines; ++channel) {
    MachineBase* machine = GetMachine(channel);
    if (machine == nullptr) {
      machine = New<Machine>(channel);
      if (static_cast<std::uint32_t>(channel) < mMachines.size()) {
        // Fills a slot left null by an earlier failed allocation. Null pointers are pushed as
        // well, so that a machine's index stays equal to its channel.
        mMachines[static_cast<std::uint32_t>(channel)] = machine;
      } else if (!mMachines.push_back(machine)) {
        Destroy(machine);
        continue;
      }
      if (machine == nullptr) continue;
    } else {
      // A kept machine loses its running motiles, filter state and observer, and is then given its
      // definition like a new one.
      machine->Reset();
      machine->SetSequenceEventCallback(nullptr, nullptr, nullptr);
    }
    if (first != nullptr) {
      machine->SetMachineDefinition(first);
    } else {
      // With nothing loaded yet this stores just the name, which ResolveUnresolvedMachines can
      // match once definitions exist.
      machine->SetMachineDefinition(kDefaultMachineName);
    }
  }
}

MachineBase* MachineManager::GetMachine(int channel) const {
  if (channel < 0 || channel >= kNumMachines || static_cast<std::uint32_t>(channel) >= mMachines.size())
    return nullptr;
  return mMachines[static_cast<std::uint32_t>(channel)];
}

int MachineManager::UpdateMachineOnChannel(int channel, const Input& input) {
  if (channel < 0 || channel >= kNumMachines) return 0;
  MachineBase* machine = GetMachine(channel);
  Platform()->PlatformAssert(machine != nullptr,
                             "Every channel should have a valid machine.  What went wrong?");
  if (machine == nullptr) return 0;
  // A callback may feed another sample from inside an update. Counting the depth lets only the
  // outermost call destroy retired definitions, which the inner levels may still be using.
  ++mUpdating;
  const int result = machine->Update(input);
  --mUpdating;
  // Definitions a callback replaced during the update can go now.
  if (mUpdating == 0) {
    if (MachineDefinitionManager* machines = MachineDefinitionManager::GetInstance())
      machines->DestroyRetired();
    if (SequenceDefinitionManager* sequences = SequenceDefinitionManager::GetInstance())
      sequences->DestroyRetired();
  }
  return result;
}

int MachineManager::SetActiveConfigOnChannel(int channel, const char* name) {
  if (channel < 0 || channel >= kNumMachines) return 0;
  MachineBase* machine = GetMachine(channel);
  Platform()->PlatformAssert(machine != nullptr,
                             "Every channel should have a valid machine.  What went wrong?");
  if (machine == nullptr) return 0;
  const MachineDefinitionManager* definitions = MachineDefinitionManager::GetInstance();
  // An unknown name passes null, which also empties the stored name, so resolving later does not
  // attach anything. The sequences are reset afterwards because running motiles belong to the old
  // definition.
  machine->SetMachineDefinition(definitions != nullptr ? definitions->FindByName(name) : nullptr);
  return machine->ResetSequences();
}

int MachineManager::GetNewTimestamp(int channel) const {
  if (channel < 0 || channel >= kNumMachines) return 0;
  const MachineBase* machine = GetMachine(channel);
  Platform()->PlatformAssert(machine != nullptr,
                             "Every channel should have a valid machine.  What went wrong?");
  if (machine == nullptr) return 0;
  const TarvoHistory* history = TarvoHistory::GetInstance();
  return history != nullptr ? history->GetNewTimestamp(machine->GetControllerId()) : 0;
}

void MachineManager::ResetMachines() {
  for (std::uint32_t i = 0; i < mMachines.size(); ++i) {
    if (mMachines[i] != nullptr) mMachines[i]->Reset();
  }
}

// Goes through attached machines too: their stored names are looked up again, which replaces
// pointers to old definitions and detaches a machine whose name is gone.
void MachineManager::ResolveUnresolvedMachines() {
  for (std::uint32_t i = 0; i < mMachines.size(); ++i) {
    if (mMachines[i] != nullptr) mMachines[i]->ResolveToDefinition();
  }
}

bool InitializeMachines() {
  SequenceDefinitionManager* sequences = SequenceDefinitionManager::GetInstance();
  MachineDefinitionManager* definitions = MachineDefinitionManager::GetInstance();
  if (sequences == nullptr || definitions == nullptr) return false;
  // Both definition managers are initialised before the machines, because MachineManager::Init
  // attaches the first definition it finds.
  sequences->Init();
  definitions->Init();
  MachineManager* machines = MachineManager::GetInstance();
  if (machines == nullptr) return false;
  machines->Init();
  return true;
}

bool MachinesExist() { return MachineManager::Exists(); }

int UpdateMachineOnChannel(int channel, const Input& input) {
  MachineManager* machines = MachineManager::GetInstance();
  // A manager that cannot be allocated gives 0, the same result as a channel out of range.
  return machines != nullptr ? machines->UpdateMachineOnChannel(channel, input) : 0;
}

int SetActiveConfigOnChannel(int channel, const char* name) {
  MachineManager* machines = MachineManager::GetInstance();
  return machines != nullptr ? machines->SetActiveConfigOnChannel(channel, name) : 0;
}

}  // namespace KZ::Tarvo

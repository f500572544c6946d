#pragma once
// Gesture definitions: transition primitives (the steps of a gesture), the
// sequence definitions that list them, the machine definitions that pair
// sequences with callback names, and the managers that hold what the
// definition file loaded.
#include <cstdint>

#include "gesture/definition_file.h"
#include "gesture/gesture.h"
#include "gesture/gesture_history.h"
#include "gesture/tarvo_vector.h"

namespace KZ::Tarvo {

class Serializer;
class SequenceDefinition;

// What the primitives read and write while a motile runs; zeroed on every
// reset. Arrays are indexed by DeviceType.
struct TransitionRuntimeData {
  const char* mActiveSequenceDefinitionName;
  std::int32_t mTimestampSequenceStart;
  std::int32_t mTimestampOnEntry;
  std::int32_t mTimestampNow;
  std::int32_t mAtRestResetCount;
  std::int32_t mAtRestResetLimit;
  FactoryType mLastTransitionAdvanced;
  DeviceType mLastTransitionAdvancedDevice;
  std::int32_t mLastTransitionAdvancedTick;
  std::int32_t mTimestampOfActualEvent;
  std::int32_t mTimestampOfLastMagnitudePeakEvent[DV_NUM];
  std::uint8_t mDualDeviceTransitionSuccess[DV_NUM];
  std::uint8_t mUsingCustomAccelerometerAtRestTriggerLevel[DV_NUM];
  float mAccelerometerAtRestTriggerLevel[DV_NUM];
  std::int32_t mAccelerometerAtRestCountLimit[DV_NUM];
  std::int32_t mAccelerometerAtRestCount[DV_NUM];

  // True for a device other than the remote and the nunchuk; otherwise the
  // device's count is above its limit.
  bool IsAccelerometerAtRest(DeviceType device) const;
  void TimestampLastAccept(FactoryType type, DeviceType device, std::int32_t tick);
};

// Base of every transition primitive; storage from the platform.
class TransitionDefinition {
 public:
  virtual ~TransitionDefinition() = default;
  virtual FactoryType GetRunTimeType() const = 0;
  virtual DeviceType GetDevice() const { return DV_NONE; }
  virtual int Serialize(Serializer& serializer) = 0;
  virtual int Enter(int controllerId, TransitionRuntimeData* data);
  virtual int Exit(int controllerId, TransitionRuntimeData* data);
  virtual TransitionResult Run(int controllerId, TransitionRuntimeData* data);
  virtual int GetNumberOfChildren() const { return 0; }
  // The sum over the children of one plus the child's descendants.
  int GetNumberOfTotalDescendants() const;
  virtual TransitionDefinition* GetChild(int index) const;
};

// Definition, sequence and callback names match on their first 63
// characters, case-sensitive.
bool NamesMatch(const char* a, const char* b);

// The primitives' view of a channel's history: the record k samples before
// the newest (null when there is none), the number of records, and whether
// the accelerometer filters reset within the newest n records (or one of
// them is missing).
inline const TarvoOutput* HistoryRecord(int channel, int k) {
  const TarvoHistory* history = TarvoHistory::GetInstance();
  return history != nullptr ? history->GetRecord(channel, k) : nullptr;
}
int HistorySize(int channel);
bool FiltersResetWithin(int channel, int n);

// Makes a transition primitive of a type 2 to 10 and reads its body; null
// when the type is not a transition's or the body does not read (whatever
// the record made is destroyed).
TransitionDefinition* SerializeTransitionRecord(
    Serializer& serializer, std::int32_t type,
    const char* makeFailure = "Couldn't make a new object for the gesture definition file.");
// Destroys a primitive that has not joined a sequence's list, with its
// children.
void DestroyTransitionTree(TransitionDefinition* transition);

struct SequenceEntry {
  char mSequenceName[DefinitionFile::kNameField];
  char mCallbackName[DefinitionFile::kNameField];
};

class SequenceDefinition {
 public:
  SequenceDefinition();
  virtual ~SequenceDefinition();
  SequenceDefinition(const SequenceDefinition&) = delete;
  SequenceDefinition& operator=(const SequenceDefinition&) = delete;
  virtual FactoryType GetRunTimeType() const { return FT_SEQUENCEDEFINITION; }
  virtual int Serialize(Serializer& serializer);

  // The list entry at index; null (reported) outside the list.
  TransitionDefinition* GetTransition(int index) const;
  int GetNumberOfTransitions() const { return static_cast<int>(mTransitionDefinitions.size()); }

  char mName[DefinitionFile::kNameField];
  // Flattened in pre-order: a transition with children is followed by all
  // its descendants. The sequence owns every entry.
  TarvoVector<TransitionDefinition*> mTransitionDefinitions;
};

class MachineDefinition {
 public:
  MachineDefinition();
  virtual ~MachineDefinition() = default;
  MachineDefinition(const MachineDefinition&) = delete;
  MachineDefinition& operator=(const MachineDefinition&) = delete;
  virtual FactoryType GetRunTimeType() const { return FT_MACHINEDEFINITION; }
  virtual int Serialize(Serializer& serializer);

  // Index of the first entry after lastValid whose key is name; -1 when
  // none. The key is the sequence name, or "sequence - callback" when name
  // holds " - ".
  int FindNextSequenceByName(const char* name, int lastValid) const;

  char mName[DefinitionFile::kNameField];
  TarvoVector<SequenceEntry> mSequences;
  CallbackFn mRealtimeCallbackFn = nullptr;
  void* mRealtimeCallbackUserData = nullptr;
};

// The loaded definitions of each kind. A load reads into the pending list,
// which replaces the current one only when the whole file has been read; the
// replaced definitions are retired and destroyed once no machine can be
// using them (after the load, or after the Update whose callback loaded).
class SequenceDefinitionManager {
 public:
  static SequenceDefinitionManager* GetInstance();
  void Init() {}
  // The first definition whose name matches in its first 63 characters.
  SequenceDefinition* FindByName(const char* name) const;
  SequenceDefinition* GetDefinition(int index) const;
  int GetNumberOfDefinitions() const { return static_cast<int>(mSequenceDefinitions.size()); }
  // Reads the sequence definition block into the pending list.
  int Serialize(Serializer& serializer);
  // Makes room for the swap; false when the lists cannot grow.
  bool ReserveSwap();
  void SwapInPending();
  void DestroyPending();
  void DestroyRetired();

  TarvoVector<SequenceDefinition*> mSequenceDefinitions;
  TarvoVector<SequenceDefinition*> mPendingSequenceDefinitions;
  TarvoVector<SequenceDefinition*> mRetiredSequenceDefinitions;
};

class MachineDefinitionManager {
 public:
  static MachineDefinitionManager* GetInstance();
  void Init() {}
  MachineDefinition* FindByName(const char* name) const;
  MachineDefinition* GetDefinition(int index) const;
  int GetNumberOfDefinitions() const { return static_cast<int>(mMachineDefinitions.size()); }
  // Reads the machine definition block into the pending list.
  int Serialize(Serializer& serializer);
  // Makes room for the swap; false when the lists cannot grow.
  bool ReserveSwap();
  void SwapInPending();
  void DestroyPending();
  void DestroyRetired();

  TarvoVector<MachineDefinition*> mMachineDefinitions;
  TarvoVector<MachineDefinition*> mPendingMachineDefinitions;
  TarvoVector<MachineDefinition*> mRetiredMachineDefinitions;
};

}  // namespace KZ::Tarvo

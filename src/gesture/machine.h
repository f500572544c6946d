#pragma once
// Gesture machines: one per channel, running the sequences of the channel's
// machine definition. Each sample a machine keeps one fresh motile (a runner
// of one sequence) waiting at the start of every sequence, steps every
// motile, calls the callbacks of the sequences that complete, and drops the
// motiles that fail, duplicate an older one or idle while both controllers
// rest.
#include <cstdint>

#include "gesture/definitions.h"

namespace KZ::Tarvo {

struct SequenceEventCallbackData {
  std::int32_t tick;
  std::int32_t transitionIndex;
  TransitionResult transitionResult;
};
using SequenceEventCallbackFn = void (*)(const SequenceEventCallbackData* data, void* userData);

class TransitionMotile {
 public:
  TransitionMotile();
  // Exits the transition the motile is inside, then starts the sequence
  // afresh (null: idle).
  void Reset(int controllerId, SequenceDefinition* sequence);
  TransitionResult Tick();

  std::int32_t mIgnoreOnTick;
  std::int32_t mControllerId;
  SequenceDefinition* mSequenceDefinition;
  // The current transition in the flattened list; -1 before the first tick.
  std::int32_t mSequenceIndex;
  TransitionRuntimeData mRuntimeData;

 private:
  void EnterTransition(TransitionDefinition* transition);
  void ExitTransition(TransitionDefinition* transition);
};

class MachineBase {
 public:
  virtual ~MachineBase() = default;
  virtual void SetMachineDefinition(const char* name) = 0;
  virtual void SetMachineDefinition(const MachineDefinition* definition) = 0;
  virtual const char* GetMachineDefinitionName() const = 0;
  virtual bool IsMachineDefinitionAttached() const = 0;
  virtual int Update(const Input& input) = 0;
  virtual void Reset() = 0;
  virtual int ResetSequences() = 0;
  virtual void ResolveToDefinition() = 0;
  virtual int GetControllerId() const = 0;
  virtual TransitionRuntimeData* GetActiveTransitionRuntimeData() const = 0;
  virtual void SetSequenceEventCallback(SequenceEventCallbackFn, const char*, void*) {}
};

class Machine : public MachineBase {
 public:
  static constexpr int kPooledMotiles = 32;

  explicit Machine(int controllerId);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void SetMachineDefinition(const char* name) override;
  void SetMachineDefinition(const MachineDefinition* definition) override;
  const char* GetMachineDefinitionName() const override { return mDefinitionName; }
  bool IsMachineDefinitionAttached() const override { return mMachineDefinition != nullptr; }
  int Update(const Input& input) override;
  void Reset() override;
  int ResetSequences() override;
  void ResolveToDefinition() override;
  int GetControllerId() const override { return mControllerId; }
  TransitionRuntimeData* GetActiveTransitionRuntimeData() const override {
    return mActiveTransitionRuntimeData;
  }
  void SetSequenceEventCallback(SequenceEventCallbackFn fn, const char* sequenceName,
                                void* userData) override;

  // Calls every callback listed for a completed sequence, in list order.
  // Given the sequence, its entries are the ones resolved to it (the same
  // entries its name finds, unless the name holds the " - " form).
  void CallCallback(const char* sequenceName, const SequenceDefinition* sequence = nullptr);
  int GetNumberOfActiveMotiles() const { return static_cast<int>(mMotiles.size()); }
  int GetNumberOfIdleMotiles() const { return static_cast<int>(mMotileFreeCache.size()); }
  const TransitionMotile* GetActiveMotile(int index) const;

  const MachineDefinition* mMachineDefinition = nullptr;
  char mDefinitionName[DefinitionFile::kNameField] = {};
  std::int32_t mControllerId;
  std::int32_t mTicks = 0;
  TarvoVector<TransitionMotile*> mMotileFreeCache;
  TarvoVector<TransitionMotile*> mMotiles;
  TransitionRuntimeData* mActiveTransitionRuntimeData = nullptr;
  std::int32_t mAtRestPrimaryTicks = 0;
  std::int32_t mAtRestSecondaryTicks = 0;
  SequenceEventCallbackFn mSequenceEventCallbackFn = nullptr;
  char mSequenceEventCallbackName[DefinitionFile::kNameField] = {};
  void* mSequenceEventCallbackUserData = nullptr;

 private:
  // Grows whenever the running motiles are thrown away or the definition
  // changes, so that a callback that does either ends the sample's work.
  std::uint32_t mGeneration = 0;
  // The sequence of each entry of the attached definition (null where none
  // is loaded), looked up whenever the definition is attached or resolved,
  // which a load that swaps the definitions in always does. When the list
  // could not be allocated the entries are looked up by name each sample.
  TarvoVector<SequenceDefinition*> mEntrySequences;
  bool mEntrySequencesResolved = false;

  void Attach(const MachineDefinition* definition);
  SequenceDefinition* EntrySequence(std::uint32_t entry) const;
  void SpawnMotiles();
  void CountMotilesAtRest();
  int TickMotiles();
  void DropMotilesAtRest();
  bool DeleteMotile(int index);
  void ReturnAllMotiles();
  bool HasObserver() const { return mSequenceEventCallbackFn != nullptr; }
};

class MachineManager {
 public:
  static constexpr int kNumMachines = 17;

  static MachineManager* GetInstance();
  static bool Exists() { return sInstance != nullptr; }
  // Makes the 17 machines, machine i for channel i.
  void Init();
  int UpdateMachineOnChannel(int channel, const Input& input);
  int SetActiveConfigOnChannel(int channel, const char* name);
  int GetNewTimestamp(int channel) const;
  void ResetMachines();
  void ResolveUnresolvedMachines();
  MachineBase* GetMachine(int channel) const;
  // An Update is running: definitions replaced now must outlive it.
  bool IsUpdating() const { return mUpdating != 0; }

  TarvoVector<MachineBase*> mMachines;

 private:
  static MachineManager* sInstance;
  int mUpdating = 0;
};

}  // namespace KZ::Tarvo

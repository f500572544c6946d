// The least machines: each channel's machine only records its samples, and
// no definition file is read, so no sequence ever runs.
#include "gesture/gesture_machine.h"

#include "gesture/gesture_factory.h"
#include "gesture/gesture_history.h"

namespace KZ::Tarvo {
namespace {
// Written by InitializeMachines alone, so MachinesExist stays false until that call has obtained a
// history.
bool g_machinesMade = false;
bool ValidChannel(int channel) { return channel >= 0 && channel < kNumChannels; }
}  // namespace

bool InitializeMachines() {
  g_machinesMade = TarvoHistory::GetInstance() != nullptr;
  return g_machinesMade;
}

bool MachinesExist() { return g_machinesMade; }

int UpdateMachineOnChannel(int channel, const Input& input) {
  if (!ValidChannel(channel)) return 0;
  // The pointer is used without a null test, so InitializeMachines must have returned true before
  // samples arrive.
  TarvoHistory* history = TarvoHistory::GetInstance();
  history->NewEntry(channel, input);
  // Commit follows NewEntry because it closes the entry which that call opened for this channel.
  history->Commit(channel);
  return 1;
}

// The name is ignored; the result tells only whether the channel is in range.
int SetActiveConfigOnChannel(int channel, const char*) { return ValidChannel(channel) ? 1 : 0; }

int LoadDefinitionFile(const char* path) {
  // A handle below zero means the open failed. An opened file is closed unread, so both paths
  // return 0.
  const int handle = Platform()->fopen(path, OPEN_READ);
  if (handle < 0) return 0;
  Platform()->fclose(handle);
  return 0;
}

void* MakeMachineDefinition() { return nullptr; }
void* MakeSequenceDefinition() { return nullptr; }
void* MakeMagnitudePeak() { return nullptr; }
void* MakeMagnitudeThreshold() { return nullptr; }
void* MakeAccelerometerAtRest() { return nullptr; }
void* MakeAccelerometerOrientation() { return nullptr; }
void* MakeAtRestResetDelay() { return nullptr; }
void* MakeDualDeviceTransition() { return nullptr; }
void* MakeAtRestSetCriteria() { return nullptr; }
void* MakeAccelerometerAtRestInPast() { return nullptr; }
void* MakeButtonEditorTransition() { return nullptr; }

}  // namespace KZ::Tarvo

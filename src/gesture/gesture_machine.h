#pragma once
// What the library's entry points ask of the machines and the definitions.
#include "gesture/gesture.h"

namespace KZ::Tarvo {

// Makes the definition managers and the 17 machines (Initialize's last
// steps); false when the platform cannot supply them.
bool InitializeMachines();
// Whether the machine manager exists.
bool MachinesExist();
// The channel's machine takes one sample (input.tick already stamped):
// records it in the history and runs its sequences. 0 for a channel
// outside 0 to 16.
int UpdateMachineOnChannel(int channel, const Input& input);
// Attaches the named machine definition to the channel's machine and clears
// its running sequences; an unknown name detaches it. 1, or 0 for a channel
// outside 0 to 16.
int SetActiveConfigOnChannel(int channel, const char* name);
// Reads the gesture definition file; 1 on success.
int LoadDefinitionFile(const char* path);

}  // namespace KZ::Tarvo

#pragma once
// The game's sound slots of the player's callback table and the
// "StartSoundStream" command: UI sounds and streamed music go to the
// service's sound handler. A sound handle is a copy of the sound's name with
// the extension ".emx". Main thread only.
#include <cstdint>

namespace TULM::Vyx {

inline constexpr const char* g_AudioScriptExtension = ".emx";
extern std::int32_t g_NumActiveSounds;

void* VyxCallbackLoadSound(void* userData, int characterIndex, const char* name);
void VyxCallbackFreeSound(void* handle);
void VyxCallbackStartSound(void* handle, const char* name);
void VyxCallbackStartSoundStream(void* handle, int loops);

// "StartSoundStream NAME LOOP VOLUME": plays "audiostreams\NAME" (".exa"
// when it has no extension or ".aif") through the sound handler.
void* VyxCommandStartSoundStream(const char* parameters);

}  // namespace TULM::Vyx

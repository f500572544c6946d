/*
 * Passes the player's sound events to the service's sound handler, which is looked up at each use,
 * so without a service or handler nothing plays and nothing fails. Loading only builds a name in
 * game memory; the handler first sees it when the sound starts, and freeing the handle returns the
 * block and lowers the counter. Streams bypass handles and go through the text command.
 */
#include "uiplayer/game/sound_callbacks.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "uiplayer/game/game_memory.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::Vyx {

// Counts handles loaded and not yet freed, whether or not they are playing.
std::int32_t g_NumActiveSounds = 0;

namespace {

ISoundHandler* SoundHandler() {
  VyxManager* service = VyxManager::GetSingletonPtr();
  return service != nullptr ? service->GetSoundHandler() : nullptr;
}

// Position of the extension's dot in a path, or npos when the last part has none.
std::size_t ExtensionAt(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of("/\\");
  // A dot before the last slash belongs to a directory: "ui.v2/click" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

// The parameters' words (runs of characters other than ' '), at most four
// kept so that "exactly three" can be told.
int SplitWords(const char* text, std::string words[4]) {
  int count = 0;
  for (const char* p = text != nullptr ? text : ""; *p != '\0';) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && *p != ' ') ++p;
    if (count < 4) words[count].assign(start, static_cast<std::size_t>(p - start));
    // Counting goes on past the four stored words, so the result may exceed 4.
    ++count;
  }
  return count;
}

}  // namespace

void* VyxCallbackLoadSound(void*, int, const char* name) {
  std::string text = name != nullptr ? name : "";
  const std::size_t dot = ExtensionAt(text);
  if (dot != std::string::npos) text.erase(dot);
  // "click.wav" and "click" both end up as "click.emx".
  text += g_AudioScriptExtension;
  auto* copy = static_cast<char*>(VyxGameAlloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  ++g_NumActiveSounds;
  return copy;
}

void VyxCallbackFreeSound(void* handle) {
  if (handle == nullptr) return;
  VyxGameFree(handle);
  --g_NumActiveSounds;
}

void VyxCallbackStartSound(void* handle, const char*) {
  ISoundHandler* sound = SoundHandler();
  if (sound != nullptr && handle != nullptr) sound->PlaySound(static_cast<const char*>(handle));
}

// Does nothing: streamed music is started by the command below.
void VyxCallbackStartSoundStream(void*, int) {}

void* VyxCommandStartSoundStream(const char* parameters) {
  std::string words[4];
  ISoundHandler* sound = SoundHandler();
  if (SplitWords(parameters, words) != 3 || sound == nullptr) return nullptr;
  std::string path = "audiostreams\\" + words[0];
  const std::size_t dot = ExtensionAt(path);
  if (dot == std::string::npos) {
    // "theme" becomes "audiostreams\theme.exa", as does "theme.AIF"; an extension other than
    // ".aif" is kept.
    path += ".exa";
  } else if (strcasecmp(path.c_str() + dot, ".aif") == 0) {
    path.replace(dot, std::string::npos, ".exa");
  }
  const bool loop = strcasecmp(words[1].c_str(), "true") == 0;
  // A word that is not a number gives volume 0.
  const float volume = std::strtof(words[2].c_str(), nullptr);
  sound->PlaySoundStream(path.c_str(), loop, volume);
  return nullptr;
}

}  // namespace TULM::Vyx

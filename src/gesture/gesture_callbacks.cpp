#include "gesture/gesture_callbacks.h"

#include <cstring>

#include "gesture/gesture_history.h"

namespace KZ::Tarvo {
namespace {
// Stored names keep 63 characters and a NUL; lookups compare as many, so a
// longer name finds the entry it was stored under.
constexpr std::size_t kNameChars = 63;
}  // namespace

CallbackManager* CallbackManager::GetInstance() {
  static CallbackManager* instance = nullptr;
  if (instance == nullptr) instance = New<CallbackManager>();
  return instance;
}

void CallbackManager::Init() { mCallbacks.reserve(50); }

int CallbackManager::RegisterCallback(const char* name, CallbackFn fn, void* userData) {
  if (name == nullptr || fn == nullptr) return 0;
  if (FindCallback(name) >= 0) return mCallbacks.good() ? 1 : 0;
  CallbackEntry entry{};
  std::strncpy(entry.callbackName, name, kNameChars);
  entry.callbackName[kNameChars] = '\0';
  entry.fn = fn;
  entry.userData = userData;
  mCallbacks.push_back(entry);
  return mCallbacks.good() ? 1 : 0;
}

int CallbackManager::FindCallback(const char* name) const {
  if (name == nullptr) return -1;
  for (std::uint32_t i = 0; i < mCallbacks.size(); ++i)
    if (std::strncmp(mCallbacks[i].callbackName, name, kNameChars) == 0) return static_cast<int>(i);
  return -1;
}

int CallbackManager::CallCallback(int channel, const char* name) {
  if (!mAllowCallbacks) return 0;
  const int index = FindCallback(name);
  if (index < 0) return 0;
  // The callback may register others, which can move the table.
  const CallbackEntry entry = mCallbacks[static_cast<std::uint32_t>(index)];
  TarvoHistory* history = TarvoHistory::GetInstance();
  entry.fn(history != nullptr ? history->Newest(channel) : nullptr, entry.userData);
  return 1;
}

}  // namespace KZ::Tarvo

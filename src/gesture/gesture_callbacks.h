#pragma once
// The registry of named callbacks that completed sequences call.
#include <cstdint>

#include "gesture/gesture.h"
#include "gesture/tarvo_vector.h"

namespace KZ::Tarvo {

struct CallbackEntry {
  char callbackName[64];
  CallbackFn fn;
  void* userData;
};

class CallbackManager {
 public:
  // The singleton, made on first use from the platform's storage; null when
  // the platform has none.
  static CallbackManager* GetInstance();

  // Reserves room for 50 entries.
  void Init();
  // Adds a callback under the first 63 characters of `name`; a name already
  // registered keeps its first function and user data. Returns the
  // registry's mGood (0 once an allocation failed, or for a null name or fn).
  int RegisterCallback(const char* name, CallbackFn fn, void* userData);
  // Index of the entry with that name, or -1.
  int FindCallback(const char* name) const;
  // Calls the named callback with the channel's newest record (null when
  // the channel has none) and its user data. 0 when callbacks are not
  // allowed or the name is not registered.
  int CallCallback(int channel, const char* name);

  void SetAllowCallbacks(bool allow) { mAllowCallbacks = allow ? 1 : 0; }
  std::uint32_t Count() const { return mCallbacks.size(); }
  std::uint32_t Capacity() const { return mCallbacks.capacity(); }

 private:
  TarvoVector<CallbackEntry> mCallbacks;
  std::uint8_t mAllowCallbacks = 1;
};

}  // namespace KZ::Tarvo

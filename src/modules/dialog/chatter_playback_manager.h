#pragma once
// Starts chatter lines for characters; no line plays yet. Its mode tells
// whether non-player characters may speak.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class ChatterPlaybackManager : public Singleton<ChatterPlaybackManager> {
 public:
  explicit ChatterPlaybackManager(KZ::Allocator::IAllocator* allocator) {
    (void)allocator;
  }
  ~ChatterPlaybackManager() override = default;
  ChatterPlaybackManager(const ChatterPlaybackManager&) = delete;
  ChatterPlaybackManager& operator=(const ChatterPlaybackManager&) = delete;

  // The hash of a chat group name.
  static std::uint32_t GetChatGroupHash(const char* name) { return Common::HashString_SDBM(name); }
  // Modes 2 and 3 silence the characters' chatter.
  bool IsAIChatterDisabled() const { return m_mode == 2 || m_mode == 3; }
  // Forgets the status callbacks registered with this user data; the
  // manager holds none while no line plays.
  void RemoveAnyStatusCallbacks(void*) {}

  std::int32_t m_mode = 0;
};

}  // namespace TULM::Modules

#pragma once
// The queue of on-screen text messages; nothing is queued yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class TextMessageManager : public Singleton<TextMessageManager> {
 public:
  explicit TextMessageManager(KZ::Allocator::IAllocator* allocator) {
    (void)allocator;
  }
  ~TextMessageManager() override = default;
  TextMessageManager(const TextMessageManager&) = delete;
  TextMessageManager& operator=(const TextMessageManager&) = delete;

  // Empties the queue, keeping persistent messages when asked.
  void EmptyQueue(bool keepPersistent) { (void)keepPersistent; }
};

}  // namespace TULM::Modules

#pragma once
// The cinematic sequence library's class-wide state and its manager of
// sequence resources. No sequence plays until the library arrives.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Quorl {

class Quorl {
 public:
  // An in-game cinematic is running (read by the frame for the render flag
  // and by the controller port lock).
  static inline bool smbIsIGCRunning = false;
  // It has an audio stream.
  static inline bool smbIsIGCRunningWithAudio = false;
};

// Event and resource handler of "QUORL_SEQ_MASTER" sequence resources.
class QuorlManager : public Singleton<QuorlManager> {
 public:
  QuorlManager(KZ::Allocator::IAllocator* allocator, unsigned int maxSequences);
  ~QuorlManager() override;

  KZ::Allocator::IAllocator* m_pAllocator;
};

}  // namespace TULM::Quorl

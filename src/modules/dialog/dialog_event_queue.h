#pragma once
// Pending dialog events per NPC, fired when the NPC is ready; empty until
// NPCs talk.
#include "foundation/singleton.h"

namespace TULM::Modules {

class DialogEventQueue : public Singleton<DialogEventQueue> {
 public:
  explicit DialogEventQueue(unsigned int persistableMask) {
    (void)persistableMask;
  }
  ~DialogEventQueue() override = default;
  DialogEventQueue(const DialogEventQueue&) = delete;
  DialogEventQueue& operator=(const DialogEventQueue&) = delete;
};

}  // namespace TULM::Modules

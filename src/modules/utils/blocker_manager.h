#pragma once
// Timed navigation blockers: each managed blocker is deleted from the path
// finder once its time runs out (or dropped when it is already gone).
#include "foundation/array.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework::Navigation {
class DynamicBlocker;
}

namespace TULM::Modules {

class BlockerManager : public PXD::CEventHandler, public Singleton<BlockerManager> {
 public:
  struct ManagedBlocker {
    SafePtr<Framework::Navigation::DynamicBlocker> m_pBlocker;
    float m_iTimeLeft = 0.0f;  // seconds
  };

  // Links the running tick; the destructor unlinks it.
  explicit BlockerManager(KZ::Allocator::IAllocator* allocator);
  ~BlockerManager() override;
  BlockerManager(const BlockerManager&) = delete;
  BlockerManager& operator=(const BlockerManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  Array<ManagedBlocker> m_listManagedBlockers;

 private:
  void Update();
};

}  // namespace TULM::Modules

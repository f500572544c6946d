#pragma once
// The game's save-file manager. Saving and loading come with save data;
// until then no save operation ever runs, so the console may always be reset.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Persist {

class MemcardHandler : public Singleton<MemcardHandler> {
 public:
  explicit MemcardHandler(KZ::Allocator::IAllocator* allocator);
  ~MemcardHandler() override;

  // False while a save, save check, load or listing runs.
  bool CanWiiBeResetNow() const { return true; }
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
};

}  // namespace TULM::Persist

#pragma once
// The stack of in-memory save points that story missions use as
// checkpoints, top last, without a size limit; the manager owns the points
// on it. Storing and restoring work on the top point.
#include <cstddef>
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_id.h"
#include "framework/core/save_point.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class SavePointManager : public Singleton<SavePointManager> {
 public:
  // The allocator holds the stack and the points' blobs and is referenced
  // while the manager lives.
  explicit SavePointManager(KZ::Allocator::IAllocator* allocator);
  // Pops and destroys every save point, then releases the allocator.
  ~SavePointManager() override;
  SavePointManager(const SavePointManager&) = delete;
  SavePointManager& operator=(const SavePointManager&) = delete;

  // A new, empty save point on top; false when no memory could be had.
  bool Push();
  // Takes the top save point off the stack and deletes it; nothing on an
  // empty stack. A point popped while it restores (by a persistable it is
  // restoring, or by the handler of its done message) is deleted once its
  // restore has ended and its Restore call has returned.
  void Pop();
  bool IsEmpty() const { return m_count == 0; }
  std::size_t GetCount() const { return m_count; }
  // Stores the persistables of the category mask into the top save point
  // (replacing what it held); false on an empty stack or without memory.
  bool Store(std::uint32_t mask);
  // Restores the categories of the mask from the top save point, which
  // sends `doneEvent` (when given) once finished, perhaps frames later;
  // false on an empty stack or a malformed point.
  bool Restore(PXD::CEventId* doneEvent, std::uint32_t mask);
  // The top save point, null on an empty stack.
  TULM::Framework::SavePoint* Top() const;

 private:
  static constexpr std::size_t kMaxDying = 4;
  void Destroy(TULM::Framework::SavePoint* point);
  // Deletes the popped points whose restore has ended.
  void DeleteFinishedDying();

  KZ::Allocator::IAllocator* m_pAllocator;
  TULM::Framework::SavePoint* m_apDying[kMaxDying] = {};
  TULM::Framework::SavePoint* m_pInRestoreCall = nullptr;
  TULM::Framework::SavePoint** m_apSavePoint = nullptr;
  std::size_t m_count = 0;
  std::size_t m_capacity = 0;
};

}  // namespace TULM::Modules

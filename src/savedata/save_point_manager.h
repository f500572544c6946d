#pragma once
// The stack of in-memory save points that story missions use as
// checkpoints, top last, without a size limit; the manager owns the points
// on it.
//
// The framework's save points and persistable registry are not built yet.
// Until they are, a point on this stack is a minimal record: it remembers
// which categories were stored into it, and a restore has nothing to read
// back, so it finishes at once and sends its done message.
#include <cstddef>
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_id.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class SavePointManager : public Singleton<SavePointManager> {
 public:
  // One point of the stack.
  struct SavePointRecord {
    std::uint32_t storedMask;  // categories stored so far
    std::uint32_t storeCount;  // Store calls into this point
  };

  // The allocator holds the stack and is referenced while the manager lives.
  explicit SavePointManager(KZ::Allocator::IAllocator* allocator);
  // Pops and destroys every save point, then releases the allocator.
  ~SavePointManager() override;
  SavePointManager(const SavePointManager&) = delete;
  SavePointManager& operator=(const SavePointManager&) = delete;

  // A new, empty save point on top; false when no memory could be had.
  bool Push();
  // Deletes the top save point; nothing on an empty stack.
  void Pop();
  bool IsEmpty() const { return m_count == 0; }
  std::size_t GetCount() const { return m_count; }
  // Stores the persistables of the category mask into the top save point;
  // false on an empty stack.
  bool Store(std::uint32_t mask);
  // Restores the categories of the mask from the top save point and sends
  // `doneEvent` (when valid) once finished; false on an empty stack.
  bool Restore(PXD::CEventId* doneEvent, std::uint32_t mask);
  // The top save point, null on an empty stack.
  const SavePointRecord* Top() const;

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
  SavePointRecord** m_apSavePoint = nullptr;
  std::size_t m_count = 0;
  std::size_t m_capacity = 0;
};

}  // namespace TULM::Modules

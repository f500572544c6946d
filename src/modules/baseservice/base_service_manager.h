#pragma once
// Category lists of live game objects. An object that starts ticking adds
// itself to the lists of its categories and leaves them when it stops; a
// pass walks one list and calls one update function on each active member.
// A removed member leaves a null cell, skipped by passes, until the list is
// compacted at the end of a pass. Main thread only.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"

namespace TULM::Modules {

class BaseService {
 public:
  using UpdateFn = void (*)(TULM::Framework::Base&);

  BaseService() = default;
  explicit BaseService(unsigned int reserve) { m_members.Reserve(reserve); }

  // Nothing when the object is already in the list. A full list with
  // removals pending is compacted first, unless a pass over it runs.
  void Add(TULM::Framework::Base& base);
  // The object's cell becomes null; nothing when it is not in the list.
  void Remove(TULM::Framework::Base& base);
  // Calls f on every active member, including members appended meanwhile;
  // then compacts.
  void Update(UpdateFn f);
  // Drops the null cells, keeping the order of the rest.
  void FlushPendingRemoves();

  std::uint32_t GetSize() const { return m_members.Size(); }
  std::uint32_t GetCapacity() const { return m_members.Capacity(); }
  std::uint32_t GetPendingRemoves() const { return m_pendingRemoves; }
  // The member in cell i (null for a removed one).
  TULM::Framework::Base* GetMember(std::uint32_t i) const { return i < m_members.Size() ? m_members[i] : nullptr; }
  void Reserve(unsigned int capacity) { m_members.Reserve(capacity); }

 private:
  Array<TULM::Framework::Base*> m_members;
  std::uint32_t m_pendingRemoves = 0;
  std::uint32_t m_passDepth = 0;  // passes over this list in progress
};

class BaseServiceManager : public Singleton<BaseServiceManager> {
 public:
  explicit BaseServiceManager(unsigned int categories);
  ~BaseServiceManager() override = default;

  // A category at or above the count is refused with a report.
  void AddBase(unsigned int category, TULM::Framework::Base& base);
  void RemoveBase(unsigned int category, TULM::Framework::Base& base);

  unsigned int GetCategoryCount() const { return m_services.Size(); }
  // Null for a category out of range.
  BaseService* GetService(unsigned int category) {
    return category < m_services.Size() ? &m_services[category] : nullptr;
  }

 private:
  Array<BaseService> m_services;
};

}  // namespace TULM::Modules

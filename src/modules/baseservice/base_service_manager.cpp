/*
 * Keeps lists of objects by category and walks a list with one update function. Removing an object
 * blanks its cell instead of shifting the others, so the index of a running pass stays right; the
 * blanks are squeezed out when the outermost pass ends. The manager checks the category number and
 * hands the work to that category's list.
 */
#include "modules/baseservice/base_service_manager.h"

#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {
KZ::Core::Debug::Channel& ReportChannel() {
  static KZ::Core::Debug::Channel channel("BaseServiceManager");
  return channel;
}
}  // namespace

void BaseService::Add(TULM::Framework::Base& base) {
  TULM::Framework::Base* p = &base;
  if (m_members.Find(p) >= 0) return;
  // Compacting during a pass would move members below the pass's index.
  if (m_members.Size() == m_members.Capacity() && m_pendingRemoves > 0 && m_passDepth == 0) FlushPendingRemoves();
  m_members.Add(p);
}

void BaseService::Remove(TULM::Framework::Base& base) {
  TULM::Framework::Base* p = &base;
  const int i = m_members.Find(p);
  if (i < 0) return;
  m_members[static_cast<unsigned>(i)] = nullptr;
  ++m_pendingRemoves;
}

void BaseService::Update(UpdateFn f) {
  ++m_passDepth;
  // The size is read at every step: members appended meanwhile are visited.
  for (std::uint32_t i = 0; i < m_members.Size(); ++i) {
    // Read afresh for each cell, since f may have removed a later member and left null here.
    TULM::Framework::Base* member = m_members[i];
    if (member != nullptr && member->IsActive()) f(*member);
  }
  --m_passDepth;
  // f may start another pass over the same list, so the inner one leaves compacting to the
  // outermost.
  if (m_passDepth == 0) FlushPendingRemoves();
}

// Cells A, null, B, null become A, B with kept at 2, and Resize cuts the tail. Members change
// cells, so this must not run inside a pass.
void BaseService::FlushPendingRemoves() {
  if (m_pendingRemoves == 0) return;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < m_members.Size(); ++i) {
    if (m_members[i] != nullptr) m_members[kept++] = m_members[i];
  }
  m_members.Resize(kept);
  m_pendingRemoves = 0;
}

BaseServiceManager::BaseServiceManager(unsigned int categories) { m_services.Resize(categories); }

void BaseServiceManager::AddBase(unsigned int category, TULM::Framework::Base& base) {
  if (category >= m_services.Size()) {
    ReportChannel().Print("BaseServiceManager: category %u of %u refused\n", category, m_services.Size());
    return;
  }
  m_services[category].Add(base);
}

void BaseServiceManager::RemoveBase(unsigned int category, TULM::Framework::Base& base) {
  if (category >= m_services.Size()) {
    ReportChannel().Print("BaseServiceManager: category %u of %u refused\n", category, m_services.Size());
    return;
  }
  m_services[category].Remove(base);
}

}  // namespace TULM::Modules

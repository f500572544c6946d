/*
 * Keeps a list of the level's rackets and answers lookups by walking it, sends rate-limited
 * announcements, and writes the racket and node flags to a saved record and reads them back. Every
 * announcement goes through Announce, which links an internal message to this handler as the sign
 * that its quiet window is open; the scheduler sends that message later, and HandleEvents unlinks
 * it to close the window. Restoring matches saved ids against the current list, so rackets must be
 * added before their flags can come back.
 */
#include "modules/rackets/racket_manager.h"

#include <cstring>

#include "foundation/endian.h"
#include "framework/core/event_scheduler.h"
#include "modules/buildings/building_store.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

KZ::Core::Debug::Channel& Channel() { return RacketManager::ReportChannel(); }


struct Message {
  PXD::CEventId* id;
  const char* name;
};

// Pairs each message id with its name, by address. The constructor registers from this table and
// the destructor unregisters from it, so a new message needs a row here to get both, and to be
// named in the report.
const Message kMessages[] = {
    {&RacketManager::iMsgRacketNodeRevealed, "iMsgRacketNodeRevealed"},
    {&RacketManager::iMsgRacketNodeTakeOver, "iMsgRacketNodeTakeOver"},
    {&RacketManager::iMsgRacketTakeOverFailed, "iMsgRacketTakeOverFailed"},
    {&RacketManager::iMsgVantorreRacketShutdown, "iMsgVantorreRacketShutdown"},
    {&RacketManager::iMsgRMInternalClearRevealed, "iMsgRMInternalClearRevealed"},
    {&RacketManager::iMsgRMInternalClearTakeOver, "iMsgRMInternalClearTakeOver"},
    {&RacketManager::iMsgRMInternalClearTakeoverFailed, "iMsgRMInternalClearTakeoverFailed"},
    {&RacketManager::iMsgRMInternalClearVantorreShutdown, "iMsgRMInternalClearVantorreShutdown"},
};

const char* MessageName(const PXD::CEventId& id) {
  // Compares addresses, not values: a copy of one of the ids would find no name and give the empty
  // string.
  for (const Message& m : kMessages)
    if (m.id == &id) return m.name;
  return "";
}

}  // namespace

KZ::Core::Debug::Channel& RacketManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Rackets");
  return channel;
}

RacketManager::RacketManager(unsigned int persistCategory) {
  for (const Message& m : kMessages) RegisterMsg(*m.id, m.name);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, persistCategory);
}

RacketManager::~RacketManager() {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // Another object may hold the key by now; the entry is removed only if it is still this one.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  // A window message may still be scheduled for this object and must not arrive after it is gone.
  if (auto* events = Framework::EventScheduler::GetSingletonPtr()) events->RemoveEvents(this, nullptr, nullptr);
  // A message can be linked more than once, so links are dropped until none is left, and only then
  // is the id unregistered.
  for (const Message& m : kMessages) {
    while (IsLinked(*m.id)) UnLinkMsg(*m.id);
    UnRegisterMsg(*m.id);
  }
}

void RacketManager::HandleEvents(PXD::CMsg& msg) {
  // Arrival of an internal message means its window has run out. Removing every link to it lets
  // Announce send that kind again.
  for (PXD::CEventId* window : {&iMsgRMInternalClearRevealed, &iMsgRMInternalClearTakeOver,
                                &iMsgRMInternalClearTakeoverFailed, &iMsgRMInternalClearVantorreShutdown}) {
    if (msg.IsMsg(*window)) {
      while (IsLinked(*window)) UnLinkMsg(*window);
      return;
    }
  }
}

void RacketManager::AddRacket(Racket& racket) {
  // Adding a racket twice changes nothing, so lookups, node totals and the saved record count it
  // once.
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i)
    if (m_pRackets.m_arr[i] == &racket) return;
  if (!m_pRackets.Add(&racket) && !m_fullReported) {
    // Set on the first refusal and not cleared by RemoveRacket, so a full list is reported once in
    // the manager's life.
    m_fullReported = true;
    Channel().Print("Rackets: the level holds %u rackets: racket %08X is left out\n", kMaxRackets, racket.GetGuid32().m_data);
  }
}

void RacketManager::RemoveRacket(Racket& racket) {
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i) {
    if (m_pRackets.m_arr[i] == &racket) {
      // AddRacket keeps duplicates out, so the first match is the only one and the loop can stop.
      m_pRackets.Delete(i);
      return;
    }
  }
}

// Rackets are asked in list order and the first one with a node for the building wins; null means
// none has one.
RacketNode* RacketManager::HasRacketNode(Common::guid32_t building) const {
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i)
    if (RacketNode* node = m_pRackets.m_arr[i]->HasRacketNode(building)) return node;
  return nullptr;
}

// Stops at the first racket that binds the store, so the rackets after it are not asked.
RacketNode* RacketManager::BindToRacketNode(const BuildingStore& store) {
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i)
    if (RacketNode* node = m_pRackets.m_arr[i]->BindToRacketNode(store)) return node;
  return nullptr;
}

TransportRacketNode* RacketManager::GetNearestTransportNodeForTruck(const ZwV3d& position, bool includeRevealed) const {
  TransportRacketNode* best = nullptr;
  // No real distance is negative, so -1 stands for no node found yet. The best node and its
  // distance are handed on from one transport racket to the next; other kinds of racket are
  // skipped, and without a transport racket the result is null.
  float bestDistance = -1.0f;
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i) {
    const auto* racket = Framework::_QueryInterface<TransportRacket>(m_pRackets.m_arr[i], TransportRacket::kClassId);
    if (racket != nullptr) best = racket->GetNearestNode(position, bestDistance, best, includeRevealed);
  }
  return best;
}

Racket* RacketManager::FindRacketByGUID(Common::guid32_t id) const {
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i)
    if (m_pRackets.m_arr[i]->GetGuid32().m_data == id.m_data) return m_pRackets.m_arr[i];
  return nullptr;
}

// Walks the nodes of every racket in turn, so the cost grows with the total node count;
// PersistableRestore does this once for each saved node.
RacketNode* RacketManager::FindRacketNodeByGUID(Common::guid32_t id) const {
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i) {
    const Racket* racket = m_pRackets.m_arr[i];
    for (unsigned int n = 0; n < racket->GetNumNodes(); ++n)
      if (racket->GetNode(n)->GetGuid32().m_data == id.m_data) return racket->GetNode(n);
  }
  return nullptr;
}

std::uint32_t RacketManager::GetTotalNumRacketNodes() const {
  std::uint32_t n = 0;
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i) n += m_pRackets.m_arr[i]->GetNumNodes();
  return n;
}

// ---- announcements --------------------------------------------------------

void RacketManager::Announce(const PXD::CEventId& message, PXD::CEventId& window, const PXD::CEventId* blocker) {
  // A linked window message means the window is open. An announcement held back here is dropped,
  // not queued for later.
  if (IsLinked(window) || (blocker != nullptr && IsLinked(*blocker))) {
    Channel().Print("Rackets: \"%s\" held back\n", MessageName(message));
    return;
  }
  // The window opens before the message goes out, so it already counts for whatever the send sets
  // off.
  LinkMsg(window);
  if (auto* events = Framework::EventScheduler::GetSingletonPtr())
    events->SendDelayedMsgToEventHandler(window, this, kAnnouncementWindowSeconds, nullptr, 0);
  Channel().Print("Rackets: \"%s\" sent\n", MessageName(message));
  PXD::SendMsg(message);
}

void RacketManager::SendRacketRevealed() {
  // A takeover also silences reveals: one at 0 seconds holds back a reveal at 0.1. The other way
  // round both are sent, because a takeover has no blocker.
  Announce(iMsgRacketNodeRevealed, iMsgRMInternalClearRevealed, &iMsgRMInternalClearTakeOver);
}

void RacketManager::SendRacketTakeOver() { Announce(iMsgRacketNodeTakeOver, iMsgRMInternalClearTakeOver, nullptr); }

void RacketManager::SendRacketTakeOverFailed() {
  Announce(iMsgRacketTakeOverFailed, iMsgRMInternalClearTakeoverFailed, nullptr);
}

void RacketManager::SendVantorreRacketShutdown() {
  // Like a reveal, a shutdown is held back while the window of a takeover is open.
  Announce(iMsgVantorreRacketShutdown, iMsgRMInternalClearVantorreShutdown, &iMsgRMInternalClearTakeOver);
}

// ---- saved state ----------------------------------------------------------

std::uint32_t RacketManager::PersistableGetSize(std::uint32_t) {
  // Two 4-byte counts plus 8 bytes for each racket and node. Two rackets with five nodes in all
  // need 8 + 8 * 7 = 64 bytes.
  return 8u + 8u * (m_pRackets.m_size + GetTotalNumRacketNodes());
}

void RacketManager::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  // A buffer that is too small is left untouched rather than partly filled.
  if (buffer == nullptr || size < PersistableGetSize(key)) return;
  auto* p = static_cast<unsigned char*>(buffer);
  // Everything is stored big-endian. In the 64-byte example the racket count is at 0, the two
  // rackets at 4 to 19, the node count at 20 and the five nodes from 24 on. PersistableRestore
  // reads this same layout, so both must change together.
  KZ::Endian::big_put(p, m_pRackets.m_size, 4);
  p += 4;
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i, p += 8) {
    PersistableRacketData entry;
    entry.StoreFrom(*m_pRackets.m_arr[i]);
    KZ::Endian::big_put(p, entry.m_Guid.m_data, 4);
    KZ::Endian::big_put(p + 4, entry.m_Flags, 4);
  }
  KZ::Endian::big_put(p, GetTotalNumRacketNodes(), 4);
  p += 4;
  for (unsigned int i = 0; i < m_pRackets.m_size; ++i) {
    const Racket* racket = m_pRackets.m_arr[i];
    for (unsigned int n = 0; n < racket->GetNumNodes(); ++n, p += 8) {
      PersistableRacketNodeData entry;
      entry.StoreFrom(*racket->GetNode(n));
      KZ::Endian::big_put(p, entry.m_Guid.m_data, 4);
      KZ::Endian::big_put(p + 4, entry.m_Flags, 4);
    }
  }
}

bool RacketManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  if (data == nullptr) return true;
  const auto* p = static_cast<const unsigned char*>(data);
  // Held in 64 bits, as are the products below: a damaged count of 0x20000000 times 8 would wrap
  // to 0 in 32 bits and pass the check.
  std::uint64_t left = size;
  if (left < 4) {
    Channel().Print("Rackets: racket record of %u bytes holds no racket count\n", size);
    return true;
  }
  const std::uint32_t r = KZ::Endian::big_get(p, 4);
  p += 4;
  left -= 4;
  if (left < 8ull * r) {
    Channel().Print("Rackets: racket record of %u bytes cannot hold its %u rackets\n", size, r);
    return true;
  }
  for (std::uint32_t i = 0; i < r; ++i, p += 8) {
    // A saved id with no racket in the list is skipped, and a racket missing from the record keeps
    // its flags.
    if (Racket* racket = FindRacketByGUID(Common::guid32_t(KZ::Endian::big_get(p, 4)))) racket->m_Flags = KZ::Endian::big_get(p + 4, 4);
  }
  left -= 8ull * r;
  if (left < 4) {
    Channel().Print("Rackets: racket record of %u bytes holds no node count\n", size);
    return true;
  }
  const std::uint32_t n = KZ::Endian::big_get(p, 4);
  p += 4;
  left -= 4;
  // The nodes must fill the rest exactly, so trailing bytes reject them too. For 64 bytes with two
  // rackets, 64 - 4 - 16 - 4 leaves 40, which is 8 * 5. The racket flags have already been applied
  // by this point.
  if (left != 8ull * n) {
    Channel().Print("Rackets: racket record of %u bytes does not hold its %u nodes\n", size, n);
    return true;
  }
  for (std::uint32_t i = 0; i < n; ++i, p += 8) {
    if (RacketNode* node = FindRacketNodeByGUID(Common::guid32_t(KZ::Endian::big_get(p, 4)))) node->m_Flags = KZ::Endian::big_get(p + 4, 4);
  }
  return true;
}

}  // namespace TULM::Modules

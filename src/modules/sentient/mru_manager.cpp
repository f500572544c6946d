/*
 * Keeps short most-recent-first lists of characters and per-category histories of those talked to,
 * and saves and restores both as one big-endian record. MRUManager checks the list type and passes
 * the work to an MRUList, whose Matches decides whether a slot holds a character. The histories
 * work apart from the lists and store a 32-bit id instead of the full one. Slots held by pointer
 * have a clear id, so they are left out of the record and come back empty.
 */
#include "modules/sentient/mru_manager.h"

#include <cstring>

#include "foundation/endian.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

bool KeptByPointer(const NPC& npc) { return (npc.m_PXDflags.mFlags & MRUList::kPXDFlagKeptByPointer) != 0; }

// An empty slot holds a clear id: a character without an id of its own is
// neither kept nor found by id.
bool HasOwnId(const NPC& npc) { return npc.GetInstanceId().IsValid() && !npc.GetInstanceId().IsClear(); }

void PutWord(unsigned char* at, std::uint32_t v) { KZ::Endian::big_put(at, v, 4); }
std::uint32_t GetWord(const unsigned char* at) { return KZ::Endian::big_get(at, 4); }

}  // namespace

void MRUList::ClearEntries() {
  for (SentientEntry& e : m_SentientList) {
    e.sentientGUID = Common::guid128_t(Common::kClear);
    e.sentientPTR = nullptr;
  }
}

// A character is looked up by pointer or by id according to its flag at this moment, so an entry
// made under the other setting is not found. A pointer slot whose character is gone has a null
// pointer and a clear id, and matches nobody.
bool MRUList::Matches(const SentientEntry& entry, const NPC& npc) const {
  if (KeptByPointer(npc)) return entry.sentientPTR.Get() == &npc;
  return HasOwnId(npc) && entry.sentientPTR.Get() == nullptr && entry.sentientGUID == npc.GetInstanceId();
}

void MRUList::Add(NPC* npc) {
  if (npc == nullptr || (!KeptByPointer(*npc) && !HasOwnId(*npc))) return;
  // Removing first keeps the character from appearing twice and frees the last slot for the shift.
  // With A B C D, adding C gives A B D and then C A B D; adding E instead pushes D out.
  Remove(npc);
  for (unsigned k = kNumSlots - 1; k > 0; --k) m_SentientList[k] = m_SentientList[k - 1];
  SentientEntry& first = m_SentientList[0];
  if (KeptByPointer(*npc)) {
    first.sentientPTR = npc;
    first.sentientGUID = Common::guid128_t(Common::kClear);
  } else {
    first.sentientPTR = nullptr;
    first.sentientGUID = npc->GetInstanceId();
  }
}

void MRUList::Remove(NPC* npc) {
  if (npc == nullptr) return;
  for (unsigned k = 0; k < kNumSlots; ++k) {
    if (!Matches(m_SentientList[k], *npc)) continue;
    // Closes the gap so the order by recency holds, then empties the last slot. Only the first
    // match is taken out.
    for (unsigned j = k; j + 1 < kNumSlots; ++j) m_SentientList[j] = m_SentientList[j + 1];
    m_SentientList[kNumSlots - 1].sentientPTR = nullptr;
    m_SentientList[kNumSlots - 1].sentientGUID = Common::guid128_t(Common::kClear);
    return;
  }
}

bool MRUList::IsInList(const NPC* npc) const {
  if (npc == nullptr) return false;
  for (const SentientEntry& e : m_SentientList)
    if (Matches(e, *npc)) return true;
  return false;
}

bool MRUList::HasValidGUID(unsigned slot) const {
  if (slot >= kNumSlots) return false;
  const Common::guid128_t& g = m_SentientList[slot].sentientGUID;
  return g.IsValid() && !g.IsClear();
}

const Common::guid128_t* MRUList::GetGUID(unsigned slot) const {
  return slot < kNumSlots ? &m_SentientList[slot].sentientGUID : nullptr;
}

void MRUList::SetGUID(unsigned slot, const Common::guid128_t* guid) {
  // Leaves the slot's pointer alone. Matches ignores the id while that pointer is set, so the slot
  // should be cleared first, as PersistableRestore does.
  if (slot < kNumSlots && guid != nullptr) m_SentientList[slot].sentientGUID = *guid;
}

MRUList* MRUManager::List(MRUListType list) {
  return list >= 0 && list < MRULIST_Count ? &m_listArray[list] : nullptr;
}

const MRUList* MRUManager::GetList(MRUListType list) const {
  return list >= 0 && list < MRULIST_Count ? &m_listArray[list] : nullptr;
}

void MRUManager::AddNPCToList(NPC* npc, MRUListType list) {
  MRUList* l = List(list);
  if (npc == nullptr || l == nullptr) return;
  if (list == MRULIST_DefeatedByPlayer || list == MRULIST_DefeatedPlayer) l->Remove(npc);
  l->Add(npc);
}

void MRUManager::RemoveNPCFromList(NPC* npc, MRUListType list) {
  MRUList* l = List(list);
  if (npc == nullptr || l == nullptr) return;
  // Each Remove takes out one match, so this repeats until none is left; the slot count bounds the
  // loop.
  for (unsigned i = 0; i < MRUList::kNumSlots && l->IsInList(npc); ++i) l->Remove(npc);
}

bool MRUManager::IsNPCInList(const NPC* npc, MRUListType list) const {
  const MRUList* l = GetList(list);
  return npc != nullptr && l != nullptr && l->IsInList(npc);
}

void MRUManager::RemoveNPCFromAllLists(NPC* npc) {
  for (int t = 0; t < MRULIST_Count; ++t) RemoveNPCFromList(npc, static_cast<MRUListType>(t));
}

void MRUManager::ClearAllLists() {
  for (MRUList& l : m_listArray) l.ClearEntries();
}

MRUManager::MRUManager(unsigned mask) {
  // The lists are already empty and the histories ready here, because members are initialised
  // before the body runs.
  if (Framework::PersistableRegistry* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistableId, this, mask);
}

MRUManager::~MRUManager() {
  for (Array<NpcId>* h : m_histories) h->Clear();
  if (Framework::PersistableRegistry* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->UnRegisterPersistable(kPersistableId);
}

int MRUManager::F2FHistoryOf(const NPC& npc) {
  // The table's order decides, not the bit's value: property word 0x80400 has bits for entries 1
  // and 2 and gives 1.
  for (int h = 0; h < F2F_Count; ++h)
    if ((npc.m_properties[0] & kF2FCategoryBits[h]) != 0) return h;
  return -1;
}

bool MRUManager::HasNPCBeenF2Fed(const NPC* npc) const {
  if (npc == nullptr) return false;
  const int h = F2FHistoryOf(*npc);
  if (h < 0 || !HasOwnId(*npc)) return false;
  const NpcId id = NpcId::Of(npc->GetInstanceId());
  return id.m_ID != 0 && m_histories[h]->Find(id) >= 0;
}

void MRUManager::SetNPCF2Fed(NPC* npc) {
  if (npc == nullptr) return;
  const int h = F2FHistoryOf(*npc);
  // Characters kept by pointer are not recorded, even when they have an id of their own.
  if (h < 0 || !HasOwnId(*npc) || KeptByPointer(*npc)) return;
  const NpcId id = NpcId::Of(npc->GetInstanceId());
  if (id.m_ID == 0 || m_histories[h]->Find(id) >= 0) return;
  m_histories[h]->Add(id);
}

std::uint32_t MRUManager::HistoryBytes() const {
  std::uint32_t bytes = 0;
  // One count word per history plus one word per id: sizes 2, 0, 1 and 0 give 16 + 12 = 28 bytes.
  for (const Array<NpcId>* h : m_histories) bytes += 4 + 4 * h->Size();
  return bytes;
}

std::uint32_t MRUManager::SlotMask() const {
  std::uint32_t mask = 0;
  for (unsigned k = 0; k < kNumSlotBits; ++k)
    if (m_listArray[k / MRUList::kNumSlots].HasValidGUID(k % MRUList::kNumSlots)) mask |= 1u << k;
  return mask;
}

std::uint32_t MRUManager::PersistableGetSize(std::uint32_t /*id*/) {
  // With 28 history bytes and three slots kept by id this is 28 + 4 + 48 = 80.
  return HistoryBytes() + 4 + 16 * static_cast<std::uint32_t>(__builtin_popcount(SlotMask()));
}

void MRUManager::PersistableStore(std::uint32_t /*id*/, void* buffer, std::uint32_t size) {
  const std::uint32_t historyBytes = HistoryBytes();
  if (buffer == nullptr || size < historyBytes) return;
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t at = 0;
  for (const Array<NpcId>* h : m_histories) {
    PutWord(out + at, h->Size());
    at += 4;
    for (const NpcId& id : *h) {
      PutWord(out + at, id.m_ID);
      at += 4;
    }
  }
  // The histories are already written at this point, so a short buffer still ends with a complete
  // history part.
  if (size < PersistableGetSize(kPersistableId)) return;
  const std::uint32_t mask = SlotMask();
  PutWord(out + at, mask);
  at += 4;
  for (unsigned k = 0; k < kNumSlotBits; ++k) {
    if ((mask & (1u << k)) == 0) continue;
    const Common::guid128_t* g = m_listArray[k / MRUList::kNumSlots].GetGUID(k % MRUList::kNumSlots);
    for (int w = 0; w < 4; ++w) PutWord(out + at + 4 * static_cast<std::uint32_t>(w), g->m_data[w]);
    at += 16;
  }
}

// Returns true on every path, a refused record included, so the result does not tell whether
// anything was restored.
bool MRUManager::PersistableRestore(std::uint32_t /*id*/, const void* data, std::uint32_t size,
                                    PXD::CEventId& /*done*/) {
  if (data == nullptr) return true;
  const auto* in = static_cast<const unsigned char*>(data);
  // Check the whole record before anything changes.
  std::uint32_t at = 0;
  std::uint32_t historyAt[F2F_Count];
  for (std::uint32_t& h : historyAt) {
    // The offset never passes size, so the unsigned subtraction cannot wrap.
    if (size - at < 4) return true;
    const std::uint32_t count = GetWord(in + at);
    // Dividing the space left, rather than multiplying the count, keeps a huge count from
    // overflowing and passing the test.
    if (count > (size - at - 4) / 4) return true;
    h = at;
    at += 4 + 4 * count;
  }
  const std::uint32_t historyBytes = at;
  // With the mask alone the lists are emptied and the mask is not read.
  std::uint32_t mask = 0;
  if (size - historyBytes > 4) {
    mask = GetWord(in + historyBytes);
    if ((mask >> kNumSlotBits) != 0) return true;
    // Each set bit needs 16 bytes after the mask, so a mask of 0x400001 needs 32.
    if (static_cast<std::uint32_t>(__builtin_popcount(mask)) > (size - historyBytes - 4) / 16) return true;
  }
  for (int h = 0; h < F2F_Count; ++h) {
    Array<NpcId>& history = *m_histories[h];
    const std::uint32_t count = GetWord(in + historyAt[h]);
    history.Clear();
    history.Reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const NpcId id{GetWord(in + historyAt[h] + 4 + 4 * i)};
      // Zero means no id, so such words are dropped and the history may end up shorter than its
      // count.
      if (id.m_ID != 0) history.Add(id);
    }
  }
  // A record that ends with the histories leaves the current lists as they are.
  if (size - historyBytes < 4) return true;
  ClearAllLists();
  if (size - historyBytes == 4) return true;
  at = historyBytes + 4;
  for (unsigned k = 0; k < kNumSlotBits; ++k) {
    if ((mask & (1u << k)) == 0) continue;
    const Common::guid128_t g(GetWord(in + at), GetWord(in + at + 4), GetWord(in + at + 8), GetWord(in + at + 12));
    at += 16;
    // The offset has already moved on, so a clear or invalid id leaves its slot empty without
    // shifting the ones after it.
    if (g.IsValid() && !g.IsClear()) m_listArray[k / MRUList::kNumSlots].SetGUID(k % MRUList::kNumSlots, &g);
  }
  return true;
}

}  // namespace TULM::Modules

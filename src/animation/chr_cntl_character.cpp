/*
 * Keeps run-time tables for each character beside its blob: state names by hashed id, skeleton
 * filters by id, and the transition lists of attached banks. Character_Init links a
 * CharacterTables into g_tables, and the lookups find it there by the blob's address; without one
 * they report nothing and adds are ignored. Attaching a bank stores pointers into the bank's
 * memory, so a bank has to be detached or passed to Character_RelocateBank when that memory goes
 * or moves. Transition changes only mark the order dirty, and the next enumeration rebuilds it.
 */
#include "animation/chr_cntl_character.h"

#include <algorithm>
#include <bit>
#include <new>
#include <tuple>
#include <vector>

#include "animation/transition.h"
#include "foundation/avl_map.h"
#include "foundation/hash.h"
#include "foundation/hash_table.h"

namespace {

KZ::Allocator::IAllocator* g_characterAllocator = nullptr;

constexpr std::uint32_t kNameBuckets = 503;
constexpr std::uint32_t kNameEntries = 1536;

bool InRange(const void* p, const void* begin, const void* end) {
  const auto* at = static_cast<const unsigned char*>(p);
  return p != nullptr && at >= static_cast<const unsigned char*>(begin) &&
         at < static_cast<const unsigned char*>(end);
}

// The state-name table. Two banks may name the same state: each bank's entry
// is told apart by where its name lies, so that detaching or moving one bank
// never touches the other's entry.
class NameNodeHash : public TULM::Common::HashTableByValue<std::uint32_t, KZ::WQT::WQTNameNode, 20> {
 public:
  using HashTableByValue::HashTableByValue;

  // Removes the entry of this very name, else the newest entry of its id.
  void RemoveName(std::uint32_t key, const char* name) {
    // Compares the name's address, not its text, because two banks can hold equal texts under one
    // key.
    if (RemoveFirst(key % m_numBins,
                    [&](const Entry* e) { return e->m_key == key && e->m_obj.m_pName == name; }) == REM_OK)
      return;
    Remove(key);
  }

  // The newest entry of the id whose name lies in [begin, end), or null.
  Entry* FindInRange(std::uint32_t key, const void* begin, const void* end) const {
    // Ids that differ can share a bin, so the key is compared as well as the range.
    for (Entry* e = m_binArr[key % m_numBins]; e != nullptr; e = e->m_next)
      if (e->m_key == key && InRange(e->m_obj.m_pName, begin, end)) return e;
    return nullptr;
  }
};

// A block of transitions added by one bank.
struct TransitionBlock {
  ImageRef<ChrCntl_StateTransition_s>* list;
  unsigned count;
};

// The run-time tables of a character (its side record, keyed by the blob):
// one allocation holding the filter map, the state-name table and the
// transition blocks.
struct CharacterTables {
  CharacterTables(const ChrCntl_ChrInfo_s* chr, KZ::Allocator::IAllocator* a)
      : character(chr),
        allocator(a),
        filterMap(a, KZ::TagValuePair{}),
        names(kNameBuckets, kNameEntries, false) {}

  const ChrCntl_ChrInfo_s* character;
  // Referenced in Character_Init and released in Character_DeInit, so that it lives as long as
  // these tables.
  KZ::Allocator::IAllocator* allocator;
  AvlMap<int, int> filterMap;
  NameNodeHash names;
  TransitionBlock* blocks = nullptr;
  int numBlocks = 0;
  int capacity = 0;
  // Every rule of the blocks by destination id, then block (attach order),
  // then place in its bank; rebuilt when the blocks change.
  std::vector<ChrCntl_StateTransition_s*> ordered;
  // Starts true so that the first enumeration builds the order.
  bool orderDirty = true;
  bool filtersSynced = false;
  CharacterTables* next = nullptr;
};
CharacterTables* g_tables = nullptr;

// Character_Init refuses a null character, so null finds no entry here and the callers need no
// null test of their own.
CharacterTables* FindTables(const ChrCntl_ChrInfo_s* character) {
  for (CharacterTables* t = g_tables; t != nullptr; t = t->next)
    if (t->character == character) return t;
  return nullptr;
}

template <typename T>
void Shift(T*& p, std::ptrdiff_t offset) {
  p = reinterpret_cast<T*>(reinterpret_cast<std::intptr_t>(p) + offset);
}

// The order never depends on where banks lie in memory: rules of one bank
// compare by their distance from the bank's rule list.
void BuildOrder(CharacterTables* t) {
  // Rebuilding is put off until someone reads the order, so attaching several banks in a row costs
  // one sort.
  if (!t->orderDirty) return;
  struct Entry {
    std::int32_t to;
    int block;
    std::ptrdiff_t place;
    ChrCntl_StateTransition_s* rule;
  };
  std::vector<Entry> entries;
  for (int b = 0; b < t->numBlocks; ++b) {
    const TransitionBlock& block = t->blocks[b];
    for (unsigned i = 0; i < block.count; ++i) {
      ChrCntl_StateTransition_s* rule = block.list[i].get();
      // Null list entries are left out, so the ordered list can be shorter than the sum of the
      // block counts.
      if (rule == nullptr) continue;
      const std::ptrdiff_t place =
          reinterpret_cast<const unsigned char*>(rule) - reinterpret_cast<const unsigned char*>(block.list);
      entries.push_back(Entry{rule->toStateId, b, place, rule});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    // The destination comes first, which puts rules with the same destination side by side for the
    // search in Character_EnumerateTransitionsFromTo. With equal destinations, block 0 goes before
    // block 1 whatever the places are.
    return std::tie(x.to, x.block, x.place) < std::tie(y.to, y.block, y.place);
  });
  t->ordered.clear();
  for (const Entry& e : entries) t->ordered.push_back(e.rule);
  t->orderDirty = false;
}

}  // namespace

// The new allocator is held before the old one is let go, so that setting
// the same allocator again never drops its last reference.
void Character_SetAllocator(KZ::Allocator::IAllocator* allocator) {
  if (allocator != nullptr) allocator->AddRef();
  if (g_characterAllocator != nullptr) g_characterAllocator->Release();
  g_characterAllocator = allocator;
}

KZ::Allocator::IAllocator* Character_GetAllocator() { return g_characterAllocator; }

// The character must have been through Character_Init, or both kinds of add are silently dropped.
// The bank's references must already be fixed up, since its states and transitions are read
// through them.
void Character_AttachMotionBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character) {
  if (bank == nullptr || character == nullptr) return;
  for (int i = 0; i < bank->numStates; ++i) {
    const ChrCntl_StateRef_s* state = bank->State(i);
    KZ::WQT::Character_AddState(character, state->stateName.get(), state->stateTree.get());
  }
  if (bank->numTransitions > 0)
    KZ::WQT::Character_AddTransitions(character, bank->transitions.get(),
                                      static_cast<unsigned>(std::int32_t{bank->numTransitions}));
}

// Entries are matched by the addresses of the list and the names, so the bank has to be where the
// tables last knew it to be.
void Character_DetachMotionBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character) {
  if (bank == nullptr || character == nullptr) return;
  if (bank->numTransitions > 0) KZ::WQT::Character_RemoveTransitions(character, bank->transitions.get());
  for (int i = 0; i < bank->numStates; ++i)
    KZ::WQT::Character_RemoveState(character, bank->State(i)->stateName.get());
}

// Compares instead of subtracting, because an unsigned difference wraps: for 1 and 0xFFFFFFFF the
// result is -1, as it should be.
int ChrCntl_IndexLookup_CompareResourceIDs(unsigned a, unsigned b) { return a > b ? 1 : (a < b ? -1 : 0); }

// Needs a table with ascending ids and returns the first entry of the id, or -1. Entries up to lo
// are below the id and entries from hi on are not, and the loop narrows the gap until the two
// meet. For ids 10, 20, 20, 30 and id 20, mid 1 sets hi to 1, mid 0 sets lo to 0, and entry 1 is
// returned.
int ChrCntl_IndexLookup_EntryNumFromID(unsigned id, const ChrCntl_IndexLookupEntry_s* table, int count) {
  if (table == nullptr || count <= 0) return -1;
  int lo = -1;
  int hi = count;
  while (hi != lo + 1) {
    const int mid = (hi + lo) >> 1;
    if (ChrCntl_IndexLookup_CompareResourceIDs(table[mid].resourceID[0], id) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // When each id is below the one sought, hi is still count, so the bound is tested before the
  // entry is read.
  return hi < count && table[hi].resourceID[0] == id ? hi : -1;
}

// Gives the index stored in the entry, not the entry's own position in the table.
int ChrCntl_IndexLookup_IndexFromHashedName(unsigned hash, const ChrCntl_IndexLookupEntry_s* table,
                                            int count) {
  const int at = ChrCntl_IndexLookup_EntryNumFromID(hash, table, count);
  return at >= 0 ? std::int32_t{table[at].index} : -1;
}

int ChrCntl_IndexLookup_IndexFromName(const char* name, const ChrCntl_IndexLookupEntry_s* table, int count) {
  return ChrCntl_IndexLookup_IndexFromHashedName(TULM::Common::HashString_SDBM(name), table, count);
}

namespace KZ::WQT {

void WQTNameNode::Relocate(std::ptrdiff_t offset) {
  Shift(m_pName, offset);
  Shift(m_pNode, offset);
}

// A second call for the same blob changes nothing. The filter array is read here, so the blob's
// pointers have to be hooked up first.
void Character_Init(ChrCntl_ChrInfo_s* character, KZ::Allocator::IAllocator* allocator) {
  if (character == nullptr || allocator == nullptr || FindTables(character) != nullptr) return;
  void* p = allocator->Alloc(sizeof(CharacterTables), KZ::TagValuePair{});
  if (p == nullptr) return;
  // The reference is taken only once the allocation has succeeded, so an early return leaves
  // nothing to release.
  allocator->AddRef();
  auto* t = new (p) CharacterTables(character, allocator);
  for (int i = 0; i < character->numSkeletonFilters; ++i)
    t->filterMap.Insert(character->skeletonFilterArr.get()[i].m_ID, i);
  t->next = g_tables;
  g_tables = t;
  Character_SyncSkeletonFilters(character);
}

// Ignores the allocator passed in and frees with the one kept by Character_Init.
void Character_DeInit(ChrCntl_ChrInfo_s* character, KZ::Allocator::IAllocator*) {
  for (CharacterTables** link = &g_tables; *link != nullptr; link = &(*link)->next) {
    CharacterTables* t = *link;
    if (t->character != character) continue;
    *link = t->next;
    // Copied out because the tables are destroyed before their memory is given back. Release comes
    // last, since it may drop the allocator's last reference.
    KZ::Allocator::IAllocator* allocator = t->allocator;
    if (t->blocks != nullptr)
      allocator->Free(t->blocks, sizeof(TransitionBlock) * static_cast<std::size_t>(t->capacity));
    t->~CharacterTables();
    allocator->Free(t, sizeof(CharacterTables));
    allocator->Release();
    return;
  }
}

// The table keeps the name and tree pointers without copying what they point at, so both must
// outlive the entry.
void Character_AddState(ChrCntl_ChrInfo_s* character, const char* name, const ChrCntl_AnimNode_s* tree) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr || name == nullptr) return;
  t->names.Add(TULM::Common::HashString_SDBM(name), WQTNameNode{name, tree});
}

void Character_RemoveState(ChrCntl_ChrInfo_s* character, const char* name) {
  CharacterTables* t = FindTables(character);
  if (t != nullptr && name != nullptr) t->names.RemoveName(TULM::Common::HashString_SDBM(name), name);
}

// Keeps the list's address, not its rules. The block array grows from 4 to 8 to 16 and so on; if
// growing fails, the list is not added and the old blocks stay as they were.
void Character_AddTransitions(ChrCntl_ChrInfo_s* character, ImageRef<ChrCntl_StateTransition_s>* list,
                              unsigned count) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr || list == nullptr) return;
  if (t->numBlocks == t->capacity) {
    const int capacity = t->capacity == 0 ? 4 : t->capacity * 2;
    auto* grown = static_cast<TransitionBlock*>(t->allocator->Alloc(
        sizeof(TransitionBlock) * static_cast<std::size_t>(capacity), KZ::TagValuePair{}));
    if (grown == nullptr) return;
    std::copy(t->blocks, t->blocks + t->numBlocks, grown);
    if (t->blocks != nullptr)
      t->allocator->Free(t->blocks, sizeof(TransitionBlock) * static_cast<std::size_t>(t->capacity));
    t->blocks = grown;
    t->capacity = capacity;
  }
  t->blocks[t->numBlocks++] = TransitionBlock{list, count};
  t->orderDirty = true;
}

void Character_RemoveTransitions(ChrCntl_ChrInfo_s* character, ImageRef<ChrCntl_StateTransition_s>* list) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr) return;
  for (int i = 0; i < t->numBlocks; ++i) {
    if (t->blocks[i].list != list) continue;
    // Moves the later blocks down instead of filling the gap with the last one, because a block's
    // position is part of the rule order. Only the first block with this list is removed.
    std::copy(t->blocks + i + 1, t->blocks + t->numBlocks, t->blocks + i);
    --t->numBlocks;
    t->orderDirty = true;
    return;
  }
}

// The id is the SDBM hash of the name, held as an int and cast back to the unsigned key.
const char* Character_GetStateName(const ChrCntl_ChrInfo_s* character, int id) {
  const CharacterTables* t = FindTables(character);
  const auto* e = t != nullptr ? t->names.FindEntry(static_cast<std::uint32_t>(id)) : nullptr;
  return e != nullptr ? e->m_obj.m_pName : nullptr;
}

const ChrCntl_AnimNode_s* Character_GetStateNode(const ChrCntl_ChrInfo_s* character, int id) {
  const CharacterTables* t = FindTables(character);
  const auto* e = t != nullptr ? t->names.FindEntry(static_cast<std::uint32_t>(id)) : nullptr;
  return e != nullptr ? e->m_obj.m_pNode : nullptr;
}

bool Character_IsValidStateId(const ChrCntl_ChrInfo_s* character, int id) {
  const CharacterTables* t = FindTables(character);
  return t != nullptr && t->names.FindEntry(static_cast<std::uint32_t>(id)) != nullptr;
}

int Character_GetSkeletonFilterIndex(const ChrCntl_ChrInfo_s* character, int id) {
  const CharacterTables* t = FindTables(character);
  if (t == nullptr) return -1;
  const auto it = t->filterMap.Find(id);
  return it.IsValid() ? it->value : -1;
}

const SkeletonFilterRef* Character_GetSkeletonFilterByIndex(const ChrCntl_ChrInfo_s* character, int index) {
  if (character == nullptr || index < 0 || index >= character->numSkeletonFilters || !character->skeletonFilterArr)
    return nullptr;
  return &character->skeletonFilterArr.get()[index];
}

// An unknown id becomes index -1, which the lookup by index turns into null.
const SkeletonFilterRef* Character_GetSkeletonFilterById(const ChrCntl_ChrInfo_s* character, int id) {
  return Character_GetSkeletonFilterByIndex(character, Character_GetSkeletonFilterIndex(character, id));
}

void Character_SyncSkeletonFilters(ChrCntl_ChrInfo_s* character) {
  static_assert(std::endian::native == std::endian::little, "filters are read as little-endian words");
  if (CharacterTables* t = FindTables(character)) t->filtersSynced = true;
}

bool Character_SkeletonFiltersSynced(const ChrCntl_ChrInfo_s* character) {
  const CharacterTables* t = FindTables(character);
  return t != nullptr && t->filtersSynced;
}

// Nothing is prepared, because Character_RelocateBank gets the old range and does the whole move
// itself.
void Character_PrepareToRelocateBanks(ChrCntl_ChrInfo_s*) {}

// Call it after the bytes have moved: the stored pointers are tested against the old range, while
// the bank is read at its new place. For a bank moved from 0x1000 to 0x5000, offset is 0x4000 and
// a list at 0x1200 becomes 0x5200.
void Character_RelocateBank(ChrCntl_ChrInfo_s* character, const void* pBank, const void* pBankEnd,
                            std::ptrdiff_t offset) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr) return;
  for (int i = 0; i < t->numBlocks; ++i) {
    if (!InRange(t->blocks[i].list, pBank, pBankEnd)) continue;
    Shift(t->blocks[i].list, offset);
    // The ordered list holds pointers to the rules themselves, which still lead into the old range
    // until it is rebuilt.
    t->orderDirty = true;
  }
  const auto* bank =
      reinterpret_cast<const ChrCntl_MotionBankHeader_s*>(static_cast<const unsigned char*>(pBank) + offset);
  for (int i = 0; i < bank->numStates; ++i) {
    // The hash comes from the moved name, but the entry still points at the old name, hence the
    // search in the old range.
    auto* e =
        t->names.FindInRange(TULM::Common::HashString_SDBM(bank->State(i)->stateName.get()), pBank, pBankEnd);
    if (e != nullptr) e->m_obj.Relocate(offset);
  }
}

int Character_GetNumTransitionBlocks(const ChrCntl_ChrInfo_s* character) {
  const CharacterTables* t = FindTables(character);
  return t != nullptr ? t->numBlocks : 0;
}

ImageRef<ChrCntl_StateTransition_s>* Character_GetTransitionBlock(const ChrCntl_ChrInfo_s* character, int i,
                                                                  unsigned* count) {
  const CharacterTables* t = FindTables(character);
  const bool ok = t != nullptr && i >= 0 && i < t->numBlocks;
  if (count != nullptr) *count = ok ? t->blocks[i].count : 0;
  return ok ? t->blocks[i].list : nullptr;
}

// Stops at the first rule for which the callback returns a value with its low bit set, and gives
// that rule's place in the order, or -1 if none does.
int Character_EnumerateTransitions(ChrCntl_ChrInfo_s* character, TransitionCallback callback, void* data) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr || callback == nullptr) return -1;
  BuildOrder(t);
  for (std::size_t i = 0; i < t->ordered.size(); ++i)
    if ((callback(t->ordered[i], data) & 1) != 0) return static_cast<int>(i);
  return -1;
}

int Character_EnumerateTransitionsFromTo(ChrCntl_ChrInfo_s* character, int fromStateId, int toStateId,
                                         TransitionCallback callback, void* data) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr || callback == nullptr) return -1;
  BuildOrder(t);
  // Finds the first rule with this destination by halving. With destinations 3, 5, 5, 8 and
  // toStateId 5 it starts at place 1, tries places 1 and 2, and stops at the 8.
  const auto first = std::lower_bound(
      t->ordered.begin(), t->ordered.end(), toStateId,
      [](const ChrCntl_StateTransition_s* r, int id) { return std::int32_t{r->toStateId} < id; });
  for (auto it = first; it != t->ordered.end() && (*it)->toStateId == toStateId; ++it) {
    const std::int32_t from = (*it)->fromStateId;
    if (from != ChrCntl_StateTransition_s::kAnyState && from != fromStateId) continue;
    // The result is a place in the whole ordered list, as Character_GetOrderedTransition takes it,
    // not a count within this destination.
    if ((callback(*it, data) & 1) != 0) return static_cast<int>(it - t->ordered.begin());
  }
  return -1;
}

int Character_GetNumOrderedTransitions(ChrCntl_ChrInfo_s* character) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr) return 0;
  BuildOrder(t);
  return static_cast<int>(t->ordered.size());
}

// A place stays valid only until transitions are added, removed or relocated, because the order is
// rebuilt after that.
ChrCntl_StateTransition_s* Character_GetOrderedTransition(ChrCntl_ChrInfo_s* character, int i) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr || i < 0) return nullptr;
  BuildOrder(t);
  return static_cast<std::size_t>(i) < t->ordered.size() ? t->ordered[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace KZ::WQT

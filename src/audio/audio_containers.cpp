/*
 * Links list items through their own pointers, deals fixed-size slots out of one block, and hashes
 * names to ids. A list or pool record belongs to the caller and has to be set up with UList_Reset
 * or UPool_Init first. Free slots form a ring through the pool's pivot, which UPool_Alloc and
 * UPool_Free use as a stack.
 */
#include "audio/audio_containers.h"

#include <cstring>

#include "audio/audio_system.h"
#include "foundation/hash.h"

namespace TULM::Audio {

void UList_Reset(TListDbl* list, std::uint16_t capacity) {
  list->phead = nullptr;
  list->ptail = nullptr;
  list->nslots = capacity;
  list->nitems = 0;
}

void UList_PushHead(TListDbl* list, TListDblLink_S* item) {
  item->pprev = nullptr;
  item->pnext = list->phead;
  if (list->phead != nullptr) {
    list->phead->pprev = item;
  } else {
    list->ptail = item;
  }
  list->phead = item;
  ++list->nitems;
}

void UList_PushTail(TListDbl* list, TListDblLink_S* item) {
  item->pnext = nullptr;
  item->pprev = list->ptail;
  if (list->ptail != nullptr) {
    list->ptail->pnext = item;
  } else {
    list->phead = item;
  }
  list->ptail = item;
  ++list->nitems;
}

// The item must be in this list: one with two null links that isn't would empty the head and tail.
void UList_DeleteAt(TListDbl* list, TListDblLink_S* item) {
  if (item->pprev != nullptr) {
    item->pprev->pnext = item->pnext;
  } else {
    list->phead = item->pnext;
  }
  if (item->pnext != nullptr) {
    item->pnext->pprev = item->pprev;
  } else {
    list->ptail = item->pprev;
  }
  if (list->nitems > 0) --list->nitems;
}

namespace {
TListSglLink_S* End(TPool_S* pool) { return &pool->pivot; }
}  // namespace

bool UPool_Init(TPool_S* pool, unsigned count, unsigned slotSize, void* buffer, UPoolInitFn init, unsigned user) {
  // Frees a block left from an earlier setup, so the record must be zeroed or already initialised
  // on entry.
  UPool_Exit(pool);
  // Every slot holds its chain link while free, and stays pointer-aligned.
  constexpr unsigned kAlign = alignof(void*);
  if (slotSize < sizeof(TListSglLink_S)) slotSize = sizeof(TListSglLink_S);
  // With 8-byte pointers, a slot of 20 bytes becomes 27 / 8 * 8 = 24.
  slotSize = (slotSize + kAlign - 1) / kAlign * kAlign;
  if (count == 0) return false;
  bool owned = false;
  if (buffer == nullptr) {
    // The product is taken in 64 bits so it cannot wrap before the check: 70000 slots of 65536
    // bytes give 4587520000 and are refused.
    const std::uint64_t bytes = std::uint64_t{count} * slotSize;
    if (bytes > 0xFFFFFFFFu) return false;
    buffer = System::Allocate(static_cast<std::uint32_t>(bytes), kAlign, "UPool");
    if (buffer == nullptr) return false;
    owned = true;
  }
  std::memset(buffer, 0, std::size_t{count} * slotSize);
  pool->slotBuff = static_cast<std::uint8_t*>(buffer);
  pool->nslots = count;
  pool->nfree = count;
  pool->slotSize = slotSize;
  pool->flags = owned ? TPool_S::kFlagOwnsBuffer : 0;
  TListSglLink_S* prev = End(pool);
  for (unsigned i = 0; i < count; ++i) {
    void* slot = pool->slotBuff + std::size_t{i} * slotSize;
    if (init != nullptr) init(pool, i, slot, user);
    // The link is written after init has run, so it overwrites whatever init put in the slot's
    // first word.
    auto* link = static_cast<TListSglLink_S*>(slot);
    prev->pnext = link;
    prev = link;
  }
  prev->pnext = End(pool);
  return true;
}

void UPool_Exit(TPool_S* pool) {
  // A caller's buffer is left alone. An owned one goes back through System::Free, so exit the pool
  // while the audio system is open.
  if ((pool->flags & TPool_S::kFlagOwnsBuffer) != 0 && pool->slotBuff != nullptr) System::Free(pool->slotBuff);
  pool->pivot.pnext = nullptr;
  pool->slotBuff = nullptr;
  pool->nslots = 0;
  pool->nfree = 0;
  pool->slotSize = 0;
  pool->flags = 0;
}

TListSglLink_S* UPool_Alloc(TPool_S* pool) {
  TListSglLink_S* head = pool->pivot.pnext;
  if (head == nullptr || head == End(pool)) return nullptr;
  pool->pivot.pnext = head->pnext;
  --pool->nfree;
  return head;
}

void UPool_Free(TPool_S* pool, TListSglLink_S* slot) {
  if (slot == nullptr) return;
  // The freed slot becomes the head and is the next one handed out.
  slot->pnext = pool->pivot.pnext != nullptr ? pool->pivot.pnext : End(pool);
  pool->pivot.pnext = slot;
  ++pool->nfree;
}

std::uint32_t StringToAGuid(const char* name) { return TULM::Common::HashString_SDBM(name); }

std::uint32_t FilenameToAGuid(const char* name) {
  if (name == nullptr) return 0;
  const char* slash = std::strrchr(name, '\\');
  return TULM::Common::HashString_SDBM(slash != nullptr ? slash + 1 : "");
}

}  // namespace TULM::Audio

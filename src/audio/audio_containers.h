#pragma once
// The small containers of the game audio layer: an intrusive doubly-linked
// list, a fixed-size pool whose free slots are chained through their first
// word, and the name-to-id helpers. Main thread only.
#include <cstdint>

namespace TULM::Audio {

struct TListDblLink_S {
  TListDblLink_S* pprev;
  TListDblLink_S* pnext;
};

struct TListDbl {
  TListDblLink_S* phead;
  TListDblLink_S* ptail;
  std::uint16_t nslots;  // capacity given at reset; not enforced
  std::uint16_t nitems;
};

struct TListSglLink_S {
  TListSglLink_S* pnext;
};

struct TPool_S;
using UPoolInitFn = void (*)(TPool_S* pool, unsigned index, void* slot, unsigned user);

struct TPool_S {
  static constexpr std::uint32_t kFlagOwnsBuffer = 1;

  TListSglLink_S pivot;  // head of the free chain; the last free slot links back to the pool itself
  std::uint8_t* slotBuff;
  std::uint32_t nslots;
  std::uint32_t nfree;
  std::uint32_t slotSize;
  std::uint32_t flags;
};

void UList_Reset(TListDbl* list, std::uint16_t capacity);
void UList_PushHead(TListDbl* list, TListDblLink_S* item);
void UList_PushTail(TListDbl* list, TListDblLink_S* item);
// Unlinks item; its own links are left as they were.
void UList_DeleteAt(TListDbl* list, TListDblLink_S* item);

// count slots of slotSize bytes (at least a pointer, rounded up to pointer
// alignment); without a buffer one is allocated through System::Allocate.
bool UPool_Init(TPool_S* pool, unsigned count, unsigned slotSize, void* buffer, UPoolInitFn init, unsigned user);
void UPool_Exit(TPool_S* pool);
// The head of the free chain, or null when the pool is empty.
TListSglLink_S* UPool_Alloc(TPool_S* pool);
void UPool_Free(TPool_S* pool, TListSglLink_S* slot);

// The name hash of a script name.
std::uint32_t StringToAGuid(const char* name);
// The name hash of the text after the last backslash; 0 without a backslash.
std::uint32_t FilenameToAGuid(const char* name);

}  // namespace TULM::Audio

// The library's heap: first fit over one block, with the allocation records
// at the top of the block growing downward.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sound/snd_internal.h"

namespace {

// Record i lies i slots below the top one. Live records are kept in ascending address order, and
// the gap search relies on that.
SNDMEMREC& Rec(SNDMEMSTATE* mm, std::int32_t i) { return mm->r[-i]; }
// The count is stored negated: three live blocks give nummallocs = -3.
std::int32_t Live(const SNDMEMSTATE* mm) { return -mm->nummallocs; }

// Offset from pheap of the lowest byte the record table occupies with `count` records.
std::int64_t TableBottom(const SNDMEMSTATE* mm, std::int32_t count) {
  // Records take 8 bytes each. With 0 records the result is the byte just past slot 0; with 3 it
  // is r - 16, the start of slot 2.
  return reinterpret_cast<const char*>(mm->r) + 8 - 8 * static_cast<std::int64_t>(count) - mm->pheap;
}

}  // namespace

// Lays out the block: the state at the start, the data area at the next 16-byte boundary, and
// record 0 in the last 8 bytes. Until this has run, the allocator answers null.
void SNDMEMI_init(void* block, std::int32_t size) {
  auto* mm = static_cast<SNDMEMSTATE*>(block);
  char* base = static_cast<char*>(block);
  const auto pheap = (reinterpret_cast<std::uintptr_t>(base) + sizeof(SNDMEMSTATE) + 15) & ~std::uintptr_t{15};
  mm->pheap = reinterpret_cast<char*>(pheap);
  mm->r = reinterpret_cast<SNDMEMREC*>(base + size - 8);
  mm->heapsize = size;
  mm->endaddr = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base + size) - pheap - 15);
  mm->lowmark = size - 15;
  mm->nummallocs = 0;
  sndgs.mm = mm;
}

// First fit without a free list: each gap lies between the end of one record and the start of the
// next, and the last one runs up to endaddr. The caller holds the critical section.
void* SNDMEMI_allocz(std::int32_t size) {
  SNDMEMSTATE* mm = sndgs.mm;
  if (!mm || size < 0 || size > 0x7FFFFFF0) return nullptr;
  // Sizes are rounded up to 16 so that block starts stay aligned: 20 becomes 32. The size limit
  // above keeps the rounded value within 32 bits.
  const std::int64_t n = (static_cast<std::int64_t>(size) + 15) & ~std::int64_t{15};
  const std::int32_t count = Live(mm);
  const std::int64_t endaddr = mm->endaddr;
  for (std::int32_t i = 0; i <= count; ++i) {
    const std::int64_t start = i == 0 ? 0 : static_cast<std::int64_t>(Rec(mm, i - 1).addr) + Rec(mm, i - 1).size;
    std::int64_t end = i < count ? static_cast<std::int64_t>(Rec(mm, i).addr) : endaddr;
    if (end > endaddr) end = endaddr;
    if (end - start < n) continue;
    // The table grows by one record: it must stay clear of the highest
    // allocation, which may sit above this gap.
    const std::int64_t top = i < count ? static_cast<std::int64_t>(Rec(mm, count - 1).addr) + Rec(mm, count - 1).size
                                       : start + n;
    // Giving up here is right even if later gaps exist, because every allocation needs the same
    // extra table slot.
    if (top > TableBottom(mm, count + 1)) return nullptr;
    // Moves records from the far end first so that none is overwritten before it is copied,
    // opening slot i and keeping the address order.
    for (std::int32_t k = count; k > i; --k) Rec(mm, k) = Rec(mm, k - 1);
    Rec(mm, i) = {static_cast<std::uint32_t>(start), static_cast<std::int32_t>(n)};
    mm->nummallocs -= 1;
    mm->endaddr -= 8;
    // lowmark keeps the smallest distance seen between the end of a new block and endaddr, from
    // which the high-water figure is derived.
    const std::int64_t left = static_cast<std::int64_t>(mm->endaddr) - (start + n);
    if (left < mm->lowmark) mm->lowmark = static_cast<std::int32_t>(left);
    return mm->pheap + start;
  }
  return nullptr;
}

// Dropping the record is all it takes: neighbouring free space merges by itself, as gaps are
// computed from live records. A pointer that is not the exact start of a block is ignored. The
// caller holds the critical section.
void SNDMEMI_free(void* p) {
  SNDMEMSTATE* mm = sndgs.mm;
  if (!mm || !p) return;
  const std::int32_t count = Live(mm);
  if (count == 0) return;
  const std::int64_t offset = static_cast<char*>(p) - mm->pheap;
  for (std::int32_t i = 0; i < count; ++i) {
    if (static_cast<std::int64_t>(Rec(mm, i).addr) != offset) continue;
    for (std::int32_t k = i; k < count - 1; ++k) Rec(mm, k) = Rec(mm, k + 1);
    mm->nummallocs += 1;
    mm->endaddr += 8;
    return;
  }
}

std::int32_t SNDMEM_gethighwater() {
  const SNDMEMSTATE* mm = sndgs.mm;
  if (!mm || mm->heapsize <= 0) return 0;
  // Peak use in percent: a heap of 1000 with a lowmark of 250 gives 75. The product is formed in
  // 64 bits because heapsize times 100 can exceed 32.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(mm->heapsize) - mm->lowmark) * 100 / mm->heapsize);
}

std::int32_t SNDMEMI_restore() { return SNDMEM_gethighwater(); }

namespace {

// Prints into the buffer (advancing it) or, without one, to standard output.
void Print(char** buffer, std::int32_t* left, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Print(char** buffer, std::int32_t* left, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (*buffer) {
    const int n = std::vsnprintf(*buffer, static_cast<std::size_t>(*left > 0 ? *left : 0), fmt, args);
    // vsnprintf answers the length it wanted, not what it stored. With 10 bytes left and 25
    // wanted, the pointer moves 9, onto the terminator, and 1 byte stays.
    const int used = n < 0 ? 0 : (n < *left ? n : *left - 1);
    *buffer += used;
    *left -= used;
  } else {
    const int n = std::vprintf(fmt, args);
    if (n > 0) *left -= n;
  }
  va_end(args);
}

}  // namespace

std::int32_t SNDMEM_report(void* buffer, std::int32_t size) {
  char* out = static_cast<char*>(buffer);
  if (out && size < 64) return SNDERR_GENERAL;
  SNDMEMSTATE* mm = sndgs.mm;
  if (!mm) return SNDERR_GENERAL;
  std::int32_t left = size;
  Print(&out, &left, "\n");
  Print(&out, &left, "SND library main RAM heap map.\n");
  Print(&out, &left, "------------------------------\n");
  std::int64_t total = 0;
  // With a buffer, the whole walk is one critical section and the list is consistent. When
  // printing, only the copy of each record is locked, so slow output stays outside and the list
  // may change between rows.
  if (out) SNDSYS_entercritical();
  for (std::int32_t i = 0; i < Live(mm); ++i) {
    if (!out) SNDSYS_entercritical();
    const SNDMEMREC rec = Rec(mm, i);
    if (!out) SNDSYS_leavecritical();
    total += rec.size;
    if (out && left < 30) {
      // This early exit must leave the section entered before the loop.
      SNDSYS_leavecritical();
      return SNDERR_GENERAL;
    }
    Print(&out, &left, "addr: %-6i size: %i\n", static_cast<int>(rec.addr), static_cast<int>(rec.size));
  }
  if (out) SNDSYS_leavecritical();
  if (out && left < 32) return SNDERR_GENERAL;
  Print(&out, &left, "   Total main RAM in use: %i\n\n", static_cast<int>(total));
  return SNDPLATFORM_memdisplay(out, left) != 0 ? SNDERR_GENERAL : 0;
}

std::int32_t SNDmemlimits(std::int32_t start, std::int32_t end) {
  SNDSYS_entercritical();
  const std::int32_t result = SNDPLATFORM_memlimits(start, end);
  SNDSYS_leavecritical();
  return result;
}

std::int32_t SNDmemlargestunused(std::int32_t* address) {
  SNDSYS_entercritical();
  const std::int32_t result = SNDPLATFORM_memlargestunused(address);
  SNDSYS_leavecritical();
  return result;
}

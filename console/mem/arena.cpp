// The two arenas: ordinary host mappings, reserved without committing pages.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "console/os.h"

namespace {

// Creates two memory arenas on first use and serves the functions that read and move their bounds
// or convert between pointers and physical addresses. Map fixes an arena's base and size, with an
// environment variable able to override the default size. Callers then move lo and hi through Read
// and Write, which share one lock. The conversions take no lock because they use only base and
// size, which stay unchanged after Map.
constexpr std::size_t kMiB = 1024 * 1024;

struct Arena {
  std::uint8_t* base = nullptr;
  std::size_t size = 0;
  void* lo = nullptr;
  void* hi = nullptr;
};

// Reads a size such as "25165824", "24M" or "8192K"; 0 when it is not one.
std::size_t ParseSize(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return 0;
  unsigned long long scale = 1;
  if (*end == 'K' || *end == 'k') scale = 1024, ++end;
  else if (*end == 'M' || *end == 'm') scale = kMiB, ++end;
  // Dividing the limit by the scale bounds the product to 2^40 without computing it first. An
  // overflowing number comes back from strtoull as the largest value and is refused here too.
  if (*end != '\0' || value == 0 || value > (1ull << 40) / scale) return 0;
  return static_cast<std::size_t>(value * scale);
}

void Map(Arena& arena, const char* variable, std::size_t defaultSize) {
  std::size_t size = defaultSize;
  if (const char* text = std::getenv(variable)) {
    const std::size_t asked = ParseSize(text);
    if (asked) size = asked;
    else std::fprintf(stderr, "console: %s=%s is not a size; using %zu bytes\n", variable, text, size);
  }
  // Rounds up to a multiple of 32: 100 becomes 128, and 96 stays 96.
  size = (size + 31) & ~std::size_t{31};
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) OSPanic(__FILE__, __LINE__, "cannot map the %s arena (%zu bytes)", variable, size);
  arena.base = static_cast<std::uint8_t*>(p);
  arena.size = size;
  arena.lo = arena.base;
  arena.hi = arena.base + size;
}

struct Arenas {
  std::mutex guard;
  Arena mem1;
  Arena mem2;
};

Arenas& Get() {
  // A static local is initialised once even when threads race to get here. The object is not
  // deleted, so the arenas stay usable during program exit.
  static Arenas* arenas = [] {
    auto* a = new Arenas;
    Map(a->mem1, "CONSOLE_MEM1", 24 * kMiB);
    Map(a->mem2, "CONSOLE_MEM2", 64 * kMiB);
    return a;
  }();
  return *arenas;
}

// The member pointers choose the bound and the arena, so one locked function serves all four
// getters; Write does the same for the setters.
void* Read(void* Arena::*bound, Arena Arenas::*which) {
  Arenas& a = Get();
  std::lock_guard lock(a.guard);
  return (a.*which).*bound;
}

void Write(void* Arena::*bound, Arena Arenas::*which, void* value) {
  Arenas& a = Get();
  std::lock_guard lock(a.guard);
  (a.*which).*bound = value;
}

}  // namespace

void* OSGetMEM1ArenaLo() { return Read(&Arena::lo, &Arenas::mem1); }
void* OSGetMEM1ArenaHi() { return Read(&Arena::hi, &Arenas::mem1); }
void OSSetMEM1ArenaLo(void* lo) { Write(&Arena::lo, &Arenas::mem1, lo); }
void OSSetMEM1ArenaHi(void* hi) { Write(&Arena::hi, &Arenas::mem1, hi); }
void* OSGetMEM2ArenaLo() { return Read(&Arena::lo, &Arenas::mem2); }
void* OSGetMEM2ArenaHi() { return Read(&Arena::hi, &Arenas::mem2); }
void OSSetMEM2ArenaLo(void* lo) { Write(&Arena::lo, &Arenas::mem2, lo); }
void OSSetMEM2ArenaHi(void* hi) { Write(&Arena::hi, &Arenas::mem2, hi); }
// The plain arena is MEM1's.
void* OSGetArenaLo() { return OSGetMEM1ArenaLo(); }
void* OSGetArenaHi() { return OSGetMEM1ArenaHi(); }
void OSSetArenaLo(void* lo) { OSSetMEM1ArenaLo(lo); }
void OSSetArenaHi(void* hi) { OSSetMEM1ArenaHi(hi); }

// MEM1 addresses start at 0 and MEM2 addresses at 0x10000000, so a pointer 0x20 bytes into MEM2
// gives 0x10000020. The end of each range is exclusive.
u32 OSCachedToPhysical(const void* address) {
  Arenas& a = Get();
  const auto* p = static_cast<const std::uint8_t*>(address);
  if (p >= a.mem1.base && p < a.mem1.base + a.mem1.size) return static_cast<u32>(p - a.mem1.base);
  if (p >= a.mem2.base && p < a.mem2.base + a.mem2.size) return 0x10000000u + static_cast<u32>(p - a.mem2.base);
  OSPanic(__FILE__, __LINE__, "OSCachedToPhysical: %p lies in no arena", address);
}

// Picks the arena by the same split, but answers an address beyond the arena's size with null
// where OSCachedToPhysical panics. Address 0 is valid and gives the base of MEM1.
void* OSPhysicalToCached(u32 address) {
  Arenas& a = Get();
  if (address < 0x10000000u) return address < a.mem1.size ? a.mem1.base + address : nullptr;
  const u32 offset = address - 0x10000000u;
  return offset < a.mem2.size ? a.mem2.base + offset : nullptr;
}

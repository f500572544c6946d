#pragma once
// The table of memory functions the game hands the engine at initialisation,
// and the memory hints the core passes with its allocations.
#include <cstddef>
#include <cstdint>

// Hint word: bits 0-15 the kind of object (module or chunk id), bits 16-23 a
// duration class, bit 24 a block that may later be resized.
enum : std::uint32_t {
  zwMEMHINTFLAG_RESIZEABLE = 0x1000000,
  zwMEMHINT_ENGINE = 0x40000,          // instance, registry entries, master free list
  zwMEMHINT_STREAM = 0x30404,          // stream records and memory-stream buffers
  zwMEMHINT_STREAMGROW = 0x1030404,    // a memory-stream buffer that grows
  zwMEMHINT_RESOURCESARENA = 0x4040B,
  zwMEMHINT_SQRTTABLE = 0x40401,
  zwMEMHINT_SCRATCH = 0x10000,         // free-list scratch bitmaps
  zwMEMHINT_SLIST = 0x30000,           // entry-array records
  zwMEMHINT_DEVICENAME = 0x401BE,      // file-system device-name copies
};

struct ZwMemoryFunctions {
  void* (*zwmalloc)(std::size_t size, unsigned hint);
  void (*zwfree)(void* pointer);
  void* (*zwrealloc)(void* pointer, std::size_t size, unsigned hint);
  void* (*zwcalloc)(std::size_t count, std::size_t size, unsigned hint);
  void* (*zwphysicalalloc)(std::size_t size, unsigned a, unsigned b, unsigned c, unsigned d);
  void (*zwphysicalfree)(void* pointer);
  void* (*zwmallocaligned)(std::size_t size, std::size_t alignment);
  void (*zwfreealigned)(void* pointer, std::size_t size, std::size_t alignment);
  void* (*zwvideoalloc)(std::size_t size, unsigned hint);
  void (*zwvideofree)(void* pointer);
};

// Address of the current instance's memory functions; the game replaces
// entries through it.
ZwMemoryFunctions* ZwOsGetMemoryInterface();

// Opens the free-list module and installs the memory functions: all ten of
// `table`, or for a null table the platform's malloc, free, realloc and
// calloc (hint dropped) in the first four. Returns 1, or 0 when the free-list
// module cannot open.
int32_t _zwMemoryOpen(const ZwMemoryFunctions* table);
int32_t _zwMemoryClose();

#pragma once
// Console memory the voices can read. The DSP voices fetch sample data by
// physical address, which exists only for memory of the console's arenas;
// sample data that the sound library plays from must therefore lie there and
// not in an ordinary heap block. Blocks are taken from the top of the second
// arena and never given back (arena memory is not returned); the heap over
// them reuses what is freed.
#include <cstddef>
#include <cstdint>

namespace Snd::VoiceMemory {

// A block of `size` bytes, 64-byte aligned, taken from the top of the second
// arena for good; null (with a report) when the arena has no room.
void* TakeBlock(std::uint64_t size);

// A block from the voice memory heap, aligned to `alignment` (a power of two,
// at most 64); null for size 0 or when the arena has no room for it.
void* Alloc(std::uint32_t size, std::uint32_t alignment);
// Returns a block of Alloc to the heap; false (and nothing done) for a
// pointer that is not a live block of it, so the caller frees it elsewhere.
bool Free(void* p);
// Whether p is the start of a live block of Alloc.
bool Owns(const void* p);
// Bytes in live blocks of Alloc.
std::uint64_t BytesInUse();

}  // namespace Snd::VoiceMemory

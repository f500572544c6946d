#pragma once
// The one address range that every general heap lives in. On the 64-bit host
// the heap keeps its 32-bit chunk format: every chunk link is a 32-bit offset
// from the region base. The range is reserved once (no access, no backing)
// and pages are committed as heaps take core blocks from it.
#include <cstddef>
#include <cstdint>

namespace KZ {
namespace Allocator {
namespace HeapRegion {

inline constexpr std::size_t kPageSize = 4096;

// Base of the region, reserving it on first use; null when the host refused
// every reservation size.
char* Base();
// Bytes of address space reserved (0 before the first Base call or on failure).
std::size_t ReservedSize();

// Whether [p, p + size) lies inside the region.
bool Contains(const void* p, std::size_t size = 1);

// Commits size bytes (rounded up to whole pages) at the lowest free place of
// the region and returns them, zero-filled; null when the region (or the
// commit limit) has no room. Never returns offset 0, which stands for null.
void* Commit(std::size_t size);
// Gives back a range returned by Commit (its whole committed size); any other
// pointer is refused with false and nothing changes.
bool Release(void* p);
// The committed size of a range returned by Commit, 0 for any other pointer.
std::size_t CommittedSize(const void* p);

// Bytes committed now and the most ever committed at once.
std::size_t CommittedBytes();
std::size_t PeakCommittedBytes();

// Caps the committed bytes (0 removes the cap), for tests of exhaustion.
void SetCommitLimit(std::size_t bytes);

}  // namespace HeapRegion
}  // namespace Allocator
}  // namespace KZ

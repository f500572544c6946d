/*
 * Checks a big-endian world index image, converts it in place and then serves its records by
 * index. Validate reads the raw bytes with their stored offsets and reports the first failed check
 * through Refuse. InplaceFixup runs it before writing anything, then replaces the offsets with
 * references. GetFolder, GetZone and GetDep follow those references, so they need a fixed-up
 * image; they bound the index themselves and rely on Validate for where the entries lead.
 */
#include "modules/worldgraph/world_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "foundation/endian.h"

namespace TULM::Modules {

using namespace WorldIndexFormat;

namespace {

// Returns false in every case, so a check can report and leave in one statement. Without a buffer
// the message is dropped; one too long for the buffer is cut and still ends in a zero byte. The
// attribute lets the compiler match the arguments to the format.
bool Refuse(char* error, std::size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Refuse(char* error, std::size_t errorSize, const char* format, ...) {
  if (error != nullptr && errorSize > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, errorSize, format, args);
    va_end(args);
  }
  return false;
}

std::uint32_t Get32(const std::uint8_t* image, std::size_t at) { return KZ::Endian::big_get(image + at, 4); }
std::uint32_t Get16(const std::uint8_t* image, std::size_t at) { return KZ::Endian::big_get(image + at, 2); }

// Field positions inside the records.
constexpr std::size_t kFolderDepCount = 16;
constexpr std::size_t kFolderDepArr = 20;
// The static_asserts on the structs fix the record sizes but not these positions, so moving a
// field means changing them here too. Bytes 20 and 21 of a zone hold loadType and flags, which
// puts the 16-bit count at 22.
constexpr std::size_t kZoneSphere = 4;
constexpr std::size_t kZoneRadiusBias = 24;
constexpr std::size_t kZoneDepCount = 22;
constexpr std::size_t kZoneDepArr = 28;
constexpr std::size_t kZoneNextSibling = 32;

// An array of `count` records of `record` bytes at `offset` fits the image
// on a 4-byte boundary (an empty array may have any offset up to the end).
bool ArrayFits(std::uint32_t offset, std::uint32_t count, std::uint32_t record, std::size_t size) {
  if (count == 0) return offset <= size;
  if (offset == 0 || offset % 4 != 0 || offset > size) return false;
  // Dividing the room left avoids count * record, which could wrap in 32 bits. With 104 bytes,
  // offset 32 and records of 36, 72 / 36 allows 2 records and a count of 3 is refused. The test
  // above has already ruled out an offset past the end, so the subtraction cannot wrap.
  return count <= (size - offset) / record;
}

// The index of the record that `offset` starts, or -1 when it is not on one.
long RecordAt(std::uint32_t offset, std::uint32_t first, std::uint32_t count, std::uint32_t record) {
  // With records of 36 bytes from offset 32, offset 68 is record 1, while 70 gives -1. Offset 0
  // also gives -1, because ArrayFits lets no array with records start there; a null pointer-table
  // entry or sibling link is therefore refused.
  if (count == 0 || offset < first || (offset - first) % record != 0) return -1;
  const std::uint32_t index = (offset - first) / record;
  return index < count ? static_cast<long>(index) : -1;
}

// A dependency range: `n` consecutive pointer-table entries from `offset`.
bool DepsFit(std::uint32_t offset, std::uint32_t n, std::uint32_t tableOffset, std::uint32_t tableCount) {
  // Offset 0 stands for no dependencies, so it is accepted only with a count of 0.
  if (offset == 0) return n == 0;
  if (tableCount == 0 || offset < tableOffset || (offset - tableOffset) % kPointerSize != 0) return false;
  const std::uint32_t first = (offset - tableOffset) / kPointerSize;
  // For a table of 5 entries at 200, offset 212 is entry 3 and leaves room for 2. An empty range
  // may start right behind the last entry, hence <= for `first`, which also keeps the subtraction
  // from wrapping.
  return first <= tableCount && n <= tableCount - first;
}

}  // namespace

bool WorldGraphIndexData::Validate(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  const auto* image = static_cast<const std::uint8_t*>(data);
  // This has to come first: the header reads below have no bounds check of their own.
  if (image == nullptr || size < kHeaderSize) {
    return Refuse(error, errorSize, "%zu bytes are fewer than the %u of the header", size, kHeaderSize);
  }
  if (reinterpret_cast<std::uintptr_t>(image) % 4 != 0) return Refuse(error, errorSize, "the image is not aligned");
  if (size > 0xFFFFFFFFu) return Refuse(error, errorSize, "the image is larger than 4 GiB");
  if (Get32(image, 0) != kMagic) {
    return Refuse(error, errorSize, "magic number 0x%08X is not 0x%08X", Get32(image, 0), kMagic);
  }
  if (Get32(image, 4) != kVersion) return Refuse(error, errorSize, "version %u is not %u", Get32(image, 4), kVersion);
  const std::uint32_t folderArr = Get32(image, 8), nFolders = Get32(image, 12);
  const std::uint32_t zoneArr = Get32(image, 16), nZones = Get32(image, 20);
  const std::uint32_t ptrArr = Get32(image, 24), nPtrs = Get32(image, 28);
  if (!ArrayFits(folderArr, nFolders, kFolderRecordSize, size)) {
    return Refuse(error, errorSize, "%u folder records at offset 0x%08X do not fit the %zu bytes", nFolders,
                  folderArr, size);
  }
  if (!ArrayFits(zoneArr, nZones, kZoneRecordSize, size)) {
    return Refuse(error, errorSize, "%u zone records at offset 0x%08X do not fit the %zu bytes", nZones, zoneArr,
                  size);
  }
  if (!ArrayFits(ptrArr, nPtrs, kPointerSize, size)) {
    return Refuse(error, errorSize, "%u folder pointers at offset 0x%08X do not fit the %zu bytes", nPtrs, ptrArr,
                  size);
  }
  // Each table entry is checked once here, so a folder's or zone's dependency list later needs
  // only a range check to be known to lead to folder records.
  for (std::uint32_t i = 0; i < nPtrs; ++i) {
    const std::uint32_t target = Get32(image, ptrArr + std::size_t{i} * kPointerSize);
    if (RecordAt(target, folderArr, nFolders, kFolderRecordSize) < 0) {
      return Refuse(error, errorSize, "folder pointer %u (offset 0x%08X) is not on a folder record", i, target);
    }
  }
  std::vector<std::uint32_t> keys;
  keys.reserve(std::max(nFolders, nZones));
  for (std::uint32_t i = 0; i < nFolders; ++i) {
    const std::size_t at = folderArr + std::size_t{i} * kFolderRecordSize;
    const std::uint32_t n = Get32(image, at + kFolderDepCount), deps = Get32(image, at + kFolderDepArr);
    if (!DepsFit(deps, n, ptrArr, nPtrs)) {
      return Refuse(error, errorSize, "folder %u: %u dependencies at offset 0x%08X lie outside the pointer table", i,
                    n, deps);
    }
    // The same sum as FolderStreamData::GetGuid32, wrapping at 32 bits. Folders with different
    // full GUIDs still count as twins when the sums agree, as with first words 1, 4 and 2, 3,
    // which both give 5.
    keys.push_back(Get32(image, at) + Get32(image, at + 4));
  }
  // Sorting brings equal keys side by side, so one pass over neighbours finds a repeat.
  std::sort(keys.begin(), keys.end());
  if (auto twin = std::adjacent_find(keys.begin(), keys.end()); twin != keys.end()) {
    return Refuse(error, errorSize, "two folders have the GUID 0x%08X", *twin);
  }
  // Emptied between the two passes, so a folder and a zone may have the same GUID.
  keys.clear();
  std::vector<std::uint8_t> predecessors(nZones, 0);
  for (std::uint32_t i = 0; i < nZones; ++i) {
    const std::size_t at = zoneArr + std::size_t{i} * kZoneRecordSize;
    const std::uint32_t n = Get16(image, at + kZoneDepCount), deps = Get32(image, at + kZoneDepArr);
    if (!DepsFit(deps, n, ptrArr, nPtrs)) {
      return Refuse(error, errorSize, "zone %u: %u dependencies at offset 0x%08X lie outside the pointer table", i, n,
                    deps);
    }
    // Spheres and biases feed the grid's extent and every score.
    for (std::size_t k = 0; k < 5; ++k) {
      // k 0 to 2 are the centre at bytes 4, 8 and 12, k 3 the radius at 16, and k 4 the bias at
      // 24. The bias may be negative, the radius may not.
      const float v = std::bit_cast<float>(Get32(image, at + (k < 4 ? kZoneSphere + 4 * k : kZoneRadiusBias)));
      if (!std::isfinite(v) || (k == 3 && v < 0.0f)) {
        return Refuse(error, errorSize, "zone %u: its sphere or radius bias is not a usable number", i);
      }
    }
    const std::uint32_t next = Get32(image, at + kZoneNextSibling);
    const long sibling = RecordAt(next, zoneArr, nZones, kZoneRecordSize);
    if (sibling < 0) {
      return Refuse(error, errorSize, "zone %u: next sibling (offset 0x%08X) is not on a zone record", i, next);
    }
    // Every zone followed by exactly one other makes the links a
    // permutation, so each walk along them comes back to its start.
    if (++predecessors[static_cast<std::size_t>(sibling)] > 1) {
      return Refuse(error, errorSize, "zone %ld follows two zones: its sibling ring does not close", sibling);
    }
    keys.push_back(Get32(image, at));
  }
  std::sort(keys.begin(), keys.end());
  if (auto twin = std::adjacent_find(keys.begin(), keys.end()); twin != keys.end()) {
    return Refuse(error, errorSize, "two zones have the GUID 0x%08X", *twin);
  }
  return true;
}

WorldGraphIndexData* WorldGraphIndexData::InplaceFixup(void* data, std::size_t size, char* error,
                                                       std::size_t errorSize) {
  // An image can go through here only once, since Validate expects stored offsets and the steps
  // below replace them.
  if (!Validate(data, size, error, errorSize)) return nullptr;
  auto* index = static_cast<WorldGraphIndexData*>(data);
  ImageView view(data, size);
  const std::uint32_t nFolders = index->nFolderStreams, nZones = index->nZoneStreams;
  // The header's references come first, because the loops below reach the records and the pointer
  // table through them.
  RecoverPtr(index->folderStreamArr, view, nFolders);
  RecoverPtr(index->zoneStreamArr, view, nZones);
  RecoverPtr(index->folderStreamPtrArr, view, index->nFolderStreamPtrs);
  for (std::uint32_t i = 0; i < nFolders; ++i) {
    FolderStreamData& folder = index->folderStreamArr.get()[i];
    // Converts only the folder's reference to its range. The entries in the range belong to the
    // pointer table and may be shared by several records, so they are left to the last loop, which
    // converts each of them once.
    RecoverPtr(folder.depStreamArr, view, folder.nDepStreams);
  }
  for (std::uint32_t i = 0; i < nZones; ++i) {
    ZoneStreamData& zone = index->zoneStreamArr.get()[i];
    RecoverPtr(zone.depStreamArr, view, zone.nDepStreams);
    RecoverPtr(zone.nextSibling, view);
    // Clears 0x0C and keeps the other bits, so 0x0E becomes 0x02 and the venue bonus from the file
    // survives.
    zone.flags = static_cast<std::uint8_t>(zone.flags & ~kZoneRunTimeFlags);
  }
  for (std::uint32_t i = 0; i < index->nFolderStreamPtrs; ++i) RecoverPtr(index->folderStreamPtrArr.get()[i], view);
  return index;
}

const FolderStreamData* WorldGraphIndexData::GetFolder(std::uint32_t i) const {
  // An index past the end gives null, and so does any index when the array is empty.
  return i < NumFolders() ? folderStreamArr.get() + i : nullptr;
}
FolderStreamData* WorldGraphIndexData::GetFolder(std::uint32_t i) {
  return i < NumFolders() ? folderStreamArr.get() + i : nullptr;
}
const ZoneStreamData* WorldGraphIndexData::GetZone(std::uint32_t i) const {
  return i < NumZones() ? zoneStreamArr.get() + i : nullptr;
}
ZoneStreamData* WorldGraphIndexData::GetZone(std::uint32_t i) {
  return i < NumZones() ? zoneStreamArr.get() + i : nullptr;
}

const FolderStreamData* FolderStreamData::GetDep(std::uint32_t i) const {
  // Takes two steps: depStreamArr leads to the record's range in the pointer table, and the entry
  // there leads to the folder.
  return i < NumDeps() ? depStreamArr.get()[i].get() : nullptr;
}

const FolderStreamData* ZoneStreamData::GetDep(std::uint32_t i) const {
  return i < NumDeps() ? depStreamArr.get()[i].get() : nullptr;
}

bool ZoneStreamData::IsVenue() const {
  return loadType == kKindInteriorVenue || loadType == kKindOpenVenue || loadType == kKindLitVenue;
}

bool ZoneStreamData::LightAsInterior() const {
  // True for kinds 1, 3, 4 and 5; kinds 0, 2, 6 and unlisted values give false.
  return (IsVenue() && loadType != kKindLitVenue) || loadType == kKindInterior || loadType == kKindManualInterior;
}

}  // namespace TULM::Modules

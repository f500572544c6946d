#pragma once
// An archive header in memory: its form, its directory, and member lookup by
// name or index. The header is parsed only inside the bytes given; entries
// that cannot be parsed end the directory, and entries whose bytes lie past
// the archive's end are not served. Both are reported on the debug channel.
#include <cstddef>
#include <cstdint>

#include "platform/archive/big_format.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace KZ::Core {

class Big {
 public:
  // An empty directory (not valid).
  Big() = default;
  // Parses the header at `header`, of which `bytes` are available, for an
  // archive of `archiveLength` bytes. Problems are printed on `channel`
  // (when given) under `name`. The header must outlive the Big.
  Big(const void* header, std::size_t bytes, std::uint64_t archiveLength, Debug::Channel* channel = nullptr,
      const char* name = nullptr);

  // Form of the header whose first `bytes` bytes are at `header`
  // (BigFormat::kHeaderFull, kHeaderCompact or kHeaderUnknown).
  static int GetHeaderType(const void* header, std::size_t bytes);
  // Full form: the u32 at offset 12; compact form: the u16 at offset 2 plus
  // 4; 0 when unrecognised or when the size field is not among the bytes.
  static std::uint32_t GetHeaderSize(const void* header, std::size_t bytes);

  // False when the header was refused: unknown form or field width, a
  // header size below the fixed part or beyond the bytes given or the
  // archive's length.
  bool IsValid() const { return mValid; }
  int GetHeaderType() const { return mType; }
  std::uint32_t GetHeaderSize() const { return mHeaderSize; }
  int GetFieldWidth() const { return mWidth; }
  // Entries served (those that lie inside the archive).
  int GetEntryCount() const { return mEntryCount; }
  // Entries parsed from the directory, served or not.
  int GetParsedEntryCount() const { return mParsedCount; }
  // Where the directory ends: the header size, less the trailer.
  std::uint32_t GetDirectoryEnd() const { return mDirEnd; }
  // True when every entry of a valid header parsed and lies inside the
  // archive (nothing was reported).
  bool IsDirectoryIntact() const { return mValid && mParsedEnd == mDirEnd && mEntryCount == mParsedCount; }

  // With a name: the first served entry whose name has the same length and
  // is equal ignoring ASCII case; with a null name: the served entry at
  // `index` (from 0). Returns the stored name and writes the offset, size,
  // entry start and entry index to the outputs given; on no match returns
  // null and writes 0 to the offset and size.
  const char* LocateEntry(const char* name, int index, std::uint32_t* offsetOut, std::uint32_t* sizeOut,
                          const void** entryOut, int* positionOut) const;

  // 8 (the trailer's size) and the trailer's version when the header has a
  // trailer; 0 (version untouched) otherwise.
  int GetDebugInfo(int& version) const;

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t size;
    const char* name;
    std::size_t nameLength;
    std::uint32_t next;  // header offset of the following entry
  };

  // Parses the entry at header offset `at`; false when it does not lie
  // wholly inside the directory (fields and NUL-terminated name).
  bool ParseEntry(std::uint32_t at, Entry* entry) const;
  bool Served(const Entry& entry) const;

  const std::uint8_t* mHeader = nullptr;
  std::uint64_t mArchiveLength = 0;
  std::uint32_t mHeaderSize = 0;
  std::uint32_t mEntriesStart = 0;
  std::uint32_t mDirEnd = 0;
  std::uint32_t mParsedEnd = 0;  // header offset after the last entry parsed
  int mType = BigFormat::kHeaderUnknown;
  int mWidth = 0;
  int mEntryCount = 0;
  int mParsedCount = 0;
  int mVersion = 0;
  bool mHasTrailer = false;
  bool mValid = false;
};

}  // namespace KZ::Core

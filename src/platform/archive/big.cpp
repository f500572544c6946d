/*
 * Reads the directory of an archive straight from header bytes that the caller keeps in memory.
 * The constructor checks the header, then walks the entries once to fix where the readable
 * directory ends and to report entries that reach past the archive. Lookups repeat that walk with
 * the same ParseEntry and Served tests, so positions count only served entries. No bytes are
 * copied: names and entry pointers lead into the header, which must outlive the object and
 * whatever it returned. mValid is set only after the header checks pass, and lookups find nothing
 * without it.
 */
#include "platform/archive/big.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/endian.h"
#include "platform/debug/debug_channel.h"

namespace KZ::Core {

namespace {

namespace BF = BigFormat;

// Declared apart from the definition because GCC does not accept the attribute after the
// parameters of a definition. It lets the compiler check the arguments from the fourth on against
// the format.
void Report(Debug::Channel* channel, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void Report(Debug::Channel* channel, const char* name, const char* format, ...) {
  if (channel == nullptr) return;
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  channel->Print("Big: %.128s: %s\n", name, message);
}

// Folds only A to Z, whatever the locale, so bytes outside ASCII must match exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads length bytes from both names, so the caller compares the lengths first.
bool SameNameIgnoringCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

int Big::GetHeaderType(const void* header, std::size_t bytes) {
  const auto* h = static_cast<const std::uint8_t*>(header);
  if (h == nullptr) return BF::kHeaderUnknown;
  if (bytes >= sizeof BF::kFullMagic && std::memcmp(h, BF::kFullMagic, sizeof BF::kFullMagic) == 0)
    return BF::kHeaderFull;
  if (bytes >= 2 && Endian::big_get(h, 2) == BF::kCompactMagic) return BF::kHeaderCompact;
  return BF::kHeaderUnknown;
}

std::uint32_t Big::GetHeaderSize(const void* header, std::size_t bytes) {
  const auto* h = static_cast<const std::uint8_t*>(header);
  switch (GetHeaderType(header, bytes)) {
    case BF::kHeaderFull:
      // A header cut off before its size field gives 0, the same answer as an unknown type; the
      // constructor turns both away.
      return bytes >= BF::kFullSizeOffset + 4 ? Endian::big_get(h + BF::kFullSizeOffset, 4) : 0;
    case BF::kHeaderCompact:
      return bytes >= BF::kCompactSizeOffset + 2 ? Endian::big_get(h + BF::kCompactSizeOffset, 2) + BF::kCompactSizeBias
                                                 : 0;
    default:
      return 0;
  }
}

Big::Big(const void* header, std::size_t bytes, std::uint64_t archiveLength, Debug::Channel* channel,
         const char* name)
    : mHeader(static_cast<const std::uint8_t*>(header)), mArchiveLength(archiveLength) {
  if (name == nullptr) name = "archive";
  if (mHeader == nullptr) bytes = 0;

  mType = GetHeaderType(mHeader, bytes);
  if (mType == BF::kHeaderFull) {
    // The width byte itself must be present, hence <= and not <.
    if (bytes <= BF::kFullWidthOffset) {
      Report(channel, name, "%zu bytes are too few for an archive header", bytes);
      return;
    }
    mWidth = BF::FieldWidthFromByte(mHeader[BF::kFullWidthOffset]);
    mEntriesStart = BF::kFullEntriesOffset;
    if (mWidth == 0) {
      Report(channel, name, "unknown field width byte 0x%02X", mHeader[BF::kFullWidthOffset]);
      return;
    }
  } else if (mType == BF::kHeaderCompact) {
    mWidth = BF::kCompactFieldWidth;
    mEntriesStart = BF::kCompactEntriesOffset;
  } else {
    Report(channel, name, "not an archive header");
    return;
  }

  mHeaderSize = GetHeaderSize(mHeader, bytes);
  if (mHeaderSize == 0) {
    Report(channel, name, "%zu bytes are too few for an archive header", bytes);
    return;
  }
  // This check keeps the later subtraction mHeaderSize - mEntriesStart from wrapping below zero.
  if (mHeaderSize < mEntriesStart) {
    Report(channel, name, "header size %u is smaller than the header's fixed part of %u bytes", mHeaderSize,
           mEntriesStart);
    return;
  }
  // Every later read stays below mHeaderSize, so this comparison is what keeps the directory walk
  // inside the caller's buffer.
  if (mHeaderSize > bytes) {
    Report(channel, name, "header size %u exceeds the %zu header bytes available", mHeaderSize, bytes);
    return;
  }
  if (mHeaderSize > archiveLength) {
    Report(channel, name, "header size %u exceeds the archive's %llu bytes", mHeaderSize,
           static_cast<unsigned long long>(archiveLength));
    return;
  }

  mDirEnd = mHeaderSize;
  if (mHeaderSize - mEntriesStart >= BF::kTrailerSize &&
      BF::LooksLikeTrailer(mHeader + mHeaderSize - BF::kTrailerSize)) {
    mHasTrailer = true;
    // The directory ends before the trailer, so the trailer's bytes are not parsed as an entry.
    mDirEnd = mHeaderSize - static_cast<std::uint32_t>(BF::kTrailerSize);
    const std::uint8_t* digits = mHeader + mDirEnd + 1;
    // Three decimal digits make the version: '1', '0', '4' gives 104.
    mVersion = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
  }
  // Set before the walk, so an entry that does not parse only shortens the directory and the ones
  // before it can still be found.
  mValid = true;

  // One walk to find where the parsable directory ends and to report, once,
  // what will not be served.
  std::uint32_t at = mEntriesStart;
  while (at < mDirEnd) {
    Entry entry;
    if (!ParseEntry(at, &entry)) {
      Report(channel, name,
             "directory entry %d at offset 0x%X does not end inside the directory (which ends at 0x%X); "
             "the directory ends there",
             mParsedCount, at, mDirEnd);
      break;
    }
    ++mParsedCount;
    if (Served(entry)) {
      ++mEntryCount;
    } else {
      Report(channel, name, "member \"%.*s\" (offset 0x%X, %u bytes) lies past the archive's end (%llu bytes); skipped",
             static_cast<int>(entry.nameLength < 128 ? entry.nameLength : 128), entry.name, entry.offset, entry.size,
             static_cast<unsigned long long>(mArchiveLength));
    }
    at = entry.next;
  }
  // After an early stop, at is the start of the entry that failed, so LocateEntry ends just before
  // it.
  mParsedEnd = at < mDirEnd ? at : mDirEnd;
}

bool Big::ParseEntry(std::uint32_t at, Entry* entry) const {
  const std::uint32_t fields = static_cast<std::uint32_t>(2 * mWidth);
  // The first test keeps the unsigned subtraction from wrapping. With a width of 4 the fields take
  // 8 bytes: 8 bytes left are refused, 9 allow an empty name.
  if (at > mDirEnd || mDirEnd - at <= fields) return false;  // the fields and at least the NUL
  const std::uint8_t* p = mHeader + at;
  const char* name = reinterpret_cast<const char*>(p + fields);
  const void* nul = std::memchr(name, 0, mDirEnd - at - fields);
  if (nul == nullptr) return false;
  entry->offset = Endian::big_get(p, mWidth);
  entry->size = Endian::big_get(p + mWidth, mWidth);
  entry->name = name;
  entry->nameLength = static_cast<std::size_t>(static_cast<const char*>(nul) - name);
  // With a width of 4, an entry at 16 named "a.txt" puts the next one at 16 + 8 + 5 + 1 = 30. The
  // step is at least 1, so walks always move forward.
  entry->next = at + fields + static_cast<std::uint32_t>(entry->nameLength) + 1;
  return true;
}

bool Big::Served(const Entry& entry) const {
  // The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010, where 32 bits
  // would wrap to 0x10 and pass.
  return std::uint64_t{entry.offset} + entry.size <= mArchiveLength;
}

// A non-null name decides the match and index is then ignored. Among duplicate names the first
// served entry wins. On failure the offset and size are set to 0, but entryOut and positionOut
// keep their old values.
const char* Big::LocateEntry(const char* name, int index, std::uint32_t* offsetOut, std::uint32_t* sizeOut,
                             const void** entryOut, int* positionOut) const {
  const std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  int position = 0;
  if (mValid) {
    Entry entry;
    for (std::uint32_t at = mEntriesStart; at < mParsedEnd && ParseEntry(at, &entry); at = entry.next) {
      if (!Served(entry)) continue;
      const bool match = name != nullptr
                             ? entry.nameLength == nameLength && SameNameIgnoringCase(entry.name, name, nameLength)
                             : position == index;
      if (match) {
        if (offsetOut != nullptr) *offsetOut = entry.offset;
        if (sizeOut != nullptr) *sizeOut = entry.size;
        if (entryOut != nullptr) *entryOut = mHeader + at;
        if (positionOut != nullptr) *positionOut = position;
        return entry.name;
      }
      ++position;
    }
  }
  if (offsetOut != nullptr) *offsetOut = 0;
  if (sizeOut != nullptr) *sizeOut = 0;
  return nullptr;
}

int Big::GetDebugInfo(int& version) const {
  // Without a trailer, version is left as the caller had it.
  if (!mHasTrailer) return 0;
  version = mVersion;
  return static_cast<int>(BigFormat::kTrailerSize);
}

}  // namespace KZ::Core

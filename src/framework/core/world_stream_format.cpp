/*
 * Checks big-endian stream headers and tables of contents, then turns their stored offsets into
 * usable references in place. Each fixup runs the full check first and writes nothing if it fails,
 * so the conversion steps can follow offsets without testing them again. Header checks share a
 * HeaderTree, whose record list the header fixup then walks; table checks share a TocLayout. The
 * StreamFile and StreamTOC accessors and lookups follow converted references, so they are for use
 * after the fixup.
 */
#include "framework/core/world_stream_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/default_allocator.h"

namespace TULM::Framework {

namespace {

using namespace WorldStreamFormat;

// The attribute has the compiler check the arguments from the fourth on against the format string,
// the third.
void SetError(char* error, std::size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SetError(char* error, std::size_t errorSize, const char* format, ...) {
  // A caller that wants no message passes a null buffer or size 0; longer messages are cut to fit
  // and still terminated.
  if (error == nullptr || errorSize == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(error, errorSize, format, args);
  va_end(args);
}

std::uint32_t BE32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Letters outside ASCII must match exactly. Once the characters match, a NUL in one text is a NUL
// in both, so testing one is enough.
bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
    if (*a == '\0') return true;
  }
}

// First occurrence of needle in text ignoring case, or null.
const char* FindNoCase(const char* text, const char* needle) {
  // An empty needle is found at the start of the text.
  const std::size_t n = std::strlen(needle);
  for (const char* p = text;; ++p) {
    std::size_t i = 0;
    while (i < n && p[i] != '\0' && LowerAscii(p[i]) == LowerAscii(needle[i])) ++i;
    if (i == n) return p;
    if (*p == '\0') return nullptr;
  }
}

// Offset of the NUL ending the text at offset within size bytes, or false.
bool FindTerminator(const std::uint8_t* data, std::size_t size, std::size_t offset, std::size_t* end) {
  // Keeps size - offset from wrapping in the search below.
  if (offset >= size) return false;
  const void* nul = std::memchr(data + offset, 0, size - offset);
  if (nul == nullptr) return false;
  *end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data);
  return true;
}

// --- the embedded record tree of a stream header ---

// Records are found by their 4-byte slot inside the 2048-byte header.
constexpr std::uint32_t kHeaderSlots = kHeaderSize / 4;

// Work space for one header check. CheckHeader sets up the occupied bytes before the tree is
// looked at, and ValidateHeaderTree resets the other fields; records holds valid entries only
// below numRecords.
struct HeaderTree {
  const std::uint8_t* header;
  std::uint32_t top;                  // header offset of the top record
  std::uint8_t occupied[kHeaderSize];  // bytes that are header fields, sections, records or relatives
  std::uint16_t records[kHeaderSlots];  // header offsets of the distinct records, in discovery order
  std::uint32_t numRecords;
  std::uint8_t state[kHeaderSlots];   // 0 unseen, 1 found; during the parent walk 2 on path, 3 done
  // Number of records on the longest parent chain starting at this record, itself included; 0
  // until the parent walk finishes the record.
  std::uint8_t height[kHeaderSlots];
};

// Claims a byte range and fails if any byte is already taken. The caller must have checked that
// the range lies inside the header. Overlaps are refused because the fixup rewrites these words in
// place, and a shared word would be converted twice or read after it had changed. A failed call
// may leave part of the range marked, which does no harm as the whole check then fails.
bool Occupy(HeaderTree& t, std::uint32_t at, std::uint32_t bytes) {
  for (std::uint32_t i = at; i < at + bytes; ++i) {
    if (t.occupied[i] != 0) return false;
    t.occupied[i] = 1;
  }
  return true;
}

// Header offset of the record an offset from the top record names, or false
// when it is no record position inside the header.
bool RecordAt(const HeaderTree& t, std::uint32_t offset, std::uint32_t* at) {
  // The sum is 64 bits wide so that a large offset cannot wrap back into the header: top 0x40 plus
  // 0xFFFFFFF0 is 0x100000030 and is refused, where 32 bits would give 0x30. Offset 0 is refused
  // too, so no relative can name the top record.
  const std::uint64_t pos = std::uint64_t{t.top} + offset;
  if (offset == 0 || pos % 4 != 0 || pos + kStreamFileSize > kHeaderSize) return false;
  *at = static_cast<std::uint32_t>(pos);
  return true;
}

// Finds every record reachable from the top one, using t.records as both the result and the work
// queue: the loop runs on while relatives found on the way are appended. Each record claims its
// own bytes before it is appended, so the list cannot outgrow the array.
bool CollectHeaderRecords(HeaderTree& t, char* error, std::size_t errorSize) {
  t.records[0] = static_cast<std::uint16_t>(t.top);
  t.numRecords = 1;
  t.state[t.top / 4] = 1;
  if (!Occupy(t, t.top, kStreamFileSize)) {
    SetError(error, errorSize, "embedded stream record at 0x%X overlaps other header data", t.top);
    return false;
  }
  for (std::uint32_t r = 0; r < t.numRecords; ++r) {
    const std::uint32_t at = t.records[r];
    const std::uint8_t* rec = t.header + at;
    // Byte 8 counts the parents and byte 9 the force-load relatives; one array holds both, parents
    // first.
    const std::uint32_t count = std::uint32_t{rec[8]} + rec[9];
    const std::uint32_t relatives = BE32(rec + 12);
    // Without relatives the stored array offset is ignored here, and the fixup replaces it with
    // null.
    if (count == 0) continue;
    const std::uint64_t arr = std::uint64_t{t.top} + relatives;
    if (relatives == 0 || arr % 4 != 0 || arr + 4ull * count > kHeaderSize) {
      SetError(error, errorSize, "relatives of the embedded record at 0x%X lie outside the header", at);
      return false;
    }
    // Two records cannot share an array, since the fixup converts the entries once for each record
    // that owns them.
    if (!Occupy(t, static_cast<std::uint32_t>(arr), 4 * count)) {
      SetError(error, errorSize, "relatives of the embedded record at 0x%X overlap other header data", at);
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t target = 0;
      if (!RecordAt(t, BE32(t.header + arr + 4 * i), &target)) {
        SetError(error, errorSize, "relative %u of the embedded record at 0x%X is no record inside the header", i, at);
        return false;
      }
      // Several records may name the same relative. It is claimed and queued the first time only;
      // claiming it again would be reported as an overlap.
      if (t.state[target / 4] != 0) continue;
      if (!Occupy(t, target, kStreamFileSize)) {
        SetError(error, errorSize, "embedded stream record at 0x%X overlaps other header data", target);
        return false;
      }
      t.state[target / 4] = 1;
      t.records[t.numRecords++] = static_cast<std::uint16_t>(target);
    }
  }
  return true;
}

// Walks the parent links from the top record: no record may be its own
// ancestor and no chain may be longer than kMaxHierarchyDepth records.
bool CheckHeaderParents(HeaderTree& t, char* error, std::size_t errorSize) {
  // One step of the depth-first walk: the record's header offset and the index of the parent to
  // visit next.
  struct Frame {
    std::uint32_t at;
    std::uint32_t next;
  };
  // A record is pushed only while unseen, so the stack never holds more frames than there are
  // records.
  Frame stack[kHeaderSlots];
  std::uint32_t depth = 0;
  stack[depth++] = {t.top, 0};
  t.state[t.top / 4] = 2;
  while (depth > 0) {
    Frame& f = stack[depth - 1];
    const std::uint8_t* rec = t.header + f.at;
    // Without parents this value may be meaningless, but then neither loop over the parents reads
    // through it.
    const std::uint32_t arr = t.top + BE32(rec + 12);
    if (f.next < rec[8]) {
      std::uint32_t parent = 0;
      // The result can be ignored because CollectHeaderRecords has already accepted every
      // relative.
      RecordAt(t, BE32(t.header + arr + 4 * f.next), &parent);
      ++f.next;
      const std::uint8_t s = t.state[parent / 4];
      // State 2 means the record is still on the current path, so reaching it again closes a loop.
      // Force-load links are not followed here and may form loops.
      if (s == 2) {
        SetError(error, errorSize, "embedded stream record at 0x%X is its own ancestor", parent);
        return false;
      }
      if (s != 3) {
        t.state[parent / 4] = 2;
        stack[depth++] = {parent, 0};
      }
      continue;
    }
    // All parents are finished by now, so their heights are known: no parents gives 1, and parents
    // of heights 1 and 3 give 4.
    std::uint32_t h = 1;
    for (std::uint32_t i = 0; i < rec[8]; ++i) {
      std::uint32_t parent = 0;
      RecordAt(t, BE32(t.header + arr + 4 * i), &parent);
      if (t.height[parent / 4] + 1u > h) h = t.height[parent / 4] + 1u;
    }
    if (h > kMaxHierarchyDepth) {
      SetError(error, errorSize, "embedded stream hierarchy is deeper than %u records", kMaxHierarchyDepth);
      return false;
    }
    t.height[f.at / 4] = static_cast<std::uint8_t>(h);
    t.state[f.at / 4] = 3;
    --depth;
  }
  return true;
}

// Checks that each name ends inside the header and touches no claimed byte, since the fixup would
// overwrite the text there. Names are not claimed themselves, so records may share one text. This
// has to run after the records are collected, when every claimed range is known.
bool CheckHeaderNames(const HeaderTree& t, char* error, std::size_t errorSize) {
  for (std::uint32_t r = 0; r < t.numRecords; ++r) {
    const std::uint32_t at = t.records[r];
    const std::uint32_t name = BE32(t.header + at + 4);
    if (name == 0) continue;
    const std::uint64_t pos = std::uint64_t{t.top} + name;
    std::size_t end = 0;
    if (pos >= kHeaderSize || !FindTerminator(t.header, kHeaderSize, static_cast<std::size_t>(pos), &end)) {
      SetError(error, errorSize, "name of the embedded record at 0x%X does not end inside the header", at);
      return false;
    }
    for (std::size_t i = static_cast<std::size_t>(pos); i <= end; ++i) {
      if (t.occupied[i] != 0) {
        SetError(error, errorSize, "name of the embedded record at 0x%X overlaps header data", at);
        return false;
      }
    }
  }
  return true;
}

bool ValidateHeaderTree(const std::uint8_t* header, std::uint32_t top, HeaderTree& t, char* error,
                        std::size_t errorSize) {
  // The 64-bit sum keeps a huge offset from passing as a small one.
  if (top % 4 != 0 || top + std::uint64_t{kStreamFileSize} > kHeaderSize) {
    SetError(error, errorSize, "embedded stream record offset 0x%X lies outside the header", top);
    return false;
  }
  t.header = header;
  t.top = top;
  t.numRecords = 0;
  std::memset(t.state, 0, sizeof t.state);
  std::memset(t.height, 0, sizeof t.height);
  // The order matters: the parent walk and the name check use the record list and the proven
  // relatives that this call leaves behind.
  if (!CollectHeaderRecords(t, error, errorSize)) return false;
  for (std::uint32_t r = 0; r < t.numRecords; ++r) t.state[t.records[r] / 4] = 1;
  if (!CheckHeaderParents(t, error, errorSize)) return false;
  return CheckHeaderNames(t, error, errorSize);
}

// Tests in a fixed order, so that a wrong magic or version is reported as such before any layout
// field is read. Fills the tree only when the header has an embedded record; with a zero offset
// the tree's record fields stay unset, and FixupStreamHeader returns before using them.
StreamHeaderCheck CheckHeader(const std::uint8_t* h, HeaderTree& tree, char* error, std::size_t errorSize) {
  if (h == nullptr) {
    SetError(error, errorSize, "no stream header");
    return StreamHeaderCheck::BadLayout;
  }
  const std::uint32_t magic = BE32(h);
  if (magic != kStreamMagic) {
    SetError(error, errorSize, "stream header magic 0x%08X is not 'SToc'", magic);
    return StreamHeaderCheck::BadMagic;
  }
  const std::uint32_t version = BE32(h + 4);
  if (version != kStreamVersion) {
    SetError(error, errorSize, "stream header version %u is not %u", version, kStreamVersion);
    return StreamHeaderCheck::BadVersion;
  }
  std::memset(tree.occupied, 0, sizeof tree.occupied);
  std::memset(tree.occupied, 1, kHeaderFixedSize);
  const std::uint32_t n = h[8];
  const std::uint32_t table = BE32(h + 16);
  if (n > 0) {
    // The test against kHeaderSize comes before the subtraction, which would otherwise wrap, and
    // dividing the space left avoids an overflowing product.
    if (table < kHeaderFixedSize || table % 4 != 0 || table > kHeaderSize ||
        n > (kHeaderSize - table) / kSectionEntrySize) {
      SetError(error, errorSize, "section table of %u entries at 0x%X does not fit the 2048-byte header", n, table);
      return StreamHeaderCheck::BadLayout;
    }
    // Marked before the tree is checked, so that no embedded record, relatives array or name can
    // lie over the section table.
    std::memset(tree.occupied + table, 1, n * kSectionEntrySize);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* s = h + table + i * kSectionEntrySize;
      // Widened to 64 bits because the sum of read offset and read size could wrap: 0xFFFFFFF0
      // plus 0x20 would come out as 0x10.
      const std::uint64_t dataSize = BE32(s + 8);
      const std::uint64_t allocSize = BE32(s + 12);
      const std::uint64_t readSize = BE32(s + 16);
      const std::uint64_t readOffset = BE32(s + 20);
      if (allocSize < dataSize || allocSize < readOffset + readSize) {
        SetError(error, errorSize,
                 "section %u: %llu bytes of memory cannot hold %llu bytes of data or %llu bytes read at %llu", i,
                 static_cast<unsigned long long>(allocSize), static_cast<unsigned long long>(dataSize),
                 static_cast<unsigned long long>(readSize), static_cast<unsigned long long>(readOffset));
        return StreamHeaderCheck::BadLayout;
      }
    }
  }
  const std::uint32_t top = BE32(h + 12);
  if (top != 0 && !ValidateHeaderTree(h, top, tree, error, errorSize)) return StreamHeaderCheck::BadLayout;
  return StreamHeaderCheck::Ok;
}

// --- tables of contents ---

struct TocLayout {
  std::uint32_t numFiles;
  std::uint32_t fileEnd;  // end of the record array
  // Table offset of the relatives pool and its number of 4-byte entries; the offset is checked
  // only when there are entries.
  std::uint32_t pool;
  std::uint32_t poolCount;
};

// Record index of a stored record offset, or false.
bool TocRecordIndex(const TocLayout& l, std::uint32_t offset, std::uint32_t* index) {
  // Only the exact start of a record counts. Offset 28, just past the table header, is record 0,
  // and one record size further is record 1.
  if (offset < kTocHeaderSize || offset >= l.fileEnd || (offset - kTocHeaderSize) % kStreamFileSize != 0) return false;
  *index = (offset - kTocHeaderSize) / kStreamFileSize;
  return true;
}

// A text at offset that ends inside the table and lies in none of the
// converted areas (header and records, relatives pool).
bool TocStringOk(const std::uint8_t* d, std::size_t size, const TocLayout& l, std::uint32_t offset) {
  std::size_t end = 0;
  if (!FindTerminator(d, size, offset, &end)) return false;
  if (offset < l.fileEnd) return false;
  // The text may lie wholly before or after the pool. For four entries at 0x100, a text whose NUL
  // is at 0xFF passes, as does one starting at 0x110.
  if (l.poolCount > 0 && offset < l.pool + 4ull * l.poolCount && end >= l.pool) return false;
  return true;
}

// No record may be its own ancestor (the hierarchy walks would not end).
bool TocParentsAcyclic(const std::uint8_t* d, const TocLayout& l, char* error, std::size_t errorSize) {
  if (l.numFiles == 0) return true;
  struct Frame {
    std::uint32_t index;
    std::uint32_t next;
  };
  KZ::Allocator::IAllocator* alloc = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  // The file count is 16 bits wide, so this can reach 65,535 frames of 8 bytes and as many state
  // bytes, about 590 KB.
  const std::size_t bytes = l.numFiles * (sizeof(Frame) + 1);
  void* block = alloc->Alloc(bytes, KZ::TagValuePair());
  if (block == nullptr) {
    SetError(error, errorSize, "no memory to check the table's parent links");
    return false;
  }
  Frame* stack = static_cast<Frame*>(block);
  // The state bytes follow the frames, so the frames keep the block's alignment. States are 0
  // unseen, 1 on the current path and 2 finished; a record is pushed only from 0, so one frame per
  // file is enough.
  std::uint8_t* state = reinterpret_cast<std::uint8_t*>(stack + l.numFiles);
  std::memset(state, 0, l.numFiles);
  bool ok = true;
  // Each record is tried as a start, because no single record need lead to all the others.
  for (std::uint32_t root = 0; root < l.numFiles && ok; ++root) {
    if (state[root] != 0) continue;
    std::uint32_t depth = 0;
    stack[depth++] = {root, 0};
    state[root] = 1;
    while (depth > 0 && ok) {
      Frame& f = stack[depth - 1];
      const std::uint8_t* rec = d + kTocHeaderSize + f.index * kStreamFileSize;
      if (f.next >= rec[8]) {
        state[f.index] = 2;
        --depth;
        continue;
      }
      // Pool index of the next parent: with the pool at 0x200, relatives at 0x20C and next 1, it
      // is 3 + 1 = 4. ValidateToc has already proven that the range lies inside the pool.
      const std::uint32_t entry = (BE32(rec + 12) - l.pool) / 4 + f.next;
      ++f.next;
      std::uint32_t parent = 0;
      TocRecordIndex(l, BE32(d + l.pool + 4 * entry), &parent);
      if (state[parent] == 1) {
        SetError(error, errorSize, "stream record %u is its own ancestor", parent);
        // Ends the loops through the flag instead of returning, so that the block is still freed
        // below.
        ok = false;
      } else if (state[parent] == 0) {
        state[parent] = 1;
        stack[depth++] = {parent, 0};
      }
    }
  }
  alloc->Free(block, bytes);
  return ok;
}

// Fills the layout and checks everything InplaceFixup will convert, without changing the data. The
// layout fields are set step by step, and the helper checks below depend on them, so the order of
// the tests matters.
bool ValidateToc(const void* data, std::size_t size, TocLayout& l, char* error, std::size_t errorSize) {
  const std::uint8_t* d = static_cast<const std::uint8_t*>(data);
  if (d == nullptr || size < kTocHeaderSize) {
    SetError(error, errorSize, "table of contents of %zu bytes is shorter than its 28-byte header", size);
    return false;
  }
  // Offsets are stored in 32 bits, and the fixup later uses the same memory as records of 4-byte
  // words.
  if (reinterpret_cast<std::uintptr_t>(d) % 4 != 0 || size > 0xFFFFFFFFu) {
    SetError(error, errorSize, "table of contents is not 4-byte aligned or too large");
    return false;
  }
  if (BE32(d) != kTocMagic) {
    SetError(error, errorSize, "table of contents magic 0x%08X is not 0x%08X", BE32(d), kTocMagic);
    return false;
  }
  if (BE32(d + 4) != kTocVersion) {
    SetError(error, errorSize, "table of contents version %u is not %u", BE32(d + 4), kTocVersion);
    return false;
  }
  l.numFiles = KZ::Endian::big_get(d + 16, 2);
  l.poolCount = KZ::Endian::big_get(d + 18, 2);
  l.pool = BE32(d + 12);
  const std::uint64_t fileEnd = kTocHeaderSize + std::uint64_t{kStreamFileSize} * l.numFiles;
  if (fileEnd > size) {
    SetError(error, errorSize, "%u stream records do not fit the table of %zu bytes", l.numFiles, size);
    return false;
  }
  l.fileEnd = static_cast<std::uint32_t>(fileEnd);
  // The pool may not start inside the records, as both are rewritten in place. The offset is
  // compared with size before it is subtracted from it.
  if (l.poolCount > 0 &&
      (l.pool % 4 != 0 || l.pool < l.fileEnd || l.pool > size || l.poolCount > (size - l.pool) / 4)) {
    SetError(error, errorSize, "relatives pool of %u entries at 0x%X lies outside the table or over its records",
             l.poolCount, l.pool);
    return false;
  }
  const std::uint32_t root = BE32(d + 8);
  if (root != 0 && !TocStringOk(d, size, l, root)) {
    SetError(error, errorSize, "root folder name at 0x%X does not end inside the table's text", root);
    return false;
  }
  const std::uint32_t numPolicies = BE32(d + 20);
  const std::uint32_t policies = BE32(d + 24);
  if (numPolicies > 0 && (policies % 4 != 0 || policies > size || numPolicies > (size - policies) / 4)) {
    SetError(error, errorSize, "%u memory-policy ids at 0x%X lie outside the table", numPolicies, policies);
    return false;
  }
  // Entries that no record uses are checked as well, because InplaceFixup converts the whole pool.
  for (std::uint32_t i = 0; i < l.poolCount; ++i) {
    std::uint32_t index = 0;
    if (!TocRecordIndex(l, BE32(d + l.pool + 4 * i), &index)) {
      SetError(error, errorSize, "relatives pool entry %u names no stream record", i);
      return false;
    }
  }
  for (std::uint32_t i = 0; i < l.numFiles; ++i) {
    const std::uint8_t* rec = d + kTocHeaderSize + i * kStreamFileSize;
    const std::uint32_t name = BE32(rec + 4);
    if (name != 0 && !TocStringOk(d, size, l, name)) {
      SetError(error, errorSize, "name of stream record %u does not end inside the table's text", i);
      return false;
    }
    const std::uint32_t count = std::uint32_t{rec[8]} + rec[9];
    const std::uint32_t relatives = BE32(rec + 12);
    // The lower bound is tested first so that the subtraction cannot wrap. With an empty pool, a
    // record that claims relatives fails here. Ranges of different records may overlap.
    if (count > 0 && (relatives < l.pool || (relatives - l.pool) % 4 != 0 ||
                      (relatives - l.pool) / 4 + std::uint64_t{count} > l.poolCount)) {
      SetError(error, errorSize, "relatives of stream record %u lie outside the relatives pool", i);
      return false;
    }
    const std::uint32_t info = BE32(rec + 16);
    // An offset of 0 passes even when the record has sections.
    if (rec[10] > 0 && info != 0 && (info > size || std::uint64_t{kSectionInfoSize} * rec[10] > size - info)) {
      SetError(error, errorSize, "section info of stream record %u lies outside the table", i);
      return false;
    }
  }
  // Comes last because the walk follows pool entries and relatives ranges without testing them.
  return TocParentsAcyclic(d, l, error, errorSize);
}

}  // namespace

// --- StreamFile ---

const StreamFile* StreamFile::GetRelative(std::uint32_t i) const {
  // Parents come first, then the force-load relatives: with 2 parents and 1 force-load relative,
  // index 2 is the force-load one and index 3 gives null.
  if (i >= std::uint32_t{m_nParents} + m_nForceLoad) return nullptr;
  const ImageRef<StreamFile>* arr = m_pRelatives.get();
  return arr != nullptr ? arr[i].get() : nullptr;
}

StreamFile* StreamFile::GetRelative(std::uint32_t i) {
  return const_cast<StreamFile*>(static_cast<const StreamFile*>(this)->GetRelative(i));
}

std::uint32_t StreamFile::GetSectionAllocSize(std::uint32_t i) const {
  const std::uint8_t* info = m_pSectionInfo.get();
  if (info == nullptr || i >= m_nSections) return 0;
  // The first two bytes of an entry hold the size as a big-endian count of units, not of bytes.
  return KZ::Endian::big_get(info + kSectionInfoSize * i, 2) * kSectionInfoUnit;
}

std::uint32_t StreamFile::GetSectionMemPolicyIndex(std::uint32_t i) const {
  const std::uint8_t* info = m_pSectionInfo.get();
  // A result of 0 can mean missing info or a bad index as well as a stored index of 0.
  if (info == nullptr || i >= m_nSections) return 0;
  return info[kSectionInfoSize * i + 2];
}

std::uint32_t StreamFile::GetContentSize() const {
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < m_nSections; ++i) total += GetSectionAllocSize(i);
  return total;
}

// Either override beats the record's own disabled flag, and forced on beats forced off if both are
// set.
bool StreamFile::IsLoadEnabled() const {
  if ((m_flags & kFlagForceLoadOn) != 0) return true;
  if ((m_flags & kFlagForceLoadOff) != 0) return false;
  return (m_flags & kFlagLoadDisabled) == 0;
}

// Replaces an override in the other direction and leaves the disabled flag alone, so that flag
// decides again once the override is released.
void StreamFile::ForceLoadEnable(bool on) {
  m_flags = static_cast<std::uint8_t>((m_flags & ~(kFlagForceLoadOn | kFlagForceLoadOff)) |
                                      (on ? kFlagForceLoadOn : kFlagForceLoadOff));
}

// Clears only the override of the given direction: releasing "on" leaves a forced "off" in place.
void StreamFile::ReleaseForceLoadEnable(bool on) {
  m_flags = static_cast<std::uint8_t>(m_flags & ~(on ? kFlagForceLoadOn : kFlagForceLoadOff));
}

// --- stream header ---

StreamHeaderCheck ValidateStreamHeader(const void* header, char* error, std::size_t errorSize) {
  HeaderTree tree;
  return CheckHeader(static_cast<const std::uint8_t*>(header), tree, error, errorSize);
}

StreamHeaderCheck FixupStreamHeader(void* header, char* error, std::size_t errorSize) {
  HeaderTree tree;
  std::uint8_t* h = static_cast<std::uint8_t*>(header);
  const StreamHeaderCheck check = CheckHeader(h, tree, error, errorSize);
  // Nothing has been written so far, so a refused header is left as it was.
  if (check != StreamHeaderCheck::Ok) return check;
  StreamHeader* hdr = reinterpret_cast<StreamHeader*>(h);
  ImageView image(h, kHeaderSize);
  if (hdr->nSections > 0) {
    RecoverPtr(hdr->pSectionArr, image, hdr->nSections);
  } else {
    // The offset of an empty table was never checked, so it is replaced with null and not
    // converted.
    hdr->pSectionArr.Set(nullptr);
  }
  if (hdr->pStreamFile.StoredOffset() == 0) {
    hdr->pStreamFile.Set(nullptr);
    return StreamHeaderCheck::Ok;
  }
  // Every offset of the tree counts from the top record's own position.
  const std::uint8_t* base = h + hdr->pStreamFile.StoredOffset();
  // Goes through the collected list instead of following links, so a relative shared by several
  // records is converted only once.
  for (std::uint32_t r = 0; r < tree.numRecords; ++r) {
    StreamFile* rec = reinterpret_cast<StreamFile*>(h + tree.records[r]);
    const std::uint32_t count = std::uint32_t{rec->m_nParents} + rec->m_nForceLoad;
    RecoverString(rec->m_pFileName, base, image);
    if (count > 0) {
      RecoverPtr(rec->m_pRelatives, base, image, count);
      // The array reference has to be converted before its entries can be reached through it.
      ImageRef<StreamFile>* arr = rec->m_pRelatives.get();
      for (std::uint32_t i = 0; i < count; ++i) RecoverPtr(arr[i], base, image);
    } else {
      rec->m_pRelatives.Set(nullptr);
    }
    // Section sizes of embedded records are not used.
    rec->m_pSectionInfo.Set(nullptr);
  }
  // This link counts from the start of the header, unlike those inside the tree, so it takes no
  // base.
  RecoverPtr(hdr->pStreamFile, image);
  return StreamHeaderCheck::Ok;
}

// --- StreamTOC ---

bool StreamTOC::Validate(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  TocLayout layout;
  return ValidateToc(data, size, layout, error, errorSize);
}

// Returns the caller's own memory as the table, so that memory has to outlive every use of the
// result. On failure it returns null with the data unchanged.
StreamTOC* StreamTOC::InplaceFixup(void* data, std::size_t size, char* error, std::size_t errorSize) {
  TocLayout l;
  if (!ValidateToc(data, size, l, error, errorSize)) return nullptr;
  StreamTOC* toc = static_cast<StreamTOC*>(data);
  ImageView image(data, size);
  RecoverString(toc->m_pStreamRoot, image);
  if (l.poolCount > 0) {
    RecoverPtr(toc->m_pParentStreams, image, l.poolCount);
  } else {
    toc->m_pParentStreams.Set(nullptr);
  }
  if (toc->m_nMemPolicies > 0) {
    RecoverPtr(toc->m_pMemPolicies, image, toc->m_nMemPolicies);
  } else {
    toc->m_pMemPolicies.Set(nullptr);
  }
  for (std::uint32_t i = 0; i < l.numFiles; ++i) {
    StreamFile& rec = toc->FileArr()[i];
    RecoverString(rec.m_pFileName, image);
    if (std::uint32_t{rec.m_nParents} + rec.m_nForceLoad > 0) {
      RecoverPtr(rec.m_pRelatives, image, std::uint32_t{rec.m_nParents} + rec.m_nForceLoad);
    } else {
      rec.m_pRelatives.Set(nullptr);
    }
    if (rec.m_nSections > 0) {
      RecoverPtr(rec.m_pSectionInfo, image, kSectionInfoSize * rec.m_nSections);
    } else {
      rec.m_pSectionInfo.Set(nullptr);
    }
  }
  // Converted once for the whole pool and not per record, since records may share entries and a
  // second conversion would take a converted reference for an offset.
  ImageRef<StreamFile>* pool = toc->m_pParentStreams.get();
  for (std::uint32_t i = 0; i < l.poolCount; ++i) RecoverPtr(pool[i], image);
  return toc;
}

// Binary search for the first record whose id is not below the wanted one; the records must be in
// ascending id order. Equal ids give the first: for 20 in 10, 20, 20, 30 the range narrows to
// index 1. An id above all others ends with lo at m_nFiles, which is tested before the record is
// read.
StreamFile* StreamTOC::Lookup(guid32_t id) {
  std::uint32_t lo = 0;
  std::uint32_t hi = m_nFiles;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (FileArr()[mid].m_guid32.get() < id.m_data) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < m_nFiles && FileArr()[lo].m_guid32.get() == id.m_data) return FileArr() + lo;
  return nullptr;
}

// Accepts a path with anything in front of the root folder and ignores ASCII case. With root
// "streams", "D:/Streams/ui/hud.bin" is compared as "ui/hud.bin" with each record in turn. The
// first occurrence of the root in the path is the one used.
StreamFile* StreamTOC::LookupByName(const char* name) {
  if (name == nullptr) return nullptr;
  const char* at = FindNoCase(name, GetStreamRoot());
  if (at == nullptr) return nullptr;
  at += std::strlen(GetStreamRoot());
  // Without this, skipping the separator would step past the end of a path that stops at the root.
  if (*at == '\0') return nullptr;
  ++at;  // the separator
  for (std::uint32_t i = 0; i < m_nFiles; ++i) {
    if (EqualNoCase(at, FileArr()[i].GetFileName())) return FileArr() + i;
  }
  return nullptr;
}

std::uint32_t StreamTOC::GetMemPolicy(std::uint32_t i) const {
  const BE<std::uint32_t>* list = m_pMemPolicies.get();
  // An index outside the list gives kNoMemPolicy, as does a table without policies.
  if (list == nullptr || i >= m_nMemPolicies) return kNoMemPolicy;
  return list[i];
}

// Tests only whether the address falls within the record array, so null gives false and the record
// is never read. Integers are compared because ordering pointers into unrelated objects has no
// defined result.
bool StreamTOC::Contains(const StreamFile* file) const {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(FileArr());
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(file);
  return at >= begin && at < begin + std::uintptr_t{kStreamFileSize} * m_nFiles;
}

}  // namespace TULM::Framework

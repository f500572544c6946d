#pragma once
// Writer of archive files (the "big:" device's containers), in the full form
// (any field width, with or without the version trailer) and the compact
// form. The layout comes from platform/archive/big_format.h.
//
// The layout functions are inline so that tests of any subsystem can build
// archives in memory; the functions over host folders and files are in
// archive_writer.cpp.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/endian.h"
#include "platform/archive/big_format.h"

namespace quillmoor::writers {

struct ArchiveOptions {
  bool compact = false;        // 0xC0FB form (3-byte fields, header of at most 65539 bytes)
  char width = 'F';            // full form: 'F' (4 bytes) or '1' to '4'
  bool trailer = false;        // end the header with a version trailer
  char trailerLetter = 'L';
  int trailerVersion = 123;    // 0 to 999
  std::uint32_t alignment = 32;  // member data starts on multiples of this (at least 1)
};

// What the layout needs of one member.
struct ArchiveMemberInfo {
  std::string name;  // stored as given; the game's names use '\' between folders
  std::uint64_t size = 0;
};

struct ArchiveMember {
  std::string name;
  std::vector<std::uint8_t> data;
};

// The planned archive: the header bytes (exactly the header size), where each
// member's data goes (in the order given, ascending) and the total size.
// Directory order may differ from data order (see PlanArchive).
struct ArchivePlan {
  std::vector<std::uint8_t> header;
  std::vector<std::uint64_t> offsets;
  std::uint64_t totalSize = 0;
};

namespace archive_detail {

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

inline std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit * unit; }

inline bool Fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return false;
}

}  // namespace archive_detail

// Lays the archive out. Fails, with a message, on an empty name, a name with
// a zero byte, two names equal ignoring ASCII case (only the first could
// ever be found), a bad width or trailer, and offsets, sizes or a header
// that do not fit the chosen form.
//
// Without a trailer the directory's last 8 bytes must not read as one (a
// letter and three digits), or the reader would drop them: the writer then
// moves another entry to the end of the directory, and fails only when every
// entry would end that way.
inline bool PlanArchive(const std::vector<ArchiveMemberInfo>& members, const ArchiveOptions& options,
                        ArchivePlan* plan, std::string* error) {
  namespace BF = KZ::Core::BigFormat;
  using archive_detail::Fail;
  using archive_detail::RoundUp;

  const int width = options.compact ? BF::kCompactFieldWidth
                                    : BF::FieldWidthFromByte(static_cast<std::uint8_t>(options.width));
  if (width == 0) return Fail(error, std::string("field width must be F or 1 to 4, not '") + options.width + "'");
  if (options.trailer) {
    if (!BF::IsAsciiLetter(static_cast<std::uint8_t>(options.trailerLetter)))
      return Fail(error, "the trailer must begin with an ASCII letter");
    if (options.trailerVersion < 0 || options.trailerVersion > 999)
      return Fail(error, "the trailer version must lie between 0 and 999");
  }
  if (options.alignment == 0) return Fail(error, "the member alignment must be at least 1");

  std::vector<std::string> folded;
  folded.reserve(members.size());
  std::uint64_t directoryBytes = 0;
  for (const ArchiveMemberInfo& m : members) {
    if (m.name.empty()) return Fail(error, "a member has an empty name");
    if (m.name.find('\0') != std::string::npos) return Fail(error, "member name \"" + m.name + "\" holds a zero byte");
    folded.push_back(archive_detail::FoldedName(m.name));
    directoryBytes += 2u * static_cast<unsigned>(width) + m.name.size() + 1;
  }
  {
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (folded[order[i]] == folded[order[i - 1]])
        return Fail(error, "member names \"" + members[order[i - 1]].name + "\" and \"" + members[order[i]].name +
                               "\" are equal ignoring case");
    }
  }

  const std::uint64_t fixed = options.compact ? BF::kCompactEntriesOffset : BF::kFullEntriesOffset;
  const std::uint64_t headerSize = fixed + directoryBytes + (options.trailer ? BF::kTrailerSize : 0);
  if (options.compact && headerSize > BF::kCompactMaxHeaderSize)
    return Fail(error, "the directory needs a header of " + std::to_string(headerSize) +
                           " bytes; the compact form holds at most " + std::to_string(BF::kCompactMaxHeaderSize));
  if (headerSize > 0xFFFFFFFFu) return Fail(error, "the directory is too large for a header");

  // Member data after the header (rounded as the reader reads it), each on
  // the alignment.
  const std::uint64_t fieldMax = BF::FieldMax(width);
  std::vector<std::uint64_t> offsets(members.size());
  std::uint64_t at = RoundUp(RoundUp(headerSize, BF::kHeaderRounding), options.alignment);
  for (std::size_t i = 0; i < members.size(); ++i) {
    at = RoundUp(at, options.alignment);
    offsets[i] = at;
    if (at > fieldMax || members[i].size > fieldMax) {
      return Fail(error, "member \"" + members[i].name + "\" (offset " + std::to_string(at) + ", " +
                             std::to_string(members[i].size) + " bytes) does not fit " + std::to_string(width) +
                             "-byte fields; use a wider form");
    }
    at += members[i].size;
  }
  const std::uint64_t totalSize = members.empty() ? headerSize : at;

  // Each entry's bytes, then the directory order.
  std::vector<std::vector<std::uint8_t>> records(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::vector<std::uint8_t>& r = records[i];
    r.resize(2u * static_cast<unsigned>(width) + members[i].name.size() + 1);
    KZ::Endian::big_put(r.data(), static_cast<std::uint32_t>(offsets[i]), width);
    KZ::Endian::big_put(r.data() + width, static_cast<std::uint32_t>(members[i].size), width);
    std::copy(members[i].name.begin(), members[i].name.end(), r.begin() + 2 * width);
    r.back() = 0;
  }
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;

  // The last 8 directory bytes when entry `last` ends the directory; false
  // when the directory (after the fixed part) has fewer than 8 bytes.
  auto tailWith = [&](std::size_t last, std::uint8_t tail[8]) {
    if (directoryBytes < BF::kTrailerSize) return false;
    std::size_t need = BF::kTrailerSize;
    auto take = [&](const std::vector<std::uint8_t>& r) {
      const std::size_t n = std::min(need, r.size());
      std::copy(r.end() - static_cast<std::ptrdiff_t>(n), r.end(), tail + (need - n));
      need -= n;
    };
    take(records[last]);
    for (std::size_t i = order.size(); need > 0 && i-- > 0;) {
      if (order[i] != last) take(records[order[i]]);
    }
    return true;
  };
  if (!options.trailer && !order.empty()) {
    std::uint8_t tail[8];
    if (tailWith(order.back(), tail) && BF::LooksLikeTrailer(tail)) {
      bool moved = false;
      for (std::size_t i = order.size() - 1; i-- > 0 && !moved;) {
        const std::size_t candidate = order[i];
        if (tailWith(candidate, tail) && !BF::LooksLikeTrailer(tail)) {
          order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
          order.push_back(candidate);
          moved = true;
        }
      }
      if (!moved)
        return Fail(error, "every member name makes the directory end like a version trailer; use --trailer");
    }
  }

  std::vector<std::uint8_t> header(static_cast<std::size_t>(headerSize), 0);
  if (options.compact) {
    KZ::Endian::big_put(header.data(), BF::kCompactMagic, 2);
    KZ::Endian::big_put(header.data() + BF::kCompactSizeOffset,
                        static_cast<std::uint32_t>(headerSize - BF::kCompactSizeBias), 2);
    // Bytes 4 and 5 (not read): the entry count.
    KZ::Endian::big_put(header.data() + 4, static_cast<std::uint32_t>(std::min<std::size_t>(members.size(), 0xFFFF)),
                        2);
  } else {
    std::copy(std::begin(BF::kFullMagic), std::end(BF::kFullMagic), header.begin());
    header[BF::kFullWidthOffset] = static_cast<std::uint8_t>(options.width);
    // Bytes 4 to 11 (not read): the archive size and the entry count.
    KZ::Endian::big_put(header.data() + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(totalSize, 0xFFFFFFFFu)),
                        4);
    KZ::Endian::big_put(header.data() + 8, static_cast<std::uint32_t>(members.size()), 4);
    KZ::Endian::big_put(header.data() + BF::kFullSizeOffset, static_cast<std::uint32_t>(headerSize), 4);
  }
  std::size_t pos = static_cast<std::size_t>(fixed);
  for (std::size_t i : order) {
    std::copy(records[i].begin(), records[i].end(), header.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += records[i].size();
  }
  if (options.trailer) {
    header[pos] = static_cast<std::uint8_t>(options.trailerLetter);
    header[pos + 1] = static_cast<std::uint8_t>('0' + options.trailerVersion / 100);
    header[pos + 2] = static_cast<std::uint8_t>('0' + options.trailerVersion / 10 % 10);
    header[pos + 3] = static_cast<std::uint8_t>('0' + options.trailerVersion % 10);
    // The 4 bytes after the digits stay 0.
  }

  plan->header = std::move(header);
  plan->offsets = std::move(offsets);
  plan->totalSize = totalSize;
  return true;
}

// The whole archive in memory.
inline bool BuildArchive(const std::vector<ArchiveMember>& members, const ArchiveOptions& options,
                         std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<ArchiveMemberInfo> infos;
  infos.reserve(members.size());
  for (const ArchiveMember& m : members) infos.push_back({m.name, m.data.size()});
  ArchivePlan plan;
  if (!PlanArchive(infos, options, &plan, error)) return false;
  out->assign(static_cast<std::size_t>(plan.totalSize), 0);
  std::copy(plan.header.begin(), plan.header.end(), out->begin());
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::copy(members[i].data.begin(), members[i].data.end(),
              out->begin() + static_cast<std::ptrdiff_t>(plan.offsets[i]));
  }
  return true;
}

// The relative host path ('/' between folders) a member name extracts to, or
// false (with a message) when the name would leave the target folder or
// cannot name a file: empty, absolute ('/' or '\' first, or a drive or
// device prefix), a ".." component, an empty or "." component.
inline bool MemberExtractPath(std::string_view name, std::string* path, std::string* error) {
  using archive_detail::Fail;
  const std::string shown(name.substr(0, 128));
  if (name.empty()) return Fail(error, "a member has an empty name");
  if (name.front() == '/' || name.front() == '\\') return Fail(error, "member \"" + shown + "\" is an absolute path");
  if (name.find(':') != std::string_view::npos)
    return Fail(error, "member \"" + shown + "\" names a drive or device");
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return Fail(error, "member \"" + shown + "\" climbs out of the folder with '..'");
    if (part.empty() || part == ".") return Fail(error, "member \"" + shown + "\" has an empty or '.' component");
    if (!out.empty()) out += '/';
    out.append(part);
    start = end + 1;
  }
  *path = std::move(out);
  return true;
}

// A file below a host folder that becomes a member.
struct ArchiveSource {
  std::string name;      // member name: the relative path with '\' between folders
  std::string hostPath;  // where the data is read from
  std::uint64_t size = 0;
};

// Progress of long work: bytes done out of the total.
using ArchiveProgressFn = void (*)(void* user, std::uint64_t done, std::uint64_t total);

// Every regular file below `dir`, in byte order of the member names. False,
// with a message, when the folder cannot be read.
bool CollectArchiveSources(const std::string& dir, std::vector<ArchiveSource>* sources, std::string* error);

// Writes the archive of the sources to `outPath` (through a temporary file,
// renamed at the end, so a failed write leaves no partial archive).
bool WriteArchiveFile(const std::vector<ArchiveSource>& sources, const ArchiveOptions& options,
                      const std::string& outPath, ArchiveProgressFn progress, void* user, std::string* error);

}  // namespace quillmoor::writers

/*
 * Checks a street map held in memory and finds the names in it. Validate has to succeed first: it
 * tests the header, the two areas, the names and the node links, and stops at the first failure
 * with a message for the caller. NameAt then reads without checks of its own. Both rely on
 * NameStart, which knows the two name layouts: fixed-size records, or a table of 16-bit offsets
 * with the names after it.
 */
#include "modules/hud/street_map_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace TULM::StreetMapFormat {

namespace {

// Always returns false, so a check can report and return in one statement. A null or zero-sized
// buffer drops the message; a long one is cut to fit.
bool Fail(char* error, std::size_t errorSize, const char* format, ...) {
  if (error != nullptr && errorSize > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, errorSize, format, args);
    va_end(args);
  }
  return false;
}

// Where name i starts, as an offset from the start of the map; the caller
// has checked the offset table (version 2) or the records lie inside.
std::int64_t NameStart(const unsigned char* bytes, const Header& h, std::int32_t i) {
  // Table offsets count from the end of the table, not from its start. With the names at 100,
  // three names and an offset of 6, the name starts at 100 + 2 * 3 + 6 = 112.
  const std::int64_t base = h.nameOffset.get();
  if (h.version.get() != kOffsetTableVersion) return base + static_cast<std::int64_t>(i) * kNameRecordSize;
  const auto* offsets = reinterpret_cast<const BE<std::int16_t>*>(bytes + base);
  return base + 2 * static_cast<std::int64_t>(h.nameCount.get()) + offsets[i].get();
}

}  // namespace

// The order matters: the size is checked before the header is read, the counts before the areas
// are computed from them, and the areas before anything inside is read.
bool Validate(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  if (data == nullptr || size < kHeaderSize)
    return Fail(error, errorSize, "%zu bytes are shorter than the %u-byte header", size, kHeaderSize);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto& h = *static_cast<const Header*>(data);
  // The sums below are made in 64 bits, so a large count can't wrap round and appear to fit.
  const std::int64_t total = static_cast<std::int64_t>(size);
  const std::int32_t nameCount = h.nameCount.get();
  const std::int32_t nodeCount = h.nodeCount.get();
  const std::int64_t nameOffset = h.nameOffset.get();
  const std::int64_t nodeOffset = h.nodeOffset.get();
  if (nameCount < 0) return Fail(error, errorSize, "name count %d is negative", nameCount);
  if (static_cast<std::uint32_t>(nameCount) > kMaxNames)
    return Fail(error, errorSize, "%d names are more than %u", nameCount, kMaxNames);
  if (nodeCount < 0) return Fail(error, errorSize, "node count %d is negative", nodeCount);
  if (nodeOffset < 0 || nodeOffset + static_cast<std::int64_t>(nodeCount) * kNodeSize > total)
    return Fail(error, errorSize, "%d nodes at offset %lld do not fit %zu bytes", nodeCount,
                static_cast<long long>(nodeOffset), size);
  // The game reads the nodes and the name offsets in place, as records of their types.
  if (nodeOffset % static_cast<std::int64_t>(alignof(StreetMapNode)) != 0)
    return Fail(error, errorSize, "the nodes at offset %lld are not %zu-aligned", static_cast<long long>(nodeOffset),
                alignof(StreetMapNode));
  const bool table = h.version.get() == kOffsetTableVersion;
  if (table && nameOffset % static_cast<std::int64_t>(alignof(BE<std::int16_t>)) != 0)
    return Fail(error, errorSize, "the name offsets at offset %lld are not %zu-aligned",
                static_cast<long long>(nameOffset), alignof(BE<std::int16_t>));
  const std::int64_t namesArea = static_cast<std::int64_t>(nameCount) * (table ? 2 : kNameRecordSize);
  if (nameOffset < 0 || nameOffset + namesArea > total)
    return Fail(error, errorSize, "%d %s at offset %lld do not fit %zu bytes", nameCount,
                table ? "name offsets" : "name records", static_cast<long long>(nameOffset), size);
  for (std::int32_t i = 0; i < nameCount; ++i) {
    const std::int64_t start = NameStart(bytes, h, i);
    // A record must hold its NUL; a name from the table must end inside the map.
    const std::int64_t end = table ? total : start + kNameRecordSize;
    // Also catches negative table offsets, which would land inside the table or before it. It must
    // precede the NUL search, whose length would otherwise not be positive.
    if (start < nameOffset + (table ? namesArea : 0) || start >= total)
      return Fail(error, errorSize, "name %d starts at %lld, outside the map", i, static_cast<long long>(start));
    if (std::memchr(bytes + start, 0, static_cast<std::size_t>(end - start)) == nullptr)
      return Fail(error, errorSize, "name %d has no terminating NUL", i);
  }
  const auto* nodes = reinterpret_cast<const StreetMapNode*>(bytes + nodeOffset);
  std::int32_t lastX = 0;
  for (std::int32_t i = 0; i < nodeCount; ++i) {
    const NodeFields f = Unpack(nodes[i]);
    // Equal X values are allowed; only a decrease is refused.
    if (i > 0 && f.x < lastX) return Fail(error, errorSize, "node %d is not sorted by X (%d after %d)", i, f.x, lastX);
    lastX = f.x;
    for (int l = 0; l < kLinkCount; ++l) {
      const StreetMapNodeLink& link = f.links[l];
      // An unused link is skipped whole, so its node index may hold anything.
      if (link.StreetIndex == kEmptyStreet) continue;
      if (link.StreetIndex >= static_cast<std::uint32_t>(nameCount))
        return Fail(error, errorSize, "node %d link %d names street %u of %d", i, l, link.StreetIndex, nameCount);
      if (link.NextNodeIndex >= static_cast<std::uint32_t>(nodeCount))
        return Fail(error, errorSize, "node %d link %d names node %u of %d", i, l, link.NextNodeIndex, nodeCount);
    }
  }
  return true;
}

// Needs a map that passed Validate and an index from 0 to the name count less one. The result
// points into the map and is valid only as long as its memory.
const char* NameAt(const void* data, std::int32_t i) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return reinterpret_cast<const char*>(bytes + NameStart(bytes, *static_cast<const Header*>(data), i));
}

}  // namespace TULM::StreetMapFormat

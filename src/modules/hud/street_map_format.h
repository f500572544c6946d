#pragma once
// The street map ("Streetmap"): a 40-byte big-endian header, the street
// names (version 2: a table of signed 16-bit offsets followed by the
// NUL-terminated names; other versions: 24-byte records) and the node array
// of 16-byte bit-packed nodes sorted by X. Shared by the reader and the writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM {

namespace StreetMapFormat {

inline constexpr const char* kResourceType = "Streetmap";
inline constexpr std::uint32_t kHeaderSize = 40;
inline constexpr std::uint32_t kNodeSize = 16;
inline constexpr std::int32_t kOffsetTableVersion = 2;
inline constexpr std::uint32_t kNameRecordSize = 24;
inline constexpr std::uint32_t kMaxNames = 256;
inline constexpr int kLinkCount = 4;
inline constexpr std::uint32_t kEmptyStreet = 0xFF;
inline constexpr std::uint32_t kMaxNodeIndex = 0x3FF;  // links hold 10-bit node indices

struct Header {
  BE<std::uint32_t> id;
  BE<std::int32_t> version;
  BE<std::int32_t> nameOffset;
  BE<std::int32_t> nameCount;
  BE<std::int32_t> nodeOffset;
  BE<std::int32_t> nodeCount;
  BE<float> scalex;
  BE<float> scaley;
  BE<float> scalez;
  BE<float> scalew;
};
static_assert(sizeof(Header) == kHeaderSize);

}  // namespace StreetMapFormat

// One node: four big-endian words holding X (18 bits), Y (12), Z (18),
// W (8, signed) and four links of an 8-bit street and a 10-bit next node.
struct StreetMapNode {
  BE<std::uint32_t> a;
  BE<std::uint32_t> b;
  BE<std::uint32_t> c;
  BE<std::uint32_t> d;
};
static_assert(sizeof(StreetMapNode) == StreetMapFormat::kNodeSize);

struct StreetMapNodeLink {
  std::uint32_t StreetIndex;    // 0xFF: empty
  std::uint32_t NextNodeIndex;
};

namespace StreetMapFormat {

// A node's fields unpacked: coordinates in steps of their scales.
struct NodeFields {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int32_t w = 0;
  StreetMapNodeLink links[kLinkCount] = {{kEmptyStreet, 0}, {kEmptyStreet, 0}, {kEmptyStreet, 0}, {kEmptyStreet, 0}};
};

// The two's-complement value of the low `bits` bits of v.
constexpr std::int32_t SignExtend(std::uint32_t v, int bits) {
  const std::uint32_t m = 1u << (bits - 1);
  v &= (1u << bits) - 1u;
  return static_cast<std::int32_t>((v ^ m) - m);
}

constexpr NodeFields Unpack(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  NodeFields f;
  f.x = SignExtend(a >> 14, 18);
  f.y = SignExtend(a >> 2, 12);
  f.z = SignExtend(((a & 0x3u) << 16) | (b >> 16), 18);
  f.w = SignExtend(b >> 8, 8);
  f.links[0] = {b & 0xFFu, c >> 22};
  f.links[1] = {(c >> 14) & 0xFFu, (c >> 4) & 0x3FFu};
  f.links[2] = {((c & 0xFu) << 4) | (d >> 28), (d >> 18) & 0x3FFu};
  f.links[3] = {(d >> 10) & 0xFFu, d & 0x3FFu};
  return f;
}

inline NodeFields Unpack(const StreetMapNode& n) { return Unpack(n.a.get(), n.b.get(), n.c.get(), n.d.get()); }

// Packs fields (each cut to its width) into a node's four words.
inline void Pack(const NodeFields& f, StreetMapNode* out) {
  const auto u = [](std::int32_t v, int bits) { return static_cast<std::uint32_t>(v) & ((1u << bits) - 1u); };
  const auto s = [](const StreetMapNodeLink& l) { return l.StreetIndex & 0xFFu; };
  const auto n = [](const StreetMapNodeLink& l) { return l.NextNodeIndex & 0x3FFu; };
  const std::uint32_t z = u(f.z, 18);
  out->a = (u(f.x, 18) << 14) | (u(f.y, 12) << 2) | (z >> 16);
  out->b = ((z & 0xFFFFu) << 16) | (u(f.w, 8) << 8) | s(f.links[0]);
  out->c = (n(f.links[0]) << 22) | (s(f.links[1]) << 14) | (n(f.links[1]) << 4) | (s(f.links[2]) >> 4);
  out->d = ((s(f.links[2]) & 0xFu) << 28) | (n(f.links[2]) << 18) | (s(f.links[3]) << 10) | n(f.links[3]);
}

// Checks a street map of `size` bytes at `data`: the header fits, the
// counts are not negative, at most 256 names, the node array and the names
// lie inside the bytes, every name ends inside them, the nodes are sorted by
// X, and every link names a street below the name count and a node below
// the node count (or is empty). False with a message in `error` otherwise.
bool Validate(const void* data, std::size_t size, char* error, std::size_t errorSize);

// The i-th name of a validated map.
const char* NameAt(const void* data, std::int32_t i);

}  // namespace StreetMapFormat

}  // namespace TULM

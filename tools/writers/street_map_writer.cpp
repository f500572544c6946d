/*
 * Parses a text description of a street map into a StreetMapDesc and lays that struct out as
 * big-endian bytes. Parsing and building meet only in the struct, so a caller can also fill one in
 * code and build it directly. Ranges and name lengths are checked while parsing; the builder does
 * not check them again, so values set in code must already fit. In both halves the version picks
 * the name layout.
 */
#include "writers/street_map_writer.h"

#include <algorithm>
#include <cstring>

#include "foundation/endian.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace F = TULM::StreetMapFormat;

std::vector<std::uint8_t> BuildStreetMap(const StreetMapDesc& desc, StreetMapLayout* layout) {
  using KZ::Endian::big_put;
  const bool table = desc.version == F::kOffsetTableVersion;
  std::vector<std::uint8_t> names;
  if (table) {
    // Offsets count from the end of the table, not from the start of the block. "Elm" and "Oak"
    // give offsets 0 and 4, followed by 8 bytes of terminated strings.
    names.resize(2 * desc.names.size(), 0);
    std::size_t at = 0;
    for (std::size_t i = 0; i < desc.names.size(); ++i) {
      big_put(&names[2 * i], static_cast<std::uint32_t>(at), 2);
      at += desc.names[i].size() + 1;
    }
    for (const std::string& n : desc.names) names.insert(names.end(), n.c_str(), n.c_str() + n.size() + 1);
  } else {
    // The zero fill supplies both padding and terminator: the copy stops one byte short of the
    // record, so its last byte stays zero.
    names.resize(F::kNameRecordSize * desc.names.size(), 0);
    for (std::size_t i = 0; i < desc.names.size(); ++i)
      std::memcpy(&names[F::kNameRecordSize * i], desc.names[i].data(),
                  std::min<std::size_t>(desc.names[i].size(), F::kNameRecordSize - 1));
  }
  // Rounds up to a multiple of 4. One name "Main" in the table layout takes 2 + 5 bytes, so 47
  // becomes 48.
  const std::size_t nodeAt = (F::kHeaderSize + names.size() + 3) / 4 * 4;
  std::vector<std::uint8_t> out(nodeAt + F::kNodeSize * desc.nodes.size(), 0);
  const auto word = [&](std::size_t at, std::int32_t v) { big_put(&out[at], static_cast<std::uint32_t>(v), 4); };
  big_put(&out[0], desc.id, 4);
  word(4, desc.version);
  // An override changes only its header word; the blocks stay at their computed places, which
  // `layout` reports.
  word(8, desc.nameOffset.value_or(static_cast<std::int32_t>(F::kHeaderSize)));
  word(12, desc.nameCount.value_or(static_cast<std::int32_t>(desc.names.size())));
  word(16, desc.nodeOffset.value_or(static_cast<std::int32_t>(nodeAt)));
  word(20, desc.nodeCount.value_or(static_cast<std::int32_t>(desc.nodes.size())));
  for (int i = 0; i < 4; ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &desc.scale[i], 4);
    big_put(&out[24 + 4 * i], bits, 4);
  }
  // Without names and nodes the output ends with the header, and indexing it at kHeaderSize would
  // be out of range.
  if (!names.empty()) std::memcpy(&out[F::kHeaderSize], names.data(), names.size());
  for (std::size_t i = 0; i < desc.nodes.size(); ++i)
    F::Pack(desc.nodes[i], reinterpret_cast<TULM::StreetMapNode*>(&out[nodeAt + F::kNodeSize * i]));
  if (layout != nullptr) {
    layout->names = F::kHeaderSize;
    layout->nodes = static_cast<std::uint32_t>(nodeAt);
  }
  return out;
}

namespace {

// The sign is split off and the magnitude read unsigned, so "-0x10" gives -16. Magnitudes above
// 0x7FFFFFFF are refused for either sign, which keeps the negation from overflowing.
bool ParseInt(const std::string& text, std::int32_t* out) {
  const bool negative = !text.empty() && text[0] == '-';
  std::uint32_t v = 0;
  if (!ParseDescriptionU32(negative ? text.substr(1) : text, &v) || v > 0x7FFFFFFFu) return false;
  *out = negative ? -static_cast<std::int32_t>(v) : static_cast<std::int32_t>(v);
  return true;
}

// A value fits a signed field of `bits` bits.
bool FitsSigned(std::int32_t v, int bits) { return v >= -(1 << (bits - 1)) && v < (1 << (bits - 1)); }

}  // namespace

bool ParseStreetMapDescription(std::string_view text, StreetMapDesc* out, std::string* error) {
  *out = StreetMapDesc{};
  int line = 0;
  std::size_t nameBytes = 0;
  return ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& t, std::string* m) {
        const std::string& k = t[0].text;
        if (k == "version" || k == "id") {
          std::int32_t v = 0;
          std::uint32_t u = 0;
          if (t.size() != 2 || (k == "version" ? !ParseInt(t[1].text, &v) : !ParseDescriptionU32(t[1].text, &u))) {
            *m = "usage: " + k + " N";
            return false;
          }
          if (k == "version") {
            out->version = v;
          } else {
            out->id = u;
          }
          return true;
        }
        if (k == "scale") {
          if (t.size() != 5) {
            *m = "usage: scale X Y Z W";
            return false;
          }
          for (int i = 0; i < 4; ++i) {
            if (!ParseDescriptionFloat(t[1 + i].text, &out->scale[i])) {
              *m = "usage: scale X Y Z W";
              return false;
            }
          }
          return true;
        }
        if (k == "street") {
          if (t.size() != 2 || t[1].text.empty()) {
            *m = "usage: street NAME";
            return false;
          }
          if (out->names.size() >= F::kMaxNames) {
            *m = "more than 256 street names";
            return false;
          }
          nameBytes += t[1].text.size() + 1;
          // A record must keep room for its terminator. The table layout limits the running total
          // of all names instead, terminators included, so that start offsets stay below 0x7FFF.
          // The version read so far picks the test, so a version line belongs ahead of the
          // streets.
          if (out->version != F::kOffsetTableVersion ? t[1].text.size() >= F::kNameRecordSize : nameBytes > 0x7FFF) {
            *m = "street name '" + t[1].text + "' does not fit the name layout";
            return false;
          }
          out->names.push_back(t[1].text);
          return true;
        }
        if (k != "node") {
          *m = "unknown word '" + k + "' (expected version, id, scale, street or node)";
          return false;
        }
        const char* usage = "usage: node X Y Z W [link STREET NODE]...";
        F::NodeFields f;
        // The test for fewer than 5 words comes first because the subtraction is unsigned. "node
        // 10 0 20 0 link Main 1" has 8 words, which makes one link.
        if (t.size() < 5 || (t.size() - 5) % 3 != 0 || (t.size() - 5) / 3 > F::kLinkCount) {
          *m = usage;
          return false;
        }
        std::int32_t* fields[4] = {&f.x, &f.y, &f.z, &f.w};
        const int widths[4] = {18, 12, 18, 8};
        for (int i = 0; i < 4; ++i) {
          if (!ParseInt(t[1 + i].text, fields[i]) || !FitsSigned(*fields[i], widths[i])) {
            *m = "node field '" + t[1 + i].text + "' is not a number that fits its " + std::to_string(widths[i]) +
                 " bits";
            return false;
          }
        }
        for (std::size_t i = 5, l = 0; i < t.size(); i += 3, ++l) {
          // kMaxNames stands for "no name matched", as name indexes end one below it. Names are
          // tried before numbers, so a street called "7" wins over number 7; among equal names the
          // last one given is taken.
          std::uint32_t street = F::kMaxNames, next = 0;
          for (std::size_t s = 0; s < out->names.size(); ++s)
            if (out->names[s] == t[i + 1].text) street = static_cast<std::uint32_t>(s);
          // NODE is checked against its range only, so a link may point to a node listed further
          // down.
          if (t[i].text != "link" || (street == F::kMaxNames && !ParseDescriptionU32(t[i + 1].text, &street)) ||
              street > F::kEmptyStreet || !ParseDescriptionU32(t[i + 2].text, &next) || next > F::kMaxNodeIndex) {
            *m = std::string(usage) + " (STREET a name or 0 to 255, NODE 0 to 1023)";
            return false;
          }
          f.links[l] = {street, next};
        }
        out->nodes.push_back(f);
        return true;
      },
      error);
}

}  // namespace quillmoor::writers

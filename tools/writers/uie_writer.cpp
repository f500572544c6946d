/*
 * Packs UI entity records into the bytes of a table and parses the text form into those same
 * records. Names are hashed in UIEntityRecord, which both the parser and the samples go through,
 * so from there on a record holds only the hash and not the name. BuildUIEntityTable then lays the
 * records out back to back. Nothing sorts or merges them, so table order and repeated names reach
 * the bytes unchanged.
 */
#include "writers/uie_writer.h"

#include "foundation/hash.h"
#include "system/ui/ui_entity_table.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace F = TULM::Vyx::UIEntityTableFormat;

namespace {

// Shifting makes the bytes independent of the host's byte order: 0x504C4159 is stored as 59 41 4C
// 50. It overwrites in place, so `out` must already reach at + 4.
void PutLittle32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

UIEntityRecordDesc UIEntityRecord(const char* name, const TULM::Common::guid128_t& id) {
  return UIEntityRecordDesc{TULM::Common::HashString_SDBM(name), id};
}

std::vector<std::uint8_t> BuildUIEntityTable(const std::vector<UIEntityRecordDesc>& records) {
  // Sized in full first because PutLittle32 only indexes and never grows the vector. No records
  // gives an empty table.
  std::vector<std::uint8_t> out(records.size() * F::kRecordSize, 0);
  std::size_t at = 0;
  for (const UIEntityRecordDesc& r : records) {
    PutLittle32(out, at + F::kNameHashOffset, r.nameHash);
    // Each word is little-endian by itself, but the four words keep their m_data order; the id is
    // not reversed as one 128-bit number.
    for (std::size_t w = 0; w < 4; ++w) PutLittle32(out, at + F::kInstanceIdOffset + 4 * w, r.instanceId.m_data[w]);
    at += F::kRecordSize;
  }
  return out;
}

bool ParseUIEntityTableDescription(std::string_view text, std::vector<UIEntityRecordDesc>* out,
                                   std::string* error) {
  out->clear();
  auto statement = [out](const std::vector<DescriptionToken>& t, std::string* m) {
    if (t[0].text != "entity") {
      *m = "unknown keyword '";
      m->append(t[0].text);
      m->append("' (expected entity)");
      return false;
    }
    TULM::Common::guid128_t id;
    // The size test comes first, so t[1] and t[2] are read only when they exist.
    if (t.size() != 3 || !t[1].quoted || !ParseDescriptionGuid(t[2].text, &id)) {
      *m = "usage: entity \"NAME\" {GUID}";
      return false;
    }
    // Records are added as their lines pass, so after a false result `out` still holds those from
    // before the bad line.
    out->push_back(UIEntityRecord(t[1].text.c_str(), id));
    return true;
  };
  int line = 0;
  return ForEachDescriptionLine(text, &line, statement, error);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> UIEntityTableSamples() {
  using TULM::Common::guid128_t;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> samples;
  samples.emplace_back("player_model.uie",
                       BuildUIEntityTable({UIEntityRecord("player_model", guid128_t(0x504C4159, 0x45520001, 0, 1)),
                                           UIEntityRecord("weapon_model", guid128_t(0x57454150, 0x4F4E0001, 0, 2))}));
  samples.emplace_back("repeated_name.uie",
                       BuildUIEntityTable({UIEntityRecord("stage", guid128_t(1, 2, 3, 4)),
                                           UIEntityRecord("stage", guid128_t(5, 6, 7, 8)),
                                           UIEntityRecord("", guid128_t(0xFFFFFFFF, 0, 0xFFFFFFFF, 0))}));
  samples.emplace_back("empty.uie", std::vector<std::uint8_t>{});
  std::vector<std::uint8_t> trailing = BuildUIEntityTable({UIEntityRecord("player_model", guid128_t(9, 10, 11, 12))});
  // Seven bytes are less than one 20-byte record, so the table is 27 bytes long with one whole
  // record.
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03});
  samples.emplace_back("trailing_bytes.uie", std::move(trailing));
  return samples;
}

}  // namespace quillmoor::writers

/*
 * Reads a text description of panoramas into a PanoTableDesc and lays such a description out as
 * table bytes. The two halves meet only in that struct, so a table can also be built without any
 * text. The bytes are a header of four words, the records, then the add and remove guids.
 */
#include "writers/pano_resource_writer.h"

#include "foundation/endian.h"
#include "modules/timeofday/pano_resource_format.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace F = TULM::Modules::PanoResourceFormat;

// The size comes from the lists alone, so the header overrides never change how many bytes follow.
std::vector<std::uint8_t> BuildPanoTable(const PanoTableDesc& desc) {
  using KZ::Endian::big_put;
  std::vector<std::uint8_t> out(F::kHeaderSize + F::kRecordSize * desc.records.size() +
                                    F::kRequestSize * (desc.adds.size() + desc.removes.size()),
                                0);
  // An override replaces just the header word: a recordCount of 9 with two records writes 9, then
  // two records.
  big_put(&out[0], desc.version.value_or(F::kVersion), 4);
  big_put(&out[4], desc.recordCount.value_or(static_cast<std::uint32_t>(desc.records.size())), 4);
  big_put(&out[8], desc.addCount.value_or(static_cast<std::uint32_t>(desc.adds.size())), 4);
  big_put(&out[12], desc.removeCount.value_or(static_cast<std::uint32_t>(desc.removes.size())), 4);
  std::size_t at = F::kHeaderSize;
  for (const PanoRecordDesc& r : desc.records) {
    big_put(&out[at], r.guid, 4);
    big_put(&out[at + 4], r.dayGuid, 4);
    big_put(&out[at + 8], r.nightGuid, 4);
    big_put(&out[at + 12], r.parentGuid, 4);
    at += F::kRecordSize;
  }
  // The removes follow the adds without a gap, so only the counts in the header tell them apart.
  for (const std::vector<std::uint32_t>* list : {&desc.adds, &desc.removes}) {
    for (std::uint32_t guid : *list) {
      big_put(&out[at], guid, 4);
      at += F::kRequestSize;
    }
  }
  return out;
}

// Clears *out first; after a failure it may still hold the lines read before the fault.
bool ParsePanoTableDescription(std::string_view text, PanoTableDesc* out, std::string* error) {
  *out = PanoTableDesc{};
  int line = 0;
  return ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& t, std::string* m) {
        const std::string& k = t[0].text;
        if (k == "add" || k == "remove") {
          std::uint32_t guid = 0;
          if (t.size() != 2 || !ParseDescriptionU32(t[1].text, &guid)) {
            *m = "usage: " + k + " GUID";
            return false;
          }
          (k == "add" ? out->adds : out->removes).push_back(guid);
          return true;
        }
        if (k != "pano") {
          *m = "unknown word '" + k + "' (expected pano, add or remove)";
          return false;
        }
        PanoRecordDesc r;
        if (t.size() < 2 || !ParseDescriptionU32(t[1].text, &r.guid)) {
          *m = "usage: pano GUID [day GUID] [night GUID] [parent GUID]";
          return false;
        }
        // Walks keyword and value pairs in any order; a repeated keyword overwrites. "pano 5 night
        // 7" sets nightGuid to 7 and leaves the other two 0.
        for (std::size_t i = 2; i < t.size(); i += 2) {
          std::uint32_t* field = t[i].text == "day" ? &r.dayGuid
                                 : t[i].text == "night" ? &r.nightGuid
                                 : t[i].text == "parent" ? &r.parentGuid
                                                         : nullptr;
          // The length test comes before t[i + 1] is read, which catches a keyword without its
          // value.
          if (field == nullptr || i + 1 >= t.size() || !ParseDescriptionU32(t[i + 1].text, field)) {
            *m = "usage: pano GUID [day GUID] [night GUID] [parent GUID]";
            return false;
          }
        }
        out->records.push_back(r);
        return true;
      },
      error);
}

}  // namespace quillmoor::writers

/*
 * Flattens both lists through one loop, rackets before nodes, each led by its count.
 */
#include "writers/racket_record_writer.h"

namespace quillmoor::writers {

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The highest byte goes first: 0x01020304 is written as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::vector<std::uint8_t> WriteRacketSaveRecord(const RacketSaveRecord& r) {
  std::vector<std::uint8_t> out;
  for (const auto* list : {&r.rackets, &r.nodes}) {
    // An empty list still writes its zero count, so an empty record is 8 bytes.
    Put(out, static_cast<std::uint32_t>(list->size()));
    for (const RacketSaveRecord::Entry& e : *list) {
      Put(out, e.id);
      Put(out, e.flags);
    }
  }
  return out;
}

}  // namespace quillmoor::writers

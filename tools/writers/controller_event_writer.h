#pragma once
// Writer of "CEC" controller event configurations: a 192-byte big-endian
// header and 144 bytes per event description, the descriptions sorted by
// event hash. Inline so that tests of any subsystem can build them in memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"

namespace quillmoor::writers {

struct CecPattern {
  std::uint8_t leftMin = 33, leftMax = 33;  // 33: anything
  std::uint8_t rightMin = 33, rightMax = 33;
  std::int16_t minMs = 0;
  std::int16_t maxMs = -1;  // negative: no maximum
  std::uint16_t buttonRequired = 0;
  std::uint16_t buttonDiscarded = 0;
};

struct CecEvent {
  std::string name;          // hashed into the event id unless hash is set
  std::uint32_t hash = 0;    // 0: the name hash of `name`
  std::string category;
  std::vector<CecPattern> sequence;  // 1 to 7 patterns
  int lengthOverride = -1;           // writes this sequence length instead (damaged files)
};

struct CecContents {
  std::string name;
  std::string location = "data/controller";
  std::vector<CecEvent> events;
  int countOverride = -1;  // writes this event count instead (damaged files)
};

inline std::uint32_t CecEventHash(const CecEvent& e) {
  return e.hash != 0 ? e.hash : TULM::Common::HashString_SDBM(e.name.c_str());
}

inline std::vector<std::uint8_t> WriteControllerEventConfig(const CecContents& contents) {
  using KZ::Endian::big_put;
  std::vector<CecEvent> events = contents.events;
  std::stable_sort(events.begin(), events.end(),
                   [](const CecEvent& a, const CecEvent& b) { return CecEventHash(a) < CecEventHash(b); });
  std::vector<std::uint8_t> out(192 + 144 * events.size(), 0);
  const auto putText = [](std::uint8_t* at, const std::string& text, std::size_t room) {
    std::memcpy(at, text.data(), std::min(text.size(), room - 1));
  };
  out[0] = 1;
  const auto count = contents.countOverride >= 0 ? static_cast<std::uint32_t>(contents.countOverride)
                                                 : static_cast<std::uint32_t>(events.size());
  big_put(&out[2], count, 2);
  big_put(&out[4], TULM::Common::HashString_SDBM(contents.name.c_str()), 4);
  putText(&out[9], contents.name, 33);
  putText(&out[42], contents.location, 143);
  big_put(&out[188], 0, 4);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const CecEvent& e = events[i];
    std::uint8_t* d = &out[192 + 144 * i];
    big_put(d, CecEventHash(e), 4);
    d[4] = static_cast<std::uint8_t>(e.lengthOverride >= 0 ? e.lengthOverride : static_cast<int>(e.sequence.size()));
    putText(d + 5, e.name, 26);
    putText(d + 31, e.category, 13);
    for (std::size_t k = 0; k < e.sequence.size() && k < 7; ++k) {
      const CecPattern& p = e.sequence[k];
      std::uint8_t* q = d + 44 + 14 * k;
      q[0] = p.leftMin;
      q[1] = p.rightMin;
      q[3] = p.leftMax;
      q[4] = p.rightMax;
      big_put(q + 6, static_cast<std::uint16_t>(p.minMs), 2);
      big_put(q + 8, static_cast<std::uint16_t>(p.maxMs), 2);
      big_put(q + 10, p.buttonRequired, 2);
      big_put(q + 12, p.buttonDiscarded, 2);
    }
  }
  return out;
}

}  // namespace quillmoor::writers

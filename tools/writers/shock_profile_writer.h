#pragma once
// Writer of "SHK" shock profiles: a 12-byte big-endian header (name hash of
// the base file name, version 1, command count, command offset) and 4 bytes
// per command. Inline so that tests of any subsystem can build them in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"

namespace quillmoor::writers {

struct ShockCommandDesc {
  std::uint16_t timeMs = 0;
  std::int8_t motor = 0;
  std::uint8_t value = 1;
};

struct ShockProfileContents {
  std::string name;  // hashed by its base name: after the last slash, up to the first '.'
  std::vector<ShockCommandDesc> commands;
  std::int16_t version = 1;
  int countOverride = -1;  // writes this count instead (damaged files)
  std::uint32_t hash = 0;  // 0: the name hash of `name`
};

inline std::vector<std::uint8_t> WriteShockProfile(const ShockProfileContents& contents) {
  using KZ::Endian::big_put;
  std::vector<std::uint8_t> out(12 + 4 * contents.commands.size(), 0);
  const std::uint32_t hash =
      contents.hash != 0 ? contents.hash
                         : TULM::Common::HashString_SDBM(contents.name.c_str(),
                                                         TULM::Common::kHashFileNameOnly | TULM::Common::kHashStopAtDot);
  big_put(&out[0], hash, 4);
  big_put(&out[4], static_cast<std::uint16_t>(contents.version), 2);
  const int count = contents.countOverride >= 0 ? contents.countOverride : static_cast<int>(contents.commands.size());
  big_put(&out[6], static_cast<std::uint16_t>(count), 2);
  for (std::size_t i = 0; i < contents.commands.size(); ++i) {
    std::uint8_t* c = &out[12 + 4 * i];
    big_put(c, contents.commands[i].timeMs, 2);
    c[2] = static_cast<std::uint8_t>(contents.commands[i].motor);
    c[3] = contents.commands[i].value;
  }
  return out;
}

}  // namespace quillmoor::writers

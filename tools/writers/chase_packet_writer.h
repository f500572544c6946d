#pragma once
// Sample packets of the chase sections and the racket truck: a police
// chase manager with every command, one with out-of-range seconds and
// angles, a scripted chase configuration and its end, and a racket truck.
#include <cstdint>
#include <vector>

namespace quillmoor::writers {

struct ChaseSamplePacket {
  const char* name;
  std::vector<std::uint8_t> bytes;
};
std::vector<ChaseSamplePacket> ChaseSamplePackets();

}  // namespace quillmoor::writers

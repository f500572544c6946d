#pragma once
// Packets of the four placed objects that act on one character when their
// message arrives, each in its own section: enter a car, leave it, become
// targetable or not, and test an attribute.
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct SentientEnterVehicleDesc {
  std::string_view targetName;                     // empty: none
  TULM::Common::guid128_t character{0, 0, 0, 0};  // clear: not written
  TULM::Common::guid128_t vehicle{0, 0, 0, 0};    // clear: not written
  std::int32_t seatPreference = -1;                // negative: not written
  bool scriptedIntoVehicle = false;
  bool railShooter = false;
};

struct SentientExitVehicleDesc {
  std::string_view targetName;
  TULM::Common::guid128_t character{0, 0, 0, 0};
  std::int32_t teleportExit = 0;
};

struct SentientSetTargetableDesc {
  std::string_view targetName;
  TULM::Common::guid128_t character{0, 0, 0, 0};
  bool targetable = true;
};

struct TestSentientAttributesDesc {
  std::string_view inputEvent;
  std::string_view outputSuccessEvent;  // empty: none
  std::string_view outputFailureEvent;  // empty: none
  TULM::Common::guid128_t testSentient{0, 0, 0, 0};
  std::uint32_t testType = 0;
};

std::vector<std::uint8_t> SentientEnterVehiclePacket(const SentientEnterVehicleDesc& desc,
                                                     const TULM::Common::guid128_t& id);
std::vector<std::uint8_t> SentientExitVehiclePacket(const SentientExitVehicleDesc& desc,
                                                    const TULM::Common::guid128_t& id);
std::vector<std::uint8_t> SentientSetTargetablePacket(const SentientSetTargetableDesc& desc,
                                                      const TULM::Common::guid128_t& id);
std::vector<std::uint8_t> TestSentientAttributesPacket(const TestSentientAttributesDesc& desc,
                                                       const TULM::Common::guid128_t& id);

}  // namespace quillmoor::writers

#pragma once
// A challenge made from a packet of the project's writer, for the tests of
// the parts that read the active challenge.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "modules/zid_avo_challenge/zid_avo_challenge.h"
#include "writers/attribute_packet_writer.h"

namespace challengetest {

// The designers' name of the challenge's section is not known; this one
// hashes to its id.
inline constexpr const char* kChallengeSection = "zidavochallengexjzvadou";

// An untimed challenge without a score limit, placed at the origin.
class PlacedChallenge {
 public:
  explicit PlacedChallenge(std::uint32_t id = 1) {
    quillmoor::writers::ChunkedPacketWriter w("ZidAvoChallenge");
    w.InstanceId(TULM::Common::guid128_t(0xC4A1, 0, 0, id));
    w.Section(kChallengeSection).Text(4, "best");
    m_bytes = w.Finish();
    EXPECT_TRUE(m_packet.Bind(m_bytes.data(), m_bytes.size()));
    m_challenge = std::make_unique<TULM::Modules::ZidAvoChallenge>(m_packet);
    m_challenge->HandleAttributes(m_packet);
  }
  TULM::Modules::ZidAvoChallenge& operator*() { return *m_challenge; }
  TULM::Modules::ZidAvoChallenge* get() { return m_challenge.get(); }

 private:
  std::vector<std::uint8_t> m_bytes;
  PXD::CAttributePacket m_packet;
  std::unique_ptr<TULM::Modules::ZidAvoChallenge> m_challenge;
};

}  // namespace challengetest

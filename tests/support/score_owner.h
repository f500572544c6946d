#pragma once
// A player made from a bare packet, outside any world, as the score keeper's
// owner: score events issued for the owner (watchers, milestones, first
// visits, discoveries) run only while a keeper has one. Its end takes it
// back from the keeper. Where no engine has started (the player's frame
// needs one) it brings one up over the test device and takes it down after.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../engine/core/engine_fixture.h"
#include "framework/core/attribute_packet.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "writers/attribute_packet_writer.h"

namespace qmtest {

class ScoreOwner {
 public:
  explicit ScoreOwner(TULM::Modules::ScoreKeeper& keeper)
      : m_image(quillmoor::writers::ChunkedPacketWriter("Player").Finish()) {
    if (ZwEngineInstance->status != zwENGINESTATUSSTARTED) {
      enginetest::ShutDownEngine();
      enginetest::ResetMemory();
      enginetest::InstallTestDevice();
      m_memory = enginetest::CountingMemoryFunctions();
      ZwEngineOpenParams params{&m_display};
      m_ownEngine = ZwEngineInit(&m_memory, 0, 0) == 1 && ZwEngineOpen(&params) == 1 && ZwEngineStart() == 1;
      EXPECT_TRUE(m_ownEngine) << "the engine did not start";
    }
    EXPECT_TRUE(m_packet.Bind(m_image.data(), m_image.size()));
    m_player = std::make_unique<TULM::Modules::Player>(m_packet);
    keeper.SetOwner(m_player.get());
  }
  ~ScoreOwner() {
    m_player.reset();
    if (m_ownEngine) {
      enginetest::ShutDownEngine();
      enginetest::RemoveTestDevice();
    }
  }
  ScoreOwner(const ScoreOwner&) = delete;
  ScoreOwner& operator=(const ScoreOwner&) = delete;

  TULM::Modules::Player& player() { return *m_player; }

 private:
  std::vector<std::uint8_t> m_image;
  PXD::CAttributePacket m_packet;
  std::unique_ptr<TULM::Modules::Player> m_player;
  ZwMemoryFunctions m_memory{};
  int m_display = 0;
  bool m_ownEngine = false;
};

}  // namespace qmtest

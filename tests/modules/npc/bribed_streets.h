// Streets where officers can be bought: Little Italy laid over the ground
// from -500 m to 500 m by a writer-built volume, in the running
// neighbourhood manager or, when there is none, in one of its own. An
// officer (family 9) standing there is bribed while the neighbourhood is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "writers/attribute_packet_writer.h"

namespace npctest {

class BribedStreets {
 public:
  using Manager = TULM::Modules::NeighborhoodManager;
  using Volume = TULM::Modules::NeighborhoodVolume;

  BribedStreets() {
    if (Manager::GetSingletonPtr() == nullptr) own_ = std::make_unique<Manager>(11u);
    quillmoor::writers::ChunkedPacketWriter w("NeighborhoodVolume");
    w.InstanceId({0x4E42, 0xB81B, 0, 1}).Section("CSystemCommands");
    w.Floats(Volume::kPlacementMatrix, {1000, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 1});
    w.Section("NeighborhoodVolume")
        .Word(Volume::kNeighborhoodIndex, static_cast<std::uint32_t>(TULM::Modules::NEIGHBORHOOD_LITTLE_ITALY));
    bytes_ = w.Finish();
    EXPECT_TRUE(packet_.Bind(bytes_.data(), bytes_.size()));
    volume_.reset(static_cast<Volume*>(Volume::MakeNew(packet_)));
    volume_->HandleAttributes(packet_);
    Manager::GetSingletonPtr()->AddVolume(*volume_);
    volume_->m_joined = true;
  }
  ~BribedStreets() {
    Set(false);
    volume_.reset();
    own_.reset();
  }
  BribedStreets(const BribedStreets&) = delete;
  BribedStreets& operator=(const BribedStreets&) = delete;

  // The neighbourhood bought for two and a half minutes, or no longer.
  void Set(bool bribed) {
    if (Manager* hoods = Manager::GetSingletonPtr())
      hoods->m_Neighborhoods[TULM::Modules::NEIGHBORHOOD_LITTLE_ITALY].SetBribedState(bribed ? 150.0f : 0.0f);
  }

 private:
  std::unique_ptr<Manager> own_;
  std::vector<std::uint8_t> bytes_;
  PXD::CAttributePacket packet_;
  std::unique_ptr<Volume> volume_;
};

}  // namespace npctest

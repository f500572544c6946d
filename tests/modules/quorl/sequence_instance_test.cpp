// The placed cinematic: the sequence masters attached to its placement.
#include "modules/quorl/sequence_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cinematics/quorl_manager.h"
#include "cinematics/quorl_test_support.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/resource_test_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Modules::SequenceInstance;

class SequenceInstanceTest : public restest::ResourceFixture {};

// More masters than the instance first reserves room for: the first one
// attached resets the instance onto it, and it stays there (and on the
// right record) while the array grows under it.
TEST_F(SequenceInstanceTest, CurrentMasterStaysFirstPastTheReservedMasters) {
  constexpr std::uint32_t kMasters = 40;
  TULM::Quorl::QuorlManager quorl(nullptr, 1u);
  std::vector<std::pair<std::uint32_t, restest::Bytes>> chunks;
  std::vector<guid128_t> ids;
  for (std::uint32_t i = 0; i < kMasters; ++i) {
    const std::string name = "master" + std::to_string(i);
    quillmoor::writers::SequenceMasterDesc desc;
    desc.bins = {quorltest::Bin(name.c_str(), i + 1, {quorltest::Event(0, name.c_str()), quorltest::End()})};
    ids.emplace_back(0x5E000000u + i, 1, 2, 3);
    chunks.push_back(restest::Full(restest::Asset(name.c_str(), ids.back(), TULM::Quorl::SequenceFormat::kResourceType,
                                                  quillmoor::writers::WriteSequenceMaster(desc))));
  }
  Dispatch(1, restest::Section(chunks));

  quillmoor::writers::ChunkedPacketWriter w("SequenceInstance");
  w.InstanceId({0x5E, 1, 1, 1}).Section("CSystemCommands");
  for (const guid128_t& id : ids) w.Resource(id);
  const std::vector<std::uint8_t> image = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  {
    SequenceInstance instance(packet);
    instance.HandleAttributes(packet);
    ASSERT_EQ(kMasters, instance.m_seqMasterArray.Size());
    EXPECT_TRUE(instance.m_seqIterAssigned);
    ASSERT_NE(nullptr, instance.m_seqIter);
    EXPECT_STREQ("master0", instance.m_seqIter->mpName);
    EXPECT_EQ(&instance.m_seqMasterArray[0], instance.m_seqIter);
    ASSERT_NE(nullptr, instance.m_pSeqBin);
    EXPECT_STREQ("master0", instance.m_pSeqBin->maName);
  }
  UnloadStream(1);
}

}  // namespace

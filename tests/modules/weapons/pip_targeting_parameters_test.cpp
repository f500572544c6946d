// A placed set of pressure points: margins, the initial point, each named
// point's values, and the count of named points stopping at the first gap.
#include "modules/weapons/pip_targeting_parameters.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/core/attribute_packet.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;

TEST(PipTargetingParametersRead, NamedPointsCountUpToTheFirstGap) {
  W::ChunkedPacketWriter w("PipTargetingParameters");
  w.Section("PipTargetingParameters");
  // Commands 0 to 6 hold the two margins and the initial point; the named points follow from
  // command 7.
  w.Float(0, 0.4f).Float(1, 0.3f).Float(2, 0.25f).Float(4, 1.5f).Word(5, 7).Word(6, 1);
  // Points 0, 1 and 3 are named; 2 is not.
  w.Text(7, "JO_eye_L").Float(8, 0.12f).Word(12, 100).Word(13, 250).Word(14, 1).Word(15, 9);
  // Each point takes nine commands, so point 1 starts at 7 + 9 = 16 and its priority, five past
  // the name, is 21.
  w.Text(16, "JO_shoulder_L").Word(21, 90);
  // Point 3 starts at 7 + 3 * 9 = 34; the block from 25 to 33 is left out, which makes the gap.
  w.Text(34, "JO_knee_L");
  // Eight points of nine commands end at 7 + 8 * 9 - 1 = 78, so 79 belongs to no point.
  w.Float(79, 9.0f);  // past the last command
  const std::vector<std::uint8_t> bytes = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  M::PipTargetingParameters p(packet);
  // The constructor gets the same packet, yet the count stays zero until HandleAttributes runs.
  EXPECT_EQ(p.m_params.numPips, 0u) << "nothing before the attributes";
  p.HandleAttributes(packet);
  // Three points are named, but the count ends at the empty index 2, so a loop up to numPips never
  // reaches point 3.
  EXPECT_EQ(p.m_params.numPips, 2u);
  EXPECT_FLOAT_EQ(p.m_params.horizontalMargin, 0.4f);
  EXPECT_FLOAT_EQ(p.m_params.verticalMargin, 0.3f);
  EXPECT_FLOAT_EQ(p.m_params.initialPressurePoint.gravityWellRadius, 0.25f);
  EXPECT_FLOAT_EQ(p.m_params.initialPressurePoint.moveSpeed, 1.5f);
  EXPECT_EQ(p.m_params.initialPressurePoint.priority, 7u);
  EXPECT_EQ(p.m_params.initialPressurePoint.flags, 1u);
  const M::PressurePoint& eye = p.m_params.pressurePoints[0];
  ASSERT_NE(eye.boneName, nullptr);
  EXPECT_STREQ(eye.boneName, "JO_eye_L");
  EXPECT_FLOAT_EQ(eye.snapRadius, 0.12f);
  EXPECT_EQ(eye.priority, 100u);
  EXPECT_EQ(eye.postSnapTimeout, 250u);
  EXPECT_EQ(eye.flags, 1u);
  EXPECT_EQ(eye.boneType, 9u);
  EXPECT_EQ(p.m_params.pressurePoints[1].priority, 90u);
  EXPECT_EQ(p.m_params.pressurePoints[2].boneName, nullptr) << "the gap";
  ASSERT_NE(p.m_params.pressurePoints[3].boneName, nullptr) << "named, but past the gap";
  EXPECT_STREQ(p.m_params.pressurePoints[3].boneName, "JO_knee_L");
  EXPECT_EQ(p.m_params.pressurePoints[7].snapRadius, 0.0f);
}

}  // namespace

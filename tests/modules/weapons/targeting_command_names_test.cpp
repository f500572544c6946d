// The names of the targeting tuning's, the pip parameters', the equip
// command's and the inventory test's commands: one name per command of each
// section, found by class name and by class id, and packets written by name
// land in the fields the readers fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "modules/item/equip_command.h"
#include "modules/weapons/pip_targeting_parameters.h"
#include "modules/weapons/targeting_manager.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using K = W::CommandName::Kind;

// Writes one command by its name, checking the kind the name declares.
class NamedWriter {
 public:
  // The class name is kept as a bare pointer for the later lookups, so it must outlive the writer;
  // the tests pass string literals.
  explicit NamedWriter(const char* className) : m_class(className), m_w(className) { m_w.Section(className); }
  NamedWriter& Float(const char* name, float v) {
    m_w.Float(Id(name, K::kFloat), v);
    return *this;
  }
  NamedWriter& Word(const char* name, std::uint32_t v) {
    m_w.Word(Id(name, K::kWord), v);
    return *this;
  }
  NamedWriter& Text(const char* name, const char* v) {
    m_w.Text(Id(name, K::kText), v);
    return *this;
  }
  // Closes the section and binds the packet to the finished bytes. Both are members, so the bound
  // buffer lives as long as the packet, and the returned reference is good only while this writer
  // exists.
  const PXD::CAttributePacket& Finish() {
    m_bytes = m_w.Finish();
    EXPECT_TRUE(m_packet.Bind(m_bytes.data(), m_bytes.size()));
    return m_packet;
  }

 private:
  // Turns a name into its command id. It uses EXPECT because gtest's ASSERT macros need a function
  // returning void; an unknown name therefore fails the test, and 0xFFFF stands in so that writing
  // can go on without reading through null.
  std::uint32_t Id(const char* name, K kind) {
    const W::CommandName* c = W::FindCommandName(m_class, name);
    EXPECT_NE(c, nullptr) << name;
    if (c == nullptr) return 0xFFFFu;
    // A wrong kind fails the test but does not stop the write: the id is still returned.
    EXPECT_EQ(c->kind, kind) << name;
    return c->id;
  }
  const char* m_class;
  W::ChunkedPacketWriter m_w;
  std::vector<std::uint8_t> m_bytes;
  PXD::CAttributePacket m_packet;
};

TEST(TargetingCommandNames, EachSectionNamesEveryCommandOnce) {
  struct Section {
    const char* className;
    std::uint32_t classId;
    // The number of commands also fixes the ids, which must run from 0 without gaps: 7 commands
    // have the ids 0 to 6.
    std::uint32_t commands;
  };
  for (const Section& s : {Section{"TargetingManager", M::TargetingManager::kClassId, 68},
                           Section{"PipTargetingParameters", 0x66DD2D04u, 79},
                           Section{"EquipCommand", M::EquipCommand::kClassId, 7},
                           Section{"TestPlayerInventory", M::TestPlayerInventory::kClassId, 7}}) {
    SCOPED_TRACE(s.className);
    // The class id has to be the SDBM hash of the class name, otherwise lookups by name and by id
    // would speak of different sections.
    EXPECT_EQ(TULM::Common::HashString_SDBM(s.className), s.classId);
    const std::vector<W::CommandName> names = W::CommandNames(s.className);
    // A wrong count ends the whole test here, so the sections after it in the list are not checked
    // in that run.
    ASSERT_EQ(names.size(), s.commands);
    std::set<std::string> seen;
    for (std::uint32_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(names[i].id, i);
      // Inserting into the set reports false for a name already there, which is how a duplicate
      // within the section shows.
      EXPECT_TRUE(seen.insert(names[i].name).second) << names[i].name;
      // This lookup goes by class id while the list came by class name; the texts are compared,
      // not the pointers.
      EXPECT_STREQ(W::CommandNameOf(s.classId, i), names[i].name);
    }
    // The id one past the last, 7 for a section of seven, must give null, not a name.
    EXPECT_EQ(W::CommandNameOf(s.className, s.commands), nullptr);
  }
  EXPECT_EQ(M::EquipCommand::kClassId, 0xCA5CCA5Bu);
  EXPECT_EQ(M::TestPlayerInventory::kClassId, 0x7C41A929u);
}

TEST(TargetingCommandNames, TuningWrittenByNameReachesModesCellsAndThreats) {
  M::TargetingManager manager;
  NamedWriter w("TargetingManager");
  // The angle goes in as the full cone in degrees and is kept as half of it in radians: 90 becomes
  // 45 degrees, about 0.785.
  w.Float("maxYawAngle", 90.0f)
      .Word("loseLockNoVisTime", 2500)
      .Float("typicalVehicleRange", 3.0f)
      .Float("npcScore.lawMelee.crawling.passive", 10.0f)
      .Float("npcScore.gangsterFirearm.standing.aggressive", 20.0f)
      .Float("npcScore.innocentFirearm.aggressive", 30.0f)
      .Word("shooterTimeLimitMsec", 1500)
      .Float("stickDisplacementInfluenceFreeAim", 0.25f);
  manager.HandleExportedAttributes(w.Finish());
  const auto& shoot = manager.GetMode(M::TARGETING_MODE_SHOOT_3RDPERSON);
  EXPECT_NEAR(shoot.maxYawAngle, 45.0f * 3.14159265f / 180.0f, 1e-6f);
  EXPECT_EQ(shoot.loseLockNoVisTime, 2500);
  // The range is stored squared, 3 m as 9.
  EXPECT_FLOAT_EQ(manager.m_typicalVehicleRangeSq, 9.0f);
  // A reference to the global table, so it shows what the handler wrote. Score values are scaled
  // by -0.1 on the way in: 10 becomes -1, 20 becomes -2 and 30 becomes -3.
  auto& cells = M::g_TargetingScoreModifersNPC;
  EXPECT_FLOAT_EQ(cells[M::TARGET_NPCSUBTYPE_LAW][M::TARGET_NPCARMAMENT_MELEE][M::TARGET_NPCAGGRESSION_NO]
                       [M::TARGET_NPCPOSTURE_CRAWLING],
                  -1.0f);
  EXPECT_FLOAT_EQ(cells[M::TARGET_NPCSUBTYPE_GANGSTER][M::TARGET_NPCARMAMENT_FIREARM][M::TARGET_NPCAGGRESSION_YES]
                       [M::TARGET_NPCPOSTURE_STANDING],
                  -2.0f);
  // The name used for this value has no posture part, so the one command must fill the cell of
  // each posture.
  for (int p = 0; p < M::TARGET_NPCPOSTURE_MAX; ++p)
    EXPECT_FLOAT_EQ(cells[M::TARGET_NPCSUBTYPE_INNOCENT][M::TARGET_NPCARMAMENT_FIREARM][M::TARGET_NPCAGGRESSION_YES][p],
                    -3.0f);
  // Written in milliseconds, kept in seconds: 1500 gives 1.5.
  EXPECT_FLOAT_EQ(M::TargetingManager::s_threatScoringParams.m_shooterTimeLimitSecs, 1.5f);
  EXPECT_FLOAT_EQ(manager.m_stickDisplacementInfluenceFreeAim, 0.25f);
  // The tables live for the run: put them back for the other tests.
  std::fill(&cells[0][0][0][0], &cells[0][0][0][0] + sizeof(cells) / sizeof(float), 0.0f);
  M::TargetingManager::s_threatScoringParams = M::TargetingManager::ThreatScoringParams{};
}

TEST(TargetingCommandNames, PipParametersWrittenByNameReachTheirPoints) {
  NamedWriter w("PipTargetingParameters");
  w.Float("verticalMargin", 0.3f)
      .Word("initial.priority", 7)
      .Text("pressurePoints[0].boneName", "JO_eye_L")
      .Text("pressurePoints[1].boneName", "JO_pelvis")
      .Float("pressurePoints[1].gravityWellRadius", 0.5f)
      .Word("pressurePoints[7].boneType", 3);
  // The reference points into the writer, so w has to stay in scope until the last use of the
  // packet.
  const PXD::CAttributePacket& packet = w.Finish();
  M::PipTargetingParameters p(packet);
  p.HandleAttributes(packet);
  EXPECT_FLOAT_EQ(p.m_params.verticalMargin, 0.3f);
  EXPECT_EQ(p.m_params.initialPressurePoint.priority, 7u);
  // Points 0 and 1 were given bone names. Point 7 got only a bone type, which is stored but does
  // not raise the count.
  EXPECT_EQ(p.m_params.numPips, 2u);
  ASSERT_NE(p.m_params.pressurePoints[1].boneName, nullptr);
  EXPECT_STREQ(p.m_params.pressurePoints[1].boneName, "JO_pelvis");
  EXPECT_FLOAT_EQ(p.m_params.pressurePoints[1].gravityWellRadius, 0.5f);
  EXPECT_EQ(p.m_params.pressurePoints[7].boneType, 3u);
}

TEST(TargetingCommandNames, TheScriptObjectsNamesMatchTheirReaders) {
  // The first entry spells out std::pair to give the list its element type; the bare braces after
  // it convert to that type.
  for (const auto& [name, id] : {std::pair{"targetName", M::EquipCommand::kCmdTargetName},
                                 {"flags", M::EquipCommand::kCmdFlags},
                                 {"equipTarget", M::EquipCommand::kCmdEquipTarget},
                                 {"item[0]", M::EquipCommand::kCmdItem0},
                                 {"item[1]", M::EquipCommand::kCmdItem1},
                                 {"quantity[0]", M::EquipCommand::kCmdQuantity0},
                                 {"quantity[1]", M::EquipCommand::kCmdQuantity1}})
    EXPECT_EQ(W::FindCommandName("EquipCommand", name)->id, static_cast<std::uint32_t>(id)) << name;
  // The name "flags" occurs in both sections, so the class name passed to the lookup decides which
  // command it means.
  for (const auto& [name, id] : {std::pair{"inputEvent", M::TestPlayerInventory::kCmdInputEvent},
                                 {"stopEvent", M::TestPlayerInventory::kCmdStopEvent},
                                 {"successEvent", M::TestPlayerInventory::kCmdSuccessEvent},
                                 {"failureEvent", M::TestPlayerInventory::kCmdFailureEvent},
                                 {"flags", M::TestPlayerInventory::kCmdFlags},
                                 {"inventoryTestType", M::TestPlayerInventory::kCmdTestType},
                                 {"minAmmoCount", M::TestPlayerInventory::kCmdMinAmmo}})
    EXPECT_EQ(W::FindCommandName("TestPlayerInventory", name)->id, static_cast<std::uint32_t>(id)) << name;
  // NamedWriter has no method for this kind, so it is checked on the table entry itself.
  EXPECT_EQ(W::FindCommandName("EquipCommand", "equipTarget")->kind, K::kGuid);
}

}  // namespace

// Road graphs through the description and the dump: road properties taken
// by name or by id land under their ids, other names are hashed, and the
// dump prints the road properties by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/hash.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "support/qmtool_run.h"
#include "writers/graph_writer.h"

namespace {

namespace RG = TULM::Vehicles::RoadGraph;
namespace W = quillmoor::writers;

// Property set 0 belongs to the first node and set 1 to the link, as the props entries say. One
// property is given by its bare id, and "surface" is not a road property, so the set mixes all the
// ways of naming one.
constexpr const char* kRoad = R"(
  guid 1 2 3 4
  node 0 0 0 props 0
  node 0 0 50
  link 0 1 props 1 both
  property 0 "roadNodeFlags" uint 2
  property 0 "roadTrafficLight" guid 0x40 2 0 0
  property 1 "roadLaneLayout" uint 2
  property 1 0xA64BD1AA uint 0
  property 1 "roadExtraStopDistance" real 1.5
  property 1 "surface" uint 7
  property 1 "noSpawnConnection" uint 1
)";

TEST(RoadGraphDescription, RoadPropertiesByNameOrIdAndOthersHashed) {
  W::GraphDesc d;
  std::string error;
  ASSERT_TRUE(W::ParseGraphDescription(kRoad, &d, &error)) << error;
  // Ends the test before the lookups below, which index into both sets.
  ASSERT_EQ(d.propertyInstances.size(), 2u);
  // Properties keep the order of the description inside their set, so the second index is the
  // line's position among that set's property lines.
  EXPECT_EQ(d.propertyInstances[0][0].hashedName, RG::kNodeFlags);
  EXPECT_EQ(d.propertyInstances[0][1].hashedName, RG::kTrafficLight);
  EXPECT_EQ(d.propertyInstances[1][0].hashedName, RG::kLaneLayout);
  // This one was written as 0xA64BD1AA in the description; it must be taken as the id itself and
  // not hashed as a name.
  EXPECT_EQ(d.propertyInstances[1][1].hashedName, RG::kIntersectionKind);
  EXPECT_EQ(d.propertyInstances[1][2].hashedName, RG::kExtraStopDistance);
  EXPECT_EQ(d.propertyInstances[1][3].hashedName, TULM::Common::HashString_SDBM("surface"));
  // Text that starts like a hex id but has no valid digits is an error and does not fall back to
  // being hashed as a name.
  EXPECT_FALSE(W::ParseGraphDescription("node 0 0 0\nproperty 0 0xZZ uint 1", &d, &error));
  // Every name maps back to its id.
  for (const RG::PropertyName& p : RG::kPropertyNames) {
    // Reset for each name, so a lookup that leaves it unset cannot pass with the value from the
    // round before.
    std::uint32_t id = 0;
    EXPECT_TRUE(RG::PropertyIdOf(p.name, &id));
    EXPECT_EQ(id, p.id);
    EXPECT_STREQ(RG::PropertyNameOf(p.id), p.name);
  }
  // An id outside the table gives null, so a caller must check the result before using it as text.
  EXPECT_EQ(RG::PropertyNameOf(0x12345678), nullptr);
}

TEST(RoadGraphDescription, TheDumpNamesTheRoadProperties) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm_road_graph_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path desc = dir / "road.graphdesc", out = dir / "road.graph";
  // The temporary stream is closed at the end of this statement, so the description is complete
  // when the tool reads it.
  std::ofstream(desc) << kRoad;
  const qmtest::ToolRun build = qmtest::Qmtool({"graph", "build", desc.string(), out.string()});
  ASSERT_EQ(build.status, 0) << build.output;
  const qmtest::ToolRun dump = qmtest::Qmtool({"graph", "dump", out.string()});
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_NE(dump.output.find("roadLaneLayout hashedName 0xB228BD30 value 2 (0x00000002)"), std::string::npos)
      << dump.output;
  EXPECT_NE(dump.output.find("roadIntersectionKind hashedName 0xA64BD1AA value 0"), std::string::npos);
  // An id value is printed as its four words in the order given, each as eight hex digits: 0x40 2
  // 0 0.
  EXPECT_NE(dump.output.find("roadTrafficLight hashedName 0x022C6CC5 value 00000040-00000002-00000000-00000000"),
            std::string::npos);
  EXPECT_NE(dump.output.find(": roadNodeFlags hashedName 0x998CAB76 dataOffset"), std::string::npos);
  EXPECT_NE(dump.output.find("noSpawnConnection hashedName 0x5B25C73B value 1 (0x00000001)"), std::string::npos)
      << "the traffic's spawn properties are named too";
  // The lambda is called on the spot to build the id as eight upper-case hex digits, the form the
  // dump uses.
  const std::string surface = "hashedName 0x" + [] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", TULM::Common::HashString_SDBM("surface"));
    return std::string(buf);
  }();
  // Property numbers run on across the sets: set 0 holds 0 and 1, and "surface" is the fourth of
  // set 1, which makes it 5. The id follows the number directly, so a name printed between them
  // would fail the check.
  EXPECT_NE(dump.output.find("  property 5 " + surface), std::string::npos) << "other properties keep no name";
  std::filesystem::remove_all(dir);
}

// The pedestrian graph's properties go by name through the same tools.
TEST(RoadGraphDescription, TheDumpNamesThePedestrianProperties) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm_ped_graph_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path desc = dir / "ped.graphdesc", out = dir / "ped.graph";
  // The same layout as the road graph, with two nodes and a link open both ways, but with property
  // names of the pedestrian kind and values of type uint, guid and real.
  std::ofstream(desc) << R"(
  guid 1 2 3 5
  node 0 0 0 props 0
  node 0 0 8
  link 0 1 props 1 both
  property 0 "pedNodeFlags" uint 3
  property 0 "pedSequence" guid 0x51 0 0 7
  property 0 "pedSequenceDay" real 0.5
  property 1 "crosswalk" uint 1
  property 1 "pedDensity" uint 2
)";
  const qmtest::ToolRun build = qmtest::Qmtool({"graph", "build", desc.string(), out.string()});
  ASSERT_EQ(build.status, 0) << build.output;
  const qmtest::ToolRun dump = qmtest::Qmtool({"graph", "dump", out.string()});
  ASSERT_EQ(dump.status, 0) << dump.output;
  // The uint properties are checked with their values; for the guid and real ones only the name
  // and id are compared, so the way those values are printed is not fixed here.
  for (const char* line : {"pedNodeFlags hashedName 0xBEDA2465 value 3", "pedSequence hashedName 0xD206B9B0",
                           "pedSequenceDay hashedName 0x826A2D09", "crosswalk hashedName 0xD1FBB69B value 1",
                           "pedDensity hashedName 0xC521B15C value 2"})
    EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
  std::filesystem::remove_all(dir);
}

}  // namespace

// Physics resources built by stream descriptions: the asset holds the
// writer's resource for the description the file gives; a description of
// another resource type, a faulty description (its own file and line named)
// and a path out of the description's folder are refused at the asset's line.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"
#include "stream_description_files.h"
#include "writers/stream_description.h"

namespace {

namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kCrate = R"(type HKO
material "wood" type 5 flags 0 friction 0.6 restitution 0.2
body "crate" dynamic mass 10 material "wood"
  box 0.25 0.25 0.25
end
)";

class StreamDescriptionPhysicsTest : public quillmoor::testing::StreamDescriptionFilesTest {
 protected:
  void SetUp() override {
    StreamDescriptionFilesTest::SetUp();
    WriteFile("yard/crate.physics", kCrate);
    WriteFile("yard/open.physics", "type HKA\nbody \"b\" fixed\n  sphere 1\n");
  }
};

TEST_F(StreamDescriptionPhysicsTest, AssetHoldsTheWritersResourceForTheDescription) {
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("asset \"HKO\" \"yard_crate\" physics \"yard/crate.physics\"", &d, &error)) << error;
  W::PhysicsResourceDesc desc;
  ASSERT_TRUE(W::ParsePhysicsDescription(kCrate, &desc, &error)) << error;
  const Bytes resource = W::WritePhysicsResource(desc);

  ExpectAssetData(d.file.sections[0].data, resource);
}

TEST_F(StreamDescriptionPhysicsTest, BadPhysicsAssetsAreRefusedAtTheirLine) {
  const struct {
    const char* asset;
    const char* error;
  } cases[] = {
      {"asset \"HKA\" \"c\" physics \"yard/crate.physics\"",
       "line 2: \"yard/crate.physics\" describes a \"HKO\" resource, not \"HKA\""},
      {"asset \"HKA\" \"c\" physics \"yard/open.physics\"",
       "line 2: yard/open.physics:2: the body block is not closed with 'end'"},
      {"asset \"HKO\" \"c\" physics \"yard/none.physics\"",
       "line 2: file \"yard/none.physics\" does not exist"},
      {"asset \"HKO\" \"c\" physics \"../crate.physics\"",
       "line 2: file \"../crate.physics\" must be a relative path below the description's folder"},
  };
  for (const auto& c : cases) {
    W::StreamDescription d;
    std::string error;
    EXPECT_FALSE(Parse(c.asset, &d, &error)) << c.asset;
    EXPECT_EQ(error, c.error) << c.asset;
  }
}

}  // namespace

// Character records and motion banks built by stream descriptions: the "RCB"
// and "BNK" assets hold the writer's record and bank for the description
// the file gives, the record under the character's name id; another asset
// type and a faulty description (its own file and line named) are refused
// at the asset's line.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "foundation/guid.h"
#include "writers/animation_description.h"
#include "writers/embedded_asset_writer.h"
#include "stream_description_files.h"
#include "writers/stream_description.h"

namespace {

namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kMan = R"(character {0000ABCD-0000-0000-0000-000000000007}
skeleton "man"
  bone "root"
  bone "head" parent "root" at 0 1.7 0
end
filter 0 "root"
motion "nod" 8 ska filter 0 loop
  key "head" 0 0 0 0
  key "head" 4 20 0 0
end
)";

class StreamDescriptionAnimationTest : public quillmoor::testing::StreamDescriptionFilesTest {
 protected:
  void SetUp() override {
    // Comes first because the base sets dir_, which WriteFile builds its paths on.
    StreamDescriptionFilesTest::SetUp();
    WriteFile("yard/man.anim", kMan);
    WriteFile("yard/open.anim", "character {0000ABCD-0000-0000-0000-000000000007}\nskeleton \"s\"\n");
  }
};

TEST_F(StreamDescriptionAnimationTest, AssetsHoldTheWritersRecordAndBank) {
  W::AnimationDescription desc;
  std::string error;
  ASSERT_TRUE(W::ParseAnimationDescription(kMan, &desc, &error)) << error;
  const TULM::Common::guid128_t other(TULM::Common::guidstr_t("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"));
  const struct {
    const char* type;
    const char* options;
    Bytes data;
    TULM::Common::guid128_t id;
  } cases[] = {
      {"RCB", "", W::WriteCharacterRecord(desc.character), desc.character.nameID},
      {"RCB", " id {12345678-9ABC-DEF0-1234-56789ABCDEF0}", W::WriteCharacterRecord(desc.character), other},
      {"BNK", " id {12345678-9ABC-DEF0-1234-56789ABCDEF0}", W::WriteMotionBank(desc.bank), other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.options);
    W::StreamDescription d;
    ASSERT_TRUE(Parse(std::string("asset \"") + c.type + "\" \"man\" animation \"yard/man.anim\"" + c.options,
                      &d, &error))
        << error;
    ::writers::EmbeddedAsset expected;
    expected.typeName = c.type;
    expected.name = "man";
    expected.id = c.id;
    expected.data = c.data;
    const Bytes payload = ::writers::BuildEmbeddedAssetPayload(expected);
    // The text has one section with one asset, so its chunk is the first thing in section 0.
    const Bytes& section = d.file.sections[0].data;
    // Twelve bytes of chunk header come before the payload. The assert keeps the iterators below
    // in range; bytes after the payload are allowed.
    ASSERT_GE(section.size(), 12u + payload.size());
    EXPECT_EQ(payload, Bytes(section.begin() + 12,
                             section.begin() + 12 + static_cast<std::ptrdiff_t>(payload.size())));
  }
}

TEST_F(StreamDescriptionAnimationTest, BadAnimationAssetsAreRefusedAtTheirLine) {
  const struct {
    const char* asset;
    const char* error;
  } cases[] = {
      {"asset \"HKO\" \"c\" animation \"yard/man.anim\"",
       "line 2: \"yard/man.anim\" describes \"RCB\" and \"BNK\" resources, not \"HKO\""},
      {"asset \"RCB\" \"c\" animation \"yard/open.anim\"",
       "line 2: yard/open.anim:2: the skeleton block is not closed with 'end'"},
      {"asset \"BNK\" \"c\" animation \"yard/none.anim\"", "line 2: file \"yard/none.anim\" does not exist"},
      {"asset \"BNK\" \"c\" animation \"../man.anim\"",
       "line 2: file \"../man.anim\" must be a relative path below the description's folder"},
  };
  for (const auto& c : cases) {
    W::StreamDescription d;
    std::string error;
    EXPECT_FALSE(Parse(c.asset, &d, &error)) << c.asset;
    // Whole messages are compared, so the outer line and, for open.anim, the inner file and line
    // must both be right.
    EXPECT_EQ(error, c.error) << c.asset;
  }
}

}  // namespace

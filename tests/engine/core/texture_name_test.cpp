// Texture and mask names at the edge of their 32-byte fields: 31 characters
// are kept whole; from 32 on the stored name keeps 31, the engine records
// "name too long", and the texture is found by the name it kept.
#include <string>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

struct NameCase {
  std::size_t length;
  bool mask;  // the mask name instead of the name
};

class TextureNameTest : public EngineStartedTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TextureNameTest, KeepsAtMost31CharactersAndRecordsLongerNames) {
  const NameCase c = GetParam();
  std::string name;
  for (std::size_t i = 0; i < c.length; ++i) name += static_cast<char>('a' + i % 26);
  const bool tooLong = c.length >= static_cast<std::size_t>(zwTEXTUREBASENAMELENGTH);
  const std::string kept = name.substr(0, zwTEXTUREBASENAMELENGTH - 1);

  ZwTexDictionary* dict = ZwTexDictionaryCreate();
  ASSERT_NE(nullptr, dict);
  ZwTexture* texture = ZwTextureCreate(ZwRasterCreate(4, 4, 32, 4));
  ASSERT_NE(nullptr, texture);
  ZwTexDictionaryAddTexture(dict, texture);
  EXPECT_EQ(texture, c.mask ? ZwTextureSetMaskName(texture, name.c_str()) : ZwTextureSetName(texture, name.c_str()));

  EXPECT_EQ(kept, std::string(c.mask ? texture->mask : texture->name));
  EXPECT_EQ(tooLong ? E_ZW_NAMETOOLONG : E_ZW_NOERROR, CurrentError().code);
  if (!c.mask) {
    EXPECT_EQ(texture, ZwTexDictionaryFindNamedTexture(dict, kept.c_str()));
    if (tooLong) {
      EXPECT_EQ(nullptr, ZwTexDictionaryFindNamedTexture(dict, name.c_str()));
    }
  }
  ZwTexDictionaryDestroy(dict);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TextureNameTest,
                         ::testing::Values(NameCase{31, false}, NameCase{32, false}, NameCase{33, false},
                                           NameCase{31, true}, NameCase{32, true}, NameCase{200, true}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.mask ? "Mask" : "Name") +
                                  std::to_string(info.param.length);
                         });

}  // namespace
}  // namespace enginetest

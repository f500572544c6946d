// Texture-rule files written by the writer, read through the bounded cursor
// and run into a workspace.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "facegen/counting_allocator.h"
#include "facegen/texturefx/texture_rules.h"
#include "writers/txr_writer.h"

namespace fx = KZ::TextureFX;
using fx::RawTexture_PixelValue;
using writers::TxrRecordDesc;

namespace {

// The order of the entries matters: an entry's position is the state number that SetVariable
// selects. The tag serves both as the variable's name and as the name by which blend parameters
// and tints refer to the rule.
TxrRecordDesc TexRule(const char* tag, std::vector<std::pair<const char*, const char*>> entries) {
  TxrRecordDesc r;
  r.kind = TxrRecordDesc::kTexture;
  r.texture.tag = tag;
  for (auto& e : entries) r.texture.entries.push_back({e.first, e.second, 1, {}});
  return r;
}

// Callers give the name first and the percentage second; the writer's struct takes them the other
// way round, with the fixed values 0, 0, 1, 1 between.
TxrRecordDesc Blend(std::uint8_t mode, std::vector<std::pair<const char*, float>> params) {
  TxrRecordDesc r;
  r.kind = TxrRecordDesc::kBlend;
  r.blend.mode = mode;
  for (auto& p : params) r.blend.params.push_back({p.second, 0, 0, 1, 1, p.first});
  return r;
}

// "CURRENT" aims the tint at the workspace instead of a named source. The first three parameters
// scale red, green and blue, so c0 = 0.5 turns a workspace value of 200 into 100.
writers::TxrTintRuleDesc MultiplyCurrent(float c0) {
  writers::TxrTintRuleDesc t;
  t.mode = fx::TXRTINTRULE_MODE_MULTIPLY;
  t.texName = "CURRENT";
  t.params = {c0, c0, c0, 0, 0, 0, 0, 0, 0};
  return t;
}

class TextureRules : public ::testing::Test {
 protected:
  // Runs after the test body, when its local files and textures are already destroyed, so a block
  // still live here was leaked. The allocator is a fixture member for that reason.
  void TearDown() override {
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
    EXPECT_EQ(alloc.badFrees, 0);
  }

  // The serialised file goes into a member so that the buffer lasts as long as the test that reads
  // from it.
  bool Read(fx::TXRFile& file, const writers::TxrFileDesc& d) {
    bytes = writers::WriteTxrFile(d);
    return file.ReadFromStream(bytes.data(), bytes.size());
  }

  facetest::CountingAllocator alloc;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

TEST_F(TextureRules, SliderPositionsMergeByTheSliderValue) {
  writers::TxrFileDesc d;
  d.name = "h_faceskin";
  TxrRecordDesc s;
  s.kind = TxrRecordDesc::kSlider;
  s.slider.tag = "scar";
  s.slider.slider = "tintSkin";
  // Each position multiplies by its own percentage, so the merged factor equals the slider value:
  // 0.75 lies halfway between 0.5 and 1.0 and gives 200 x 0.75 = 150. Values beyond the end
  // positions clamp, so 2.0 gives 200 and -1.0 gives 0.
  for (float p : {0.0f, 0.5f, 1.0f}) {
    writers::TxrSliderPositionDesc pos;
    pos.percent = p;
    pos.tints.push_back(MultiplyCurrent(p));
    s.slider.positions.push_back(pos);
  }
  d.records.push_back(s);
  fx::TXRFile file(&alloc);
  ASSERT_TRUE(Read(file, d)) << file.Error();
  ASSERT_EQ(file.GetNumSliders(), 1);
  EXPECT_STREQ(file.GetSliderName(0), "tintSkin");
  struct Row {
    float value;
    std::uint8_t expect;
  } rows[] = {{0.75f, 150}, {2.0f, 200}, {0.25f, 50}, {-1.0f, 0}, {0.5f, 100}};
  for (const Row& r : rows) {
    // The rule multiplies what the workspace already holds, so each row needs fresh pixels; a
    // reused buffer would compound the factors.
    std::vector<RawTexture_PixelValue> ws(4, RawTexture_PixelValue{200, 200, 200, 255});
    fx::Texture32b workspace("ws", 2, 2, 1, ws.data(), false, &alloc);
    // Returns whether the value changed, so neighbouring rows must use different values. The
    // lookup ignores case.
    EXPECT_TRUE(file.SetSliderValue("TINTSKIN", r.value));
    EXPECT_FALSE(file.SetSliderValue("tintskin", r.value));  // unchanged
    file.RunRule(nullptr, 0, &workspace);
    EXPECT_EQ(ws[0].r, r.expect) << r.value;
  }
  float v = 0;
  EXPECT_TRUE(file.GetSliderValue("tintskin", &v));
  // 0.5 is the value from the last row.
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_FALSE(file.GetSliderValue("nothing", &v));
}

// With two parameters, A stays as the base although its percentage is 0: 10 + 40. With three, A is
// dropped and B becomes the base: 20 + 40. Had A stayed, B would have been added on top of it at
// alpha 255 and the sum would be larger. C has alpha 128, which the add mode counts as a factor of
// one, so it adds exactly 40.
TEST_F(TextureRules, ZeroPercentParametersDropOnlyFromThreeOn) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, float>> params;
    std::uint8_t expect;
  } rows[] = {
      {"two keep the zero base", {{"A", 0.0f}, {"C", 1.0f}}, 10 + 40},
      {"three drop it", {{"A", 0.0f}, {"B", 1.0f}, {"C", 1.0f}}, 20 + 40},
  };
  for (const Row& r : rows) {
    writers::TxrFileDesc d;
    d.name = "f";
    d.records.push_back(TexRule("A", {{"a", "tex_a"}}));
    d.records.push_back(TexRule("B", {{"b", "tex_b"}}));
    d.records.push_back(TexRule("C", {{"c", "tex_c"}}));
    d.records.push_back(Blend(fx::TXRBLENDRULE_MODE_ADD, r.params));
    fx::TXRFile file(&alloc);
    ASSERT_TRUE(Read(file, d)) << file.Error();
    std::vector<RawTexture_PixelValue> a(4, {10, 10, 10, 255}), b(4, {20, 20, 20, 255}), c(4, {40, 40, 40, 128});
    std::vector<RawTexture_PixelValue> ws(4);
    // Sources are matched to the rule's texture names without regard to case, as "TEX_A" against
    // "tex_a" shows.
    fx::Texture32b ta("TEX_A", 2, 2, 1, a.data(), false, &alloc), tb("tex_b", 2, 2, 1, b.data(), false, &alloc),
        tc("tex_c", 2, 2, 1, c.data(), false, &alloc), workspace("ws", 2, 2, 1, ws.data(), false, &alloc);
    fx::RawTexture* textures[3] = {&ta, &tb, &tc};
    file.RunRule(textures, 3, &workspace);
    EXPECT_EQ(ws[0].r, r.expect) << r.name;
  }
}

TEST_F(TextureRules, BlendRuleNeedsEveryTextureAndALayerAboveZero) {
  writers::TxrFileDesc d;
  d.name = "f";
  d.records.push_back(TexRule("A", {{"a", "tex_a"}, {"none", "EMPTY"}}));
  // A single lerp source at 1.0 is copied, so a red of 10 in the workspace proves that the rule
  // ran.
  d.records.push_back(Blend(fx::TXRBLENDRULE_MODE_LERP, {{"A", 1.0f}}));
  fx::TXRFile file(&alloc);
  ASSERT_TRUE(Read(file, d)) << file.Error();
  std::vector<RawTexture_PixelValue> a(4, {10, 20, 30, 40});
  fx::Texture32b ta("tex_a", 2, 2, 1, a.data(), false, &alloc);
  fx::RawTexture* textures[1] = {&ta};
  {
    std::vector<RawTexture_PixelValue> ws(4, {1, 1, 1, 1});
    fx::Texture32b workspace("ws", 2, 2, 1, ws.data(), false, &alloc);
    file.RunRule(textures, 1, &workspace);
    EXPECT_EQ(ws[0].r, 10);
  }
  // "EMPTY" gives no texture: the rule does nothing.
  EXPECT_TRUE(file.SetVariable("a", 1));
  EXPECT_EQ(file.GetCurrentTextureListSize(), 0);
  // Filled with 1 so that a skipped rule can be told from one that wrote zeros.
  std::vector<RawTexture_PixelValue> ws(4, {1, 1, 1, 1});
  fx::Texture32b workspace("ws", 2, 2, 1, ws.data(), false, &alloc);
  file.RunRule(textures, 1, &workspace);
  EXPECT_EQ(ws[0].r, 1);
}

TEST_F(TextureRules, TextureStateVariables) {
  writers::TxrFileDesc d;
  d.name = "f";
  d.records.push_back(TexRule("hair", {{"a", "t0"}, {"b", "t1"}, {"c", "t2"}, {"d", "t3"}}));
  d.records.push_back(TexRule("beard", {{"none", "EMPTY"}, {"full", "beard1"}}));
  fx::TXRFile file(&alloc);
  ASSERT_TRUE(Read(file, d)) << file.Error();
  EXPECT_EQ(file.GetNumTexStates(), 2);
  EXPECT_STREQ(file.GetTexStateName(1), "beard");
  EXPECT_EQ(file.GetNumStates("HAIR"), 4);
  EXPECT_EQ(file.GetNumStates("nothing"), 0);
  EXPECT_EQ(file.GetCurrentState("nothing"), -1);
  // States clamp to the entry range, here 0 to 3, so 9 becomes 3 and -2 becomes 0. The result says
  // whether the state changed, which is why setting 3 again returns false.
  EXPECT_TRUE(file.SetVariable("hair", 9));
  EXPECT_EQ(file.GetCurrentState("hair"), 3);
  EXPECT_FALSE(file.SetVariable("hair", 3));
  EXPECT_TRUE(file.SetVariable("hair", -2));
  EXPECT_EQ(file.GetCurrentState("hair"), 0);
  const char* names[4];
  ASSERT_EQ(file.GetCurrentTextureList(names, 4), 1);  // beard is on "EMPTY"
  EXPECT_STREQ(names[0], "t0");
  file.SetVariable("beard", 1);
  // The list is packed: states on "EMPTY" take no slot, and the rest follow the order of the file.
  ASSERT_EQ(file.GetCurrentTextureList(names, 4), 2);
  EXPECT_STREQ(names[1], "beard1");
}

TEST_F(TextureRules, TintRuleMarksASourceForTintingWhenRead) {
  writers::TxrFileDesc d;
  d.name = "f";
  d.records.push_back(TexRule("A", {{"a", "tex_a"}}));
  TxrRecordDesc t;
  t.kind = TxrRecordDesc::kTint;
  t.tint = MultiplyCurrent(0.5f);
  // Naming a rule's tag instead of "CURRENT" tints that source as the blend reads it: 100 x 0.5 =
  // 50.
  t.tint.texName = "A";
  d.records.push_back(t);
  d.records.push_back(Blend(fx::TXRBLENDRULE_MODE_LERP, {{"A", 1.0f}}));
  fx::TXRFile file(&alloc);
  ASSERT_TRUE(Read(file, d)) << file.Error();
  std::vector<RawTexture_PixelValue> a(4, {100, 50, 20, 255}), ws(4);
  fx::Texture32b ta("tex_a", 2, 2, 1, a.data(), false, &alloc), workspace("ws", 2, 2, 1, ws.data(), false, &alloc);
  fx::RawTexture* textures[1] = {&ta};
  file.RunRule(textures, 1, &workspace);
  EXPECT_EQ(ws[0].r, 50);
  EXPECT_EQ(a[0].r, 100);  // the source keeps its pixels
}

TEST_F(TextureRules, ChangeNamesByPatternOverwritesFromTheMatch) {
  writers::TxrFileDesc d;
  d.name = "f";
  TxrRecordDesc s;
  s.kind = TxrRecordDesc::kSlider;
  s.slider.slider = "scar_left";
  writers::TxrSliderPositionDesc pos;
  writers::TxrTintRuleDesc tint = MultiplyCurrent(1.0f);
  tint.texName = "mask_left_01";
  tint.maskName = "left";
  pos.tints.push_back(tint);
  s.slider.positions.push_back(pos);
  d.records.push_back(s);
  fx::TXRFile file(&alloc);
  ASSERT_TRUE(Read(file, d)) << file.Error();
  // One call on the slider also reaches the texture and mask names of the tints nested in its
  // positions. Pattern and replacement both have four characters, so the "_01" after the match
  // keeps its place.
  file.GetRule(0)->ChangeNamesByPattern("left", "rght");
  // The cast is valid because the slider is the one record in this file.
  auto* slider = static_cast<fx::TXRSliderRule*>(file.GetRule(0));
  EXPECT_STREQ(slider->mSliderName.text, "scar_rght");
  EXPECT_STREQ(slider->mPositions[0].tintRules[0].mTexName.text, "mask_rght_01");
  EXPECT_STREQ(slider->mPositions[0].tintRules[0].mMaskName.text, "rght");
}

// Name fields are 20 bytes wide, so these names fill them and leave no room for a zero. The reader
// has to stop at the field's end and terminate its own copy, or the name would run on into the
// following data.
TEST_F(TextureRules, NamesOfTwentyCharactersNeedNoTerminator) {
  writers::TxrFileDesc d;
  d.name = "abcdefghijklmnopqrst";
  d.records.push_back(TexRule("01234567890123456789", {{"a", "t"}}));
  fx::TXRFile file(&alloc);
  ASSERT_TRUE(Read(file, d)) << file.Error();
  EXPECT_STREQ(file.GetName(), "abcdefghijklmnopqrst");
  EXPECT_EQ(file.GetNumStates("01234567890123456789"), 1);
}

TEST_F(TextureRules, BadFilesAreRefusedWithAReason) {
  // A valid file with one texture rule, one blend and one slider. Each row that starts from it
  // spoils one thing, so the expected message can be tied to that change.
  auto good = [] {
    writers::TxrFileDesc d;
    d.name = "f";
    d.records.push_back(TexRule("A", {{"a", "tex_a"}}));
    d.records.push_back(Blend(0, {{"A", 1.0f}}));
    TxrRecordDesc s;
    s.kind = TxrRecordDesc::kSlider;
    s.slider.slider = "s";
    writers::TxrSliderPositionDesc pos;
    pos.tints.push_back(MultiplyCurrent(1.0f));
    s.slider.positions.push_back(pos);
    d.records.push_back(s);
    return d;
  };
  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  std::vector<Row> rows;
  {
    auto d = good();
    d.ruleCount = -1;
    rows.push_back({"negative rule count", writers::WriteTxrFile(d), "rule count -1"});
  }
  {
    auto d = good();
    d.texRuleCount = 100000;
    rows.push_back({"huge texture-rule count", writers::WriteTxrFile(d), "texture rule count"});
  }
  {
    auto d = good();
    // The file still holds one slider record, so the stated count and the records disagree.
    d.sliderCount = 0;
    rows.push_back({"slider count wrong", writers::WriteTxrFile(d), "slider rules where"});
  }
  {
    auto d = good();
    // The total stays at three records, but the texture rule now exceeds its own count of 0.
    d.texRuleCount = 0;
    d.ruleCount = 3;
    rows.push_back({"texture rule beyond its count", writers::WriteTxrFile(d), "beyond"});
  }
  {
    auto bytes = writers::WriteTxrFile(good());
    bytes.resize(bytes.size() - 7);
    rows.push_back({"cut", bytes, "bytes"});
  }
  {
    auto d = good();
    d.records[1].blend.params.resize(3);
    auto bytes = writers::WriteTxrFile(d);
    // The cut removes the slider record and reaches into the blend's parameters, so the count of 3
    // asks for more than is left.
    bytes.resize(bytes.size() - 200);
    rows.push_back({"parameter count past the data", bytes, "blend parameter count"});
  }
  {
    auto bytes = writers::WriteTxrFile(good());
    // The nested tint's type byte sits after the slider's head and position head.
    const std::size_t nested = bytes.size() - (1 + 20 + 1 + 20 + 36 + 20);
    // The offset is 98 bytes from the end; the 36 in the sum is nine four-byte floats, and the
    // final 20 is a name field.
    bytes[nested] = 7;
    rows.push_back({"unknown nested type", bytes, "has type 7"});
  }
  {
    std::vector<std::uint8_t> bytes(10, 0);
    rows.push_back({"shorter than the head", bytes, "bytes"});
  }
  for (const Row& r : rows) {
    fx::TXRFile file(&alloc);
    EXPECT_FALSE(file.ReadFromStream(r.bytes.data(), r.bytes.size())) << r.name;
    EXPECT_NE(std::strstr(file.Error(), r.message), nullptr) << r.name << ": " << file.Error();
    // A refused file must end up empty, with no rules left from the part that was read before the
    // error.
    EXPECT_EQ(file.GetNumRules(), 0) << r.name;
    EXPECT_EQ(file.GetNumTexStates(), 0) << r.name;
  }
  fx::TXRFile file(&alloc);
  auto bytes = writers::WriteTxrFile(good());
  EXPECT_TRUE(file.ReadFromStream(bytes.data(), bytes.size())) << file.Error();
  // The blend and the slider; texture rules are counted separately.
  EXPECT_EQ(file.GetNumRules(), 2);
}

TEST_F(TextureRules, UnknownRecordTypesHaveNoBody) {
  writers::TxrFileDesc d;
  d.name = "f";
  d.records.push_back(TexRule("A", {{"a", "tex_a"}}));
  // The rule count is a big-endian number at offset 28, so its low byte is at 28 + 3. It is 0 here
  // because texture rules have a count of their own.
  auto bytes = writers::WriteTxrFile(d);
  // One more record of type 9 (no body) counted as a rule.
  bytes[28 + 3] = 1;
  bytes.push_back(9);
  fx::TXRFile file(&alloc);
  EXPECT_TRUE(file.ReadFromStream(bytes.data(), bytes.size())) << file.Error();
  // The unknown record uses up one of the counted rules while reading but leaves no rule object
  // behind.
  EXPECT_EQ(file.GetNumRules(), 0);
  EXPECT_EQ(file.GetNumTexStates(), 1);
}

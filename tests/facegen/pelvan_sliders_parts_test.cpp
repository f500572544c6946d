// The controller's sliders and blend shapes and its swappable parts over a
// database written by the writers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "facegen/counting_allocator.h"
#include "facegen/pelvan.h"
#include "writers/pntx_writer.h"
#include "writers/sample_face.h"

using TULM::Pelvan::Pelvan;
namespace fx = KZ::TextureFX;

namespace {

class Controller : public ::testing::Test {
 protected:
  void Bind(const writers::PndbDesc& desc) {
    const std::vector<std::uint8_t> bytes = writers::WritePndb(desc);
    words.assign(bytes.size() / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    pelvan = std::make_unique<Pelvan>(&alloc, "wb_pelvan_final");
    ASSERT_TRUE(pelvan->BindDatabase(words.data(), bytes.size()));
    ASSERT_TRUE(pelvan->AllocateSliderArrays());
  }
  void TearDown() override {
    pelvan.reset();
    EXPECT_TRUE(alloc.live.empty());
  }

  facetest::CountingAllocator alloc;
  std::vector<std::uint32_t> words;
  std::unique_ptr<Pelvan> pelvan;
};

// One slider over a blend range 0.4..0.6 of weights 0 -> 1, and one slider
// nothing raises, lowers or pairs.
writers::PndbDesc RangeFace() {
  writers::PndbDesc d = writers::SamplePndb({1, 2, 3, 4});
  writers::SliderSetDesc s;
  s.blendShapes = {"jaw_wide"};
  writers::FaceSliderDesc a;
  a.name = "Jaw";
  a.minValue = 0.25f;
  a.blends = {{0.4f, 0.6f, {{0, 0.0f, 1.0f}}}};
  s.sliders = {a};
  d.sliders = writers::WriteSliderSetBinary(s);
  return d;
}

}  // namespace

TEST_F(Controller, LimitsWithoutRaisesLowersOrPairs) {
  Bind(RangeFace());
  EXPECT_FLOAT_EQ(pelvan->GetSliderMin("jaw"), 0.0f);  // mMinValue 0.25 applies only through a raise
  EXPECT_FLOAT_EQ(pelvan->GetSliderMax("JAW"), 1.0f);
  EXPECT_EQ(pelvan->GetSliderIndex("nothing"), -1);
  EXPECT_FLOAT_EQ(pelvan->GetSliderVisualPosition("nothing"), 0.0f);
  EXPECT_FALSE(pelvan->SetSliderVisualPosition("nothing", 0.5f, false));
  EXPECT_EQ(pelvan->GetSliderHash(-1), 0u);
}

TEST_F(Controller, MovesAcrossABlendRangeAddOnlyTheInsidePart) {
  Bind(RangeFace());
  struct Row {
    float from, to, weight;
  } rows[] = {
      {0.3f, 0.7f, 1.0f},   // jumps over the whole range
      {0.3f, 0.5f, 0.5f},   // enters it
      {0.5f, 0.55f, 0.75f}, // inside
      {0.7f, 0.5f, 0.5f},   // enters from above
      {0.1f, 0.2f, 0.0f},   // below
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(pelvan->AllocateSliderArrays());
    ASSERT_TRUE(pelvan->SetSliderPosition("Jaw", r.from));
    const float before = pelvan->GetBlendValue(0);
    ASSERT_TRUE(pelvan->SetSliderPosition("Jaw", r.to));
    const float after = pelvan->GetBlendValue(0);
    const float expectAdded = r.weight - (r.from >= 0.4f && r.from <= 0.6f ? (r.from - 0.4f) / 0.2f
                                                                           : (r.from > 0.6f ? 1.0f : 0.0f));
    EXPECT_NEAR(after - before, expectAdded, 1e-5) << r.from << " -> " << r.to;
  }
}

TEST_F(Controller, TheSamePositionTwiceChangesNothing) {
  Bind(RangeFace());
  ASSERT_TRUE(pelvan->SetSliderPosition("Jaw", 0.5f));
  const float w = pelvan->GetBlendValue(0);
  EXPECT_TRUE(pelvan->SetSliderPosition("Jaw", 0.5f));
  EXPECT_FLOAT_EQ(pelvan->GetBlendValue(0), w);
  EXPECT_FALSE(pelvan->SetBlendPosition("Jaw", 0.5f, 0.0f));
}

TEST_F(Controller, NearlyEqualPositionsShareABucket) {
  Bind(RangeFace());
  // 0.600004 is in the 0.6 bucket: still inside the range.
  ASSERT_TRUE(pelvan->SetSliderPosition("Jaw", 0.5f));
  ASSERT_TRUE(pelvan->SetSliderPosition("Jaw", 0.600004f));
  EXPECT_NEAR(pelvan->GetBlendValue(0), 0.5f + 0.100004f / 0.2f, 1e-4);
}

TEST_F(Controller, SampleSlidersRaiseAndShareAMaximum) {
  Bind(writers::SamplePndb({1, 2, 3, 4}));
  pelvan->SetStartingSliderValues();
  // Brow at its middle: the jaw's raise starts at 0.5.
  EXPECT_FLOAT_EQ(pelvan->GetSliderVisualPosition("BrowHeight"), 0.5f);
  EXPECT_FLOAT_EQ(pelvan->GetSliderMin("JawWidth"), 0.25f);
  EXPECT_FLOAT_EQ(pelvan->CurrentSliderPositions()[0], 0.625f);  // 0.25 + 0.5 x 0.75
  // Brow at visual 1.0: its maximum is what the pair leaves, 1.5 - 0.625;
  // at 0.875 it raises the jaw's minimum by 0.25 x 0.375 / 0.5, and the
  // pair leaves the jaw 1.5 - 0.875.
  ASSERT_TRUE(pelvan->SetSliderVisualPosition("BrowHeight", 1.0f, false));
  EXPECT_FLOAT_EQ(pelvan->CurrentSliderPositions()[1], 0.875f);
  EXPECT_FLOAT_EQ(pelvan->GetSliderMin("JawWidth"), 0.4375f);
  EXPECT_FLOAT_EQ(pelvan->GetSliderMax("JawWidth"), 0.625f);
  // The jaw follows its limits at the same visual position.
  EXPECT_FLOAT_EQ(pelvan->CurrentSliderPositions()[0], 0.4375f + 0.5f * 0.1875f);
  EXPECT_EQ(pelvan->GetSliderPairIndex("JawWidth"), 1);
}

TEST_F(Controller, PartStatesAndSelectors) {
  Bind(writers::SamplePndb({1, 2, 3, 4}));
  EXPECT_EQ(pelvan->GetNumParts(), 2);
  EXPECT_EQ(pelvan->GetPartIndex("HeadHair"), 0);
  EXPECT_EQ(pelvan->GetPartIndex("headhair"), -1);  // exact names
  EXPECT_EQ(pelvan->GetNumPartStates("HeadHair"), 3);
  EXPECT_EQ(pelvan->GetNumPartStates(5), -1);
  EXPECT_EQ(pelvan->GetPartState(-1), -1);
  // A part without selectors switches only its own lists.
  ASSERT_TRUE(pelvan->SetPartState("HeadHair", 1));
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 1);
  EXPECT_EQ(pelvan->GetDB()->GetSwappablePart(0)->mCurrentObjectList.get(), 0u);
  // The cap selects the hair's list under a hat; taking it off selects list 0.
  ASSERT_TRUE(pelvan->SetPartState("Hat", 1));
  EXPECT_EQ(pelvan->GetDB()->GetSwappablePart(0)->mCurrentObjectList.get(), 1u);
  ASSERT_TRUE(pelvan->SetPartState("Hat", 0));
  EXPECT_EQ(pelvan->GetDB()->GetSwappablePart(0)->mCurrentObjectList.get(), 0u);
  // States and parts outside their counts are refused and change nothing.
  EXPECT_FALSE(pelvan->SetPartState("HeadHair", 9));
  EXPECT_FALSE(pelvan->SetPartState("HeadHair", -1));
  EXPECT_FALSE(pelvan->SetPartState(2, 0));
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 1);
  pelvan->ShowFirstStatePerPart();
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 0);
  EXPECT_EQ(pelvan->GetPartState("Hat"), 0);
}

TEST_F(Controller, ProcessSteppingAndARefusedDatabase) {
  Pelvan p(&alloc);
  struct Row {
    Pelvan::State from, to;
  } rows[] = {{Pelvan::Movie, Pelvan::Movie},
              {Pelvan::Unloaded, Pelvan::Unloaded},
              {Pelvan::PreInitialize, Pelvan::Initializing},
              {Pelvan::Unloading, Pelvan::Unloaded},
              {Pelvan::Ready, Pelvan::Ready}};
  for (const Row& r : rows) {
    p.SetState(r.from);
    p.Process();
    EXPECT_EQ(p.GetState(), r.to) << r.from;
  }
  std::vector<std::uint32_t> junk(16, 0x01020304);
  EXPECT_FALSE(p.BindDatabase(junk.data(), junk.size() * 4));
  EXPECT_EQ(p.GetDB(), nullptr);
  EXPECT_EQ(p.GetNumSliders(), 0);
  EXPECT_EQ(p.GetNumParts(), 0);
}

TEST_F(Controller, TextureRuleFilesComeWithTheDatabase) {
  Bind(writers::SamplePndb({1, 2, 3, 4}));
  ASSERT_EQ(pelvan->GetNumTxrFiles(), 1);
  EXPECT_STREQ(pelvan->GetTxrFile(0)->GetName(), "h_faceskin");
  EXPECT_FLOAT_EQ(pelvan->GetTxrFile(0)->m_centerU, 0.5f);
  pelvan->UnbindDatabase();
  EXPECT_EQ(pelvan->GetNumTxrFiles(), 0);
}

namespace {

std::vector<std::uint8_t> OnePixelP8() {
  writers::PntxDesc d;
  d.format = 2;
  d.width = 1;
  d.height = 1;
  d.pixels = {0};
  d.palette.assign(256, 0xFFFF);
  return writers::WritePntx(d);
}

class MaterialSets : public Controller {
 protected:
  void SetUp() override {
    Bind(writers::SamplePndb({1, 2, 3, 4}));
    source = OnePixelP8();
    for (const char* name : {"h_faceears", "h_hair_a", "h_brow_a", "h_hair_b", "h_brow_b"})
      ASSERT_NE(Pelvan::GetTextureCache()->AddEntry(name, source.data(), static_cast<std::uint32_t>(source.size())),
                nullptr);
  }
  std::vector<std::uint8_t> source;
};

}  // namespace

TEST_F(MaterialSets, SelectionsNeedTheirSourceTexturesCached) {
  EXPECT_EQ(pelvan->GetNumMaterialSets(), 3);
  EXPECT_EQ(pelvan->GetNumMaterialSetSelections("skin"), 2);
  EXPECT_EQ(pelvan->GetNumMaterialSetSelections("none"), 0);
  ASSERT_TRUE(pelvan->SetMaterialSetSelection("Hair", 1));
  EXPECT_EQ(pelvan->GetMaterialSetSelection("HAIR"), 1);
  // "h_faceears_dark" is not cached: the dark skin is refused, the light one kept.
  EXPECT_FALSE(pelvan->SetMaterialSetSelection("Skin", 1));
  EXPECT_EQ(pelvan->GetMaterialSetSelection("Skin"), 0);
  EXPECT_FALSE(pelvan->SetMaterialSetSelection("Skin", 7));
  EXPECT_FALSE(pelvan->SetMaterialSetSelection("Nothing", 0));
  EXPECT_FALSE(pelvan->SetTint("Nothing", 0));
}

TEST_F(MaterialSets, BrowsFollowTheHairTint) {
  ASSERT_TRUE(pelvan->SetTint("Hair", 6));
  EXPECT_EQ(pelvan->GetTint("Hair"), 6);
  EXPECT_EQ(pelvan->GetTint("Brows"), 6);
  // A new brow selection takes the tint of the hair's selection 0.
  ASSERT_TRUE(pelvan->SetMaterialSetSelection("Brows", 1));
  EXPECT_EQ(pelvan->GetTint("Brows"), 6);
  EXPECT_EQ(pelvan->GetNumTints("Hair", 0), 11);
  EXPECT_EQ(pelvan->GetNumTints("Skin", 0), 0);
}

TEST_F(MaterialSets, LimitedRandomHairTints) {
  int high = 0;
  constexpr int kDraws = 2048;
  for (int i = 0; i < kDraws; ++i) {
    ASSERT_TRUE(pelvan->SetRandomTint("Hair"));
    const int t = pelvan->GetTint("Hair");
    ASSERT_GE(t, 0);
    ASSERT_LE(t, 10);
    if (t >= 7) ++high;
  }
  EXPECT_GT(high, kDraws / 50);
  EXPECT_LT(high, kDraws / 10);
}

TEST_F(MaterialSets, ConfigurationsRoundTrip) {
  pelvan->SetStartingSliderValues();
  ASSERT_TRUE(pelvan->SetPartState("HeadHair", 1));
  ASSERT_TRUE(pelvan->SetMaterialSetSelection("Hair", 1));
  ASSERT_TRUE(pelvan->SetTint("Hair", 3));
  ASSERT_TRUE(pelvan->SetSliderVisualPosition("JawWidth", 0.8f, false));
  pelvan->GetTxrFile(0)->SetSliderValue("blendfcscarleftchk", 0.7f);
  void* a = nullptr;
  void* b = nullptr;
  std::uint32_t na = 0, nb = 0;
  ASSERT_TRUE(pelvan->GetConfiguration(&alloc, &a, &na));
  ASSERT_TRUE(pelvan->GetConfiguration(&alloc, &b, &nb));
  ASSERT_EQ(na, nb);
  EXPECT_EQ(std::memcmp(a, b, na), 0);
  // Back to the starting face, then the block again.
  pelvan->ShowFirstStatePerPart();
  for (int i = 0; i < pelvan->GetNumMaterialSets(); ++i) pelvan->SetStartingMaterialSetSelectionValues(i);
  pelvan->GetTxrFile(0)->SetSliderValue("blendfcscarleftchk", 0.0f);
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 0);
  EXPECT_EQ(pelvan->GetMaterialSetSelection("Hair"), 0);
  EXPECT_TRUE(pelvan->SetConfiguration(a, na, true));
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 1);
  EXPECT_EQ(pelvan->GetMaterialSetSelection("Hair"), 1);
  EXPECT_EQ(pelvan->GetTint("Hair"), 3);
  float scar = 0.0f;
  EXPECT_TRUE(pelvan->GetTxrFile(0)->GetSliderValue("blendfcscarleftchk", &scar));
  EXPECT_FLOAT_EQ(scar, 0.7f);
  // The stored positions come back as visual positions (the jaw's limits
  // move with the brow, so its position in slider units may differ); every
  // other byte is the same.
  std::uint32_t nc = 0;
  void* c = nullptr;
  ASSERT_TRUE(pelvan->GetConfiguration(&alloc, &c, &nc));
  ASSERT_EQ(nc, na);
  TULM::Pelvan::PnConfiguration stored;
  char error[64];
  ASSERT_TRUE(stored.FixUp(a, na, error, sizeof error));
  EXPECT_FLOAT_EQ(pelvan->GetSliderVisualPosition("JawWidth"), stored.SliderValue(0));
  EXPECT_FLOAT_EQ(pelvan->GetSliderVisualPosition("BrowHeight"), stored.SliderValue(1));
  const std::size_t sliders = 40 + 4 * 2;  // the slider array follows the two part states
  auto* pa = static_cast<std::uint8_t*>(a);
  auto* pc = static_cast<std::uint8_t*>(c);
  EXPECT_EQ(std::memcmp(pa, pc, sliders), 0);
  EXPECT_EQ(std::memcmp(pa + sliders + 8, pc + sliders + 8, na - sliders - 8), 0);
  // Version 2 changes nothing and is still a success.
  static_cast<std::uint8_t*>(b)[3] = 2;
  pelvan->SetPartState("HeadHair", 2);
  EXPECT_TRUE(pelvan->SetConfiguration(b, nb, false));
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 2);
  alloc.Free(a, na);
  alloc.Free(b, nb);
  alloc.Free(c, nc);
}

namespace {

std::vector<std::uint8_t> Solid32(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  writers::PntxDesc d;
  d.format = 1;
  d.width = d.height = 32;
  for (int i = 0; i < 32 * 32; ++i) d.pixels.insert(d.pixels.end(), {r, g, b, 255});
  return writers::WritePntx(d);
}

}  // namespace

TEST_F(Controller, TheScarBlendsInWithItsSlider) {
  Bind(writers::SamplePndb({1, 2, 3, 4}));
  std::vector<std::uint8_t> skin = Solid32(200, 150, 100), scar = Solid32(120, 40, 40);
  const int file = pelvan->GetCompositeTextureNum("H_FACESKIN");
  ASSERT_EQ(file, 0);
  EXPECT_TRUE(pelvan->IsTxrTexture("h_faceskin"));
  fx::RawTexture_PixelValue* pixels = nullptr;
  int w = 0, h = 0;
  EXPECT_FALSE(pelvan->CompositeTexture(file, &pixels, &w, &h, &alloc));  // sources not loaded
  Pelvan::GetTextureCache()->AddEntry("src_skin", skin.data(), static_cast<std::uint32_t>(skin.size()));
  Pelvan::GetTextureCache()->AddEntry("src_scar", scar.data(), static_cast<std::uint32_t>(scar.size()));
  struct Row {
    float scar;
    int x, y;
    std::uint8_t r, g, b;
  } rows[] = {
      {0.0f, 6, 18, 200, 135, 80},   // skin under the light tone tint (1, 0.9, 0.8)
      {1.0f, 6, 18, 120, 36, 32},    // the scar at full strength
      {0.5f, 6, 18, 160, 85, 56},    // half way
      {1.0f, 20, 18, 200, 135, 80},  // outside the scar's rectangle
  };
  for (const Row& r : rows) {
    // Without the head there is no working texture to apply to.
    EXPECT_FALSE(pelvan->SetCompositeTextureSliderValue("h_faceskin", "blendfcscarleftchk", r.scar, true));
    ASSERT_TRUE(pelvan->CompositeTexture(file, &pixels, &w, &h, &alloc));
    ASSERT_EQ(w, 32);
    const fx::RawTexture_PixelValue p = pixels[r.y * w + r.x];
    EXPECT_EQ(p.r, r.r) << r.scar << " at " << r.x;
    EXPECT_EQ(p.g, r.g) << r.scar << " at " << r.x;
    EXPECT_EQ(p.b, r.b) << r.scar << " at " << r.x;
    EXPECT_EQ(p.a, 255);
    alloc.Free(pixels, 0);
  }
  EXPECT_FLOAT_EQ(pelvan->GetCompositeTextureSliderValue("h_faceskin", "blendfcscarleftchk"), 1.0f);
  EXPECT_FLOAT_EQ(pelvan->GetCompositeTextureSliderValue("nothing", "blendfcscarleftchk"), -1.0f);
  EXPECT_EQ(pelvan->GetCompositeTextureSwapTexChoice("nothing", "skin"), -1);
  EXPECT_EQ(pelvan->GetCompositeTextureSwapTexNumChoices("h_faceskin", "skin"), 2);
  // Limited randomness keeps the scar off and the variables at 0.
  ASSERT_TRUE(pelvan->SetRandomCompositeTextureSliderValue("h_faceskin", "blendfcscarleftchk"));
  EXPECT_FLOAT_EQ(pelvan->GetCompositeTextureSliderValue("h_faceskin", "blendfcscarleftchk"), 0.0f);
  ASSERT_TRUE(pelvan->SetRandomCompositeTextureSliderValue("h_faceskin", "tintSkinColor"));
  const float tone = pelvan->GetCompositeTextureSliderValue("h_faceskin", "tintSkinColor");
  EXPECT_GE(tone, 0.4f);
  EXPECT_LE(tone, 0.9f);
  // Without the head's working texture no choice can be checked.
  EXPECT_FALSE(pelvan->SetCompositeTextureSwapTexChoice("h_faceskin", "skin", 1, false));
  EXPECT_EQ(pelvan->GetCompositeTextureSwapTexChoice("h_faceskin", "skin"), 0);
}

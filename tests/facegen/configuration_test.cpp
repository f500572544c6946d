// Face configuration blocks: laid out from the database's current state,
// read back through the validated view, and refused when they do not fit
// their size or the face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "facegen/counting_allocator.h"
#include "facegen/pn_configuration.h"
#include "writers/sample_face.h"

using namespace TULM::Pelvan;
namespace fx = KZ::TextureFX;

namespace {

// Builds a sample face database and one texture file, points a face state at them, and checks the
// configuration block written from that state. Tests change the database, the file or the state,
// call Get for the bytes, and pass these to PnConfiguration. Reading back has two steps: FixUp
// checks the block's own layout, and ConfigurationIsValid then compares the values with the face.
// The second step is only run on a block that passed the first.
class Configuration : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = writers::WritePndb(writers::SamplePndb({1, 2, 3, 4}));
    // Whole 32-bit words give the database 4-byte alignment, which a byte vector does not promise.
    // The extra word covers a size that is not a multiple of four.
    words.assign(bytes.size() / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    ASSERT_TRUE(db.FixUp(words.data(), bytes.size(), &alloc)) << db.Error();
    std::uint32_t size = 0;
    const std::uint8_t* data = db.TxrData(0, &size);
    // Allocated with plain new, so TearDown has to delete it; only what the object takes for
    // itself goes through alloc.
    file = new fx::TXRFile(&alloc);
    ASSERT_TRUE(file->ReadFromStream(data, size)) << file->Error();
    state.db = &db;
    state.sliderPositions = sliders;
    // The state holds the address of the fixture's pointer, used as an array of one file.
    state.files = &file;
    state.numFiles = 1;
  }
  // The file is deleted before the count is read, since its blocks would otherwise still be live.
  // GoogleTest calls this after a failed SetUp too; file is then possibly null, which delete
  // accepts.
  void TearDown() override {
    delete file;
    EXPECT_TRUE(alloc.live.empty());
  }

  std::vector<std::uint8_t> Get() {
    // The 0xEE fill makes a byte that WriteConfiguration skips stand out, where a zero could pass
    // for a real value.
    std::vector<std::uint8_t> out(ConfigurationSize(state), 0xEE);
    WriteConfiguration(state, out.data());
    return out;
  }

  facetest::CountingAllocator alloc;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> words;
  PelvanDB db;
  fx::TXRFile* file = nullptr;
  float sliders[2] = {0.25f, 0.75f};
  PnFaceState state;
};

}  // namespace

TEST_F(Configuration, RoundTripsByteForByte) {
  db.GetSwappablePart(0)->mCurrentState = 2;
  // Makes selection 1 current in set 1, so that the tint given to that selection on the next line
  // is the one Tint(1) reports.
  db.GetSwappableMaterialSet(1)->mCurrentSelection = 1;
  db.GetSwappableMaterialSelection(1, 1)->mCurrentTint = 9;
  file->SetVariable("skin", 1);
  file->SetSliderValue("blendfcscarleftchk", 0.5f);
  const std::vector<std::uint8_t> a = Get();
  // 40 + 2 parts + 2 sliders + 3 sets x 2 + one record with 2 sliders and 2 variables.
  EXPECT_EQ(a.size(), 40u + 8 + 8 + 24 + 16 + 16);
  // A second write gives the same bytes, so writing does not alter the state it reads.
  EXPECT_EQ(Get(), a);
  PnConfiguration c;
  char error[128];
  ASSERT_TRUE(c.FixUp(a.data(), a.size(), error, sizeof error)) << error;
  EXPECT_TRUE(ConfigurationIsValid(c, state));
  EXPECT_EQ(c.PartState(0), 2u);
  EXPECT_FLOAT_EQ(c.SliderValue(1), 0.75f);
  EXPECT_EQ(c.Selection(1), 1u);
  EXPECT_EQ(c.Tint(1), 9u);
  EXPECT_EQ(c.TextureSwapValue(0, 0), 1);
  EXPECT_FLOAT_EQ(c.TextureSliderValue(0, 0), 0.5f);
}

TEST_F(Configuration, WithoutTextureFilesTheSizeIsTheHeadAndArrays) {
  state.numFiles = 0;
  // 40 + 8 + 8 + 24 = 80 bytes, small enough for the next check to compare only the lowest byte of
  // the big-endian offset at 36.
  EXPECT_EQ(ConfigurationSize(state), 40u + 4 * 2 + 4 * 2 + 8 * 3);
  const std::vector<std::uint8_t> a = Get();
  // The empty record array still points where it would begin: the end.
  EXPECT_EQ(a[36 + 3], a.size());
}

TEST_F(Configuration, InvalidBlocksAreRefused) {
  const std::vector<std::uint8_t> good = Get();
  // Stores a word big-endian whatever the host: 0x7FC00000 goes in as 7F C0 00 00.
  auto word = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // Follows an array offset kept in the head, so rows can damage an element without fixing its
  // position here.
  auto at = [&](std::size_t field) {
    return (std::uint32_t{good[field]} << 24) | (good[field + 1] << 16) | (good[field + 2] << 8) | good[field + 3];
  };
  struct Row {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool layoutFails;  // refused by FixUp; otherwise by ConfigurationIsValid
  };
  // The undamaged block is 112 bytes. A part array moved to 108 needs 8 bytes for two parts and
  // finds 4, so the layout fails. A slider count of 0x40000000 times 4 bytes is 2 to the 32nd,
  // which would wrap to 0 in 32 bits. Three parts instead of two still lie inside the block, so
  // only the comparison with the face can refuse them.
  const Row rows[] = {
      {"version 2", [&](auto& b) { word(b, 0, 2); }, false},
      {"one part too many", [&](auto& b) { word(b, 4, 3); }, false},
      {"part state 9 of 3", [&](auto& b) { word(b, at(8), 9); }, false},
      {"a NaN slider", [&](auto& b) { word(b, at(16) + 4, 0x7FC00000); }, false},
      {"selection past the set's", [&](auto& b) { word(b, at(24), 2); }, false},
      {"tint past the selection's 11", [&](auto& b) { word(b, at(28) + 4, 11); }, false},
      {"texture-state value past the states", [&](auto& b) { word(b, b.size() - 8, 2); }, false},
      {"two texture records", [&](auto& b) { word(b, 32, 2); }, false},
      {"part array past the end", [&](auto& b) { word(b, 8, static_cast<std::uint32_t>(b.size() - 4)); }, true},
      {"a huge slider count", [&](auto& b) { word(b, 12, 0x40000000); }, true},
      {"an unaligned offset", [&](auto& b) { word(b, 16, at(16) + 1); }, true},
      {"a negative record count", [&](auto& b) { word(b, at(36), 0xFFFFFFFF); }, true},
      {"cut", [&](auto& b) { b.resize(b.size() - 4); }, true},
  };
  for (const Row& r : rows) {
    // Each row damages its own copy, so a refusal comes from that row's change alone.
    std::vector<std::uint8_t> b = good;
    r.damage(b);
    PnConfiguration c;
    char error[128] = "";
    const bool fixed = c.FixUp(b.data(), b.size(), error, sizeof error);
    EXPECT_EQ(fixed, !r.layoutFails) << r.name << ": " << error;
    if (fixed) {
      EXPECT_FALSE(ConfigurationIsValid(c, state)) << r.name;
    }
  }
}

TEST_F(Configuration, TintSevenWithoutTintsIsAccepted) {
  // The "Skin" selections have no tints: any stored tint passes.
  std::vector<std::uint8_t> b = Get();
  const std::uint32_t tints = (std::uint32_t{b[28]} << 24) | (b[29] << 16) | (b[30] << 8) | b[31];
  // The lowest byte of the first set's big-endian tint word, which makes the stored tint 7.
  b[tints + 3] = 7;
  PnConfiguration c;
  char error[128];
  ASSERT_TRUE(c.FixUp(b.data(), b.size(), error, sizeof error)) << error;
  EXPECT_TRUE(ConfigurationIsValid(c, state));
}

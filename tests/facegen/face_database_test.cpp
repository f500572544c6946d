// The "PNDB" database and the face-technology binaries, written by the
// writers and validated whole before anything is used.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "facegen/counting_allocator.h"
#include "facegen/facetech/murrin.h"
#include "facegen/pelvan_db.h"
#include "writers/sample_face.h"

namespace m = KZ::Murrin;
using TULM::Pelvan::PelvanDB;

namespace {

// 4-byte aligned bytes, as a bound resource is.
struct Block {
  // Rounds up to whole words and adds a zero one: 5 bytes take (5 + 3) / 4 + 1 = 3 words. The size
  // member keeps the true length, so a cut input is still seen as cut and the padding is not
  // counted as data.
  explicit Block(const std::vector<std::uint8_t>& b) : words((b.size() + 3) / 4 + 1, 0), size(b.size()) {
    std::memcpy(words.data(), b.data(), b.size());
  }
  // Not const, because fixing up writes into these words. The block has to outlive the objects
  // that point into it.
  void* data() { return words.data(); }
  std::vector<std::uint32_t> words;
  std::size_t size;
};

// Four different words, so a swapped word or byte order would show in the checks of the first and
// last.
const std::array<std::uint32_t, 4> kGuid = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};

// Reads big-endian: the bytes 00 00 01 2C give 300. The bytes are widened to unsigned before the
// shift, since a top byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

TEST(FaceDatabase, SampleFixesUpIntoTheThreeObjects) {
  facetest::CountingAllocator alloc;
  Block block(writers::WritePndb(writers::SamplePndb(kGuid)));
  PelvanDB db;
  ASSERT_TRUE(db.FixUp(block.data(), block.size, &alloc)) << db.Error();
  // Whatever FixUp allocates while it works is released by the time it returns, even on success.
  EXPECT_TRUE(alloc.live.empty());
  EXPECT_EQ(db.ModelGuid().m_data[0], 0x11223344u);
  EXPECT_EQ(db.ModelGuid().m_data[3], 0xDDEEFF00u);
  ASSERT_NE(db.Sliders(), nullptr);
  EXPECT_EQ(db.Sliders()->mSlidersSize.get(), 2u);
  const m::Slider& jaw = db.Sliders()->mSliders.get()[0];
  EXPECT_STREQ(jaw.mpName.get(), "JawWidth");
  // Compares addresses, not names: the pointer must lead to the very element of the slider array,
  // not to an equal copy.
  EXPECT_EQ(jaw.mpPairedSlider.get(), &db.Sliders()->mSliders.get()[1]);
  EXPECT_STREQ(db.Sliders()->mBlendShapes.get()[1].get(), "brow_up");
  const m::Slider& brow = db.Sliders()->mSliders.get()[1];
  // The reference back from the second slider to the first, so links are resolved in both
  // directions through the array.
  EXPECT_EQ(brow.mpRaises.get()[0].mpSlider.get(), &jaw);
  ASSERT_NE(db.Parts(), nullptr);
  EXPECT_EQ(db.Parts()->mPartCount.get(), 2u);
  m::SwappablePart* hair = db.GetSwappablePart(0);
  EXPECT_STREQ(hair->mpName.get(), "HeadHair");
  // A list of one object name holds the index itself, for any index asked.
  const m::UInt32Array& shortList = hair->mpStates.get()[0].mpObjectLists.get()[0];
  EXPECT_EQ(shortList.mCount.get(), 1u);
  EXPECT_EQ(shortList.GetValue(0), 0u);
  EXPECT_EQ(shortList.GetValue(7), 0u);
  ASSERT_NE(db.Materials(), nullptr);
  EXPECT_EQ(db.Materials()->mSetCount.get(), 3u);
  EXPECT_STREQ(db.GetSwappableMaterialSet(1)->mpName.get(), "Hair");
  m::SwappableMaterialSelection* styleB = db.GetSwappableMaterialSelection(1, 1);
  EXPECT_EQ(styleB->mTints.mCount.get(), 11u);
  // With eleven entries the list is a real array, unlike the single-entry list above, and the
  // index picks the element.
  EXPECT_EQ(styleB->mTints.GetValue(10), 10u);
  EXPECT_EQ(styleB->mFlags.get(), 0x80u);
  // Run-time fields are written big-endian in place.
  styleB->mCurrentTint = 7;
  // Looks at the raw bytes: 7 is stored as 00 00 00 07, so it is found at index 3. A plain word on
  // a little-endian host would have it at index 0.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&styleB->mCurrentTint)[3], 7);
  std::uint32_t size = 0;
  ASSERT_NE(db.TxrData(0, &size), nullptr);
  EXPECT_GT(size, 36u);
  EXPECT_FLOAT_EQ(db.TxrCenterU(0), 0.5f);
}

// An empty parts object is valid input: having no pointers to fix up must not be taken for damage.
TEST(FaceBinary, ZeroPointersAndOneObjectParse) {
  facetest::CountingAllocator alloc;
  writers::SwappablePartsDesc none;  // no parts, no objects: no pointer words
  Block block(writers::WriteSwappablePartsBinary(none));
  ImageView view(block.data(), block.size);
  m::SwappableParts* parts = nullptr;
  ASSERT_TRUE(m::CreateSwappablePartsFromBinary(view, &alloc, &parts)) << view.Error();
  EXPECT_EQ(parts->mPartCount.get(), 0u);
}

TEST(FaceBinary, BadBinariesAreRefused) {
  facetest::CountingAllocator alloc;
  struct Row {
    const char* name;
    // A function and not a finished vector, so each binary is built only when its row runs.
    std::function<std::vector<std::uint8_t>()> make;
    const char* message;
  };
  // Damage is done at three levels. Writer options change the header, the object or the pointer
  // table; edits to the description give a well-formed binary with a bad index; edits to the
  // finished bytes break what the writer would always get right.
  const Row rows[] = {
      {"slider set of size 28",
       [] {
         writers::FaceBinaryOptions o;
         o.objectSize = 28;
         return writers::WriteSliderSetBinary(writers::SampleSliderSet(), o);
       },
       "refused"},
      {"wrong magic",
       [] {
         writers::FaceBinaryOptions o;
         o.magic = 0xDEFE;
         return writers::WriteSliderSetBinary(writers::SampleSliderSet(), o);
       },
       "magic"},
      {"wrong version",
       [] {
         writers::FaceBinaryOptions o;
         o.version = 0x0200;
         return writers::WriteSliderSetBinary(writers::SampleSliderSet(), o);
       },
       "version"},
      {"a pointer entry named twice",
       [] {
         writers::FaceBinaryOptions o;
         o.duplicateFirstPointer = true;
         return writers::WriteSliderSetBinary(writers::SampleSliderSet(), o);
       },
       "twice"},
      {"an object of another kind",
       [] {
         writers::FaceBinaryOptions o;
         o.objectType = m::kTypeSwappableParts;
         return writers::WriteSliderSetBinary(writers::SampleSliderSet(), o);
       },
       "refused"},
      {"a second object of the kind",
       [] {
         writers::FaceBinaryOptions o;
         o.secondObject = true;
         return writers::WriteSliderSetBinary(writers::SampleSliderSet(), o);
       },
       "refused"},
      {"a blend index past the blend shapes",
       [] {
         auto d = writers::SampleSliderSet();
         // The sample has two blend shapes, 0 and 1, so 2 is the first index past them.
         d.sliders[0].blends[0].blends[0].index = 2;
         return writers::WriteSliderSetBinary(d);
       },
       "blend-shape index"},
      {"a slider id past the sliders",
       [] {
         auto d = writers::SampleSliderSet();
         d.sliders[1].id = 9;
         return writers::WriteSliderSetBinary(d);
       },
       "slider id"},
      {"cut inside the tables",
       [] {
         auto b = writers::WriteSliderSetBinary(writers::SampleSliderSet());
         b.resize(20);
         return b;
       },
       "need"},
      {"a pointer word holding an offset past the end",
       [] {
         auto b = writers::WriteSliderSetBinary(writers::SampleSliderSet());
         // The word at byte 8 is the first pointer entry; its value is the offset of a word that
         // itself holds a pointer.
         const std::uint32_t at = (std::uint32_t{b[8]} << 24) | (b[9] << 16) | (b[10] << 8) | b[11];
         // Sets the top byte of that pointer word, so its offset is at least 0x7F000000. The entry
         // naming the word stays good and only the target is wrong.
         b[at] = 0x7F;
         return b;
       },
       "past the"},
      {"a pointer entry on an odd offset",
       [] {
         auto b = writers::WriteSliderSetBinary(writers::SampleSliderSet());
         // Sets the lowest bit of the entry itself, so it names an odd offset that cannot be the
         // start of a word.
         b[11] |= 1;
         return b;
       },
       "aligned word"},
  };
  for (const Row& r : rows) {
    // A new block for each row, as parsing may already have changed words before it refuses.
    Block block(r.make());
    ImageView view(block.data(), block.size);
    m::SliderSet* set = nullptr;
    EXPECT_FALSE(m::CreateSliderSetFromBinary(view, &alloc, &set)) << r.name;
    // The out pointer must still be null, so a caller cannot pick up an object from a refused
    // binary.
    EXPECT_EQ(set, nullptr) << r.name;
    EXPECT_NE(std::strstr(view.Error(), r.message), nullptr) << r.name << ": " << view.Error();
  }
  // One allocator serves all the rows, so a block left behind by one of them would still be live
  // here.
  EXPECT_TRUE(alloc.live.empty());
}

TEST(FaceBinary, PartsAndMaterialIndicesAreChecked) {
  facetest::CountingAllocator alloc;
  struct Row {
    const char* name;
    // Chooses which of the two binaries is written and parsed; the damage function receives both
    // descriptions and changes the one that matters.
    bool parts;
    std::function<void(writers::SwappablePartsDesc&, writers::SwappableMaterialsDesc&)> damage;
    const char* message;
  };
  // Several rows use the first value past the end: the first part has states 0 to 2, so a current
  // state of 3 is refused, and a selection with tints 0 to 10 refuses 11. Object lists get two
  // rows because a list of one holds its index directly while a longer list points to an array,
  // and both forms need the range check.
  const Row rows[] = {
      {"object index past the names", true, [](auto& p, auto&) { p.parts[0].states[0].objectLists[0] = {4}; },
       "object list"},
      {"object list of two with an index past", true,
       [](auto& p, auto&) { p.parts[0].states[1].objectLists[1] = {1, 9}; }, "object list"},
      {"selector part past the parts", true, [](auto& p, auto&) { p.parts[1].states[1].selectors = {{2, 0}}; },
       "selector part"},
      {"selector list past the part's lists", true,
       [](auto& p, auto&) { p.parts[1].states[1].selectors = {{0, 2}}; }, "selector object list"},
      {"current state past the states", true, [](auto& p, auto&) { p.parts[0].currentState = 3; }, "current state"},
      {"material index past the names", false, [](auto&, auto& mt) { mt.sets[0].selections[1].materials = {8}; },
       "selection materials"},
      {"tint index past the tints", false, [](auto&, auto& mt) { mt.sets[1].selections[0].tints[3] = 11; },
       "selection tints"},
      {"tint colour past the colours", false, [](auto&, auto& mt) { mt.tints[2].colours[1] = 12; }, "tint colour"},
      {"current tint past the selection's tints", false,
       [](auto&, auto& mt) { mt.sets[1].selections[0].currentTint = 11; }, "current tint"},
  };
  for (const Row& r : rows) {
    // Fresh samples for each row, so one row's damage does not carry into the next.
    auto p = writers::SampleParts();
    auto mt = writers::SampleMaterials();
    r.damage(p, mt);
    // Only the chosen description becomes bytes; the other is dropped.
    Block block(r.parts ? writers::WriteSwappablePartsBinary(p) : writers::WriteSwappableMaterialsBinary(mt));
    ImageView view(block.data(), block.size);
    bool ok;
    if (r.parts) {
      m::SwappableParts* out = nullptr;
      ok = m::CreateSwappablePartsFromBinary(view, &alloc, &out);
    } else {
      m::SwappableMaterials* out = nullptr;
      ok = m::CreateSwappableMaterialsFromBinary(view, &alloc, &out);
    }
    EXPECT_FALSE(ok) << r.name;
    EXPECT_NE(std::strstr(view.Error(), r.message), nullptr) << r.name << ": " << view.Error();
  }
}

TEST(FaceDatabase, BadDatabasesAreRefusedWithoutObjects) {
  facetest::CountingAllocator alloc;
  struct Row {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    const char* message;
  };
  // The rows change big-endian words of the finished database at fixed positions: binary offsets
  // at 24 and 28, the number of texture-rule files at 36 and the offset of their records at 40.
  // Setting the first byte of such a word makes it huge, so b[36] = 0x7F asks for at least
  // 0x7F000000 files.
  const Row rows[] = {
      {"head cut", [] { return std::vector<std::uint8_t>(40, 0); }, "head"},
      {"binary offset past the end",
       [] {
         auto b = writers::WritePndb(writers::SamplePndb(kGuid));
         b[24] = 0x10;
         return b;
       },
       "swappable-materials"},
      {"two binaries at one offset",
       [] {
         auto b = writers::WritePndb(writers::SamplePndb(kGuid));
         // Copies the four bytes as they are, so both offsets name the same binary and no byte
         // order has to be converted.
         std::memcpy(&b[28], &b[24], 4);
         return b;
       },
       "two binaries"},
      {"texture-rule data past the end",
       [] {
         auto b = writers::WritePndb(writers::SamplePndb(kGuid));
         // Be32 finds the first record through the head; the byte set there is the top one of its
         // size, which becomes at least 0x40000000.
         b[Be32(b, 40)] = 0x40;  // size
         return b;
       },
       "texture-rule file 0"},
      // The records' data words are fixed up: over the head they would move
      // the count of files and the binaries' offsets.
      {"texture-rule records over the head",
       [] {
         auto b = writers::WritePndb(writers::SamplePndb(kGuid));
         // Changes the lowest byte of the records' offset to give 0x20, or 32, which is before the
         // count at 36 and so inside the head.
         b[43] = 0x20;
         return b;
       },
       "texture-rule records at 0x20"},
      {"a binary inside the head",
       [] {
         auto d = writers::SamplePndb(kGuid);
         // With the texture-rule files and their centres removed, the binary's offset is what
         // remains to be refused.
         d.txrs.clear();
         d.centerU.clear();
         auto b = writers::WritePndb(d);
         b[24] = b[25] = b[26] = 0;
         // The four bytes together make the offset 8: aligned and within the data, but inside the
         // head, so neither an alignment test nor an end test would catch it.
         b[27] = 8;
         return b;
       },
       "behind the head"},
      // The parts are checked first; a materials binary whose pointer table
      // names the parts' count would move it afterwards.
      {"a binary whose pointer table reaches into the next", [] { return writers::SamplePndbReachingIntoParts(kGuid); },
       "swappable materials: pointer entry"},
      {"more texture-rule files than bytes",
       [] {
         auto b = writers::WritePndb(writers::SamplePndb(kGuid));
         b[36] = 0x7F;
         return b;
       },
       "cannot fit"},
      {"a damaged slider binary",
       [] {
         auto d = writers::SamplePndb(kGuid);
         writers::FaceBinaryOptions o;
         o.duplicateFirstPointer = true;
         // The database around it is written correctly and only the nested binary is bad, so this
         // row shows that an error from the inner parser reaches db.Error().
         d.sliders = writers::WriteSliderSetBinary(writers::SampleSliderSet(), o);
         return writers::WritePndb(d);
       },
       "slider set"},
      {"no materials binary",
       [] {
         auto d = writers::SamplePndb(kGuid);
         // All three binaries are emptied, and the message expected is the one that names the
         // materials.
         d.materials.clear();
         d.parts.clear();
         d.sliders.clear();
         return writers::WritePndb(d);
       },
       "swappable-materials"},
  };
  for (const Row& r : rows) {
    Block block(r.make());
    PelvanDB db;
    EXPECT_FALSE(db.FixUp(block.data(), block.size, &alloc)) << r.name;
    // A refusal has to clear everything, not only the part that failed: with a damaged slider
    // binary the parts and materials are themselves good, yet their pointers must be null and the
    // file count 0.
    EXPECT_EQ(db.Sliders(), nullptr) << r.name;
    EXPECT_EQ(db.Parts(), nullptr) << r.name;
    EXPECT_EQ(db.Materials(), nullptr) << r.name;
    EXPECT_EQ(db.NumTxrs(), 0u) << r.name;
    EXPECT_NE(std::strstr(db.Error(), r.message), nullptr) << r.name << ": " << db.Error();
  }
  // Read while the allocator is still shared by all rows, so it also covers rows that fail after
  // some of the binaries were parsed.
  EXPECT_TRUE(alloc.live.empty());
}

// qmtool facedb / facecfg: the face-creation database and configuration blocks.
//   facedb dump FILE    the head, the three binaries' objects and the texture-rule files
//   facedb seeds DIR    sound and damaged databases, the seeds of fuzz/corpus/face_database
//   facecfg dump FILE   a configuration block's fields (validated against its size)
//   facecfg seeds DIR   blocks of the sample face, sound and damaged (fuzz/corpus/face_configuration)
#include <cstdio>
#include <cstring>
#include <vector>

#include "facegen/pelvan_db.h"
#include "facegen/pn_configuration.h"
#include "foundation/default_allocator.h"
#include "qmtool/command.h"
#include "writers/sample_face.h"

namespace {

namespace m = KZ::Murrin;
// The one allocator of this command: DumpDb and SeedsCfg pass it to the database's FixUp, and
// SeedsCfg also builds its texture-rule file on it.
KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

// Puts the count and the values on one line, so an array holding 3 and 5 gives "count 2: 3 5" and
// an empty one gives "count 0:" with nothing after it.
void PrintArray(const char* name, const m::UInt32Array& a) {
  std::printf("%s count %u:", name, a.mCount.get());
  for (std::uint32_t i = 0; i < a.mCount.get(); ++i) std::printf(" %u", a.GetValue(i));
  std::printf("\n");
}

// Walks the database in a fixed order: sliders, parts, materials, texture-rule files. Nothing is
// printed until FixUp has accepted the whole image, so a refused file gives just the error.
int DumpDb(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile("facedb", path, &bytes)) return 1;
  // FixUp takes 32-bit words, so the bytes are copied into storage aligned for them. Dividing by 4
  // and adding 1 rounds up: 10 bytes get 3 words, 8 bytes also get 3, and an empty file still has
  // one word behind data(). The buffer is declared before db and so outlives it.
  std::vector<std::uint32_t> words(bytes.size() / 4 + 1, 0);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  TULM::Pelvan::PelvanDB db;
  // The size passed is the file's byte count, not the padded buffer's, so the zero padding is not
  // taken for file content. This call has to come before any accessor: the loops below follow the
  // stored pointers and counts as they find them.
  if (!db.FixUp(words.data(), bytes.size(), Heap())) return qmtool::Fail("facedb", "%s: %s", path, db.Error());
  const TULM::Common::guid128_t g = db.ModelGuid();
  std::printf("m_modelGuid %08X %08X %08X %08X\n", g.m_data[0], g.m_data[1], g.m_data[2], g.m_data[3]);
  const m::SliderSet* s = db.Sliders();
  std::printf("sliders %u blend shapes %u bones %u\n", s->mSlidersSize.get(), s->mBlendShapesSize.get(), s->mBonesSize.get());
  for (std::uint32_t i = 0; i < s->mBlendShapesSize.get(); ++i) std::printf("blendshape[%u] \"%s\"\n", i, s->mBlendShapes.get()[i].get());
  for (std::uint32_t i = 0; i < s->mSlidersSize.get(); ++i) {
    const m::Slider& sl = s->mSliders.get()[i];
    // The paired slider is optional, so its pointer is tested and -1 stands for none. The id is
    // cast to int so that both outcomes fit the same %d.
    std::printf("slider[%u] \"%s\" mId %u mMinValue %g mMaxValue %g paired %d mPairedMaxAmount %g raises %u lowers %u blends %u\n", i,
                sl.mpName.get(), sl.mId.get(), sl.mMinValue.get(), sl.mMaxValue.get(),
                sl.mpPairedSlider ? static_cast<int>(sl.mpPairedSlider.get()->mId.get()) : -1, sl.mPairedMaxAmount.get(),
                sl.mRaisesCount.get(), sl.mLowersCount.get(), sl.mSliderBlendsCount.get());
    // An effect is shown by the mId of the slider it points to, which can be looked up in the
    // slider lines, not by an array index. Its pointer is followed without a test, unlike the
    // paired slider's.
    for (std::uint32_t k = 0; k < sl.mRaisesCount.get(); ++k) {
      const m::Effect& e = sl.mpRaises.get()[k];
      std::printf("  raise[%u] slider %u mStart %g mEnd %g mAmount %g\n", k, e.mpSlider.get()->mId.get(), e.mStart.get(), e.mEnd.get(), e.mAmount.get());
    }
    for (std::uint32_t k = 0; k < sl.mLowersCount.get(); ++k) {
      const m::Effect& e = sl.mpLowers.get()[k];
      std::printf("  lower[%u] slider %u mStart %g mEnd %g mAmount %g\n", k, e.mpSlider.get()->mId.get(), e.mStart.get(), e.mEnd.get(), e.mAmount.get());
    }
    // Two levels of ranges: each slider blend has its own mStart and mEnd, and so has each blend
    // inside it. The inner index j starts again at 0 for every k.
    for (std::uint32_t k = 0; k < sl.mSliderBlendsCount.get(); ++k) {
      const m::SliderBlend& b = sl.mpSliderBlends.get()[k];
      std::printf("  sliderblend[%u] mStart %g mEnd %g\n", k, b.mStart.get(), b.mEnd.get());
      for (std::uint32_t j = 0; j < b.mBlendCount.get(); ++j)
        std::printf("    blend[%u] mIndex %u mStart %g mEnd %g\n", j, b.mpBlends.get()[j].mIndex.get(), b.mpBlends.get()[j].mStart.get(),
                    b.mpBlends.get()[j].mEnd.get());
    }
  }
  const m::SwappableParts* p = db.Parts();
  std::printf("parts %u objects %u\n", p->mPartCount.get(), p->mObjectCount.get());
  for (std::uint32_t i = 0; i < p->mObjectCount.get(); ++i) std::printf("object[%u] \"%s\"\n", i, p->mpObjects.get()[i].get());
  // The counts of object lists and selectors belong to the part, not to its states. Each state's
  // arrays are therefore walked with the same limits, whichever state is current.
  for (std::uint32_t i = 0; i < p->mPartCount.get(); ++i) {
    const m::SwappablePart& part = p->mpParts.get()[i];
    std::printf("part[%u] \"%s\" states %u mCurrentState %u object lists %u selectors %u mCurrentObjectList %u\n", i, part.mpName.get(),
                part.mStateCount.get(), part.mCurrentState.get(), part.mObjectListCount.get(), part.mObjectListSelectorCount.get(),
                part.mCurrentObjectList.get());
    for (std::uint32_t k = 0; k < part.mStateCount.get(); ++k) {
      const m::SwappablePartState& st = part.mpStates.get()[k];
      // A state may have no name. Null must not reach %s, so an empty string is printed instead;
      // selections are handled the same way further down.
      std::printf("  state[%u] \"%s\"\n", k, st.mpName ? st.mpName.get() : "");
      for (std::uint32_t l = 0; l < part.mObjectListCount.get(); ++l) {
        // Room for the longest label: 15 characters up to the bracket, at most 10 digits, the
        // closing bracket and the terminator make 27 of the 32 bytes.
        char label[32];
        std::snprintf(label, sizeof label, "    objectlist[%u]", l);
        PrintArray(label, st.mpObjectLists.get()[l]);
      }
      // The selector array is optional for each state: the part may count selectors while this
      // state has none, so the pointer is tested before the count is used.
      if (st.mpObjectListSelectors)
        for (std::uint32_t j = 0; j < part.mObjectListSelectorCount.get(); ++j)
          std::printf("    selector[%u] mPart %u mObjectList %u\n", j, st.mpObjectListSelectors.get()[j].mPart.get(),
                      st.mpObjectListSelectors.get()[j].mObjectList.get());
    }
  }
  const m::SwappableMaterials* mt = db.Materials();
  std::printf("material sets %u names %u tints %u colours %u\n", mt->mSetCount.get(), mt->mMaterialNameCount.get(), mt->mTintCount.get(),
              mt->mColorCount.get());
  for (std::uint32_t i = 0; i < mt->mMaterialNameCount.get(); ++i) std::printf("material[%u] \"%s\"\n", i, mt->mppMaterialNames.get()[i].get());
  for (std::uint32_t i = 0; i < mt->mColorCount.get(); ++i) std::printf("colour[%u] 0x%08X\n", i, mt->mColors.get()[i].get());
  for (std::uint32_t i = 0; i < mt->mTintCount.get(); ++i) {
    const m::SwappableMaterialTint& t = mt->mpTints.get()[i];
    // All three colours are printed whatever mType says, as stored values that can be compared
    // with the indices of the colour lines above.
    std::printf("tint[%u] mType %u mColors %u %u %u\n", i, t.mType.get(), t.mColors[0].get(), t.mColors[1].get(), t.mColors[2].get());
  }
  for (std::uint32_t i = 0; i < mt->mSetCount.get(); ++i) {
    const m::SwappableMaterialSet& set = mt->mpSets.get()[i];
    std::printf("set[%u] \"%s\" selections %u mCurrentSelection %u\n", i, set.mpName.get(), set.mSelectionCount.get(), set.mCurrentSelection.get());
    for (std::uint32_t k = 0; k < set.mSelectionCount.get(); ++k) {
      const m::SwappableMaterialSelection& sel = set.mpSelections.get()[k];
      std::printf("  selection[%u] \"%s\" mFlags 0x%X mCurrentTint %u\n", k, sel.mpName ? sel.mpName.get() : "", sel.mFlags.get(),
                  sel.mCurrentTint.get());
      PrintArray("    mMaterials", sel.mMaterials);
      PrintArray("    mTints", sel.mTints);
    }
  }
  std::printf("texture-rule files %u\n", db.NumTxrs());
  for (std::uint32_t i = 0; i < db.NumTxrs(); ++i) {
    // Declared inside the loop so that one file's size cannot carry over to the next. TxrData is
    // called here just for the size it stores in n; the data pointer it returns is not used.
    std::uint32_t n = 0;
    db.TxrData(i, &n);
    std::printf("txr[%u] size %u centerU %g\n", i, n, db.TxrCenterU(i));
  }
  return 0;
}

// Prints a block's four groups in turn: part states, slider values, material sets and composite
// textures. Unlike DumpDb it hands the bytes over without a copy into words, and the error text
// comes back in a buffer of the caller's.
int DumpCfg(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile("facecfg", path, &bytes)) return 1;
  TULM::Pelvan::PnConfiguration c;
  char error[160];
  if (!c.FixUp(bytes.data(), bytes.size(), error, sizeof error)) return qmtool::Fail("facecfg", "%s: %s", path, error);
  std::printf("version %u\n", c.Version());
  std::printf("parts.count %u\n", c.NumParts());
  for (std::uint32_t i = 0; i < c.NumParts(); ++i) std::printf("part[%u] %u\n", i, c.PartState(i));
  std::printf("sliders.count %u\n", c.NumSliders());
  for (std::uint32_t i = 0; i < c.NumSliders(); ++i) std::printf("slider[%u] %g\n", i, c.SliderValue(i));
  std::printf("swappableMaterials.count %u\n", c.NumMaterialSets());
  // Each material set has two values, the selection and the tint, under one shared count.
  for (std::uint32_t i = 0; i < c.NumMaterialSets(); ++i) std::printf("set[%u] selection %u tint %u\n", i, c.Selection(i), c.Tint(i));
  std::printf("compositeTextures.count %u\n", c.NumTextures());
  for (std::uint32_t t = 0; t < c.NumTextures(); ++t) {
    std::printf("texture[%u] sliderCount %d swapTexCount %d\n", t, c.TextureSliderCount(t), c.TextureSwapCount(t));
    // The texture's counts are signed. A count of zero or less is printed as it stands in the line
    // above, and the loop then runs no times. The index is cast because the accessor takes an
    // unsigned one.
    for (std::int32_t i = 0; i < c.TextureSliderCount(t); ++i)
      std::printf("  slider[%d] %g\n", i, c.TextureSliderValue(t, static_cast<std::uint32_t>(i)));
    for (std::int32_t i = 0; i < c.TextureSwapCount(t); ++i)
      std::printf("  swap[%d] %d\n", i, c.TextureSwapValue(t, static_cast<std::uint32_t>(i)));
  }
  return 0;
}

// Shared by every database made here, so the seeds do not differ in their identifier, and SeedsCfg
// builds its blocks from a database with the same one as sample.pndb.
const std::array<std::uint32_t, 4> kHeadGuid = {0x5045484Cu, 0x48454144u, 0x00000001u, 0x00000001u};

// Damage is done in two ways. Changing a copy of the description lets the writer build a
// consistent file around the odd part; changing the written bytes leaves the rest of the file as
// it was. Each seed starts again from the untouched sample, so the damage does not add up.
int SeedsDb(const char* dir) {
  std::vector<qmtool::Seed> seeds;
  const writers::PndbDesc sample = writers::SamplePndb(kHeadGuid);
  seeds.push_back({"sample.pndb", writers::WritePndb(sample)});
  writers::PndbDesc dup = sample;
  writers::FaceBinaryOptions o;
  o.duplicateFirstPointer = true;
  dup.parts = writers::WriteSwappablePartsBinary(writers::SampleParts(), o);
  seeds.push_back({"pointer_named_twice.pndb", writers::WritePndb(dup)});
  writers::PndbDesc size28 = sample;
  writers::FaceBinaryOptions s28;
  s28.objectSize = 28;
  size28.sliders = writers::WriteSliderSetBinary(writers::SampleSliderSet(), s28);
  seeds.push_back({"slider_set_size_28.pndb", writers::WritePndb(size28)});
  // The rule files and their centerU values are held in two lists, which are emptied together so
  // that no value is left without its file.
  writers::PndbDesc noTxr = sample;
  noTxr.txrs.clear();
  noTxr.centerU.clear();
  seeds.push_back({"no_texture_rules.pndb", writers::WritePndb(noTxr)});
  std::vector<std::uint8_t> cut = writers::WritePndb(sample);
  // The last 40 bytes go while the head stays as written. The subtraction is unsigned, so the
  // image has to be longer than 40 bytes.
  cut.resize(cut.size() - 40);
  seeds.push_back({"cut.pndb", cut});
  std::vector<std::uint8_t> overHead = writers::WritePndb(sample);
  // Offset 43 is the last byte of the four at 40 to 43; the other three and the file's length are
  // kept.
  overHead[43] = 0x20;  // the rule records over the head's last words
  seeds.push_back({"records_over_head.pndb", overHead});
  seeds.push_back({"materials_reaching_parts.pndb", writers::SamplePndbReachingIntoParts(kHeadGuid)});
  return qmtool::WriteSeeds("facedb", dir, seeds);
}

// Builds the blocks from live objects: the sample database is written and loaded in memory, its
// first rule file is read, and each seed is a snapshot of the state at that moment. The order of
// the steps below therefore decides what each file contains.
int SeedsCfg(const char* dir) {
  std::vector<std::uint8_t> bytes = writers::WritePndb(writers::SamplePndb(kHeadGuid));
  // The same rounding up to whole words as in DumpDb.
  std::vector<std::uint32_t> words(bytes.size() / 4 + 1, 0);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  TULM::Pelvan::PelvanDB db;
  if (!db.FixUp(words.data(), bytes.size(), Heap())) return qmtool::Fail("facecfg", "%s", db.Error());
  std::uint32_t n = 0;
  const std::uint8_t* rules = db.TxrData(0, &n);
  // The rule data comes from the loaded database, so db has to be fixed up first and kept while
  // this is read.
  KZ::TextureFX::TXRFile file(Heap());
  if (!file.ReadFromStream(rules, n)) return qmtool::Fail("facecfg", "%s", file.Error());
  KZ::TextureFX::TXRFile* files[1] = {&file};
  const float sliders[2] = {0.5f, 0.25f};
  // The state refers to db and file by pointer, so later changes to either show up in the next
  // block without rebuilding it. The 1 counts the files; the slider values are passed without a
  // count.
  TULM::Pelvan::PnFaceState state{&db, sliders, files, 1};
  // Captures by reference and asks for the size on every call, because the size can change with
  // the state, as it may when numFiles becomes 0. Nothing may alter the state between sizing and
  // writing, since the buffer is exactly that long.
  auto block = [&] {
    std::vector<std::uint8_t> b(TULM::Pelvan::ConfigurationSize(state));
    TULM::Pelvan::WriteConfiguration(state, b.data());
    return b;
  };
  std::vector<qmtool::Seed> seeds;
  seeds.push_back({"defaults.cfg", block()});
  // These steps change the shared state for good: part 0 goes to state 1, material set 1 to
  // selection 1, and that same selection gets tint 8. "defaults.cfg" has to be taken before them.
  db.GetSwappablePart(0)->mCurrentState = 1;
  db.GetSwappableMaterialSet(1)->mCurrentSelection = 1;
  db.GetSwappableMaterialSelection(1, 1)->mCurrentTint = 8;
  file.SetSliderValue("blendfcscarleftchk", 1.0f);
  seeds.push_back({"long_hair_scar.cfg", block()});
  // Nothing in the state has changed since long_hair_scar.cfg, so this block and the next start
  // out equal to it and differ from it by one byte each.
  std::vector<std::uint8_t> v2 = block();
  v2[3] = 2;
  seeds.push_back({"version2.cfg", v2});
  std::vector<std::uint8_t> past = block();
  // Offset 8 is the first byte of its four-byte word. Read high byte first, the word becomes at
  // least 0x7F000000, far more than the block's length.
  past[8] = 0x7F;
  seeds.push_back({"parts_outside.cfg", past});
  // Done last because block() reads this same state: any block made afterwards would have no
  // textures either. The changed part and material choices remain in this seed.
  state.numFiles = 0;
  seeds.push_back({"no_textures.cfg", block()});
  return qmtool::WriteSeeds("facecfg", dir, seeds);
}

// Here argv[1] is the subcommand and argv[2] its one argument. The count must match exactly, so a
// missing or an extra argument gives the usage line.
int RunDb(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return DumpDb(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return SeedsDb(argv[2]);
  return qmtool::Fail("facedb", "usage: facedb dump FILE | seeds DIR");
}

int RunCfg(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return DumpCfg(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return SeedsCfg(argv[2]);
  return qmtool::Fail("facecfg", "usage: facecfg dump FILE | seeds DIR");
}

// Being in an unnamed namespace, this object cannot be named from elsewhere; the tool can reach
// RunDb only through what constructing it does at start-up.
qmtool::Command db{"facedb", "dump FILE | seeds DIR", "the face-creation database (PNDB) and its binaries", &RunDb};
qmtool::Command cfg{"facecfg", "dump FILE | seeds DIR", "saved face configuration blocks", &RunCfg};

}  // namespace

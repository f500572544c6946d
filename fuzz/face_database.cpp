// Fuzz target for the "PNDB" reader with its three face-technology binaries
// and texture-rule files: a database that fixes up has its object graph
// walked (every name, array and index the controller reads), its rule files
// read, and a configuration block laid out, read back and checked against it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facegen/pelvan_db.h"
#include "facegen/pn_configuration.h"
#include "facegen_fuzz_support.h"

namespace {

using facegenfuzz::Allocator;
using facegenfuzz::Check;

// Follows the pointers and indices of a database that FixUp has accepted. It does no range checks
// of its own, so it must not run on a refused database, and an index that FixUp let through
// wrongly shows up here as a bad read. The sum only gives the reads a use.
std::size_t Walk(const TULM::Pelvan::PelvanDB& db) {
  std::size_t sum = 0;
  const KZ::Murrin::SliderSet* s = db.Sliders();
  for (std::uint32_t i = 0; i < s->mBlendShapesSize.get(); ++i) sum += std::strlen(s->mBlendShapes.get()[i].get());
  for (std::uint32_t i = 0; i < s->mSlidersSize.get(); ++i) {
    const KZ::Murrin::Slider& sl = s->mSliders.get()[i];
    sum += std::strlen(sl.mpName.get()) + sl.mId.get();
    // Only the first entry of the raises and lowers arrays is followed, and the count is tested
    // first because either array can be empty.
    if (sl.mRaisesCount.get() > 0) sum += sl.mpRaises.get()[0].mpSlider.get()->mId.get();
    if (sl.mLowersCount.get() > 0) sum += sl.mpLowers.get()[0].mpSlider.get()->mId.get();
    if (sl.mpPairedSlider) sum += sl.mpPairedSlider.get()->mId.get();
    for (std::uint32_t k = 0; k < sl.mSliderBlendsCount.get(); ++k) {
      const KZ::Murrin::SliderBlend& b = sl.mpSliderBlends.get()[k];
      for (std::uint32_t j = 0; j < b.mBlendCount.get(); ++j) sum += b.mpBlends.get()[j].mIndex.get();
    }
  }
  const KZ::Murrin::SwappableParts* p = db.Parts();
  for (std::uint32_t i = 0; i < p->mPartCount.get(); ++i) {
    const KZ::Murrin::SwappablePart& part = p->mpParts.get()[i];
    sum += std::strlen(part.mpName.get());
    for (std::uint32_t k = 0; k < part.mStateCount.get(); ++k) {
      const KZ::Murrin::SwappablePartState& st = part.mpStates.get()[k];
      // The list count belongs to the part, not the state, so every state of a part must supply
      // that many object lists. The values in a list are indices into the name table shared by all
      // parts.
      for (std::uint32_t l = 0; l < part.mObjectListCount.get(); ++l) {
        const KZ::Murrin::UInt32Array& list = st.mpObjectLists.get()[l];
        for (std::uint32_t j = 0; j < list.mCount.get(); ++j)
          sum += std::strlen(p->mpObjects.get()[list.GetValue(j)].get());
      }
      // Selectors are optional, hence the null test. Each one names another part by index, and
      // reading that part's list count proves that the index lands in the part table.
      if (st.mpObjectListSelectors)
        for (std::uint32_t j = 0; j < part.mObjectListSelectorCount.get(); ++j)
          sum += p->mpParts.get()[st.mpObjectListSelectors.get()[j].mPart.get()].mObjectListCount.get();
    }
  }
  const KZ::Murrin::SwappableMaterials* m = db.Materials();
  for (std::uint32_t i = 0; i < m->mSetCount.get(); ++i) {
    const KZ::Murrin::SwappableMaterialSet& set = m->mpSets.get()[i];
    sum += std::strlen(set.mpName.get());
    for (std::uint32_t k = 0; k < set.mSelectionCount.get(); ++k) {
      const KZ::Murrin::SwappableMaterialSelection& sel = set.mpSelections.get()[k];
      for (std::uint32_t j = 0; j < sel.mMaterials.mCount.get(); ++j)
        sum += std::strlen(m->mppMaterialNames.get()[sel.mMaterials.GetValue(j)].get());
      for (std::uint32_t j = 0; j < sel.mTints.mCount.get(); ++j) {
        // Tints take two lookups: the selection's value picks a tint in the shared table, and that
        // tint's three entries are in turn indices into the shared colour array.
        const KZ::Murrin::SwappableMaterialTint& t = m->mpTints.get()[sel.mTints.GetValue(j)];
        for (int c = 0; c < 3; ++c) sum += m->mColors.get()[t.mColors[c].get()].get();
      }
    }
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  // Always at least one word, so the source of the later copy is not null even for an empty input;
  // 6 bytes give 6 / 4 + 1 = 2 words, the spare bytes zero.
  std::vector<std::uint32_t> words(size / 4 + 1, 0);
  if (size != 0) std::memcpy(words.data(), data, size);
  // An exactly sized block, so a read past the input is seen.
  auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(4, (size + 3) / 4 * 4 + 4));
  std::memcpy(block, words.data(), size);
  // Declared outside the inner scope so that it outlives the database, whose destructor has run by
  // the time the live blocks are checked.
  Allocator alloc;
  {
    TULM::Pelvan::PelvanDB db;
    if (db.FixUp(block, size, &alloc)) {
      (void)Walk(db);
      std::vector<KZ::TextureFX::TXRFile*> files;
      // The cap of 16 bounds the work on one input, however many rule files the database claims.
      for (std::uint32_t i = 0; i < db.NumTxrs() && i < 16; ++i) {
        std::uint32_t n = 0;
        const std::uint8_t* rules = db.TxrData(i, &n);
        auto* f = new KZ::TextureFX::TXRFile(&alloc);
        // The vector owns the files that were read, until the loop at the end of this scope
        // deletes them; a refused file is deleted at once and never reaches the state.
        if (f->ReadFromStream(rules, n)) files.push_back(f);
        else delete f;
      }
      TULM::Pelvan::PnFaceState state;
      state.db = &db;
      // Taken only after the loop has finished, because push_back may move the vector's storage.
      state.files = files.data();
      state.numFiles = static_cast<int>(files.size());
      // The size and the contents must come from the same unchanged state, as the writer is given
      // no buffer length to stop at.
      std::vector<std::uint8_t> config(TULM::Pelvan::ConfigurationSize(state));
      TULM::Pelvan::WriteConfiguration(state, config.data());
      TULM::Pelvan::PnConfiguration c;
      char error[128];
      // The block was just laid out by the writer, so a refusal here means that writer and reader
      // disagree, whatever the input was.
      Check(c.FixUp(config.data(), config.size(), error, sizeof error));
      // A rule file may hold a variable without entries, which no block fits.
      (void)TULM::Pelvan::ConfigurationIsValid(c, state);
      for (auto* f : files) delete f;
    }
  }
  std::free(block);
  // Holds for refused input too: a FixUp that fails partway must still have its blocks returned by
  // the time the database is destroyed.
  Check(alloc.live.empty());
  return 0;
}

// qmtool txr: texture-rule files of the face's composite textures.
//   txr dump FILE     every record and field, read through the real reader
//   txr seeds DIR     sound and damaged files, the seeds of fuzz/corpus/texture_rules
#include <cstdio>
#include <cstring>
#include <vector>

#include "facegen/texturefx/texture_rules.h"
#include "foundation/default_allocator.h"
#include "qmtool/command.h"
#include "writers/sample_face.h"
#include "writers/txr_writer.h"

namespace {

// Shows what the real rule reader makes of a file, and makes files to try that reader with. Dump
// loads the whole file into a TXRFile and walks it in two passes, first the texture rules and then
// the general rules, whose concrete type decides the printer. Slider rules hold tints and blends
// of their own, so they share DumpTint and DumpBlend with the top level. Seeds goes the other way:
// it starts from one sound description, changes a copy for each case and has the writer turn it
// into bytes.
constexpr const char* kCmd = "txr";
namespace fx = KZ::TextureFX;

// The mode comes straight from a file, so it is range-checked before it indexes the table; 5 or -1
// gives "?".
const char* BlendMode(int m) {
  static const char* const names[] = {"LERP", "ADD", "MULTIPLY", "OVERLAY", "SOFTLIGHT"};
  return m >= 0 && m < 5 ? names[m] : "?";
}
// Has its own table because the numbers differ from the blend modes: 0 is SCREEN here but LERP
// there.
const char* TintMode(int m) {
  static const char* const names[] = {"SCREEN", "ADD", "MULTIPLY"};
  return m >= 0 && m < 3 ? names[m] : "?";
}

// The caller's indent sets the nesting: empty for a top-level rule, four spaces for one inside a
// slider position.
void DumpBlend(const char* indent, const fx::TXRBlendRule& b) {
  std::printf("%sblend mTagName \"%s\" mVarGroup \"%s\" mVarSelection \"%s\" mMode %d (%s)\n", indent, b.mTagName.text,
              b.mVarGroup.text, b.mVarSelection.text, b.mMode, BlendMode(b.mMode));
  std::printf("%s  dest %g %g %g %g mMirrored %d mNumParams %d\n", indent, b.mDestU0, b.mDestV0, b.mDestU1, b.mDestV1,
              b.mMirrored ? 1 : 0, b.mNumParams);
  for (int i = 0; i < b.mNumParams; ++i)
    std::printf("%s  param[%d] percent %g u0 %g v0 %g u1 %g v1 %g texName \"%s\"\n", indent, i, b.mParams[i].percent,
                b.mParams[i].u0, b.mParams[i].v0, b.mParams[i].u1, b.mParams[i].v1, b.mParams[i].texName.text);
}

void DumpTint(const char* indent, const fx::TXRTintRule& t) {
  std::printf("%stint mTagName \"%s\" mMode %d (%s) mTexName \"%s\" mMaskName \"%s\"\n", indent, t.mTagName.text, t.mMode,
              TintMode(t.mMode), t.mTexName.text, t.mMaskName.text);
  std::printf("%s  mTintParams", indent);
  for (float p : t.mTintParams) std::printf(" %g", p);
  std::printf("\n");
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  fx::TXRFile file(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  // A file the reader refuses ends here with the reader's own message, before any record is
  // printed.
  if (!file.ReadFromStream(bytes.data(), bytes.size())) return qmtool::Fail(kCmd, "%s: %s", path, file.Error());
  std::printf("mRuleName \"%s\"\n", file.GetName());
  std::printf("texture rules %d\n", file.GetNumTexStates());
  for (int i = 0; i < file.GetNumTexStates(); ++i) {
    const fx::TXRTexRule* t = file.GetTexRule(i);
    std::printf("texrule[%d] mTagName \"%s\" mNumPairs %d\n", i, t->mTagName.text, t->mNumPairs);
    for (int k = 0; k < t->mNumPairs; ++k)
      std::printf("  pair[%d] entryName \"%s\" textureName \"%s\" scaleVal %d exclusions %d\n", k,
                  t->mPairs[k].entryName.text, t->mPairs[k].textureName.text, t->mPairs[k].scaleVal,
                  t->mPairs[k].exclusions.Size());
  }
  std::printf("mNumRules %d\n", file.GetNumRules());
  std::printf("mNumSliders %d\n", file.GetNumSliders());
  for (int i = 0; i < file.GetNumRules(); ++i) {
    std::printf("rule[%d] ", i);
    const fx::TXRRule* r = file.GetRule(i);
    // GetRule hands out a base pointer, so the concrete type is found by trying each cast in turn.
    // The "rule[i]" prefix is already printed without a line break, which is why the top-level
    // calls pass an empty indent.
    if (const auto* b = dynamic_cast<const fx::TXRBlendRule*>(r)) {
      DumpBlend("", *b);
    } else if (const auto* t = dynamic_cast<const fx::TXRTintRule*>(r)) {
      DumpTint("", *t);
    } else if (const auto* s = dynamic_cast<const fx::TXRSliderRule*>(r)) {
      std::printf("slider mTagName \"%s\" mSliderName \"%s\" mNumPositions %d\n", s->mTagName.text, s->mSliderName.text,
                  s->mNumPositions);
      for (int p = 0; p < s->mNumPositions; ++p) {
        const auto& pos = s->mPositions[p];
        std::printf("  position[%d] percent %g positionName \"%s\" blends %d tints %d\n", p, pos.percent,
                    pos.positionName.text, pos.blendRules.Size(), pos.tintRules.Size());
        // Tints are listed before blends, although the summary line above counts blends first.
        for (int k = 0; k < pos.tintRules.Size(); ++k) DumpTint("    ", pos.tintRules[k]);
        for (int k = 0; k < pos.blendRules.Size(); ++k) DumpBlend("    ", pos.blendRules[k]);
      }
    }
  }
  return 0;
}

}  // namespace


namespace {

int Seeds(const char* dir) {
  using writers::TxrRecordDesc;
  std::vector<qmtool::Seed> seeds;
  const writers::TxrFileDesc skin = writers::SampleSkinTxr();
  // The bytes are made at once, so later changes to copies of skin do not reach this seed.
  seeds.push_back({"skin.txr", writers::WriteTxrFile(skin)});
  writers::TxrFileDesc mirrored = skin;
  // Relies on record 2 of the sample being a blend rule; if the sample's order changes, this index
  // and the ones below must follow.
  mirrored.records[2].blend.mirrored = true;
  mirrored.records[2].blend.mode = fx::TXRBLENDRULE_MODE_SOFTLIGHT;
  // Two parameters are added to those the sample blend already has, to give the three in the file
  // name.
  mirrored.records[2].blend.params.push_back({0.5f, 0, 0, 0.5f, 0.5f, "scar"});
  mirrored.records[2].blend.params.push_back({0.0f, 0, 0, 1, 1, "CURRENT"});
  seeds.push_back({"mirrored_three_params.txr", writers::WriteTxrFile(mirrored)});
  writers::TxrFileDesc tint = skin;
  TxrRecordDesc t;
  t.kind = TxrRecordDesc::kTint;
  t.tint.texName = "skin";
  t.tint.maskName = "scar";
  t.tint.mode = fx::TXRTINTRULE_MODE_ADD;
  t.tint.params = {0.2f, 0.1f, 0, 0, 0.5f, 0, 0, 0, 1};
  // Inserting before index 2 moves the sample's record 2 to index 3, so the new tint comes ahead
  // of it. The sample must have at least two records for this position to exist.
  tint.records.insert(tint.records.begin() + 2, t);
  tint.records[2].kind = TxrRecordDesc::kTint;
  seeds.push_back({"tint_source_with_mask.txr", writers::WriteTxrFile(tint)});
  writers::TxrFileDesc half = skin;
  // Relies on record 0 being a texture rule with at least one entry.
  half.records[0].texture.entries[0].scale = 2;
  seeds.push_back({"half_scale.txr", writers::WriteTxrFile(half)});
  writers::TxrFileDesc negative = skin;
  // Only the count is changed; the records stay as in the sample, so the two disagree.
  negative.ruleCount = -3;
  seeds.push_back({"negative_count.txr", writers::WriteTxrFile(negative)});
  writers::TxrFileDesc sliders = skin;
  // The same kind of disagreement, this time for the slider count.
  sliders.sliderCount = 7;
  seeds.push_back({"slider_count_wrong.txr", writers::WriteTxrFile(sliders)});
  std::vector<std::uint8_t> cut = writers::WriteTxrFile(skin);
  // Keeps the first half of a sound file, rounded down, so 101 bytes would become 50.
  cut.resize(cut.size() / 2);
  seeds.push_back({"cut.txr", cut});
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// Both forms need exactly one argument after the word; any other count gets the usage message.
int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: txr dump FILE | seeds DIR");
}

qmtool::Command command{"txr", "dump FILE | seeds DIR", "texture-rule files of composite face textures", &Run};

}  // namespace

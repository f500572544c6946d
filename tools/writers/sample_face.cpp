#include "writers/sample_face.h"

namespace writers {

writers::TxrFileDesc SampleSkinTxr() {
  using writers::TxrRecordDesc;
  writers::TxrFileDesc d;
  d.name = "h_faceskin";
  TxrRecordDesc skin;
  skin.kind = TxrRecordDesc::kTexture;
  skin.texture.tag = "skin";
  skin.texture.entries = {{"base", "src_skin", 1, {}}, {"none", "EMPTY", 1, {}}};
  d.records.push_back(skin);
  TxrRecordDesc scar;
  scar.kind = TxrRecordDesc::kTexture;
  scar.texture.tag = "scar";
  scar.texture.entries = {{"cheek", "src_scar", 1, {{"hair", "long"}}}};
  d.records.push_back(scar);
  TxrRecordDesc base;
  base.kind = TxrRecordDesc::kBlend;
  base.blend.tag = "base";
  base.blend.params = {{1.0f, 0, 0, 1, 1, "skin"}};
  d.records.push_back(base);
  TxrRecordDesc scarSlider;
  scarSlider.kind = TxrRecordDesc::kSlider;
  scarSlider.slider.tag = "scarblend";
  scarSlider.slider.slider = "blendfcscarleftchk";
  for (float p : {0.0f, 1.0f}) {
    writers::TxrSliderPositionDesc pos;
    pos.percent = p;
    pos.name = p == 0.0f ? "off" : "on";
    writers::TxrBlendRuleDesc b;
    b.tag = "scar";
    b.mode = 3;
    b.destU0 = 0.125f;
    b.destV0 = 0.5f;
    b.destU1 = 0.375f;
    b.destV1 = 0.75f;
    b.params = {{1.0f, 0, 0, 1, 1, "CURRENT"}, {p, 0, 0, 1, 1, "scar"}};
    pos.blends.push_back(b);
    scarSlider.slider.positions.push_back(pos);
  }
  d.records.push_back(scarSlider);
  TxrRecordDesc tone;
  tone.kind = TxrRecordDesc::kSlider;
  tone.slider.tag = "tone";
  tone.slider.slider = "tintSkinColor";
  for (float p : {0.0f, 1.0f}) {
    writers::TxrSliderPositionDesc pos;
    pos.percent = p;
    pos.name = p == 0.0f ? "light" : "dark";
    writers::TxrTintRuleDesc t;
    t.mode = 2;
    t.texName = "CURRENT";
    const float c = p == 0.0f ? 1.0f : 0.55f;
    t.params = {c, c * 0.9f, c * 0.8f, 0, 0, 0, 0, 0, 0};
    pos.tints.push_back(t);
    tone.slider.positions.push_back(pos);
  }
  d.records.push_back(tone);
  return d;
}


SliderSetDesc SampleSliderSet() {
  SliderSetDesc d;
  d.bones = {"head"};
  d.blendShapes = {"jaw_wide", "brow_up"};
  FaceSliderDesc jaw;
  jaw.name = "JawWidth";
  jaw.minValue = 0.25f;
  jaw.maxValue = 1.0f;
  jaw.paired = 1;
  jaw.pairedMaxAmount = 1.5f;
  jaw.blends = {{0.0f, 1.0f, {{0, 0.0f, 1.0f}}}};
  FaceSliderDesc brow;
  brow.name = "BrowHeight";
  brow.maxValue = 1.0f;
  brow.paired = 0;
  brow.pairedMaxAmount = 1.5f;
  brow.raises = {{0, 0.5f, 1.0f, 0.25f}};
  brow.blends = {{0.0f, 1.0f, {{1, 0.0f, 1.0f}}}};
  d.sliders = {jaw, brow};
  return d;
}

SwappablePartsDesc SampleParts() {
  SwappablePartsDesc d;
  d.objects = {"hair_short", "hair_long", "hat_cap", "hair_under_cap"};
  PartDesc hair;
  hair.name = "HeadHair";
  hair.objectListCount = 2;  // list 0 bare head, list 1 under a hat
  hair.states = {{"Short", {{0}, {3}}, {}}, {"Long", {{1}, {3}}, {}}, {"Bald", {{}, {}}, {}}};
  PartDesc hat;
  hat.name = "Hat";
  hat.objectListCount = 1;
  hat.states = {{"None", {{}}, {{0, 0}}}, {"Cap", {{2}}, {{0, 1}}}};
  d.parts = {hair, hat};
  return d;
}

SwappableMaterialsDesc SampleMaterials() {
  SwappableMaterialsDesc d;
  d.materialNames = {"h_faceskin", "h_hair_a", "h_brow_a", "h_hair_b", "h_brow_b", "h_faceskin_dark"};
  // Eleven hair colours from black to platinum (low byte red).
  const std::uint32_t hair[11][3] = {{20, 16, 14},   {60, 40, 25},   {90, 60, 35},   {120, 80, 45},
                                     {150, 100, 55}, {175, 120, 60}, {200, 150, 80}, {220, 180, 110},
                                     {235, 205, 150}, {245, 225, 185}, {250, 245, 235}};
  for (std::uint16_t i = 0; i < 11; ++i) {
    d.colours.push_back(hair[i][0] | (hair[i][1] << 8) | (hair[i][2] << 16));
    d.tints.push_back({0, {i, i, i}});
  }
  d.colours.push_back(0x00FFFFFFu);  // white, index 11
  std::vector<std::uint32_t> all;
  for (std::uint32_t i = 0; i < 11; ++i) all.push_back(i);
  d.sets = {
      {"Skin", {{"Light", 0, {0}, {}, 0}, {"Dark", 0x40 | 0x80, {5}, {}, 0}}},
      {"Hair", {{"StyleA", 0, {1}, all, 0}, {"StyleB", 0x80, {3}, all, 0}}},
      {"Brows", {{"Thin", 0, {2}, all, 0}, {"Thick", 0, {4}, all, 0}}},
  };
  return d;
}

PndbDesc SamplePndb(const std::array<std::uint32_t, 4>& modelGuid) {
  PndbDesc d;
  d.modelGuid = modelGuid;
  d.materials = WriteSwappableMaterialsBinary(SampleMaterials());
  d.parts = WriteSwappablePartsBinary(SampleParts());
  d.sliders = WriteSliderSetBinary(SampleSliderSet());
  d.txrs = {WriteTxrFile(SampleSkinTxr())};
  d.centerU = {0.5f};
  return d;
}

}  // namespace writers

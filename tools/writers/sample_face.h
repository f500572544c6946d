#pragma once
// The sample face of the face-creation streams: a head with two blend shapes
// (jaw width and brow height), two sliders (the brow raises the jaw's
// minimum; the two are a pair), two parts with name-tagged hair geometry,
// the material sets "Skin", "Hair" (11 tints) and "Brows", and one
// texture-rule file compositing the skin, a scar by slider and a skin-tone
// tint. Tests, fuzz seeds and the sample disc are made from these.
#include <cstdint>
#include <vector>

#include "writers/face_binary_writer.h"
#include "writers/txr_writer.h"

namespace writers {

TxrFileDesc SampleSkinTxr();
SliderSetDesc SampleSliderSet();
SwappablePartsDesc SampleParts();
SwappableMaterialsDesc SampleMaterials();
// The database over the three binaries and the skin file; `modelGuid` names the head mesh.
PndbDesc SamplePndb(const std::array<std::uint32_t, 4>& modelGuid);

}  // namespace writers

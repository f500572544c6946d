#pragma once
// The sample face of the face-creation streams: a head with two blend shapes
// (jaw width and brow height), two sliders (the brow raises the jaw's
// minimum; the two are a pair), two parts with name-tagged hair geometry,
// the material sets "Skin", "Hair" (11 tints) and "Brows", and one
// texture-rule file compositing the skin, a scar by slider and a skin-tone
// tint. Tests, fuzz seeds and the sample disc are made from these.
#include <cstdint>
#include <string>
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
// The sample database damaged: the materials binary's pointer table also names
// the word of the parts object's count, which lies in the next binary.
std::vector<std::uint8_t> SamplePndbReachingIntoParts(const std::array<std::uint32_t, 4>& modelGuid);

// The head as a model description (writers/model/): a grid of 16 x 16
// vertices of composited skin (the chip's lists then take the 16-bit indices
// the bake rebuilds), ears, brows and the name-tagged hair and cap, each
// material with a default shader; the morph targets "jaw_wide" and
// "brow_up" are the face-creation blend shapes. One bone holds every vertex:
// a skinned head takes the chip's compressed skin format.
std::string SampleHeadModel();

// The source textures of the sample face, named as the database asks for
// them: the ears' skins (32-bit), hair and brows (P8), the composite's skin
// (DXT1) and scar (32-bit).
struct SampleFaceTexture {
  std::string name;
  std::vector<std::uint8_t> pntx;
};
std::vector<SampleFaceTexture> SampleFaceTextures();

}  // namespace writers

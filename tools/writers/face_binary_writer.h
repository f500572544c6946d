#pragma once
// Face-technology binaries (slider set, swappable parts, swappable materials)
// and the "PNDB" face-creation database that carries them, laid out with the
// reader's structures (facegen/facetech/murrin.h, facegen/pelvan_db.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace writers {

struct FaceEffectDesc {
  int slider = 0;  // index of the affected slider
  float start = 0.0f, end = 1.0f, amount = 0.0f;
};
struct FaceBlendDesc {
  std::uint32_t index = 0;  // blend shape
  float start = 0.0f, end = 1.0f;
};
struct FaceSliderBlendDesc {
  float start = 0.0f, end = 1.0f;
  std::vector<FaceBlendDesc> blends;
};
struct FaceSliderDesc {
  std::string name;
  float value = 0.0f, minValue = 0.0f, maxValue = 1.0f;
  int paired = -1;
  float pairedMaxAmount = 1.0f;
  std::vector<FaceEffectDesc> raises, lowers;
  std::vector<FaceSliderBlendDesc> blends;
  std::optional<std::uint32_t> id;  // the slider's index unless set
};
struct SliderSetDesc {
  std::vector<std::string> bones, blendShapes;
  std::vector<FaceSliderDesc> sliders;
};

struct PartStateDesc {
  std::string name;
  std::vector<std::vector<std::uint32_t>> objectLists;  // one per object list of the part
  std::vector<std::pair<std::uint32_t, std::uint32_t>> selectors;  // (part, object list)
};
struct PartDesc {
  std::string name;
  std::uint32_t objectListCount = 1;
  std::uint32_t currentState = 0;
  std::vector<PartStateDesc> states;
};
struct SwappablePartsDesc {
  std::vector<std::string> objects;  // name tags of the model's geometry parts
  std::vector<PartDesc> parts;
};

struct SelectionDesc {
  std::string name;
  std::uint32_t flags = 0;
  std::vector<std::uint32_t> materials, tints;
  std::uint32_t currentTint = 0;
};
struct MaterialSetDesc {
  std::string name;
  std::vector<SelectionDesc> selections;
};
struct TintDesc {
  std::uint16_t type = 0;
  std::array<std::uint16_t, 3> colours{};
};
struct SwappableMaterialsDesc {
  std::vector<MaterialSetDesc> sets;
  std::vector<std::string> materialNames;
  std::vector<TintDesc> tints;
  std::vector<std::uint32_t> colours;  // low byte red, then green, then blue
};

// Damage for fuzz seeds and tests.
struct FaceBinaryOptions {
  std::uint16_t magic = 0xDEFF;
  std::uint16_t version = 0x0100;
  bool duplicateFirstPointer = false;
  // One more pointer-table entry, naming this offset from the binary's start.
  std::optional<std::uint32_t> extraPointer;
  std::optional<std::uint32_t> objectSize;
  std::optional<std::uint32_t> objectType;
  bool secondObject = false;
};

std::vector<std::uint8_t> WriteSliderSetBinary(const SliderSetDesc& desc, const FaceBinaryOptions& options = {});
std::vector<std::uint8_t> WriteSwappablePartsBinary(const SwappablePartsDesc& desc,
                                                    const FaceBinaryOptions& options = {});
std::vector<std::uint8_t> WriteSwappableMaterialsBinary(const SwappableMaterialsDesc& desc,
                                                        const FaceBinaryOptions& options = {});

struct PndbDesc {
  std::uint32_t magic = 0x504E4442;  // "PNDB"; not read
  std::uint32_t version = 1;         // not read
  std::array<std::uint32_t, 4> modelGuid{};
  std::vector<std::uint8_t> materials, parts, sliders;
  std::vector<std::vector<std::uint8_t>> txrs;
  std::vector<float> centerU;  // one per texture-rule file
};

std::vector<std::uint8_t> WritePndb(const PndbDesc& desc);

}  // namespace writers

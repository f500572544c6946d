#pragma once
// Texture-rule files, laid out with the reader's constants
// (facegen/texturefx/texture_rules.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace writers {

struct TxrExclusionDesc {
  std::string category, entry;
};

struct TxrTexEntryDesc {
  std::string entryName, textureName;
  std::int32_t scale = 1;
  std::vector<TxrExclusionDesc> exclusions;
};

struct TxrTexRuleDesc {
  std::string tag;
  std::vector<TxrTexEntryDesc> entries;
};

struct TxrBlendParamDesc {
  float percent = 1.0f, u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
  std::string texName;
};

struct TxrBlendRuleDesc {
  std::string tag, varGroup, varSelection;
  std::uint8_t mode = 0;
  float destU0 = 0.0f, destV0 = 0.0f, destU1 = 1.0f, destV1 = 1.0f;
  bool mirrored = false;
  std::vector<TxrBlendParamDesc> params;
};

struct TxrTintRuleDesc {
  std::string tag;
  std::uint8_t mode = 0;
  std::string texName = "CURRENT";
  std::array<float, 9> params{};
  std::string maskName;
};

struct TxrSliderPositionDesc {
  float percent = 0.0f;
  std::string name;
  std::vector<TxrBlendRuleDesc> blends;
  std::vector<TxrTintRuleDesc> tints;  // written before the blends
};

struct TxrSliderRuleDesc {
  std::string tag, slider;
  std::vector<TxrSliderPositionDesc> positions;
};

// One rule record of the file, in file order.
struct TxrRecordDesc {
  enum Kind { kTexture, kBlend, kTint, kSlider } kind = kBlend;
  TxrTexRuleDesc texture;
  TxrBlendRuleDesc blend;
  TxrTintRuleDesc tint;
  TxrSliderRuleDesc slider;
};

struct TxrFileDesc {
  std::uint32_t leadingWord = 0x54585246;  // "TXRF"; not read
  std::string name;
  std::vector<TxrRecordDesc> records;
  // Damaged files: counts written instead of the real ones.
  std::optional<std::int32_t> texRuleCount, ruleCount, sliderCount;
};

std::vector<std::uint8_t> WriteTxrFile(const TxrFileDesc& desc);

}  // namespace writers

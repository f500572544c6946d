#pragma once
// The saved face configuration block (version 1): one contiguous big-endian
// block whose arrays are found through byte offsets from its start. A 40-byte
// head (version; part count and states; slider count and positions; material
// set count, selections and tints; texture-file count and 16-byte records),
// then the arrays; each record gives a file's slider values and texture-state
// values. Blocks from the save game are validated against their size before
// anything is read.
#include <cstddef>
#include <cstdint>

#include "facegen/pelvan_db.h"
#include "facegen/texturefx/texture_rules.h"

namespace TULM::Pelvan {

inline constexpr std::uint32_t kPnConfigurationVersion = 1;
inline constexpr std::size_t kPnConfigurationHeadBytes = 40;
inline constexpr std::size_t kPnTextureRecordBytes = 16;

// A validated block: counts and the places of its arrays (read big-endian).
class PnConfiguration {
 public:
  // Checks that the head and every array lie inside `size` bytes (arrays
  // 4-byte aligned), then turns the offsets into places; false with a reason.
  bool FixUp(const void* block, std::size_t size, char* error, std::size_t errorSize);

  std::uint32_t Version() const { return m_version; }
  std::uint32_t NumParts() const { return m_parts; }
  std::uint32_t PartState(std::uint32_t i) const { return Word(m_partValues, i); }
  std::uint32_t NumSliders() const { return m_sliders; }
  float SliderValue(std::uint32_t i) const { return Float(m_sliderValues, i); }
  std::uint32_t NumMaterialSets() const { return m_sets; }
  std::uint32_t Selection(std::uint32_t i) const { return Word(m_selections, i); }
  std::uint32_t Tint(std::uint32_t i) const { return Word(m_tints, i); }
  std::uint32_t NumTextures() const { return m_textures; }
  std::int32_t TextureSliderCount(std::uint32_t t) const;
  float TextureSliderValue(std::uint32_t t, std::uint32_t i) const;
  std::int32_t TextureSwapCount(std::uint32_t t) const;
  std::int32_t TextureSwapValue(std::uint32_t t, std::uint32_t i) const;

 private:
  static std::uint32_t Word(const std::uint8_t* p, std::uint32_t i);
  static float Float(const std::uint8_t* p, std::uint32_t i);
  const std::uint8_t* RecordArray(std::uint32_t t, int which) const;

  const std::uint8_t* m_base = nullptr;
  std::uint32_t m_version = 0;
  std::uint32_t m_parts = 0, m_sliders = 0, m_sets = 0, m_textures = 0;
  const std::uint8_t* m_partValues = nullptr;
  const std::uint8_t* m_sliderValues = nullptr;
  const std::uint8_t* m_selections = nullptr;
  const std::uint8_t* m_tints = nullptr;
  const std::uint8_t* m_records = nullptr;
};

// What a configuration captures: the database's current states, the slider
// positions (one per slider, or null for zeros) and the texture-rule files.
struct PnFaceState {
  const PelvanDB* db = nullptr;
  const float* sliderPositions = nullptr;
  KZ::TextureFX::TXRFile* const* files = nullptr;
  int numFiles = 0;
};

// 40 + 4 x parts + 4 x sliders + 8 x sets + 16 x files + the files' slider
// and texture-state values, 4 bytes each.
std::size_t ConfigurationSize(const PnFaceState& state);
// Lays the block out in order with no gaps into `out` (ConfigurationSize bytes).
void WriteConfiguration(const PnFaceState& state, std::uint8_t* out);
// Version 1 and every count and value within the database and the files:
// selections and tints, part states, texture-state values and finite slider
// values.
bool ConfigurationIsValid(const PnConfiguration& block, const PnFaceState& state);

}  // namespace TULM::Pelvan

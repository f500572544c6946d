#pragma once
// Writer of UI containers ("UIX"): 'uixf' (size 8) directly followed by
// 'titl' (the movie name), then 'vyxi' (movie image), 'cnst' (constant
// table) and 'rufi' (rendering units of the shapes); every payload starts
// 4-byte aligned. Layout constants: uiplayer/game/ui_container_format.h.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

// One style group (fill record) of a rendering unit.
struct UiFillGroup {
  std::uint32_t style = 0;  // 0 solid, 1 textured
  std::uint8_t red = 255, green = 255, blue = 255, alpha = 255;
  // Texture mapping: right x, right y, position x, up x, up y, position y.
  float texture[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  std::uint32_t textureId = 0;
  // Count words and coordinates; the writer adds the ending 0.
  std::vector<std::int16_t> commands;
};

// A shape's unit; without groups the sub-block is empty (size 8).
struct UiRenderingUnit {
  std::uint32_t character = 0;
  std::vector<UiFillGroup> groups;
};

struct UiContainerDesc {
  std::string title;  // written as given (the reader keeps 63 characters)
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> table;
  std::vector<UiRenderingUnit> units;  // no 'rufi' block when empty
};

// The fill-style data of one unit: its groups, each padded to 4 bytes.
std::vector<std::uint8_t> WriteUiFillGroups(const std::vector<UiFillGroup>& groups);
std::vector<std::uint8_t> WriteUiContainer(const UiContainerDesc& desc);

// Command helpers: an axis-aligned quad of two corners and a strip of
// (x, y) pairs, in 1/32 pixel (positive count) or 1/16 (sixteenths true).
void UiQuadCommand(std::vector<std::int16_t>* commands, float x0, float y0, float x1, float y1, bool sixteenths = false);
void UiStripCommand(std::vector<std::int16_t>* commands, const std::vector<std::pair<float, float>>& points,
                    bool sixteenths = false);

}  // namespace quillmoor::writers

#pragma once
// Writer of UI containers ("UIX"): 'uixf' (size 8) directly followed by
// 'titl' (the movie name), then 'vyxi' (movie image), 'cnst' (constant
// table) and 'rufi' (rendering units of the shapes: each a character index,
// a size and the shape's fill records); every payload starts 4-byte aligned.
// Layout constants: uiplayer/game/ui_container_format.h and
// uiplayer/game/render_fill_records.h.
#include <cstdint>
#include <string>
#include <vector>

#include "uimovie/uimovie_shapes.h"

namespace quillmoor::writers {

// A shape's unit: its fill records (see uimovie_shapes.h); without records
// the sub-block is empty (size 8).
struct UiRenderingUnit {
  std::uint32_t character = 0;
  std::vector<UiFillRecordDesc> records;
};

struct UiContainerDesc {
  std::string title;  // written as given (the reader keeps 63 characters)
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> table;
  std::vector<UiRenderingUnit> units;  // no 'rufi' block when empty
};

std::vector<std::uint8_t> WriteUiContainer(const UiContainerDesc& desc);

}  // namespace quillmoor::writers

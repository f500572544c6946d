#pragma once
// `qmtool uimovie build` and the disc builder's "uimovie" assets: a movie
// description becomes a UI container (title, movie image, constant table
// and the rendering units of its filled shapes) and the texture dictionary
// of its textured fills.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/itxd_writer.h"

namespace quillmoor::writers {

struct UiContainerBuild {
  std::string title;  // the description's, else the default
  std::vector<std::uint8_t> container;
  ItxdDesc textures;  // "%d_%s" (texture id, title in lower case, as the game binds them)
};

// False with "line N: message" for a description the player would refuse.
bool BuildUiContainer(std::string_view description, const std::string& defaultTitle, UiContainerBuild* out,
                      std::string* error);

}  // namespace quillmoor::writers

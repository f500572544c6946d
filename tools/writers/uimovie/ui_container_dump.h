#pragma once
// The dump of a UI container: its blocks, title, rendering units with their
// style groups and drawing commands, then the movie image and constant
// table it holds. A container the game's parser refuses gives its message.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

bool IsUiContainer(const std::vector<std::uint8_t>& bytes);
bool DumpUiContainer(const std::vector<std::uint8_t>& bytes, std::string* out, std::string* error);

}  // namespace quillmoor::writers

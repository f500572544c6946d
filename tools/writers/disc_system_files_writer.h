#pragma once
// Files every disc carries for the console's own services: the HOME-menu
// files under "homebutton/" (placeholders, which the menu library on this
// host only needs to open, and the not-now icon, a texture palette file) and
// the disc-error probe file, the map's level stream: a disc whose sources
// bring the level keeps it, any other gets a stand-in stream.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

// The files under "homebutton/", as disc-relative paths.
std::vector<std::string> HomeMenuFileNames();
// The not-now icon: one RGBA8 texture of this size.
inline constexpr const char* kHomeMenuIconFile = "homeBtnIcon.tpl";
inline constexpr std::uint32_t kHomeMenuIconSize = 32;
// Disc-relative path of the probe file (no leading '/').
inline constexpr const char* kDiscProbeFile = "quillmoor_v4/quillmoor.str";

// Writes the HOME-menu files and the probe file below `discRoot`, keeping
// files already there; false with a message when one cannot be written.
bool WriteDiscSystemFiles(const std::string& discRoot, std::string* error);

}  // namespace quillmoor::writers

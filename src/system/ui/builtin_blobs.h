#pragma once
// Blobs built into the program, generated at build time from data/builtin/
// (tools/blobgen): the loading screen's texture dictionary `frames` holding
// "frame1", and the built-in font's "FONT" image with its texture dictionary
// holding "embedded". Dictionaries are whole engine stream chunks 0x16; the
// sizes are the generated arrays'.
#include <cstddef>
#include <cstdint>

namespace TULM::Loading {

extern const std::uint8_t frames[];
extern const std::size_t frames_size;

}  // namespace TULM::Loading

namespace TULM::Render {

extern const std::uint8_t embeddedFontInfo[];
extern const std::size_t embeddedFontInfo_size;
extern const std::uint8_t embeddedFontDictionary[];
extern const std::size_t embeddedFontDictionary_size;

}  // namespace TULM::Render

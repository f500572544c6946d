#pragma once
// Blobs built into the program, generated at build time from data/builtin/
// (tools/blobgen): the loading screen's texture dictionary holding "frame1",
// and the built-in font's "FONT" image with its texture dictionary holding
// "embedded". Dictionaries are whole engine stream chunks 0x16.
#include <cstddef>
#include <cstdint>

namespace TULM::BuiltIn {

extern const std::uint8_t kFrames[];
extern const std::size_t kFrames_size;
extern const std::uint8_t kEmbeddedFontInfo[];
extern const std::size_t kEmbeddedFontInfo_size;
extern const std::uint8_t kEmbeddedFontDictionary[];
extern const std::size_t kEmbeddedFontDictionary_size;

}  // namespace TULM::BuiltIn

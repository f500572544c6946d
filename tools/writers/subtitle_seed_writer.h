#pragma once
// Timing marks for subtitle texts ("[s=+500 d=1500]"), and the input the
// subtitle page fuzzer reads: a 12-byte head (box width in characters of
// the fuzzer's fixed-width font, box height in quarter lines, fade in
// tens of milliseconds, a spare byte, the first line's start and each
// line's duration, big-endian), then the lines' texts, each ended by a
// zero byte (the last may run to the end).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillmoor::writers {

namespace SubtitlePagesInput {
inline constexpr std::size_t kHeadSize = 12;
inline constexpr std::size_t kBoxCharsOffset = 0;
inline constexpr std::size_t kBoxQuarterLinesOffset = 1;
inline constexpr std::size_t kFadeTensOffset = 2;
inline constexpr std::size_t kStartOffset = 4;
inline constexpr std::size_t kDurationOffset = 8;
}  // namespace SubtitlePagesInput

// A timing mark; a qualifier of 0 writes none, and withDuration false
// leaves the "d=" part out.
std::string TimingMarkText(char startQualifier, std::uint32_t start, bool withDuration = false,
                           char durationQualifier = 0, std::uint32_t duration = 0);

struct SubtitlePagesDesc {
  std::uint8_t boxChars = 10;
  std::uint8_t boxQuarterLines = 8;
  std::uint8_t fadeTens = 0;
  std::uint32_t startMs = 0;
  std::uint32_t durationMs = 1000;
  std::vector<std::string> lines;
};

std::vector<std::uint8_t> BuildSubtitlePagesInput(const SubtitlePagesDesc& desc);

// Named inputs covering marks, saturation, widows, spaces and tiny boxes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SubtitlePagesSamples();

}  // namespace quillmoor::writers

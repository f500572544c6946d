/*
 * Turns subtitle descriptions into the byte inputs of the page fuzzer and keeps a named list of
 * samples. A description's box, fade and times fill a fixed head, and its lines are appended
 * behind it as raw text. The samples take well-formed timing marks from the mark builder and spell
 * the odd ones out by hand, then all pass through the same input builder.
 */
#include "writers/subtitle_seed_writer.h"

#include <initializer_list>

namespace quillmoor::writers {

namespace {

// out must already reach at + 4, since the bytes are stored in place and nothing grows it.
void PutBig32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// ('+', 2000, true, 0, 1500) gives "[s=+2000 d=1500]".
std::string TimingMarkText(char startQualifier, std::uint32_t start, bool withDuration, char durationQualifier,
                           std::uint32_t duration) {
  std::string mark = "[s=";
  if (startQualifier != 0) mark += startQualifier;
  mark += std::to_string(start);
  if (withDuration) {
    mark += " d=";
    if (durationQualifier != 0) mark += durationQualifier;
    mark += std::to_string(duration);
  }
  return mark + "]";
}

std::vector<std::uint8_t> BuildSubtitlePagesInput(const SubtitlePagesDesc& desc) {
  namespace I = SubtitlePagesInput;
  std::vector<std::uint8_t> out(I::kHeadSize, 0);
  out[I::kBoxCharsOffset] = desc.boxChars;
  out[I::kBoxQuarterLinesOffset] = desc.boxQuarterLines;
  out[I::kFadeTensOffset] = desc.fadeTens;
  PutBig32(out, I::kStartOffset, desc.startMs);
  PutBig32(out, I::kDurationOffset, desc.durationMs);
  for (std::size_t i = 0; i < desc.lines.size(); ++i) {
    out.insert(out.end(), desc.lines[i].begin(), desc.lines[i].end());
    // The zero only separates lines: "a" and "b" become a, 0, b.
    if (i + 1 < desc.lines.size()) out.push_back(0);
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SubtitlePagesSamples() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> samples;
  auto add = [&samples](const char* name, SubtitlePagesDesc desc) {
    samples.emplace_back(name, BuildSubtitlePagesInput(desc));
  };
  add("no_mark.sub", {10, 8, 0, 1000, 5000, {"a line without any mark"}});
  // Pieces appended in order (g++ 12 at -O3 misreads "literal" + std::string).
  auto join = [](std::initializer_list<std::string> pieces) {
    std::string out;
    for (const std::string& piece : pieces) out.append(piece);
    return out;
  };
  add("marks.sub", {20, 8, 50, 1000, 5000,
                    {join({TimingMarkText('+', 500), "word"}),
                     join({"first ", TimingMarkText('+', 2000, true, 0, 1500), "second"}),
                     join({"first ", TimingMarkText('+', 2000, true, '+', 1500), "second"}),
                     join({"a", TimingMarkText('+', 100), "b", TimingMarkText('-', 900), "c"})}});
  add("not_marks.sub", {10, 8, 0, 0, 100, {"a [x=5] b", "a [s=5 b", "[S=7 D=-3]", "[s=99999999999999999999]x"}});
  // The start 0xFFFFFF00 plus 4096 passes the largest 32-bit value, as does adding the duration.
  add("saturation.sub", {10, 8, 0, 0xFFFFFF00u, 0xFFFFFFFFu, {join({TimingMarkText('+', 4096), "late"}), "[s=-5000 d=-9]"}});
  // Two words and their space take 9 of the 10 columns, so wrapping at words leaves the single "i"
  // for a fifth row.
  add("widow.sub", {10, 8, 0, 1000, 4100, {"aaaa bbbb cccc dddd eeee ffff gggg hhhh i"}});
  add("spaces.sub", {10, 12, 0, 0, 320, {"aaaa bbbb cccc dddd eeee ffff   "}});
  add("tiny_box.sub", {0, 0, 0, 0, 3000, {"aaaa bbbb cccc dddd e", "abcdefghijklmnopqrstuvwxyz long words"}});
  // The doubled backslash puts a backslash and the letter n into the text, beside the real line
  // feeds and the CR LF.
  add("breaks.sub", {10, 8, 0, 0, 900, {"aaaa\n\nbbbb\r\ncccc\\ndddd eeee ffff"}});
  // One empty line adds neither text nor separator, so the input is the bare head.
  add("empty.sub", {10, 8, 0, 0, 0, {""}});
  return samples;
}

}  // namespace quillmoor::writers

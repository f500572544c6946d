// Fuzz target for the "VideoPlay" parameter text: the input is the text.
// The parse ends, reads only the text, keeps its flags to the five known
// ones and fails only when the text has a rectangle token; a drawn
// rectangle is flagged only by a good one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "system/ui/ui_video_interface.h"
#include "fuzz_check.h"

namespace {

using TULM::Vyx::UIVideoInterface;

using qmfuzz::Check;

bool HasRectToken(const std::string& text) {
  std::string folded(text);
  for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::size_t at = folded.find("rect="); at != std::string::npos; at = folded.find("rect=", at + 1)) {
    if (at == 0 || folded[at - 1] == ' ') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  UIVideoInterface::Parameters parameters;
  const bool ok = UIVideoInterface::ParseParameters(text.c_str(), parameters);
  const bool rect = HasRectToken(text.substr(0, std::strlen(text.c_str())));
  Check(ok || rect);
  Check((parameters.m_flags & ~0x1Fu) == 0);
  Check((parameters.m_flags & UIVideoInterface::kFlagDrawRect) == 0 || rect);
  Check(parameters.m_sVideoFilename.length() <= size && parameters.m_sAudioFilename.length() <= size);
  return 0;
}

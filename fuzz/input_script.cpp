// Input scripts are outside input: any text either loads or is refused with a
// line-numbered message; loaded scripts are applied without harm. Relative
// clip files are found in a folder of the sample clips the writer makes.
#include "console/input_script.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/host.h"
#include "writers/motion_clip_writer.h"

namespace {

std::string ClipFolder() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quillmoor_input_script_clips_" + std::to_string(::getpid()));
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  for (const std::string& kind : quillmoor::writers::MotionClipKinds()) {
    console::host::MotionClip clip;
    quillmoor::writers::SynthesizeMotionClip(kind, &clip);
    const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteMotionClip(clip);
    std::ofstream out(folder / (kind + ".qmclip"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return folder.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool virtualClock = [] {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    return true;
  }();
  (void)virtualClock;
  static const std::string clips = ClipFolder();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (console::host::LoadInputScriptText(text, &error, 0, clips)) {
    console::host::AdvanceClock(60750000);  // one second: every early event comes due
    console::host::StepInputScript();
    console::host::UnloadInputScript();
  }
  return 0;
}

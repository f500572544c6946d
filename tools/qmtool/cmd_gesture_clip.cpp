// qmtool gesture clip: `gesture clip synth KIND OUT` writes the motion clip
// of one of the parametric profiles (writers/motion_clip_writer.h);
// `gesture clip dump FILE` reads a clip as the console layer does and lists
// its header and samples; a damaged file is refused with the reader's reason.
#include "qmtool/cmd_gesture_clip.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/motion_clip.h"
#include "qmtool/command.h"
#include "writers/motion_clip_writer.h"

namespace qmtool {
namespace {

constexpr const char* kCmd = "gesture clip";

std::string Kinds() {
  std::string kinds;
  for (const std::string& k : quillmoor::writers::MotionClipKinds()) kinds += (kinds.empty() ? "" : ", ") + k;
  return kinds;
}

int Synth(const char* kind, const char* out) {
  console::host::MotionClip clip;
  if (!quillmoor::writers::SynthesizeMotionClip(kind, &clip))
    return Fail(kCmd, "unknown kind '%s' (known: %s)", kind, Kinds().c_str());
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteMotionClip(clip);
  if (!WriteFile(kCmd, out, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %s clip, %zu samples\n", out, kind, clip.samples.size());
  return 0;
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(kCmd, path, &bytes)) return 1;
  console::host::MotionClip clip;
  std::string error;
  if (!console::host::ReadMotionClip(bytes.data(), bytes.size(), &clip, &error))
    return Fail(kCmd, "%s: %s", path, error.c_str());
  std::printf("magic QMCL\nversion %u\nperiod %u\ncount %zu\n", unsigned{console::host::kMotionClipVersion},
              clip.period, clip.samples.size());
  for (std::size_t i = 0; i < clip.samples.size(); ++i) {
    const console::host::MotionSample& s = clip.samples[i];
    std::printf("sample %zu: remote %d %d %d nunchuk %d %d %d\n", i, s.remote[0], s.remote[1], s.remote[2],
                s.nunchuk[0], s.nunchuk[1], s.nunchuk[2]);
  }
  return 0;
}

}  // namespace

int RunGestureClip(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "synth") == 0) return Synth(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  return Fail(kCmd, "usage: gesture clip synth KIND OUT | gesture clip dump FILE (kinds: %s)", Kinds().c_str());
}

}  // namespace qmtool

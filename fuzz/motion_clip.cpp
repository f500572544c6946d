// Motion clips are outside input: any bytes are read as a clip or refused
// with a reason; a clip read back writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/motion_clip.h"
#include "writers/motion_clip_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::host::MotionClip clip;
  std::string error;
  if (!console::host::ReadMotionClip(data, size, &clip, &error)) {
    if (error.empty()) std::abort();  // a refusal always names its reason
    return 0;
  }
  const std::vector<std::uint8_t> written = quillmoor::writers::WriteMotionClip(clip);
  if (written.size() != size || std::memcmp(written.data(), data, size) != 0) std::abort();
  return 0;
}

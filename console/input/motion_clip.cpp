// The motion clip reader.
#include "console/motion_clip.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "console/wpad.h"

namespace console::host {
namespace {

// Turns the bytes of a motion clip, little-endian throughout, into a period and a list of remote
// and nunchuk accelerations. LoadMotionClipFile gathers a file's bytes under a size cap and hands
// them to ReadMotionClip, which checks the header, then the length, then each sample. Both return
// false at the first problem, with a reason if the caller passed an error string, and leave the
// output clip as it was.
u16 ReadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
u32 ReadU32(const u8* p) { return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24); }
// The cast brings back the sign: bytes 9C FF read as 0xFF9C, which becomes -100.
s16 ReadS16(const u8* p) { return static_cast<s16>(ReadU16(p)); }

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

}  // namespace

bool ReadMotionClip(const u8* data, size_t size, MotionClip* out, std::string* error) {
  if (data == nullptr || size < kMotionClipHeaderSize) return Fail(error, "too short for a motion clip header");
  if (std::memcmp(data, kMotionClipMagic, sizeof kMotionClipMagic) != 0) return Fail(error, "not a motion clip");
  const u16 version = ReadU16(data + 4);
  if (version != kMotionClipVersion)
    return Fail(error, "unsupported motion clip version " + std::to_string(version));
  if (ReadU16(data + 6) != 0) return Fail(error, "reserved header field is not 0");
  const u32 period = ReadU32(data + 8);
  if (period < kMotionClipMinPeriod || period > kMotionClipMaxPeriod)
    return Fail(error, "sample period " + std::to_string(period) + " ticks is outside " +
                           std::to_string(kMotionClipMinPeriod) + ".." + std::to_string(kMotionClipMaxPeriod));
  const u32 count = ReadU32(data + 12);
  // The count must be bounded before it sizes the sample vector below.
  if (count == 0 || count > kMotionClipMaxSamples)
    return Fail(error, "sample count " + std::to_string(count) + " is outside 1.." +
                           std::to_string(kMotionClipMaxSamples));
  const size_t body = size - kMotionClipHeaderSize;
  // The length must match exactly, so both a cut-off clip and trailing bytes are refused; this
  // also keeps the sample loop inside the buffer.
  if (body != size_t{count} * kMotionClipSampleSize)
    return Fail(error, "holds " + std::to_string(body) + " bytes of samples, " + std::to_string(count) +
                           " samples need " + std::to_string(size_t{count} * kMotionClipSampleSize));
  // Filled locally and moved out only at the end, so a bad sample halfway through cannot leave a
  // partial clip in the output.
  MotionClip clip;
  clip.period = period;
  clip.samples.resize(count);
  const u8* p = data + kMotionClipHeaderSize;
  for (u32 i = 0; i < count; ++i) {
    MotionSample& s = clip.samples[i];
    for (int k = 0; k < 3; ++k) s.remote[k] = ReadS16(p + 2 * k);
    for (int k = 0; k < 3; ++k) s.nunchuk[k] = ReadS16(p + 6 + 2 * k);
    for (int k = 0; k < 3; ++k) {
      if (s.remote[k] < -WPAD_ACC_MAX || s.remote[k] > WPAD_ACC_MAX || s.nunchuk[k] < -WPAD_ACC_MAX ||
          s.nunchuk[k] > WPAD_ACC_MAX)
        return Fail(error, "sample " + std::to_string(i) + " has an acceleration outside +-" +
                               std::to_string(WPAD_ACC_MAX));
    }
    p += kMotionClipSampleSize;
  }
  *out = std::move(clip);
  return true;
}

bool LoadMotionClipFile(const std::string& path, MotionClip* out, std::string* error) {
  // Only plain files: a device or a pipe named by a script could block for ever.
  std::error_code code;
  // The error_code overload gives false instead of throwing, so a missing path ends here too.
  if (!std::filesystem::is_regular_file(path, code)) return Fail(error, "cannot open " + path + " (not a file)");
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(error, "cannot open " + path);
  constexpr size_t kMaxBytes = kMotionClipHeaderSize + size_t{kMotionClipMaxSamples} * kMotionClipSampleSize;
  std::vector<u8> bytes;
  char buffer[65536];
  while (file) {
    file.read(buffer, sizeof buffer);
    // The last read usually comes up short and sets the fail state, yet gcount still tells how
    // many bytes arrived; they must be kept before the loop tests the stream.
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    // Checked per block, so an oversized file costs at most one buffer beyond the cap.
    if (bytes.size() > kMaxBytes) return Fail(error, path + " is too large for a motion clip");
  }
  std::string message;
  if (!ReadMotionClip(bytes.data(), bytes.size(), out, &message)) return Fail(error, path + ": " + message);
  return true;
}

}  // namespace console::host

/*
 * Reads a RIFF WAVE image from memory into one 16-bit sample vector per channel, and builds such
 * an image back from those vectors. ParseWav walks the chunk list once, takes the layout from the
 * format chunk and splits the interleaved samples at the first data chunk it meets. WriteWav
 * interleaves them again behind a 44-byte header. Both move numbers through the little-endian
 * helpers, so the host's byte order does not matter.
 */
#include "writers/wav_file.h"

#include <cstring>

namespace quillmoor::writers {

namespace {

// Starts at the last byte, so the first one ends up lowest: 44 AC 00 00 gives 0xAC44, 44100.
std::uint32_t LE(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void PutLE(std::vector<std::uint8_t>& out, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool ParseWav(const std::vector<std::uint8_t>& b, WavData* out, std::string* error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF WAVE file";
    return false;
  }
  int channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = LE(b.data() + at + 4, 4);
    const std::size_t body = at + 8;
    // body is at most b.size() here, so the subtraction cannot wrap, as adding a huge size could.
    if (size > b.size() - body) {
      *error = "a chunk runs past the end of the file";
      return false;
    }
    // The last read ends at body + 16, hence the size test.
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      const std::uint32_t format = LE(b.data() + body, 2);
      channels = static_cast<int>(LE(b.data() + body + 2, 2));
      out->samplerate = static_cast<int>(LE(b.data() + body + 4, 4));
      bits = static_cast<int>(LE(b.data() + body + 14, 2));
      if ((format != 1 && format != 0xFFFE) || bits != 16 || channels < 1 || channels > 6 || out->samplerate <= 0) {
        *error = "only 16-bit PCM of 1 to 6 channels is taken";
        return false;
      }
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      if (channels == 0) {
        *error = "the data chunk comes before the format chunk";
        return false;
      }
      // The division drops a trailing partial frame: 10 bytes of stereo give 2 frames.
      const std::size_t frames = size / (2u * static_cast<std::uint32_t>(channels));
      out->channels.assign(static_cast<std::size_t>(channels), std::vector<std::int16_t>(frames));
      for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
          out->channels[static_cast<std::size_t>(c)][i] =
              static_cast<std::int16_t>(LE(b.data() + body + 2 * (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)), 2));
      return true;
    }
    // Chunks start on even offsets; a 5-byte body is followed by one pad byte its size leaves out.
    at = body + size + (size & 1u);
  }
  *error = "no data chunk";
  return false;
}

std::vector<std::uint8_t> WriteWav(const WavData& wav) {
  const std::uint32_t channels = static_cast<std::uint32_t>(wav.channels.size());
  // The first channel sets the length, so the others must hold at least as many samples.
  const std::uint32_t frames = channels ? static_cast<std::uint32_t>(wav.channels[0].size()) : 0;
  const std::uint32_t data = frames * channels * 2;
  std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
  // 36 is "WAVE" (4), the format chunk (24) and the data chunk's header (8).
  PutLE(out, 36 + data, 4);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);
  PutLE(out, channels, 2);
  PutLE(out, static_cast<std::uint32_t>(wav.samplerate), 4);
  PutLE(out, static_cast<std::uint32_t>(wav.samplerate) * channels * 2, 4);
  PutLE(out, channels * 2, 2);
  PutLE(out, 16, 2);
  for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
  PutLE(out, data, 4);
  for (std::uint32_t i = 0; i < frames; ++i)
    for (std::uint32_t c = 0; c < channels; ++c) PutLE(out, static_cast<std::uint16_t>(wav.channels[c][i]), 2);
  return out;
}

}  // namespace quillmoor::writers

#pragma once
// The project's VORNE speech encoder (bitstream in src/sound/vorne_format.h):
// 432-sample frames, Schur reflection coefficients mapped to the nearest
// table entry, a long-term predictor searched over lags 108 to 363 with a
// 4-bit gain, a step index from the residual's RMS and the two-state
// excitation code, in mode 0 or 1; codec version 1 framing with markers and
// optional PCM patches where the coded frame strays too far from its source.
// The encoder runs the library's decoder on its own output, so its filter
// memories are the decoder's.
#include <cstdint>
#include <vector>

#include "writers/sound_stream_writer.h"

namespace quillmoor::writers {

struct VorneEncodeOptions {
  int mode = 0;           // 0: every excitation position coded; 1: every second
  int codecVersion = 1;   // 1: markers, byte-aligned frames, PCM patches
  int thresholdCode = 0;  // voicing threshold 32 - code
  int stepBase = 0;       // first step 8 x (base + 1)
  int growth = 60;        // steps grow by 1.04 + 0.001 x growth
  float stepScale = 0.6f;  // excitation step against the residual's RMS
  bool pcmPatches = false;
  int patchThreshold = 3000;  // error that makes a sample part of a patch
  // Frames per segment (0: one segment); every segment after the first
  // continues the first's stream (no header, filter memories kept).
  std::uint32_t framesPerSegment = 0;
};

struct VorneEncoded {
  // Each segment is a stream from its first byte (with the header in the
  // first), ready for a Feed; `frames` gives its samples.
  std::vector<std::vector<std::uint8_t>> segments;
  std::vector<std::uint32_t> frames;
  std::uint32_t patches = 0;  // PCM patches written
};

VorneEncoded EncodeVorne(const std::vector<std::int16_t>& samples, const VorneEncodeOptions& options);

// Stream packets of the segments (each behind the packet's skipped first byte).
std::vector<SoundStreamPacket> VorneStreamPackets(const VorneEncoded& encoded);

// Bits written least-significant first, as the decoder reads them.
class VorneBitWriter {
 public:
  void Put(std::uint32_t value, int bits);
  void PutCode(const char* bits);  // '0' and '1' in stream order
  void Align();
  void Append(const VorneBitWriter& other);
  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  std::size_t BitCount() const { return bits_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
};

}  // namespace quillmoor::writers

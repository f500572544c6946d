#pragma once
// KZLayer3 data (framing in src/sound/kzlayer3_format.h) from libmp3lame:
// MPEG layer III frames encoded without the bit reservoir, repacked granule
// by granule into records; and the reverse, which rebuilds standard frames
// from records for reference decoders.
#include <cstdint>
#include <string>
#include <vector>

#include "writers/sound_stream_writer.h"

namespace quillmoor::writers {

struct KzLayer3Encoded {
  std::vector<std::uint8_t> mp3;      // the encoder's own frames
  std::vector<std::uint8_t> records;  // the repacked records, back to back
  std::vector<std::size_t> recordOffsets;  // where each record starts
  int channels = 0;
  int samplerate = 0;
  std::uint32_t frames = 0;  // source samples per channel
};

// Encodes 1 or 2 channels (equal lengths) at a bit rate in kbit/s. Silent
// records are added where the encoder's frames do not cover the source and
// the decoder's latency.
bool EncodeKzLayer3(const std::vector<std::vector<std::int16_t>>& channels, int samplerate, int kbps,
                    KzLayer3Encoded* out, std::string* error);

// Standard frames to records; `offsets` gets where each record starts.
bool RepackMp3ToKzLayer3(const std::vector<std::uint8_t>& mp3, std::vector<std::uint8_t>* records,
                         std::vector<std::size_t>* offsets, std::string* error);
// Records (without PCM patches) back to standard frames.
bool RepackKzLayer3ToMp3(const std::vector<std::uint8_t>& records, std::vector<std::uint8_t>* mp3, std::string* error);

// Stream packets of whole records: the first hands out its samples less the
// latency, every later one all of its records' samples, the last the rest.
std::vector<SoundStreamPacket> KzLayer3StreamPackets(const KzLayer3Encoded& encoded, std::size_t recordsPerPacket);

}  // namespace quillmoor::writers

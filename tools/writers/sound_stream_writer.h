#pragma once
// Sound stream files (layout in src/sound/stream_format.h): one header chunk
// describing the sound in native ("PT") or generic ("GSTR") tagged form, data
// chunks of whole packets and the end chunk. Packets come from the codecs'
// own writers (PCM16 below; VORNE and KZLayer3 in their encoders).
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

// One data chunk: `frames` sample frames and each channel's coded bytes.
// Channels whose bytes are identical are stored once (the KZLayer3 pair
// shares one frame stream).
struct SoundStreamPacket {
  std::uint32_t frames = 0;
  std::vector<std::vector<std::uint8_t>> channels;
};

struct SoundStreamHeader {
  enum class Form { Native, Generic };
  Form form = Form::Native;
  std::int32_t samplerep = 7;        // tag 160
  std::int32_t channels = 1;         // tag 130
  std::int32_t samplerate = 32000;   // tag 132 (16-bit)
  std::uint32_t totalframes = 0;     // tag 133; 0: the sum of the packets' frames
  std::int32_t platformver = -1;     // tag 128 in native form; -1: not written
  std::int32_t rendermode = -1;      // tag 140 in native form (0x0004 main processor); -1: not written
  std::vector<std::vector<std::uint8_t>> userData;  // tag 20 each
};

struct SoundStreamDesc {
  SoundStreamHeader header;
  std::vector<SoundStreamPacket> packets;
  // No chunk may be larger than the streamer's read block (2048 bytes for
  // the smallest buffers).
  std::uint32_t maxChunkBytes = 2048;
};

// The bytes of the header chunk's patch alone.
std::vector<std::uint8_t> WriteSoundStreamPatch(const SoundStreamHeader& header, std::uint32_t totalframes);

// Writes the stream; false with a message when a packet does not fit a chunk
// or the description is inconsistent (channel counts, empty channels).
bool WriteSoundStream(const SoundStreamDesc& desc, std::vector<std::uint8_t>* out, std::string* error);

// The largest number of PCM16 frames per channel that fits one data chunk.
std::uint32_t Pcm16FramesPerChunk(int channels, std::uint32_t maxChunkBytes);

// PCM16 packets (big-endian samples) of at most `framesPerPacket` frames.
std::vector<SoundStreamPacket> Pcm16StreamPackets(const std::vector<std::vector<std::int16_t>>& channels,
                                                  std::uint32_t framesPerPacket);

}  // namespace quillmoor::writers

/*
 * Serialises a sound stream as a header chunk, one data chunk for each packet and an empty end
 * chunk. WriteSoundStream checks the description, has WriteSoundStreamPatch build the tagged
 * header, then lays out the channel data of each packet and refuses a chunk above maxChunkBytes.
 * The small helpers append to one growing byte vector; values are big-endian, except for the chunk
 * size, which is little-endian. Pcm16FramesPerChunk and Pcm16StreamPackets prepare uncompressed
 * packets that suit these limits.
 */
#include "writers/sound_stream_writer.h"

#include <algorithm>

#include "foundation/endian.h"
#include "sound/bank_format.h"
#include "sound/stream_format.h"

namespace quillmoor::writers {

namespace {

namespace B = snd_bank;
namespace S = snd_stream;
using Bytes = std::vector<std::uint8_t>;

// Grows the vector first and takes the pointer afterwards, since resize may move the data.
// Put(out, 0x1234, 2) appends 12 34.
void Put(Bytes& out, std::uint32_t value, int n) {
  out.resize(out.size() + static_cast<std::size_t>(n));
  KZ::Endian::big_put(out.data() + out.size() - static_cast<std::size_t>(n), value, n);
}

// Overwrites four bytes that must already exist, lowest byte first: 0x800 becomes 00 08 00 00.
void PutLE32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A tag of a fixed payload width, big-endian.
void Tag(Bytes& out, std::uint8_t tag, std::uint32_t value, int width) {
  out.push_back(tag);
  out.push_back(static_cast<std::uint8_t>(width));
  Put(out, value, width);
}

// A length equal to kSizeEscape must take the long form too, or a reader would mistake the length
// byte for the escape. The long form is the escape byte followed by four length bytes.
void TagBytes(Bytes& out, std::uint8_t tag, const Bytes& bytes) {
  out.push_back(tag);
  if (bytes.size() >= B::kSizeEscape) {
    out.push_back(B::kSizeEscape);
    Put(out, static_cast<std::uint32_t>(bytes.size()), 4);
  } else {
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The size field counts the chunk head as well as the payload, so adding it to the start of a
// chunk gives the start of the next.
void Chunk(Bytes& out, std::uint32_t id, const Bytes& payload) {
  const std::size_t at = out.size();
  Put(out, id, 4);
  out.resize(out.size() + 4);
  PutLE32(out, at + 4, static_cast<std::uint32_t>(payload.size() + S::kChunkHeadBytes));
  out.insert(out.end(), payload.begin(), payload.end());
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::uint32_t Align4(std::uint32_t n) { return (n + 3u) & ~3u; }

}  // namespace

// The two forms differ only in their opening: the revision and render mode tags exist in the
// native form alone, and a negative value leaves them out. A generic patch without user data takes
// 8 + 3 + 3 + 4 + 6 + 1 = 25 bytes. Padding is left to WriteSoundStream.
Bytes WriteSoundStreamPatch(const SoundStreamHeader& header, std::uint32_t totalframes) {
  Bytes p;
  if (header.form == SoundStreamHeader::Form::Generic) {
    p = {'G', 'S', 'T', 'R', S::kGenericMajor, S::kGenericMinor, S::kGenericPatch, 0};
  } else {
    p = {'P', 'T', 0, 0};
    if (header.platformver >= 0) Tag(p, B::kPlatformVer, static_cast<std::uint32_t>(header.platformver), 1);
    if (header.rendermode >= 0) Tag(p, B::kRenderMode, static_cast<std::uint32_t>(header.rendermode), 2);
  }
  Tag(p, B::kSampleRep, static_cast<std::uint32_t>(header.samplerep), 1);
  Tag(p, B::kNumChan, static_cast<std::uint32_t>(header.channels), 1);
  Tag(p, B::kSampleRate, static_cast<std::uint32_t>(header.samplerate), 2);
  Tag(p, B::kTotalFrames, totalframes, 4);
  for (const Bytes& u : header.userData) TagBytes(p, B::kUserData, u);
  p.push_back(B::kTagEndPatch);
  return p;
}

// On failure *out may hold the chunks written so far, so callers should use it only when the
// result is true.
bool WriteSoundStream(const SoundStreamDesc& desc, Bytes* out, std::string* error) {
  const SoundStreamHeader& h = desc.header;
  if (h.channels < 1 || h.channels > S::kMaxChannels) {
    *error = "a stream has 1 to 6 channels, not " + std::to_string(h.channels);
    return false;
  }
  if (h.samplerate <= 0 || h.samplerate > 0xFFFF) {
    *error = "sample rate " + std::to_string(h.samplerate) + " does not fit 16 bits";
    return false;
  }
  std::uint64_t frames = 0;
  for (const SoundStreamPacket& packet : desc.packets) frames += packet.frames;
  // A total given in the header wins over the sum of the packets; 0 means that it is to be
  // counted.
  const std::uint32_t total = h.totalframes ? h.totalframes : static_cast<std::uint32_t>(frames);

  out->clear();
  const Bytes patch = WriteSoundStreamPatch(h, total);
  // The pad tags follow the end tag and bring the whole chunk, head included, to a multiple of 4.
  Bytes headerPayload(patch);
  while ((headerPayload.size() + S::kChunkHeadBytes) % 4) headerPayload.push_back(B::kTagPad);
  if (headerPayload.size() + S::kChunkHeadBytes > desc.maxChunkBytes) {
    *error = "the header chunk is larger than " + std::to_string(desc.maxChunkBytes) + " bytes";
    return false;
  }
  Chunk(*out, S::kHeaderId, headerPayload);

  for (std::size_t n = 0; n < desc.packets.size(); ++n) {
    const SoundStreamPacket& packet = desc.packets[n];
    if (packet.channels.size() != static_cast<std::size_t>(h.channels)) {
      *error = "packet " + std::to_string(n) + " has " + std::to_string(packet.channels.size()) +
               " channels, the header " + std::to_string(h.channels);
      return false;
    }
    Bytes body;  // channel data, offsets counted from its start
    std::vector<std::uint32_t> offsets(static_cast<std::size_t>(h.channels));
    for (int c = 0; c < h.channels; ++c) {
      const Bytes& data = packet.channels[static_cast<std::size_t>(c)];
      // Looks for an earlier channel with the same bytes. A match shares its offset and adds no
      // data, so a stereo packet with equal channels takes the room of one.
      int same = -1;
      for (int e = 0; e < c && same < 0; ++e)
        if (packet.channels[static_cast<std::size_t>(e)] == data) same = e;
      if (same >= 0) {
        offsets[static_cast<std::size_t>(c)] = offsets[static_cast<std::size_t>(same)];
        continue;
      }
      offsets[static_cast<std::size_t>(c)] = static_cast<std::uint32_t>(body.size());
      body.insert(body.end(), data.begin(), data.end());
      // Padding after each channel keeps the next offset a multiple of 4: two different channels
      // of 6 bytes start at 0 and 8.
      body.resize(Align4(static_cast<std::uint32_t>(body.size())), 0);
    }
    Bytes chunk;
    Put(chunk, packet.frames, 4);
    for (std::uint32_t o : offsets) Put(chunk, o, 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    // Tested before anything of this packet goes into *out. Callers that can make smaller packets
    // rely on this failure to try again.
    if (chunk.size() + S::kChunkHeadBytes > desc.maxChunkBytes) {
      *error = "packet " + std::to_string(n) + " needs a chunk of " + std::to_string(chunk.size() + S::kChunkHeadBytes) +
               " bytes, over the " + std::to_string(desc.maxChunkBytes) + " of a read block";
      return false;
    }
    Chunk(*out, S::kDataId, chunk);
  }
  Chunk(*out, S::kEndId, {});
  return true;
}

// Returns 0 when there is no room for data, and Pcm16StreamPackets then makes no packets. With
// 2028 bytes of room and two channels, 2028 / 4 = 507 is rounded down to 506 frames, or 1012 bytes
// a channel, which needs no padding.
std::uint32_t Pcm16FramesPerChunk(int channels, std::uint32_t maxChunkBytes) {
  channels = std::max(channels, 1);
  const std::uint32_t head = S::DataStart(channels);
  const std::uint32_t room = maxChunkBytes > head ? maxChunkBytes - head : 0;
  // Each channel's data is padded to 4 bytes: whole pairs of samples.
  return (room / (2u * static_cast<std::uint32_t>(channels))) & ~1u;
}

// Every channel must be at least as long as the first, whose length sets the frame count.
std::vector<SoundStreamPacket> Pcm16StreamPackets(const std::vector<std::vector<std::int16_t>>& channels,
                                                  std::uint32_t framesPerPacket) {
  std::vector<SoundStreamPacket> packets;
  if (channels.empty() || framesPerPacket == 0) return packets;
  const std::size_t frames = channels[0].size();
  for (std::size_t at = 0; at < frames; at += framesPerPacket) {
    // The last packet takes what is left: 1000 frames at 506 a packet give 506 and 494.
    const std::size_t n = std::min<std::size_t>(framesPerPacket, frames - at);
    SoundStreamPacket packet;
    packet.frames = static_cast<std::uint32_t>(n);
    for (const auto& channel : channels) {
      Bytes data;
      // The cast keeps the two's complement bits, so -1 is stored as FF FF.
      for (std::size_t i = 0; i < n; ++i) Put(data, static_cast<std::uint16_t>(channel[at + i]), 2);
      packet.channels.push_back(std::move(data));
    }
    packets.push_back(std::move(packet));
  }
  return packets;
}

}  // namespace quillmoor::writers

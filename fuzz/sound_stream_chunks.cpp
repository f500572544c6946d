// Fuzz target for the sound stream chunk checks: a stream file is walked as
// the stream service takes chunks; every header the check accepts is
// described, every data chunk it accepts must hold its channels' data, and
// VORNE packets are decoded within their chunk.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/snd_internal.h"
#include "sound/stream_channel.h"
#include "sound/stream_format.h"
#include "sound/vorne.h"
#include "fuzz_check.h"

namespace {

namespace S = snd_stream;

// The first byte is widened before its shift: as an int, a value of 0x80 or more moved up by 24
// would reach the sign bit. The bytes 00 00 01 02 give 258.
std::uint32_t BE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SNDSAMPLEFORMAT format{};
  std::int32_t platformver = 2;
  Snd::CMTBLKDecf vorne;
  bool first = true;
  // The subtraction cannot wrap, because at only grows by a chunkSize already held to size - at.
  for (std::size_t at = 0; size - at >= 8;) {
    // The chunk size is little-endian, unlike the frame count and channel offsets, which go
    // through BE32.
    const std::uint32_t chunkSize = data[at + 4] | (data[at + 5] << 8) | (data[at + 6] << 16) | (std::uint32_t{data[at + 7]} << 24);
    // The lower bound also guarantees progress: a size of 0 would leave at unchanged and loop
    // forever.
    if (chunkSize < 8 || chunkSize > size - at) break;
    // Each chunk on the heap alone, as the streamer hands it over.
    std::vector<std::uint8_t> chunk(data + at, data + at + chunkSize);
    at += chunkSize;
    const StreamChunkKind kind = SNDSTRMI_checkchunk(chunk.data(), chunkSize, &format);
    if (kind == StreamChunkKind::End) break;
    if (kind == StreamChunkKind::Header) {
      SNDSAMPLEATTR attr;
      SNDSAMPLEDESC desc;
      unsigned char generic = 0;
      SNDI_patchtohdr(chunk.data(), chunk.data() + S::kPatchOffset, &format, &attr, &desc, &generic);
      Check(format.channels >= 1 && format.channels <= 6 && format.samplerate > 0);
      for (int u = 0; u < 4; ++u)
        if (attr.puserdata[u])
          Check(static_cast<const std::uint8_t*>(attr.puserdata[u]) >= chunk.data() &&
                static_cast<const std::uint8_t*>(attr.puserdata[u]) + attr.userdatasize[u] <= chunk.data() + chunkSize);
      platformver = attr.platformver;
      // The next chunk decoded after a header starts with doWholeInit at 1; later ones continue
      // from the state kept in vorne.
      first = true;
      continue;
    }
    if (kind != StreamChunkKind::Data) continue;
    const std::uint32_t frames = BE32(chunk.data() + S::kFramesOffset);
    if (frames == 0) continue;
    const std::uint32_t start = S::DataStart(format.channels);
    for (int c = 0; c < format.channels; ++c) {
      // Held in 64 bits so that start + off cannot wrap, even for an offset of 0xFFFFFFFF.
      const std::uint64_t off = BE32(chunk.data() + S::kChannelOffsetsOffset + 4 * c);
      Check(start + off < chunkSize);
      // Two bytes per frame: with start + off at 64 and 100 frames, the chunk needs at least 264
      // bytes.
      if (format.samplerep == S::kRepPcm16) Check(start + off + 2ull * frames <= chunkSize);
    }
    // The frame limit bounds the output buffer and the decoding time per chunk.
    if ((format.samplerep == S::kRepVorne || format.samplerep == S::kRepVorneB) && frames <= 20000) {
      // Only the first channel is decoded. The loop above proved that p lies inside the chunk, so
      // the length left after skipping one byte is never negative.
      const std::uint8_t* p = chunk.data() + start + BE32(chunk.data() + S::kChannelOffsetsOffset);
      Snd::MTFSTATE st = vorne.GetState();
      st.doWholeInit = first ? 1 : 0;
      vorne.SetState(&st, 0);
      vorne.SetCodecVersion(platformver > 2 ? 1 : 0);
      vorne.Feed(p + 1, static_cast<std::int32_t>(chunk.data() + chunkSize - p - 1), static_cast<std::int32_t>(frames));
      std::vector<float> out(frames);
      float* q = out.data();
      Check(vorne.Decode(&q, static_cast<std::int32_t>(frames)) == static_cast<std::int32_t>(frames));
      first = false;
    }
  }
  return 0;
}

// qmtool sndstream: sound stream files (".snd" streams of SCHl, SCDl and SCEl
// chunks).
//   build DESC OUT       writes the stream a description gives
//                        (writers/sound_stream_description.h)
//   dump FILE            prints every chunk: the header's patch tags, each
//                        data chunk's frame count and channel offsets
//   decode FILE OUT.wav  decodes the stream alone, without the mixer
//                        (PCM16, VORNE and KZLayer3)
//   samples STREAMDIR VORNEDIR
//                        writes the fuzz seeds of the stream chunk reader
//                        and the VORNE decoder
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "qmtool/command.h"
#include "sound/bank_format.h"
#include "sound/snd_internal.h"
#include "sound/stream_channel.h"
#include "sound/kzlayer3.h"
#include "sound/kzxa.h"
#include "sound/stream_format.h"
#include "sound/vorne.h"
#include "writers/sound_stream_description.h"
#include "writers/sound_stream_writer.h"
#include "writers/vorne_encoder.h"
#include "writers/wav_file.h"

namespace {

namespace W = quillmoor::writers;
namespace S = snd_stream;
namespace B = snd_bank;
using Bytes = std::vector<std::uint8_t>;
constexpr const char* kCmd = "sndstream";

// The stream mixes byte orders: chunk ids, frame counts and channel offsets are read big-endian,
// while the chunk size at byte 4 is little-endian.
std::uint32_t BE32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
std::uint32_t LE32(const std::uint8_t* p) { return KZ::Endian::little_get(p, 4); }

// Labels for printing only. An id outside the three known ones shows as "other", and whether the
// walk goes on is decided by SNDSTRMI_checkchunk.
const char* Id(std::uint32_t id) {
  switch (id) {
    case S::kHeaderId: return "SCHl header";
    case S::kDataId: return "SCDl data";
    case S::kEndId: return "SCEl end";
    default: return "other";
  }
}

// What the header chunk leaves behind for the data chunks after it. One object is kept for the
// whole walk, so the decode callback can read the format while the walk is still running.
struct Walked {
  SNDSAMPLEFORMAT format{};
  // Holds until a header chunk is read. Decode takes values above 2 as VORNE codec version 1, so
  // this default selects version 0.
  std::int32_t platformver = 2;
  std::int32_t totalframes = 0;
};

// Walks the chunks with the library's checks; calls `onData` for each data
// chunk. A damaged chunk ends the walk with the reason.
template <typename OnData>
bool Walk(Bytes& b, Walked* w, bool print, OnData onData, std::string* error) {
  std::size_t at = 0;
  for (int n = 0; at < b.size(); ++n) {
    // A chunk needs 8 bytes for its id and size. The subtraction cannot wrap because the loop
    // condition keeps `at` below the file size.
    if (b.size() - at < 8) {
      *error = "chunk " + std::to_string(n) + " at byte " + std::to_string(at) + " is cut short";
      return false;
    }
    std::uint8_t* c = b.data() + at;
    const std::uint32_t size = LE32(c + 4);
    // The size counts the chunk's own 8 header bytes, so a smaller value is damage, and a size of
    // 0 would keep the loop on the same chunk forever. Comparing with the bytes left avoids an
    // overflowing sum: in a 100-byte file at byte 60, a size of 48 fails because only 40 remain.
    if (size < 8 || size > b.size() - at) {
      *error = "chunk " + std::to_string(n) + " at byte " + std::to_string(at) + " has size " + std::to_string(size) +
               ", which does not fit the file";
      return false;
    }
    const std::uint32_t id = BE32(c);
    if (print) std::printf("chunk %d at %zu: %s (0x%08X), size %u\n", n, at, Id(id), id, size);
    // Must come before the fields below are read: the frame count and channel offsets are taken
    // from the chunk without another bounds test in this function.
    const StreamChunkKind kind = SNDSTRMI_checkchunk(c, size, &w->format);
    if (kind == StreamChunkKind::Bad) {
      *error = "chunk " + std::to_string(n) + " (" + Id(id) + ") does not fit its " + std::to_string(size) +
               " bytes or describes no playable sound";
      return false;
    }
    if (kind == StreamChunkKind::Header) {
      SNDSAMPLEATTR attr;
      SNDSAMPLEDESC desc;
      unsigned char generic = 0;
      // Fills the format that later data chunks are read with, so a data chunk is interpreted by
      // the last header before it. `generic` reports which of the two header forms was found and
      // picks the fields printed below.
      SNDI_patchtohdr(c, c + S::kPatchOffset, &w->format, &attr, &desc, &generic);
      w->platformver = attr.platformver;
      w->totalframes = desc.totalframes;
      if (print) {
        const std::uint8_t* patch = c + S::kPatchOffset;
        std::printf("  form %s\n", generic ? "GSTR" : "PT");
        if (generic)
          std::printf("  MajorVersion %u\n  MinorVersion %u\n  PatchVersion %u\n", patch[4], patch[5], patch[6]);
        else
          std::printf("  platform %u\n  flags 0x%02X\n", patch[2], patch[3]);
        std::printf("  samplerep %d\n  channels %d\n  samplerate %d\n  totalframes %d\n  platformver %d\n  rendermode %d (0x%04X)\n",
                    w->format.samplerep, w->format.channels, w->format.samplerate, desc.totalframes, attr.platformver,
                    attr.rendermode, static_cast<unsigned>(attr.rendermode));
        std::printf("  priority %d\n  fxlevel0 %d\n  bendrange %d\n  detune %d\n  vol %d\n  pan %d\n", attr.priority,
                    attr.fxlevel0, attr.bendrange, attr.detune, attr.vol, attr.pan);
        for (int i = 0; i < w->format.channels && i < B::kMaxChannels; ++i) {
          std::printf("  channel %d azimuth %u (0x%04X)", i, attr.azimuth[i], attr.azimuth[i]);
          // Main-processor data: the header's sample offset; hardware data: the
          // address the description takes from the hardware word (the generic
          // form carries neither).
          const auto at = reinterpret_cast<std::uintptr_t>(desc.psamples[i]);
          // For main-processor data the pointer lies relative to the chunk in memory, so
          // subtracting the chunk's address turns it back into an offset that does not change from
          // run to run.
          if (!generic && ((attr.rendermode & B::kRenderMain) || attr.rendermode == 0))
            std::printf(" sampleoffset %lld", static_cast<long long>(at - reinterpret_cast<std::uintptr_t>(c)));
          else if (at)
            std::printf(" psamples 0x%08llX", static_cast<unsigned long long>(at));
          std::printf(" tsdatasize %d\n", attr.tsdatasize[i]);
        }
        for (int u = 0; u < 4; ++u)
          if (attr.puserdata[u]) std::printf("  userdata %d: %d bytes\n", u, attr.userdatasize[u]);
      }
      // Done whether or not the header was printed, since the patch call runs in both cases and
      // `attr` goes out of scope here.
      for (int i = 0; i < 6; ++i) SNDMEMI_free(attr.ptsdata[i]);
    } else if (kind == StreamChunkKind::Data) {
      // A data chunk with zero frames is still printed but not handed to `onData`, so callbacks
      // can count on at least one frame.
      const std::uint32_t frames = BE32(c + S::kFramesOffset);
      if (print) {
        std::printf("  frames %u\n", frames);
        for (int i = 0; i < w->format.channels; ++i)
          std::printf("  channel %d offset %u\n", i, BE32(c + S::kChannelOffsetsOffset + 4 * i));
      }
      if (frames) onData(c, size, frames);
    }
    // The end chunk finishes the walk successfully at once; bytes after it are not looked at.
    if (kind == StreamChunkKind::End) return true;
    at += size;
  }
  *error = "the stream has no end chunk";
  // Also the result for an empty file, where the loop body does not run at all.
  return false;
}

int Build(int argc, char** argv) {
  if (argc != 4) return qmtool::Fail(kCmd, "usage: sndstream build DESC OUT");
  Bytes text;
  if (!qmtool::ReadFile(kCmd, argv[2], &text)) return 1;
  Bytes out;
  std::string error;
  // The description's own folder is passed as the base folder: "a/b.txt" gives "a", while a bare
  // "b.txt" has an empty parent and becomes ".".
  const std::string base = std::filesystem::path(argv[2]).parent_path().string();
  if (!W::BuildSoundStream(std::string(text.begin(), text.end()), base.empty() ? "." : base, &out, &error))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  if (!qmtool::WriteFile(kCmd, argv[3], out.data(), out.size())) return 1;
  std::printf("%s: %zu bytes\n", argv[3], out.size());
  return 0;
}

int Dump(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: sndstream dump FILE");
  Bytes b;
  if (!qmtool::ReadFile(kCmd, argv[2], &b)) return 1;
  Walked w;
  std::string error;
  // The walk does the printing itself, so the callback is empty. For a damaged file the chunks
  // before the damage are already printed when the error is reported.
  if (!Walk(b, &w, true, [](std::uint8_t*, std::uint32_t, std::uint32_t) {}, &error))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  return 0;
}

// Samples from all data chunks gather in `wav`, and the output file is written only after the walk
// has reached the end chunk without error.
int Decode(int argc, char** argv) {
  if (argc != 4) return qmtool::Fail(kCmd, "usage: sndstream decode FILE OUT.wav");
  Bytes b;
  if (!qmtool::ReadFile(kCmd, argv[2], &b)) return 1;
  Walked w;
  W::WavData wav;
  // Both decoders live outside the callback because their state has to carry over from one data
  // chunk to the next.
  Snd::CMTBLKDecf vorne;
  // The KZLayer3 decoder allocates through the sub-library's hooks, which
  // only the mixer sets.
  if (!Snd::LUMETHNew) {
    // The two hooks are set as a pair so that blocks from calloc are released with free. Blocks
    // are handed out zeroed.
    Snd::LUMETHSetNew([](std::int32_t size) { return std::calloc(1, static_cast<std::size_t>(size)); });
    Snd::LUMETHSetDelete([](void* p) { std::free(p); });
  }
  Snd::CKZLayer3DecF kzlayer3;
  // `first` marks the first data chunk with frames, when decoder state is started afresh.
  // `unsupported` is a flag because the callback returns nothing and cannot stop the walk; it is
  // reported afterwards.
  bool first = true, unsupported = false;
  std::string error;
  const bool ok = Walk(b, &w, false, [&](std::uint8_t* c, std::uint32_t, std::uint32_t frames) {
    const int channels = w.format.channels;
    // Sized here and not earlier because the channel count is known only once the header chunk has
    // been read.
    if (wav.channels.empty()) wav.channels.resize(static_cast<std::size_t>(channels));
    // Channel offsets count from DataStart, not from the start of the chunk. The compressed
    // formats below use only the first channel's offset and take the bytes from there to the
    // chunk's end.
    const std::uint8_t* data0 = c + S::DataStart(channels) + BE32(c + S::kChannelOffsetsOffset);
    const std::uint8_t* end = c + LE32(c + 4);
    if (w.format.samplerep == S::kRepPcm16) {
      for (int ch = 0; ch < channels; ++ch) {
        // PCM16 keeps each channel's samples together at its own offset, as big-endian 16-bit
        // values: bytes FF 38 are 0xFF38, which is -200.
        const std::uint8_t* p = c + S::DataStart(channels) + BE32(c + S::kChannelOffsetsOffset + 4 * ch);
        for (std::uint32_t i = 0; i < frames; ++i)
          wav.channels[static_cast<std::size_t>(ch)].push_back(static_cast<std::int16_t>(KZ::Endian::big_get(p + 2 * i, 2)));
      }
    } else if (w.format.samplerep == S::kRepVorne || w.format.samplerep == S::kRepVorneB) {
      const bool v1 = w.platformver > 2;
      // The state is read, changed and written back so that its other fields survive between
      // chunks. The whole init is requested for the first chunk only; asking for it again would
      // drop what the decoder carries over.
      Snd::MTFSTATE st = vorne.GetState();
      if (first && v1) st.bufframes = 0;
      st.doWholeInit = first ? 1 : 0;
      vorne.SetState(&st, 0);
      vorne.SetCodecVersion(v1 ? 1 : 0);
      // The first byte of the channel data is not fed to the decoder, so the start moves up by one
      // and the length shrinks by one.
      vorne.Feed(data0 + 1, static_cast<std::int32_t>(end - data0 - 1), static_cast<std::int32_t>(frames));
      std::vector<float> out(frames);
      float* p = out.data();
      // The decoder can return fewer frames than asked for; only the `got` samples are appended,
      // not the zeros left in the rest of the buffer.
      const std::int32_t got = vorne.Decode(&p, static_cast<std::int32_t>(frames));
      for (std::int32_t i = 0; i < got; ++i) {
        const float v = out[static_cast<std::size_t>(i)];
        // Clamped before the cast, since a value outside 16 bits would otherwise wrap to the wrong
        // sign: 40000.0 becomes 32767. Values in range are rounded, so -1.5 becomes -2.
        wav.channels[0].push_back(static_cast<std::int16_t>(v > 32767.f ? 32767 : v < -32768.f ? -32768 : static_cast<int>(std::lround(v))));
      }
    } else if (w.format.samplerep == S::kRepKzLayer3) {
      // As the packet unpacker: one frame stream for the channels, fed chunk
      // by chunk with the chunk's frame count.
      if (first) kzlayer3.Reset();
      kzlayer3.Feed(data0, static_cast<std::int32_t>(end - data0), static_cast<std::int32_t>(frames));
      // Two output buffers are supplied even for a mono stream; the copy below takes only the
      // channels the format has.
      std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
      float* p[2] = {out[0].data(), out[1].data()};
      const std::int32_t got = kzlayer3.Decode(p, static_cast<std::int32_t>(frames));
      for (int ch = 0; ch < channels && ch < 2; ++ch)
        for (std::int32_t i = 0; i < got; ++i) {
          const float v = out[ch][static_cast<std::size_t>(i)];
          wav.channels[static_cast<std::size_t>(ch)].push_back(
              static_cast<std::int16_t>(v > 32767.f ? 32767 : v < -32768.f ? -32768 : static_cast<int>(std::lround(v))));
        }
    } else {
      unsupported = true;
    }
    // Cleared after a data chunk of whatever format, so later chunks continue the decoder's state.
    first = false;
  }, &error);
  if (!ok) return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  // Tested after `ok`, so damage in the stream is reported in preference to an unsupported format.
  if (unsupported) return qmtool::Fail(kCmd, "%s: sample representation %d is not decoded here", argv[2], w.format.samplerep);
  wav.samplerate = w.format.samplerate;
  const Bytes out = W::WriteWav(wav);
  if (!qmtool::WriteFile(kCmd, argv[3], out.data(), out.size())) return 1;
  // A stream without data frames leaves `channels` empty, and the test keeps the print from
  // indexing into it.
  std::printf("%s: %zu frames of %zu channels at %d Hz\n", argv[3], wav.channels.empty() ? 0 : wav.channels[0].size(),
              wav.channels.size(), wav.samplerate);
  return 0;
}

int Samples(int argc, char** argv) {
  if (argc != 4) return qmtool::Fail(kCmd, "usage: sndstream samples STREAMDIR VORNEDIR");
  std::string error;
  std::vector<qmtool::Seed> streams;
  const char* descs[][2] = {
      {"pcm_stereo.snd", "codec pcm16\nchannels 2\nrate 16000\ntone 440 0.1 0.4\nuserdata 1 2 3\n"},
      {"pcm_native.snd", "codec pcm16\nform native\nrate 8000\nrevision 3\ntone 300 0.2 0.5\n"},
      {"vorne_v1.snd", "codec vorne\nrate 16000\nbuzz 140 0.2 0.6\npatches\n"},
      {"vorne_v0.snd", "codec vorne\nform native\nrevision 2\nrate 11025\nmode 1\nbuzz 110 0.15 0.5\n"},
      {"kzlayer3.snd", "codec kzlayer3\nchannels 2\nrate 22050\nkbps 32\ntone 330 0.1 0.4\n"},
  };
  // The seeds come from the same writer that `build` uses, with the description text held here
  // instead of in a file. One failure ends the command before a seed is written.
  for (auto& d : descs) {
    Bytes out;
    if (!W::BuildSoundStream(d[1], ".", &out, &error)) return qmtool::Fail(kCmd, "%s: %s", d[0], error.c_str());
    streams.push_back({d[0], out});
  }
  int rc = qmtool::WriteSeeds(kCmd, argv[2], streams);
  if (rc) return rc;
  // VORNE seeds: a control byte (bit 0 codec version 1, bit 1 whole init,
  // bits 2-7 frames / 64), then the stream.
  std::vector<std::int16_t> buzz;
  // A pulse train with a period of 157 samples: three samples at 9000, then a ramp from 3 * 20 -
  // 1500 = -1440 up to 156 * 20 - 1500 = 1620, and then the jump back to 9000.
  for (int i = 0; i < 2000; ++i) buzz.push_back(static_cast<std::int16_t>((i % 157) < 3 ? 9000 : (i % 157) * 20 - 1500));
  std::vector<qmtool::Seed> vornes;
  // Bit 0 of `variant` is the codec version and bit 1 the mode, so variant 2 is version 0 with
  // mode 1. The `names` table below must keep this order.
  for (int variant = 0; variant < 4; ++variant) {
    W::VorneEncodeOptions o;
    o.codecVersion = variant & 1;
    o.mode = variant >> 1;
    o.pcmPatches = o.codecVersion == 1;
    o.patchThreshold = 1500;
    const W::VorneEncoded e = W::EncodeVorne(buzz, o);
    // 2000 / 64 is 31, which fits the six bits; 31 << 2 is 124, and with the whole-init bit the
    // byte is 0x7E for version 0 and 0x7F for version 1. The count it carries is 31 * 64 = 1984
    // frames, just under the length of the input.
    Bytes seed{static_cast<std::uint8_t>((o.codecVersion ? 1 : 0) | 2 | ((2000 / 64) << 2))};
    seed.insert(seed.end(), e.segments[0].begin(), e.segments[0].end());
    static const char* names[] = {"v0_mode0", "v1_mode0", "v0_mode1", "v1_mode1"};
    vornes.push_back({names[variant], seed});
  }
  return qmtool::WriteSeeds(kCmd, argv[3], vornes);
}

// Only the verb is matched here. Each verb checks its own argument count, so a wrong count prints
// that verb's usage and an unknown verb prints the full list.
int Run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) return Dump(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return Decode(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "samples") == 0) return Samples(argc, argv);
  return qmtool::Fail(kCmd, "usage: sndstream build DESC OUT | dump FILE | decode FILE OUT.wav | samples STREAMDIR VORNEDIR");
}

qmtool::Command command{kCmd, "build DESC OUT | dump FILE | decode FILE OUT.wav | samples STREAMDIR VORNEDIR",
                        "write, print and decode sound stream files", &Run};

}  // namespace

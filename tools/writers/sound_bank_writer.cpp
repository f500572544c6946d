/*
 * Builds a big-endian sound bank image in memory from a bank description. A first pass encodes the
 * sample data of each timbre. A second pass writes each patch as a stream of tags followed by the
 * envelope and LFO tables it refers to. Positions not yet known are written as zero words and
 * noted in side lists, then filled in after the tables and sample data have been placed. The
 * passes share per-patch, per-timbre indexes, so both must visit timbres in the same order.
 */
#include "writers/sound_bank_writer.h"

#include <algorithm>
#include <cstring>

#include "dsp_adpcm_encoder.h"
#include "sound/bank_format.h"
#include "writers/kzxa_encoder.h"
#include "writers/time_stretch_writer.h"

namespace quillmoor::writers {

namespace {

namespace B = snd_bank;

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

// Puts the value after the current end; the resize may move the buffer, so callers keep positions
// in the image and not pointers.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  Put32(out, out.size() - 4, v);
}

// A tag whose value is a signed integer, in the fewest bytes that hold it.
void TagValue(std::vector<std::uint8_t>& out, std::uint8_t tag, std::int64_t value) {
  out.push_back(tag);
  // The ranges are signed, so 200 does not fit one byte and is written as size 2 with bytes 00 C8;
  // 48000 needs size 4.
  if (value >= -128 && value <= 127) {
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(value));
  } else if (value >= -32768 && value <= 32767) {
    out.push_back(2);
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  } else {
    out.push_back(4);
    Append32(out, static_cast<std::uint32_t>(value));
  }
}

void TagBytes(std::vector<std::uint8_t>& out, std::uint8_t tag, const std::vector<std::uint8_t>& bytes) {
  out.push_back(tag);
  // A one-byte size has to stay below the escape value, so a longer payload has the escape byte
  // first and then its size in four bytes.
  if (bytes.size() >= B::kSizeEscape) {
    out.push_back(B::kSizeEscape);
    Append32(out, static_cast<std::uint32_t>(bytes.size()));
  } else {
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A zero word in a tag stream that will hold the distance to a shared table, noted until that
// table has its place.
struct Reference {
  std::size_t payload;  // position of the reference's payload in the image
  std::size_t blob;     // index into the shared blobs
};

}  // namespace

std::vector<std::uint8_t> WriteSoundBank(const SoundBankDesc& bank) {
  // Patches past the table's capacity are dropped, and every later loop uses this count, so no
  // entry is written beyond the table.
  const std::size_t count = std::min<std::size_t>(bank.patches.size(), B::kMaxPatches);
  std::vector<std::uint8_t> image(B::kHeaderBytes, 0);
  Put32(image, 0, bank.id);
  image[4] = 5;
  image[6] = static_cast<std::uint8_t>(count >> 8);
  image[7] = static_cast<std::uint8_t>(count);

  // Sample data, per timbre: channels laid one after another (the DSP reads
  // channel i at channel 0's start plus i strides), 32-byte aligned.
  struct Samples {
    std::vector<std::uint8_t> bytes;
    std::uint32_t stride = 0;
    std::vector<std::uint32_t> channelAt;  // each channel's start within bytes
    // Encoder results are kept because the tag pass needs the codebook and loop state; empty for
    // the other formats.
    std::vector<console::tools::AdpcmChannel> adpcm;
  };
  std::vector<std::vector<Samples>> samples(count);
  for (std::size_t p = 0; p < count; ++p) {
    for (const SoundTimbreDesc& t : bank.patches[p].timbres) {
      Samples s;
      const std::size_t frames = t.channels.empty() ? 0 : t.channels[0].size();
      if (t.format == SoundTimbreDesc::Format::Kzxa) {
        // One stream per channel holding its loop (format revision 2): no raw
        // block before the loop's block.
        KzxaOptions options;
        // Gives the end of the 28-frame block that holds the loop start: for loopStart 100 it is
        // 100 - 16 + 28 = 112.
        if (t.loopEnd >= 0) options.codedBefore = t.loopStart - t.loopStart % 28 + 28;
        for (const auto& ch : t.channels) {
          // KZXA streams can differ in length, so each start is recorded here and no stride is
          // used.
          s.channelAt.push_back(static_cast<std::uint32_t>(s.bytes.size()));
          const std::vector<std::uint8_t> data = EncodeKzxa(ch, options);
          s.bytes.insert(s.bytes.end(), data.begin(), data.end());
        }
      } else if (t.format == SoundTimbreDesc::Format::DspAdpcm) {
        // Each 14 frames take 8 bytes and a partial group counts as a whole one: 30 frames give 3
        // groups, a stride of 24.
        s.stride = static_cast<std::uint32_t>((frames + 13) / 14 * 8);
        for (const auto& ch : t.channels) {
          s.adpcm.push_back(console::tools::EncodeDspAdpcm(ch, t.loopEnd >= 0 ? t.loopStart : -1));
          std::vector<std::uint8_t> data = s.adpcm.back().data;
          // Brings the channel to exactly one stride, so that the next one starts where the
          // offsets computed from the stride say.
          data.resize(s.stride, 0);
          s.bytes.insert(s.bytes.end(), data.begin(), data.end());
        }
      } else {
        s.stride = static_cast<std::uint32_t>(frames * 2);
        for (const auto& ch : t.channels)
          for (std::size_t i = 0; i < frames; ++i) {
            // Channel 0 sets the length: a shorter channel is filled up with silence and a longer
            // one is cut.
            const auto v = static_cast<std::uint16_t>(i < ch.size() ? ch[i] : 0);
            s.bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            s.bytes.push_back(static_cast<std::uint8_t>(v));
          }
      }
      if (s.channelAt.empty())
        for (std::size_t c = 0; c < t.channels.size(); ++c) s.channelAt.push_back(s.stride * static_cast<std::uint32_t>(c));
      samples[p].push_back(std::move(s));
    }
  }

  // Patches with their shared data right after each patch's tag stream; the
  // sample offsets are filled in once the head's size is known.
  std::vector<Reference> references;
  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<std::size_t> blobAt;
  // A sample offset word still to be filled, with the patch, timbre and channel whose data it
  // points to.
  struct OffsetWord {
    std::size_t at;
    std::size_t patch, timbre, channel;
  };
  std::vector<OffsetWord> offsets;
  for (std::size_t p = 0; p < count; ++p) {
    const SoundPatchDesc& patch = bank.patches[p];
    // Skipping leaves the table entry at the zero it was created with, which marks the patch as
    // absent.
    if (patch.timbres.empty()) continue;
    while (image.size() % 4) image.push_back(0);
    const std::size_t start = image.size();
    const std::size_t entry = B::kPatchTableOffset + 4 * p;
    // The entry counts from its own position, not from the image start: an entry at 100 for a
    // patch at 2000 holds 1900.
    Put32(image, entry, static_cast<std::uint32_t>(start - entry));
    image.insert(image.end(), {'P', 'T', 0, 0});
    // Tables from here on belong to this patch and are written after its last tag, so they never
    // interrupt the tag stream.
    const std::size_t firstBlob = blobs.size();
    for (std::size_t ti = 0; ti < patch.timbres.size(); ++ti) {
      const SoundTimbreDesc& t = patch.timbres[ti];
      const std::size_t frames = t.channels.empty() ? 0 : t.channels[0].size();
      const int numchan = static_cast<int>(t.channels.size());
      auto reference = [&](std::uint8_t tag, std::vector<std::uint8_t> blob) {
        image.push_back(tag);
        image.push_back(4);
        // Taken after the tag and size bytes, so the noted position is that of the four-byte word
        // itself.
        references.push_back({image.size(), blobs.size()});
        blobs.push_back(std::move(blob));
        Append32(image, 0);
      };
      // Properties tested in this way get no tag while they hold the SoundTimbreDesc default, so a
      // changed default there needs the same change here.
      if (t.velmin != 0) TagValue(image, B::kVelMin, t.velmin);
      if (t.velmax != 127) TagValue(image, B::kVelMax, t.velmax);
      if (t.keymin != 0) TagValue(image, B::kKeyMin, t.keymin);
      if (t.keymax != 127) TagValue(image, B::kKeyMax, t.keymax);
      TagValue(image, B::kPriority, t.priority);
      if (t.basekey != 60) TagValue(image, B::kBaseKey, t.basekey);
      if (t.releaseEnvelope >= 0) TagValue(image, B::kReleaseEnvelope, t.releaseEnvelope);
      if (!t.envelope.empty()) {
        TagValue(image, B::kNumEnvelopes, static_cast<std::int64_t>(t.envelope.size()));
        std::vector<std::uint8_t> blob;
        for (const SoundEnvelopeSegment& e : t.envelope) {
          // Eight bytes a segment, duration first, so three segments make a 24-byte table.
          Append32(blob, static_cast<std::uint32_t>(e.duration));
          Append32(blob, static_cast<std::uint32_t>(e.targetvol));
        }
        reference(B::kEnvelope, std::move(blob));
      }
      if (t.initialEnvVol != 127) TagValue(image, B::kInitialEnvVol, t.initialEnvVol);
      if (t.bendrange) TagValue(image, B::kBendRange, t.bendrange);
      TagValue(image, B::kPan, t.pan);
      if (t.randpan) TagValue(image, B::kRandPan, t.randpan);
      TagValue(image, B::kVol, t.vol);
      if (t.randvol) TagValue(image, B::kRandVol, t.randvol);
      if (t.detune) TagValue(image, B::kDetune, t.detune);
      if (t.randdetune) TagValue(image, B::kRandDetune, t.randdetune);
      if (t.masterranddetune) TagValue(image, B::kMasterRandDetune, t.masterranddetune);
      if (t.fxlevel0) TagValue(image, B::kFxLevel0, t.fxlevel0);
      auto table = [](const std::vector<std::int8_t>& entries) {
        // The table has a fixed size with zeros after the given entries; the length tag beside the
        // reference tells how many count.
        std::vector<std::uint8_t> blob(B::kTableBytes, 0);
        for (std::size_t i = 0; i < entries.size() && i < B::kTableBytes; ++i) blob[i] = static_cast<std::uint8_t>(entries[i]);
        return blob;
      };
      if (!t.volLfo.empty()) {
        reference(B::kLfoVol, table(t.volLfo));
        TagValue(image, B::kLfoVolLength, static_cast<std::int64_t>(std::min<std::size_t>(t.volLfo.size(), 128)));
      }
      if (!t.pitchLfo.empty()) {
        reference(B::kLfoPitch, table(t.pitchLfo));
        TagValue(image, B::kLfoPitchLength, static_cast<std::int64_t>(std::min<std::size_t>(t.pitchLfo.size(), 128)));
        TagValue(image, B::kLfoPitchDepth, t.pitchLfoDepth);
      }
      for (const auto& u : t.userData) TagBytes(image, B::kUserData, u);
      TagValue(image, B::kNumChan, numchan);
      TagValue(image, B::kSampleRate, t.samplerate);
      TagValue(image, B::kTotalFrames, static_cast<std::int64_t>(frames));
      if (t.loopEnd >= 0) {
        TagValue(image, B::kSustainStart, t.loopStart);
        TagValue(image, B::kSustainEnd, t.loopEnd);
      }
      TagValue(image, B::kRenderMode, t.rendermode);
      const bool adpcm = t.format == SoundTimbreDesc::Format::DspAdpcm;
      const bool kzxa = t.format == SoundTimbreDesc::Format::Kzxa;
      TagValue(image, B::kSampleRep, adpcm ? B::kRepDspAdpcm : kzxa ? B::kRepKzxa : B::kRepPcm16);
      if (kzxa) TagValue(image, B::kPlatformVer, 2);
      // The tag arrays are indexed by channel, and the bound keeps the index inside them.
      for (int c = 0; c < numchan && c < B::kMaxChannels; ++c) {
        image.push_back(B::kSampleOffsetTags[c]);
        image.push_back(4);
        offsets.push_back({image.size(), p, ti, static_cast<std::size_t>(c)});
        Append32(image, 0);
        if (c < static_cast<int>(t.azimuthOffsets.size()) && t.azimuthOffsets[c])
          TagValue(image, B::kAzimuthTags[c], t.azimuthOffsets[c]);
        // The stretch data is made from the original samples, not the encoded ones, so it works
        // the same for each format.
        if (t.stretchWindow > 0)
          TagBytes(image, B::kTimeStretchTags[c], WriteTimeStretchData(t.channels[static_cast<std::size_t>(c)], t.stretchWindow));
        if (adpcm) {
          // The first pass added one Samples per timbre in this order, which makes ti valid here.
          const auto& enc = samples[p][ti].adpcm[static_cast<std::size_t>(c)];
          TagBytes(image, B::kCodebookTags[c], enc.Codebook());
          if (t.loopEnd >= 0) TagBytes(image, B::kLoopStateTags[c], enc.LoopState());
        }
      }
      // Written as bytes to keep a four-byte payload; TagValue would shorten a zero to one byte.
      TagBytes(image, B::kAudioRamAddr, {0, 0, 0, 0});
      // These come before the end tag so that they still belong to this timbre.
      for (const auto& [tag, bytes] : t.extraTags) TagBytes(image, tag, bytes);
      image.push_back(ti + 1 < patch.timbres.size() ? B::kTagEndTimbre : B::kTagEndPatch);
    }
    for (std::size_t b = firstBlob; b < blobs.size(); ++b) {
      while (image.size() % 4) image.push_back(0);
      // Blobs are placed in the order they were added, so blobAt[i] is the place of blobs[i].
      blobAt.push_back(image.size());
      image.insert(image.end(), blobs[b].begin(), blobs[b].end());
    }
  }
  // Like table entries, references count from their own word: a word at 300 and a table at 420
  // give 120.
  for (const Reference& r : references)
    Put32(image, r.payload, static_cast<std::uint32_t>(static_cast<std::int64_t>(blobAt[r.blob]) - static_cast<std::int64_t>(r.payload)));
  while (image.size() % 32) image.push_back(0);
  // The head ends here on a 32-byte boundary. What follows only appends samples or overwrites
  // words already present, so this size stays right.
  const std::size_t head = image.size();
  // Sample data.
  std::vector<std::vector<std::size_t>> sampleAt(count);
  for (std::size_t p = 0; p < count; ++p)
    for (const Samples& s : samples[p]) {
      // The head and every earlier block are padded to 32 bytes, so this start is aligned too.
      sampleAt[p].push_back(image.size());
      image.insert(image.end(), s.bytes.begin(), s.bytes.end());
      while (image.size() % 32) image.push_back(0);
    }
  // Sample offsets count from the image start, unlike the references: a block at 4096 with a
  // stride of 24 puts channel 1 at 4120.
  for (const OffsetWord& o : offsets)
    Put32(image, o.at, static_cast<std::uint32_t>(sampleAt[o.patch][o.timbre] + samples[o.patch][o.timbre].channelAt[o.channel]));
  Put32(image, 8, static_cast<std::uint32_t>(head));
  Put32(image, 12, static_cast<std::uint32_t>(image.size() - head));
  return image;
}

}  // namespace quillmoor::writers

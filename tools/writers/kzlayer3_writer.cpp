/*
 * Encodes PCM with LAME and repacks the resulting layer III frames into KZLayer3 records, one per
 * granule, without decoding the Huffman data. Both repacking directions locate side information
 * and main data by bit position and copy them unchanged, with only the framing around them
 * rebuilt. This works because frames are encoded without the bit reservoir, so each one holds all
 * of its own main data. The encoder then adds silent records until source and latency are covered,
 * and the packet builder cuts the finished records into stream packets using the recorded offsets.
 */
#include "writers/kzlayer3_writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>

#include "sound/kzlayer3_format.h"

namespace quillmoor::writers {

namespace {

namespace K = kzlayer3;
using Bytes = std::vector<std::uint8_t>;

// Layer III bit rates in kbit/s by the header's 4-bit index, for MPEG-1 here and for the lower
// sample rate versions below. Index 0 (free format) and index 15 are refused when frames are read.
constexpr int kBitrates1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kBitrates2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t bytes) : p_(p), bits_(bytes * 8) {}
  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    // Bits past the end read as 0 while the position still advances, so the buffer is not overrun.
    // The reader only borrows the bytes, which must outlive it.
    for (int i = 0; i < n; ++i, ++at_) v = (v << 1) | (at_ < bits_ ? (p_[at_ / 8] >> (7 - at_ % 8)) & 1u : 0u);
    return v;
  }
  std::size_t At() const { return at_; }
  void Seek(std::size_t bit) { at_ = bit; }
  bool Past() const { return at_ > bits_; }

 private:
  const std::uint8_t* p_;
  std::size_t bits_;
  std::size_t at_ = 0;
};

class BitWriter {
 public:
  void Put(std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((v >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
      ++bits_;
    }
  }
  // n bits of `from` starting at bit `at`.
  void Copy(const std::uint8_t* from, std::size_t fromBytes, std::size_t at, std::size_t n) {
    // Source and target usually stand at different bit offsets within a byte, so whole bytes
    // cannot be copied.
    BitReader r(from, fromBytes);
    r.Seek(at);
    for (std::size_t i = 0; i < n; ++i) Put(r.Get(1), 1);
  }
  Bytes& Bytes_() { return bytes_; }
  std::size_t Bits() const { return bits_; }

 private:
  Bytes bytes_;
  std::size_t bits_ = 0;
};

// Bit sizes of the side information by version and channel count. They add up to sideBytes():
// MPEG-1 stereo has 9 + 3 + 8 scfsi bits + 4 * 59 = 256 bits, or 32 bytes; MPEG-2 mono has 8 + 1 +
// 63 = 72 bits, or 9 bytes.
struct FrameLayout {
  bool mpeg1 = true;
  int channels = 2;
  int sideGranuleBits() const { return mpeg1 ? 59 : 63; }
  int granules() const { return mpeg1 ? 2 : 1; }
  int mainDataBeginBits() const { return mpeg1 ? 9 : 8; }
  int privateBits() const { return mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2); }
  int sideBytes() const { return mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17); }
};

// Whole frame length with its header. The division rounds down: 128 kbit/s at 44100 Hz gives 417
// bytes, or 418 with padding.
int FrameBytes(bool mpeg1, int kbps, int rate, int padding) {
  return (mpeg1 ? 144000 : 72000) * kbps / rate + padding;
}

// Index 3 has no rate and gives 0, which FrameBytes would divide by; both repackers refuse that
// index before they call this.
int RateOf(int version, int index) {
  if (index > 2) return 0;
  const int base = version == K::kVersionMpeg1 ? 0 : version == K::kVersionMpeg2 ? 3 : 6;
  return K::kSampleRates[base + index];
}

}  // namespace

// Walks the frames, finds each granule's side information and main data by bit position, and
// writes them as one record per granule. Two MPEG-1 granules make two records; an MPEG-2 frame
// makes one.
bool RepackMp3ToKzLayer3(const Bytes& mp3, Bytes* records, std::vector<std::size_t>* offsets, std::string* error) {
  records->clear();
  offsets->clear();
  std::size_t at = 0;
  while (at + 4 <= mp3.size()) {
    const std::uint8_t* h = mp3.data() + at;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
      ++at;  // skip anything that is not a frame (tags)
      continue;
    }
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const bool crc = (h[1] & 1) == 0;
    const int brIndex = h[2] >> 4, srIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    const int mode = h[3] >> 6, modeExt = (h[3] >> 4) & 3;
    // Version 1 is reserved and layer value 1 means layer III. Free format has no length to
    // compute, so the next frame could not be found.
    if (version == 1 || layer != 1 || brIndex == 0 || brIndex == 15 || srIndex == 3) {
      *error = "byte " + std::to_string(at) + ": not a layer III frame this writer takes";
      return false;
    }
    FrameLayout f;
    f.mpeg1 = version == K::kVersionMpeg1;
    f.channels = mode == 3 ? 1 : 2;
    const int rate = RateOf(version, srIndex);
    const int bytes = FrameBytes(f.mpeg1, (f.mpeg1 ? kBitrates1 : kBitrates2)[brIndex], rate, padding);
    // The records of the frames before a cut one are kept and the call still succeeds.
    if (at + static_cast<std::size_t>(bytes) > mp3.size()) break;  // a cut last frame
    const std::size_t sideAt = at + 4 + (crc ? 2 : 0);
    BitReader r(mp3.data() + sideAt, static_cast<std::size_t>(bytes) - (sideAt - at));
    // A nonzero main_data_begin means that this frame's data starts in an earlier frame, where the
    // positions computed below would not find it.
    if (r.Get(f.mainDataBeginBits()) != 0) {
      *error = "byte " + std::to_string(at) + ": the frame uses the bit reservoir";
      return false;
    }
    r.Get(f.privateBits());
    const std::size_t scfsiBit = r.At();
    const std::size_t sideGranules = scfsiBit + (f.mpeg1 ? K::kScfsiBits * f.channels : 0);
    std::uint32_t part23[2][2] = {};
    for (int g = 0; g < f.granules(); ++g)
      for (int c = 0; c < f.channels; ++c) {
        // Side information is stored granule by granule, then by channel, at a fixed stride. In
        // MPEG-1 stereo, granule 1 of channel 0 starts 2 * 59 = 118 bits in.
        r.Seek(sideGranules + static_cast<std::size_t>((g * f.channels + c) * f.sideGranuleBits()));
        part23[g][c] = r.Get(K::kPart23Bits);
      }
    const std::uint8_t* side = mp3.data() + sideAt;
    const std::size_t sideSize = static_cast<std::size_t>(bytes) - (sideAt - at);
    // Main data starts right after the side information and runs on through both granules, so this
    // position is carried across the loop. Whatever follows the last channel's data in the frame
    // is dropped.
    std::size_t mainBit = static_cast<std::size_t>(f.sideBytes()) * 8;
    for (int g = 0; g < f.granules(); ++g) {
      BitWriter w;
      w.Put(0, 8);  // lead byte
      w.Put(K::HeaderByte(version, srIndex, mode, modeExt), 8);
      w.Put(static_cast<std::uint32_t>(g), 1);
      // The scfsi flags say what granule 1 reuses from granule 0, so only the second record
      // carries them.
      if (f.mpeg1 && g == 1) w.Copy(side, sideSize, scfsiBit, static_cast<std::size_t>(K::kScfsiBits * f.channels));
      w.Copy(side, sideSize, sideGranules + static_cast<std::size_t>(g * f.channels * f.sideGranuleBits()),
             static_cast<std::size_t>(f.channels * f.sideGranuleBits()));
      for (int c = 0; c < f.channels; ++c) {
        if (mainBit + part23[g][c] > sideSize * 8) {
          *error = "byte " + std::to_string(at) + ": main data runs past the frame";
          return false;
        }
        w.Copy(side, sideSize, mainBit, part23[g][c]);
        mainBit += part23[g][c];
      }
      // Taken before the insert, so the offset is the record's first byte. Records start on whole
      // bytes because the writer fills the last byte with zeros.
      offsets->push_back(records->size());
      records->insert(records->end(), w.Bytes_().begin(), w.Bytes_().end());
    }
    at += static_cast<std::size_t>(bytes);
  }
  return true;
}

// Collects the granules of one frame, picks a bit rate that holds them, and writes a standard
// frame with the side information of all granules first and their main data after it.
bool RepackKzLayer3ToMp3(const Bytes& rec, Bytes* mp3, std::string* error) {
  mp3->clear();
  std::size_t at = 0;
  // Holds bit positions into the records rather than copies; the data is moved only once the
  // frame's size is known.
  struct Granule {
    std::size_t sideBit = 0, mainBit = 0;  // in rec
    std::uint32_t part23[2] = {};
    std::size_t scfsiBit = 0;
    int granule = 0;
  };
  while (at < rec.size()) {
    Granule gr[2];
    int version = 0, srIndex = 0, mode = 0, modeExt = 0;
    FrameLayout f;
    for (int g = 0;; ++g) {
      if (at + 3 > rec.size()) {
        *error = "record at byte " + std::to_string(at) + " is cut short";
        return false;
      }
      // The header byte packs version, rate index, mode and mode extension in two bits each: 0xCC
      // is version 3 (MPEG-1), rate index 0, mode 3 (mono), extension 0.
      const std::uint8_t header = rec[at + 1];
      version = header >> 6;
      srIndex = (header >> 4) & 3;
      mode = (header >> 2) & 3;
      modeExt = header & 3;
      f.mpeg1 = version == K::kVersionMpeg1;
      f.channels = mode == 3 ? 1 : 2;
      if (version == 1 || srIndex == 3) {
        *error = "record at byte " + std::to_string(at) + " has an invalid header byte";
        return false;
      }
      BitReader r(rec.data(), rec.size());
      r.Seek((at + 2) * 8);
      Granule& x = gr[g];
      x.granule = static_cast<int>(r.Get(1));
      // The stored granule bit must match the position in the frame, so a stream that starts with
      // a second granule or lacks one is refused.
      if (x.granule != g) {
        *error = "record at byte " + std::to_string(at) + " is granule " + std::to_string(x.granule) +
                 " where granule " + std::to_string(g) + " belongs";
        return false;
      }
      if (f.mpeg1 && g == 1) {
        x.scfsiBit = r.At();
        r.Get(K::kScfsiBits * f.channels);
      }
      x.sideBit = r.At();
      std::size_t main = 0;
      for (int c = 0; c < f.channels; ++c) {
        r.Seek(x.sideBit + static_cast<std::size_t>(c * f.sideGranuleBits()));
        x.part23[c] = r.Get(K::kPart23Bits);
        main += x.part23[c];
      }
      x.mainBit = x.sideBit + static_cast<std::size_t>(f.channels * f.sideGranuleBits());
      // Rounds up to a whole byte, since the next record starts after the fill bits.
      const std::size_t end = (x.mainBit + main + 7) / 8;
      if (end > rec.size()) {
        *error = "record at byte " + std::to_string(at) + " runs past the data";
        return false;
      }
      at = end;
      if (g + 1 == f.granules()) break;
    }
    // The smallest bit rate whose frame holds it all.
    std::size_t mainBits = 0;
    for (int g = 0; g < f.granules(); ++g)
      for (int c = 0; c < f.channels; ++c) mainBits += gr[g].part23[c];
    const std::size_t need = 4 + static_cast<std::size_t>(f.sideBytes()) + (mainBits + 7) / 8;
    const int rate = RateOf(version, srIndex);
    // At 44100 Hz in MPEG-1, a need of 400 bytes passes over 112 kbit/s (365 bytes) and stops at
    // 128 (417 bytes), index 9. Reaching 15 means that even the highest rate is too small.
    int brIndex = 1;
    while (brIndex < 15 && static_cast<std::size_t>(FrameBytes(f.mpeg1, (f.mpeg1 ? kBitrates1 : kBitrates2)[brIndex], rate, 0)) < need)
      ++brIndex;
    if (brIndex == 15) {
      *error = "a frame of " + std::to_string(need) + " bytes fits no bit rate";
      return false;
    }
    const int bytes = FrameBytes(f.mpeg1, (f.mpeg1 ? kBitrates1 : kBitrates2)[brIndex], rate, 0);
    BitWriter w;
    w.Put(0x7FF, 11);  // sync
    w.Put(static_cast<std::uint32_t>(version), 2);
    w.Put(1, 2);  // layer III
    w.Put(1, 1);  // no CRC
    w.Put(static_cast<std::uint32_t>(brIndex), 4);
    w.Put(static_cast<std::uint32_t>(srIndex), 2);
    w.Put(0, 2);  // padding, private
    w.Put(static_cast<std::uint32_t>(mode), 2);
    w.Put(static_cast<std::uint32_t>(modeExt), 2);
    w.Put(0, 4);  // copyright, original, emphasis
    // A main_data_begin of 0 tells decoders that the data lies in this very frame.
    w.Put(0, f.mainDataBeginBits());
    w.Put(0, f.privateBits());
    // A frame keeps scfsi ahead of all granules, while the records keep it in the second one,
    // hence gr[1].
    if (f.mpeg1) w.Copy(rec.data(), rec.size(), gr[1].scfsiBit, static_cast<std::size_t>(K::kScfsiBits * f.channels));
    for (int g = 0; g < f.granules(); ++g)
      w.Copy(rec.data(), rec.size(), gr[g].sideBit, static_cast<std::size_t>(f.channels * f.sideGranuleBits()));
    for (int g = 0; g < f.granules(); ++g) {
      std::size_t bit = gr[g].mainBit;
      for (int c = 0; c < f.channels; ++c) {
        w.Copy(rec.data(), rec.size(), bit, gr[g].part23[c]);
        bit += gr[g].part23[c];
      }
    }
    Bytes& frame = w.Bytes_();
    // Fills the frame with zeros up to the length its bit rate implies, where a decoder looks for
    // the next sync. Nothing is cut, since this length is at least the computed need.
    frame.resize(static_cast<std::size_t>(bytes), 0);
    mp3->insert(mp3->end(), frame.begin(), frame.end());
  }
  return true;
}

bool EncodeKzLayer3(const std::vector<std::vector<std::int16_t>>& channels, int samplerate, int kbps,
                    KzLayer3Encoded* out, std::string* error) {
  if (channels.empty() || channels.size() > 2) {
    *error = "KZLayer3 data has 1 or 2 channels";
    return false;
  }
  const std::size_t n = channels[0].size();
  if (channels.size() == 2 && channels[1].size() != n) {
    *error = "the channels differ in length";
    return false;
  }
  lame_global_flags* lame = lame_init();
  if (!lame) {
    *error = "the encoder could not start";
    return false;
  }
  lame_set_num_channels(lame, static_cast<int>(channels.size()));
  lame_set_in_samplerate(lame, samplerate);
  // Equal input and output rates keep LAME from resampling, so one source sample stays one decoded
  // sample.
  lame_set_out_samplerate(lame, samplerate);
  lame_set_brate(lame, kbps);
  lame_set_mode(lame, channels.size() == 1 ? MONO : JOINT_STEREO);
  // RepackMp3ToKzLayer3 refuses frames that use the reservoir.
  lame_set_disable_reservoir(lame, 1);
  // The tag would be an extra frame without audio, and it would be repacked into records like any
  // other.
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_error_protection(lame, 0);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    *error = "the encoder refused " + std::to_string(samplerate) + " Hz at " + std::to_string(kbps) + " kbit/s";
    return false;
  }
  // LAME's advice for the worst case is 1.25 * samples + 7200 bytes; the rest leaves room for the
  // flush.
  Bytes mp3(n * 5 / 4 + 7200 + 16384);
  const std::int16_t* right = channels.size() == 2 ? channels[1].data() : channels[0].data();
  int written = lame_encode_buffer(lame, channels[0].data(), right, static_cast<int>(n), mp3.data(), static_cast<int>(mp3.size()));
  if (written >= 0) {
    // The encoder holds back samples until it is flushed. A negative result replaces the byte
    // count, so one check below covers both calls.
    const int tail = lame_encode_flush(lame, mp3.data() + written, static_cast<int>(mp3.size()) - written);
    written = tail < 0 ? tail : written + tail;
  }
  lame_close(lame);
  if (written < 0) {
    *error = "the encoder failed (" + std::to_string(written) + ")";
    return false;
  }
  mp3.resize(static_cast<std::size_t>(written));
  out->mp3 = mp3;
  out->channels = static_cast<int>(channels.size());
  out->samplerate = samplerate;
  out->frames = static_cast<std::uint32_t>(n);
  if (!RepackMp3ToKzLayer3(mp3, &out->records, &out->recordOffsets, error)) return false;
  // Must come before the header byte is read from the first record, which the silent records
  // reuse.
  if (out->recordOffsets.empty()) {
    *error = "the encoder wrote no frames";
    return false;
  }
  // Silent records (no spectrum) until the latency and the source are covered.
  const std::uint8_t header = out->records[1];
  const bool mpeg1 = (header >> 6) == K::kVersionMpeg1;
  const int side = (mpeg1 ? 59 : 63) * out->channels;
  // Each record decodes to kGranuleSamples samples, and the decoder's latency uses up the first of
  // them. MPEG-1 also needs an even number of records, since two make a frame.
  while (out->recordOffsets.size() * K::kGranuleSamples < n + K::kLatency ||
         (mpeg1 && out->recordOffsets.size() % 2 != 0)) {
    BitWriter w;
    w.Put(0, 8);
    w.Put(header, 8);
    // The parity of the record count continues the sequence of granules 0 and 1.
    w.Put(mpeg1 ? static_cast<std::uint32_t>(out->recordOffsets.size() % 2) : 0u, 1);
    if (mpeg1 && out->recordOffsets.size() % 2 == 1) w.Put(0, K::kScfsiBits * out->channels);
    w.Put(0, side);
    out->recordOffsets.push_back(out->records.size());
    out->records.insert(out->records.end(), w.Bytes_().begin(), w.Bytes_().end());
  }
  return true;
}

std::vector<SoundStreamPacket> KzLayer3StreamPackets(const KzLayer3Encoded& e, std::size_t recordsPerPacket) {
  std::vector<SoundStreamPacket> packets;
  const std::size_t count = e.recordOffsets.size();
  // A request for 0 records would otherwise leave the loop without progress.
  recordsPerPacket = std::max<std::size_t>(recordsPerPacket, 1);
  std::uint32_t left = e.frames;
  for (std::size_t first = 0; first < count && left > 0;) {
    // The first packet must decode past the latency.
    std::size_t take = std::min(recordsPerPacket, count - first);
    // This is one record more than the whole records in the latency, so the first packet yields at
    // least one sample.
    if (first == 0) take = std::max<std::size_t>(take, (K::kLatency + K::kGranuleSamples) / K::kGranuleSamples);
    take = std::min(take, count - first);
    std::int64_t frames = static_cast<std::int64_t>(take) * K::kGranuleSamples - (first == 0 ? K::kLatency : 0);
    // The last packet hands out only what is left of the source. With 4 records per packet, a full
    // later packet gives 4 * 576 = 2304 samples.
    frames = std::min<std::int64_t>(std::max<std::int64_t>(frames, 0), left);
    const std::size_t begin = e.recordOffsets[first];
    const std::size_t end = first + take < count ? e.recordOffsets[first + take] : e.records.size();
    SoundStreamPacket p;
    p.frames = static_cast<std::uint32_t>(frames);
    Bytes data(e.records.begin() + static_cast<std::ptrdiff_t>(begin), e.records.begin() + static_cast<std::ptrdiff_t>(end));
    // A record holds all channels together, so every channel entry gets the same bytes.
    for (int c = 0; c < e.channels; ++c) p.channels.push_back(data);
    packets.push_back(std::move(p));
    left -= static_cast<std::uint32_t>(frames);
    first += take;
  }
  return packets;
}

}  // namespace quillmoor::writers

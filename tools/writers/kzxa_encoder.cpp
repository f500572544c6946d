/*
 * Encodes 16-bit PCM as KZXA blocks by trying every filter and shift and keeping the one with the
 * smallest squared error. Prediction runs on reconstructed samples, and the last two of them pass
 * from block to block as history, so blocks must be coded in order. Blocks that come out too
 * inaccurate can be stored raw instead. The packet function splits a signal into pieces and
 * carries the same history across them.
 */
#include "writers/kzxa_encoder.h"

#include <algorithm>
#include <cmath>

#include "sound/kzxa.h"

namespace quillmoor::writers {

namespace {

// One coded block tried at filter f and shift s: its bytes, reconstruction and
// errors.
struct Trial {
  std::uint8_t bytes[kzxa::kCodedBlockBytes] = {};
  float out[kzxa::kBlockSamples] = {};
  double squared = 0.0;
  float worst = 0.0f;
};

// Here y1 is the newest earlier sample and y2 the one before it. With s = 8 the step is 16: an
// input of 1000 predicted as 900 gives 100 / 16 = 6.25, code 6, and reconstructs to 996.
Trial Code(const std::int16_t* x, int f, int s, float y1, float y2) {
  Trial t;
  t.bytes[0] = static_cast<std::uint8_t>((f << 4) | s);
  const float c1 = kzxa::kFilterCoef[f][0], c2 = kzxa::kFilterCoef[f][1];
  const float scale = static_cast<float>(1 << (12 - s));
  for (int i = 0; i < kzxa::kBlockSamples; ++i) {
    const float prediction = c1 * y1 + c2 * y2;
    long code = std::lround((static_cast<float>(x[i]) - prediction) / scale);
    if (code < -8) code = -8;
    if (code > 7) code = 7;
    const float y = static_cast<float>(code) * scale + prediction;
    t.out[i] = y;
    const float e = std::fabs(y - static_cast<float>(x[i]));
    t.squared += static_cast<double>(e) * e;
    if (e > t.worst) t.worst = e;
    const auto nibble = static_cast<std::uint8_t>(code & 15);
    // The first sample of a pair takes the high nibble. Codes are stored in two's complement, so
    // -3 becomes 13.
    t.bytes[1 + i / 2] |= (i & 1) ? nibble : static_cast<std::uint8_t>(nibble << 4);
    // The reconstructed value, not the input, feeds the next prediction, so coding errors do not
    // build up unseen.
    y2 = y1;
    y1 = y;
  }
  return t;
}

void PutBE16(std::vector<std::uint8_t>& out, std::int32_t v) {
  out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::int16_t Clamp16(float v) {
  const long r = std::lround(v);
  return static_cast<std::int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

}  // namespace

// A null history starts from silence; otherwise it is read at the start and updated at the end. A
// short last block is filled with zeros, so the output consists of whole blocks.
std::vector<std::uint8_t> EncodeKzxa(const std::vector<std::int16_t>& samples, const KzxaOptions& options,
                                     KzxaHistory* history) {
  std::vector<std::uint8_t> out;
  KzxaHistory h = history ? *history : KzxaHistory{};
  for (std::size_t at = 0; at < samples.size(); at += kzxa::kBlockSamples) {
    std::int16_t x[kzxa::kBlockSamples] = {};
    for (int i = 0; i < kzxa::kBlockSamples && at + i < samples.size(); ++i) x[i] = samples[at + i];
    Trial best;
    bool found = false;
    for (int f = 0; f < kzxa::kFilters; ++f)
      for (int s = 0; s <= 12; ++s) {
        const Trial t = Code(x, f, s, h.sample1, h.sample2);
        // On equal error the earlier trial stays, meaning the lower filter, then the lower shift.
        if (!found || t.squared < best.squared) {
          best = t;
          found = true;
        }
      }
    // A negative codedBefore lets any block be raw; otherwise blocks that start before that sample
    // stay coded.
    const bool mayBeRaw = options.codedBefore < 0 || static_cast<std::int64_t>(at) >= options.codedBefore;
    if (mayBeRaw && best.worst > options.rawAbove) {
      // A raw block repeats its last two samples, newest first, ahead of all its samples.
      out.push_back(kzxa::kRawMarker);
      PutBE16(out, x[kzxa::kBlockSamples - 1]);
      PutBE16(out, x[kzxa::kBlockSamples - 2]);
      for (std::int16_t v : x) PutBE16(out, v);
      h.sample1 = x[kzxa::kBlockSamples - 1];
      h.sample2 = x[kzxa::kBlockSamples - 2];
      continue;
    }
    out.insert(out.end(), best.bytes, best.bytes + kzxa::kCodedBlockBytes);
    h.sample1 = best.out[kzxa::kBlockSamples - 1];
    h.sample2 = best.out[kzxa::kBlockSamples - 2];
  }
  if (history) *history = h;
  return out;
}

// The value of frames must be positive, or the loop would not advance.
std::vector<std::vector<std::uint8_t>> EncodeKzxaPackets(const std::vector<std::int16_t>& samples,
                                                         std::int32_t frames, std::int32_t platformver) {
  std::vector<std::vector<std::uint8_t>> packets;
  KzxaHistory h;
  for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(frames)) {
    const std::size_t end = std::min(samples.size(), at + static_cast<std::size_t>(frames));
    std::vector<std::uint8_t> packet;
    // These versions begin each packet with the two history samples, 4 bytes in all and zero in
    // the first packet.
    if (platformver <= 2) {
      PutBE16(packet, Clamp16(h.sample1));
      PutBE16(packet, Clamp16(h.sample2));
      // The decoder restarts from the stored (rounded) history.
      h.sample1 = Clamp16(h.sample1);
      h.sample2 = Clamp16(h.sample2);
    }
    const std::vector<std::int16_t> piece(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                          samples.begin() + static_cast<std::ptrdiff_t>(end));
    const std::vector<std::uint8_t> coded = EncodeKzxa(piece, {}, &h);
    packet.insert(packet.end(), coded.begin(), coded.end());
    packets.push_back(std::move(packet));
  }
  return packets;
}

}  // namespace quillmoor::writers

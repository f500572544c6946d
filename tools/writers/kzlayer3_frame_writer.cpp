/*
 * Turns hand-filled frame descriptions into KZLayer3 records and PCM patches, appended to the
 * caller's byte vector. Each channel's scale factors and Huffman spectrum are first coded into a
 * bit buffer of their own, because the side information written ahead of them carries their length
 * in bits. Header, side information and channel buffers are then joined into one bit stream. A
 * value that does not fit its table or scale factor length ends the work with a reason in the
 * error string, and a record reaches the output only once it is complete.
 */
#include "writers/kzlayer3_frame_writer.h"

#include "sound/kzlayer3_huffman_codes.h"
#include "sound/kzlayer3_tables.h"

namespace quillmoor::writers {

namespace {

namespace K = kzlayer3;

class Bits {
 public:
  // Writes the low n bits of v, highest first, and opens a zero byte only when the last one is
  // full. Put(5, 3) on an empty buffer leaves the byte 0xA0.
  void Put(std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((v >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
      ++bits_;
    }
  }
  void Append(const Bits& other) {
    // Goes bit by bit because the target may stand in the middle of a byte, and stops at the other
    // buffer's bit count so that its trailing fill bits stay behind.
    for (std::size_t i = 0; i < other.bits_; ++i) Put((other.bytes_[i / 8] >> (7 - i % 8)) & 1u, 1);
  }
  std::size_t Size() const { return bits_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
};

bool PutScale(Bits* b, int value, int slen, std::string* error) {
  // A length of 0 admits only the value 0 and writes no bits; a length of 3 admits 0 to 7.
  if (value < 0 || value >= (1 << slen)) {
    *error = "scale factor " + std::to_string(value) + " needs more than " + std::to_string(slen) + " bits";
    return false;
  }
  b->Put(static_cast<std::uint32_t>(value), slen);
  return true;
}

bool ScaleFactors(const KzLayer3HandFrame& f, int c, Bits* b, std::string* error) {
  const KzLayer3HandChannel& h = f.ch[c];
  const bool shortBlocks = h.blockType == 2;
  if (f.version == K::kVersionMpeg1) {
    const int s1 = K::kSlen[0][h.scaleFacCompress & 15], s2 = K::kSlen[1][h.scaleFacCompress & 15];
    if (shortBlocks) {
      int sfb = 0;
      // A mixed block codes 8 long bands, then short bands from 3 up: 8 + 9 * 3 = 35 values
      // against 12 * 3 = 36 for a plain short block.
      if (h.mixed) {
        for (int i = 0; i < 8; ++i)
          if (!PutScale(b, h.longScale[i], s1, error)) return false;
        sfb = 3;
      }
      for (; sfb < 12; ++sfb)
        for (int w = 0; w < 3; ++w)
          if (!PutScale(b, h.shortScale[w][sfb], sfb < 6 ? s1 : s2, error)) return false;
      return true;
    }
    static constexpr int kGroups[5] = {0, 6, 11, 16, 21};
    for (int g = 0; g < 4; ++g) {
      // Granule 1 leaves out the groups flagged in scfsi, whose values a decoder reuses from
      // granule 0; granule 0 codes every group.
      if (f.granule == 1 && f.scfsi[c][g]) continue;
      for (int i = kGroups[g]; i < kGroups[g + 1]; ++i)
        if (!PutScale(b, h.longScale[i], g < 2 ? s1 : s2, error)) return false;
    }
    return true;
  }
  const int kind = !shortBlocks ? 0 : h.mixed ? 2 : 1;
  const K::LsfScaleLayout l = K::LsfLayout(h.scaleFacCompress, c == 1 && f.mode == 1 && (f.modeExt & 1), kind);
  // The values in the reader's order: long bands, then short bands by window.
  std::vector<int> values;
  if (kind == 0) {
    for (int i = 0; i < 21; ++i) values.push_back(h.longScale[i]);
  } else {
    if (kind == 2)
      for (int i = 0; i < 6; ++i) values.push_back(h.longScale[i]);
    for (int sfb = kind == 2 ? 3 : 0; sfb < 12; ++sfb)
      for (int w = 0; w < 3; ++w) values.push_back(h.shortScale[w][sfb]);
  }
  std::size_t at = 0;
  // The layout decides how many values are coded; places past the end of the list are written as
  // 0.
  for (int g = 0; g < 4; ++g)
    for (int i = 0; i < l.counts[g]; ++i, ++at)
      if (!PutScale(b, at < values.size() ? values[at] : 0, l.slen[g], error)) return false;
  return true;
}

// Whether table t (with its linbits) holds v.
bool Fits(int t, int v, bool* sign, std::string* error) {
  const int size = K::kHuffCodeTables[t].size, linbits = K::kLinbits[t];
  const int a = v < 0 ? -v : v;
  *sign = v < 0;
  // Below 15, or in a table without linbits, the magnitude must index the table directly. From 15
  // on the table codes 15 and the linbits hold the rest, so 4 linbits reach 15 + 15 = 30.
  if (a < 15 || !linbits) {
    if (a >= size) {
      *error = "value " + std::to_string(v) + " does not fit table " + std::to_string(t);
      return false;
    }
    return true;
  }
  if (a - 15 >= (1 << linbits)) {
    *error = "value " + std::to_string(v) + " needs more than " + std::to_string(linbits) + " linbits";
    return false;
  }
  return true;
}

bool Spectrum(const KzLayer3HandFrame& f, int c, Bits* b, std::string* error) {
  const KzLayer3HandChannel& h = f.ch[c];
  const int sfreq = f.rateIndex + (f.version == K::kVersionMpeg1 ? 0 : f.version == K::kVersionMpeg2 ? 3 : 6);
  const K::BigValueRegions r =
      K::Regions(sfreq, h.blockType != 0, h.blockType, h.mixed, h.region0Count, h.region1Count, h.bigValues);
  int i = 0;
  for (int region = 0; region < 3; ++region) {
    const int t = h.tableSelect[region];
    for (; i < r.end[region]; i += 2) {
      const int x = h.values[i], y = h.values[i + 1];
      if (t == 0) {
        if (x || y) {
          *error = "table 0 codes only zeros";
          return false;
        }
        // A pair of zeros under table 0 costs no bits; the region bounds alone account for it.
        continue;
      }
      if (!K::kHuffCodeTables[t].size) {
        *error = "there is no table " + std::to_string(t);
        return false;
      }
      bool sx = false, sy = false;
      if (!Fits(t, x, &sx, error) || !Fits(t, y, &sy, error)) return false;
      const int ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
      // For x = -20 and y = 3 in a table with 5 linbits, the code of entry 15 * size + 3 is
      // followed by 5 in the linbits, sign 1 for x and sign 0 for y. A zero gets no sign bit.
      const int cx = ax > 15 ? 15 : ax, cy = ay > 15 ? 15 : ay;
      const K::HuffCodeTable& table = K::kHuffCodeTables[t];
      const int entry = cx * table.size + cy;
      b->Put(table.codes[entry], table.bits[entry]);
      const int linbits = K::kLinbits[t];
      if (cx == 15 && linbits) b->Put(static_cast<std::uint32_t>(ax - 15), linbits);
      if (ax) b->Put(sx, 1);
      if (cy == 15 && linbits) b->Put(static_cast<std::uint32_t>(ay - 15), linbits);
      if (ay) b->Put(sy, 1);
    }
  }
  // Trailing zeros are not coded, so the quadruples end with the one that holds the last nonzero
  // value.
  int last = K::kGranuleSamples;
  while (last > i && h.values[last - 1] == 0) --last;
  for (; i < last; i += 4) {
    // One bit per value, first value highest: 0, -1, 0, 1 gives q = 5, and the signs 1 and 0
    // follow the code.
    int q = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = i + k < K::kGranuleSamples ? h.values[i + k] : 0;
      if (v < -1 || v > 1) {
        *error = "value " + std::to_string(v) + " at " + std::to_string(i + k) + " is past the big values";
        return false;
      }
      q = q << 1 | (v != 0);
    }
    // A quadruple starting at 574 would need values up to 577. The bounded read above lets the
    // loop get here without leaving the array.
    if (i + 4 > K::kGranuleSamples) {
      *error = "a quadruple would run past 576 values";
      return false;
    }
    b->Put(K::kQuadCodes[h.count1Table][q], K::kQuadBits[h.count1Table][q]);
    for (int k = 0; k < 4; ++k)
      if (h.values[i + k]) b->Put(h.values[i + k] < 0, 1);
  }
  return true;
}

}  // namespace

bool AppendKzLayer3Frame(const KzLayer3HandFrame& f, std::vector<std::uint8_t>* out, std::string* error) {
  const int channels = f.mode == 3 ? 1 : 2;
  const bool mpeg1 = f.version == K::kVersionMpeg1;
  Bits main[2];
  for (int c = 0; c < channels; ++c) {
    if (f.ch[c].bigValues < 0 || f.ch[c].bigValues > 288) {
      *error = "big_values is 0 to 288";
      return false;
    }
    if (!ScaleFactors(f, c, &main[c], error) || !Spectrum(f, c, &main[c], error)) return false;
    // The length must fit the part2_3_length field, which covers scale factors and spectrum
    // together.
    if (main[c].Size() >= (1u << K::kPart23Bits)) {
      *error = "channel " + std::to_string(c) + " needs more than 4095 bits";
      return false;
    }
  }
  Bits b;
  b.Put(0, 8);  // lead byte
  b.Put(K::HeaderByte(f.version, f.rateIndex, f.mode, f.modeExt), 8);
  b.Put(static_cast<std::uint32_t>(f.granule), 1);
  if (mpeg1 && f.granule == 1)
    for (int c = 0; c < channels; ++c)
      for (int g = 0; g < 4; ++g) b.Put(f.scfsi[c][g] ? 1 : 0, 1);
  for (int c = 0; c < channels; ++c) {
    const KzLayer3HandChannel& h = f.ch[c];
    b.Put(static_cast<std::uint32_t>(main[c].Size()), K::kPart23Bits);
    b.Put(static_cast<std::uint32_t>(h.bigValues), K::kBigValuesBits);
    b.Put(static_cast<std::uint32_t>(h.globalGain), K::kGlobalGainBits);
    b.Put(static_cast<std::uint32_t>(h.scaleFacCompress), mpeg1 ? K::kScfCompressBits1 : K::kScfCompressBits2);
    b.Put(h.blockType != 0, 1);
    // Both branches fill the same number of bits: switched blocks trade the third table and the
    // region counts for block type, mixed flag and three gains. Side information thus keeps a
    // fixed size per channel.
    if (h.blockType != 0) {
      b.Put(static_cast<std::uint32_t>(h.blockType), K::kBlockTypeBits);
      b.Put(h.mixed, 1);
      for (int r = 0; r < 2; ++r) b.Put(static_cast<std::uint32_t>(h.tableSelect[r]), K::kTableSelectBits);
      for (int w = 0; w < 3; ++w) b.Put(static_cast<std::uint32_t>(h.subBlockGain[w]), K::kSubblockGainBits);
    } else {
      for (int r = 0; r < 3; ++r) b.Put(static_cast<std::uint32_t>(h.tableSelect[r]), K::kTableSelectBits);
      b.Put(static_cast<std::uint32_t>(h.region0Count), K::kRegion0Bits);
      b.Put(static_cast<std::uint32_t>(h.region1Count), K::kRegion1Bits);
    }
    if (mpeg1) b.Put(h.preflag, 1);
    b.Put(h.scaleFacScale, 1);
    b.Put(static_cast<std::uint32_t>(h.count1Table), 1);
  }
  // Channel data follows without alignment between channels; only the end of the record is filled
  // up to a whole byte.
  for (int c = 0; c < channels; ++c) b.Append(main[c]);
  out->insert(out->end(), b.Bytes().begin(), b.Bytes().end());
  return true;
}

// The sample count comes from the first channel, so the others must be at least as long. Numbers
// are big-endian: an offset of 300 becomes 0x01, 0x2C. Samples are interleaved, one from each
// channel in turn.
void AppendKzLayer3Patch(int offset, const std::vector<std::vector<std::int16_t>>& samples, std::vector<std::uint8_t>* out) {
  const std::size_t count = samples.empty() ? 0 : samples[0].size();
  out->push_back(K::kPatchMarker);
  out->push_back(static_cast<std::uint8_t>((offset >> 8) & 0xFF));
  out->push_back(static_cast<std::uint8_t>(offset & 0xFF));
  out->push_back(static_cast<std::uint8_t>((count >> 8) & 0xFF));
  out->push_back(static_cast<std::uint8_t>(count & 0xFF));
  for (std::size_t i = 0; i < count; ++i)
    for (const auto& ch : samples) {
      const auto v = static_cast<std::uint16_t>(ch[i]);
      out->push_back(static_cast<std::uint8_t>(v >> 8));
      out->push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
}

}  // namespace quillmoor::writers

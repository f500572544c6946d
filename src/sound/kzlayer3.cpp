// The KZLayer3 decoder and its front end.
#include "sound/kzlayer3.h"

#include <cstring>

#include "sound/kzlayer3_tables.h"
#include "sound/kzxa.h"

namespace Snd {

namespace {

namespace K = kzlayer3;

constexpr int kHistory = 1024;  // synthesis history floats per channel
constexpr float kInvSqrt2 = 0.70710678118654752f;

// Answers null when no allocation hook is set. The class operators new are noexcept, so a null
// here makes the new expression yield null without running the constructor.
void* HookNew(std::size_t size) { return LUMETHNew ? LUMETHNew(static_cast<std::int32_t>(size)) : nullptr; }
void HookDelete(void* p) {
  if (p && LUMETHDelete) LUMETHDelete(p);
}

std::int32_t Min(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

// Samples leave through the sub-library's copy hook when it is set.
void Copy(void* dst, const void* src, std::size_t bytes) {
  if (bytes == 0) return;
  if (gpMemCpy) gpMemCpy(dst, src, static_cast<unsigned long>(bytes));
  else std::memcpy(dst, src, bytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit reader.
std::uint32_t CMpegBase::Peek(int n) const {
  // Returns early because the final shift would otherwise be by 32, which is undefined for a
  // 32-bit value.
  if (n == 0) return 0;
  const std::size_t byte = mBitPos >> 3;
  std::uint32_t w = 0;
  if (byte + 4 <= mBufBytes) {
    const std::uint8_t* p = mBufPtrBase + byte;
    w = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  } else {
    // Near the end of the buffer, missing bytes read as zero, so damaged data can run the bit
    // position past the end without reading outside.
    for (std::size_t i = 0; i < 4; ++i) w = (w << 8) | (byte + i < mBufBytes ? mBufPtrBase[byte + i] : 0u);
  }
  w <<= (mBitPos & 7);
  // A fifth byte is needed when the bit offset and n together exceed 32. At offset 7 with n = 26,
  // the shift has left 7 empty low bits, and the top 7 bits of that byte fill them.
  if ((mBitPos & 7) + static_cast<std::size_t>(n) > 32) {
    const std::size_t at = byte + 4;
    w |= (at < mBufBytes ? mBufPtrBase[at] : 0u) >> (8 - (mBitPos & 7));
  }
  return w >> (32 - n);
}

// ---------------------------------------------------------------------------
// Frame decoder.
void* CKZLayer3::operator new(std::size_t size) noexcept { return HookNew(size); }
void CKZLayer3::operator delete(void* p) noexcept { HookDelete(p); }

CKZLayer3::~CKZLayer3() {
  // Close frees only the synthesis history; the other two buffers outlive it so that Open can use
  // them again.
  Close();
  HookDelete(mpDecodedFrame);
  HookDelete(mOverlap);
}

// Splits the byte into four 2-bit fields: version, rate, mode and mode extension. sfreq numbers
// three rates per version, so rate code 2 gives 2 for MPEG-1, 5 for MPEG-2 and 8 for MPEG-2.5. The
// reserved code 3 is refused in Decode before any band table is indexed.
void CKZLayer3::ProcessHeader(std::uint8_t header) {
  const int v = header >> 6;
  mMPEG25 = v == K::kVersionMpeg25;
  mLSF = v != K::kVersionMpeg1;
  mVersion = v & 1;
  sfreq = ((header >> 4) & 3) + (mMPEG25 ? 6 : mLSF ? 3 : 0);
  mSampFreq = sfreq < 9 ? K::kSampleRates[sfreq] : 0;
  mMode = (header >> 2) & 3;
  mModeExt = header & 3;
  mChannels = mMode == 3 ? 1 : 2;
}

// Looks only at the header byte, to learn the channel count that sizes the history. It does not
// set the buffer length, so Seek must follow before Decode. On failure the buffers already
// obtained stay for a later Open or the destructor.
bool CKZLayer3::Open(const std::uint8_t* frame) {
  if (mOpened) Close();
  ProcessHeader(frame[0]);
  const std::size_t history = sizeof(float) * static_cast<std::size_t>(mChannels) * kHistory;
  mSynthesis = static_cast<float*>(HookNew(history));
  if (!mpDecodedFrame) mpDecodedFrame = static_cast<float*>(HookNew(sizeof(float) * 2 * K::kGranuleSamples));
  if (!mOverlap) mOverlap = static_cast<float*>(HookNew(sizeof(float) * 2 * K::kGranuleSamples));
  if (!mSynthesis || !mpDecodedFrame || !mOverlap) {
    Close();
    return false;
  }
  std::memset(mSynthesis, 0, history);
  // The overlap buffer survives a Close, so without clearing it the tail of the previous stream
  // would sound in the first granule of the new one.
  std::memset(mOverlap, 0, sizeof(float) * 2 * K::kGranuleSamples);
  std::memset(mScaleFactors, 0, sizeof(mScaleFactors));
  mSynthIndex[0] = mSynthIndex[1] = 0;
  mFrameSize = static_cast<std::int32_t>(sizeof(float)) * mChannels * K::kGranuleSamples;
  mBufPtrBase = frame;
  mBitPos = 0;
  mOpened = 1;
  return true;
}

void CKZLayer3::Close() {
  HookDelete(mSynthesis);
  mSynthesis = nullptr;
  mOpened = 0;
}

// Moves only the bit reader. History, overlap and scale factors stay, since each frame continues
// from the one before it.
void CKZLayer3::Seek(const std::uint8_t* frame, std::size_t bytes) {
  mBufPtrBase = frame;
  mBufBytes = bytes;
  mBitPos = 0;
  mOverrun = false;
}

// Reads the side information of one granule for all channels, in stream order. False means a
// combination the format forbids: window switching with block type 0, or the undefined Huffman
// tables 4 and 14.
bool CKZLayer3::ReadSideInfo(std::int32_t granule) {
  // Only the second granule of an MPEG-1 frame carries the sharing bits; elsewhere they are
  // cleared so that no group is taken as shared.
  for (int ch = 0; ch < mChannels; ++ch)
    for (int b = 0; b < 4; ++b) mpSideInfo->scfsi[ch][b] = (!mLSF && granule == 1) ? static_cast<std::int32_t>(Get(1)) : 0;
  for (int ch = 0; ch < mChannels; ++ch) {
    GranuleInfo& g = mpSideInfo->gr[granule][ch];
    g.part2And3Length = static_cast<std::int32_t>(Get(K::kPart23Bits));
    // Big values are counted in pairs, so 288 is the most that fits in the 576 lines of mValues.
    g.bigValues = Min(static_cast<std::int32_t>(Get(K::kBigValuesBits)), 288);
    g.globalGain = static_cast<std::int32_t>(Get(K::kGlobalGainBits));
    g.scaleFacCompress = static_cast<std::int32_t>(Get(mLSF ? K::kScfCompressBits2 : K::kScfCompressBits1));
    g.windowSwitchingFlag = static_cast<std::int32_t>(Get(1));
    if (g.windowSwitchingFlag) {
      g.blockType = static_cast<std::int32_t>(Get(K::kBlockTypeBits));
      g.mixedBlockFlag = static_cast<std::int32_t>(Get(1));
      g.tableSelect[0] = static_cast<std::int32_t>(Get(K::kTableSelectBits));
      g.tableSelect[1] = static_cast<std::int32_t>(Get(K::kTableSelectBits));
      g.tableSelect[2] = 0;
      for (int w = 0; w < 3; ++w) g.subBlockGain[w] = static_cast<std::int32_t>(Get(K::kSubblockGainBits));
      if (g.blockType == 0) return false;
      // Window-switched granules carry no region counts. In MPEG-1 a pure short block gets 8 and
      // 12, the others 7 and 13.
      g.region0Count = (g.blockType == 2 && !g.mixedBlockFlag) ? 8 : 7;
      if (!(mLSF && g.blockType == 2 && !g.mixedBlockFlag)) g.region1Count = 20 - g.region0Count;
    } else {
      g.blockType = 0;
      g.mixedBlockFlag = 0;
      for (int r = 0; r < 3; ++r) g.tableSelect[r] = static_cast<std::int32_t>(Get(K::kTableSelectBits));
      for (int w = 0; w < 3; ++w) g.subBlockGain[w] = 0;
      g.region0Count = static_cast<std::int32_t>(Get(K::kRegion0Bits));
      g.region1Count = static_cast<std::int32_t>(Get(K::kRegion1Bits));
    }
    // LSF streams have no preflag bit; ReadScaleFactorsLsf may set the flag later from the scale
    // factor layout.
    g.preFlag = mLSF ? 0 : static_cast<std::int32_t>(Get(1));
    g.scaleFacScale = static_cast<std::int32_t>(Get(1));
    g.count1TableSelect = static_cast<std::int32_t>(Get(1));
    for (int r = 0; r < 3; ++r)
      if (g.tableSelect[r] == 4 || g.tableSelect[r] == 14) return false;
  }
  return true;
}

// Reads MPEG-1 scale factors with two field widths, slen1 for the lower bands and slen2 for the
// upper ones. Results stay in mScaleFactors between calls, which is how the second granule can
// share groups with the first, so granules must be decoded in order.
void CKZLayer3::ReadScaleFactors(std::int32_t ch, std::int32_t granule) {
  const GranuleInfo& g = mpSideInfo->gr[granule][ch];
  Layer3ScaleFactors& sf = mScaleFactors[ch];
  const int slen1 = K::kSlen[0][g.scaleFacCompress], slen2 = K::kSlen[1][g.scaleFacCompress];
  if (g.windowSwitchingFlag && g.blockType == 2) {
    int sfb = 0;
    if (g.mixedBlockFlag) {
      // A mixed block has eight long bands at the bottom, and its short bands then start at 3.
      for (int b = 0; b < 8; ++b) sf.longBlock[b] = static_cast<std::int32_t>(Get(slen1));
      sfb = 3;
    }
    for (; sfb < 12; ++sfb)
      for (int w = 0; w < 3; ++w) sf.shortBlock[w][sfb] = static_cast<std::int32_t>(Get(sfb < 6 ? slen1 : slen2));
    // The top short band has no coded factor, but Requantize and Stereo index up to it, so it
    // needs a defined value.
    for (int w = 0; w < 3; ++w) sf.shortBlock[w][12] = 0;
    return;
  }
  static constexpr int kGroups[5] = {0, 6, 11, 16, 21};
  for (int grp = 0; grp < 4; ++grp) {
    if (granule == 1 && mpSideInfo->scfsi[ch][grp]) continue;  // granule 0's values stay
    for (int b = kGroups[grp]; b < kGroups[grp + 1]; ++b) sf.longBlock[b] = static_cast<std::int32_t>(Get(grp < 2 ? slen1 : slen2));
  }
  sf.longBlock[21] = sf.longBlock[22] = 0;
}

// LSF frames hold one granule, so index 0 is used throughout. LsfLayout turns the compressed code
// into four groups, each with its own count and field width; the right channel of an intensity
// pair has a different layout.
void CKZLayer3::ReadScaleFactorsLsf(std::int32_t ch) {
  GranuleInfo& g = mpSideInfo->gr[0][ch];
  Layer3ScaleFactors& sf = mScaleFactors[ch];
  const bool intensityRight = ch == 1 && (mModeExt & 1) && mMode == 1;
  const int kind = !(g.windowSwitchingFlag && g.blockType == 2) ? 0 : g.mixedBlockFlag ? 2 : 1;
  const K::LsfScaleLayout layout = K::LsfLayout(g.scaleFacCompress, intensityRight, kind);
  if (layout.preflag) g.preFlag = 1;
  // The values in order, then spread over the bands: long bands first (all
  // of them, or six of a mixed block), then short bands window by window.
  std::int32_t values[54];
  int n = 0;
  for (int grp = 0; grp < 4; ++grp)
    for (int i = 0; i < layout.counts[grp]; ++i, ++n) {
      values[n] = static_cast<std::int32_t>(Get(layout.slen[grp]));
    }
  int at = 0;
  if (kind == 0) {
    // Bands beyond the coded values get 0, so nothing from an earlier frame remains in them.
    for (int b = 0; b < 22; ++b, ++at) sf.longBlock[b] = at < n ? values[at] : 0;
    sf.longBlock[22] = 0;
    return;
  }
  int sfb = 0;
  if (kind == 2) {
    for (int b = 0; b < 6; ++b, ++at) sf.longBlock[b] = values[at];
    sfb = 3;
  }
  for (; sfb < 12; ++sfb)
    for (int w = 0; w < 3; ++w, ++at) sf.shortBlock[w][sfb] = at < n ? values[at] : 0;
  for (int w = 0; w < 3; ++w) sf.shortBlock[w][12] = 0;
}

// Decodes the Huffman part into mValues and answers one past the last nonzero line, or 0 for
// silence. Requantize uses this to stop early, and Stereo to find where intensity coding begins.
std::int32_t CKZLayer3::ReadSpectrum(const GranuleInfo& g, std::size_t end) {
  const K::BigValueRegions regions = K::Regions(sfreq, g.windowSwitchingFlag, g.blockType, g.mixedBlockFlag,
                                                 g.region0Count, g.region1Count, g.bigValues);
  std::int32_t i = 0, nonzero = 0;
  for (int r = 0; r < 3; ++r) {
    const int t = g.tableSelect[r];
    const std::int32_t stop = regions.end[r];
    // Such a region takes no bits from the stream; its lines are simply zero.
    if (t == 0 || K::kHuffRoot[t] < 0) {
      for (; i < stop; ++i) mValues[i] = 0;
      continue;
    }
    const int linbits = K::kLinbits[t];
    for (; i < stop; i += 2) {
      std::int32_t idx = K::kHuffRoot[t];
      int bits = K::kHuffRootBits[t];
      std::uint32_t e;
      for (;;) {
        // Walks linked lookup tables. A link entry holds the next table's offset in its low 16
        // bits and its index width in bits 16 to 23. A final entry holds the code bits to skip in
        // bits 8 to 15, then x and y in 4 bits each: 0x321 skips 3 bits and gives x = 2, y = 1.
        e = K::kHuffLookup[idx + static_cast<std::int32_t>(Peek(bits))];
        if (!(e & K::kHuffLink)) break;
        Skip(static_cast<std::size_t>(bits));
        bits = static_cast<int>((e >> 16) & 0xFF);
        idx = static_cast<std::int32_t>(e & 0xFFFF);
      }
      Skip((e >> 8) & 0xFF);
      std::int32_t x = static_cast<std::int32_t>((e >> 4) & 15), y = static_cast<std::int32_t>(e & 15);
      // 15 is an escape: with 4 linbits holding 9, x becomes 24. The stream order is x's extra
      // bits, x's sign, then the same for y, and a zero has no sign bit.
      if (x == 15 && linbits) x += static_cast<std::int32_t>(Get(linbits));
      if (x && Get(1)) x = -x;
      if (y == 15 && linbits) y += static_cast<std::int32_t>(Get(linbits));
      if (y && Get(1)) y = -y;
      mValues[i] = x;
      mValues[i + 1] = y;
      if (y) nonzero = i + 2;
      else if (x) nonzero = i + 1;
    }
  }
  // count1 quadruples until the part's bits are used.
  const int quad = g.count1TableSelect;
  while (i + 4 <= K::kGranuleSamples && mBitPos < end) {
    const std::size_t at = mBitPos;
    // The high 4 bits give the code length, the low 4 the magnitudes, first line in bit 3. An
    // entry of 0x59 skips 5 bits and gives 1, 0, 0, 1, followed by two sign bits.
    const std::uint8_t e = K::kQuadLookup[quad][Peek(6)];
    Skip(e >> 4);
    std::int32_t v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = (e >> (3 - k)) & 1;
      if (v[k] && Get(1)) v[k] = -1;
    }
    if (mBitPos > end) {  // runs past the part: discarded
      mBitPos = at;
      break;
    }
    for (int k = 0; k < 4; ++k) {
      mValues[i + k] = v[k];
      if (v[k]) nonzero = i + k + 1;
    }
    i += 4;
  }
  for (; i < K::kGranuleSamples; ++i) mValues[i] = 0;
  return nonzero;
}

// Turns the integers into spectral lines: magnitude to the power 4/3 times a gain whose exponent
// counts quarter powers of two. Short-block lines come out window by window within each band, the
// order Stereo expects and Hybrid later undoes.
void CKZLayer3::Requantize(std::int32_t ch, std::int32_t count) {
  const GranuleInfo& g = mpSideInfo->gr[mLSF ? 0 : mGranule][ch];
  const Layer3ScaleFactors& sf = mScaleFactors[ch];
  const int shift = g.scaleFacScale ? 4 : 2;
  // The bias shifts the exponent so that it can index the gain table; put raises anything still
  // negative to entry 0.
  const int base = g.globalGain - 210 + K::kGainBias;
  float* xr = mXr[ch];
  auto put = [&](std::int32_t i, int exponent) {
    const std::int32_t v = mValues[i];
    if (!v) {
      xr[i] = 0.0f;
      return;
    }
    const std::int32_t a = v < 0 ? -v : v;
    if (exponent < 0) exponent = 0;
    const float m = K::kPow43[a] * K::kGainPow2[exponent];
    xr[i] = v < 0 ? -m : m;
  };
  std::int32_t i = 0;
  const bool shortBlocks = g.windowSwitchingFlag && g.blockType == 2;
  int longBands = 22;
  if (shortBlocks) longBands = g.mixedBlockFlag ? (mLSF ? 6 : 8) : 0;
  for (int b = 0; b < longBands && i < count; ++b) {
    // Each scale factor step lowers the gain by 2 or 4 quarter powers: a factor of 3 with shift 2
    // and no pretab takes 6 off the exponent, dividing the line by 2 to the 1.5.
    const int e = base - shift * (sf.longBlock[b] + (g.preFlag ? K::kPretab[b] : 0));
    const std::int32_t end = K::kBandLong[sfreq][b + 1];
    for (; i < end; ++i) put(i, e);
  }
  if (shortBlocks) {
    for (int b = g.mixedBlockFlag ? 3 : 0; b < 13 && i < count; ++b) {
      const std::int32_t width = K::kBandShort[sfreq][b + 1] - K::kBandShort[sfreq][b];
      for (int w = 0; w < 3; ++w) {
        // Each subblock gain step is 8 quarter powers, so it divides that window by 4.
        const int e = base - 8 * g.subBlockGain[w] - shift * sf.shortBlock[w][b];
        for (std::int32_t j = 0; j < width; ++j, ++i) put(i, e);
      }
    }
  }
  for (; i < K::kGranuleSamples; ++i) xr[i] = 0.0f;
}

// Rebuilds one band of both channels. A position that codes no intensity, or the -1 Stereo passes
// for bands below the bound, leaves plain mid/side decoding if ms is set and otherwise no change.
// With intensity, the right channel is made from the left alone.
void CKZLayer3::IntensityBand(std::int32_t start, std::int32_t width, std::int32_t pos, bool ms) {
  float* l = mXr[0] + start;
  float* r = mXr[1] + start;
  // Position 7 codes no intensity, at every rate (as the reference decoder
  // has it for MPEG-2 too); MPEG-1 positions above it (4-bit scale factors
  // reach 15) code none either.
  if (pos < 0 || pos == 7 || (!mLSF && pos > 7)) {
    if (ms)
      for (std::int32_t i = 0; i < width; ++i) {
        // Both inputs are copied first because the first store overwrites one of them.
        const float m = l[i], s = r[i];
        l[i] = (m + s) * kInvSqrt2;
        r[i] = (m - s) * kInvSqrt2;
      }
    return;
  }
  float kl, kr;
  if (!mLSF) {
    kl = K::kIsRatio[pos][0];
    kr = K::kIsRatio[pos][1];
  } else {
    const float* io = K::kIsLsf[mpSideInfo->gr[0][1].scaleFacCompress & 1];
    // Odd positions attenuate the left channel and even ones the right. Position 3 scales left by
    // io[2] and keeps right at full level; position 4 does the reverse.
    kl = (pos & 1) ? io[(pos + 1) >> 1] : 1.0f;
    kr = (pos & 1) ? 1.0f : io[pos >> 1];
  }
  for (std::int32_t i = 0; i < width; ++i) {
    const float v = l[i];
    l[i] = v * kl;
    r[i] = v * kr;
  }
}

// Needs both channels requantized, because the zero top of the right channel marks where intensity
// coding applies, and must run before Hybrid reorders the lines.
void CKZLayer3::Stereo() {
  const bool ms = mMode == 1 && (mModeExt & 2);
  const bool is = mMode == 1 && (mModeExt & 1);
  if (!ms && !is) return;
  // Bounds the plain mid/side pass at the end. Without intensity it covers the whole granule; with
  // it, only lines the band loops have not handled, as a second pass would undo the first.
  std::int32_t msEnd = K::kGranuleSamples;
  if (is) {
    const GranuleInfo& g = mpSideInfo->gr[mLSF ? 0 : mGranule][1];
    const Layer3ScaleFactors& sf = mScaleFactors[1];
    const std::int16_t* bl = K::kBandLong[sfreq];
    const std::int16_t* bs = K::kBandShort[sfreq];
    const float* right = mXr[1];
    msEnd = 0;
    if (g.windowSwitchingFlag && g.blockType == 2) {
      // Per window: the bands above the last one with a value in the right channel.
      const int first = g.mixedBlockFlag ? 3 : 0;
      int lowest = 13;
      for (int w = 0; w < 3; ++w) {
        int from = first;
        for (int b = 12; b >= first; --b) {
          const std::int32_t width = bs[b + 1] - bs[b];
          // Windows lie one after another within a band: for a band starting at 4 with width 4,
          // window 1 begins at 3 * 4 + 4 = 16.
          const std::int32_t at = 3 * bs[b] + w * width;
          bool any = false;
          for (std::int32_t j = 0; j < width && !any; ++j) any = right[at + j] != 0.0f;
          if (any) {
            from = b + 1;
            break;
          }
        }
        if (from < lowest) lowest = from;
        for (int b = first; b < 13; ++b) {
          const std::int32_t width = bs[b + 1] - bs[b];
          const std::int32_t at = 3 * bs[b] + w * width;
          if (b < from) {
            if (ms) IntensityBand(at, width, -1, true);
            continue;
          }
          // The top band has no position of its own and borrows that of band 11.
          const int src = b < 12 ? b : 11;
          IntensityBand(at, width, sf.shortBlock[w][src], ms);
        }
      }
      std::int32_t longEnd = 0;
      if (g.mixedBlockFlag) {
        longEnd = bl[mLSF ? 6 : 8];
        if (lowest <= first) {
          // Nothing in the short part: the long bands above the last value.
          std::int32_t last = -1;
          for (std::int32_t i = longEnd - 1; i >= 0 && last < 0; --i)
            if (right[i] != 0.0f) last = i;
          int b = 0;
          while (bl[b + 1] <= last) ++b;
          if (last >= 0) ++b;
          msEnd = bl[b];
          for (; bl[b] < longEnd; ++b) IntensityBand(bl[b], bl[b + 1] - bl[b], sf.longBlock[b], ms);
        } else {
          msEnd = longEnd;
        }
      }
    } else {
      const std::int32_t nz = mNonZero[1];
      int b = 0;
      if (nz > 0) {
        while (bl[b + 1] < nz) ++b;
        ++b;
      }
      msEnd = bl[b];
      for (; b < 22; ++b) {
        // Band 21 has no coded position either, so it borrows band 20's.
        const int src = b < 21 ? b : 20;
        IntensityBand(bl[b], bl[b + 1] - bl[b], sf.longBlock[src], ms);
      }
    }
  }
  if (ms)
    for (std::int32_t i = 0; i < msEnd; ++i) {
      const float m = mXr[0][i], s = mXr[1][i];
      mXr[0][i] = (m + s) * kInvSqrt2;
      mXr[1][i] = (m - s) * kInvSqrt2;
    }
}

// Turns one channel's 576 lines into 576 samples: reorder short blocks, reduce aliasing, transform
// each of the 32 subbands into 18 time samples, then feed the synthesis one time slot at a time.
// Call it once per granule and in order, since overlap and history carry over.
void CKZLayer3::Hybrid(std::int32_t ch) {
  const GranuleInfo& g = mpSideInfo->gr[mLSF ? 0 : mGranule][ch];
  float* xr = mXr[ch];
  const bool shortBlocks = g.windowSwitchingFlag && g.blockType == 2;
  const int longSubbands = !shortBlocks ? 32 : g.mixedBlockFlag ? 2 : 0;
  // Short blocks: from window order to subband order.
  if (shortBlocks) {
    float tmp[576];
    const std::int16_t* bs = K::kBandShort[sfreq];
    const std::int32_t from = longSubbands * 18;
    std::memcpy(tmp, xr, sizeof(tmp));
    for (int b = g.mixedBlockFlag ? 3 : 0; b < 13; ++b) {
      const std::int32_t start = bs[b], width = bs[b + 1] - start;
      for (int w = 0; w < 3; ++w)
        for (std::int32_t j = 0; j < width; ++j) {
          const std::int32_t dst = 3 * (start + j) + w;
          if (dst >= from) xr[dst] = tmp[3 * start + w * width + j];
        }
    }
  }
  // Alias reduction between long subbands.
  const int aliasBounds = shortBlocks ? (g.mixedBlockFlag ? 1 : 0) : 31;
  for (int sb = 1; sb <= aliasBounds; ++sb)
    for (int i = 0; i < 8; ++i) {
      // Pairs lines mirrored about the border: for sb = 1 the first pair is 17 and 18, the last 10
      // and 25.
      float& a = xr[18 * sb - 1 - i];
      float& b = xr[18 * sb + i];
      const float ta = a, tb = b;
      a = ta * K::kAliasCs[i] - tb * K::kAliasCa[i];
      b = tb * K::kAliasCs[i] + ta * K::kAliasCa[i];
    }
  // IMDCT, windowing and overlap; subband samples in time order.
  float* overlap = mOverlap + ch * K::kGranuleSamples;
  float sub[18][32];
  for (int sb = 0; sb < 32; ++sb) {
    const float* in = xr + 18 * sb;
    float* prev = overlap + 18 * sb;
    float z[36];
    bool silent = true;
    for (int k = 0; k < 18 && silent; ++k) silent = in[k] == 0.0f;
    // An empty subband skips only the transform. The overlap step below still runs, so the
    // previous granule's tail is played and then replaced by zeros.
    if (silent) {
      for (int i = 0; i < 36; ++i) z[i] = 0.0f;
    } else if (sb < longSubbands) {
      // Half the outputs mirror the others: x[17 - i] = -x[i], x[53 - i] = x[i].
      const int type = shortBlocks ? 0 : g.blockType;
      const float* win = K::kWindow[type];
      float x[18] = {};
      for (int k = 0; k < 18; ++k)
        for (int j = 0; j < 18; ++j) x[j] += in[k] * K::kImdctHalf[k][j];
      for (int i = 0; i < 9; ++i) {
        z[i] = x[i] * win[i];
        z[17 - i] = -x[i] * win[17 - i];
        z[18 + i] = x[9 + i] * win[18 + i];
        z[35 - i] = x[9 + i] * win[35 - i];
      }
    } else {
      for (int i = 0; i < 36; ++i) z[i] = 0.0f;
      const float* win = K::kWindow[2];
      for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 12; ++i) {
          float s = 0.0f;
          // Three 12-sample windows overlap inside the 36: they cover 6 to 17, 12 to 23 and 18 to
          // 29, so their results are added. The stride of 3 relies on the interleaving done above.
          for (int k = 0; k < 6; ++k) s += in[3 * k + w] * K::kImdctShort[i][k];
          z[6 + 6 * w + i] += s * win[i];
        }
    }
    for (int t = 0; t < 18; ++t) {
      float v = z[t] + prev[t];
      // The second half is kept for the next granule, where it is added to that granule's first
      // half.
      prev[t] = z[t + 18];
      // Odd subbands come out of the filter bank with their spectrum reversed; negating every
      // other sample turns it back.
      if ((sb & 1) && (t & 1)) v = -v;
      sub[t][sb] = v;
    }
  }
  float* out = mpDecodedFrame + ch * K::kGranuleSamples;
  for (int t = 0; t < 18; ++t) Synthesize(ch, sub[t], out + 32 * t);
}

namespace {

// In place: x[k] = sum x[n] cos(pi (2n + 1) k / 2N), by splitting into the
// DCTs of the sums and of the scaled differences of mirrored inputs.
template <int N>
void Dct(float* x) {
  // Recursion ends at size 1, where the transform is the value itself.
  if constexpr (N > 1) {
    constexpr int h = N / 2;
    // The scales for all sizes share one table: size 32 starts at 0, size 16 at 16, size 8 at 24,
    // down to size 2 at 30.
    const float* scale = K::kDctScale + (32 - N);  // 16 for 32, then 8, 4, 2, 1
    float a[h], b[h];
    for (int n = 0; n < h; ++n) {
      a[n] = x[n] + x[N - 1 - n];
      b[n] = (x[n] - x[N - 1 - n]) * scale[n];
    }
    Dct<h>(a);
    Dct<h>(b);
    for (int k = 0; k < h - 1; ++k) {
      x[2 * k] = a[k];
      // Odd outputs are sums of neighbouring terms of the difference half. The last has no
      // neighbour, so it is stored alone after the loop.
      x[2 * k + 1] = b[k] + b[k + 1];
    }
    x[N - 2] = a[h - 1];
    x[N - 1] = b[h - 1];
  }
}

}  // namespace

// Polyphase synthesis of one time slot: the 32 subband samples into the
// history by the matrixing, then 32 outputs through the window.
void CKZLayer3::Synthesize(std::int32_t ch, const float* s, float* out) {
  float* v = mSynthesis + ch * kHistory;
  std::int32_t& at = mSynthIndex[ch];
  // The history is a ring of sixteen 64-value rows and the index moves backwards, from 0 to 960
  // for instance, so the newest row is at `at` and older ones follow.
  at = (at - 64) & (kHistory - 1);
  // The matrixing as a 32-point DCT X[m] = sum s[k] cos((2k + 1) m pi / 64)
  // (fast, by halves); V holds X in the order and signs of
  // cos((16 + i)(2k + 1) pi / 64).
  float x[32];
  std::memcpy(x, s, sizeof(x));
  Dct<32>(x);
  float* row = v + at;  // at is a multiple of 64: the 64 values lie in one piece
  for (int i = 0; i < 16; ++i) row[i] = x[i + 16];
  row[16] = 0.0f;
  for (int i = 17; i < 49; ++i) row[i] = -x[48 - i];
  for (int i = 49; i < 64; ++i) row[i] = -x[i - 48];
  // Each run of 32 history values starts on a multiple of 32: no wrap inside.
  float sum[32] = {};
  for (int i = 0; i < 8; ++i) {
    // Takes the lower half of each even-aged row and the upper half of each odd-aged one: for i =
    // 1, offsets 128 and 224 from the newest row.
    const float* v1 = v + ((at + i * 128) & (kHistory - 1));
    const float* v2 = v + ((at + i * 128 + 96) & (kHistory - 1));
    const float* w1 = K::kSynthWindow + i * 64;
    const float* w2 = w1 + 32;
    for (int j = 0; j < 32; ++j) sum[j] += v1[j] * w1[j] + v2[j] * w2[j];
  }
  std::memcpy(out, sum, sizeof(sum));
}

// Decodes one granule record from the position Seek set and answers its length in bytes, or -1.
// Samples are left in mpDecodedFrame, one block of 576 per channel.
std::int32_t CKZLayer3::Decode() {
  if (!mOpened) return -1;
  const std::uint8_t header = static_cast<std::uint8_t>(Get(8));
  const std::int32_t channels = mChannels;
  ProcessHeader(header);
  // Refuses the reserved version and rate codes, and a changed channel count, because the
  // synthesis history was sized for the count seen in Open.
  if ((header >> 6) == 1 || ((header >> 4) & 3) == 3 || mChannels != channels) return -1;
  mGranule = static_cast<std::int32_t>(Get(1));
  // The granule bit is read in any case to keep the position right, but an LSF frame has only
  // granule 0.
  if (mLSF) mGranule = 0;
  if (!ReadSideInfo(mGranule)) return -1;
  for (int ch = 0; ch < mChannels; ++ch) {
    const GranuleInfo& g = mpSideInfo->gr[mGranule][ch];
    const std::size_t start = mBitPos, end = start + static_cast<std::size_t>(g.part2And3Length);
    // Checked before the part is read, rounding up to whole bytes: an end at bit 17 needs 3 bytes.
    if ((end + 7) / 8 > mBufBytes) return -1;
    if (mVersion) ReadScaleFactors(ch, mGranule);
    else ReadScaleFactorsLsf(ch);
    std::int32_t nonzero = 0;
    // If the scale factors alone have used more than the part, there is no room for a spectrum and
    // the channel is silent.
    if (mBitPos <= end) nonzero = ReadSpectrum(g, end);
    else std::memset(mValues, 0, sizeof(mValues));
    // The coded length, not the bits actually used, locates the next channel; this skips stuffing
    // and takes back any overrun.
    mBitPos = end;
    mNonZero[ch] = nonzero;
    Requantize(ch, nonzero);
  }
  // Stereo must wait until both channels are requantized, which is why the loops are separate.
  if (mChannels == 2) Stereo();
  for (int ch = 0; ch < mChannels; ++ch) Hybrid(ch);
  const std::size_t bytes = (mBitPos + 7) / 8;
  cFrameSize = static_cast<std::int32_t>(bytes);
  return cFrameSize;
}

// ---------------------------------------------------------------------------
// Front end.
void* CKZLayer3DecF::operator new(std::size_t size) noexcept { return HookNew(size); }
void CKZLayer3DecF::operator delete(void* p) noexcept { HookDelete(p); }

CKZLayer3DecF::CKZLayer3DecF() : mDecoder(new CKZLayer3()) { Reset(); }

CKZLayer3DecF::~CKZLayer3DecF() { delete mDecoder; }

// Leaves the decoder itself alone; mReset makes the next frame reopen it, clearing its history and
// starting the latency skip again.
void CKZLayer3DecF::Reset() {
  mInputSize = 0;
  mMaxSamples = 0;
  mDecodedCount = 0;
  mReset = 1;
}

// Answers -1 while earlier input is still in use and -2 when the data is too short. A negative
// maxsamples means decode until the input ends. Only the pointer is kept, so the data must stay
// valid until it has been decoded.
std::int32_t CKZLayer3DecF::Feed(const void* data, std::int32_t size, std::int32_t maxsamples) {
  if (mMaxSamples > 0 || (mMaxSamples < 0 && mInputSize > 0)) return -1;
  if (size < K::kMinFeedBytes) return -2;
  mInputData = static_cast<const std::uint8_t*>(data);
  mInputSize = size;
  mMaxSamples = maxsamples;
  mDecodedCount = 0;
  return 0;
}

// Decodes the next record and applies a patch behind it; false ends the input.
bool CKZLayer3DecF::NextFrame() {
  if (!mDecoder || mInputSize < 2) return false;
  // Each record begins with one byte that is stepped over here; the decoder's header byte follows
  // it, which is why at least 2 bytes are needed.
  const std::uint8_t* frame = mInputData + 1;
  const std::size_t avail = static_cast<std::size_t>(mInputSize) - 1;
  if (mReset) {
    // Opening waits for the first frame, as the channel count comes from its header.
    if (!mDecoder->Open(frame)) return false;
    mLatency = K::kLatency;
    mReset = 0;
  }
  mDecoder->Seek(frame, avail);
  const std::int32_t bytes = mDecoder->Decode();
  if (bytes <= 0 || static_cast<std::size_t>(bytes) > avail) return false;
  ++mFramesDecoded;
  mDecodedCount = K::kGranuleSamples;
  mDecodedStart = 0;
  mInputData += bytes + 1;
  mInputSize -= bytes + 1;
  if (mInputSize >= K::kPatchHeadBytes && mInputData[0] == K::kPatchMarker) {
    const std::int32_t channels = mDecoder->Channels();
    const std::int16_t offset = static_cast<std::int16_t>(mInputData[1] << 8 | mInputData[2]);
    std::int32_t count = static_cast<std::int16_t>(mInputData[3] << 8 | mInputData[4]);
    if (count < 0) count = 0;
    // A patch holds 16-bit samples interleaved by channel: 10 positions in stereo take 40 bytes
    // after the head.
    const std::int32_t bytesNeeded = K::kPatchHeadBytes + 2 * channels * count;
    if (bytesNeeded > mInputSize) return false;
    const std::uint8_t* p = mInputData + K::kPatchHeadBytes;
    float* out = mDecoder->DecodedFrame();
    // Positions outside the frame are skipped.
    for (std::int32_t i = 0; i < count; ++i) {
      // The offset counts back from the end of the frame: 10 places the first sample at 566. The
      // read pointer advances for skipped positions too, keeping the channels in step.
      const std::int32_t at = K::kGranuleSamples - offset + i;
      for (std::int32_t ch = 0; ch < channels; ++ch, p += 2)
        if (at >= 0 && at < K::kGranuleSamples)
          out[ch * K::kGranuleSamples + at] = static_cast<float>(static_cast<std::int16_t>(p[0] << 8 | p[1]));
    }
    mInputData += bytesNeeded;
    mInputSize -= bytesNeeded;
  }
  return true;
}

// Fills one buffer per channel with up to n samples, decoding frames as needed and keeping the
// unread rest for the next call. Fewer than n means the input or the sample limit ran out.
std::int32_t CKZLayer3DecF::Decode(float** dst, std::int32_t n) {
  if (mMaxSamples == 0) return 0;
  if (mMaxSamples > 0) n = Min(n, mMaxSamples);
  std::int32_t written = 0;
  while (written < n) {
    if (mDecodedCount == 0) {
      if (mInputSize <= 0) break;
      if (!NextFrame()) {
        // A failed frame drops the remaining input, so later calls do not try it again.
        mInputSize = 0;
        mDecodedCount = 0;
        break;
      }
    }
    if (mLatency > 0) {
      // The first samples after a reset are decoder delay. They are dropped, over several frames
      // if need be, and count neither as written nor against mMaxSamples.
      const std::int32_t drop = Min(mLatency, mDecodedCount);
      mDecodedStart += drop;
      mDecodedCount -= drop;
      mLatency -= drop;
      continue;
    }
    const std::int32_t k = Min(mDecodedCount, n - written);
    const float* frame = mDecoder->DecodedFrame();
    for (std::int32_t ch = 0; ch < mDecoder->Channels(); ++ch)
      Copy(dst[ch] + written, frame + ch * K::kGranuleSamples + mDecodedStart, sizeof(float) * static_cast<std::size_t>(k));
    written += k;
    mDecodedStart += k;
    mDecodedCount -= k;
    if (mMaxSamples > 0) mMaxSamples -= k;
  }
  return written;
}

}  // namespace Snd

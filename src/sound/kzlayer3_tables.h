#pragma once
// The KZLayer3 decoder's tables. The integer data of MPEG audio layer III
// (ISO/IEC 11172-3, 13818-3) stands here; the float tables and the Huffman
// lookup tables are made at build time by tools/tablegen/kzlayer3_tables.cpp
// into a generated source file, so no result depends on libm at run time.
#include <cstdint>

namespace kzlayer3 {

// Scale factor band starts for the nine sampling rates (44100, 48000, 32000,
// 22050, 24000, 16000, 11025, 12000, 8000): 22 long bands and 13 short ones.
inline constexpr std::int16_t kBandLong[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};
inline constexpr std::int16_t kBandShort[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

// Where the big values' regions 0, 1 and 2 end, clamped to the big values.
struct BigValueRegions {
  int end[3];
};
constexpr BigValueRegions Regions(int sfreq, bool windowSwitching, int blockType, bool mixed, int region0Count,
                                  int region1Count, int bigValues) {
  int r1 = 0, r2 = 0;
  if (windowSwitching) {
    r1 = (blockType == 2 && !mixed) ? 3 * kBandShort[sfreq][3] : blockType == 2 ? 36 : kBandLong[sfreq][8];
    r2 = 576;
  } else {
    const int a = region0Count + 1, b = region0Count + region1Count + 2;
    r1 = kBandLong[sfreq][a < 22 ? a : 22];
    r2 = kBandLong[sfreq][b < 22 ? b : 22];
  }
  const int big = bigValues * 2;
  return {{r1 < big ? r1 : big, r2 < big ? r2 : big, big}};
}

// MPEG-1 scale factor lengths by scalefac_compress.
inline constexpr std::uint8_t kSlen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};
inline constexpr std::uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// MPEG-2 numbers of scale factors in the four groups, by the scalefac_compress
// range (three without, three with intensity stereo on the right channel)
// and the block kind (long, short, mixed).
inline constexpr std::uint8_t kLsfBands[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
// MPEG-2 scale factors: the lengths and counts of the four groups for a
// scalefac_compress value (of the right channel under intensity stereo) and
// a block kind (0 long, 1 short, 2 mixed); whether it sets preflag.
struct LsfScaleLayout {
  int slen[4];
  int counts[4];
  bool preflag;
};
constexpr LsfScaleLayout LsfLayout(int c, bool intensityRight, int kind) {
  LsfScaleLayout l{{0, 0, 0, 0}, {0, 0, 0, 0}, false};
  int table = 0;
  if (!intensityRight) {
    if (c < 400) {
      l.slen[0] = (c >> 4) / 5, l.slen[1] = (c >> 4) % 5, l.slen[2] = (c & 15) >> 2, l.slen[3] = c & 3;
    } else if (c < 500) {
      c -= 400;
      l.slen[0] = (c >> 2) / 5, l.slen[1] = (c >> 2) % 5, l.slen[2] = c & 3;
      table = 1;
    } else {
      c -= 500;
      l.slen[0] = c / 3, l.slen[1] = c % 3;
      l.preflag = true;
      table = 2;
    }
  } else {
    c >>= 1;
    if (c < 180) {
      l.slen[0] = c / 36, l.slen[1] = (c % 36) / 6, l.slen[2] = (c % 36) % 6;
      table = 3;
    } else if (c < 244) {
      c -= 180;
      l.slen[0] = (c & 63) >> 4, l.slen[1] = (c & 15) >> 2, l.slen[2] = c & 3;
      table = 4;
    } else {
      c -= 244;
      l.slen[0] = c / 3, l.slen[1] = c % 3;
      table = 5;
    }
  }
  for (int g = 0; g < 4; ++g) l.counts[g] = kLsfBands[table][kind][g];
  return l;
}

// Linbits of Huffman tables 0-31.
inline constexpr std::uint8_t kLinbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
// Alias reduction coefficients c[i].
inline constexpr double kAliasCoeff[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
// The synthesis window D[i] x 65536 for i = 0..256; D[512 - i] = D[i] for the
// blocks of 64 of even number and -D[i] for odd ones.
inline constexpr std::int32_t kSynthWindowHalf[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5,
    -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26,
    -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
    213, 218, 222, 225, 227, 228, 228, 227, 224, 221, 215, 208, 200, 189, 177, 163,
    146, 127, 106, 83, 57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
    -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210, -1283, -1356, -1428, -1498,
    -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962, -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063,
    2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300, -4533, -5818, -7154, -8540,
    -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992,
    75038,
};

// Requantization: |x|^(4/3) for x up to 15 + 8191 and 2^(e/4) for
// e = -kGainBias .. kGainSize - kGainBias - 1.
inline constexpr int kPow43Size = 8207;
inline constexpr int kGainBias = 344, kGainSize = 408;

// Generated (kzlayer3_tables.cpp in the build tree).
extern const float kPow43[kPow43Size];
extern const float kGainPow2[kGainSize];
// cos(pi/72 (2i + 19)(2k + 1)) by k for the outputs i = 0..8 and 18..26 (the
// others mirror them).
extern const float kImdctHalf[18][18];
extern const float kImdctShort[12][6];  // cos(pi/24 (2i + 7)(2k + 1))
extern const float kWindow[4][36];      // by block type; type 2 is the short window (12)
extern const float kAliasCs[8], kAliasCa[8];
// The fast DCT of the synthesis: 1 / (2 cos(pi (2n + 1) / 2N)) for N = 32
// (16 values), 16, 8, 4 and 2, one after the other.
extern const float kDctScale[31];
extern const float kSynthWindow[512];     // D[i] on the 16-bit output scale
extern const float kIsRatio[7][2];        // MPEG-1 intensity positions 0-6: left, right
extern const float kIsLsf[2][32];         // MPEG-2: io^n for io = 2^-1/4 and 2^-1/2
// Huffman lookup: entry = (length << 8) | (x << 4) | y, or for a longer code
// kHuffLink | (bits << 16) | index of a subtable of 2^bits entries.
inline constexpr std::uint32_t kHuffLink = 0x80000000u;
extern const std::uint32_t kHuffLookup[];
extern const std::int32_t kHuffRoot[32];     // where each table's root starts (-1: none)
extern const std::uint8_t kHuffRootBits[32];  // bits the root looks at
extern const std::uint8_t kQuadLookup[2][64];  // count1: (length << 4) | vwxy by the next 6 bits

}  // namespace kzlayer3

#pragma once
// KZLayer3 records built by hand from quantized values, for what the encoder
// never writes: short, mixed, start and stop blocks, intensity stereo, scale
// factor reuse (scfsi), MPEG-2 scale factors and PCM patches. The writer
// codes the scale factors and the Huffman data and fills in part2_3_length.
#include <cstdint>
#include <string>
#include <vector>

#include "sound/kzlayer3_format.h"

namespace quillmoor::writers {

struct KzLayer3HandChannel {
  int globalGain = 170;
  int scaleFacCompress = 0;  // MPEG-1: 0-15; MPEG-2: the 9-bit value
  int blockType = 0;         // 0 without window switching; 1 start, 2 short, 3 stop
  bool mixed = false;
  int tableSelect[3] = {0, 0, 0};
  int subBlockGain[3] = {0, 0, 0};
  int region0Count = 0, region1Count = 0;  // blocks without window switching
  bool preflag = false, scaleFacScale = false;
  int count1Table = 0;
  int bigValues = 0;  // pairs coded by the tables; quadruples follow up to the last value
  int longScale[22] = {};
  int shortScale[3][13] = {};  // by window, then band
  int values[kzlayer3::kGranuleSamples] = {};
};

struct KzLayer3HandFrame {
  int version = kzlayer3::kVersionMpeg1;
  int rateIndex = 0;
  int mode = 3;  // 3 one channel, else two
  int modeExt = 0;
  int granule = 0;
  int scfsi[2][4] = {};
  KzLayer3HandChannel ch[2];
};

// Appends one record (lead byte first). False, with a reason, for values that
// their table, scale factor lengths or fields cannot hold.
bool AppendKzLayer3Frame(const KzLayer3HandFrame& frame, std::vector<std::uint8_t>* out, std::string* error);
// Appends a PCM patch: samples[ch][i] replaces the frame's sample 576 - offset + i.
void AppendKzLayer3Patch(int offset, const std::vector<std::vector<std::int16_t>>& samples, std::vector<std::uint8_t>* out);

}  // namespace quillmoor::writers

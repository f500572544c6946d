#pragma once
// Effect files of the mixer's buses (layout in src/sound/fx_format.h): per
// output channel count a structure of unit records and connections, and the
// text form `qmtool fx build` and the sample disc's effects are written in:
//   id N | ver N
//   structure CHANNELS             the structure for that many output channels
//     source [head H]
//     lowpassrc CUTOFF GAIN [head H]  (gain 256 = 1.0)
//     lowpass HZ [head H] | highpass HZ [head H]
//     bandpass LOW HIGH [head H]
//     resonator CENTRE BANDWIDTH GAIN [head H]
//     amplifier GAIN [head H]
//     echo FEEDBACK DELAYMS [head H]   (feedback 0-255)
//     mixer [head H]
//     splitter [head H1 [H2]]
//     connect FROM TO [OUTPUT INPUT]   units by their index in the structure
// Lines starting with # are comments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

struct FxUnitDesc {
  std::uint8_t type = 0;  // snd_fx::UnitType
  std::uint8_t head = 0;  // a splitter's second channel in the high nibble
  std::int16_t a = 0, b = 0, c = 0;  // the type's fields in record order
};

struct FxConnectionDesc {
  std::uint32_t from = 0, to = 0;
  std::uint8_t output = 1, input = 1;
};

struct FxStructureDesc {
  std::vector<FxUnitDesc> units;
  std::vector<FxConnectionDesc> connections;
};

struct FxFileDesc {
  std::uint16_t id = 0x4658;  // "FX"
  std::uint8_t ver = 1;
  FxStructureDesc structures[6];  // index k: k + 1 output channels
};

std::vector<std::uint8_t> WriteFxFile(const FxFileDesc& desc);
bool ParseFxDescription(std::string_view text, FxFileDesc* out, std::string* error);

}  // namespace quillmoor::writers

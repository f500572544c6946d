#pragma once
// Sound stream descriptions: the text form `qmtool sndstream build` and the
// sample disc's streams are written in. One stream a file; blank-separated
// words, '#' starts a comment:
//   codec pcm16|vorne|kzlayer3
//   form generic|native          header form (generic by default)
//   rate HZ                      sample rate (22050 by default)
//   channels N                   1 by default (VORNE: 1; KZLayer3: 1 or 2)
//   revision N                   native form: the format revision (tag 128);
//                                VORNE uses codec version 1 above 2
//   kbps N                       KZLayer3 bit rate (96 by default)
//   mode 0|1                     VORNE excitation mode
//   patches                      VORNE PCM patches where the coding strays
//   chunk BYTES                  largest chunk (2048 by default)
//   userdata BYTE...             a user-data block in the header
//   userdata bank "FILE"         a user-data block holding the motion bank of
//                                the animation description FILE (a line's
//                                lip sync); the header chunk must hold it
//   userdata subtitles "FILE"    a user-data block holding the text overlay
//                                of the description FILE (title|subtitle KEY
//                                START DURATION lines), a cinematic's subtitles
// and the material, one line after another (every channel alike):
//   wav "FILE"                   a 16-bit WAV of the stream's rate, read
//                                relative to the description's folder
//   tone FREQ SECONDS AMP        sine
//   buzz F0 SECONDS AMP          a voiced buzz: pulses through two resonances
//   speech "TEXT"                TEXT spoken by espeak-ng (a buzz of 1.5 s
//                                where it is not installed)
//   silence SECONDS
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

// Builds the stream file a description gives; false with "line N: message".
bool BuildSoundStream(std::string_view text, const std::string& baseDir, std::vector<std::uint8_t>* out,
                      std::string* error);

}  // namespace quillmoor::writers

#pragma once
// Sound bank descriptions: the text form `qmtool sndbank build` and the sample
// disc's audio/ banks are written in. Each patch holds timbres; a timbre's
// sound is synthesised from its material lines, one after another, at its
// sample rate:
//   patch NAME
//   timbre pcm16|adpcm|kzxa [channels 1-6] [rate HZ]   (kzxa: main-processor voices)
//     tone FREQ SECONDS AMP          sine
//     chirp FROM TO SECONDS AMP      sine sweeping linearly in frequency
//     noise SECONDS AMP SEED         white noise
//     clicks COUNT SECONDS AMP       COUNT clicks spread over SECONDS
//     tune NOTESECONDS AMP NOTE...   notes such as C4, F#5 (R rests)
//     silence SECONDS
//   and its properties:
//     loop START END | loop all      loop frames (END inclusive)
//     priority N, vol N, pan N, detune CENTS, randdetune CENTS, randvol N,
//     randpan N, masterranddetune CENTS, keys MIN MAX, velocities MIN MAX,
//     basekey N, bendrange SEMITONES, render MODE (0x0200 DSP, 0x0004 main
//     processor), stretch W (time-stretch side data with window W)
//     envelope TICKS:LEVEL ...       (TICKS -1 holds), release SEGMENT
//     vollfo DEPTH ENTRIES           a sine table scaled into 127 - DEPTH .. 127
//     pitchlfo CENTS ENTRIES         a sine table of that depth
//     userdata BYTE...
// Channel c repeats the first one's material 24 x c samples later.
#include <string>
#include <string_view>
#include <vector>

#include "writers/sound_bank_writer.h"

namespace quillmoor::writers {

struct SoundBankDescription {
  SoundBankDesc bank;
  std::vector<std::string> patchNames;  // by patch number
};

bool ParseSoundBankDescription(std::string_view text, SoundBankDescription* out, std::string* error);

}  // namespace quillmoor::writers

#pragma once
// BANKVER5 sound banks (layout in src/sound/bank_format.h): patches of tagged
// timbres with their PCM16, DSP-ADPCM (the console encoder in console/tools/)
// or KZXA sample data, time-stretch side data, envelopes, LFO and scaling
// tables and user data.
#include <cstdint>
#include <utility>
#include <vector>

namespace quillmoor::writers {

struct SoundEnvelopeSegment {
  std::int32_t duration = -1;  // 100 Hz ticks; negative holds
  std::int32_t targetvol = 127;
};

struct SoundTimbreDesc {
  enum class Format { Pcm16, DspAdpcm, Kzxa };  // KZXA plays on main-processor voices
  Format format = Format::Pcm16;
  std::vector<std::vector<std::int16_t>> channels;  // one sample list per channel (equal lengths)
  std::int32_t samplerate = 32000;
  std::int32_t rendermode = 0x0200;
  std::int32_t stretchWindow = 0;  // > 0: time-stretch side data with this window, per channel
  std::int32_t loopStart = -1;  // frame; with DSP-ADPCM a multiple of 14
  std::int32_t loopEnd = -1;    // last frame of the loop; -1 for no loop
  std::int32_t priority = 0, vol = 127, pan = 64, basekey = 60, detune = 0;
  std::int32_t randvol = 0, randpan = 0, randdetune = 0, masterranddetune = 0, bendrange = 0, fxlevel0 = 0;
  std::int32_t keymin = 0, keymax = 127, velmin = 0, velmax = 127;
  std::vector<SoundEnvelopeSegment> envelope;  // empty: the library's default
  std::int32_t releaseEnvelope = -1;
  std::int32_t initialEnvVol = 127;
  std::vector<std::int8_t> volLfo, pitchLfo;  // up to 128 entries each
  std::int32_t pitchLfoDepth = 0;             // cents
  std::vector<std::vector<std::uint8_t>> userData;
  std::vector<std::uint16_t> azimuthOffsets;  // per channel
  // Tags written as they are after the others (for damaged fixtures).
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> extraTags;
};

struct SoundPatchDesc {
  std::vector<SoundTimbreDesc> timbres;  // empty: no patch (a 0 entry)
};

struct SoundBankDesc {
  std::uint32_t id = 0x424B4E35;  // "BKN5"
  std::vector<SoundPatchDesc> patches;
};

std::vector<std::uint8_t> WriteSoundBank(const SoundBankDesc& bank);

}  // namespace quillmoor::writers

#pragma once
// Layout of BANKVER5 sound banks and their tagged patches, shared by the
// library's reader and validator and the project's bank writer. Everything is
// big-endian.
//
// Bank header: id (4), ver (1), resolved (1), numpatches (2), hdrsize (4),
// spusize (4), iopcpusize (4), then 512 patch words, each the offset of its
// patch from the word's own position (0 = no patch).
//
// Patch: 'P' 'T', platform byte, flags byte, then the tag stream. A tag is its
// number and a size byte (0xFF: a 4-byte size follows) and that many payload
// bytes; 0xFC pads, 0xFD marks, 0xFE ends a timbre, 0xFF ends the patch.
// Reference tags hold the offset of shared data from their own payload.
// Envelope segments are {duration, targetvol} as two 4-byte values; scaling
// and LFO tables are 128 signed bytes.
#include <cstdint>

namespace snd_bank {

inline constexpr std::uint32_t kPatchTableOffset = 20;
inline constexpr std::uint32_t kMaxPatches = 512;
inline constexpr std::uint32_t kHeaderBytes = kPatchTableOffset + 4 * kMaxPatches;
inline constexpr std::uint32_t kPatchTagsOffset = 4;
inline constexpr std::uint32_t kGenericTagsOffset = 8;
inline constexpr std::uint32_t kEnvelopeBytes = 8;
inline constexpr std::uint32_t kTableBytes = 128;
inline constexpr std::uint32_t kCodebookBytes = 33;
inline constexpr std::uint32_t kLoopStateBytes = 6;
inline constexpr int kMaxChannels = 6;
inline constexpr int kMaxUserData = 4;

inline constexpr std::uint8_t kTagPad = 0xFC;
inline constexpr std::uint8_t kTagMarker = 0xFD;
inline constexpr std::uint8_t kTagEndTimbre = 0xFE;
inline constexpr std::uint8_t kTagEndPatch = 0xFF;
inline constexpr std::uint8_t kSizeEscape = 0xFF;

enum Tag : std::uint8_t {
  kVelMin = 1, kVelMax = 2, kKeyMin = 3, kKeyMax = 4, kPriority = 6, kBaseKey = 7, kReleaseEnvelope = 8,
  kNumEnvelopes = 9, kBendRange = 10, kPan = 12, kRandPan = 13, kVol = 14, kRandVol = 15, kDetune = 16,
  kRandDetune = 17, kVolTable = 18, kFxLevel0 = 19, kUserData = 20, kBendTable = 23, kEnvelope = 25,
  kLoopOffset0 = 26, kInitialEnvVol = 28, kLfoVol = 29, kLfoVolLength = 30, kLfoVolRand = 31, kLfoPitch = 32,
  kLfoPitchLength = 33, kLfoPitchDepth = 34, kLfoPitchRand = 35, kMasterRandDetune = 36, kPanMult = 37,
  kLoopOffset1 = 38, kLoopOffset2 = 39, kLoopOffset3 = 40, kLoopOffset4 = 41, kLoopOffset5 = 42,
  kPlatformVer = 128, kNumChan = 130, kSampleRate = 132, kTotalFrames = 133, kSustainStart = 134,
  kSustainEnd = 135, kSampleOffset0 = 136, kSampleOffset1 = 137, kAudioRamAddr = 138, kLoopState2 = 139,
  kRenderMode = 140, kLoopState0 = 141, kLoopState1 = 142, kCodebook0 = 143, kCodebook1 = 144, kCodebook2 = 145,
  kSampleOffset2 = 148, kSampleOffset3 = 149, kTimeStretch0 = 152, kTimeStretch1 = 153, kTimeStretch2 = 154,
  kTimeStretch3 = 155, kAzimuth0 = 156, kAzimuth1 = 157, kAzimuth2 = 158, kAzimuth3 = 159, kSampleRep = 160,
  kSampleOffset4 = 162, kSampleOffset5 = 163, kTimeStretch4 = 164, kTimeStretch5 = 165, kAzimuth4 = 166,
  kAzimuth5 = 167, kLoopState3 = 168, kLoopState4 = 169, kLoopState5 = 170, kCodebook3 = 171, kCodebook4 = 172,
  kCodebook5 = 173,
};

inline constexpr std::uint8_t kLoopOffsetTags[6] = {kLoopOffset0, kLoopOffset1, kLoopOffset2,
                                                    kLoopOffset3, kLoopOffset4, kLoopOffset5};
inline constexpr std::uint8_t kSampleOffsetTags[6] = {kSampleOffset0, kSampleOffset1, kSampleOffset2,
                                                      kSampleOffset3, kSampleOffset4, kSampleOffset5};
inline constexpr std::uint8_t kCodebookTags[6] = {kCodebook0, kCodebook1, kCodebook2,
                                                  kCodebook3, kCodebook4, kCodebook5};
inline constexpr std::uint8_t kLoopStateTags[6] = {kLoopState0, kLoopState1, kLoopState2,
                                                   kLoopState3, kLoopState4, kLoopState5};
inline constexpr std::uint8_t kTimeStretchTags[6] = {kTimeStretch0, kTimeStretch1, kTimeStretch2,
                                                     kTimeStretch3, kTimeStretch4, kTimeStretch5};
inline constexpr std::uint8_t kAzimuthTags[6] = {kAzimuth0, kAzimuth1, kAzimuth2, kAzimuth3, kAzimuth4, kAzimuth5};

inline constexpr std::int32_t kRepPcm16 = 7;
inline constexpr std::int32_t kRepDspAdpcm = 18;
inline constexpr std::int32_t kRepKzxa = 10;
inline constexpr std::int32_t kRenderDsp = 0x0200;
inline constexpr std::int32_t kRenderMain = 0x0004;

}  // namespace snd_bank

#pragma once
// The console's multitexture effect data: the configuration record of a
// platform-6 effect, its creation, its binary stream form and the attach
// sequence of the multitexture plug-ins. No render path reads the
// configuration.
#include <cstdint>

#include "engine/core/multi_texture.h"

struct ZwStream;

inline constexpr std::int32_t zpMTPLATFORMGAMECUBE = 6;
inline constexpr std::uint32_t zpID_GAMECUBEMTPLUGIN = 0x129;
inline constexpr std::uint32_t zpMEMHINT_GAMECUBEMTEFFECT = 0x30129;
inline constexpr std::int32_t zpGAMECUBEMTTEXTURES = 12;

// Stream layout (little-endian), shared with the writer.
inline constexpr std::uint32_t zpGCMTHEADERSIZE = 56;
inline constexpr std::uint32_t zpGCMTRECORDABYTES = 12;
inline constexpr std::uint32_t zpGCMTRECORDBBYTES = 28;
inline constexpr std::uint32_t zpGCMTRECORDCBYTES = 52;
inline constexpr std::uint32_t zpGCMTRECORDDBYTES = 28;
inline constexpr std::uint32_t zpGCMTRECORDEBYTES = 8;
inline constexpr std::uint32_t zpGCMTCHUNKVERSION = 0x37002;
inline constexpr std::uint32_t zpGCMTCHUNKBUILD = 45;
// Header offsets.
inline constexpr std::uint32_t zpGCMTCOUNTA = 0, zpGCMTCOUNTB = 1, zpGCMTVALUE0 = 2, zpGCMTVALUES12 = 3,
                               zpGCMTWORDS = 4, zpGCMTBYTES = 36, zpGCMTCOUNTC = 52, zpGCMTCOUNTD = 53,
                               zpGCMTCOUNTE = 54;
// B records: the flag of byte 23 bit 7 is held as bit 8 of the value of byte 21.
inline constexpr std::uint32_t zpGCMTBFLAGBYTE = 23;
inline constexpr std::uint32_t zpGCMTBFLAGVALUE = 21;

struct ZpGameCubeMTRecordA {
  std::int32_t values[5];
  std::uint16_t halves[2];  // high and low half of the stored word
};

struct ZpGameCubeMTRecordB {
  std::int32_t values0[11];
  std::uint8_t byte11;
  std::int32_t values12[4];
  std::uint8_t byte16;
  std::int32_t values17[7];  // values17[4] is byte 21, with the flag as 0x100
  std::uint32_t word;
};

struct ZpGameCubeMTRecordC {
  std::int32_t values[3];
  float floats[12];
};

struct ZpGameCubeMTRecordD {
  std::int32_t values[3];
  float floats[6];
  std::int32_t signedValue;
};

struct ZpGameCubeMTRecordE {
  std::int32_t values[5];
};

// Record kinds in the count arrays.
enum : std::int32_t { zpGCMTKINDA = 0, zpGCMTKINDB = 1, zpGCMTKINDC = 2, zpGCMTKINDD = 3, zpGCMTKINDE = 4 };

struct ZpGameCubeMTConfig {
  std::int32_t value0;
  std::uint8_t allocated[5];  // A, B, C, D, E
  std::uint8_t used[5];
  std::uint16_t values16[16];
  std::uint8_t bytes16[16];
  ZpGameCubeMTRecordA* a;  // null when its count is 0
  ZpGameCubeMTRecordB* b;
  ZpGameCubeMTRecordC* c;
  ZpGameCubeMTRecordD* d;
  ZpGameCubeMTRecordE* e;
  std::int32_t value1;  // high nibble of header byte 3
  std::int32_t value2;  // low nibble
};

extern std::int32_t _zpGameCubeMTEngineOffset;

// One allocation: the effect header, the configuration, then the arrays in
// the order C, A, D, E, B. Null (engine error E_ZW_NOMEM under 0x120) when
// memory runs out.
ZpMTEffect* ZpGameCubeMTEffectCreate(std::uint32_t numB, std::uint32_t numA, std::uint32_t numC, std::uint32_t numE,
                                     std::uint32_t numD);
ZpGameCubeMTConfig* ZpGameCubeMTEffectGetConfig(ZpMTEffect* effect);

// Reads the payload and makes the effect; a short read frees it and answers null.
ZpMTEffect* GameCubeMTEffectStreamRead(ZwStream* stream);
// Writes the chunk header and the payload; null when a write fails.
const ZpMTEffect* GameCubeMTEffectStreamWrite(const ZpMTEffect* effect, ZwStream* stream);
std::uint32_t GameCubeMTEffectStreamGetSize(const ZpMTEffect* effect);

std::int32_t _zpGameCubeMTDataPluginAttach();
std::int32_t _zpGameCubeMTPipePluginAttach();
// The engine's multitexture plug-in, the platform's material extension, the
// effect data and the pipeline plug-in, stopping at the first failure.
std::int32_t _zpMultiTexturePlatformPluginsAttach();

/*
 * Creates the GameCube form of a multi-texture effect, reads and writes it as binary data, and
 * registers it with the engine. An effect is one memory block: a header, a configuration and up to
 * five record arrays that the configuration points to. Reading takes a fixed header first, since
 * its counts size the block, and then the records in the order A, B, C, D, E. Writing mirrors
 * this, and the size function has to agree with the bytes written after the chunk header.
 */
#include "engine/driver/dl_multitexture.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "foundation/endian.h"

std::int32_t _zpGameCubeMTEngineOffset = -1;

namespace {

constexpr std::uint32_t kMatFXPluginID = 0x120;

// The mask works because alignments are powers of two; with 16, 20 becomes 32 and 32 stays 32.
std::size_t AlignUp(std::size_t n) { return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

struct GameCubeMTEffect {
  // Has to stay the first member, because the code casts between ZpMTEffect pointers and this
  // struct.
  ZpMTEffect header;
  ZpGameCubeMTConfig config;
};

std::uint32_t Get32(const std::uint8_t* p) { return KZ::Endian::little_get(p, 4); }
float GetFloat(const std::uint8_t* p) {
  const std::uint32_t bits = Get32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  // Lowest byte first whatever the host order: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutFloat(std::uint8_t* p, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(p, bits);
}
// Keeps the low eight bits, so -1 becomes 0xFF and a ninth bit, as in record B, has to be saved
// separately.
std::uint8_t Byte(std::int32_t v) { return static_cast<std::uint8_t>(v); }

bool ReadBytes(ZwStream* stream, std::uint8_t* buffer, std::uint32_t n) {
  return ZwStreamRead(stream, buffer, n) == n;
}

void* GameCubeMTOpen(void* instance, std::int32_t offset, std::int32_t size) {
  std::memset(static_cast<char*>(instance) + offset, 0, static_cast<std::size_t>(size));
  return instance;
}

void* GameCubeMTClose(void* instance, std::int32_t, std::int32_t) { return instance; }

}  // namespace

// The parameters run B, A, C, E, D, unlike the A to E order of the stored counts, so arguments are
// easy to swap. Counts are kept in bytes and must not exceed 255. Returns null after recording an
// error when memory runs out.
ZpMTEffect* ZpGameCubeMTEffectCreate(std::uint32_t numB, std::uint32_t numA, std::uint32_t numC, std::uint32_t numE,
                                     std::uint32_t numD) {
  const std::size_t base = AlignUp(sizeof(GameCubeMTEffect));
  // Offsets follow the order C, A, D, E, B. An array is padded so that the next one starts
  // aligned; B comes last and needs no padding.
  const std::size_t offC = base;
  const std::size_t offA = offC + AlignUp(numC * sizeof(ZpGameCubeMTRecordC));
  const std::size_t offD = offA + AlignUp(numA * sizeof(ZpGameCubeMTRecordA));
  const std::size_t offE = offD + AlignUp(numD * sizeof(ZpGameCubeMTRecordD));
  const std::size_t offB = offE + AlignUp(numE * sizeof(ZpGameCubeMTRecordE));
  const std::size_t size = offB + numB * sizeof(ZpGameCubeMTRecordB);
  auto* block = static_cast<std::uint8_t*>(ZwEngineInstance->memoryFunctions.zwmalloc(size, zpMEMHINT_GAMECUBEMTEFFECT));
  if (block == nullptr) {
    _zwErrorRecord(static_cast<std::int32_t>(kMatFXPluginID), _zwerror(E_ZW_NOMEM, size));
    return nullptr;
  }
  std::memset(block, 0, size);
  auto* effect = reinterpret_cast<GameCubeMTEffect*>(block);
  _zpMTEffectInit(&effect->header, zpMTPLATFORMGAMECUBE);
  ZpGameCubeMTConfig& c = effect->config;
  const std::uint32_t counts[5] = {numA, numB, numC, numD, numE};
  for (int i = 0; i < 5; ++i) c.allocated[i] = c.used[i] = static_cast<std::uint8_t>(counts[i]);
  // A kind without records gets null, as its offset would point at whatever follows. The pointers
  // lead into the block and must not be freed on their own.
  c.c = numC != 0 ? reinterpret_cast<ZpGameCubeMTRecordC*>(block + offC) : nullptr;
  c.a = numA != 0 ? reinterpret_cast<ZpGameCubeMTRecordA*>(block + offA) : nullptr;
  c.d = numD != 0 ? reinterpret_cast<ZpGameCubeMTRecordD*>(block + offD) : nullptr;
  c.e = numE != 0 ? reinterpret_cast<ZpGameCubeMTRecordE*>(block + offE) : nullptr;
  c.b = numB != 0 ? reinterpret_cast<ZpGameCubeMTRecordB*>(block + offB) : nullptr;
  return &effect->header;
}

ZpGameCubeMTConfig* ZpGameCubeMTEffectGetConfig(ZpMTEffect* effect) {
  // The cast holds for effects made by ZpGameCubeMTEffectCreate, which places the configuration
  // behind the header.
  return effect != nullptr ? &reinterpret_cast<GameCubeMTEffect*>(effect)->config : nullptr;
}

namespace {

bool ReadRecords(ZwStream* s, ZpGameCubeMTConfig& c) {
  // One buffer serves the five kinds, so record C has to remain the largest: 4 bytes plus twelve
  // floats make 52.
  std::uint8_t b[zpGCMTRECORDCBYTES];
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDA]; ++i) {
    if (!ReadBytes(s, b, zpGCMTRECORDABYTES)) return false;
    ZpGameCubeMTRecordA& r = c.a[i];
    for (int k = 0; k < 5; ++k) r.values[k] = b[k];
    // Two halves travel in one word, high half first: 0xAABBCCDD gives 0xAABB and 0xCCDD. Bytes 5
    // to 7 are ignored.
    const std::uint32_t word = Get32(b + 8);
    r.halves[0] = static_cast<std::uint16_t>(word >> 16);
    r.halves[1] = static_cast<std::uint16_t>(word);
  }
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDB]; ++i) {
    if (!ReadBytes(s, b, zpGCMTRECORDBBYTES)) return false;
    ZpGameCubeMTRecordB& r = c.b[i];
    for (int k = 0; k < 11; ++k) r.values0[k] = b[k];
    r.byte11 = b[11];
    for (int k = 0; k < 4; ++k) r.values12[k] = b[12 + k];
    r.byte16 = b[16];
    for (int k = 0; k < 7; ++k) r.values17[k] = b[17 + k];
    // The top bit of the flag byte is the ninth bit of another value. With 0x05 in the value byte
    // and 0x83 in the flag byte, the value becomes 0x105 and the flag byte's own entry 3. The loop
    // above must run first, as it assigns both entries.
    if (b[zpGCMTBFLAGBYTE] & 0x80) r.values17[zpGCMTBFLAGVALUE - 17] |= 0x100;
    r.values17[zpGCMTBFLAGBYTE - 17] = b[zpGCMTBFLAGBYTE] & 0x7F;
    r.word = Get32(b + 24);
  }
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDC]; ++i) {
    if (!ReadBytes(s, b, zpGCMTRECORDCBYTES)) return false;
    ZpGameCubeMTRecordC& r = c.c[i];
    for (int k = 0; k < 3; ++k) r.values[k] = b[k];
    for (int k = 0; k < 12; ++k) r.floats[k] = GetFloat(b + 4 + 4 * k);
  }
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDD]; ++i) {
    if (!ReadBytes(s, b, zpGCMTRECORDDBYTES)) return false;
    ZpGameCubeMTRecordD& r = c.d[i];
    for (int k = 0; k < 3; ++k) r.values[k] = b[k];
    // Read as signed, so 0xFF means -1.
    r.signedValue = static_cast<std::int8_t>(b[3]);
    for (int k = 0; k < 6; ++k) r.floats[k] = GetFloat(b + 4 + 4 * k);
  }
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDE]; ++i) {
    if (!ReadBytes(s, b, zpGCMTRECORDEBYTES)) return false;
    for (int k = 0; k < 5; ++k) c.e[i].values[k] = b[k];
  }
  return true;
}

}  // namespace

ZpMTEffect* GameCubeMTEffectStreamRead(ZwStream* stream) {
  std::uint8_t h[zpGCMTHEADERSIZE];
  // Expects the stream to stand just past the chunk header, which the writer puts in front of this
  // data.
  if (!ReadBytes(stream, h, sizeof h)) return nullptr;
  ZpMTEffect* effect = ZpGameCubeMTEffectCreate(h[zpGCMTCOUNTB], h[zpGCMTCOUNTA], h[zpGCMTCOUNTC], h[zpGCMTCOUNTE],
                                                h[zpGCMTCOUNTD]);
  if (effect == nullptr) return nullptr;
  ZpGameCubeMTConfig& c = *ZpGameCubeMTEffectGetConfig(effect);
  c.value0 = h[zpGCMTVALUE0];
  // Two four-bit values share a byte: 0x5A gives 5 and 10.
  c.value1 = h[zpGCMTVALUES12] >> 4;
  c.value2 = h[zpGCMTVALUES12] & 0x0F;
  std::memcpy(c.bytes16, h + zpGCMTBYTES, sizeof c.bytes16);
  for (int i = 0; i < 8; ++i) {
    // Eight words unpack to sixteen values, the high half going to the even index.
    const std::uint32_t word = Get32(h + zpGCMTWORDS + 4 * i);
    c.values16[2 * i] = static_cast<std::uint16_t>(word >> 16);
    c.values16[2 * i + 1] = static_cast<std::uint16_t>(word);
  }
  if (!ReadRecords(stream, c)) {
    // Out of its dictionary and back to the engine's memory.
    ZpMTEffectDestroy(effect);
    return nullptr;
  }
  return effect;
}

std::uint32_t GameCubeMTEffectStreamGetSize(const ZpMTEffect* effect) {
  const ZpGameCubeMTConfig& c = reinterpret_cast<const GameCubeMTEffect*>(effect)->config;
  // Leaves out the chunk header, which carries this number as the length of what follows it.
  return zpGCMTHEADERSIZE + zpGCMTRECORDABYTES * c.used[zpGCMTKINDA] + zpGCMTRECORDBBYTES * c.used[zpGCMTKINDB] +
         zpGCMTRECORDCBYTES * c.used[zpGCMTKINDC] + zpGCMTRECORDDBYTES * c.used[zpGCMTKINDD] +
         zpGCMTRECORDEBYTES * c.used[zpGCMTKINDE];
}

// Writes the layout the reader takes: each pair of 16-bit values as one
// little-endian word, high half first.
const ZpMTEffect* GameCubeMTEffectStreamWrite(const ZpMTEffect* effect, ZwStream* stream) {
  const ZpGameCubeMTConfig& c = reinterpret_cast<const GameCubeMTEffect*>(effect)->config;
  // The size goes out ahead of the data, so it is computed from the counts first. A failed write
  // returns null, and what was already written stays in the stream.
  const std::uint32_t size = GameCubeMTEffectStreamGetSize(effect);
  if (_zwStreamWriteVersionedChunkHeader(stream, zwID_EXTENSION, size, zpGCMTCHUNKVERSION, zpGCMTCHUNKBUILD) ==
      nullptr)
    return nullptr;
  std::uint8_t h[zpGCMTHEADERSIZE] = {};
  h[zpGCMTCOUNTA] = c.used[zpGCMTKINDA];
  h[zpGCMTCOUNTB] = c.used[zpGCMTKINDB];
  h[zpGCMTVALUE0] = Byte(c.value0);
  // Masking value2 keeps an oversized value out of the nibble that holds value1.
  h[zpGCMTVALUES12] = static_cast<std::uint8_t>((c.value1 & 0x0F) << 4 | (c.value2 & 0x0F));
  for (int i = 0; i < 8; ++i)
    Put32(h + zpGCMTWORDS + 4 * i, static_cast<std::uint32_t>(c.values16[2 * i]) << 16 | c.values16[2 * i + 1]);
  std::memcpy(h + zpGCMTBYTES, c.bytes16, sizeof c.bytes16);
  h[zpGCMTCOUNTC] = c.used[zpGCMTKINDC];
  h[zpGCMTCOUNTD] = c.used[zpGCMTKINDD];
  h[zpGCMTCOUNTE] = c.used[zpGCMTKINDE];
  if (ZwStreamWrite(stream, h, sizeof h) == nullptr) return nullptr;
  std::uint8_t b[zpGCMTRECORDCBYTES];
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDA]; ++i) {
    // The buffer is reused, so clearing it keeps leftovers out of bytes 5 to 7. Records B and D
    // set bytes 0 to 27 without gaps and need no clearing.
    std::memset(b, 0, sizeof b);
    const ZpGameCubeMTRecordA& r = c.a[i];
    for (int k = 0; k < 5; ++k) b[k] = Byte(r.values[k]);
    Put32(b + 8, static_cast<std::uint32_t>(r.halves[0]) << 16 | r.halves[1]);
    if (ZwStreamWrite(stream, b, zpGCMTRECORDABYTES) == nullptr) return nullptr;
  }
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDB]; ++i) {
    const ZpGameCubeMTRecordB& r = c.b[i];
    for (int k = 0; k < 11; ++k) b[k] = Byte(r.values0[k]);
    b[11] = r.byte11;
    for (int k = 0; k < 4; ++k) b[12 + k] = Byte(r.values12[k]);
    b[16] = r.byte16;
    for (int k = 0; k < 7; ++k) b[17 + k] = Byte(r.values17[k]);
    // Byte dropped bit 8 of the value, so it is kept in the top bit of the flag byte: 0x105 writes
    // 0x05 and sets 0x80. The flag byte's own entry therefore has seven bits to use.
    if (r.values17[zpGCMTBFLAGVALUE - 17] & 0x100) b[zpGCMTBFLAGBYTE] |= 0x80;
    Put32(b + 24, r.word);
    if (ZwStreamWrite(stream, b, zpGCMTRECORDBBYTES) == nullptr) return nullptr;
  }
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDC]; ++i) {
    std::memset(b, 0, sizeof b);
    const ZpGameCubeMTRecordC& r = c.c[i];
    for (int k = 0; k < 3; ++k) b[k] = Byte(r.values[k]);
    for (int k = 0; k < 12; ++k) PutFloat(b + 4 + 4 * k, r.floats[k]);
    if (ZwStreamWrite(stream, b, zpGCMTRECORDCBYTES) == nullptr) return nullptr;
  }
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDD]; ++i) {
    const ZpGameCubeMTRecordD& r = c.d[i];
    for (int k = 0; k < 3; ++k) b[k] = Byte(r.values[k]);
    // The low byte of -1 is 0xFF, which the reader turns back into -1.
    b[3] = Byte(r.signedValue);
    for (int k = 0; k < 6; ++k) PutFloat(b + 4 + 4 * k, r.floats[k]);
    if (ZwStreamWrite(stream, b, zpGCMTRECORDDBYTES) == nullptr) return nullptr;
  }
  for (std::uint32_t i = 0; i < c.used[zpGCMTKINDE]; ++i) {
    std::memset(b, 0, sizeof b);
    for (int k = 0; k < 5; ++k) b[k] = Byte(c.e[i].values[k]);
    if (ZwStreamWrite(stream, b, zpGCMTRECORDEBYTES) == nullptr) return nullptr;
  }
  return effect;
}

std::int32_t _zpGameCubeMTDataPluginAttach() {
  return _zpMTEffectRegisterPlatform(zpMTPLATFORMGAMECUBE, &GameCubeMTEffectStreamRead, &GameCubeMTEffectStreamWrite,
                                     &GameCubeMTEffectStreamGetSize, nullptr);
}

std::int32_t _zpGameCubeMTPipePluginAttach() {
  // Reserves eight bytes of engine data, which GameCubeMTOpen zeroes. A negative offset means the
  // registration failed.
  _zpGameCubeMTEngineOffset = ZwEngineRegisterPlugin(8, zpID_GAMECUBEMTPLUGIN, &GameCubeMTOpen, &GameCubeMTClose);
  _zwEngineResetOffsetAtTerm(&_zpGameCubeMTEngineOffset);
  return _zpGameCubeMTEngineOffset >= 0 ? 1 : 0;
}

std::int32_t _zpMultiTexturePlatformPluginsAttach() {
  // The general multi-texture plug-in is attached before the GameCube parts that build on it. The
  // first failure ends the sequence with 0, and steps already done are not undone here.
  if (_zpMultiTexturePluginAttach() == 0) return 0;
  if (_zpMaterialRegisterMultiTexturePlugin(zpMTPLATFORMGAMECUBE, zpID_GAMECUBEMTPLUGIN, zpGAMECUBEMTTEXTURES) == 0)
    return 0;
  if (_zpGameCubeMTDataPluginAttach() == 0) return 0;
  return _zpGameCubeMTPipePluginAttach();
}

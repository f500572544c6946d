/*
 * Packs a multitexture effect into a flat payload: a fixed head holding the record counts, then
 * the records of a, b, c, d and e in that order. The stream form wraps the same payload in one
 * chunk. Values are narrowed as they are written, so callers keep them within their fields.
 */
#include "writers/multitexture_writer.h"

#include "writers/engine_chunk_writer.h"

namespace writers {

namespace {

std::uint8_t B(std::int32_t v) { return static_cast<std::uint8_t>(v); }

}  // namespace

std::vector<std::uint8_t> WriteMultiTextureEffectPayload(const MultiTextureEffectDesc& e) {
  EngineChunkWriter w;
  // Counts are single bytes, so a list may hold at most 255 records.
  w.U8(static_cast<std::uint8_t>(e.a.size())).U8(static_cast<std::uint8_t>(e.b.size())).U8(e.value0);
  w.U8(static_cast<std::uint8_t>((e.value1 & 0x0F) << 4 | (e.value2 & 0x0F)));
  // The pair 0x1234, 0x5678 goes out as the word 0x12345678.
  for (int i = 0; i < 8; ++i) w.U32(static_cast<std::uint32_t>(e.values16[2 * i]) << 16 | e.values16[2 * i + 1]);
  w.Bytes(e.bytes16.data(), e.bytes16.size());
  w.U8(static_cast<std::uint8_t>(e.c.size())).U8(static_cast<std::uint8_t>(e.d.size()));
  w.U8(static_cast<std::uint8_t>(e.e.size())).U8(0);
  for (const ZpGameCubeMTRecordA& r : e.a) {
    for (std::int32_t v : r.values) w.U8(B(v));
    w.U8(0).U8(0).U8(0).U32(static_cast<std::uint32_t>(r.halves[0]) << 16 | r.halves[1]);
  }
  for (const ZpGameCubeMTRecordB& r : e.b) {
    for (std::int32_t v : r.values0) w.U8(B(v));
    w.U8(r.byte11);
    for (std::int32_t v : r.values12) w.U8(B(v));
    w.U8(r.byte16);
    for (int k = 0; k < 7; ++k) {
      std::uint8_t byte = B(r.values17[k]);
      // B() keeps only the low 8 bits, so the 0x100 flag travels separately, as the top bit of the
      // byte numbered zpGCMTBFLAGBYTE (k = 0 is byte 17).
      if (17u + k == zpGCMTBFLAGBYTE && (r.values17[zpGCMTBFLAGVALUE - 17] & 0x100) != 0) byte |= 0x80;
      w.U8(byte);
    }
    w.U32(r.word);
  }
  for (const ZpGameCubeMTRecordC& r : e.c) {
    for (std::int32_t v : r.values) w.U8(B(v));
    w.U8(0);
    for (float f : r.floats) w.F32(f);
  }
  for (const ZpGameCubeMTRecordD& r : e.d) {
    for (std::int32_t v : r.values) w.U8(B(v));
    w.U8(B(r.signedValue));
    for (float f : r.floats) w.F32(f);
  }
  for (const ZpGameCubeMTRecordE& r : e.e) {
    for (std::int32_t v : r.values) w.U8(B(v));
    w.U8(0).U8(0).U8(0);
  }
  return w.Data();
}

std::vector<std::uint8_t> WriteMultiTextureEffectStream(const MultiTextureEffectDesc& effect) {
  EngineChunkWriter w;
  w.Chunk(3, WriteMultiTextureEffectPayload(effect), zpGCMTCHUNKVERSION, zpGCMTCHUNKBUILD);
  return w.Data();
}

}  // namespace writers

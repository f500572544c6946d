// The console's multitexture effect data: streams the writer makes read into
// the configuration and write back byte for byte; a short stream frees the
// effect; the plug-in attach sequence stops at its first failure.
#include <gtest/gtest.h>

#include <vector>

#include "driver_fixture.h"
#include "engine/core/multi_texture.h"
#include "engine/core/stream.h"
#include "engine/driver/dl_multitexture.h"
#include "writers/multitexture_writer.h"

namespace drivertest {
namespace {

class MultiTextureEffect : public DriverTest {
 protected:
  void AttachPlugins() override { ASSERT_EQ(1, _zpMultiTexturePlatformPluginsAttach()); }
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
  }

  // Reads the payload after the chunk header the effect stream code handles.
  ZpMTEffect* Read(std::vector<std::uint8_t> stream, std::uint32_t* left = nullptr) {
    ZwMemory memory{stream.data(), static_cast<std::uint32_t>(stream.size())};
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
    ZwStreamSkip(s, zwCHUNKHEADERSIZE);
    ZpMTEffect* effect = GameCubeMTEffectStreamRead(s);
    if (left != nullptr) *left = static_cast<std::uint32_t>(stream.size()) - s->Type.memory.position;
    ZwStreamClose(s, nullptr);
    return effect;
  }

  std::vector<std::uint8_t> Write(const ZpMTEffect* effect) {
    ZwMemory out{nullptr, 0};
    ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
    EXPECT_EQ(GameCubeMTEffectStreamWrite(effect, w), effect);
    ZwStreamClose(w, &out);
    std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
    ZwEngineInstance->memoryFunctions.zwfree(out.start);
    return bytes;
  }
};

writers::MultiTextureEffectDesc Sample() {
  writers::MultiTextureEffectDesc d;
  d.value0 = 200;
  d.value1 = 0xA;
  d.value2 = 0x3;
  for (int i = 0; i < 16; ++i) {
    d.values16[i] = static_cast<std::uint16_t>(0x1000 * i + 0x0102 + i);
    d.bytes16[i] = static_cast<std::uint8_t>(0xF0 - i);
  }
  ZpGameCubeMTRecordA a{{1, 2, 3, 4, 250}, {0xBEEF, 0x0042}};
  d.a = {a, a};
  d.a[1].halves[0] = 0x7001;
  ZpGameCubeMTRecordB b{};
  for (int i = 0; i < 11; ++i) b.values0[i] = 10 + i;
  b.byte11 = 0x99;
  for (int i = 0; i < 4; ++i) b.values12[i] = 30 + i;
  b.byte16 = 0x77;
  for (int i = 0; i < 7; ++i) b.values17[i] = 40 + i;
  b.values17[4] |= 0x100;  // byte 21's value with the flag of byte 23's bit 7
  b.values17[6] = 5;
  b.word = 0xCAFEF00D;
  d.b = {b};
  ZpGameCubeMTRecordC c{{7, 8, 9}, {}};
  for (int i = 0; i < 12; ++i) c.floats[i] = 0.25f * static_cast<float>(i) - 1.0f;
  d.c = {c};
  ZpGameCubeMTRecordD dd{{11, 12, 13}, {1.5f, -2.5f, 3.5f, 0, 0, 6}, -2};
  d.d = {dd, dd, dd};
  d.e = {ZpGameCubeMTRecordE{{21, 22, 23, 24, 25}}};
  return d;
}

TEST_F(MultiTextureEffect, TheWrittenStreamReadsIntoTheConfigurationAndWritesBack) {
  const std::vector<std::uint8_t> stream = writers::WriteMultiTextureEffectStream(Sample());
  ZpMTEffect* effect = Read(stream);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->type, zpMTPLATFORMGAMECUBE);
  const ZpGameCubeMTConfig& c = *ZpGameCubeMTEffectGetConfig(effect);
  EXPECT_EQ(c.value0, 200);
  EXPECT_EQ(c.value1, 0xA);
  EXPECT_EQ(c.value2, 0x3);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c.values16[i], Sample().values16[i]) << i;
  EXPECT_EQ(c.bytes16[15], 0xF0 - 15);
  const std::uint8_t counts[5] = {2, 1, 1, 3, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(c.used[k], counts[k]) << k;
  EXPECT_EQ(c.a[1].halves[0], 0x7001);
  EXPECT_EQ(c.a[0].halves[1], 0x0042);
  EXPECT_EQ(c.a[0].values[4], 250);
  EXPECT_EQ(c.b[0].values17[6], 5);  // byte 23 was 0x85
  EXPECT_EQ(c.b[0].values17[4], 44 | 0x100);
  EXPECT_EQ(c.b[0].word, 0xCAFEF00Du);
  EXPECT_EQ(c.c[0].floats[11], 1.75f);
  EXPECT_EQ(c.d[2].signedValue, -2);  // byte 0xFE
  EXPECT_EQ(c.d[0].floats[1], -2.5f);
  EXPECT_EQ(c.e[0].values[4], 25);
  EXPECT_EQ(GameCubeMTEffectStreamGetSize(effect), 56u + 2 * 12 + 28 + 52 + 3 * 28 + 8);
  // The stored bytes: byte 23 of the B record is 0x85, byte 3 of a D record 0xFE.
  const std::size_t bAt = zwCHUNKHEADERSIZE + 56 + 2 * 12;
  EXPECT_EQ(stream[bAt + 23], 0x85);
  EXPECT_EQ(stream[bAt + 28 + 52 + 3], 0xFE);
  EXPECT_EQ(Write(effect), stream);
  ZpMTEffectDestroy(effect);
}

TEST_F(MultiTextureEffect, AnEffectWithoutRecordsIsItsHeader) {
  writers::MultiTextureEffectDesc empty;
  const std::vector<std::uint8_t> stream = writers::WriteMultiTextureEffectStream(empty);
  EXPECT_EQ(stream.size(), zwCHUNKHEADERSIZE + 56);
  ZpMTEffect* effect = Read(stream);
  ASSERT_NE(effect, nullptr);
  const ZpGameCubeMTConfig& c = *ZpGameCubeMTEffectGetConfig(effect);
  EXPECT_EQ(c.a, nullptr);
  EXPECT_EQ(c.b, nullptr);
  EXPECT_EQ(c.e, nullptr);
  EXPECT_EQ(Write(effect), stream);
  ZpMTEffectDestroy(effect);
}

// Cut inside the header and inside each record kind: null, and nothing kept
// (the fixture counts every block).
TEST_F(MultiTextureEffect, AShortStreamFreesTheEffect) {
  const std::vector<std::uint8_t> whole = writers::WriteMultiTextureEffectStream(Sample());
  const std::size_t header = zwCHUNKHEADERSIZE + 56;
  for (std::size_t cut : {std::size_t{zwCHUNKHEADERSIZE} + 10, header + 5, header + 24 + 10, header + 24 + 28 + 51,
                          whole.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Read(part), nullptr);
  }
}

}  // namespace
}  // namespace drivertest

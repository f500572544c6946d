// The car's audio without a sound library: the simple audio's attribute
// section and its range repairs, the engine pitch across the rpm range, the
// skid triangles, the rpm factors by gear, the skid filter's slow start, the
// engine module's clamped parameters, and the one-car-at-a-time library.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "audio/ulbo_fixture.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/audio_data_manager.h"
#include "modules/vehicles/car_audio.h"
#include "physics/havok_resource.h"
#include "writers/attribute_packet_writer.h"
#include "../../physics/prop_test_support.h"

namespace {

using TULM::Vehicles::CarAudio;
using TULM::Vehicles::ComplexCarAudioLibrary;
using TULM::Vehicles::SimpleCarAudio;
namespace W = quillmoor::writers;

namespace packettest {
// A packet bound over bytes it keeps.
class BoundPacket {
 public:
  explicit BoundPacket(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {
    EXPECT_TRUE(m_packet.Bind(m_bytes.data(), m_bytes.size()));
  }
  const PXD::CAttributePacket& Packet() const { return m_packet; }

 private:
  std::vector<std::uint8_t> m_bytes;
  PXD::CAttributePacket m_packet;
};
}  // namespace packettest

// A simple audio read from a "SimpleCarAudio" section the writer builds.
template <typename Fill>
void Read(SimpleCarAudio& audio, Fill fill) {
  W::ChunkedPacketWriter w("WhiteboxCar");
  w.Section("SimpleCarAudio");
  fill(w);
  packettest::BoundPacket bound(w.Finish());
  audio.HandleAttributes(bound.Packet());
}

TEST(SimpleCarAudio, TheSectionIsReadAndItsRangesRepaired) {
  struct Case {
    const char* name;
    std::int32_t minRpm, maxRpm;
    float minPitch, maxPitch, minHum, maxHum, minHumPitch, maxHumPitch, minVol, maxVol, headSpace;
    // Expected after the repairs.
    std::int32_t eMinRpm, eMaxRpm;
    float eMinPitch, eMaxPitch, eMaxHum, eMinHumPitch, eMaxHumPitch, eMinVol, eMaxVol, eHeadSpace;
  };
  const Case cases[] = {
      {"in range", 1000, 5000, 0.5f, 1.5f, 5,  50,   0.8f, 1.2f, 0.2f, 0.8f,
       0.6f,       1000, 5000, 0.5f, 1.5f, 50, 0.8f, 1.2f, 0.2f, 0.8f, 0.6f},
      {"swapped rpm and pitch",
       5000,
       1000,
       1.5f,
       0.5f,
       50,
       5,
       1.2f,
       0.8f,
       0.8f,
       0.2f,
       0.6f,
       5000,
       5100,
       1.5f,
       1.75f,
       60,
       1.2f,
       1.45f,
       0.8f,
       0.8f,
       0.6f},
      {"negative and tiny values",
       -5,
       -9,
       -1.0f,
       0.0f,
       -3,
       0.0f,
       0.1f,
       9.0f,
       -1.0f,
       2.0f,
       -0.5f,
       0,
       100,
       0.01f,
       0.26f,
       10.01f,
       0.5f,
       4.0f,
       0.0f,
       1.0f,
       0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleCarAudio a;
    Read(a, [&](W::ChunkedPacketWriter& w) {
      w.Word(1, static_cast<std::uint32_t>(c.minRpm))
          .Float(2, c.minPitch)
          .Word(3, static_cast<std::uint32_t>(c.maxRpm));
      w.Float(4, c.maxPitch).Float(9, c.headSpace).Float(11, c.minHum).Float(12, c.maxHum);
      w.Float(13, c.minHumPitch).Float(14, c.maxHumPitch).Float(15, c.minVol).Float(16, c.maxVol);
    });
    EXPECT_EQ(a.m_iMinRpm, c.eMinRpm);
    EXPECT_EQ(a.m_iMaxRpm, c.eMaxRpm);
    EXPECT_FLOAT_EQ(a.m_fMinRpmPitch, c.eMinPitch);
    EXPECT_FLOAT_EQ(a.m_fMaxRpmPitch, c.eMaxPitch);
    EXPECT_FLOAT_EQ(a.m_fMaxTireHumSpeed, c.eMaxHum);
    EXPECT_FLOAT_EQ(a.m_fMinTireHumPitch, c.eMinHumPitch);
    EXPECT_FLOAT_EQ(a.m_fMaxTireHumPitch, c.eMaxHumPitch);
    EXPECT_FLOAT_EQ(a.m_fMinTireHumVolume, c.eMinVol);
    EXPECT_FLOAT_EQ(a.m_fMaxTireHumVolume, c.eMaxVol);
    EXPECT_FLOAT_EQ(a.m_fEngineLoadHeadSpace, c.eHeadSpace);
    EXPECT_FLOAT_EQ(a.m_fEngineBaseVolume, 1.0f - c.eHeadSpace);
    EXPECT_FLOAT_EQ(a.m_fRpmPitchBendRange, a.m_fMaxRpmPitch - a.m_fMinRpmPitch);
    EXPECT_FLOAT_EQ(a.m_fInvRpmRange, 1.0f / static_cast<float>(a.m_iMaxRpm - a.m_iMinRpm));
    EXPECT_FLOAT_EQ(a.m_fTireHumVolumeBendRange, a.m_fMaxTireHumVolume - a.m_fMinTireHumVolume);
  }
}

// The repairs at the extremes: the largest minimum rpm saturates its
// maximum (no wrap to a negative range, the inverse range 0), and a minimum
// pitch too large for 0.25 to count leaves the maximum at it and the engine
// at one pitch.
TEST(SimpleCarAudio, RepairsAtTheExtremesNeitherWrapNorInvert) {
  SimpleCarAudio a;
  Read(a, [&](W::ChunkedPacketWriter& w) { w.Word(1, 0x7FFFFFFFu).Float(2, 1.0e30f); });
  EXPECT_EQ(a.m_iMinRpm, 0x7FFFFFFF);
  EXPECT_EQ(a.m_iMaxRpm, 0x7FFFFFFF);
  EXPECT_EQ(a.m_fInvRpmRange, 0.0f);
  EXPECT_EQ(a.m_fMaxRpmPitch, a.m_fMinRpmPitch);
  EXPECT_EQ(a.m_fRpmPitchBendRange, 0.0f);
  a.m_iRpm = 0x7FFFFFFF;
  EXPECT_EQ(a.EnginePitch(), 1.0e30f);
}

// Equal hum volumes keep the hum's volume constant (no increment); the
// defaults give a 1.75 pitch bend over 6144 rpm.
TEST(SimpleCarAudio, EnginePitchAcrossTheRangeAndAFlatHum) {
  SimpleCarAudio a;
  EXPECT_FLOAT_EQ(a.m_fInvRpmRange, 1.0f / 6144.0f);
  struct Case {
    std::int32_t rpm;
    float pitch;
  };
  for (const Case c : {Case{0, 0.25f}, Case{2047, 0.25f}, Case{2048, 0.25f}, Case{5120, 1.125f},
                       Case{8192, 2.0f}, Case{20000, 2.0f}}) {
    a.m_iRpm = c.rpm;
    EXPECT_NEAR(a.EnginePitch(), c.pitch, 1e-5f) << c.rpm;
  }
  Read(a, [](W::ChunkedPacketWriter& w) { w.Float(15, 0.4f).Float(16, 0.4f); });
  EXPECT_FLOAT_EQ(a.m_fMaxTireHumVolume, 0.4f);
  EXPECT_FLOAT_EQ(a.m_fTireHumVolumeBendRange, 0.0f);
}

// Gear -1 is index 0 (447), gear 0 index 1 (336); indices outside 0-3 use 336.
TEST(CarAudio, RpmFactorsByGearIndex) {
  const CarAudio audio;
  struct Case {
    int index;
    int rpm;
  };
  for (const Case c :
       {Case{0, 4470}, Case{1, 3360}, Case{3, 3360}, Case{4, 3360}, Case{-1, 3360}, Case{-7, 3360}})
    EXPECT_EQ(audio.CalcCurrentRpm(10.0f, c.index), c.rpm) << c.index;
  EXPECT_EQ(audio.CalcCurrentRpm(std::numeric_limits<float>::quiet_NaN(), 1), 0) << "no undefined conversion";
  EXPECT_EQ(audio.CalcCurrentRpm(1.0e30f, 1), 2000000000);
}

// A car at 5 mph or less does not skid whatever its wheels say; a skid
// starts the slow filter (0.1) for its first 0.2 s, then the fast (0.7),
// and ends when the intensity falls to nothing.
TEST(CarAudio, TheSkidFilterStartsSlow) {
  CarAudio audio;
  EXPECT_FLOAT_EQ(audio.CalcCurrentSkidIntensityNormalized(nullptr), 0.0f);
  EXPECT_FLOAT_EQ(audio.m_SkidStartTime, -1.0f);
  EXPECT_NEAR(audio.FilterSkid(1.0f, 10.0f), 0.1f, 1e-6f);
  EXPECT_FLOAT_EQ(audio.m_SkidStartTime, 10.0f);
  EXPECT_NEAR(audio.FilterSkid(1.0f, 10.1f), 0.19f, 1e-6f);
  const float late = audio.FilterSkid(1.0f, 10.3f);
  EXPECT_NEAR(late, 0.19f + 0.7f * 0.81f, 1e-5f);
  audio.FilterSkid(0.0f, 10.4f);
  EXPECT_FLOAT_EQ(audio.m_SkidStartTime, -1.0f);
  const int intensity = audio.CalcCurrentSkidIntensity(nullptr);
  EXPECT_EQ(intensity, static_cast<int>(32767.0f * audio.m_AudioSkidDensity));
  EXPECT_EQ(audio.CalcCurrentRollRate(nullptr), 0);
  EXPECT_EQ(audio.CalcCurrentAccelerator(nullptr), 0);
}

// Each of the seven parameters is clamped by its setter.
TEST(CarAudio, TheEngineParametersAreClamped) {
  Ulbo::QM_auto q(5, -2, 250, 40000, -1, 32768, 99999);
  EXPECT_EQ(q.mData.startStop, 1);
  EXPECT_EQ(q.mData.autoType, 0);
  EXPECT_EQ(q.mData.speed, 100);
  EXPECT_EQ(q.mData.load, 32767);
  EXPECT_EQ(q.mData.skidEnergy, 0);
  EXPECT_EQ(q.mData.rollDelta, 32767);
  EXPECT_EQ(q.mData.vol, 32767);
  q.SetAutoType(4);
  EXPECT_EQ(q.mData.autoType, 3);
  EXPECT_EQ(q.mpClass, nullptr) << "no engine module table is subscribed";
  EXPECT_NE(q.PushMemberData(), Ulbo::RESULT_OK);
}

// The library is an entity: the engine and framework are open; the
// interface registry is open too, with or without the engine module's table.
class CarAudioLibrary : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ulbo::System::SetAllocator(&registry), 0);
    ASSERT_EQ(Ulbo::System::Init(), 0);
  }
  void TearDown() override {
    if (subscribed) Ulbo::System::Unsubscribe(table.data());
    Ulbo::System::Restore();
    PropWorld::TearDown();
  }
  // The engine module's table, declaring the parameter object's class.
  void SubscribeEngineTable() { subscribed = Ulbo::System::Subscribe(table.data()) == 0; }
  static W::InterfaceTableDesc EngineTable() {
    W::InterfaceTableDesc d;
    d.name = "Auto";
    d.classes = {"QM_auto"};
    return d;
  }

  ulbo_test::CountingAllocator registry;
  ulbo_test::Table table{EngineTable()};
  bool subscribed = false;
};

// Without a library, or with one holding no module, a car stays on its
// simple audio; getting out keeps it there; a horn without an id or a sound
// manager does not start.
TEST_F(CarAudioLibrary, WithoutTheModuleTheSimpleAudioStays) {
  CarAudio audio;
  audio.m_SimpleCarAudio.SetInUse(true);
  audio.SetOvrsCarActive(true);
  EXPECT_FALSE(audio.HoldsComplexModule());
  EXPECT_EQ(audio.m_SimpleCarAudio.m_bInUse, 1);
  W::ChunkedPacketWriter w("ComplexCarAudioLibrary");
  w.Section("ComplexCarAudioLibrary");
  w.Guid(0, TULM::Common::guid128_t(1, 2, 3, 4));
  packettest::BoundPacket bound(w.Finish());
  ComplexCarAudioLibrary library(bound.Packet(), 0x4000);
  library.HandleAttributes(bound.Packet());
  EXPECT_EQ(library.m_guid, TULM::Common::guid128_t(1, 2, 3, 4));
  EXPECT_EQ(ComplexCarAudioLibrary::GetSingletonPtr(), &library);
  TULM::Framework::OvrsModule* module = nullptr;
  Ulbo::QM_auto* car = nullptr;
  EXPECT_FALSE(library.GetModule(module, car)) << "no module found";
  audio.SetOvrsCarActive(true);
  EXPECT_FALSE(audio.HoldsComplexModule());
  audio.SetOvrsCarActive(false);
  EXPECT_EQ(audio.m_SimpleCarAudio.m_bInUse, 1);
  EXPECT_FALSE(audio.PushPlaybackAttributes());
  EXPECT_FALSE(audio.HonkHorn());
}

// A car whose module instance cannot be made stays on its simple audio.
// Only one car holds the module: a second car stays on its simple audio
// until the first gives the module back; the holder's model becomes the
// engine type, and switching the engine off zeroes what the module reads.
TEST_F(CarAudioLibrary, OneCarAtATimeHoldsTheModule) {
  W::ChunkedPacketWriter w("ComplexCarAudioLibrary");
  packettest::BoundPacket bound(w.Finish());
  ComplexCarAudioLibrary library(bound.Packet(), 0x4000);
  // A module image with only its header (never loaded: nothing plays).
  alignas(16) std::uint8_t header[64] = {};
  library.m_pOvrsModule = TULM::Framework::OvrsModule::Build(nullptr, header, sizeof(header));
  ASSERT_NE(library.m_pOvrsModule.Get(), nullptr);
  library.m_pUlboCar = Ulbo::QM_auto::Create();
  ASSERT_NE(library.m_pUlboCar, nullptr);
  {
    // The module's instance could not be made: the car keeps its simple
    // audio and the module stays free.
    CarAudio refused;
    refused.m_SimpleCarAudio.SetInUse(true);
    refused.SetOvrsCarActive(true);
    EXPECT_FALSE(refused.HoldsComplexModule());
    EXPECT_EQ(refused.m_SimpleCarAudio.m_bInUse, 1);
    EXPECT_EQ(library.m_bInUse, 0);
  }
  Ulbo::QM_auto::Destroy(library.m_pUlboCar);
  SubscribeEngineTable();
  ASSERT_TRUE(subscribed);
  library.m_pUlboCar = Ulbo::QM_auto::Create();
  ASSERT_NE(library.m_pUlboCar, nullptr);
  ASSERT_NE(library.m_pUlboCar->mpClass, nullptr);
  {
    CarAudio first, second;
    first.m_SimpleCarAudio.SetInUse(true);
    second.m_SimpleCarAudio.SetInUse(true);
    second.m_carAudioParams.model = 2;
    first.SetOvrsCarActive(true);
    EXPECT_TRUE(first.HoldsComplexModule());
    EXPECT_EQ(first.m_SimpleCarAudio.m_bInUse, 0);
    EXPECT_EQ(library.m_bInUse, 1);
    second.SetOvrsCarActive(true);
    EXPECT_FALSE(second.HoldsComplexModule()) << "the module is taken";
    EXPECT_EQ(second.m_SimpleCarAudio.m_bInUse, 1);
    EXPECT_TRUE(first.PushPlaybackAttributes());
    EXPECT_FALSE(second.PushPlaybackAttributes());

    library.m_pUlboCar->SetStartStop(1);
    first.SetOvrsCarActive(false);
    EXPECT_FALSE(first.HoldsComplexModule());
    EXPECT_EQ(first.m_SimpleCarAudio.m_bInUse, 1);
    EXPECT_EQ(library.m_bInUse, 0);
    EXPECT_EQ(library.m_pUlboCar->mData.startStop, 0) << "the engine stops on release";

    second.SetOvrsCarActive(true);
    ASSERT_TRUE(second.HoldsComplexModule());
    EXPECT_EQ(library.m_pUlboCar->mData.autoType, 2);
    library.m_pUlboCar->SetSpeed(50);
    library.m_pUlboCar->SetLoad(900);
    second.SetRunning(true);
    second.SetRunning(false);
    EXPECT_EQ(library.m_pUlboCar->mData.speed, 0);
    EXPECT_EQ(library.m_pUlboCar->mData.load, 0);
    EXPECT_EQ(second.m_carAudioParams.running, 0);
  }
  EXPECT_EQ(library.m_bInUse, 0) << "a car audio's end gives the module back";
  delete library.m_pOvrsModule.Get();
}

// The library deleted with its level while a car holds its module: the
// car no longer pushes the parameters it was lent and is back on its
// simple audio at its next frame's call.
TEST_F(CarAudioLibrary, ALibraryGoneWithItsLevelTakesItsParametersAlong) {
  SubscribeEngineTable();
  ASSERT_TRUE(subscribed);
  W::ChunkedPacketWriter w("ComplexCarAudioLibrary");
  packettest::BoundPacket bound(w.Finish());
  auto library = std::make_unique<ComplexCarAudioLibrary>(bound.Packet(), 0x4000);
  alignas(16) std::uint8_t header[64] = {};
  TULM::Framework::OvrsModule* module = TULM::Framework::OvrsModule::Build(nullptr, header, sizeof(header));
  ASSERT_NE(module, nullptr);
  library->m_pOvrsModule = module;
  library->m_pUlboCar = Ulbo::QM_auto::Create();
  CarAudio audio;
  audio.m_SimpleCarAudio.SetInUse(true);
  audio.SetOvrsCarActive(true);
  ASSERT_TRUE(audio.HoldsComplexModule());
  library.reset();
  EXPECT_FALSE(audio.PushPlaybackAttributes()) << "nothing pushed into freed parameters";
  audio.SetRunning(true);
  EXPECT_FALSE(audio.HoldsComplexModule());
  EXPECT_EQ(audio.m_SimpleCarAudio.m_bInUse, 1);
  audio.SetOvrsCarActive(false);
  delete module;
}

// The sound provider's passes push the parameters on their own thread while
// the game switches the engine and the module on the main thread: both sides
// take the registry's lock (the thread sanitizer's run checks it).
TEST_F(CarAudioLibrary, PushesFromTheSoundThreadMeetTheGamesWritesUnderTheLock) {
  SubscribeEngineTable();
  ASSERT_TRUE(subscribed);
  W::ChunkedPacketWriter w("ComplexCarAudioLibrary");
  packettest::BoundPacket bound(w.Finish());
  ComplexCarAudioLibrary library(bound.Packet(), 0x4000);
  alignas(16) std::uint8_t header[64] = {};
  TULM::Framework::OvrsModule* module = TULM::Framework::OvrsModule::Build(nullptr, header, sizeof(header));
  ASSERT_NE(module, nullptr);
  library.m_pOvrsModule = module;
  library.m_pUlboCar = Ulbo::QM_auto::Create();
  {
    CarAudio audio;
    audio.m_SimpleCarAudio.SetInUse(true);
    audio.SetOvrsCarActive(true);
    ASSERT_TRUE(audio.HoldsComplexModule());
    std::atomic<bool> stop{false};
    std::thread sound([&] {
      while (!stop.load()) {
        audio.PushPlaybackAttributes();
        std::this_thread::yield();
      }
    });
    for (int i = 0; i < 2000; ++i) {
      audio.SetRunning(i % 2 == 0);
      if (i % 100 == 50) {
        audio.SetOvrsCarActive(false);
        audio.SetOvrsCarActive(true);
      }
    }
    stop.store(true);
    sound.join();
    EXPECT_TRUE(audio.HoldsComplexModule());
    EXPECT_EQ(library.m_pUlboCar->mData.startStop, 0);
  }
  delete module;
}

}  // namespace

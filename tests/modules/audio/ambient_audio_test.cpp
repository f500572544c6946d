// The ambient soundscape: configurations read from their packets, hour
// windows, performances scheduled into their windows and played around the
// listener, the manager's choice by zone distance with its 10 m hysteresis,
// forced configurations, the voice limit, the default stack and pseudo
// selectors for zones without a selection, and the placed entities that
// find their configurations.
#include "modules/audio/ambient_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/audio_recording.h"
#include "audio/microphone_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/simulation_manager.h"
#include "modules/audio/ambient_audio_manager.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "../timeofday/tod_test_support.h"

namespace {

using namespace TULM::Audio;
using TULM::Framework::EventScheduler;
using TULM::Framework::SimManager;
using TULM::Modules::TimeOfDayManager;
using guid128_t = TULM::Common::guid128_t;
using guid32_t = TULM::Common::guid32_t;
using Writer = quillmoor::writers::ChunkedPacketWriter;

constexpr guid128_t kSiren{0xA1, 0, 0, 1};
constexpr guid128_t kDogs{0xA1, 0, 0, 2};

// Simulated running time in milliseconds. It is a file-level variable because the scheduler takes
// its clock as a plain function pointer, which cannot reach into a fixture. SetUp puts it back to
// 1000, so a test does not inherit the time of the one before.
std::uint32_t g_ambientMs = 0;
std::uint32_t AmbientClock() { return g_ambientMs; }

// One sound slot as Config writes it to a packet. Without other values it covers the hours 0 to
// 23, and equal min and max leave 60 s as the one possible wait, which makes the arrival times
// below exact.
struct Slot {
  guid128_t asset;
  std::int32_t start = 0, stop = 23;
  float min = 60.0f, max = 60.0f;
};

// Builds a small world around the manager: a scheduler on a simulated clock, an object table, a
// time of day that stands still and one microphone as the listener. Tests move time with Run, the
// hour with At and the listener with Listen. Run is what advances the scheduler's clock; At
// changes the game hour without passing running time.
class AmbientWorld : public todtest::TodFixture {
 protected:
  void SetUp() override {
    TodFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be asked for here before more is built on it.
    if (HasFatalFailure()) return;
    AudioStandIn::Reset();
    AudioStandIn::Get().soundsPlay = true;
    AudioRecording::Clear();
    // The clock goes in before the scheduler is built, and TearDown takes it out after the
    // scheduler is gone, so the scheduler runs on simulated time for its whole life.
    EventScheduler::SetSimClock(&AmbientClock);
    g_ambientMs = 1000;
    scheduler = std::make_unique<EventScheduler>(128, 1);
    sim = std::make_unique<SimManager>(64, 64, &alloc, 2000, 4000);
    clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
    // Scale 0 stops game time: Run then leaves the hour alone and a test changes it through At.
    // The test about pushed waits sets 60 instead.
    clock->m_fTimeScale = 0.0f;
    At(12);
    ASSERT_TRUE(mics.Init(&alloc));
    ASSERT_TRUE(mics.GetActiveMicrophone(mic));
    Listen({0.0f, 0.0f, 0.0f});
    manager = std::make_unique<AmbientAudioManager>();
    manager->LevelOpen();
  }
  // Objects go first, while the manager, the object table and the scheduler still exist: placed
  // entities give their configurations back to the manager as they go, and a configuration takes
  // its pending request out of the scheduler.
  void TearDown() override {
    objects_.clear();
    manager.reset();
    mics.Shutdown();
    sim.reset();
    scheduler.reset();
    EventScheduler::SetSimClock(nullptr);
    AudioStandIn::Reset();
    AudioRecording::Clear();
    TodFixture::TearDown();
  }

  void At(std::int32_t hour) { clock->OverrideApparentGameTime(1950, 3, hour, 0, 0, 0.0f); }
  void Listen(const ZwV3d& at) { ASSERT_TRUE(mics.SetPosition(mic, at, ZwV3d{0, 0, 0}, 1.0f)); }

  // Makes a configuration with the id {0xAC, 0, 0, n}; an entity finds it when its packet names
  // the same id. firstSlot leaves the slots before it out of the packet, so reading has to cope
  // with a gap at the front.
  AmbientAudioConfiguration* Config(std::uint32_t n, const std::vector<Slot>& slots, std::uint32_t firstSlot = 0) {
    return MakeAs<AmbientAudioConfiguration>("AmbientAudioConfiguration", {0xAC, 0, 0, n}, [&](Writer& w) {
      for (std::uint32_t i = 0; i < slots.size(); ++i) {
        // A slot takes five consecutive keys: asset, start hour, stop hour, min and max wait. With
        // firstSlot 3 the second entry starts at 5 * (3 + 1) = 20.
        const std::uint32_t base = 5 * (firstSlot + i);
        w.Guid(base, slots[i].asset).Word(base + 1, slots[i].start).Word(base + 2, slots[i].stop);
        w.Float(base + 3, slots[i].min).Float(base + 4, slots[i].max);
      }
    });
  }
  // Writes a packet for the class, binds it, creates the object from it and hands it its
  // attributes, the steps a loaded object goes through. The object stays owned by objects_, so the
  // returned pointer is good until Destroy or TearDown.
  template <typename T>
  T* MakeAs(const char* className, const guid128_t& id, const std::function<void(Writer&)>& fill) {
    Writer w(className);
    w.InstanceId(id).Section(className);
    fill(w);
    // The bound packet refers to these bytes, so they are kept in the fixture and not in a local.
    // The separate allocation keeps them in place while images_ grows.
    images_.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    (*images_.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
    auto* object = static_cast<T*>(T::MakeNew(*packets_.back()));
    object->HandleAttributes(*packets_.back());
    objects_.emplace_back(object);
    return object;
  }
  // Running time passes: the scheduler delivers what is due, the manager updates.
  void Run(float seconds, float step = 1.0f) {
    // Run(1.0f) is exactly one update and Run(10.0f) ten, as t starts at 0 and whole steps add up
    // without rounding.
    for (float t = 0.0f; t < seconds; t += step) {
      // The clock moves before the tick is sent, so a request due at the new time can already be
      // delivered in this tick.
      g_ambientMs += static_cast<std::uint32_t>(step * 1000.0f);
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }
  std::size_t Plays() const { return AudioRecording::CountOf(AudioOp::SoundPlay); }

  // Declared first and therefore destroyed last: the object table and the microphones are both
  // given its address.
  restest::CountingAllocator alloc;
  std::unique_ptr<EventScheduler> scheduler;
  std::unique_ptr<SimManager> sim;
  TimeOfDayManager* clock = nullptr;
  AMicrophoneManager mics;
  std::uint32_t mic = 0;
  std::unique_ptr<AmbientAudioManager> manager;
};

// A window with start before stop is a plain range; with start after stop it runs over midnight,
// so 22-4 holds 23 and 2 but not 5 or 12. Both end hours count as inside.
TEST(AmbientHours, WindowsIncludeBothEndsAndWrapOverMidnight) {
  const struct {
    std::int32_t start, stop, hour;
    bool in;
  } cases[] = {{22, 4, 23, true}, {22, 4, 2, true},  {22, 4, 12, false}, {22, 4, 22, true}, {22, 4, 5, false},
               {4, 22, 4, true},  {4, 22, 22, true}, {4, 22, 3, false},  {4, 22, 23, false}, {0, 23, 0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(c.in, AmbientAudioConfiguration::IsInRange(c.start, c.stop, c.hour)) << c.start << "-" << c.stop << " at " << c.hour;
  // The wait grows by the hours from the current hour to the next start: 11 to 20 is 9, 23 to 4 is
  // 4 - 23 + 24 = 5. Equal hours give a full day of 24, not 0.
  const struct {
    std::int32_t start, hour;
    float added;
  } advances[] = {{20, 11, 9 * 3600.0f}, {4, 23, 5 * 3600.0f}, {6, 6, 24 * 3600.0f}};
  for (const auto& a : advances) {
    // A starting value other than 0 shows that the hours are added to the wait and do not replace
    // it.
    float seconds = 100.0f;
    AmbientAudioConfiguration::AdvanceDelayIntoTimeOfDayWindow(seconds, a.start, 23, a.hour);
    EXPECT_FLOAT_EQ(100.0f + a.added, seconds) << a.start << " from " << a.hour;
  }
}

// The three slots lie at keys 15, 20 and 25. The middle one has a null asset and is dropped, so
// the dogs move up from the third place to index 1.
TEST_F(AmbientWorld, AConfigurationKeepsTheSlotsWithAnAssetInOrderAndReadsOnce) {
  AmbientAudioConfiguration* config =
      Config(0, {{kSiren, 22, 4, 0.0f, 30.0f}, {guid128_t(0, 0, 0, 0)}, {kDogs, 5, 9, 1.0f, 2.0f}}, 3);
  ASSERT_EQ(2, config->m_nConfigCount);
  EXPECT_EQ(kSiren, config->m_SoundConfigs[0].m_guid);
  EXPECT_EQ(22, config->m_SoundConfigs[0].m_iStartTod);
  EXPECT_EQ(4, config->m_SoundConfigs[0].m_iStopTod);
  EXPECT_FLOAT_EQ(0.0f, config->m_SoundConfigs[0].m_fMinTimeBetweenPerformance);
  EXPECT_EQ(kDogs, config->m_SoundConfigs[1].m_guid);
  // The index carried by the slot's event is its place after the packing, 1, and not its position
  // in the packet. The event has to lead back to the right entry of m_SoundConfigs.
  EXPECT_EQ(1, config->m_SoundConfigs[1].m_EventData.m_iIndex);
  EXPECT_FLOAT_EQ(2.0f, config->m_SoundConfigs[1].m_fMaxTimeBetweenPerformance);
  // The last packet is still this configuration's own. A second read that was not stopped would
  // append the same two slots again and give 4.
  config->HandleAttributes(*packets_.back());
  EXPECT_EQ(2, config->m_nConfigCount) << "read only while it has no slots";
  AmbientAudioConfiguration* defaults = Config(1, {{kSiren}});
  EXPECT_EQ(0, defaults->m_SoundConfigs[0].m_iStartTod);
  EXPECT_EQ(23, defaults->m_SoundConfigs[0].m_iStopTod);
}

// Selected, the configuration schedules its slot at the first update; the
// request arrives after the wait and the sound plays at the listener's
// circle at the next update, inside its window only.
TEST_F(AmbientWorld, PerformancesPlayAroundTheListenerInsideTheirWindow) {
  AmbientAudioConfiguration* config = Config(0, {{kSiren, 22, 4, 10.0f, 10.0f}});
  ASSERT_TRUE(manager->AddConfiguration(guid32_t(7), config));
  // The first pair added becomes active at once, before an update has run.
  EXPECT_EQ(config, manager->GetActiveConfig());
  EXPECT_EQ(1, config->m_bInUse);
  Listen({100.0f, 5.0f, 50.0f});
  // The clock goes from 1000 to 2000 ms here, and the wait of exactly 10 s puts the request at
  // 12000 ms, which the ten steps that follow just reach.
  Run(1.0f);  // first update: scheduled
  EXPECT_EQ(1, config->m_SoundConfigs[0].m_bPlayEventScheduled);
  Run(10.0f);
  // With game time stopped the wait is not pushed to hour 22, so the request arrives outside the
  // window. It is kept as a flag and waits for an update at a fitting hour.
  EXPECT_EQ(1, config->m_SoundConfigs[0].m_bPlayNextUpdate) << "the request arrived at 12 h";
  EXPECT_EQ(0u, Plays()) << "outside 22-4";
  At(23);
  Run(1.0f);
  ASSERT_EQ(1u, Plays());
  EXPECT_EQ(1, manager->m_iVoiceCount);
  EXPECT_EQ(1, config->m_SoundConfigs[0].m_bPlayEventScheduled) << "the next one is on its way";
  // The angle on the circle is left open; what is checked is the distance in x and z from the
  // listener at (100, 50) and the height, which stays the listener's 5.
  for (std::size_t i = 0; i < AudioRecording::Count(); ++i) {
    const AudioCall& call = AudioRecording::At(i);
    if (call.op != AudioOp::SoundSetPosition) continue;
    const float dx = call.vector[0] - 100.0f, dz = call.vector[2] - 50.0f;
    EXPECT_NEAR(10.0f, std::sqrt(dx * dx + dz * dz), 1e-3f) << "on the 10 m circle";
    EXPECT_FLOAT_EQ(5.0f, call.vector[1]);
  }
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::SoundSetEmitterLocation));
  const AudioStandIn& layer = AudioStandIn::Get();
  ASSERT_NE(nullptr, layer.playbackCallback) << "the sound carries the shared options' callback";
  EXPECT_EQ(static_cast<std::uint32_t>(config->m_SoundConfigs[0].m_iHandle), layer.playbackHandle);
  // Calling the recorded callback by hand stands for the end of the track. The voice is counted
  // until this callback comes, so without it the manager would go on holding a voice for a
  // finished sound.
  layer.playbackCallback(layer.playbackHandle, TRACK_CB_END, layer.playbackUserData);
  EXPECT_EQ(0, manager->m_iVoiceCount) << "the shared options' callback gives the voice back";
  manager->DecrementVoiceCount();
  EXPECT_EQ(0, manager->m_iVoiceCount) << "never below 0";
}

// The wait of 60 running seconds is 3600 game seconds and would end at 11. Nine more hours are
// added to reach 20, giving 36000 game seconds, or 36000 / 60 = 600 running seconds.
TEST_F(AmbientWorld, AWaitThatWouldEndOutsideTheWindowIsPushedToItsStartHour) {
  clock->m_fTimeScale = 60.0f;  // a running second is a game minute
  At(10);
  AmbientAudioConfiguration* config = Config(0, {{kDogs, 20, 22, 60.0f, 60.0f}});
  manager->AddConfiguration(guid32_t(7), config);
  Run(1.0f);  // scheduled at 10:00 for 11:00, outside 20-22: pushed to 20:00
  // Checks lie on both sides of the 600 s: 598 s after scheduling the request is still out, and at
  // 601 s it has arrived.
  Run(598.0f);
  EXPECT_EQ(0, config->m_SoundConfigs[0].m_bPlayNextUpdate);
  Run(3.0f);
  EXPECT_EQ(1, config->m_SoundConfigs[0].m_bPlayNextUpdate) << "600 s of running time: ten game hours";
}

TEST_F(AmbientWorld, TheNearestZoneWinsButNotBeforeTheListenerMovesTenMetres) {
  AmbientAudioConfiguration* north = Config(0, {{kSiren}});
  AmbientAudioConfiguration* south = Config(1, {{kDogs}});
  // Zone spheres as a watched zone's dispatch would give them.
  manager->m_eWatchingZoneLoad = AmbientAudioManager::WATCHING_AND_WAITING;
  manager->m_currentZoneBoundingSphere = ZwSphere{{0.0f, 0.0f, 100.0f}, 50.0f};
  ASSERT_TRUE(manager->AddConfiguration(guid32_t(1), north));
  EXPECT_EQ(AmbientAudioManager::WATCHING, manager->m_eWatchingZoneLoad);
  manager->m_eWatchingZoneLoad = AmbientAudioManager::WATCHING_AND_WAITING;
  manager->m_currentZoneBoundingSphere = ZwSphere{{0.0f, 0.0f, -100.0f}, 50.0f};
  ASSERT_TRUE(manager->AddConfiguration(guid32_t(2), south));
  manager->StopWatchZoneLoad(true);
  EXPECT_FALSE(manager->AddConfiguration(guid32_t(2), north)) << "the key is taken";

  // At z = 80 the centres are 20 m and 180 m away, so the north wins. At -9 they are 109 m and 91
  // m away and the south wins.
  Listen({0.0f, 0.0f, 80.0f});
  Run(1.0f);
  EXPECT_EQ(north, manager->GetActiveConfig());
  Listen({0.0f, 0.0f, -9.0f});
  Run(1.0f);
  EXPECT_EQ(south, manager->GetActiveConfig()) << "89 m moved";
  // The centres are now 99.5 m and 100.5 m away. Without the 10 m rule a listener near the middle
  // would switch soundscapes at small steps back and forth.
  Listen({0.0f, 0.0f, 0.5f});  // 9.5 m back, now nearer the north
  Run(1.0f);
  EXPECT_EQ(south, manager->GetActiveConfig()) << "under 10 m: no new choice";
  EXPECT_EQ(0, north->m_bInUse);

  AmbientAudioConfiguration* forced = Config(2, {{kSiren}});
  manager->ForceConfiguration(forced);
  EXPECT_EQ(forced, manager->GetActiveConfig());
  // A release names the configuration it gives up, so one that is not in force cannot end the
  // forcing of another.
  manager->ReleaseForcedConfiguration(north);  // not the forced one
  EXPECT_EQ(forced, manager->GetActiveConfig());
  manager->ReleaseForcedConfiguration(forced);
  // The choice made before the forcing comes back, although the north is slightly nearer by now.
  EXPECT_EQ(south, manager->GetActiveConfig());

  // Removing the active pair brings a new choice at once: no update runs in between and the 10 m
  // rule does not hold it back.
  manager->RemoveConfiguration(guid32_t(2));
  EXPECT_EQ(north, manager->GetActiveConfig());
}

TEST_F(AmbientWorld, SixVoicesStopEveryChoiceAndPerformance) {
  AmbientAudioConfiguration* config = Config(0, {{kSiren, 0, 23, 1.0f, 1.0f}});
  manager->AddConfiguration(guid32_t(7), config);
  Run(1.0f);
  // The count is set directly, which fills the voice limit without playing six sounds.
  manager->m_iVoiceCount = AmbientAudioManager::kDefaultMaxVoices;
  Run(5.0f);
  EXPECT_EQ(0u, Plays());
  Listen({500.0f, 0.0f, 0.0f});
  Run(1.0f);
  // m_lastPosition is where the last choice was made. It stays at 0 although the listener is 500 m
  // away, so the move still counts once a voice is free.
  EXPECT_FLOAT_EQ(0.0f, manager->m_lastPosition.x) << "no new choice either";
  manager->DecrementVoiceCount();
  Run(1.0f);
  // The request that arrived during the full phase was kept and plays at the first update with a
  // free voice. It is one play and not several, as a slot holds a single waiting request.
  EXPECT_EQ(1u, Plays());
}

TEST_F(AmbientWorld, LimitsOfPairsDefaultsAndPseudoSelectors) {
  AmbientAudioConfiguration* config = Config(0, {{kSiren}});
  for (std::uint32_t i = 1; i <= 32; ++i) EXPECT_TRUE(manager->AddConfiguration(guid32_t(i), config)) << i;
  EXPECT_FALSE(manager->AddConfiguration(guid32_t(33), config)) << "a 33rd pair";
  EXPECT_EQ(32, manager->m_iConfigurationCount);
  // A pair is freed first, so the refusal of key 0 comes from the key and not from a full table.
  // Key 32 then fills the table again, which the pseudo selectors below depend on.
  manager->RemoveConfiguration(guid32_t(32));
  EXPECT_FALSE(manager->AddConfiguration(guid32_t(0), config)) << "key 0 marks a free pair";
  EXPECT_EQ(31, manager->m_iConfigurationCount);
  EXPECT_TRUE(manager->AddConfiguration(guid32_t(32), config));
  // Keys 101 to 108 fill the indices 0 to 7 and 109 finds no room. m_iStackTop is the index of the
  // top entry, so eight defaults give 7 and an empty stack gives -1.
  for (std::uint32_t i = 1; i <= 9; ++i) manager->PushDefaultConfiguration(guid32_t(100 + i), config);
  EXPECT_EQ(7, manager->m_iStackTop) << "a 9th default";
  manager->PopDefaultConfiguration(guid32_t(103));
  EXPECT_EQ(6, manager->m_iStackTop);
  EXPECT_EQ(guid32_t(104), manager->m_DefaultStack[2].m_guidSelector) << "those above move down";
  // Zones 201 to 232 take the 32 places and 233 is left out. With the table of pairs full they are
  // remembered but not added.
  for (std::uint32_t i = 1; i <= 33; ++i) {
    manager->m_currentZoneGuid = guid32_t(200 + i);
    manager->AddPseudoSelector();
  }
  EXPECT_EQ(guid32_t(232), manager->m_pseudoSelectors[31].m_guid);
  EXPECT_EQ(0, manager->m_pseudoSelectors[31].m_bAdded) << "no pair left for it";
}

// A zone whose stream held no selection gets the top default once its
// dispatching ends, and loses it when the zone unloads.
TEST_F(AmbientWorld, AZoneWithoutSelectionGetsTheCurrentDefault) {
  AmbientAudioConfiguration* fallback = Config(0, {{kDogs}});
  Run(1.0f);
  EXPECT_EQ(nullptr, manager->GetActiveConfig()) << "no pairs, no default, no master default";
  // No configuration is added between start and stop, and that is how the manager learns that the
  // zone brought no selection. The next update turns the remembered zone into a pseudo selector.
  manager->StartWatchZoneLoad(guid32_t(0x20E));
  manager->StopWatchZoneLoad(true);
  EXPECT_EQ(guid32_t(0x20E), manager->m_currentZoneGuid) << "remembered: it got no selection";
  Run(1.0f);
  EXPECT_EQ(guid32_t(0x20E), manager->m_pseudoSelectors[0].m_guid);
  EXPECT_EQ(0, manager->m_pseudoSelectors[0].m_bAdded) << "no default yet";
  // Pushing a default serves the pseudo selectors that were waiting for one immediately, without
  // an update.
  manager->PushDefaultConfiguration(guid32_t(9), fallback);
  EXPECT_EQ(1, manager->m_pseudoSelectors[0].m_bAdded);
  EXPECT_EQ(fallback, manager->GetActiveConfig());
  manager->StartWatchZoneLoad(guid32_t(0x20E));
  EXPECT_EQ(AmbientAudioManager::NOT_WATCHING, manager->m_eWatchingZoneLoad) << "it has its pseudo selector";
  // The unload clears both the pair and the pseudo selector, so the zone can be watched afresh
  // when it loads again.
  manager->ZoneUnload(guid32_t(0x20E));
  EXPECT_EQ(0, manager->m_iConfigurationCount);
  EXPECT_EQ(guid32_t(0), manager->m_pseudoSelectors[0].m_guid);
}

// The selection is spawned before its configuration exists, so it has to poll. The configuration
// made later as Config(5) carries the id both entities name, and the next update finds it.
TEST_F(AmbientWorld, EntitiesFindTheirConfigurationsAndGiveThemBack) {
  msgtest::ScopedMsg on{"amb_force"};
  msgtest::ScopedMsg off{"amb_release"};
  constexpr guid128_t kConfigId{0xAC, 0, 0, 5};
  auto* selection = MakeAs<AmbientAudioSelection>("AmbientAudioSelection", {0xA5, 1, 0, 0},
                                                  [&](Writer& w) { w.Guid(0, kConfigId); });
  auto* forced = MakeAs<AmbientAudioForcedSelection>("AmbientAudioForcedSelection", {0xA5, 2, 0, 0}, [&](Writer& w) {
    w.Text(AmbientAudioForcedSelection::kActivate, on.name().c_str())
        .Text(AmbientAudioForcedSelection::kDeactivate, off.name().c_str())
        .Guid(AmbientAudioForcedSelection::kConfiguration, kConfigId);
  });
  PostSpawn();
  EXPECT_EQ(1, selection->m_bPollingForConfiguration) << "not loaded yet";
  Run(2.0f);
  EXPECT_EQ(0, manager->m_iConfigurationCount);
  AmbientAudioConfiguration* config = Config(5, {{kSiren}});
  Run(1.0f);
  EXPECT_EQ(0, selection->m_bPollingForConfiguration);
  EXPECT_EQ(1, manager->m_iConfigurationCount);
  // The 32-bit key comes from the words of the 128-bit id added up: {0xA5, 1, 0, 0} gives 0xA6,
  // and the default further down gives 0xA8.
  EXPECT_EQ(guid32_t(0xA5 + 1), manager->m_Configurations[0].m_guidSelector) << "keyed by its own id";
  EXPECT_EQ(config, manager->GetActiveConfig());

  // A second pair under another key, so that something is left to become active when the selection
  // goes.
  AmbientAudioConfiguration* other = Config(6, {{kDogs}});
  manager->AddConfiguration(guid32_t(99), other);
  PXD::SendMsg(on.id());
  EXPECT_EQ(config, manager->m_pForcedCurrent.Get());
  PXD::SendMsg(off.id());
  EXPECT_EQ(nullptr, manager->m_pForcedCurrent.Get());
  // Forced again and then destroyed without the release message: the entity itself must let go, or
  // the manager would stay on a configuration that nobody can release.
  PXD::SendMsg(on.id());
  Destroy(forced);
  EXPECT_EQ(nullptr, manager->m_pForcedCurrent.Get()) << "released with the entity";
  Destroy(selection);
  EXPECT_EQ(1, manager->m_iConfigurationCount);
  EXPECT_EQ(other, manager->GetActiveConfig());

  // A default pushes its configuration once found and pops it when it goes.
  auto* fallback = MakeAs<AmbientAudioDefault>("AmbientAudioDefault", {0xA5, 3, 0, 0}, [&](Writer& w) { w.Guid(0, kConfigId); });
  // The configuration is already there this time, so the default finds it during the spawn and no
  // update is needed.
  PostSpawn();
  ASSERT_EQ(0, manager->m_iStackTop);
  EXPECT_EQ(guid32_t(0xA5 + 3), manager->m_DefaultStack[0].m_guidSelector);
  EXPECT_EQ(config, manager->m_DefaultStack[0].m_pConfig.Get());
  Destroy(fallback);
  EXPECT_EQ(-1, manager->m_iStackTop);

  // A configuration destroyed with a request pending leaves nothing behind.
  Run(1.0f);
  EXPECT_EQ(1, other->m_SoundConfigs[0].m_bPlayEventScheduled);
  // Counted just before the destruction, so a difference of exactly one means that the
  // configuration took out its own request and left other events alone.
  const std::uint32_t pending = scheduler->GetEventCount();
  Destroy(other);
  EXPECT_EQ(pending - 1, scheduler->GetEventCount());
  // Twice the 60 s wait of the slot, long enough for a request left behind to come due and reach
  // the destroyed object.
  Run(120.0f);
  EXPECT_EQ(nullptr, manager->GetActiveConfig());
}

}  // namespace

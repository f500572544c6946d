// Sound, stream, listener and mix behaviours and the audio configuration
// service, built from packets and audio images made by the project's writers,
// over a running engine (for entities to follow), the simulation manager (to
// find them), the camera manager and the game audio stand-in.
#include "framework/modules/audio/sound_behaviours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_recording.h"
#include "audio/audio_system.h"
#include "audio/microphone_manager.h"
#include "audio/mixer.h"
#include "engine/core/engine.h"
#include "framework/core/camera_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/resource_manager.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"
#include "writers/audio_asset_writer.h"
#include "../../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Framework;
using namespace TULM::Framework::Modules;
using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;
using Bytes = std::vector<std::uint8_t>;
using Writer = quillmoor::writers::ChunkedPacketWriter;
namespace W = quillmoor::writers;

// MixLog recognises a mix by the first word of its id, so the first words of the four mixes must
// differ. The sound tests likewise compare only the first word of a script id.
constexpr guid128_t kPauseMix{0x50, 0, 0, 1};
constexpr guid128_t kVoMix{0x56, 0, 0, 2};
constexpr guid128_t kWpnMix{0x57, 0, 0, 3};
constexpr guid128_t kPlainMix{0x4D, 0, 0, 4};
constexpr guid128_t kEffect{0xEF, 0, 0, 5};
constexpr guid128_t kStreamBank{0x5B, 0, 0, 6};
constexpr guid128_t kStream{0x77, 0, 0, 7};
constexpr guid128_t kTargetId{0xE1, 0, 0, 8};
constexpr guid128_t kMicId{0x3C, 0, 0, 9};
// Hashes of the names given to AddMixChannel in SetUp and to Configure. A change to one of those
// names has to be made here as well.
constexpr std::uint32_t kWeaponChannel = TULM::Common::HashString_SDBM("sfx_weapons");
constexpr std::uint32_t kWeaponGroup = TULM::Common::HashString_SDBM("grp_weapons");
constexpr std::uint32_t kOtherChannel = TULM::Common::HashString_SDBM("sfx_ambient");

class SoundBehaviours : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    // Registered by name, so that SendPostSpawn sends the message the behaviours resolve their
    // targets on.
    PXD::CEventHandler::RegisterMsg(postSpawn_, "iMsgPostSpawnInitialize");
    AudioRecording::Clear();
    AudioStandIn::Reset();
    // The clock is a global and the weapon ducking keeps its start time from it, so each test
    // begins at 0 and moves it by hand.
    TULM::Time::g_elapsedTimeMSec = 0;
    PXD::CResourceManager::Open();
    sim_ = std::make_unique<SimManager>(7168, 7168, &alloc_, 2000, 4000);
    cameras_ = std::make_unique<CameraManager>();
    data_ = std::make_unique<AudioDataManager>(&alloc_, 8);
    config_ = std::make_unique<SetAudioConfig>();
    // The game audio layer's mixer (with the weapon channel in its group) and listeners.
    ASSERT_TRUE(mixer_.Init(&alloc_));
    // The weapon channel belongs to a group and the ambient channel to none. The ducking tests use
    // the ambient one for sounds that must not count.
    ASSERT_TRUE(mixer_.AddMixChannel("sfx_weapons", "grp_weapons", ""));
    ASSERT_TRUE(mixer_.AddMixChannel("sfx_ambient", "", ""));
    ASSERT_TRUE(mics_.Init(&alloc_));
    // Mixes with one channel each; the channel's mix id tells which is applied.
    for (const guid128_t& id : {kPauseMix, kVoMix, kWpnMix, kPlainMix}) {
      W::AudioMixContents mix;
      mix.channels.push_back({static_cast<std::int32_t>(kOtherChannel)});
      LoadResource("MIX", id, W::WriteAudioMix(mix));
    }
    LoadResource("FX", kEffect, W::WriteDspEffect({{1, 2, 3, 4}}));
    W::AudioStreamBankContents bank;
    W::AudioStreamDesc stream;
    stream.id = kStream;
    stream.name = "vo_intro_01";
    bank.streams.push_back(stream);
    LoadResource("SMB", kStreamBank, W::WriteAudioStreamBank(bank));
    // Drops what the setup itself recorded, so that counts and MixLog start with the test's own
    // calls.
    AudioRecording::Clear();
  }
  // Takes things down in the opposite order of their use: behaviours before the entities they
  // follow, then the service, then the resources while the audio data manager still exists, and
  // the managers before the resource manager closes. The mixer and the listeners shut down after
  // all behaviours that could call them.
  void TearDown() override {
    objects_.clear();
    entities_.clear();
    config_.reset();
    for (PXD::CResource* r : resources_) PXD::CResourceManager::UnloadResource(r);
    data_.reset();
    cameras_.reset();
    sim_.reset();
    PXD::CResourceManager::Close();
    PXD::CEventHandler::UnRegisterMsg(postSpawn_);
    PXD::MainLoop::Logic::Close();
    mics_.Shutdown();
    mixer_.Shutdown();
    AudioStandIn::Reset();
    AudioRecording::Clear();
    EngineInitTest::TearDown();
  }

  // The resource manager is handed the addresses of the id and the stream, and the stream reads
  // from the image. Each of the three sits in its own heap cell, so they keep their places when
  // the lists grow.
  void LoadResource(const char* type, const guid128_t& id, Bytes image) {
    images_.push_back(std::make_unique<Bytes>(std::move(image)));
    streams_.push_back(std::make_unique<ZwStream>(restest::MemoryStream(*images_.back())));
    ids_.push_back(std::make_unique<guid128_t>(id));
    PXD::CResource* r =
        PXD::CResourceManager::LoadResource(type, ids_.back().get(), TULM::Common::HashString_SDBM(type),
                                            streams_.back().get(), static_cast<std::uint32_t>(images_.back()->size()));
    ASSERT_NE(nullptr, r) << type;
    resources_.push_back(r);
  }

  // A behaviour made from the packet the writer finished, through its factory function.
  // A finished packet kept for the test, findable by its instance id once its
  // object is made (not from a loaded group's table).
  void Keep(Writer& w) {
    packets_.push_back(std::make_unique<Bytes>(w.Finish()));
    (*packets_.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
  }
  // Binds the packet, makes the object and gives it its attributes, the same steps for every
  // behaviour. The fixture owns the object and the caller gets a plain pointer. The newest object
  // is the last in objects_, which is how tests destroy one early with pop_back.
  template <typename T>
  T* Make(Writer& w) {
    Keep(w);
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound_.back()->Bind(packets_.back()->data(), packets_.back()->size()));
    auto* object = static_cast<T*>(T::MakeNew(*bound_.back()));
    object->HandleAttributes(*bound_.back());
    objects_.emplace_back(object);
    return object;
  }
  Writer Packet(const char* className, std::uint32_t n) {
    Writer w(className);
    w.InstanceId({0xAB, 0, 1, n});
    return w;
  }
  // An entity at pos under the target id.
  Entity& MakeEntity(ZwV3d pos, const guid128_t& id = kTargetId) {
    Writer w("Entity");
    // Command 1 is a 4 by 4 matrix written row by row: identity axes in the first three rows and
    // the position in the last.
    w.InstanceId(id).Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, pos.x, pos.y, pos.z, 1});
    Keep(w);
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound_.back()->Bind(packets_.back()->data(), packets_.back()->size()));
    entities_.push_back(std::make_unique<Entity>(*bound_.back(), Entity::kDefaultLinkPriority));
    entities_.back()->HandleAttributes(*bound_.back());
    return *entities_.back();
  }
  // Goes through the class handler and not through Make, because the settings belong to the one
  // running service and no object is made from the packet. Command 1 is the pause mix, 2 the
  // voice-over mix, 3 the weapon mix and 4 the name of the weapon group.
  void Configure(std::uint32_t operation = 0) {
    Writer w("SetAudioConfig");
    w.Section("SetAudioConfig").Guid(1, kPauseMix).Guid(2, kVoMix).Guid(3, kWpnMix).Text(4, "grp_weapons");
    packets_.push_back(std::make_unique<Bytes>(w.Finish()));
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    ASSERT_TRUE(bound_.back()->Bind(packets_.back()->data(), packets_.back()->size()));
    EXPECT_TRUE(SetAudioConfig::ClassHandler(SetAudioConfig::kClassId, {}, 0, *bound_.back(), operation));
  }
  // The mixer requests so far: "+P" applied, "-P" removed, by mix (P, V, W, M).
  static std::string MixLog() {
    static const std::map<std::uint32_t, char> kNames = {
        {kPauseMix.m_data[0], 'P'}, {kVoMix.m_data[0], 'V'}, {kWpnMix.m_data[0], 'W'}, {kPlainMix.m_data[0], 'M'}};
    std::string out;
    for (std::size_t i = 0; i < AudioRecording::Count(); ++i) {
      const auto& c = AudioRecording::At(i);
      if (c.op != AudioOp::MixerAddChannelOpts && c.op != AudioOp::MixerRemoveChannelOpts) continue;
      if (!out.empty()) out += ' ';
      out += c.op == AudioOp::MixerAddChannelOpts ? '+' : '-';
      const auto it = kNames.find(c.value);
      out += it != kNames.end() ? it->second : '?';
    }
    return out;
  }
  void SendPostSpawn() { PXD::SendMsg(postSpawn_); }
  // Searches from the end and returns null when there was no such call. The pointer leads into the
  // recording, so read it before the next Clear.
  const TULM::Audio::AudioCall* Last(AudioOp op) const {
    for (std::size_t i = AudioRecording::Count(); i-- > 0;) {
      if (AudioRecording::At(i).op == op) return &AudioRecording::At(i);
    }
    return nullptr;
  }

  int display_ = 0;
  restest::CountingAllocator alloc_;
  TULM::Audio::AMixer mixer_;
  TULM::Audio::AMicrophoneManager mics_;
  PXD::CEventId postSpawn_;
  std::unique_ptr<SimManager> sim_;
  std::unique_ptr<CameraManager> cameras_;
  std::unique_ptr<AudioDataManager> data_;
  std::unique_ptr<SetAudioConfig> config_;
  std::vector<std::unique_ptr<Bytes>> images_;
  std::vector<std::unique_ptr<ZwStream>> streams_;
  std::vector<std::unique_ptr<guid128_t>> ids_;
  std::vector<PXD::CResource*> resources_;
  std::vector<std::unique_ptr<Bytes>> packets_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound_;
  std::vector<std::unique_ptr<Entity>> entities_;
  std::vector<std::unique_ptr<Base>> objects_;
};

// --- SetAudioConfig ---

TEST_F(SoundBehaviours, VoiceOverDuckingCountsAndWeaponDuckingTakesOver) {
  Configure();
  SetAudioConfig& c = *config_;
  EXPECT_EQ(1, c.m_WpnCallbacksSet);
  EXPECT_TRUE(c.EnableDuckingMix());
  EXPECT_TRUE(c.EnableDuckingMix());
  EXPECT_TRUE(c.DisableDuckingMix());
  EXPECT_EQ("+V", MixLog()) << "enabled twice, disabled once: the mix stays";
  EXPECT_EQ(SetAudioConfig::VoiceOverDucking, c.m_ActiveDucking);

  TULM::Time::g_elapsedTimeMSec = 1234;
  // The voice-over count is 1 at this point. The first weapon request swaps the mixes and notes
  // the time. The second only raises the weapon count to 2, which is why two releases are needed
  // below.
  EXPECT_TRUE(c.EnableWeaponDuckingMix());
  EXPECT_TRUE(c.EnableWeaponDuckingMix());
  EXPECT_EQ("+V -V +W", MixLog()) << "the weapon mix replaces the voice-over mix once";
  EXPECT_EQ(SetAudioConfig::WeaponDucking, c.m_ActiveDucking);
  EXPECT_EQ(1234u, c.m_wpnDuckStartTime);
  // Raises the voice-over count from 1 to 2 while its mix is off. The count decides later whether
  // the mix comes back once the weapon ducking ends.
  EXPECT_TRUE(c.EnableDuckingMix()) << "counted under the weapon mix, not applied";
  EXPECT_TRUE(c.DisableWeaponDuckingMix());
  EXPECT_TRUE(c.DisableWeaponDuckingMix());
  EXPECT_EQ("+V -V +W -W +V", MixLog()) << "released: the voice-over mix comes back";
  EXPECT_EQ(SetAudioConfig::VoiceOverDucking, c.m_ActiveDucking);
  EXPECT_EQ(0u, c.m_wpnDuckStartTime);
  EXPECT_FALSE(c.DisableWeaponDuckingMix()) << "a count of 0 does not count";
  // Two requests are still held, so the first call leaves the mix in place, the second removes it,
  // and a third has nothing left to release.
  EXPECT_TRUE(c.DisableDuckingMix());
  EXPECT_TRUE(c.DisableDuckingMix());
  EXPECT_FALSE(c.DisableDuckingMix());
  EXPECT_EQ("+V -V +W -W +V -V", MixLog());
  EXPECT_EQ(SetAudioConfig::NoDucking, c.m_ActiveDucking);
}

TEST_F(SoundBehaviours, DuckingWithoutItsMixDoesNotCount) {
  // Configure was not called, so the service has no mixes. A request that returns false leaves the
  // count at 0 and must not be paired with a release.
  EXPECT_FALSE(config_->EnableDuckingMix());
  EXPECT_FALSE(config_->EnableWeaponDuckingMix());
  EXPECT_EQ(0, config_->m_voDuckingRefCount);
  EXPECT_EQ(0, config_->m_WpnCallbacksSet) << "no weapon mix: no status callbacks";
  EXPECT_EQ(0u, AudioStandIn::NumSoundStatusCallbacks());
}

TEST_F(SoundBehaviours, WeaponSoundsAndStreamsDriveWeaponDucking) {
  AudioStandIn& s = AudioStandIn::Get();
  std::uint32_t group = 0;
  ASSERT_TRUE(TULM::Audio::Mixer::GetGroupName(kWeaponChannel, group));
  ASSERT_EQ(kWeaponGroup, group);
  Configure();
  ASSERT_EQ(1u, AudioStandIn::NumSoundStatusCallbacks());
  ASSERT_EQ(1u, AudioStandIn::NumStreamStatusCallbacks());
  s.soundMixCategory = kWeaponChannel;
  AudioStandIn::ReportSound(7, TULM::Audio::TRACK_CB_PRIMED);
  AudioStandIn::ReportSound(7, TULM::Audio::TRACK_CB_LOOP);
  EXPECT_EQ(1, config_->m_wpnDuckingRefCount) << "primed enables, looped does nothing";
  AudioStandIn::ReportSound(7, TULM::Audio::TRACK_CB_END);
  EXPECT_EQ(0, config_->m_wpnDuckingRefCount);

  // The cases run on from each other, and count is the value after the report. Status 5 adds one,
  // statuses 0, 3 and 4 take one away, and 2 changes nothing. The fourth report brings 2 down to
  // 1, the fifth to 0, and the sixth shows that the count stops at 0.
  struct Case {
    std::int32_t status;
    int count;
  } cases[] = {{5, 1}, {5, 2}, {2, 2}, {0, 1}, {3, 0}, {4, 0}, {5, 1}, {4, 0}};
  s.streamMixCategory = kWeaponChannel;
  for (const Case& c : cases) {
    AudioStandIn::ReportStream(9, c.status);
    EXPECT_EQ(c.count, config_->m_wpnDuckingRefCount) << "status " << c.status;
  }
  s.streamMixCategory = kOtherChannel;
  AudioStandIn::ReportStream(9, 5);
  EXPECT_EQ(0, config_->m_wpnDuckingRefCount) << "a stream of another group changes nothing";
}

TEST_F(SoundBehaviours, TheWatchdogReleasesAWeaponDuckingAt15001Ms) {
  AudioStandIn& s = AudioStandIn::Get();
  Configure();
  TULM::Time::g_elapsedTimeMSec = 1000;
  s.soundMixCategory = kWeaponChannel;
  AudioStandIn::ReportSound(3, TULM::Audio::TRACK_CB_PRIMED);
  AudioStandIn::ReportSound(4, TULM::Audio::TRACK_CB_PRIMED);
  ASSERT_EQ(2, config_->m_wpnDuckingRefCount);
  // Later reports come from a channel outside the weapon group, so they can't change the count
  // themselves. They still make the service look at the clock, which is all this test needs from
  // them.
  s.soundMixCategory = kOtherChannel;
  TULM::Time::g_elapsedTimeMSec = 1000 + 15000;
  AudioStandIn::ReportSound(5, TULM::Audio::TRACK_CB_END);
  EXPECT_EQ(2, config_->m_wpnDuckingRefCount) << "15000 ms: still held";
  // The ducking began at 1000, so at 16000 it has been held for exactly 15000 ms, which is not yet
  // too long. One millisecond more is, and both requests are dropped at once, not one per report.
  TULM::Time::g_elapsedTimeMSec = 1000 + 15001;
  AudioStandIn::ReportSound(5, TULM::Audio::TRACK_CB_LOOP);
  EXPECT_EQ(0, config_->m_wpnDuckingRefCount) << "released completely";
  EXPECT_EQ(SetAudioConfig::NoDucking, config_->m_ActiveDucking);
  EXPECT_EQ("+W -W", MixLog());
}

TEST_F(SoundBehaviours, PauseMixFollowsTheLogicModes) {
  Configure();
  PXD::SendMsg(PXD::iMsgSetRunningMode);
  EXPECT_EQ(1, config_->m_gameMode);
  EXPECT_EQ("", MixLog()) << "running after nothing removes nothing";
  PXD::SendMsg(PXD::iMsgSetPausedMode);
  EXPECT_EQ(2, config_->m_gameMode);
  PXD::SendMsg(PXD::iMsgSetRunningMode);
  PXD::SendMsg(PXD::iMsgSetRunningMode);
  EXPECT_EQ("+P -P", MixLog()) << "removed once, only after a pause";
  const TULM::Audio::AudioCall* add = nullptr;
  for (std::size_t i = 0; i < AudioRecording::Count(); ++i) {
    if (AudioRecording::At(i).op == AudioOp::MixerAddChannelOpts) add = &AudioRecording::At(i);
  }
  ASSERT_NE(nullptr, add);
  // In a recorded add, vector[1] is 1 for a whole mix and 0 for one that is combined with others,
  // and vector[2] is 1 for a conditional mix.
  EXPECT_EQ(0.0f, add->vector[1]) << "combined";
  EXPECT_EQ(0.0f, add->vector[2]) << "not conditional";
}

TEST_F(SoundBehaviours, TheClassHandlerTakesPhasesZeroAndOneAndLevelCloseForgets) {
  Writer w("SetAudioConfig");
  w.Section("SetAudioConfig").Guid(2, kVoMix);
  const Bytes bytes = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  // Operation 2 is turned down before anything is read from the packet, so the voice-over id stays
  // clear. The same packet is taken with operation 1.
  EXPECT_FALSE(SetAudioConfig::ClassHandler(SetAudioConfig::kClassId, {}, 0, packet, 2));
  EXPECT_TRUE(config_->m_voDuckingMixGuid.IsClear());
  EXPECT_TRUE(SetAudioConfig::ClassHandler(SetAudioConfig::kClassId, {}, 0, packet, 1));
  EXPECT_TRUE(config_->m_voDuckingMixGuid == kVoMix);
  // Configures the service, ducks and pauses, so that the values checked after the level close
  // have something to lose: a game mode of 2, a count of 1, a held mix, the callbacks and the
  // message links.
  Configure(0);
  ASSERT_TRUE(config_->EnableDuckingMix());
  PXD::SendMsg(PXD::iMsgSetPausedMode);

  // The audio manager's level close reaches the service.
  {
    TULM::Audio::SystemOpts options;
    AudioManager audio(&alloc_, options);
    audio.LevelClose();
  }
  EXPECT_EQ(0, config_->m_gameMode);
  EXPECT_EQ(0, config_->m_voDuckingRefCount);
  EXPECT_EQ(SetAudioConfig::NoDucking, config_->m_ActiveDucking);
  EXPECT_EQ(nullptr, config_->m_pVoDuckingMix.Get());
  EXPECT_EQ(0, config_->m_WpnCallbacksSet);
  EXPECT_EQ(0u, AudioStandIn::NumSoundStatusCallbacks());
  EXPECT_FALSE(config_->IsLinked(PXD::iMsgSetPausedMode));
  EXPECT_FALSE(config_->EnableDuckingMix());
  // The class handler passes settings on to the existing service, so once that is gone it has
  // nowhere to put them and returns false.
  config_.reset();
  EXPECT_FALSE(SetAudioConfig::ClassHandler(SetAudioConfig::kClassId, {}, 0, packet, 0)) << "no service";
}

// --- Microphone and BoomOperator ---

TEST_F(SoundBehaviours, MicrophonePlacementByBoomFraction) {
  cameras_->GetBlender(0).m_pos = ZwV3d{0, 0, 0};
  MakeEntity({10, 20, 30});
  // The boom runs from the camera at the origin to the target at (10, 20, 30), so a fraction of
  // 0.5 gives (5, 10, 15) and 1 is the target itself. At 0 there is no boom, and attachToCamera
  // decides: 1 puts the listener at the camera, 0 at the target.
  struct Case {
    float fraction;
    std::uint32_t attachToCamera;
    Microphone::PlacementMode mode;
    ZwV3d expected;
  } cases[] = {
      {0.5f, 1, Microphone::ON_BOOM, {5, 10, 15}},
      {1.0f, 1, Microphone::ON_TARGET, {10, 20, 30}},
      {0.0f, 0, Microphone::ON_TARGET, {10, 20, 30}},
      {0.0f, 1, Microphone::ON_ACTIVE_CAMERA, {0, 0, 0}},
  };
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    Writer w = Packet("Microphone", ++n);
    w.Section("Microphone").Guid(0, kTargetId).Word(2, c.attachToCamera).Float(4, c.fraction);
    Microphone* mic = Make<Microphone>(w);
    // The target is looked up when this message arrives, so it must come after the microphone is
    // made and before Update.
    SendPostSpawn();
    EXPECT_EQ(c.mode, mic->m_placementMode);
    AudioRecording::Clear();
    mic->Update();
    const auto* set = Last(AudioOp::MicrophoneSetPosition);
    ASSERT_NE(nullptr, set);
    EXPECT_NEAR(c.expected.x, set->vector[0], 1e-5f);
    EXPECT_NEAR(c.expected.y, set->vector[1], 1e-5f);
    EXPECT_NEAR(c.expected.z, set->vector[2], 1e-5f);
    // Removes this case's microphone, so that the next case has the message and the recording to
    // itself.
    objects_.pop_back();
  }
}

TEST_F(SoundBehaviours, MicrophoneListenersAreClaimedPerViewportAndFreedWhileInactive) {
  msgtest::ScopedMsg off("off"), on("on");
  Writer far = Packet("Microphone", 1);
  // Command 3 is the viewport the microphone belongs to. Without a camera for viewport 2 it leaves
  // the shared listeners alone.
  far.Section("Microphone").Word(3, 2);
  Microphone* second = Make<Microphone>(far);
  PXD::SendMsg(PXD::iMsgRunningPreTick);
  EXPECT_EQ(0u, second->m_hMicrophone) << "viewport 2 with one viewport: nothing requested";
  EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::MicrophoneClaim));

  Writer any = Packet("Microphone", 2);
  any.Section("Microphone").Word(3, static_cast<std::uint32_t>(-1)).Text(5, on.name()).Text(6, off.name());
  Microphone* mic = Make<Microphone>(any);
  PXD::SendMsg(PXD::iMsgRunningPreTick);
  EXPECT_NE(0u, mic->m_hMicrophone) << "a negative viewport asks always";
  // Turning the microphone off gives its listener back for others to use. The handle is 0 by the
  // next pre-tick.
  PXD::SendMsg(off.id());
  PXD::SendMsg(PXD::iMsgRunningPreTick);
  EXPECT_EQ(0u, mic->m_hMicrophone);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::MicrophoneFree));
  PXD::SendMsg(on.id());
  // Takes all four listeners while the microphone holds none. The microphone is active again but
  // finds nothing free, and gets its handle only at the pre-tick after one has been returned.
  std::uint32_t others[4] = {};
  for (std::uint32_t& h : others) ASSERT_TRUE(mics_.GetActiveMicrophone(h));
  PXD::SendMsg(PXD::iMsgRunningPreTick);
  EXPECT_EQ(0u, mic->m_hMicrophone) << "none free: tries again next pre-tick";
  ASSERT_TRUE(mics_.FreeActiveMicrophone(others[2]));
  PXD::SendMsg(PXD::iMsgRunningPreTick);
  EXPECT_NE(0u, mic->m_hMicrophone);
}

TEST_F(SoundBehaviours, BoomOperatorMovesItsMicrophoneAndAnswersOnlyItsOwnInterface) {
  cameras_->GetBlender(0).m_pos = ZwV3d{0, 0, 0};
  MakeEntity({8, 0, 0});
  msgtest::ScopedMsg boom("boom");
  Writer mw("Microphone");
  // With attachToCamera 0 and no fraction the microphone starts at the target. The fraction of
  // 0.25 belongs to the operator and takes effect when its message arrives, moving the listener to
  // 0.25 * 8 = 2 on the x axis.
  mw.InstanceId(kMicId).Section("Microphone").Guid(0, kTargetId).Word(2, 0);
  Microphone* mic = Make<Microphone>(mw);
  Writer bw = Packet("BoomOperator", 1);
  bw.Section("BoomOperator").Guid(0, kMicId).Float(1, 0.25f).Text(2, boom.name());
  BoomOperator* op = Make<BoomOperator>(bw);
  SendPostSpawn();
  ASSERT_EQ(mic, op->m_pMicrophone.Get());
  EXPECT_EQ(Microphone::ON_TARGET, mic->m_placementMode);
  PXD::SendMsg(boom.id());
  EXPECT_EQ(Microphone::ON_BOOM, mic->m_placementMode);
  mic->Update();
  EXPECT_NEAR(2.0f, Last(AudioOp::MicrophoneSetPosition)->vector[0], 1e-5f);

  // Starts as a pointer that is not null, so that the null afterwards proves a failed query clears
  // its output. Even the id of the base class is refused: an object answers to its own class id
  // alone.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_FALSE(op->QueryInterface(Base::kClassId, out));
  EXPECT_EQ(nullptr, out);
  EXPECT_FALSE(mic->QueryInterface(Entity::kClassId, out));
  EXPECT_TRUE(mic->QueryInterface(Microphone::kClassId, out));
  EXPECT_EQ(mic, out);
}

// --- PlaySound and PlayAudioStream ---

TEST_F(SoundBehaviours, PlaySoundFollowsItsEntityAndStopsWhenItIsGone) {
  AudioStandIn::Get().soundsPlay = true;
  msgtest::ScopedMsg play("play");
  MakeEntity({1, 2, 3});
  Writer w = Packet("PlaySound", 1);
  w.Section("PlaySound").Text(1, play.name()).Guid(4, {0x5C, 1, 1, 1}).Guid(5, kTargetId);
  PlaySound* sound = Make<PlaySound>(w);
  SendPostSpawn();
  ASSERT_EQ(1, sound->m_attached);
  AudioRecording::Clear();
  PXD::SendMsg(play.id());
  ASSERT_NE(0u, sound->m_hSound);
  EXPECT_EQ(0x5Cu, Last(AudioOp::SoundPlay)->id) << "command 4 gives the script when 3 gave none";
  EXPECT_FLOAT_EQ(3.0f, Last(AudioOp::SoundSetPosition)->vector[2]);

  // The sound follows the entity by looking at it on every running tick. The tick after the entity
  // is gone stops the sound, clears the handle and unlinks the behaviour from further ticks.
  entities_.clear();
  AudioRecording::Clear();
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::SoundStop));
  EXPECT_EQ(0u, sound->m_hSound);
  EXPECT_EQ(0, sound->m_attached);
  EXPECT_FALSE(sound->IsLinked(PXD::iMsgRunningTick));
}

TEST_F(SoundBehaviours, PlaySoundAtPostSpawnAndWhatDestructionStops) {
  AudioStandIn::Get().soundsPlay = true;
  // Both values start the sound at post-spawn. Bit 0x02 makes the difference at the end: without
  // it the behaviour stops its sound when destroyed, with it the sound plays on.
  for (const std::uint32_t flags : {0x01u, 0x03u}) {
    SCOPED_TRACE(flags);
    Writer w = Packet("PlaySound", flags);
    // The first axis has length 2 on purpose, so that the 1 in m_mat.right.x can only come from
    // normalising. The last row is the position, whose z of 6 reaches the sound.
    w.Section("CSystemCommands").Floats(1, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
    w.Section("PlaySound").Word(0, flags).Guid(3, {0x5D, 0, 0, 1}).Guid(4, {0x5E, 0, 0, 1}).Word(7, 42);
    PlaySound* sound = Make<PlaySound>(w);
    AudioRecording::Clear();
    SendPostSpawn();
    ASSERT_NE(0u, sound->m_hSound);
    EXPECT_EQ(0x5Du, Last(AudioOp::SoundPlay)->id) << "command 3 wins";
    EXPECT_FLOAT_EQ(6.0f, Last(AudioOp::SoundSetPosition)->vector[2]);
    EXPECT_EQ(42u, Last(AudioOp::SoundSetEmitterLocation)->value);
    EXPECT_FLOAT_EQ(1.0f, sound->m_mat.right.x) << "orthonormalised";
    objects_.pop_back();
    EXPECT_EQ(flags == 0x01u ? 1u : 0u, AudioRecording::CountOf(AudioOp::SoundStop));
  }
}

TEST_F(SoundBehaviours, PlayAudioStreamSpatialisesAndAutoDucks) {
  AudioStandIn::Get().streamsStart = true;
  Configure();
  msgtest::ScopedMsg play("play"), stop("stop");
  Writer w = Packet("PlayAudioStream", 1);
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1});
  w.Section("PlayAudioStream").Text(0, play.name()).Text(1, stop.name()).Guid(2, kStream).Word(3, 1).Word(4, 3);
  PlayAudioStream* stream = Make<PlayAudioStream>(w);
  PXD::SendMsg(play.id());
  ASSERT_NE(0u, stream->m_hStream);
  EXPECT_NE(nullptr, std::strstr(Last(AudioOp::StreamPlay)->text, "vo_intro_01"));
  EXPECT_FLOAT_EQ(8.0f, Last(AudioOp::StreamSetPosition)->vector[1]);
  const std::uint32_t first = stream->m_hStream;
  PXD::SendMsg(play.id());
  EXPECT_EQ(first, stream->m_hStream) << "nothing while a stream plays";
  AudioRecording::Clear();
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamSetPosition));

  // The test plays the layer's part, calling the stream's own callback.
  const auto report = [&](std::int32_t status) { stream->m_streamOpts.cbFunc(first, status, stream->m_streamOpts.pUserData); };
  report(2);
  EXPECT_EQ(0, config_->m_voDuckingRefCount) << "no automatic ducking asked";
  // With autoDuck set, status 2 takes one voice-over request and status 3 returns it. The report
  // before this line shows that the same status counts nothing without the option.
  stream->m_streamOpts.autoDuck = true;
  report(2);
  EXPECT_EQ(1, config_->m_voDuckingRefCount);
  // The stop message ends the position updates and asks the layer to stop, but the stream counts
  // as playing until the layer reports status 3. Only that report clears the handle and releases
  // the ducking.
  PXD::SendMsg(stop.id());
  EXPECT_FALSE(stream->IsLinked(PXD::iMsgRunningTick));
  EXPECT_EQ(first, stream->m_hStream) << "the callback clears the handle";
  report(3);
  EXPECT_EQ(0u, stream->m_hStream);
  EXPECT_EQ(0, config_->m_voDuckingRefCount);

  Writer missing = Packet("PlayAudioStream", 2);
  missing.Section("PlayAudioStream").Guid(2, {1, 1, 1, 1});
  EXPECT_FALSE(Make<PlayAudioStream>(missing)->Activate()) << "no stream header";
}

TEST_F(SoundBehaviours, AStreamBehaviourDestroyedWhilePlayingHearsNothingOfItsStop) {
  AudioStandIn::Get().streamsStart = true;
  Configure();
  msgtest::ScopedMsg play("play");
  Writer w = Packet("PlayAudioStream", 1);
  w.Section("PlayAudioStream").Text(0, play.name()).Guid(2, kStream);
  PlayAudioStream* stream = Make<PlayAudioStream>(w);
  PXD::SendMsg(play.id());
  const std::uint32_t handle = stream->m_hStream;
  ASSERT_NE(0u, handle);
  stream->m_streamOpts.autoDuck = true;
  AudioStandIn::ReportStream(handle, 2);  // playing: the voice-over ducking is on
  ASSERT_EQ(1, config_->m_voDuckingRefCount);
  // The stream unloads with its behaviour; the stop's status comes later.
  AudioRecording::Clear();
  // The destructor stops the stream and returns the voice-over request itself, since the status
  // that would normally do so comes when the object no longer exists. The report that follows must
  // not reach the destroyed behaviour through the user data pointer.
  objects_.pop_back();
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamStop));
  EXPECT_EQ(0, config_->m_voDuckingRefCount) << "the ducking it held is given back";
  AudioStandIn::ReportStream(handle, 3);
  EXPECT_EQ(0, config_->m_voDuckingRefCount) << "and not given back twice";
}

// --- SetAudioMix and SetDspEffect ---

TEST_F(SoundBehaviours, MixesCombineAndRemoveButAWholeMixStays) {
  msgtest::ScopedMsg applyC("applyC"), removeC("removeC"), applyW("applyW"), removeW("removeW");
  Writer c = Packet("SetAudioMix", 1);
  // Command 2 is the mix, 3 asks for it to be combined with others and 4, a single byte, makes it
  // conditional. The second behaviour leaves out 3 and so applies its mix as a whole.
  c.Section("SetAudioMix").Text(0, applyC.name()).Text(1, removeC.name()).Guid(2, kPlainMix).Word(3, 1);
  const std::uint8_t conditional = 1;
  c.Bytes(4, &conditional, 1);
  SetAudioMix* combined = Make<SetAudioMix>(c);
  Writer w = Packet("SetAudioMix", 2);
  w.Section("SetAudioMix").Text(0, applyW.name()).Text(1, removeW.name()).Guid(2, kPauseMix);
  Make<SetAudioMix>(w);
  PXD::SendMsg(removeC.id());
  EXPECT_EQ("", MixLog()) << "nothing held yet";
  PXD::SendMsg(applyC.id());
  EXPECT_EQ(1, combined->m_bConditional);
  EXPECT_EQ(1.0f, Last(AudioOp::MixerAddChannelOpts)->vector[2]) << "conditional";
  PXD::SendMsg(removeC.id());
  PXD::SendMsg(removeC.id());
  PXD::SendMsg(applyW.id());
  EXPECT_EQ(1.0f, Last(AudioOp::MixerAddChannelOpts)->vector[1]) << "the whole mix";
  // A whole mix is not taken back by its remove message, so the log ends with +P and no -P. The
  // combined mix is removed once, and the remove messages before its apply and after its removal
  // do nothing.
  PXD::SendMsg(removeW.id());
  EXPECT_EQ("+M -M +P", MixLog());

  Writer missing = Packet("SetAudioMix", 3);
  missing.Section("SetAudioMix").Text(0, "iMsgTestNoMix").Guid(2, {9, 9, 9, 9});
  // Called directly, without a message. The mix id is not loaded, so nothing is sent to the mixer
  // and the log stays as it was.
  Make<SetAudioMix>(missing)->Activate();
  EXPECT_EQ("+M -M +P", MixLog());
}

TEST_F(SoundBehaviours, DspEffectsSwitchOnAtTheirLevelAndAllOff) {
  msgtest::ScopedMsg on("on"), off("off");
  Writer w = Packet("SetDspEffect", 1);
  // Command 23 is the effect and 24 its level, which arrives in vector[0] of the recorded call.
  w.Section("SetDspEffect").Text(0, on.name()).Text(1, off.name()).Guid(23, kEffect).Float(24, 0.75f);
  SetDspEffect* effect = Make<SetDspEffect>(w);
  PXD::SendMsg(on.id());
  ASSERT_NE(nullptr, effect->m_pSoftwareEffect.Get());
  ASSERT_NE(nullptr, Last(AudioOp::EnableGlobalSoftwareEffect));
  EXPECT_FLOAT_EQ(0.75f, Last(AudioOp::EnableGlobalSoftwareEffect)->vector[0]);
  // Switching off does not name the effect: the call turns off all global effects, including ones
  // that other behaviours switched on.
  PXD::SendMsg(off.id());
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::DisableAllGlobalEffects));
}

}  // namespace

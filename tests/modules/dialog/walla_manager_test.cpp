// Crowd murmur: pools read from their packets, the weighted pick and the
// pitch range, and the one murmur playback asking the voice-over stream
// manager for permission, queued, granted, faded and timed out, over the
// game audio stand-in with streams made by the project's writer.
#include "modules/dialog/walla_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "audio/audio_recording.h"
#include "audio/audio_system.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"
#include "writers/audio_asset_writer.h"
#include "audio_world_fixture.h"

namespace {

using namespace TULM::Modules;
using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;
using TULM::Framework::AudioDataManager;
using TULM::Framework::SimManager;
using guid128_t = TULM::Common::guid128_t;
using Bytes = std::vector<std::uint8_t>;
using Writer = quillmoor::writers::ChunkedPacketWriter;
namespace W = quillmoor::writers;
using VSM = VoiceoverStreamManager;

constexpr guid128_t kBank{0x5B, 0, 0, 7};
// The two ids differ only in their last word, 1 and 2. The first test uses that word as the key
// when it counts picks, so picks[1] is walla_a and picks[2] is walla_b.
constexpr guid128_t kMurmurA{0x3A, 0, 0, 1};
constexpr guid128_t kMurmurB{0x3A, 0, 0, 2};

// Stands in for the voice-over manager's music query. SetUp installs it before the manager opens,
// and TearDown clears the static pointer so it does not carry over into another test.
std::uint32_t NoMusic() { return 0; }

class Walla : public audiotest::AudioWorld {
 protected:
  void SetUp() override {
    AudioWorld::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so this one has to
    // check for it and stop by itself.
    if (HasFatalFailure()) return;
    AudioRecording::Clear();
    AudioStandIn::Reset();
    AudioStandIn::Get().streamsStart = true;
    TULM::Time::g_elapsedTimeMSec = 1000;
    VSM::s_musicTimeRemaining = &NoMusic;
    PXD::CResourceManager::Open();
    data_ = std::make_unique<AudioDataManager>(&alloc_, 8);
    W::AudioStreamBankContents bank;
    for (const auto& [id, name] : {std::pair{kMurmurA, "walla_a"}, std::pair{kMurmurB, "walla_b"}}) {
      W::AudioStreamDesc stream;
      stream.id = id;
      stream.name = name;
      bank.streams.push_back(stream);
    }
    image_ = W::WriteAudioStreamBank(bank);
    // Image and stream are members, so both last past TearDown, where the resource loaded from
    // them is unloaded.
    stream_ = std::make_unique<ZwStream>(restest::MemoryStream(image_));
    resource_ = PXD::CResourceManager::LoadResource("SMB", &kBank, TULM::Common::HashString_SDBM("SMB"), stream_.get(),
                                                    static_cast<std::uint32_t>(image_.size()));
    ASSERT_NE(nullptr, resource_);
    voice_ = VoiceoverStreamManager_Open();
    walla_ = std::make_unique<WallaManager>();
    // Drops whatever the setup itself recorded, so a test starts with an empty recording.
    AudioRecording::Clear();
  }
  void TearDown() override {
    // Pools go while the murmur manager still exists, because a pool that is destroyed also leaves
    // the manager's list. The manager then goes before the voice-over manager it asks for
    // permission.
    pools_.clear();
    walla_.reset();
    VoiceoverStreamManager_Close();
    VSM::s_musicTimeRemaining = nullptr;
    // TearDown also runs after a fatal failure in SetUp, so the resource may never have been
    // loaded.
    if (resource_ != nullptr) PXD::CResourceManager::UnloadResource(resource_);
    data_.reset();
    PXD::CResourceManager::Close();
    AudioStandIn::Reset();
    AudioRecording::Clear();
    AudioWorld::TearDown();
  }

  struct Slot {
    guid128_t asset;
    float weight;
  };
  // Builds a pool the way the game data would: write a packet, bind it, make the object, then hand
  // it the attributes. A negative gender, type or pitch leaves that command out, so the pool keeps
  // its default. The reference stays good while later pools are added, since the vector holds
  // pointers, and ends when its entry is popped.
  WallaPool& Pool(int gender, int type, std::vector<Slot> slots, float minPitch = -1.0f, float maxPitch = -1.0f) {
    Writer w("WallaPool");
    w.InstanceId({0xAA, 0, 0, static_cast<std::uint32_t>(pools_.size())});
    auto& s = w.Section("WallaPool");
    if (gender >= 0) s.Word(WallaPool::kGender, static_cast<std::uint32_t>(gender));
    if (type >= 0) s.Word(WallaPool::kType, static_cast<std::uint32_t>(type));
    if (minPitch >= 0.0f) s.Float(WallaPool::kMinPitch, minPitch);
    if (maxPitch >= 0.0f) s.Float(WallaPool::kMaxPitch, maxPitch);
    for (std::size_t k = 0; k < slots.size(); ++k) {
      // Slot k takes two neighbouring commands, asset then weight: slot 2 uses kFirstAsset + 4 and
      // + 5. An invalid asset is not written but its weight still is, which gives a slot with a
      // weight and nothing to play.
      if (slots[k].asset.IsValid()) s.Guid(WallaPool::kFirstAsset + 2 * static_cast<std::uint32_t>(k), slots[k].asset);
      s.Float(WallaPool::kFirstAsset + 2 * static_cast<std::uint32_t>(k) + 1, slots[k].weight);
    }
    s.Word(99, 7);  // not a pool command
    packets_.push_back(std::make_unique<Bytes>(w.Finish()));
    (*packets_.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    // EXPECT and not ASSERT, because the fatal form needs a function that returns void.
    EXPECT_TRUE(bound_.back()->Bind(packets_.back()->data(), packets_.back()->size()));
    pools_.emplace_back(static_cast<WallaPool*>(WallaPool::MakeNew(*bound_.back())));
    pools_.back()->HandleAttributes(*bound_.back());
    return *pools_.back();
  }
  // Runs one post-tick update of dt seconds. Only the frame time is set; the elapsed time stays at
  // the 1000 from SetUp, so waits in these tests grow by frame time alone.
  void Frame(float dt = 0.5f) {
    TULM::Time::g_frameTimeSec = dt;
    PXD::SendMsg(PXD::iMsgRunningPostTick);
  }

  std::unique_ptr<AudioDataManager> data_;
  Bytes image_;
  std::unique_ptr<ZwStream> stream_;
  PXD::CResource* resource_ = nullptr;
  VoiceoverStreamManager* voice_ = nullptr;
  std::unique_ptr<WallaManager> walla_;
  // Members are destroyed in reverse order, so the bound packets go before the bytes they were
  // bound to.
  std::vector<std::unique_ptr<Bytes>> packets_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound_;
  std::vector<std::unique_ptr<WallaPool>> pools_;
};

TEST_F(Walla, PoolsReadTheirSlotsAndRegisterInOrder) {
  WallaPool& defaults = Pool(-1, -1, {});
  EXPECT_EQ(WALLAGENDER_MIX, defaults.m_gender);
  EXPECT_EQ(WALLATYPE_FLEE_GUNSHOT, defaults.m_type);
  EXPECT_FLOAT_EQ(1.0f, defaults.m_fMinPitch);
  EXPECT_FLOAT_EQ(1.0f, defaults.m_fMaxPitch);
  for (const guid128_t& g : defaults.m_wallaasset) EXPECT_FALSE(g.IsValid());
  // Preset to a valid id so that a failed GetAsset which wrote to it would show.
  guid128_t out = kMurmurB;
  EXPECT_FALSE(defaults.GetAsset(out));
  EXPECT_EQ(kMurmurB, out) << "left unchanged";

  // Slot 1 has no asset: its weight does not count.
  WallaPool& pool = Pool(WALLAGENDER_ALL_MALE, WALLATYPE_FLEE_CAR,
                         {{kMurmurA, 1.0f}, {guid128_t(), 50.0f}, {kMurmurB, 3.0f}}, 1.2f, 0.8f);
  // 1 + 3 from the two slots with an asset; the 50 would make it 54.
  EXPECT_FLOAT_EQ(4.0f, pool.m_fTotalWeight);
  EXPECT_FLOAT_EQ(1.2f, pool.m_fMaxPitch) << "raised to the minimum";
  EXPECT_EQ(&pool, walla_->FindWallaPool(WALLAGENDER_ALL_MALE, WALLATYPE_FLEE_CAR));
  EXPECT_EQ(nullptr, walla_->FindWallaPool(WALLAGENDER_ALL_MALE, WALLATYPE_FLEE_BOMB));
  WallaPool& second = Pool(WALLAGENDER_ALL_MALE, WALLATYPE_FLEE_CAR, {{kMurmurB, 1.0f}});
  EXPECT_EQ(&pool, walla_->FindWallaPool(WALLAGENDER_ALL_MALE, WALLATYPE_FLEE_CAR)) << "the first registered";
  // Registering a pool that is already listed moves it to the end, so the lookup now meets the
  // second pool first.
  walla_->RegisterPool(&pool);
  EXPECT_EQ(&second, walla_->FindWallaPool(WALLAGENDER_ALL_MALE, WALLATYPE_FLEE_CAR)) << "registered again: last";
  pools_.pop_back();
  EXPECT_EQ(&pool, walla_->FindWallaPool(WALLAGENDER_ALL_MALE, WALLATYPE_FLEE_CAR)) << "gone with its pool";

  std::map<std::uint32_t, int> picks;
  for (int i = 0; i < 4000; ++i) {
    ASSERT_TRUE(pool.GetAsset(out));
    ++picks[out.m_data[3]];
    const float pitch = pool.GetAPitch();
    EXPECT_FLOAT_EQ(1.2f, pitch);
  }
  // Checked before the ratio below, since indexing the map would add a missing key and change its
  // size.
  EXPECT_EQ(2u, picks.size()) << "the slot without an asset never wins";
  // Weights 3 to 1 over 4000 picks give about 3000 and 1000. The tolerance lets the lighter asset
  // range from roughly 909 to 1111 picks.
  EXPECT_NEAR(3.0, static_cast<double>(picks[2]) / picks[1], 0.4);
  WallaPool& range = Pool(WALLAGENDER_MIX, WALLATYPE_FLEE_FIGHT, {{kMurmurA, 1.0f}}, 0.8f, 1.2f);
  for (int i = 0; i < 200; ++i) {
    const float pitch = range.GetAPitch();
    EXPECT_GE(pitch, 0.8f);
    EXPECT_LT(pitch, 1.2f);
  }
}

// Granted at once: the murmur streams positioned, wide, on the chatter
// channel at the pool's pitch; it plays, ends and the playback is free again.
TEST_F(Walla, AMurmurGrantedAtOncePlaysAtThePoolsPitch) {
  // Equal bounds leave one possible pitch, so the stream options can be checked for exactly 1.5.
  Pool(WALLAGENDER_MIX, WALLATYPE_FLEE_BOMB, {{kMurmurA, 1.0f}}, 1.5f, 1.5f);
  EXPECT_EQ(nullptr, walla_->PlayWalla(WALLATYPE_FLEE_FIGHT, WALLAGENDER_MIX, ZwV3d{0, 0, 0})) << "no pool";
  WallaPlaybackInstance* murmur = walla_->PlayWalla(WALLATYPE_FLEE_BOMB, WALLAGENDER_MIX, ZwV3d{3, 0, 4});
  ASSERT_EQ(&walla_->m_PlaybackInstance, murmur);
  EXPECT_EQ(WALLA_PRIMING, murmur->m_wallaProgress);
  EXPECT_EQ(kMurmurA, murmur->m_guid);
  VoiceoverPlaybackInstance* line = murmur->m_pPlaybackInstance;
  ASSERT_EQ(&voice_->m_PlaybackInstance[0], line);
  EXPECT_EQ(1800u, line->m_priority);
  EXPECT_EQ(0x800024u, line->m_flags);
  const auto& opts = AudioStandIn::Get().lastStreamOpts;
  EXPECT_FLOAT_EQ(1.5f, opts.pitch);
  EXPECT_FLOAT_EQ(50.0f, opts.attnOpts.maxDistance);
  EXPECT_EQ(voice_->m_mixChatter, opts.attnOpts.mixCategory);
  walla_->UpdateWalla(murmur, ZwV3d{5, 0, 5});
  EXPECT_FLOAT_EQ(5.0f, murmur->m_position.x);
  // Report 2 moves the murmur from priming to playing; report 3 ends it, which also lets go of the
  // voice-over instance and clears the asset id.
  AudioStandIn::ReportStream(line->m_hAudioStream, 2);
  EXPECT_EQ(WALLA_PLAYING, murmur->m_wallaProgress);
  AudioStandIn::ReportStream(line->m_hAudioStream, 3);
  EXPECT_EQ(WALLA_NOT_PLAYING, murmur->m_wallaProgress);
  EXPECT_EQ(nullptr, murmur->m_pPlaybackInstance);
  EXPECT_TRUE(murmur->m_guid.IsClear());
}

// Both voice-over instances busy: the murmur waits; granted later it plays
// at pitch 1.0; waiting past 4 s it is dropped; stopped while waiting it
// stays silent when granted; stopped while playing it fades out over 3 s.
TEST_F(Walla, AWaitingMurmurPlaysAtPitchOneIsDroppedAfterFourSecondsOrFades) {
  // The pool's pitch is 1.5, so a late grant at 1.0 can be told apart from one that used the pool.
  Pool(WALLAGENDER_ALL_FEMALE, WALLATYPE_FLEE_GUNSHOT, {{kMurmurB, 1.0f}}, 1.5f, 1.5f);
  VoiceoverStatusCallbackFunctor none;
  for (VoiceoverPlaybackInstance& busy : voice_->m_PlaybackInstance) {
    ASSERT_EQ(1u, busy.Play(&kMurmurA, none, nullptr, 0, 1.0f));
    // The murmur asks at priority 1800, as the test above shows, so lines at 5000 do not give way
    // and the request has to wait.
    busy.SetPriority(5000);
  }
  const auto ask = [&] { return walla_->PlayWalla(WALLATYPE_FLEE_GUNSHOT, WALLAGENDER_ALL_FEMALE, ZwV3d{1, 2, 3}); };
  WallaPlaybackInstance* murmur = ask();
  ASSERT_NE(nullptr, murmur);
  EXPECT_EQ(WALLA_PENDING_PERMISSION, murmur->m_wallaProgress);
  voice_->m_PlaybackInstance[1].Stop(false);
  Frame();
  EXPECT_EQ(WALLA_PRIMING, murmur->m_wallaProgress) << "granted in the next update";
  EXPECT_FLOAT_EQ(1.0f, AudioStandIn::Get().lastStreamOpts.pitch) << "not the pool's pitch";
  ASSERT_EQ(&voice_->m_PlaybackInstance[1], murmur->m_pPlaybackInstance);
  // Kept because the instance's own handle turns 0 once the stream is reported ended.
  const std::uint32_t fading = voice_->m_PlaybackInstance[1].m_hAudioStream;
  // Cleared after the busy line was stopped, so the one StreamStop counted below belongs to
  // StopWalla.
  AudioRecording::Clear();
  walla_->StopWalla(murmur);
  EXPECT_EQ(WALLA_NOT_PLAYING, murmur->m_wallaProgress);
  EXPECT_EQ(fading, voice_->m_PlaybackInstance[1].m_hAudioStream) << "held until the fade ends";
  ASSERT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamStop));
  for (std::size_t i = 0; i < AudioRecording::Count(); ++i)
    if (AudioRecording::At(i).op == AudioOp::StreamStop) {
      EXPECT_FLOAT_EQ(3.0f, AudioRecording::At(i).vector[0]) << "faded over 3 s";
    }

  AudioStandIn::ReportStream(fading, 3);
  EXPECT_EQ(0u, voice_->m_PlaybackInstance[1].m_hAudioStream);

  // Both busy again: a wait of more than 4 s drops it.
  ASSERT_EQ(1u, voice_->m_PlaybackInstance[1].Play(&kMurmurA, none, nullptr, 0, 1.0f));
  voice_->m_PlaybackInstance[1].SetPriority(5000);
  // With both instances taken again, nothing can grant this request and only the time limit can
  // end it.
  murmur = ask();
  ASSERT_NE(nullptr, murmur);
  // Seven frames of 0.5 s make 3.5 s and the request still waits; the eighth reaches 4.0 s and
  // drops it.
  for (int i = 0; i < 7; ++i) Frame();
  EXPECT_EQ(WALLA_PENDING_PERMISSION, murmur->m_wallaProgress) << "3.5 s";
  Frame();
  EXPECT_EQ(WALLA_NOT_PLAYING, murmur->m_wallaProgress) << "4 s: timed out";
  EXPECT_EQ(0, voice_->m_items);

  // Stopped while waiting: granted later, it stays silent.
  murmur = ask();
  ASSERT_NE(nullptr, murmur);
  walla_->StopWalla(murmur);
  // Frees an instance, so the next update could grant the request if the stop had not been
  // honoured.
  voice_->m_PlaybackInstance[0].Stop(false);
  Frame();
  EXPECT_EQ(WALLA_NOT_PLAYING, murmur->m_wallaProgress);
  EXPECT_EQ(0u, voice_->m_PlaybackInstance[0].m_hAudioStream) << "nothing played";
}

}  // namespace

// The voice-over stream manager's permission rules, its playback instances
// over the game audio stand-in, and the scripted voice-over entity, with
// stream banks made by the project's writer; then its lip-sync buffers:
// their states and timers, the banks they copy on the sound thread and
// prepare on the main thread, and the speakers they animate.
#include "modules/dialog/voiceover_stream_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_recording.h"
#include "audio/audio_system.h"
#include "animation/chr_cntl_data.h"
#include "engine/core/engine.h"
#include "foundation/hash.h"
#include "framework/core/animated_entity.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/entity.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/resource_manager.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/animation/wqt_data_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/play_voiceover.h"
#include "writers/attribute_packet_writer.h"
#include "sound/snd.h"
#include "writers/audio_asset_writer.h"
#include "writers/character_control_writer.h"
#include "audio_world_fixture.h"
#include "../../framework/modules/malloc_allocator.h"

namespace {

using namespace TULM::Modules;
using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;
using TULM::Framework::AudioDataManager;
using TULM::Framework::Entity;
using TULM::Framework::SimManager;
using guid128_t = TULM::Common::guid128_t;
using Bytes = std::vector<std::uint8_t>;
using Writer = quillmoor::writers::ChunkedPacketWriter;
namespace W = quillmoor::writers;
using VSM = VoiceoverStreamManager;

// kBank names the bank resource, while kLine and kOther are the two streams SetUp writes into it.
// kMissing is in no bank, so a Play of it has an id but nothing to find.
constexpr guid128_t kBank{0x5B, 0, 0, 1};
constexpr guid128_t kLine{0x70, 0, 0, 1};
constexpr guid128_t kOther{0x70, 0, 0, 2};
constexpr guid128_t kMissing{0x70, 0, 0, 9};

// The remaining music time that the manager reads through s_musicTimeRemaining. Zero means no
// music. The tests put in 30000 or 1000 just to be non-zero, and may change it between frames
// because it is read afresh.
std::uint32_t g_music = 0;
std::uint32_t Music() { return g_music; }

// What one owner heard: permission statuses and line statuses.
struct Ear {
  std::vector<std::uint32_t> permission;
  std::vector<std::int32_t> line;
  // Optional reaction to a permission answer. It is a plain function pointer, so a lambda put here
  // can't capture and must reach the manager through its static members.
  void (*onPermission)(Ear&, std::uint32_t) = nullptr;

  // The manager takes a function and a user pointer, so the Ear travels as that pointer. The same
  // address later serves as the key for removing requests and status callbacks. An Ear must
  // therefore stay in place while anything is registered for it.
  static void Permission(std::uint32_t status, void* data) {
    Ear& e = *static_cast<Ear*>(data);
    // The status is stored before the hook runs, so a hook can tell its first call from a later
    // one by permission.size().
    e.permission.push_back(status);
    if (e.onPermission != nullptr) e.onPermission(e, status);
  }
  static void Line(std::uint32_t, std::int32_t status, void* data) { static_cast<Ear*>(data)->line.push_back(status); }
  VoiceoverStatusCallbackFunctor Functor() { return VoiceoverStatusCallbackFunctor(&Ear::Line, this); }
};

class Voiceover : public audiotest::AudioWorld {
 protected:
  void SetUp() override {
    AudioWorld::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so the derived one has to ask
    // before going on.
    if (HasFatalFailure()) return;
    AudioRecording::Clear();
    AudioStandIn::Reset();
    // Reset comes first, then streams are allowed to start. One test switches this off to see a
    // start refused by the library.
    AudioStandIn::Get().streamsStart = true;
    // The clock moves only when a test moves it, which makes limits in milliseconds exact.
    TULM::Time::g_elapsedTimeMSec = 1000;
    g_music = 0;
    VSM::s_musicTimeRemaining = &Music;
    PXD::CResourceManager::Open();
    data_ = std::make_unique<AudioDataManager>(&alloc_, 8);
    W::AudioStreamBankContents bank;
    for (const auto& [id, name] : {std::pair{kLine, "vo_line"}, std::pair{kOther, "vo_other"}}) {
      W::AudioStreamDesc stream;
      stream.id = id;
      stream.name = name;
      bank.streams.push_back(stream);
    }
    LoadResource("SMB", kBank, W::WriteAudioStreamBank(bank));
    manager_ = VoiceoverStreamManager_Open();
    ASSERT_NE(nullptr, manager_);
    // Cleared a second time so that the counts in the tests leave out whatever opening the manager
    // recorded.
    AudioRecording::Clear();
  }
  // Takes things down in reverse order of use. Scripted voice-overs go first because their
  // destruction withdraws requests and callbacks from the manager, which must still be open.
  // Resources are unloaded while the data manager and the resource manager still exist.
  void TearDown() override {
    objects_.clear();
    entities_.clear();
    VoiceoverStreamManager_Close();
    EXPECT_EQ(nullptr, VSM::GetSingletonPtr());
    // The hook is static and would outlive the fixture, so it is taken back.
    VSM::s_musicTimeRemaining = nullptr;
    for (PXD::CResource* r : resources_) PXD::CResourceManager::UnloadResource(r);
    data_.reset();
    PXD::CResourceManager::Close();
    AudioStandIn::Reset();
    AudioRecording::Clear();
    AudioWorld::TearDown();
  }

  // Image, stream and id are each held on the heap, because LoadResource gets pointers to the
  // stream and the id, and the stream reads from the image. Growing the vectors moves only the
  // owning pointers, not these objects.
  void LoadResource(const char* type, const guid128_t& id, Bytes image) {
    images_.push_back(std::make_unique<Bytes>(std::move(image)));
    streams_.push_back(std::make_unique<ZwStream>(restest::MemoryStream(*images_.back())));
    ids_.push_back(std::make_unique<guid128_t>(id));
    PXD::CResource* r =
        PXD::CResourceManager::LoadResource(type, ids_.back().get(), TULM::Common::HashString_SDBM(type),
                                            streams_.back().get(), static_cast<std::uint32_t>(images_.back()->size()));
    // This fatal assertion returns from the helper only; the caller carries on after a failed
    // load.
    ASSERT_NE(nullptr, r) << type;
    resources_.push_back(r);
  }
  // Finishes a writer's packet and binds a view to its bytes. Both are kept until the fixture
  // ends, since the view is bound to the raw memory. The flag has to be set in the bytes before
  // they are bound.
  const PXD::CAttributePacket& Bind(Writer& w) {
    packets_.push_back(std::make_unique<Bytes>(w.Finish()));
    (*packets_.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound_.back()->Bind(packets_.back()->data(), packets_.back()->size()));
    return *bound_.back();
  }
  // Makes an entity whose transform is the identity with the position in the last four floats: {3,
  // 0, 0} ends the matrix with 3, 0, 0, 1. The number n only makes the instance id distinct.
  Entity& MakeEntity(ZwV3d pos, std::uint32_t n) {
    Writer w("Entity");
    w.InstanceId({0xE1, 0, 0, n})
        .Section("CSystemCommands")
        .Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, pos.x, pos.y, pos.z, 1});
    const PXD::CAttributePacket& packet = Bind(w);
    entities_.push_back(std::make_unique<Entity>(packet, Entity::kDefaultLinkPriority));
    entities_.back()->HandleAttributes(packet);
    return *entities_.back();
  }
  // The default arguments mean "do not write this attribute", so the entity falls back on its own
  // defaults: priority 1000 and a time-out of 1.0. A class of 0 is written and differs from
  // leaving it out. The pointer returned is owned by objects_ and dies when that is cleared.
  PlayVoiceover* MakeVoiceover(const char* play, std::uint32_t n, int priorityClass = -1, std::uint32_t offset = 0,
                               float timeout = -1.0f) {
    Writer w("PlayVoiceover");
    w.InstanceId({0xAB, 0, 2, n});
    w.Section("PlayAudioStream").Text(0, play).Guid(2, kLine);
    auto& own = w.Section("PlayVoiceover");
    if (priorityClass >= 0) own.Word(0, static_cast<std::uint32_t>(priorityClass));
    if (offset != 0) own.Word(1, offset);
    if (timeout >= 0.0f) own.Float(2, timeout);
    const PXD::CAttributePacket& packet = Bind(w);
    auto* object = static_cast<PlayVoiceover*>(PlayVoiceover::MakeNew(packet));
    object->HandleAttributes(packet);
    objects_.emplace_back(object);
    return object;
  }
  // Occupies instance i with a playing line of the given priority and prime time.
  void Occupy(int i, std::uint32_t priority, Ear& ear, std::uint32_t primetime = 0,
              const TULM::Framework::Base* speaker = nullptr) {
    VoiceoverPlaybackInstance& instance = manager_->m_PlaybackInstance[i];
    ASSERT_EQ(1u, instance.Play(&kLine, ear.Functor(), speaker, 0, 1.0f));
    instance.SetPriority(priority);
    // Zero keeps the prime time the instance got when it started. Other values let a test decide
    // which of two lines counts as the earlier one.
    if (primetime != 0) instance.m_primetime = primetime;
  }
  // Returns the immediate answer. For a queued request the final outcome comes later, through
  // Ear::Permission, and the kQueued answer itself is not put into ear.permission.
  std::uint32_t Ask(std::uint32_t priority, Ear& ear, float timeout = 1.0f,
                    const TULM::Framework::Base* speaker = nullptr) {
    return manager_->RequestPermissionToSpeak(speaker, priority, timeout, &Ear::Permission, &ear);
  }
  // Drives the manager as the running game does, through the post-tick message, with the frame
  // time set beforehand. Tests that call manager_->Update directly choose the time step without
  // touching the global one.
  void Frame(float dt = 1.0f / 60.0f) {
    TULM::Time::g_frameTimeSec = dt;
    PXD::SendMsg(PXD::iMsgRunningPostTick);
  }

  std::unique_ptr<AudioDataManager> data_;
  VoiceoverStreamManager* manager_ = nullptr;
  std::vector<std::unique_ptr<Bytes>> images_;
  std::vector<std::unique_ptr<ZwStream>> streams_;
  std::vector<std::unique_ptr<guid128_t>> ids_;
  std::vector<PXD::CResource*> resources_;
  std::vector<std::unique_ptr<Bytes>> packets_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound_;
  std::vector<std::unique_ptr<Entity>> entities_;
  std::vector<std::unique_ptr<PXD::CAttributeHandler>> objects_;
};

// All rows run against the same manager, so each one sets music, mode and lines before asking, and
// empties queue and instances at its end. Without that cleanup a line left playing would change
// the answer of the next row.
TEST_F(Voiceover, AnswersAndPreemptionFollowMusicPauseAndPriority) {
  struct Case {
    const char* what;
    bool music, paused;
    int busy;  // instances playing: 0, 1 or 2
    std::uint32_t p0, p1, t0, t1;  // their priorities and prime times
    std::uint32_t ask;
    std::uint32_t answer;
    int stopped;  // the instance pre-empted, or -1
  };
  // Only a strictly lower line gives way: with 600 and 500 playing, a request of 550 stops the
  // 500, while one of 500 stops nothing and waits. When both priorities are equal, the prime times
  // decide, 1500 losing to 2000. Equal times leave no candidate, even though 600 is above both.
  const Case cases[] = {
      {"no music, both free", false, false, 0, 0, 0, 0, 0, 100, VSM::kGranted, -1},
      {"no music, one free", false, false, 1, 900, 0, 0, 0, 100, VSM::kGranted, -1},
      {"no music, the lower of two is pre-empted", false, false, 2, 600, 500, 0, 0, 550, VSM::kGranted, 1},
      {"no music, both above the request", false, false, 2, 600, 500, 0, 0, 500, VSM::kQueued, -1},
      {"equal priorities: the earlier line", false, false, 2, 500, 500, 2000, 1500, 600, VSM::kGranted, 1},
      {"equal priorities and times: no candidate", false, false, 2, 500, 500, 1500, 1500, 600, VSM::kQueued, -1},
      {"music, both free", true, false, 0, 0, 0, 0, 0, 100, VSM::kGranted, -1},
      {"music, the single busy one is lower", true, false, 1, 500, 0, 0, 0, 600, VSM::kGranted, 0},
      {"music, the single busy one is higher", true, false, 1, 700, 0, 0, 0, 600, VSM::kQueued, -1},
      {"music, both busy: never pre-empted", true, false, 2, 100, 100, 0, 0, 900, VSM::kQueued, -1},
      {"music while paused counts as none", true, true, 2, 600, 500, 0, 0, 550, VSM::kGranted, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ear owners[2], asker;
    g_music = c.music ? 30000 : 0;
    // The mode is sent for every row, not just the paused one, because the mode set by an earlier
    // row would otherwise persist.
    PXD::SendMsg(c.paused ? PXD::iMsgSetPausedMode : PXD::iMsgSetRunningMode);
    if (c.busy >= 1) Occupy(0, c.p0, owners[0], c.t0);
    if (c.busy >= 2) Occupy(1, c.p1, owners[1], c.t1);
    EXPECT_EQ(c.answer, Ask(c.ask, asker));
    for (int i = 0; i < 2; ++i) {
      const bool stopped = i == c.stopped;
      // Status 4 tells an owner that its line was taken away. It arrives once, at the pre-empted
      // owner only.
      EXPECT_EQ(stopped ? std::vector<std::int32_t>{4} : std::vector<std::int32_t>{}, owners[i].line) << i;
      // A handle of 0 marks a free instance. Being granted permission doesn't occupy one, so
      // instances from c.busy upwards are still free after the request.
      EXPECT_EQ(stopped || i >= c.busy, manager_->m_PlaybackInstance[i].m_hAudioStream == 0) << i;
    }
    // The queued request holds the address of asker, which goes out of scope with this row.
    manager_->RemoveAnyPendingRequests(nullptr, &asker);
    EXPECT_EQ(0, manager_->m_items);
    for (auto& instance : manager_->m_PlaybackInstance) {
      // Swapping in an empty functor before stopping cuts the link to the local owners. The old
      // owner may hear a 4 from the swap, which is why this comes after the expectations.
      VoiceoverStatusCallbackFunctor none;
      instance.SetCallback(none);
      instance.Stop(false);
    }
  }
}

// Instance 1 plays a line of priority 100 without a speaker, by far the cheaper one to stop. The
// request for the same speaker must still be settled against that speaker's own line in instance
// 0: refused at 800, and granted at 801 by stopping instance 0 and leaving instance 1 alone.
TEST_F(Voiceover, ASpeakerNeverTalksOverItself) {
  Entity& speaker = MakeEntity({3, 0, 0}, 1);
  Ear owner, again;
  Occupy(0, 800, owner, 0, &speaker);
  Occupy(1, 100, owner);
  // Refused, not queued, although the time-out would allow a wait.
  EXPECT_EQ(VSM::kRefused, Ask(800, again, 1.0f, &speaker)) << "equal priority";
  EXPECT_TRUE(owner.line.empty());
  EXPECT_EQ(VSM::kGranted, Ask(801, again, 1.0f, &speaker)) << "its own lower line gives way";
  EXPECT_EQ(std::vector<std::int32_t>{4}, owner.line) << "stopped with report";
  EXPECT_EQ(0u, manager_->m_PlaybackInstance[0].m_hAudioStream);
  EXPECT_NE(0u, manager_->m_PlaybackInstance[1].m_hAudioStream) << "the other line plays on";
}

// Lines of priority 5000 fill both instances, so no request here can pre-empt and each has to
// queue. The later steps free or refill instance 1 to separate the effect of time passing from
// that of an instance becoming free.
TEST_F(Voiceover, TheQueueTimesOutThenGrantsOnePerFrameInSlotOrder) {
  Ear busy[2], zero, forever, a, b;
  Occupy(0, 5000, busy[0]);
  Occupy(1, 5000, busy[1]);
  EXPECT_EQ(VSM::kQueued, Ask(900, zero, 0.0f));
  EXPECT_EQ(VSM::kQueued, Ask(100, forever, VSM::kNeverExpires));
  EXPECT_EQ(VSM::kQueued, Ask(500, a, 10.0f));
  EXPECT_EQ(VSM::kQueued, Ask(500, b, 10.0f));
  // Instance 1 frees before the next update: the time-out comes first.
  manager_->m_PlaybackInstance[1].Stop(false);
  // One update does two things in order. First zero expires; were grants made first, its 900 would
  // win the free instance. Then a wins with 500 over forever's 100, although forever sits in an
  // earlier slot.
  manager_->Update(0.016f);
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kTimedOut}, zero.permission) << "time-out 0 never waits";
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kGranted}, a.permission) << "the first of equals in slot order";
  EXPECT_TRUE(b.permission.empty()) << "one grant per frame";
  // Instance 1 is filled again, so the huge step that follows can only expire requests, not grant
  // one.
  Occupy(1, 5000, a);
  manager_->Update(1.0e6f);
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kTimedOut}, b.permission);
  EXPECT_TRUE(forever.permission.empty()) << "the largest float never expires";
  EXPECT_EQ(1, manager_->m_items);
  manager_->m_PlaybackInstance[1].Stop(false);
  // The same step of a million seconds that expired b leaves this request alive to be granted.
  manager_->Update(1.0e6f);
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kGranted}, forever.permission);
  EXPECT_EQ(0, manager_->m_items);
}

// Instance 1 is free throughout. While music plays, that is not enough for the queued request;
// once g_music drops to 0 the very next frame grants it, with instance 0 still busy.
TEST_F(Voiceover, MusicHoldsTheQueueUntilBothInstancesAreFree) {
  Ear busy, asker;
  g_music = 1000;
  Occupy(0, 5000, busy);
  EXPECT_EQ(VSM::kQueued, Ask(100, asker, 5.0f));
  Frame();
  EXPECT_TRUE(asker.permission.empty());
  g_music = 0;
  Frame();
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kGranted}, asker.permission);
}

TEST_F(Voiceover, AFullQueueDisplacesOnlyForAStrictlyHigherRequest) {
  Ear busy[2], q[5], equal, higher, more;
  Occupy(0, 5000, busy[0]);
  Occupy(1, 5000, busy[1]);
  // The queue has five slots, filled here in order. A request of 200 only equals the lowest and is
  // refused. 201 displaces the first 200, giving 300, 201, 400, 200, 500. Then 250 displaces the
  // remaining 200 in slot 3. The count stays at five because each newcomer replaces one request.
  const std::uint32_t priorities[5] = {300, 200, 400, 200, 500};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(VSM::kQueued, Ask(priorities[i], q[i], 10.0f)) << i;
  EXPECT_EQ(VSM::kRefused, Ask(200, equal, 10.0f));
  EXPECT_EQ(VSM::kQueued, Ask(201, higher, 10.0f));
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kRefused}, q[1].permission) << "the first of the lowest equals";
  EXPECT_TRUE(q[3].permission.empty());
  EXPECT_EQ(VSM::kQueued, Ask(250, more, 10.0f));
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kRefused}, q[3].permission);
  EXPECT_EQ(5, manager_->m_items);
  EXPECT_EQ(201u, manager_->m_RequestItem[1].priority) << "the new request takes the displaced slot";
}

// Two ways of detaching an owner from a running line: SetCallback hands the line to someone else
// and tells the old owner, while RemoveAnyStatusCallbacks, keyed by the user pointer, falls silent
// and tells nobody.
TEST_F(Voiceover, ReplacingAndRemovingStatusCallbacks) {
  Ear first, second;
  VoiceoverPlaybackInstance& instance = manager_->m_PlaybackInstance[0];
  ASSERT_EQ(1u, instance.Prime(&kLine, first.Functor(), nullptr, 0, 1.0f));
  const std::uint32_t handle = instance.m_hAudioStream;
  AudioStandIn::ReportStream(handle, 1);
  instance.SetCallback(second.Functor());
  EXPECT_EQ((std::vector<std::int32_t>{1, 4}), first.line) << "the old owner is told 4";
  // Status 3 ends the line: the new owner hears it and the instance becomes free.
  AudioStandIn::ReportStream(handle, 3);
  EXPECT_EQ(std::vector<std::int32_t>{3}, second.line);
  EXPECT_EQ(0u, instance.m_hAudioStream);
  // With no stream in the instance, changing the callback must not send the usual 4 to the
  // previous owner.
  instance.SetCallback(first.Functor());
  EXPECT_EQ(std::vector<std::int32_t>{3}, second.line) << "an ended line tells nothing";

  Ear owner;
  ASSERT_EQ(1u, instance.Play(&kLine, owner.Functor(), nullptr, 0, 1.0f));
  const std::uint32_t playing = instance.m_hAudioStream;
  VSM::RemoveAnyStatusCallbacks(&owner);
  EXPECT_EQ(playing, instance.m_hAudioStream) << "the line goes on";
  AudioStandIn::ReportStream(playing, 2);
  // Even with nobody listening, the end of the stream has to reach the instance, or it would stay
  // occupied.
  AudioStandIn::ReportStream(playing, 3);
  EXPECT_TRUE(owner.line.empty());
  EXPECT_EQ(0u, instance.m_hAudioStream);
}

// Functors are linked into one static list, copies included. That lets ClearCallbacks empty every
// functor of an owner, wherever it is stored, and it obliges each functor to unlink itself when
// destroyed.
TEST_F(Voiceover, AFunctorEmptiedByItsOwnerOrUnlinkedByItsDeath) {
  Ear owner, other;
  // Held on the heap so that it can be destroyed at a chosen point, before the list is walked.
  auto kept = std::make_unique<VoiceoverStatusCallbackFunctor>(&Ear::Line, &owner);
  {
    VoiceoverStatusCallbackFunctor copy(*kept);
    VoiceoverStatusCallbackFunctor otherOne(&Ear::Line, &other);
    VoiceoverStatusCallbackFunctor::ClearCallbacks(&owner);
    EXPECT_FALSE(copy.IsSet());
    EXPECT_FALSE(kept->IsSet());
    EXPECT_TRUE(otherOne.IsSet());
  }
  kept.reset();
  // The copy from the inner block and the heap functor are both gone by now, so walking the list
  // also shows that its links no longer lead through them.
  for (auto* f = VoiceoverStatusCallbackFunctor::s_pListHead; f != nullptr; f = f->m_pNext)
    EXPECT_NE(&owner, f->pUserData) << "no dead node stays listed";
}

TEST_F(Voiceover, APrimedLineNeverPlayedIsDroppedAfterEightSeconds) {
  Ear owner;
  VoiceoverPlaybackInstance& instance = manager_->m_PlaybackInstance[0];
  ASSERT_EQ(1u, instance.Prime(&kLine, owner.Functor(), nullptr, 0, 1.0f));
  AudioStandIn::ReportStream(instance.m_hAudioStream, 1);
  // Exactly on the limit: the comparison is "more than 8000", so one further millisecond is what
  // drops the line.
  TULM::Time::g_elapsedTimeMSec += 8000;
  Frame();
  EXPECT_NE(0u, instance.m_hAudioStream) << "8000 ms is not yet more than 8000";
  TULM::Time::g_elapsedTimeMSec += 1;
  Frame();
  // The 1 came from the report above. The drop itself adds 0 and then 3 within one frame, without
  // the sound library reporting an end.
  EXPECT_EQ((std::vector<std::int32_t>{1, 0, 3}), owner.line);
  EXPECT_EQ(0u, instance.m_hAudioStream);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamStop));

  Ear played;
  ASSERT_EQ(1u, instance.Prime(&kLine, played.Functor(), nullptr, 0, 1.0f));
  // Play without arguments starts the stream already primed. From then on the eight-second limit
  // doesn't apply, however long the line runs.
  EXPECT_EQ(1u, instance.Play());
  TULM::Time::g_elapsedTimeMSec += 9000;
  Frame();
  EXPECT_NE(0u, instance.m_hAudioStream) << "a played line stays";
}

// A null id, an id in no bank and a refusal by the sound library all return 0 and leave the handle
// at 0, so the instance can be used again without any cleanup. The successful start afterwards
// depends on that.
TEST_F(Voiceover, StartsFailWithoutAStreamAndInstancesAreHandedOutOnce) {
  Ear owner;
  VoiceoverPlaybackInstance& instance = manager_->m_PlaybackInstance[0];
  EXPECT_EQ(0u, instance.Play(nullptr, owner.Functor(), nullptr, 0, 1.0f));
  EXPECT_EQ(0u, instance.Play(&kMissing, owner.Functor(), nullptr, 0, 1.0f));
  AudioStandIn::Get().streamsStart = false;
  EXPECT_EQ(0u, instance.Play(&kLine, owner.Functor(), nullptr, 0, 1.0f));
  EXPECT_EQ(0u, instance.m_hAudioStream);
  AudioStandIn::Get().streamsStart = true;
  // The flag 0x80000 selects the chatter channel and the last argument is the pitch, where 3.0 is
  // cut to 2.0.
  ASSERT_EQ(1u, instance.Play(&kLine, owner.Functor(), nullptr, 0x80000 | 0x4, 3.0f));
  EXPECT_EQ(0u, instance.Play(&kOther, owner.Functor(), nullptr, 0, 1.0f)) << "an instance holds one stream";
  // These are the options of the last stream started. They still carry the chatter channel and the
  // clamped pitch, so the refused second Play has left them untouched.
  const auto& opts = AudioStandIn::Get().lastStreamOpts;
  EXPECT_EQ(manager_->m_mixChatter, opts.attnOpts.mixCategory);
  EXPECT_TRUE(opts.attnOpts.spatialize);
  EXPECT_FLOAT_EQ(25.0f, opts.attnOpts.maxDistance);
  EXPECT_FLOAT_EQ(2.0f, opts.pitch) << "clamped";
  // Instance 0 holds a stream, so the search moves on to instance 1 and counts the hand-out there.
  EXPECT_EQ(&manager_->m_PlaybackInstance[1], manager_->GetPlaybackInstance());
  EXPECT_EQ(1u, manager_->m_PlaybackInstance[1].m_alloccount);
}

// A pointer to member names the expected channel, so the table doesn't depend on the channel ids.
// Note two rows: 0x2 wins over 0x200000, which alone means tutorial, and 0x10000 with 0x20000
// together match nothing, though each alone maps to dialog.
TEST_F(Voiceover, MixerChannelsByFlagWord) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t VSM::*channel;  // null: unchanged
  };
  const Case cases[] = {
      {0x2, &VSM::m_mixDialogAndIgc},         {0x2 | 0x200000, &VSM::m_mixDialogAndIgc},
      {0x10000, &VSM::m_mixDialogAndIgc},     {0x20000, &VSM::m_mixDialogAndIgc},
      {0x40000, &VSM::m_mixDialogAndIgc},     {0x1000000, &VSM::m_mixDialogAndIgc},
      {0x80000, &VSM::m_mixChatter},          {0x100000, &VSM::m_mixChatter},
      {0x800000, &VSM::m_mixChatter},         {0x200000, &VSM::m_mixTutorial},
      {0x400000, &VSM::m_mixChatterCombat},   {0, nullptr},
      {0x30000, nullptr},                     {0x4 | 0x8 | 0x10, nullptr},
  };
  for (const Case& c : cases) {
    // An arbitrary mark: if no flag matches, MapMixCategory must leave the caller's value as it
    // was.
    std::uint32_t out = 77;
    manager_->MapMixCategory(out, c.flags);
    EXPECT_EQ(c.channel != nullptr ? manager_->*c.channel : 77u, out) << std::hex << c.flags;
  }
  // The table compares the manager's members with themselves and would pass with any ids. The
  // literal numbers pin the ids down.
  EXPECT_EQ(1543221896u, manager_->m_mixDialogAndIgc);
  EXPECT_EQ(3754717993u, manager_->m_mixChatter);
  EXPECT_EQ(3929675290u, manager_->m_mixTutorial);
  EXPECT_EQ(246773470u, manager_->m_mixChatterCombat);
}

// Permission callbacks run inside Update and may call back into the manager. The first half
// empties the whole queue from within a grant; the second adds a request from within one. Update
// must not rely on the queue being the same after a callback as before it.
TEST_F(Voiceover, PermissionCallbacksThatStopEverythingOrAskAgain) {
  Ear busy[2], stopper, asker, queued;
  Occupy(0, 5000, busy[0]);
  Occupy(1, 5000, busy[1]);
  stopper.onPermission = [](Ear&, std::uint32_t status) {
    if (status == VSM::kGranted) VSM::StopAllInstances();
  };
  EXPECT_EQ(VSM::kQueued, Ask(900, stopper, 10.0f));
  EXPECT_EQ(VSM::kQueued, Ask(800, asker, 10.0f));
  EXPECT_EQ(VSM::kQueued, Ask(700, queued, 10.0f));
  manager_->m_PlaybackInstance[0].Stop(false);
  // The counter is static and keeps its value across tests, so only the difference is checked.
  const int stops = VSM::s_stopAllCount;
  // Instance 0 is free, so the 900 request is granted. Its callback stops everything, which
  // refuses the 800 and 700 requests still waiting and tells the line in instance 1 that it was
  // stopped.
  manager_->Update(0.016f);
  EXPECT_EQ(stops + 1, VSM::s_stopAllCount);
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kGranted}, stopper.permission);
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kRefused}, asker.permission) << "cancelled by the stop";
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kRefused}, queued.permission);
  EXPECT_EQ(std::vector<std::int32_t>{4}, busy[1].line);
  EXPECT_EQ(0, manager_->m_items);

  // A grantee takes the free instance, then asks again for a next line.
  asker.permission.clear();
  asker.onPermission = [](Ear& e, std::uint32_t status) {
    // Reacts to the first grant only. This relies on asker.permission having been cleared just
    // before.
    if (status != VSM::kGranted || e.permission.size() > 1) return;
    VSM* m = VSM::GetSingletonPtr();
    VoiceoverPlaybackInstance* instance = m->GetPlaybackInstance();
    // Priority 5000 puts this line far above the request of 1 made next, so that one has to queue
    // instead of pre-empting.
    instance->SetPriority(5000);
    instance->Play(&kLine, VoiceoverStatusCallbackFunctor(&Ear::Line, &e), nullptr, 0, 1.0f);
    EXPECT_EQ(VSM::kQueued, m->RequestPermissionToSpeak(nullptr, 1, VSM::kNeverExpires, &Ear::Permission, &e));
  };
  Occupy(0, 5000, busy[0]);
  Occupy(1, 5000, busy[1]);
  EXPECT_EQ(VSM::kQueued, Ask(800, asker, 10.0f));
  manager_->m_PlaybackInstance[0].Stop(false);
  manager_->Update(0.016f);
  EXPECT_EQ(std::vector<std::uint32_t>{VSM::kGranted}, asker.permission);
  EXPECT_EQ(1, manager_->m_items) << "the request made in the callback stays queued";
  // Slot 0 held the request just granted. Finding the new request there shows that the slot is
  // released before the callback runs and is not cleared again afterwards.
  EXPECT_TRUE(manager_->m_RequestItem[0].IsPending());
  EXPECT_EQ(1u, manager_->m_RequestItem[0].priority);
}

TEST_F(Voiceover, ScriptedVoiceoverPriorityFromItsClass) {
  struct Case {
    int priorityClass;
    std::uint32_t offset;
    std::uint32_t priority;
  };
  // Priority is a base chosen by the class plus the offset: class 1 with 5 gives 400 + 5 = 405,
  // and class 3 with 1 gives 2000 + 1 = 2001. A class that isn't written counts as 1000. Class 9
  // is outside the known ones and has base 0, so its offset of 7 is all that remains.
  const Case cases[] = {{-1, 0, 1000}, {0, 0, 0}, {1, 5, 405}, {2, 0, 1000}, {3, 1, 2001}, {4, 0, 2600}, {9, 7, 7}};
  std::uint32_t n = 10;
  for (const Case& c : cases) {
    const PlayVoiceover* vo = MakeVoiceover("unused_play", ++n, c.priorityClass, c.offset);
    EXPECT_EQ(c.priority, vo->m_priority) << c.priorityClass;
    EXPECT_FLOAT_EQ(1.0f, vo->m_timeout);
  }
  EXPECT_FLOAT_EQ(2.5f, MakeVoiceover("unused_play", ++n, -1, 0, 2.5f)->m_timeout);
}

// Follows one scripted entity from its play message through the manager to the sound stream and
// back. Then it destroys such an entity at the two moments when the manager still holds a pointer
// to it: while its request is queued and while its line plays.
TEST_F(Voiceover, ScriptedVoiceoverPlaysQueuesAndDiesSafely) {
  msgtest::ScopedMsg play("vo_play");
  PlayVoiceover* vo = MakeVoiceover(play.name().c_str(), 1, 3);
  PXD::SendMsg(play.id());
  // With both instances free, permission comes at once, so the stream is already running when
  // SendMsg returns.
  const std::uint32_t handle = vo->m_hStream;
  ASSERT_NE(0u, handle);
  EXPECT_EQ(handle, manager_->m_PlaybackInstance[0].m_hAudioStream);
  EXPECT_EQ(2000u, manager_->m_PlaybackInstance[0].m_priority);
  AudioStandIn::ReportStream(handle, 2);
  AudioStandIn::ReportStream(handle, 3);
  EXPECT_EQ(0u, vo->m_hStream) << "the line's end reaches the entity";
  EXPECT_EQ(0u, manager_->m_PlaybackInstance[0].m_hAudioStream);

  // Destroyed while its request waits: the request goes with it.
  Ear busy[2];
  Occupy(0, 9000, busy[0]);
  Occupy(1, 9000, busy[1]);
  // Both lines have 9000 against this entity's 2000, so it can't pre-empt and has to wait.
  PXD::SendMsg(play.id());
  EXPECT_TRUE(vo->m_bVoiceoverPending);
  EXPECT_EQ(1, manager_->m_items);
  objects_.clear();
  EXPECT_EQ(0, manager_->m_items);
  manager_->m_PlaybackInstance[0].Stop(false);
  // An instance is free now. Had the request survived its entity, this update would grant it and
  // call into a destroyed object.
  manager_->Update(0.016f);

  // Destroyed while its line plays: no call reaches it afterwards.
  PlayVoiceover* playing = MakeVoiceover(play.name().c_str(), 2);
  PXD::SendMsg(play.id());
  const std::uint32_t line = playing->m_hStream;
  ASSERT_NE(0u, line);
  // Cleared so that the single StreamStop counted below can only come from the destruction.
  AudioRecording::Clear();
  objects_.clear();
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamStop));
  EXPECT_EQ(line, manager_->m_PlaybackInstance[0].m_hAudioStream) << "the instance waits for the stream's end";
  EXPECT_FALSE(manager_->m_PlaybackInstance[0].m_UserCallback.IsSet());
  // The functor was emptied when the entity died, so this report frees the instance without
  // calling anyone.
  AudioStandIn::ReportStream(line, 3);
  EXPECT_EQ(0u, manager_->m_PlaybackInstance[0].m_hAudioStream);
}

// ---- lip sync ----

constexpr guid128_t kHero{0x4E1, 0, 0, 0};
// The state id, which is the hash of its name. Bank uses it as the motion id too, and a buffer
// that loaded such a bank shows it in m_nWQTAnimationID.
const std::int32_t kTalk = static_cast<std::int32_t>(TULM::Common::HashString_SDBM("talk"));

// Characters the speakers' views are made of: one plain record (no
// skeleton), and none for any other id.
ChrCntl_ChrInfo_s& SpeakerCharacter() {
  static ChrCntl_ChrInfo_s character{};
  return character;
}
const TULM::Framework::Animated::DataHooks kSpeakerHooks = {
    [](const guid128_t* id) -> ChrCntl_ChrInfo_s* { return *id == kHero ? &SpeakerCharacter() : nullptr; },
    [](ChrCntl_AnimViewInfo_s*) {},
    [](ChrCntl_AnimViewInfo_s*) {},
};

using Buffer = FaceAnimationLoadingBuffer;

// The direction a speaker's secondary layer blends in: 1 in (an animation
// was started in it), -1 out, 0 never used.
int Blend(const TULM::Framework::Animated& speaker, int layer) {
  // A speaker without a view in this layer reads as 0, the same as a layer that was not used.
  const ChrCntl_AnimViewInfo_s* view = speaker.GetSecondaryAnimViewInfo(layer);
  return view != nullptr ? view->secBlendDirection : 0;
}

// Adds what a face-animation bank needs to be accepted: a data manager for such banks and a loaded
// character record for kHero to join. Banks reach a buffer in two steps, copied by the sound
// callback and then prepared on the main thread; the helpers Waiting, Deliver and Loaded stop
// after different parts of that path.
class LipSync : public Voiceover {
 protected:
  void SetUp() override {
    Voiceover::SetUp();
    if (HasFatalFailure()) return;
    wqt_ = std::make_unique<TULM::Framework::Animation::WQTDataManager>(&heap_, 16, 16);
    // After the data manager, which installs hooks of its own.
    TULM::Framework::Animated::SetDataHooks(&kSpeakerHooks);
    TULM::Framework::Animated::InitAnimated(false);
    W::CharacterRecordContents c;
    c.nameID = kHero;
    // Kept as members because the stream reads these bytes, and the load info is needed again in
    // TearDown.
    hero_ = W::WriteCharacterRecord(c);
    heroStream_ = std::make_unique<ZwStream>(restest::MemoryStream(hero_));
    heroInfo_ = std::make_unique<PXD::CResourceHandler::CResourceLoadInfo>();
    heroInfo_->m_pGUID = &kHero;
    heroInfo_->m_typeID = ChrCntl_ChrInfo_s::kTypeId;
    heroInfo_->m_pStream = heroStream_.get();
    heroInfo_->m_dataSize = static_cast<std::uint32_t>(hero_.size());
    heroRecord_ = wqt_->LoadResource(*heroInfo_);
    ASSERT_NE(nullptr, heroRecord_);
  }
  // Speakers go before the manager, and the manager before the character record. The base TearDown
  // closes the manager again, so closing has to work when it is already closed.
  void TearDown() override {
    speakers_.clear();
    // The buffers unload their banks before the characters go.
    VoiceoverStreamManager_Close();
    PXD::CResourceHandler::CResourceUnloadInfo u;
    u.m_pGUID = &kHero;
    u.m_typeID = ChrCntl_ChrInfo_s::kTypeId;
    u.m_pData = heroRecord_;
    // The record is null if SetUp stopped early, and there is nothing to unload then.
    if (heroRecord_ != nullptr) wqt_->UnloadResource(u);
    wqt_.reset();
    // The load info gives up the resource's data only after the data manager is gone.
    if (heroInfo_ != nullptr) heroInfo_->ReleaseResourceData();
    TULM::Framework::Animated::SetDataHooks(nullptr);
    Voiceover::TearDown();
  }

  // A face-animation bank as a stream carries it: one state "talk" whose
  // motion (the first) has the state's id, for the hero.
  static Bytes Bank(std::int32_t version = 9, const guid128_t& owner = kHero, bool withMotion = true) {
    // Each parameter breaks one condition for loading: another version, an owner that is no known
    // character, or no motion. The defaults make a bank that loads.
    W::MotionBankContents c;
    c.version = version;
    c.chrInfoNameID = owner;
    c.maxInstVars = 1;  // the motion node's frame count
    W::AnimNodeContents motion;
    motion.motion = withMotion ? 0 : -1;
    c.states = {{"talk", motion}};
    if (withMotion) {
      W::MotionContents m;
      // The first motion's id becomes the buffer's animation id, so two banks from here always
      // collide on it.
      m.id = static_cast<std::uint32_t>(kTalk);
      c.motions = {m};
    }
    return W::WriteMotionBank(c);
  }
  // The sound library's record of a face-animation block.
  static void Deliver(const Bytes& bank, std::int32_t type = Buffer::kUserDataType) {
    // The record wants a non-const pointer, hence the cast. The bytes are copied during the call,
    // so a temporary bank is fine as the argument.
    SNDUSERDATACBINFO info{type, const_cast<std::uint8_t*>(bank.data()), static_cast<std::int32_t>(bank.size()), -1,
                           0};
    FaceAnimation_UserDataCallback(&info);
  }
  // Buffer i reserved for a priming line and waited for.
  Buffer& Waiting(int i) {
    // Both calls are needed: a buffer takes data only in the priming state, and the sound callback
    // only writes to the buffer the manager is waiting for.
    Buffer& b = manager_->m_FaceLoadingBuffer[i];
    b.BeginPriming();
    manager_->SetupFaceAnimationDataCallback(i);
    return b;
  }
  // Buffer i loaded with a bank, as if it came from the sound thread.
  Buffer& Loaded(int i, const Bytes& bank) {
    // Goes through the whole path on one thread, without an update. It also returns buffers whose
    // bank was refused, so callers have to check the state. Ending the wait before preparing
    // doesn't discard the bytes already copied.
    Buffer& b = Waiting(i);
    Deliver(bank);
    manager_->RemoveFaceAnimationDataCallback(i);
    b.PrepareCopiedBank();
    return b;
  }
  // The instance id comes from the number of speakers so far. Zero slots leaves the speaker
  // without any secondary layer to play in. The reference is valid until speakers_ is cleared.
  TULM::Framework::Animated& Speaker(const guid128_t& character = kHero, int slots = 2) {
    Writer w("Animated");
    w.InstanceId({0xA0, 0, 0, static_cast<std::uint32_t>(speakers_.size())}).Section("Animated").Guid(1, character);
    speakers_.push_back(std::make_unique<TULM::Framework::Animated>(Bind(w), TULM::Framework::Animated::kTickPriority));
    if (slots > 0) {
      EXPECT_TRUE(speakers_.back()->SetSecondaryAnimSlots(slots));
    }
    return *speakers_.back();
  }

  qmtest::MallocAllocator heap_;
  std::unique_ptr<TULM::Framework::Animation::WQTDataManager> wqt_;
  Bytes hero_;
  std::unique_ptr<ZwStream> heroStream_;
  std::unique_ptr<PXD::CResourceHandler::CResourceLoadInfo> heroInfo_;
  void* heroRecord_ = nullptr;
  std::vector<std::unique_ptr<TULM::Framework::Animated>> speakers_;
};

// Each state's timer: at its limit the state holds, past it the buffer moves
// on (a buffer without a registered bank unloads at once).
TEST_F(LipSync, TimersBringEveryStateBackToEmpty) {
  struct Case {
    FaceAnimationBufferState from;
    float limit;
    FaceAnimationBufferState to;
  };
  const Case cases[] = {
      {FABS_PRIMING_AUDIOSTREAM, 1.5f, FABS_EMPTY_BUFFER},
      {FABS_ANIM_DATA_LOADED, 1.5f, FABS_EMPTY_BUFFER},
      {FABS_ANIM_DATA_PLAYING, 300.0f, FABS_ANIM_DATA_NEEDS_UNLOADING},
      {FABS_ANIM_DATA_BLENDING, 0.5f, FABS_ANIM_DATA_NEEDS_UNLOADING},
      {FABS_ANIM_DATA_FORCERESET, 0.0f, FABS_ANIM_DATA_NEEDS_UNLOADING},
  };
  for (const Case& c : cases) {
    // A free-standing buffer outside the manager, with state and timer set directly so that each
    // limit can be tried without running up to it.
    Buffer b;
    b.m_state = c.from;
    b.m_fStateTimer = c.limit;
    b.Update(0.0f);
    EXPECT_EQ(c.from, b.GetState()) << c.from << ": not yet more than " << c.limit;
    // For the 1.5 s states, 1.5 is not more than 1.5 but 1.51 is. The old timer value must not
    // carry over into the new state, whose own limit would otherwise be reached too early.
    b.m_fStateTimer = c.limit + 0.01f;
    b.Update(0.25f);
    EXPECT_EQ(c.to, b.GetState()) << c.from;
    EXPECT_FLOAT_EQ(0.25f, b.m_fStateTimer) << c.from << ": a state change zeroes the timer before dt is added";
  }
  Buffer b;
  b.m_state = FABS_ANIM_DATA_NEEDS_UNLOADING;
  // The 7 and the 0xAB are marks that unloading has to wipe out.
  b.m_nWQTAnimationID = 7;
  b.m_pBuffer[0] = 0xAB;
  b.Update(0.0f);
  EXPECT_EQ(FABS_EMPTY_BUFFER, b.GetState()) << "unloaded at the next update";
  EXPECT_EQ(0, b.m_nWQTAnimationID);
  EXPECT_EQ(0, b.m_pBuffer[0]) << "the storage is zeroed";
  EXPECT_EQ(Buffer::kStorageSize, b.m_nSizeBuffer);
}

TEST_F(LipSync, StorageGrowsButNeverShrinks) {
  Buffer b;
  // The buffer starts with 131072 bytes, so a request for 100 changes nothing, while one for
  // 200000 does enlarge it.
  b.AllocateBuffer(100);
  EXPECT_EQ(131072, b.m_nSizeBuffer);
  b.AllocateBuffer(200000);
  EXPECT_EQ(200000, b.m_nSizeBuffer);
  b.FreeBuffer();
  EXPECT_EQ(0, b.m_nSizeBuffer);
  EXPECT_EQ(nullptr, b.m_pBuffer);
  // Priming is set by hand on a buffer that has just lost its storage, to show that both calls
  // below check for storage as well as for the state.
  b.m_state = FABS_PRIMING_AUDIOSTREAM;
  const Bytes bank = Bank();
  EXPECT_EQ(0, b.LoadFaceAnimation(bank.data(), static_cast<std::int32_t>(bank.size()))) << "no storage";
  b.ResetAfterFailedPrime();
  EXPECT_EQ(FABS_PRIMING_AUDIOSTREAM, b.GetState()) << "only with storage";
}

// The sound thread's copy: only into a priming buffer, only what fits.
TEST_F(LipSync, DataAreTakenOnlyByAPrimingBufferAndOnlyWhenTheyFit) {
  const Bytes bank = Bank();
  // One byte more than the 131072 the storage holds; the next one fits exactly. Both are all zeros
  // and no valid bank, which doesn't matter at this step, as copying looks at the state and size
  // but not at the content.
  const Bytes oversized(131073, 0);
  const Bytes full(131072, 0);
  struct Case {
    const char* what;
    FaceAnimationBufferState state;
    const Bytes* data;
    std::int32_t taken;
  };
  const Case cases[] = {
      {"a bank while priming", FABS_PRIMING_AUDIOSTREAM, &bank, 1},
      {"exactly the storage", FABS_PRIMING_AUDIOSTREAM, &full, 1},
      {"one byte more than the storage", FABS_PRIMING_AUDIOSTREAM, &oversized, 0},
      {"no data", FABS_PRIMING_AUDIOSTREAM, nullptr, 0},
      {"empty", FABS_EMPTY_BUFFER, &bank, 0},
      {"loaded", FABS_ANIM_DATA_LOADED, &bank, 0},
      {"playing", FABS_ANIM_DATA_PLAYING, &bank, 0},
      {"waiting to unload its bank", FABS_ANIM_DATA_NEEDS_UNLOADING, &bank, 0},
  };
  for (const Case& c : cases) {
    Buffer b;
    b.m_state = c.state;
    const void* data = c.data != nullptr ? c.data->data() : nullptr;
    const auto size = static_cast<std::int32_t>(c.data != nullptr ? c.data->size() : 0);
    EXPECT_EQ(c.taken, b.LoadFaceAnimation(data, size)) << c.what;
    EXPECT_EQ(c.state, b.GetState()) << c.what << ": copying changes no state";
    // The copied size is what tells the main thread that a bank is waiting to be prepared, so it
    // must stay 0 whenever the copy was declined.
    EXPECT_EQ(c.taken != 0 ? size : 0, b.m_nCopiedSize) << c.what;
    b.m_state = FABS_EMPTY_BUFFER;
  }
}

// The main thread's preparation: a bank checked against the bytes copied, of
// version 9, with a first animation, that joins a character is loaded; any
// other waits to be unloaded and is back to empty at the next update.
TEST_F(LipSync, CopiedBanksArePreparedOrRefused) {
  Bytes truncated = Bank();
  truncated.resize(truncated.size() - 8);
  Bytes badCount = Bank();
  badCount[44] = 0x7F;  // the animation count, far past the bytes
  struct Case {
    const char* what;
    Bytes bank;
    FaceAnimationBufferState state;
    std::int32_t id;
  };
  const Case cases[] = {
      {"a good bank", Bank(), FABS_ANIM_DATA_LOADED, kTalk},
      {"version 8", Bank(8), FABS_ANIM_DATA_NEEDS_UNLOADING, 0},
      {"no animation", Bank(9, kHero, false), FABS_ANIM_DATA_NEEDS_UNLOADING, 0},
      {"no character it belongs to", Bank(9, guid128_t{0x999, 0, 0, 0}), FABS_ANIM_DATA_NEEDS_UNLOADING, 0},
      {"cut short", truncated, FABS_ANIM_DATA_NEEDS_UNLOADING, 0},
      {"an animation count past its bytes", badCount, FABS_ANIM_DATA_NEEDS_UNLOADING, 0},
  };
  for (const Case& c : cases) {
    Buffer& b = Loaded(0, c.bank);
    EXPECT_EQ(c.state, b.GetState()) << c.what;
    EXPECT_EQ(c.id, b.m_nWQTAnimationID) << c.what;
    // Reset for refused banks as well, so a bad bank is looked at once and not again at each
    // update.
    EXPECT_EQ(0, b.m_nCopiedSize) << c.what;
    EXPECT_EQ(0, b.PrepareCopiedBank()) << c.what << ": prepared once";
    // A refused bank already waits to be unloaded. A good one would stay loaded through an update
    // of 0 seconds, so it is pushed on by hand to leave buffer 0 empty for the next row.
    b.m_state = c.state == FABS_ANIM_DATA_LOADED ? FABS_ANIM_DATA_NEEDS_UNLOADING : c.state;
    manager_->Update(0.0f);
    EXPECT_EQ(FABS_EMPTY_BUFFER, b.GetState()) << c.what;
  }
}

TEST_F(LipSync, TheLastReadyBufferIsReservedAndOneBufferWaits) {
  struct Case {
    FaceAnimationBufferState states[3];
    std::int32_t index;
  };
  // Empty buffers and those waiting to be unloaded can be reserved; priming, loaded, playing,
  // blending and resetting ones can't. The highest ready index wins: three empty buffers give 2,
  // and with buffer 2 priming the answer is 1.
  const Case cases[] = {
      {{FABS_EMPTY_BUFFER, FABS_EMPTY_BUFFER, FABS_EMPTY_BUFFER}, 2},
      {{FABS_EMPTY_BUFFER, FABS_EMPTY_BUFFER, FABS_PRIMING_AUDIOSTREAM}, 1},
      {{FABS_EMPTY_BUFFER, FABS_ANIM_DATA_PLAYING, FABS_ANIM_DATA_LOADED}, 0},
      {{FABS_ANIM_DATA_NEEDS_UNLOADING, FABS_ANIM_DATA_BLENDING, FABS_ANIM_DATA_FORCERESET}, 0},
      {{FABS_ANIM_DATA_PLAYING, FABS_ANIM_DATA_PLAYING, FABS_ANIM_DATA_PLAYING}, -1},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      manager_->m_FaceLoadingBuffer[i].m_state = c.states[i];
      manager_->m_FaceLoadingBuffer[i].m_alloccount = 0;
    }
    // A mark that differs from each expected result, so the last row shows that -1 is written on
    // failure too.
    std::int32_t index = 99;
    EXPECT_EQ(c.index >= 0, manager_->FindFaceAnimationBufferIndex(index)) << c.index;
    EXPECT_EQ(c.index, index);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i == c.index ? 1u : 0u, manager_->m_FaceLoadingBuffer[i].m_alloccount);
  }
  // The states were set without any bank behind them, so they are put back before the rest of the
  // test uses the buffers.
  for (Buffer& b : manager_->m_FaceLoadingBuffer) b.m_state = FABS_EMPTY_BUFFER;

  EXPECT_TRUE(manager_->IsFaceAnimationDataCallbackSet(-1)) << "none waits";
  manager_->SetupFaceAnimationDataCallback(1);
  // Buffer 1 is already waited for, so this call must not take its place. Likewise, only the
  // buffer that waits can end the wait, which is why removing 2 changes nothing.
  manager_->SetupFaceAnimationDataCallback(2);
  EXPECT_TRUE(manager_->IsFaceAnimationDataCallbackSet(1)) << "the second waits for the first";
  EXPECT_FALSE(manager_->IsFaceAnimationDataCallbackSet(2));
  manager_->RemoveFaceAnimationDataCallback(2);
  EXPECT_EQ(1, manager_->m_nIndexPrimingFaceAnimation.load());
  manager_->RemoveFaceAnimationDataCallback(1);
  EXPECT_EQ(-1, manager_->m_nIndexPrimingFaceAnimation.load());

  manager_->m_FaceLoadingBuffer[1].m_nWQTAnimationID = 44;
  EXPECT_EQ(1, manager_->FindBufferPlayingStateID(44));
  // Buffers without a bank hold 0, so searching for 0 finds the first of them. A caller can't use
  // 0 as a real animation id.
  EXPECT_EQ(0, manager_->FindBufferPlayingStateID(0)) << "unloaded buffers hold 0";
  EXPECT_EQ(-1, manager_->FindBufferPlayingStateID(45));
  manager_->m_FaceLoadingBuffer[1].m_nWQTAnimationID = 0;
}

// Blocks reach only the waiting buffer, and only of type 3; a second bank
// with the same first animation retires the first buffer.
TEST_F(LipSync, TheSoundLibrarysBlocksReachTheWaitingBuffer) {
  const Bytes bank = Bank();
  // No buffer has asked for data yet, so the block has to be dropped.
  Deliver(bank);
  for (Buffer& b : manager_->m_FaceLoadingBuffer) EXPECT_EQ(0, b.m_nCopiedSize) << "nobody waits";
  Buffer& first = Waiting(2);
  Deliver(bank, 1);
  FaceAnimation_UserDataCallback(nullptr);
  EXPECT_EQ(0, LoadFaceAnimationBankFromAudioStreamHelper(nullptr, 10));
  EXPECT_EQ(0, first.m_nCopiedSize) << "other types and null are ignored";
  Deliver(bank);
  EXPECT_EQ(static_cast<std::int32_t>(bank.size()), first.m_nCopiedSize);
  EXPECT_EQ(FABS_PRIMING_AUDIOSTREAM, first.GetState()) << "not loaded before the main thread prepares it";
  // The wait ends before the update, yet the bytes already copied are still prepared.
  manager_->RemoveFaceAnimationDataCallback(2);
  manager_->Update(0.0f);
  EXPECT_EQ(FABS_ANIM_DATA_LOADED, first.GetState());
  EXPECT_EQ(kTalk, first.m_nWQTAnimationID);

  // This bank has the same first animation id as the one in buffer 2. Loading it empties buffer 2
  // at once, so a search by id finds just one buffer.
  Buffer& second = Loaded(1, bank);
  EXPECT_EQ(FABS_ANIM_DATA_LOADED, second.GetState());
  EXPECT_EQ(FABS_EMPTY_BUFFER, first.GetState()) << "retired by the bank of the same first animation";
  EXPECT_EQ(1, manager_->FindBufferPlayingStateID(kTalk));
}

// While the main thread runs the manager's updates, the sound thread hands
// over blocks; every block the waiting buffer takes is prepared on the main
// thread. (Also run under ThreadSanitizer.)
TEST_F(LipSync, BlocksFromTheSoundThreadArePreparedOnTheMainThread) {
  const Bytes bank = Bank();
  // Twenty rounds go through all three buffers in turn, each starting from and returning to an
  // empty one.
  for (int round = 0; round < 20; ++round) {
    Buffer& b = Waiting(round % 3);
    std::atomic<bool> done{false};
    std::thread sound([&] {
      Deliver(bank, 1);
      Deliver(bank);
      done = true;
    });
    while (!done) manager_->Update(0.0f);
    sound.join();
    // The bank may have been copied after the last update of the loop, so one more is needed
    // before its state can be judged. Every step is 0 seconds, so the 1.5 s priming limit can't
    // run out however often the loop turns.
    manager_->Update(0.0f);
    EXPECT_EQ(FABS_ANIM_DATA_LOADED, b.GetState()) << round;
    manager_->RemoveFaceAnimationDataCallback(round % 3);
    b.EndFaceAnimation();
    manager_->Update(0.0f);
    EXPECT_EQ(FABS_EMPTY_BUFFER, b.GetState()) << round;
  }
}

TEST_F(LipSync, ALoadedBankStartsOnlyOnAnAnimatedEnabledSpeaker) {
  enum Kind { kNone, kPlainEntity, kDisabled, kNoView, kAnimated };
  struct Case {
    const char* what;
    Kind speaker;
    std::int32_t started;
    FaceAnimationBufferState state;
  };
  // An unsuitable speaker sends the buffer straight to unloading. A speaker without a view leaves
  // the bank loaded, and the 1.5 s limit of that state gets rid of it later.
  const Case cases[] = {
      {"no speaker", kNone, 0, FABS_ANIM_DATA_NEEDS_UNLOADING},
      {"not animated", kPlainEntity, 0, FABS_ANIM_DATA_NEEDS_UNLOADING},
      {"disabled", kDisabled, 0, FABS_ANIM_DATA_NEEDS_UNLOADING},
      {"no view to play in", kNoView, 0, FABS_ANIM_DATA_LOADED},
      {"animated", kAnimated, 1, FABS_ANIM_DATA_PLAYING},
  };
  const Bytes bank = Bank();
  for (const Case& c : cases) {
    TULM::Framework::Base* speaker = nullptr;
    if (c.speaker == kPlainEntity) speaker = &MakeEntity(ZwV3d{0, 0, 0}, 1);
    if (c.speaker == kDisabled) {
      TULM::Framework::Animated& a = Speaker();
      a.Disable();
      speaker = &a;
    }
    if (c.speaker == kNoView) speaker = &Speaker(guid128_t{5, 5, 5, 5}, 0);
    if (c.speaker == kAnimated) speaker = &Speaker();
    Buffer& b = Loaded(0, bank);
    ASSERT_EQ(FABS_ANIM_DATA_LOADED, b.GetState()) << c.what;
    EXPECT_EQ(c.started, b.StartFaceAnimation(speaker, 1)) << c.what;
    EXPECT_EQ(c.state, b.GetState()) << c.what;
    if (c.started != 0) {
      // Only the kAnimated row can start, so the cast is valid here.
      auto* animated = static_cast<TULM::Framework::Animated*>(speaker);
      EXPECT_EQ(1, Blend(*animated, 1)) << "in the slot asked for";
      EXPECT_EQ(0, Blend(*animated, 0));
      EXPECT_EQ(1u, b.m_nAnimSlot);
      EXPECT_EQ(1, b.ResetFaceAnimation());
      EXPECT_EQ(FABS_ANIM_DATA_BLENDING, b.GetState());
      EXPECT_EQ(-1, Blend(*animated, 1)) << "blends out";
      EXPECT_EQ(0, b.ResetFaceAnimation()) << "only while playing";
    }
    // At most 10 seconds in steps of 0.1, which covers the 1.5 s of a loaded bank and the 0.5 s of
    // a blend. The bound makes a stuck buffer fail the test instead of hanging it.
    for (int i = 0; i < 100 && b.GetState() != FABS_EMPTY_BUFFER; ++i) manager_->Update(0.1f);
    EXPECT_EQ(FABS_EMPTY_BUFFER, b.GetState()) << c.what;
  }
}

TEST_F(LipSync, ForcedResetsFollowTheSpeaker) {
  const Bytes bank = Bank();
  TULM::Framework::Animated& a = Speaker();
  Buffer& b = Loaded(0, bank);
  ASSERT_EQ(1, b.StartFaceAnimation(&a, 0));
  // Unlike ResetFaceAnimation, this ends the animation at once with no blend. The state's limit is
  // 0.0: the first update finds the timer at 0 and adds 0.1, the second finds 0.1 and moves on,
  // and the third unloads.
  b.ForceResetFaceAnimation();
  EXPECT_EQ(FABS_ANIM_DATA_FORCERESET, b.GetState());
  EXPECT_FALSE(a.IsPlayingSecondaryAnim(0));
  manager_->Update(0.1f);
  EXPECT_EQ(FABS_ANIM_DATA_FORCERESET, b.GetState()) << "0.0 s is not more than 0.0";
  manager_->Update(0.1f);
  EXPECT_EQ(FABS_ANIM_DATA_NEEDS_UNLOADING, b.GetState());
  manager_->Update(0.1f);
  EXPECT_EQ(FABS_EMPTY_BUFFER, b.GetState());

  // The speaker gone while it plays: the bank simply waits to be unloaded.
  Buffer& again = Loaded(0, bank);
  ASSERT_EQ(1, again.StartFaceAnimation(&Speaker(), 0));
  // The buffer can't blend out on a speaker that is gone. The reset still returns 1 but skips the
  // blending state.
  speakers_.clear();
  EXPECT_EQ(1, again.ResetFaceAnimation());
  EXPECT_EQ(FABS_ANIM_DATA_NEEDS_UNLOADING, again.GetState());
}

// A line asking for lip sync reserves buffer 2 and holds the queue while its
// data is awaited; after 1.5 s the queue is served again. Data that arrived
// in time play on the speaker in slot 0 (slot 1 for cinematic lines) and
// blend out when the line stops.
TEST_F(LipSync, ALineWithLipSyncWaitsForItsDataThenAnimatesItsSpeaker) {
  TULM::Framework::Animated& speaker = Speaker();
  Ear owner, later;
  VoiceoverPlaybackInstance& instance = manager_->m_PlaybackInstance[0];
  ASSERT_EQ(1u, instance.Prime(&kLine, owner.Functor(), &speaker, kVoiceoverLipSync, 1.0f));
  // All three buffers are empty and the last ready one is chosen, hence 2.
  EXPECT_EQ(2, instance.m_nAnimBufferIndex);
  EXPECT_EQ(2, manager_->m_nIndexPrimingFaceAnimation.load());
  Buffer& buffer = manager_->m_FaceLoadingBuffer[2];
  EXPECT_EQ(FABS_PRIMING_AUDIOSTREAM, buffer.GetState());
  EXPECT_EQ(VSM::kQueued, Ask(100, later, 10.0f)) << "queued while data is awaited, though an instance is free";
  // Five frames make 1.25 s and the sixth 1.5 s, still within the limit; the seventh passes it.
  // Steps of 0.25 add up exactly in binary floating point, so the boundary is hit precisely.
  for (int i = 0; i < 5; ++i) Frame(0.25f);
  Deliver(Bank());
  Frame(0.25f);
  EXPECT_EQ(2, manager_->m_nIndexPrimingFaceAnimation.load()) << "1.5 s is not more than 1.5 s";
  EXPECT_EQ(FABS_ANIM_DATA_LOADED, buffer.GetState()) << "prepared at the start of the update";
  Frame(0.25f);
  EXPECT_EQ(-1, manager_->m_nIndexPrimingFaceAnimation.load()) << "gave up waiting";
  EXPECT_TRUE(later.permission.empty()) << "nothing is granted in the frame that gives up";
  Frame(0.25f);
  EXPECT_EQ((std::vector<std::uint32_t>{VSM::kGranted}), later.permission);
  // Eight frames have passed since priming began, so the buffer's priming time can't have carried
  // over into the loaded state, or its 1.5 s limit would have emptied it by now.
  EXPECT_EQ(FABS_ANIM_DATA_LOADED, buffer.GetState()) << "the data came in time";
  ASSERT_EQ(1u, instance.Play());
  EXPECT_TRUE(instance.IsAnimating());
  EXPECT_FALSE(instance.m_bDoingProceduralFaceAnim);
  EXPECT_EQ(1, Blend(speaker, 0));
  // The instance lets go of its buffer at once, while the buffer finishes blending and unloading
  // on its own through later updates.
  instance.Stop(true);
  EXPECT_EQ(FABS_ANIM_DATA_BLENDING, buffer.GetState());
  EXPECT_EQ(-1, Blend(speaker, 0));
  EXPECT_EQ(-1, instance.m_nAnimBufferIndex);

  // A cinematic line without data: the buffer is reset at play, no
  // animation plays (the speaker is no sentient, so no jaw flaps either).
  for (int i = 0; i < 20 && buffer.GetState() != FABS_EMPTY_BUFFER; ++i) Frame(0.25f);
  ASSERT_EQ(FABS_EMPTY_BUFFER, buffer.GetState());
  ASSERT_EQ(1u, instance.Prime(&kLine, owner.Functor(), &speaker, kVoiceoverLipSync | kVoiceoverCinematic, 1.0f));
  EXPECT_EQ(2, instance.m_nAnimBufferIndex);
  EXPECT_EQ(1u, instance.Play());
  EXPECT_EQ(FABS_EMPTY_BUFFER, buffer.GetState());
  EXPECT_FALSE(instance.IsAnimating());
  instance.Stop(false);

  // With its data, a cinematic line plays in slot 1.
  ASSERT_EQ(1u, instance.Prime(&kLine, owner.Functor(), &speaker, kVoiceoverLipSync | kVoiceoverCinematic, 1.0f));
  Deliver(Bank());
  // No frame runs between the delivery and this call, so Play itself has to prepare the copied
  // bank before it can start the animation.
  ASSERT_EQ(1u, instance.Play());
  EXPECT_EQ(1, Blend(speaker, 1));
  EXPECT_EQ(1u, buffer.m_nAnimSlot);
  instance.Stop(false);
}

}  // namespace

// The music manager over the engine with the test bindings: priming a
// writer-built map and names file, event names to numbers, forwarded
// events and control values, volumes, and the destroy that the facade's
// StopAll does. The names parser on its own takes hostile texts.
#include "music/music_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/mixer.h"
#include "audio/sound_provider.h"
#include "../audio/scripted_sound_provider.h"
#include "foundation/hash.h"
#include "music/music_fixture.h"

namespace {

using namespace TULM::Audio;
using music_test::kTrack0;
namespace W = quillmoor::writers;

std::vector<std::pair<std::string, int>> Parse(const std::string& text) {
  std::vector<std::pair<std::string, int>> out;
  ParseMusicNames(
      text.data(), text.size(),
      [](const char* name, int number, void* o) {
        static_cast<std::vector<std::pair<std::string, int>>*>(o)->push_back({name, number});
      },
      &out);
  return out;
}

TEST(MusicNamesTest, TokensCountsAndLimits) {
  using V = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ((V{{"Chase", 12}, {"Calm", 3}}), Parse("numevents 2 Chase:12 Calm:3"));
  EXPECT_EQ((V{{"Chase", 12}, {"Calm", 3}, {"Chase", 40}}), Parse("NumEvents 3\nChase:12\nCalm:3\nChase:40\n"));
  EXPECT_EQ(V{}, Parse("NumEvents 0 Chase:1"));
  EXPECT_EQ((V{{"a", 1}, {"b", 2}}), Parse("numevents 5 (a:1);{b:2}"));
  EXPECT_EQ((V{{"", 0}}), Parse("numevents 1 nocolon"));
  EXPECT_EQ(V{}, Parse("events 1 a:1"));
  EXPECT_EQ(V{}, Parse(""));
  // A long name keeps 63 characters; a long token is cut at 255 and its
  // rest read as the next token.
  const std::string name(100, 'n');
  const V got = Parse("numevents 1 " + name + ":7");
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(std::string(63, 'n'), got[0].first);
  EXPECT_EQ(7, got[0].second);
  // A token over 255 characters is cut: its colon beyond them is lost.
  EXPECT_EQ((V{{"", 0}, {"b", 2}}), Parse("numevents 2 " + std::string(300, 'x') + ":5 b:2"));
  // The text need not be terminated: the size bounds the read.
  const char unterminated[] = {'n', 'u', 'm', 'e', 'v', 'e', 'n', 't', 's', ' ', '1', ' ', 'a', ':', '9'};
  std::vector<std::pair<std::string, int>> out;
  EXPECT_EQ(1, ParseMusicNames(unterminated, sizeof unterminated,
                               [](const char* n, int v, void* o) {
                                 static_cast<std::vector<std::pair<std::string, int>>*>(o)->push_back({n, v});
                               },
                               &out));
  EXPECT_EQ((V{{"a", 9}}), out);
}

// The provider's part in the music is none: the engine's bindings are the test's.
using MusicProvider = audiotest::QuietProvider;

class MusicManagerTest : public music_test::MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    provider_ = new MusicProvider();
    // The music's level comes from its mix channel.
    mixer_ = new AMixer();
    ASSERT_TRUE(mixer_->Init(&alloc_));
    ASSERT_TRUE(mixer_->AddMixChannel(String("MUSIC"), String("GAME"), String("music")));
    music_ = new AMusicManager();
    ASSERT_TRUE(music_->Init(&alloc_));
    EXPECT_FALSE(music_->Init(&alloc_)) << "once";
    maps_.emplace_back(W::WriteMusicMap(music_test::RingMap()));
    names_ = W::WriteMusicNames({{"Chase", 1}, {"Calm", 3}, {"Chase", 40}});
  }
  void TearDown() override {
    EXPECT_TRUE(music_->Shutdown());
    delete music_;
    mixer_->Shutdown();
    delete mixer_;
    delete provider_;
    FENNIC_setsndimp(nullptr);
    FENNIC_setsarnimp(nullptr);
    EXPECT_TRUE(alloc_.live.empty()) << alloc_.live.size() << " blocks left";
    FENNIC_setallocator(nullptr, KZ::TagValuePair{});
  }
  bool Prime(std::size_t mapSize = 0) {
    int index = -1;
    MusicOpts opts;
    opts.mixCategory = TULM::Common::HashString_SDBM("MUSIC");
    const auto size = static_cast<std::uint32_t>(mapSize ? mapSize : maps_[0].size);
    const bool ok = music_->InitStream(maps_[0].data(), names_.data(), "music/score.mus", opts, index, size, names_.size());
    EXPECT_EQ(ok ? 0 : -1, index);
    return ok;
  }

  MusicProvider* provider_ = nullptr;
  AMixer* mixer_ = nullptr;
  AMusicManager* music_ = nullptr;
  std::vector<music_test::MapImage> maps_;
  std::string names_;
};

TEST_F(MusicManagerTest, PrimeMapsNamesAndForwardsEvents) {
  EXPECT_TRUE(music_->Event(0, 1u)) << "unprimed: success without effect";
  ASSERT_TRUE(Prime());
  EXPECT_FALSE(snd_->tracks.empty()) << "the stream track was made";
  int id = 0;
  EXPECT_TRUE(music_->GetEvent(0, "Chase", id));
  EXPECT_EQ(1, id) << "the first entry of a name wins";
  EXPECT_TRUE(music_->GetEvent(0, "Calm", id));
  EXPECT_EQ(3, id);
  EXPECT_FALSE(music_->GetEvent(0, "chase", id)) << "case-sensitive";
  EXPECT_EQ(-1, id);
  EXPECT_FALSE(music_->Event(0, "Unknown"));
  EXPECT_TRUE(music_->Event(0, "Chase")) << "sent and the volume kept in step";
  EXPECT_FALSE(music_->Event(0, 99u)) << "the engine knows no event 99";
  EXPECT_FALSE(music_->Event(1, "Chase")) << "invalid index";
  EXPECT_FALSE(Prime()) << "priming twice: no stream free";
  EXPECT_TRUE(music_->IsActiveStream(0)) << "the first stream keeps playing";
}

TEST_F(MusicManagerTest, VolumeControlAndDestroyingStopAll) {
  ASSERT_TRUE(Prime());
  EXPECT_FALSE(music_->SetVolume(0, 1.5f));
  EXPECT_TRUE(music_->SetVolume(0, 0.5f));
  EXPECT_FLOAT_EQ(50.0f, music_->Stream().m_fVolume);
  EXPECT_TRUE(music_->SetVolume(0, 0.5f));
  EXPECT_FALSE(music_->ControlMessage(0, 128));
  EXPECT_TRUE(music_->ControlMessage(0, 127));
  EXPECT_EQ(127, music_->Stream().m_uControlValue);
  EXPECT_EQ(kTrack0, music_->LookupFennicHandle(0));
  EXPECT_EQ(0, music_->LookupFennicHandle(3));
  EXPECT_TRUE(music_->DestroyAll());
  EXPECT_FALSE(music_->IsPrimed());
  EXPECT_FALSE(music_->IsActiveStream(0));
  EXPECT_TRUE(music_->Event(0, 99u)) << "reports success: the engine, which knows no event 99, is not asked";
  ASSERT_TRUE(Prime()) << "primed again after the destroy";
  EXPECT_TRUE(music_->LevelClose());
  EXPECT_FALSE(music_->IsPrimed());
}

TEST_F(MusicManagerTest, PrimeRefusesMissingParts) {
  int index = 5;
  const auto size = static_cast<std::uint32_t>(maps_[0].size);
  EXPECT_FALSE(music_->InitStream(nullptr, names_.data(), "m.mus", MusicOpts{}, index, size));
  EXPECT_EQ(-1, index);
  EXPECT_FALSE(music_->InitStream(maps_[0].data(), nullptr, "m.mus", MusicOpts{}, index, size));
  EXPECT_FALSE(music_->InitStream(maps_[0].data(), names_.data(), nullptr, MusicOpts{}, index, size));
  EXPECT_FALSE(music_->IsPrimed());
  // A map longer than the bytes it came in is refused before the engine
  // takes it.
  EXPECT_FALSE(Prime(maps_[0].size - 4));
  EXPECT_FALSE(music_->IsPrimed());
  EXPECT_TRUE(snd_->tracks.empty()) << "no track was made";
  EXPECT_TRUE(Prime());
}

}  // namespace

// Sounds an entity plays: none for a zero id, name or hash; otherwise the
// game audio layer plays it with the given or default options and, when a
// handle comes back, the sound is placed at the entity's position.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_options.h"
#include "audio/audio_recording.h"
#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "message_test_support.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/world_family_fixture.h"

namespace {

using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;
using TULM::Common::guid128_t;
using TULM::Framework::Entity;

// Places an entity at (1, 2, 3) and clears the shared audio state before and after a test, so
// recorded calls do not carry over. The three coordinates differ, which exposes swapped axes.
class EntitySoundTest : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    AudioStandIn::Reset();
    AudioRecording::Clear();
    packet_ = CompactPacketWriter(Entity::kClassId).Block(Entity::kClassId, {CompactAttribute::Word(0)}).Finish();
    ASSERT_TRUE(bound_.Bind(packet_.data(), packet_.size()));
    entity_ = std::make_unique<Entity>(bound_, Entity::kDefaultLinkPriority);
    entity_->SetPosition(ZwV3d{1.0f, 2.0f, 3.0f});
  }
  void TearDown() override {
    entity_.reset();
    AudioStandIn::Reset();
    AudioRecording::Clear();
    WorldFamilyTest::TearDown();
  }

  std::vector<std::uint8_t> packet_;
  PXD::CAttributePacket bound_;
  std::unique_ptr<Entity> entity_;
};

TEST_F(EntitySoundTest, NothingPlaysForAZeroIdNameOrHash) {
  // Sounds are allowed to play, so a result of 0 comes from the entity's own check and not from a
  // silent audio layer.
  AudioStandIn::Get().soundsPlay = true;
  EXPECT_EQ(entity_->PlaySound(guid128_t(0, 0, 0, 0)), 0u);
  // The cast picks the name overload; 0u below picks the hash overload.
  EXPECT_EQ(entity_->PlaySound(static_cast<const char*>(nullptr)), 0u);
  EXPECT_EQ(entity_->PlaySound(0u), 0u);
  // The request is dropped before it reaches the audio layer.
  EXPECT_EQ(AudioRecording::Count(), 0u);
}

TEST_F(EntitySoundTest, APlayedSoundIsPlacedAtTheEntity) {
  constexpr std::uint32_t kStep = TULM::Common::HashString_SDBM("step");
  TULM::Audio::PlaybackOpts given;
  // A recognisable value that shows up in the recording if the options are passed on.
  given.variation = 3;
  const TULM::Audio::PlaybackOpts* const optionChoices[] = {nullptr, &given};
  struct Case {
    const char* form;
    // One function type covers the three PlaySound overloads; each lambda selects its overload by
    // the argument it passes.
    std::uint32_t (*play)(Entity&, const TULM::Audio::PlaybackOpts*);
    // A guid is recorded by its first word, here 7. A name is recorded by its hash, so the name
    // and hash rows expect the same id.
    std::uint32_t id;  // what the audio layer records as the sound
  } const cases[] = {
      {"guid", [](Entity& e, const TULM::Audio::PlaybackOpts* o) { return e.PlaySound(guid128_t(7, 8, 9, 10), o); }, 7},
      {"name", [](Entity& e, const TULM::Audio::PlaybackOpts* o) { return e.PlaySound("step", o); }, kStep},
      {"hash", [](Entity& e, const TULM::Audio::PlaybackOpts* o) { return e.PlaySound(kStep, o); }, kStep},
  };
  // Runs twelve combinations: silent or playing, three ways to name the sound, with or without
  // options.
  for (const bool plays : {false, true}) {
    for (const Case& c : cases) {
      for (const TULM::Audio::PlaybackOpts* o : optionChoices) {
        SCOPED_TRACE(testing::Message() << c.form << (plays ? " plays" : " silent") << (o ? " options" : " defaults"));
        AudioStandIn::Reset();
        AudioStandIn::Get().soundsPlay = plays;
        AudioRecording::Clear();
        const std::uint32_t handle = c.play(*entity_, o);
        // Holds for the silent runs too: the play request is recorded even when no handle comes
        // back.
        ASSERT_GE(AudioRecording::Count(), 1u);
        const auto& play = AudioRecording::At(0);
        EXPECT_EQ(play.op, AudioOp::SoundPlay);
        EXPECT_EQ(play.id, c.id);
        EXPECT_EQ(play.value, o != nullptr ? 3u : TULM::Audio::PlaybackOpts().variation);
        if (!plays) {
          EXPECT_EQ(handle, 0u);
          EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundSetPosition), 0u) << "no handle, nothing to place";
          continue;
        }
        EXPECT_NE(handle, 0u);
        // Exactly two calls in this order: the sound has to be started first, because its handle
        // is needed to place it.
        ASSERT_EQ(AudioRecording::Count(), 2u);
        const auto& placed = AudioRecording::At(1);
        EXPECT_EQ(placed.op, AudioOp::SoundSetPosition);
        // The position is sent to the handle of this playback, not to the id of the sound.
        EXPECT_EQ(placed.id, handle);
        EXPECT_EQ(placed.vector[0], 1.0f);
        EXPECT_EQ(placed.vector[1], 2.0f);
        EXPECT_EQ(placed.vector[2], 3.0f);
      }
    }
  }
}

}  // namespace

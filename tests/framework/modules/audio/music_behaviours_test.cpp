// Music behaviours and the sound toolkit, built from packets made by the
// project's writers, driving the game audio stand-in.
#include "framework/modules/audio/music_behaviours.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_recording.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/message_test_support.h"
#include "framework/toolkits/sound_toolkit.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM::Framework::Modules;
using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;

class MusicBehaviours : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    AudioRecording::Clear();
    AudioStandIn::Reset();
    SetMusicEventSuffix::SetSuffix(nullptr);
  }
  void TearDown() override {
    objects.clear();
    SetMusicEventSuffix::SetSuffix(nullptr);
    AudioStandIn::Reset();
  }

  // A behaviour of the class from a packet whose section holds the input
  // message name (command 0) and, when given, command 1 as a text or a word.
  template <typename T>
  T* Make(const char* className, const std::string& input, const char* text, std::uint32_t word = 0) {
    quillmoor::writers::ChunkedPacketWriter w(className);
    // The number of packets so far is the last word of the id, so that the objects of one test
    // have different ids.
    w.InstanceId({0x77, 1, 2, static_cast<std::uint32_t>(packets.size())}).Section(className).Text(0, input);
    if (text != nullptr) w.Text(1, text);
    // A null text with word 0 writes no command 1 at all. That is how the "clear" suffix and the
    // behaviours without a resource are made. An empty text is different: the command is there,
    // with nothing in it.
    if (text == nullptr && word != 0) w.Word(1, word);
    // Each packet has its own heap vector, so its bytes stay in place for the bound packet when
    // this list grows.
    packets.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    auto packet = std::make_unique<PXD::CAttributePacket>();
    EXPECT_TRUE(packet->Bind(packets.back()->data(), packets.back()->size()));
    auto* object = static_cast<T*>(T::MakeNew(*packet));
    object->HandleAttributes(*packet);
    boundPackets.push_back(std::move(packet));
    objects.emplace_back(object);
    return object;
  }

  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> packets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> boundPackets;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects;
};

TEST_F(MusicBehaviours, EventsTryTheSuffixedNameFirst) {
  static const char* const kEvents[] = {"fight_night", "theme_b", "1_b"};
  AudioStandIn& s = AudioStandIn::Get();
  for (const char* e : kEvents) s.musicEvents[s.numMusicEvents++] = e;

  msgtest::ScopedMsg suffixNight("night"), suffixB("b"), clear("clear");
  Make<SetMusicEventSuffix>("SetMusicEventSuffix", suffixNight.name(), "_night");
  Make<SetMusicEventSuffix>("SetMusicEventSuffix", suffixB.name(), "_b");
  Make<SetMusicEventSuffix>("SetMusicEventSuffix", clear.name(), nullptr);

  const std::string tooLong(255, 'e');
  // One trailing digit of the event name is dropped before the suffix is added: "fight2" with
  // "_night" becomes "fight_night", entry 0, and "10" with "_b" becomes "1_b", entry 2. "theme"
  // has no digit and becomes "theme_b", entry 1. A name found in the list is sent by index.
  // "calm_night" is not listed, so plain "calm" is sent by name, and with no suffix "fight2" goes
  // out unchanged, digit included.
  struct Case {
    PXD::CEventId* suffix;
    const char* event;
    int index;         // sent by index, or -1
    const char* name;  // sent by name, or null
  } cases[] = {
      {&suffixNight.id(), "fight2", 0, nullptr},   {&suffixNight.id(), "calm", -1, "calm"},
      {&suffixB.id(), "theme", 1, nullptr},        {&suffixB.id(), "10", 2, nullptr},
      {&clear.id(), "fight2", -1, "fight2"},       {&suffixB.id(), tooLong.c_str(), -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    msgtest::ScopedMsg play("play");
    Make<MusicEvent>("MusicEvent", play.name(), c.event);
    PXD::SendMsg(*c.suffix);
    // Cleared after the suffix message, so that the counts below belong to the play message alone
    // and its call is entry 0.
    AudioRecording::Clear();
    PXD::SendMsg(play.id());
    if (c.index < 0 && c.name == nullptr) {
      EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::MusicEvent)) << "too long: nothing is sent";
      continue;
    }
    ASSERT_EQ(1u, AudioRecording::CountOf(AudioOp::MusicEvent));
    if (c.index >= 0) {
      EXPECT_EQ(static_cast<std::uint32_t>(c.index), AudioRecording::At(0).value);
    } else {
      EXPECT_STREQ(c.name, AudioRecording::At(0).text);
    }
  }
}

TEST_F(MusicBehaviours, ASuffixIsCutToItsFirst32Characters) {
  SetMusicEventSuffix::SetSuffix(std::string(40, 's').c_str());
  EXPECT_EQ(std::string(32, 's'), SetMusicEventSuffix::m_CurrentSuffix);
}

TEST_F(MusicBehaviours, ControlValuesAndMixCategories) {
  msgtest::ScopedMsg control("control"), mix("mix"), none("none");
  Make<MusicControlMessage>("MusicControlMessage", control.name(), nullptr, 42);
  Make<MusicMixCategoryChange>("MusicMixCategoryChange", mix.name(), "music_combat");
  Make<MusicMixCategoryChange>("MusicMixCategoryChange", none.name(), "");
  PXD::SendMsg(control.id());
  PXD::SendMsg(none.id());
  PXD::SendMsg(mix.id());
  // Three messages give two calls: the behaviour with the empty category sends nothing, so entry 0
  // is the control value and entry 1 the mix category.
  ASSERT_EQ(2u, AudioRecording::Count());
  EXPECT_EQ(AudioOp::MusicControlMessage, AudioRecording::At(0).op);
  EXPECT_EQ(42u, AudioRecording::At(0).value);
  EXPECT_EQ(AudioOp::MusicSetMixCategory, AudioRecording::At(1).op);
  EXPECT_EQ(TULM::Common::HashString_SDBM("music_combat"), AudioRecording::At(1).id);
}

TEST_F(MusicBehaviours, MissingResourcesDoNothing) {
  msgtest::ScopedMsg project("project"), module("module");
  Make<LoadMusicProject>("LoadMusicProject", project.name(), nullptr);
  Make<LoadOvrsModule>("LoadOvrsModule", module.name(), nullptr);
  PXD::SendMsg(project.id());
  PXD::SendMsg(module.id());
  EXPECT_EQ(0u, AudioRecording::Count());
}

TEST_F(MusicBehaviours, TheSoundToolkitKeepsOnlyTheNewestHandle) {
  AudioStandIn::Get().soundsPlay = true;
  TULM::Framework::Sound::Sound sound;
  const float where[4] = {1.0f, 2.0f, 3.0f, 1.0f};
  sound.PlayAudioScript("a", where, 5);
  const std::int32_t first = sound.hSound;
  sound.PlayAudioScript("b", where, 5);
  EXPECT_NE(first, sound.hSound);
  EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::SoundStop)) << "the earlier sound is not stopped";
  EXPECT_EQ(2u, AudioRecording::CountOf(AudioOp::SoundSetEmitterLocation));
  sound.Stop();
  sound.Stop();
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::SoundStop)) << "the second stop does nothing";
  EXPECT_EQ(0, sound.hSound);
  // After the stop the handle is 0, and with no handle a volume change is not passed on to the
  // audio layer.
  sound.SetVolume(0.5f);
  EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::SoundSetVolume));

  TULM::Framework::Sound::StreamHandle handle = 9;
  EXPECT_FALSE(TULM::Framework::Sound::Prime(handle, {1, 2, 3, 4}, nullptr, nullptr)) << "no stream header";
  EXPECT_FALSE(TULM::Framework::Sound::Play(0));
  TULM::Framework::Sound::Clear(handle);
  EXPECT_TRUE(TULM::Framework::Sound::IsBogus(handle));
}

}  // namespace

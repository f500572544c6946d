// Phone messages: placed messages read from their packets and handed to the
// manager by their messages, the ring delays and lifetimes counted down by
// the running ticks, the 300 s and 900 s pauses between rings, answering,
// and the passive message during missions.
#include "modules/broadcast/phone_message_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "framework/core/entity.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/missions/mission_manager.h"
#include "writers/attribute_packet_writer.h"
#include "../../engine/core/engine_fixture.h"
#include "../dialog/audio_world_fixture.h"
#include "../dialog/chatter_test_support.h"
#include "writers/mission_writer.h"
#include "../../support/checkpoint_mission_double.h"

namespace {

using namespace TULM::Modules;
using Writer = quillmoor::writers::ChunkedPacketWriter;
using Bytes = std::vector<std::uint8_t>;
using TULM::Framework::SimManager;

class Phones : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    // The clock is global; Run moves it on from here and TearDown sets it back to 0.
    TULM::Time::g_simTimeElapsedInSec = 1000.0f;
    phones_ = std::make_unique<PhoneMessageManager>();
  }
  void TearDown() override {
    // A message deactivates itself with the manager as it is destroyed, so the messages go while
    // the manager still exists.
    messages_.clear();
    phones_.reset();
    PXD::MainLoop::Logic::Close();
    TULM::Time::g_simTimeElapsedInSec = 0.0f;
  }
  // The defaults describe an active message that rings at once and, with lifetime 0, never
  // expires. A test sets only what it wants different.
  struct Settings {
    std::uint32_t type = PhoneMessage::kActive;
    std::uint32_t delayMinutes = 0;
    std::uint32_t lifetimeMinutes = 0;
    bool canRing = false;
  };
  // Writes a packet with the settings, binds it, makes the message from it and hands it the
  // attributes. The fixture keeps the message, so the returned reference ends when messages_ is
  // cleared or popped.
  PhoneMessage& Message(const Settings& set) {
    // The number goes into the instance id and the output message's name. It starts again at 0
    // after messages_ is cleared, while activate_ keeps growing, so the two counts can differ.
    const int n = static_cast<int>(messages_.size());
    // The packet below is given name() and not this text, because each message made here passes
    // the same text and must still be switched on and off by itself.
    activate_.push_back(std::make_unique<msgtest::ScopedMsg>("phone_on"));
    deactivate_.push_back(std::make_unique<msgtest::ScopedMsg>("phone_off"));
    Writer w("PhoneMessage");
    w.InstanceId({0xF0, 0, 0, static_cast<std::uint32_t>(n)});
    auto& s = w.Section("PhoneMessage");
    s.Text(PhoneMessage::kActivateMessage, activate_.back()->name().c_str())
        .Text(PhoneMessage::kDeactivateMessage, deactivate_.back()->name().c_str())
        .Text(PhoneMessage::kChatGroup, "call_from_the_don")
        .Guid(PhoneMessage::kChatterAsset, TULM::Common::guid128_t(0xCA, 0, 0, 1))
        .Word(PhoneMessage::kType, set.type)
        .Word(PhoneMessage::kDelayMinutes, set.delayMinutes)
        .Word(PhoneMessage::kLifetimeMinutes, set.lifetimeMinutes)
        .Text(PhoneMessage::kOutputMessage, ("phone_taken_" + std::to_string(n)).c_str())
        .Word(PhoneMessage::kPassiveCanRing, set.canRing ? 1 : 0)
        .Word(40, 3);  // not a message command
    // Bytes and bound packets are held through unique_ptr, so the addresses handed to Bind and
    // MakeNew stay the same when the vectors grow.
    packets_.push_back(std::make_unique<Bytes>(w.Finish()));
    (*packets_.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound_.back()->Bind(packets_.back()->data(), packets_.back()->size()));
    messages_.emplace_back(static_cast<PhoneMessage*>(PhoneMessage::MakeNew(*bound_.back())));
    messages_.back()->HandleAttributes(*bound_.back());
    return *messages_.back();
  }
  // Goes through the message's own registered event, as a mission script would, and not through a
  // call on the manager. The index counts activate_, not messages_.
  void Activate(int i) { PXD::SendMsg(activate_[static_cast<std::size_t>(i)]->id()); }
  // Running ticks of simulation time, the clock moving with them.
  void Run(float seconds, float step = 10.0f) {
    // One tick is sent per started step: 290 seconds are 29 ticks of 10, and 0 seconds send none.
    // A time that is no multiple of the step runs over by the rest of the last one.
    for (float t = 0.0f; t < seconds; t += step) {
      // Frame time and clock are both moved before the message is sent, so a handler sees the same
      // step in either of them.
      TULM::Time::g_simFrameTimeInSec = step;
      TULM::Time::g_simTimeElapsedInSec += step;
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }

  std::unique_ptr<PhoneMessageManager> phones_;
  std::vector<std::unique_ptr<msgtest::ScopedMsg>> activate_, deactivate_;
  // Members are destroyed in reverse order, so messages go before the packets bound for them, and
  // those before the bytes.
  std::vector<std::unique_ptr<Bytes>> packets_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound_;
  std::vector<std::unique_ptr<PhoneMessage>> messages_;
};

TEST_F(Phones, AnActiveMessageRingsAfterItsDelayAndExpiresAfterItsLifetime) {
  struct Case {
    const char* what;
    std::uint32_t delay, lifetime;
    float before, after;  // seconds run: not ringing yet, then ringing or expired
    bool rings;
  };
  // Delays and lifetimes are in minutes, the runs in seconds. In the first case 50 s is short of
  // the 60 s delay. In the second the lifetime of 120 s lies between the checks at 100 s and 200
  // s, so the message is gone before its 300 s delay is over. The third runs no tick at all.
  const Case cases[] = {
      {"rings after its delay, lifetime 0 never expires", 1, 0, 50.0f, 10000.0f, true},
      {"a lifetime shorter than its delay expires first", 5, 2, 100.0f, 100.0f, false},
      {"no delay rings at once", 0, 10, 0.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    // Destroying the last case's message also empties its place in the manager, so each case
    // starts without an active message.
    messages_.clear();
    Settings set;
    set.delayMinutes = c.delay;
    set.lifetimeMinutes = c.lifetime;
    PhoneMessage& msg = Message(set);
    EXPECT_EQ(c.delay, msg.m_DelayTime);
    EXPECT_EQ(TULM::Common::HashString_SDBM("call_from_the_don"),
              ChatterPlaybackManager::GetChatGroupHash(msg.m_MessageID.c_str()));
    EXPECT_EQ(msg.m_chatterGUID, msg.m_chatGUID) << "the line's asset";
    // The newest event is the last in activate_, which still holds those of the earlier cases;
    // index 0 would belong to the first one.
    Activate(static_cast<int>(activate_.size()) - 1);
    // The message takes its place at activation; the delay only holds back the ringing.
    ASSERT_EQ(&msg, phones_->m_activeMessage) << c.what;
    EXPECT_EQ(c.lifetime == 0, phones_->m_bInfiniteLifetime) << c.what;
    Run(c.before);
    // With no delay the phone rings already at this point, so the check for silence would not
    // hold.
    if (c.delay != 0) {
      EXPECT_FALSE(phones_->ShouldPhoneRing()) << c.what;
    }
    Run(c.after);
    EXPECT_EQ(c.rings, phones_->ShouldPhoneRing()) << c.what;
    EXPECT_EQ(c.rings, phones_->m_activeMessage == &msg) << c.what;
  }
}

TEST_F(Phones, RingsAndAnswersPauseThePhones) {
  Message({});
  Activate(0);
  ASSERT_TRUE(phones_->ShouldPhoneRing());
  // The ring blocks the phones but leaves the message in place, so it rings again by itself once
  // 290 and 10 seconds add up to 300.
  phones_->SetPhoneHasRangRingDelay();
  EXPECT_TRUE(phones_->IsPhoneRingBlocked());
  Run(290.0f);
  EXPECT_FALSE(phones_->ShouldPhoneRing()) << "290 s after a ring";
  Run(10.0f);
  EXPECT_TRUE(phones_->ShouldPhoneRing()) << "300 s";

  PXD::CEventId taken;
  // The name is the one the packet of message 0 gives as its output message; the test and the
  // message meet through it alone.
  PXD::CEventHandler::RegisterMsg(taken, "phone_taken_0");
  int heard = 0;
  struct Ear : PXD::CEventHandler {
    int* n;
    void HandleEvents(PXD::CMsg&) override { ++*n; }
  } ear;
  ear.n = &heard;
  ear.LinkMsg(taken);
  // Answering empties the active place but does not destroy the message, which messages_ still
  // owns. It also starts the 900 s pause checked further down.
  PhoneMessage* answered = phones_->AnswerPhone();
  EXPECT_EQ(messages_[0].get(), answered);
  EXPECT_EQ(nullptr, phones_->m_activeMessage) << "taken";
  // Sent by a separate call: whoever answers has to pass the message on for its output event to go
  // out.
  phones_->SendOutputMessage(answered);
  EXPECT_EQ(1, heard);
  // Unlinked before the event is unregistered and before the local handler goes out of scope.
  ear.UnLinkMsg(taken);
  PXD::CEventHandler::UnRegisterMsg(taken);
  EXPECT_EQ(nullptr, phones_->AnswerPhone()) << "nothing left";

  // A passive message is there, but no phone rings for 900 s after an answer.
  Settings passive;
  passive.type = PhoneMessage::kPassive;
  passive.canRing = true;
  Message(passive);
  Activate(1);
  // No tick has run since the answer, so 890 and 10 seconds end exactly at 900.
  Run(890.0f);
  EXPECT_FALSE(phones_->ShouldPhoneRing());
  Run(10.0f);
  EXPECT_TRUE(phones_->ShouldPhoneRing());
  EXPECT_EQ(messages_[1].get(), phones_->AnswerPhone());
  EXPECT_EQ(messages_[1].get(), phones_->m_passiveMessage) << "a passive message stays";
  // 1000 s is longer than the pause after an answer, so the silence comes from the message having
  // been answered already.
  Run(1000.0f);
  EXPECT_FALSE(phones_->ShouldPhoneRing()) << "but rings no more";
}

TEST_F(Phones, KindsReplaceTheirOwnAndMissionsHoldThePassiveMessage) {
  Settings passive;
  passive.type = PhoneMessage::kPassive;
  passive.canRing = true;
  PhoneMessage& first = Message({});
  PhoneMessage& second = Message({});
  PhoneMessage& standing = Message(passive);
  Activate(0);
  Activate(2);
  EXPECT_EQ(&first, phones_->m_activeMessage) << "a passive message leaves the active one";
  Activate(1);
  EXPECT_EQ(&second, phones_->m_activeMessage) << "replaced";
  // The first message has lost its place to the second, so its own deactivation must not clear
  // what is there now.
  PXD::SendMsg(deactivate_[0]->id());
  EXPECT_EQ(&second, phones_->m_activeMessage) << "only its own slot";
  PXD::SendMsg(deactivate_[1]->id());
  EXPECT_EQ(nullptr, phones_->m_activeMessage);
  EXPECT_EQ(&standing, phones_->m_passiveMessage);

  // The hit system is never handed to the phones: making it and giving it a mission is enough for
  // the manager to take notice.
  HitMissionGenerationSystem hits(nullptr);
  const std::vector<std::uint8_t> hitImage = quillmoor::writers::HitMissionPacket(quillmoor::writers::HitMissionDesc{});
  PXD::CAttributePacket hitPacket;
  ASSERT_TRUE(hitPacket.Bind(hitImage.data(), hitImage.size()));
  HitMission hit(hitPacket);
  hits.SetActiveMission(&hit);
  EXPECT_FALSE(phones_->ShouldPhoneRing()) << "a hit mission runs";
  EXPECT_EQ(nullptr, phones_->AnswerPhone()) << "nor can it be picked up";
  // Ended before the next part, so that the checkpoint mission alone can be what holds the phone
  // back.
  hits.ClearActiveMission(&hit);
  {
    MissionManager missions(0, nullptr, 0);
    qmtest::CheckpointMissionDouble mission;
    mission.m_bReturnOnFailure = true;
    missions.SetActiveCheckpointMission(&mission);
    EXPECT_FALSE(phones_->ShouldPhoneRing()) << "a checkpoint mission that returns on failure";
    // The mission is declared after the manager and so destroyed before it; clearing it here keeps
    // the manager from holding a pointer to an object that is gone.
    missions.SetActiveCheckpointMission(nullptr);
  }
  // The active place has been empty since the second deactivation, so it is the passive message
  // that rings once no mission runs.
  EXPECT_TRUE(phones_->ShouldPhoneRing());
  // Destroys the passive message, the last one made; the reference to it must not be used from
  // here on.
  messages_.pop_back();
  EXPECT_EQ(nullptr, phones_->m_passiveMessage) << "deactivated as it goes";
}

// Without a speaker or a message nothing is said.
TEST_F(Phones, PlayingNeedsASpeakerAndAMessage) {
  PhoneMessage& msg = Message({});
  // The result 0 stands for no line started; the same call with a speaker and loaded lines gives 1
  // in the next fixture.
  EXPECT_EQ(0u, phones_->PlayMessage(&msg, nullptr, {})) << "no speaker";
  EXPECT_EQ(0u, phones_->PlayMessage(nullptr, nullptr, {}));
  EXPECT_FALSE(msg.IsSayingChatter());
}

// Answered, a message says its chat group's line from its chatter asset
// through its own cooperative chatter, subtitled and positional at 2400 (a
// face-to-face talk does not outrank it), at the phone that was answered;
// the requester hears the line's statuses.
class PhoneLines : public audiotest::AudioWorld {
 protected:
  void SetUp() override {
    AudioWorld::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // members would be built on a world that is not ready.
    if (HasFatalFailure()) return;
    lines_ = std::make_unique<chattertest::ChatterLines>(&alloc_);
    phones_ = std::make_unique<PhoneMessageManager>();
  }
  // The message goes first because it may still have a line playing and a place in the manager,
  // and the audio world last because the lines were given its allocator. After an early return
  // from SetUp the pointers are null and the resets do nothing.
  void TearDown() override {
    message_.reset();
    phone_.reset();
    phones_.reset();
    lines_.reset();
    TULM::Modules::FreeChatScratchBuf();
    AudioWorld::TearDown();
  }
  // The returned reference stays good when further packets are bound, because the vectors hold
  // pointers to them.
  const PXD::CAttributePacket& Bind(Writer& w) {
    packets_.push_back(std::make_unique<Bytes>(w.Finish()));
    (*packets_.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound_.back()->Bind(packets_.back()->data(), packets_.back()->size()));
    return *bound_.back();
  }

  std::unique_ptr<chattertest::ChatterLines> lines_;
  std::unique_ptr<PhoneMessageManager> phones_;
  std::unique_ptr<TULM::Framework::Entity> phone_;
  std::unique_ptr<PhoneMessage> message_;
  std::vector<std::unique_ptr<Bytes>> packets_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound_;
};

// The callback is a plain function with an untyped pointer; Fn turns that pointer back into the
// object and keeps the statuses in the order they came.
struct Heard {
  static void Fn(std::uint32_t, std::int32_t status, void* self) { static_cast<Heard*>(self)->statuses.push_back(status); }
  std::vector<std::int32_t> statuses;
};

TEST_F(PhoneLines, AnAnsweredMessageSaysItsLineAtThePhone) {
  const TULM::Common::guid128_t asset(0xCA, 0, 0, 1);
  // The asset and the hashed group name must be the same as in the message's packet below, since
  // the line is looked up by them.
  ASSERT_NE(nullptr, lines_->LoadCategories(asset, {TULM::Common::HashString_SDBM("call_from_the_don")}));
  Writer pw("Entity");
  // The sixteen floats are a matrix with no rotation and the position 4, 0, 2, which puts the
  // phone away from the origin.
  pw.InstanceId({0xE1, 0, 0, 1}).Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 2, 1});
  const PXD::CAttributePacket& phonePacket = Bind(pw);
  phone_ = std::make_unique<TULM::Framework::Entity>(phonePacket, TULM::Framework::Entity::kDefaultLinkPriority);
  phone_->HandleAttributes(phonePacket);
  // Neither type, delay nor lifetime is written, and the message can still be answered at once
  // after activation.
  Writer w("PhoneMessage");
  w.InstanceId({0xF0, 0, 0, 1})
      .Section("PhoneMessage")
      .Text(PhoneMessage::kChatGroup, "call_from_the_don")
      .Guid(PhoneMessage::kChatterAsset, asset);
  const PXD::CAttributePacket& packet = Bind(w);
  message_.reset(static_cast<PhoneMessage*>(PhoneMessage::MakeNew(packet)));
  message_->HandleAttributes(packet);
  // This packet names no activating event, so the manager is called directly.
  phones_->ActivateMessage(message_.get());
  ASSERT_EQ(message_.get(), phones_->AnswerPhone());

  Heard heard;
  ASSERT_EQ(1u, phones_->PlayMessage(message_.get(), phone_.get(), VoiceoverStatusCallbackFunctor(&Heard::Fn, &heard)));
  const VoiceoverPlaybackInstance& line = lines_->voice->m_PlaybackInstance[0];
  EXPECT_EQ(2400u, line.m_priority);
  // 0x4C is 0x40 + 0x08 + 0x04, one bit for each of the three properties.
  EXPECT_EQ(0x4Cu, line.m_flags) << "subtitled, positional, lip sync";
  EXPECT_EQ(phone_.get(), line.m_pSpatializeEntity.Get());
  EXPECT_TRUE(message_->IsSayingChatterAtHigherPriorityThanF2F());
  // The statuses are reported by hand in playing order. The third one ends the line, after which
  // the message no longer counts as speaking.
  lines_->Report(0, 1);
  lines_->Report(0, 2);
  lines_->Report(0, 3);
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), heard.statuses);
  EXPECT_FALSE(message_->IsSayingChatter());
  // Gone while its line plays: the line ends unheard.
  ASSERT_EQ(1u, phones_->PlayMessage(message_.get(), phone_.get(), VoiceoverStatusCallbackFunctor(&Heard::Fn, &heard)));
  // The message goes while the second line plays. The list is cleared only afterwards, so a status
  // sent during the destruction is not counted, just one that arrives later.
  message_.reset();
  heard.statuses.clear();
  lines_->Report(0, 3);
  EXPECT_TRUE(heard.statuses.empty());
}

}  // namespace

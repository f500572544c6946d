// Shock profiles on a connected remote: effects advance on the simulation
// clock and ask the input device manager for rumble frame by frame.
#include "framework/toolkits/shock_manager.h"

#include <memory>
#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "framework/toolkits/play_shock_profile.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/sarncore/remote_pad_fixture.h"
#include "writers/attribute_packet_writer.h"
#include "writers/shock_profile_writer.h"

namespace {

using TULM::Modules::ShockManager;
using TULM::Modules::ShockResource;
using quillmoor::writers::ShockCommandDesc;
using quillmoor::writers::ShockProfileContents;
using quillmoor::writers::WriteShockProfile;

// Holds a profile's bytes in 8-byte words, which gives them the alignment needed to bind in place.
// The bound resource points into this buffer, so the Image has to outlive it.
struct Image {
  // The word count is rounded up with room to spare: 20 bytes give 20 / 8 + 2 = 4 words, or 32
  // bytes. size keeps the true length, so Bind checks against the real end and not the padding.
  explicit Image(const std::vector<std::uint8_t>& data) : words(data.size() / 8 + 2), size(data.size()) {
    std::memcpy(words.data(), data.data(), data.size());
  }
  ShockResource* Bind(const char** error = nullptr) { return ShockResource::Bind(words.data(), size, error); }
  std::vector<std::uint64_t> words;
  std::size_t size;
};

// Two connected remotes with their shock clients enabled, and a simulation clock that moves only
// when a test sets it.
class Shocks : public sarninput_test::RemotePadTest {
 protected:
  void SetUp() override {
    RemotePadTest::SetUp();
    msgtest::OpenRegistry();
    // Closing first gives each test a fresh Logic, whatever ran before.
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    Script("@0 connect 0\n@0 connect 1\n");
    input = new TULM::Framework::InputDeviceManager;
    // The remotes' connection must reach the input device manager through one sample and one
    // update before the shock manager is put to use.
    Advance(kSample);
    input->Update(0.0f);
    // The clock starts at 1000 and TickAt adds the same 1000, so the times in the tests count from
    // the moment a profile is played here.
    TULM::Time::g_simTimeElapsedMSec = 1000;
    shocks = new ShockManager(&alloc);
    shocks->PauseShock(false);  // the first running announcement
    shocks->EnableShockClient(0, 1);
    shocks->EnableShockClient(1, 1);
  }
  void TearDown() override {
    // The shock manager asks the input manager for rumble, so it goes first. The images are
    // members and are freed after TearDown, so the profiles' bytes are still there while the
    // manager is deleted.
    delete shocks;
    delete input;
    PXD::MainLoop::Logic::Close();
    RemotePadTest::TearDown();
    EXPECT_TRUE(alloc.live.empty());
  }
  // Writes a profile, binds it and registers it; the fixture keeps its bytes. The check is an
  // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  const ShockResource* Add(const ShockProfileContents& contents) {
    images.emplace_back(new Image(WriteShockProfile(contents)));
    const ShockResource* profile = images.back()->Bind();
    EXPECT_NE(profile, nullptr);
    shocks->AddShockResource(profile);
    return profile;
  }
  // One tick at simulation time t (ms after the start): is port 0 asked to rumble?
  bool TickAt(std::uint32_t t, std::uint32_t port = 0) {
    TULM::Time::g_simTimeElapsedMSec = 1000 + t;
    shocks->UpdateAll();
    // Read after UpdateAll has made the request and before SendActuatorData passes it on. The
    // result is what was asked of the remote; GetRemoteMotor shows what the motor does.
    const bool on = input->GetControllerInfo(port)->actuatorValues[1] != 0;
    input->SendActuatorData();
    return on;
  }

  sm_test::CountingAllocator alloc;
  TULM::Framework::InputDeviceManager* input = nullptr;
  ShockManager* shocks = nullptr;
  std::vector<std::unique_ptr<Image>> images;
};

TEST_F(Shocks, AProfileRumblesUntilItsLastCommand) {
  // The last command marks the end: the motor runs from 0 up to 500 ms, is still on at 499 and is
  // off at 500.
  Add({"data/shk/Hit.shk", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{500, 1, 1}}});
  // The folder, the extension and the case of the name do not count: "data/shk/Hit.shk" is found
  // as "hit".
  EXPECT_NE(shocks->GetShockResource("hit"), nullptr);
  ASSERT_TRUE(shocks->PlayShockProfile(0, "Hit"));
  EXPECT_TRUE(TickAt(0));
  EXPECT_TRUE(console::host::GetRemoteMotor(0));
  EXPECT_TRUE(TickAt(499));
  EXPECT_FALSE(TickAt(500));
  EXPECT_FALSE(console::host::GetRemoteMotor(0));
  EXPECT_EQ(shocks->GetShockClient(0)->m_pShockHead, nullptr);
  // A finished effect goes back to the pool by itself.
  EXPECT_EQ(shocks->GetNumFreeEffects(), ShockManager::kPoolSize);

  // No commands: finished at the first update.
  Add({"Empty", {}});
  ASSERT_TRUE(shocks->PlayShockProfile(0, "Empty"));
  EXPECT_FALSE(TickAt(600));
  EXPECT_EQ(shocks->GetShockClient(0)->m_active & ShockManager::ShockClient::kHasEffects, 0u);
}

TEST_F(Shocks, EffectsCombineAndMutingSilencesThemWhileTheyRun) {
  // Both profiles are played at time 0. Short covers 0 to 100 ms and Late 200 to 300, so the port
  // is silent at 150 and rumbles again at 250.
  Add({"Short", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{100, 0, 1}}});
  Add({"Late", {ShockCommandDesc{200, 2, 1}, ShockCommandDesc{300, 2, 1}}});
  shocks->PlayShockProfile(0, "Short");
  shocks->PlayShockProfile(0, "Late");
  EXPECT_TRUE(TickAt(0));
  EXPECT_FALSE(TickAt(150));  // Short finished, Late not started
  EXPECT_TRUE(TickAt(250));
  shocks->MuteShockClient(0, true);
  EXPECT_TRUE(shocks->TestShockClientMuted(0));
  EXPECT_FALSE(TickAt(260));
  // Muting blocks only the output. Late still advances and ends at its last command, so its effect
  // is gone from the client.
  EXPECT_FALSE(TickAt(300));  // finishes while muted
  EXPECT_EQ(shocks->GetShockClient(0)->m_pShockHead, nullptr);
  EXPECT_NE(shocks->GetShockClient(0)->m_active & ShockManager::ShockClient::kMuted, 0u);  // kept by the stop
  // Port 7 has no client, and the answer for it is muted.
  EXPECT_TRUE(shocks->TestShockClientMuted(7));
}

TEST_F(Shocks, PlayRequestsThatCannotBeServed) {
  Add({"Buzz", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{5000, 0, 1}}});
  // The pool is shared by all clients: 16 effects, eight on each port, use it up. The profile is
  // 5000 ms long and nothing ticks, so none of them ends in between.
  for (int i = 0; i < ShockManager::kPoolSize; ++i) EXPECT_TRUE(shocks->PlayShockProfile(i % 2, "Buzz")) << i;
  EXPECT_FALSE(shocks->PlayShockProfile(0, "Buzz"));  // a 17th effect
  EXPECT_FALSE(shocks->PlayShockProfile(4, "Buzz"));
  EXPECT_FALSE(shocks->PlayShockProfile(0, "Unknown"));
  // The typed 0 picks the overload that takes a hash; a bare 0 could as well mean a null name.
  EXPECT_FALSE(shocks->PlayShockProfile(0, std::uint32_t{0}));
  EXPECT_FALSE(shocks->PlayShockProfile(0, static_cast<const char*>(nullptr)));
  shocks->EndAllShock();
  // Ending all shock returns the effects of both ports to the pool.
  EXPECT_EQ(shocks->GetNumFreeEffects(), ShockManager::kPoolSize);
}

TEST_F(Shocks, PausingStopsAtOnceAndEffectsWaitOnSimulationTime) {
  Add({"Long", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{500, 0, 1}}});
  shocks->PlayShockProfile(0, "Long");
  EXPECT_TRUE(TickAt(0));
  PXD::CMsg paused(PXD::iMsgSetPausedMode);
  shocks->HandleEvents(paused);
  EXPECT_FALSE(TickAt(100));  // the simulation clock stands still while paused
  // Pausing silences the effect but keeps it in the client's list, ready to go on.
  EXPECT_NE(shocks->GetShockClient(0)->m_pShockHead, nullptr);
  PXD::CMsg running(PXD::iMsgSetRunningMode);
  shocks->HandleEvents(running);
  // The clock reads the same 100 ms as during the pause, so the effect goes on where it was and
  // still ends at 500.
  EXPECT_TRUE(TickAt(100));
  EXPECT_FALSE(TickAt(500));
  // A resume without a pause drives the count below 0; the bit stays clear.
  shocks->PauseShockClient(1, false);
  EXPECT_EQ(shocks->GetShockClient(1)->m_iPauseCount, -1);
  // The paused bit follows from the count being above 0, so at -1 the client is not held back.
  EXPECT_EQ(shocks->GetShockClient(1)->m_active & ShockManager::ShockClient::kPaused, 0u);
}

TEST_F(Shocks, ADisabledClientKeepsItsEffectsSilent) {
  Add({"Buzz", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{50, 0, 1}}});
  shocks->EnableShockClient(1, 0);
  ASSERT_TRUE(shocks->PlayShockProfile(1, "Buzz"));
  EXPECT_FALSE(TickAt(0, 1));
  EXPECT_FALSE(TickAt(100, 1));
  // The profile's end at 50 ms has passed, yet the effect remains: a disabled client does not
  // advance its effects, while a muted one does. StopClient is what removes it.
  EXPECT_NE(shocks->GetShockClient(1)->m_pShockHead, nullptr);
  shocks->StopClient(1);
  EXPECT_EQ(shocks->GetShockClient(1)->m_pShockHead, nullptr);
}

TEST_F(Shocks, RemovingAProfileDropsItsEffectsAndTheNewestOfAHashWins) {
  const ShockResource* first = Add({"Twin", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{900, 0, 1}}});
  // The folder, extension and case drop out, so this profile has the same hash as the first. Both
  // stay registered, and a lookup finds the one added last.
  const ShockResource* second = Add({"dir/twin.shk", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{900, 0, 1}}});
  EXPECT_EQ(shocks->GetShockResource("Twin"), second);
  shocks->PlayShockProfile(0, "Twin");
  // Effects playing the removed profile end with it; they do not carry on with the older twin,
  // though lookups now find that one.
  shocks->RemoveShockResource(second);
  EXPECT_EQ(shocks->GetShockClient(0)->m_pShockHead, nullptr);
  EXPECT_EQ(shocks->GetShockResource("Twin"), first);
  EXPECT_FALSE(TickAt(0));
}

// Binding needs neither a remote nor a shock manager, so this is a plain test without the fixture.
TEST(ShockResourceTest, DamagedProfilesAreRefusedAndStrayMotorsIgnored) {
  struct Case {
    const char* what;
    ShockProfileContents contents;
    int cut;  // bytes removed from the end
  };
  ShockProfileContents v2{"A", {ShockCommandDesc{}}};
  v2.version = 2;
  ShockProfileContents over{"A", {ShockCommandDesc{}}};
  // The header claims two commands while the data holds one.
  over.countOverride = 2;
  ShockProfileContents negative{"A", {}};
  // As a signed 16-bit count this is -1, which must be refused as negative and not slip past the
  // check of the size.
  negative.countOverride = 0xFFFF;
  // The last case has no commands, so cutting 4 bytes off the end cuts into the header itself.
  const Case cases[] = {{"version 2", v2, 0}, {"count past the size", over, 0}, {"negative count", negative, 0},
                        {"short header", ShockProfileContents{"A", {}}, 4}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = WriteShockProfile(c.contents);
    bytes.resize(bytes.size() - static_cast<std::size_t>(c.cut));
    Image image(bytes);
    // Cleared for each case, so a refusal without a reason shows up.
    const char* error = nullptr;
    EXPECT_EQ(image.Bind(&error), nullptr) << c.what;
    EXPECT_NE(error, nullptr) << c.what;
  }
  // Motor ids are not checked when a profile is bound, and 5 is read back as stored. They are
  // sorted out when the profile plays, as the next test shows.
  Image good(WriteShockProfile({"A", {ShockCommandDesc{0, 5, 1}, ShockCommandDesc{0, -1, 1}}}));
  const ShockResource* profile = good.Bind();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->GetCommandCount(), 2);
  EXPECT_EQ(profile->GetCommand(0).m_iMotorId, 5);
}

TEST_F(Shocks, MotorIdsOutsideTheThreeMotorsAreIgnored) {
  // The stray commands ask for nothing, but their times still count: the effect lasts until the
  // last command at 400 ms and then ends like any other.
  Add({"Stray", {ShockCommandDesc{0, 5, 1}, ShockCommandDesc{0, -3, 1}, ShockCommandDesc{400, 9, 1}}});
  shocks->PlayShockProfile(0, "Stray");
  EXPECT_FALSE(TickAt(0));
  EXPECT_FALSE(TickAt(400));
  EXPECT_EQ(shocks->GetShockClient(0)->m_pShockHead, nullptr);
}

// The placed behaviour: made by the class factory from a packet, it plays its
// profile on port 0 each time its trigger message is sent, and a packet that
// names another trigger moves its link there.
TEST_F(Shocks, PlacedBehaviourPlaysItsProfileOnItsTriggerMessage) {
  using TULM::Modules::PlayShockProfile;
  Add({"Thump", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{200, 0, 1}}});
  // The factory finds the class by the id in the packet, so it has to be registered before
  // MakeNew.
  PXD::CClassFactory::RegisterClass(PlayShockProfile::kClassId, "PlayShockProfile", &PlayShockProfile::MakeNew,
                                    sizeof(PlayShockProfile));
  // Text 0 is the trigger message and text 1 the profile. "shocks/THUMP.shk" hashes like "thump",
  // so it finds the profile added above.
  const auto bytes = quillmoor::writers::ChunkedPacketWriter("PlayShockProfile")
                         .InstanceId({1, 2, 3, 4})
                         .Section("PlayShockProfile")
                         .Text(0, "iMsgDoorSlam")
                         .Text(1, "shocks/THUMP.shk")
                         .Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  // The factory's result becomes a Base pointer first and is then cast down, which holds because
  // the packet names this class.
  auto* behaviour = static_cast<PlayShockProfile*>(
      TULM::Framework::Base::SafeCastToBasePtr(PXD::CClassFactory::MakeNew(packet.GetIdOfClassToCreate(), packet)));
  ASSERT_NE(behaviour, nullptr);
  EXPECT_STREQ(behaviour->GetShockName(), "shocks/THUMP.shk");
  EXPECT_EQ(behaviour->GetShockHash(), ShockResource::HashName("thump"));

  PXD::CEventId slam, other;
  // Registering a name the behaviour already uses gives the test the id of that same message.
  PXD::CEventHandler::RegisterMsg(slam, "iMsgDoorSlam");
  PXD::CEventHandler::RegisterMsg(other, "iMsgBellRing");
  // SendMsg tells whether anyone received the message, and nobody is linked to this one yet.
  EXPECT_FALSE(PXD::SendMsg(other));
  EXPECT_EQ(shocks->GetShockClient(0)->m_pShockHead, nullptr);
  EXPECT_TRUE(PXD::SendMsg(slam));
  EXPECT_NE(shocks->GetShockClient(0)->m_pShockHead, nullptr);
  // The behaviour plays on port 0 only.
  EXPECT_EQ(shocks->GetShockClient(1)->m_pShockHead, nullptr);
  EXPECT_TRUE(TickAt(0));
  EXPECT_FALSE(TickAt(200));

  // Another packet names another trigger: the old message no longer plays.
  const auto retarget = quillmoor::writers::ChunkedPacketWriter("PlayShockProfile")
                            .Section("PlayShockProfile")
                            .Text(0, "iMsgBellRing")
                            .Finish();
  PXD::CAttributePacket second;
  ASSERT_TRUE(second.Bind(retarget.data(), retarget.size()));
  // This packet has no profile name, so the behaviour keeps "Thump" and only its trigger changes,
  // as the sends below show.
  behaviour->HandleAttributes(second);
  EXPECT_FALSE(PXD::SendMsg(slam));
  EXPECT_TRUE(PXD::SendMsg(other));
  EXPECT_NE(shocks->GetShockClient(0)->m_pShockHead, nullptr);
  // Clears the effect just started, so that the check for an empty list further down speaks for
  // the next packet alone.
  shocks->EndAllShock();

  // A profile name that hashes to nothing plays nothing.
  const auto unnamed = quillmoor::writers::ChunkedPacketWriter("PlayShockProfile")
                           .Section("PlayShockProfile")
                           .Text(1, "")
                           .Finish();
  PXD::CAttributePacket third;
  ASSERT_TRUE(third.Bind(unnamed.data(), unnamed.size()));
  behaviour->HandleAttributes(third);
  EXPECT_EQ(behaviour->GetShockHash(), 0u);
  // The third packet leaves the trigger alone, so the message still arrives and the send succeeds;
  // with a hash of 0 no profile is found and no effect starts.
  EXPECT_TRUE(PXD::SendMsg(other));
  EXPECT_EQ(shocks->GetShockClient(0)->m_pShockHead, nullptr);

  // Deleting the behaviour removes its link, so the next send finds no receiver. It goes before
  // its messages and its class are unregistered.
  delete behaviour;
  EXPECT_FALSE(PXD::SendMsg(other));
  PXD::CEventHandler::UnRegisterMsg(slam);
  PXD::CEventHandler::UnRegisterMsg(other);
  PXD::CClassFactory::UnRegisterClass(PlayShockProfile::kClassId);
}

// The "SHK" handler: a version 1 profile loads in place from a resident
// stream and joins the shock manager; another version is refused and left
// unregistered; unloading takes the profile out again.
TEST_F(Shocks, TheResourceHandlerRegistersGoodProfilesAndUnloadsThem) {
  // The handler is not handed the shock manager, yet what it loads appears in the fixture's one.
  // It shares the fixture's allocator, so a block it leaves behind is noticed at tear-down.
  TULM::Modules::ShockProfileManager handler(&alloc);
  // Loads the way the resource system would, from a stream over the bytes. They are taken by
  // reference because the loaded profile lies inside them, so the caller's vector has to outlive
  // it. The id and the stream are locals, good only for the duration of the call.
  auto load = [&](restest::Bytes& bytes) {
    ZwStream stream = restest::MemoryStream(bytes);
    const TULM::Common::guid128_t id{1, 2, 3, 4};
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pGUID = &id;
    info.m_typeID = TULM::Common::HashString_SDBM("SHK");
    info.m_pTypeName = "SHK";
    info.m_pStream = &stream;
    info.m_dataSize = static_cast<std::uint32_t>(bytes.size());
    info.m_flags = PXD::CResourceHandler::CResourceLoadInfo::kFlagResident;
    void* object = handler.LoadResource(info);
    EXPECT_FALSE(info.HoldsData());  // used in place
    return object;
  };
  restest::Bytes good = WriteShockProfile({"fx/Rumble.shk", {ShockCommandDesc{0, 2, 1}, ShockCommandDesc{100, 2, 1}}});
  ShockProfileContents v2{"Old", {ShockCommandDesc{0, 0, 1}}};
  v2.version = 2;
  restest::Bytes old = WriteShockProfile(v2);
  void* loaded = load(good);
  ASSERT_NE(loaded, nullptr);
  // The object returned is the registered profile itself, found by the bare name from
  // "fx/Rumble.shk".
  EXPECT_EQ(shocks->GetShockResource("rumble"), loaded);
  EXPECT_EQ(load(old), nullptr);
  EXPECT_EQ(shocks->GetShockResource("Old"), nullptr);

  ASSERT_TRUE(shocks->PlayShockProfile(0, "Rumble"));
  EXPECT_TRUE(TickAt(0));
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  // Unloading takes the pointer that LoadResource returned.
  unload.m_pData = loaded;
  handler.UnloadResource(unload);
  EXPECT_EQ(shocks->GetShockResource("rumble"), nullptr);
  EXPECT_EQ(shocks->GetShockClient(0)->m_pShockHead, nullptr);  // its effect went with it
  // The profile runs to 100 ms, so at 50 it would still rumble had its effect survived.
  EXPECT_FALSE(TickAt(50));
}

}  // namespace

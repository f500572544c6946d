/*
 * Drives the controller manager with hand-made frames and event configurations and checks which
 * events it reports. A configuration is written to bytes, bound in place, registered under its
 * name and pushed on a port; each frame then feeds buttons and stick to that port, and events are
 * asked for by the hash of their name. Because configurations are used where they lie, their bytes
 * must outlive the manager or be unloaded as resources first. Further tests cover the resource
 * route from an id to a configuration name, images that must be refused, and the stick filters,
 * which need no manager instance.
 */
#include "framework/toolkits/controller_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/resource_manager.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "writers/controller_event_writer.h"

namespace {

using TULM::Framework::Controller_Info;
using TULM::Modules::ControllerEventConfig;
using TULM::Modules::ControllerManager;
using quillmoor::writers::CecContents;
using quillmoor::writers::CecEvent;
using quillmoor::writers::CecPattern;
using quillmoor::writers::WriteControllerEventConfig;

constexpr std::uint16_t kA = 0x0020;
constexpr std::uint32_t kFrameMs = 33;
// 24 plus the number of a direction, counted clockwise from 1 for up as in the weak stick codes: 7
// is left and 3 is right. The sequence test meets them with full deflection, codes 15 and 11.
constexpr std::uint8_t kLeftAny = 24 + 7;
constexpr std::uint8_t kRightAny = 24 + 3;

std::uint32_t H(const char* name) { return TULM::Common::HashString_SDBM(name); }

// A loaded image: the bytes, kept 16-aligned, bound in place.
struct Image {
  // Rounds up to whole blocks and adds one, so even empty data has storage: 87 bytes take 6 + 1
  // blocks. `size` keeps the true length, so the padding does not count as part of the image.
  explicit Image(const std::vector<std::uint8_t>& data) : bytes((data.size() + 15) / 16 + 1) {
    std::memcpy(bytes.data(), data.data(), data.size());
    size = data.size();
  }
  ControllerEventConfig* Bind(const char** error = nullptr) { return ControllerEventConfig::Bind(bytes.data(), size, error); }
  struct alignas(16) Block {
    unsigned char b[16];
  };
  std::vector<Block> bytes;
  std::size_t size;
};

class ControllerEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    // Closing first drops whatever an earlier test left open, so each test starts from fresh logic
    // state.
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    manager = new ControllerManager(&alloc, ControllerManager::ControllerTuneVars{}, 128);
  }
  void TearDown() override {
    // The manager must be gone before the allocator is checked, since what it still holds would
    // count as live. The images are fixture members and outlive it.
    delete manager;
    PXD::MainLoop::Logic::Close();
    EXPECT_TRUE(alloc.live.empty());
  }
  ControllerEventConfig* Add(const CecContents& contents) {
    // The manager is handed a pointer into these bytes, so the image is kept in the fixture for
    // the rest of the test.
    images.emplace_back(new Image(WriteControllerEventConfig(contents)));
    ControllerEventConfig* config = images.back()->Bind();
    EXPECT_NE(config, nullptr);
    EXPECT_TRUE(manager->AddConfigResource(config));
    return config;
  }
  // Feeds one port a single frame of 33 ms. Hold times add up over calls, so n calls with the same
  // button make it held for n * 33 ms.
  void Frame(std::uint32_t port, std::uint16_t buttons, float lx = 0.0f, float ly = 0.0f) {
    Controller_Info record{};
    record.controllerEnabled = true;
    record.digitalButtons = buttons;
    record.leftStick = {lx, ly};
    manager->UpdatePort(port, &record, kFrameMs);
  }

  sm_test::CountingAllocator alloc;
  ControllerManager* manager = nullptr;
  std::vector<std::unique_ptr<Image>> images;
};

TEST_F(ControllerEvents, StickCodesFollowDirectionAndStrength) {
  struct Case {
    float x, y;
    std::uint8_t code;
  };
  // Scaled so that the diagonal (d, d) has length 0.95, as strong as the straight full
  // deflections.
  const float d = 0.95f * std::sqrt(0.5f);
  // y points down on the records: "up" is negative.
  const Case cases[] = {{0.0f, -0.95f, 9}, {0.0f, -0.5f, 1}, {d, -d, 10}, {0.95f, 0.0f, 11},
                        {0.0f, 0.95f, 13}, {-0.95f, 0.0f, 15}, {-0.5f, 0.0f, 7}, {0.1f, 0.1f, 0},
                        {-d, -d, 16}, {3.0f, 0.0f, 11}};
  for (const Case& c : cases) {
    // Fresh data for each case keeps the previous direction from having a say. At a length of 0.95
    // the code is 8 above the weak one for the same direction (9 and 1 for up), (0.1, 0.1) is too
    // short and gives 0, and an x of 3.0 is limited to length 1.
    ControllerManager::ControllerManagerStickData sd{};
    manager->ProcessOneStick(sd, c.x, c.y);
    EXPECT_EQ(sd.lastFrameDir, c.code) << c.x << ", " << c.y;
    EXPECT_EQ(sd.dirMin, c.code);  // accepted at once while minor variants count
    EXPECT_LE(sd.length, 1.0f);
  }
}

TEST_F(ControllerEvents, IgnoringMinorVariantsAcceptsADirectionInItsThirdFrame) {
  ControllerManager::ControllerManagerStickData sd{};
  sd.ignoreMinorVariants = 1;
  std::vector<int> ticks;
  for (int i = 0; i < 3; ++i) {
    manager->ProcessOneStick(sd, 0.0f, -0.95f);
    // The count of frames still to wait runs 2, 1, 0, and dirMin takes the new direction when it
    // reaches 0.
    ticks.push_back(sd.validDirTicks);
    EXPECT_EQ(sd.dirMin, i < 2 ? 0 : 9);
  }
  EXPECT_EQ(ticks, (std::vector<int>{2, 1, 0}));
  // Two frames of another direction are never accepted.
  manager->ProcessOneStick(sd, 0.95f, 0.0f);
  manager->ProcessOneStick(sd, 0.95f, 0.0f);
  // Up returns before right has had its third frame, so the accepted direction is still 9.
  manager->ProcessOneStick(sd, 0.0f, -0.95f);
  EXPECT_EQ(sd.dirMin, 9);
}

TEST_F(ControllerEvents, DurationWindowsOfAHeldButton) {
  // The fifth and sixth numbers of a pattern bound the hold time in milliseconds, and -1 leaves
  // the end open. Jump needs 100, so it starts at 132 and not at 99; Tap ends at 40, so only 33
  // fits; Never allows 0 at most, which the first frame already exceeds.
  Add({"OnFoot", "", {CecEvent{"Jump", 0, "move", {CecPattern{33, 33, 33, 33, 100, -1, kA, 0}}},
                      CecEvent{"Never", 0, "move", {CecPattern{33, 33, 33, 33, 0, 0, kA, 0}}},
                      CecEvent{"Tap", 0, "move", {CecPattern{33, 33, 33, 33, 0, 40, kA, 0}}}}});
  EXPECT_FALSE(manager->IsEventHappening(0, H("Jump")));  // nothing pushed
  ASSERT_TRUE(manager->PushConfiguration(0, "OnFoot", false));
  // An unregistered name and a null name are both refused, and OnFoot stays in force for the
  // frames below.
  EXPECT_FALSE(manager->PushConfiguration(0, "Unknown", false));
  EXPECT_FALSE(manager->PushConfiguration(0, nullptr, false));
  std::vector<bool> jump, tap;
  for (int i = 0; i < 5; ++i) {
    Frame(0, kA);
    jump.push_back(manager->IsEventHappening(0, H("Jump")));
    tap.push_back(manager->IsEventHappening(0, H("Tap")));
    EXPECT_FALSE(manager->IsEventHappening(0, H("Never")));
  }
  // 33, 66, 99, 132, 165 ms held.
  EXPECT_EQ(jump, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(tap, (std::vector<bool>{true, false, false, false, false}));
  EXPECT_FALSE(manager->IsEventHappening(0, H("Unknown")));
}

TEST_F(ControllerEvents, SequencesMatchInOrderOnly) {
  CecPattern left{kLeftAny, kLeftAny, 33, 33, 0, -1, 0, 0xFFFF};
  CecPattern right{kRightAny, kRightAny, 33, 33, 0, -1, 0, 0xFFFF};
  Add({"Moves", "", {CecEvent{"LeftRight", 0, "", {left, right}}}});
  ASSERT_TRUE(manager->PushConfiguration(0, "Moves", false));
  ASSERT_TRUE(manager->PushConfiguration(1, "Moves", false));
  // Holding left completes only the first step. The event needs right to follow it, which the next
  // frame supplies.
  for (int i = 0; i < 3; ++i) Frame(0, 0, -1.0f, 0.0f);
  EXPECT_FALSE(manager->IsEventHappening(0, H("LeftRight")));
  Frame(0, 0, 1.0f, 0.0f);
  EXPECT_TRUE(manager->IsEventHappening(0, H("LeftRight")));
  EXPECT_TRUE(manager->IsEventJustTriggered(0, H("LeftRight")));
  Frame(0, 0, 1.0f, 0.0f);
  EXPECT_TRUE(manager->IsEventHappening(0, H("LeftRight")));
  EXPECT_FALSE(manager->IsEventJustTriggered(0, H("LeftRight")));  // one frame only

  // Port 1 has a history of its own and gets the same directions in reverse, so the order alone
  // makes the difference.
  for (int i = 0; i < 3; ++i) Frame(1, 0, 1.0f, 0.0f);
  Frame(1, 0, -1.0f, 0.0f);
  EXPECT_FALSE(manager->IsEventHappening(1, H("LeftRight")));
}

TEST_F(ControllerEvents, PortRulesAndPersistentLevels) {
  Add({"Menu", "", {CecEvent{"Select", 0, "", {CecPattern{33, 33, 33, 33, 0, -1, kA, 0}}}}});
  Add({"Popup", "", {CecEvent{"Close", 0, "", {CecPattern{33, 33, 33, 33, 0, -1, kA, 0}}}}});
  for (std::uint32_t p = 0; p < 4; ++p) ASSERT_TRUE(manager->PushConfiguration(p, "Menu", false));
  for (std::uint32_t p = 0; p < 4; ++p) Frame(p, p == 2 ? kA : 0);
  // With A down on port 2 alone, only the any-port question holds. The two-port one needs a second
  // port, and the all-port one needs all four.
  EXPECT_TRUE(manager->IsEventHappening(ControllerManager::kAnyPort, H("Select")));
  EXPECT_FALSE(manager->IsEventHappening(ControllerManager::kAllPorts, H("Select")));
  EXPECT_FALSE(manager->IsEventHappening(ControllerManager::kTwoPorts, H("Select")));
  // 6 is neither one of the four ports nor one of the special selectors, and the answer is simply
  // false.
  EXPECT_FALSE(manager->IsEventHappening(6, H("Select")));
  for (std::uint32_t p = 0; p < 4; ++p) Frame(p, p >= 2 ? kA : 0);
  EXPECT_TRUE(manager->IsEventHappening(ControllerManager::kTwoPorts, H("Select")));
  for (std::uint32_t p = 0; p < 4; ++p) Frame(p, kA);
  EXPECT_TRUE(manager->IsEventHappening(ControllerManager::kAllPorts, H("Select")));

  // Port 3 holds A on; a popup is pushed over a persistent level and popped.
  ASSERT_FALSE(manager->IsEventJustTriggered(3, H("Select")));
  // The true argument keeps the state of the level beneath, so that popping can bring it back.
  ASSERT_TRUE(manager->PushConfiguration(3, "Popup", true));
  EXPECT_FALSE(manager->IsEventHappening(3, H("Select")));  // not in the top configuration
  Frame(3, kA);
  // A has been down since before the push, yet the new level counts its match as just triggered.
  EXPECT_TRUE(manager->IsEventJustTriggered(3, H("Close")));
  manager->PopConfiguration(3);
  EXPECT_TRUE(manager->IsEventHappening(3, H("Select")));     // matched again at once
  EXPECT_FALSE(manager->IsEventJustTriggered(3, H("Select")));  // as before the push
  // Without the persistent mark the level starts afresh.
  ASSERT_TRUE(manager->PushConfiguration(2, "Popup", false));
  // The same steps with false: after the pop Select is not happening until another frame is fed,
  // and that frame counts as a new trigger.
  Frame(2, kA);
  manager->PopConfiguration(2);
  EXPECT_FALSE(manager->IsEventHappening(2, H("Select")));
  Frame(2, kA);
  EXPECT_TRUE(manager->IsEventJustTriggered(2, H("Select")));
}

TEST_F(ControllerEvents, TheGestureHookIsAskedOncePerDescription) {
  // The callback captures nothing, so it records into a static, which is cleared in case the test
  // runs more than once in a process.
  static std::vector<std::uint32_t> asked;
  asked.clear();
  Add({"Gest", "", {CecEvent{"Swing", 0, "", {CecPattern{33, 33, 33, 33, 0, -1, kA, 0}}},
                    CecEvent{"NoHook", 0xFFFFFFFF, "", {CecPattern{33, 33, 33, 33, 0, -1, kA, 0}}}}});
  manager->SetGestureCallback([](std::uint32_t hash) {
    asked.push_back(hash);
    return hash == TULM::Common::HashString_SDBM("Swing");
  });
  ASSERT_TRUE(manager->PushConfiguration(0, "Gest", false));
  // No button is down, so Swing can only come from the hook's answer. The event with hash
  // 0xFFFFFFFF is not put to the hook, and asking for Swing afterwards does not call it again.
  Frame(0, 0);
  EXPECT_TRUE(manager->IsEventHappening(0, H("Swing")));
  EXPECT_FALSE(manager->IsEventHappening(0, 0xFFFFFFFF));
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{H("Swing")}));
}

TEST_F(ControllerEvents, DamagedImagesAreRefused) {
  const CecEvent one{"E", 0, "", {CecPattern{}}};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  CecContents longSeq{"L", "", {one}};
  // The overrides put a false length or count into an image that is otherwise well formed, so each
  // case has one reason to be refused.
  longSeq.events[0].lengthOverride = 8;
  CecContents zeroSeq{"Z", "", {one}};
  zeroSeq.events[0].lengthOverride = 0;
  CecContents tooMany{"M", "", {one}};
  // The image claims two events but carries one, so reading the second would run past its end.
  tooMany.countOverride = 2;
  std::vector<std::uint8_t> shortImage = WriteControllerEventConfig({"S", "", {}});
  shortImage.resize(87);
  const Case cases[] = {{"87 bytes", shortImage},
                        {"sequence of 8", WriteControllerEventConfig(longSeq)},
                        {"sequence of 0", WriteControllerEventConfig(zeroSeq)},
                        {"count past the size", WriteControllerEventConfig(tooMany)}};
  for (const Case& c : cases) {
    Image image(c.bytes);
    const char* error = nullptr;
    EXPECT_EQ(image.Bind(&error), nullptr) << c.what;
    EXPECT_NE(error, nullptr) << c.what;
  }
  // A sound image is bound: version, count and terminated names.
  CecContents good{"AVeryLongConfigurationNameOfMoreThan32Chars", "", {one, one}};
  Image image(WriteControllerEventConfig(good));
  ControllerEventConfig* config = image.Bind();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->GetNumEvents(), 2u);
  EXPECT_EQ(config->m_EventConfigVersion, 1);
  EXPECT_EQ(std::strlen(config->m_ConfigName), 32u);
}

TEST_F(ControllerEvents, MasksFollowTheConfigurationAndANinthPushIsRefused) {
  delete manager;
  // The last argument is now 4, fewer than the ten events of the configuration, and all ten must
  // still be tracked. TearDown deletes this replacement.
  manager = new ControllerManager(&alloc, ControllerManager::ControllerTuneVars{}, 4);
  CecContents big{"Big", "", {}};
  for (int i = 0; i < 10; ++i)
    big.events.push_back(CecEvent{"Ev" + std::to_string(i), 0, "", {CecPattern{33, 33, 33, 33, 0, -1, kA, 0}}});
  ControllerEventConfig* config = Add(big);
  // Each push of the same configuration takes a level and a reference. Eight levels fit on a port;
  // the refused ninth must not add a reference, or the eight pops below would not bring the count
  // back to 0.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(manager->PushConfiguration(0, "Big", false));
  EXPECT_FALSE(manager->PushConfiguration(0, "Big", false));
  EXPECT_EQ(config->m_ReferenceCount, 8);
  Frame(0, kA);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(manager->IsEventHappening(0, H(("Ev" + std::to_string(i)).c_str()))) << i;
  for (int i = 0; i < 8; ++i) manager->PopConfiguration(0);
  EXPECT_EQ(config->m_ReferenceCount, 0);
  EXPECT_FALSE(manager->IsEventHappening(0, H("Ev0")));
}

// Hands out a word of its own for every "OTHER" asset.
struct OtherHandler : PXD::CResourceHandler {
  OtherHandler() { AddHandledResourceType("OTHER", 0, 0); }
  void* LoadResource(CResourceLoadInfo&) override { return &word; }
  // The data handed out is a member of the handler, so there is nothing to free. The handler must
  // outlive its resources.
  void UnloadResource(CResourceUnloadInfo&) override {}
  std::uint32_t word = 0;
};

TEST_F(ControllerEvents, ConfigurationNamesAreFoundByTheirResourceId) {
  PXD::CResourceManager::Open();
  // While this object lives, loading a CEC resource also registers its configuration with the
  // manager, so the test does not call Add.
  auto data = std::make_unique<TULM::Modules::ControllerDataManager>(&alloc);
  auto other = std::make_unique<OtherHandler>();
  restest::Bytes image = WriteControllerEventConfig({"OnFoot", "", {CecEvent{"Jump", 0, "", {CecPattern{}}}}});
  restest::Bytes otherBytes(16, 0);
  // The second id differs from the first in its first word only, so a match has to compare the
  // whole id.
  const TULM::Common::guid128_t config{0xCEC, 1, 2, 3}, notAConfig{0x07, 1, 2, 3}, unknown{9, 9, 9, 9};
  ZwStream s = restest::MemoryStream(image), t = restest::MemoryStream(otherBytes);
  PXD::CResource* loaded = PXD::CResourceManager::LoadResource("onfoot", &config, H("CEC"), &s,
                                                               static_cast<std::uint32_t>(image.size()));
  PXD::CResource* plain = PXD::CResourceManager::LoadResource("other", &notAConfig, H("OTHER"), &t, 16);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(plain, nullptr);
  const char* name = manager->GetConfigNameFromPXDGUID(&config);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "OnFoot");
  EXPECT_TRUE(manager->PushConfiguration(1, name, false)) << "the name pushes the configuration";
  manager->PopConfiguration(1);
  EXPECT_EQ(manager->GetConfigNameFromPXDGUID(&notAConfig), nullptr) << "a resource of another type";
  EXPECT_EQ(manager->GetConfigNameFromPXDGUID(&unknown), nullptr);
  EXPECT_EQ(manager->GetConfigNameFromPXDGUID(nullptr), nullptr);
  // Resources go first, then the handlers that loaded them, then the resource manager, because
  // unloading needs the handler and the handlers need the resource manager.
  PXD::CResourceManager::UnloadResource(loaded);
  PXD::CResourceManager::UnloadResource(plain);
  EXPECT_EQ(manager->GetConfigNameFromPXDGUID(&config), nullptr) << "gone with its resource";
  other.reset();
  data.reset();
  PXD::CResourceManager::Close();
}

// Two configurations under one name: the first loaded keeps the name; the
// second stays a resource, its id still names the kept one (which its
// owner pushes), and unloading it leaves the kept one in place.
TEST_F(ControllerEvents, ASecondConfigurationOfATakenNameGoesByTheKeptOne) {
  PXD::CResourceManager::Open();
  auto data = std::make_unique<TULM::Modules::ControllerDataManager>(&alloc);
  // Both images use the name Drive but hold different events, so the event that fires tells which
  // one was pushed. A single frame of 33 ms lies inside their 0 to 40 window.
  restest::Bytes first = WriteControllerEventConfig({"Drive", "", {CecEvent{"Go", 0, "", {CecPattern{33, 33, 33, 33, 0, 40, kA, 0}}}}});
  restest::Bytes second = WriteControllerEventConfig({"Drive", "", {CecEvent{"Stop", 0, "", {CecPattern{33, 33, 33, 33, 0, 40, kA, 0}}}}});
  const TULM::Common::guid128_t firstId{0xCEC, 1, 1, 1}, secondId{0xCEC, 2, 2, 2};
  ZwStream s = restest::MemoryStream(first), t = restest::MemoryStream(second);
  PXD::CResource* kept = PXD::CResourceManager::LoadResource("first", &firstId, H("CEC"), &s,
                                                             static_cast<std::uint32_t>(first.size()));
  PXD::CResource* left = PXD::CResourceManager::LoadResource("second", &secondId, H("CEC"), &t,
                                                             static_cast<std::uint32_t>(second.size()));
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(manager->GetConfig(H("Drive")), kept->m_pResData) << "the first keeps the name";
  const char* name = manager->GetConfigNameFromPXDGUID(&secondId);
  ASSERT_NE(name, nullptr) << "the second's id still names a configuration";
  EXPECT_STREQ(name, "Drive");
  ASSERT_TRUE(manager->PushConfiguration(0, name, false));
  Frame(0, kA);
  EXPECT_TRUE(manager->IsEventHappening(0, H("Go"))) << "the kept one is pushed";
  EXPECT_FALSE(manager->IsEventHappening(0, H("Stop")));
  manager->PopConfiguration(0);
  PXD::CResourceManager::UnloadResource(left);
  EXPECT_EQ(manager->GetConfig(H("Drive")), kept->m_pResData) << "unloading the second leaves the first";
  // The name Drive is still registered at this point, but an id names a configuration only while
  // its own resource is loaded.
  EXPECT_EQ(manager->GetConfigNameFromPXDGUID(&secondId), nullptr);
  PXD::CResourceManager::UnloadResource(kept);
  EXPECT_EQ(manager->GetConfig(H("Drive")), nullptr);
  data.reset();
  PXD::CResourceManager::Close();
}

TEST(ControllerFilters, LiveZoneAndResponseCurve) {
  float x = 0.2f, y = 0.0f;
  ControllerManager::MapToLiveZone(x, y, 0.29f);
  EXPECT_EQ(x, 0.0f);
  x = 0.0f;
  y = 1.0f;
  ControllerManager::MapToLiveZone(x, y, 0.29f);
  EXPECT_FLOAT_EQ(y, 1.0f);
  // What lies beyond the dead zone is stretched back to the full range and keeps its sign: (0.645
  // - 0.29) / (1 - 0.29) = 0.5.
  EXPECT_FLOAT_EQ(ControllerManager::MapToSingleLiveZone(-0.645f, 0.29f), -0.5f);
  EXPECT_EQ(ControllerManager::MapToSingleLiveZone(0.1f, 0.29f), 0.0f);
  // -1 takes the manager's dead zone (0.29 by default): a centred stick
  // stays centred, a full one stays full.
  EXPECT_EQ(ControllerManager::MapToSingleLiveZone(0.0f, -1.0f), 0.0f);
  EXPECT_EQ(ControllerManager::MapToSingleLiveZone(0.2f, -1.0f), 0.0f);
  EXPECT_FLOAT_EQ(ControllerManager::MapToSingleLiveZone(-1.0f, -1.0f), -1.0f);
  x = 0.5f;
  y = 0.0f;
  // Blends a linear part with a power curve by weight 0.1 and exponent 2: 0.1 * 0.5 + 0.9 * 0.25 =
  // 0.275. Small deflections become finer while a full one stays 1.
  ControllerManager::MapStickDir(x, y, 0.1f, 2.0f);
  EXPECT_FLOAT_EQ(x, 0.1f * 0.5f + 0.9f * 0.25f);
  EXPECT_EQ(ControllerManager::GetButtonMask(ControllerManager::BUTTON_START), 0x1000);
  // An index of 16 has no button and gives an empty mask.
  EXPECT_EQ(ControllerManager::GetButtonMask(16), 0);
}

}  // namespace

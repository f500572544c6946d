// The pressure and bribe meter tutorials over the controller's element tree:
// the HUD stripped down in their activation steps, the meters filled (by a
// rate a tick, or over a time of real frame time, also on paused ticks), and
// everything given back on deactivation or destruction, parts that were
// already hidden staying hidden.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "hud_test_support.h"
#include "modules/hud/bribe_meter_tutorial.h"
#include "modules/hud/pressure_meter_tutorial.h"
#include "writers/attribute_packet_writer.h"
#include "writers/qmhud_layout_writer.h"

#include "../player/player_test_support.h"

namespace {

using hudtest::Box;
using hudtest::Drawn;
using hudtest::Meter;
using hudtest::Rect;
using TULM::Modules::BribeMeterTutorial;
using TULM::Modules::PressureMeterTutorial;
using TULM::Modules::Qmhud;
using TULM::Modules::HUD::HUDMeterElement;
namespace W = quillmoor::writers;
namespace M = TULM::Modules;

// Adds to the normal group the parts the tutorials hide, show or fill and which the controller's
// basic tree lacks.
W::HudElementDesc TutorialTree() {
  W::HudElementDesc root = hudtest::ControllerTree();
  // Steps through qmhud_root to normal_HUD. The reference stays valid during the appends because
  // they grow this group's own child list, not the lists that hold the group.
  W::HudElementDesc& normal = root.children[0].children[0];
  normal.children.push_back(W::HudGroup("hudcontrol_playerhealth"));
  normal.children.push_back(W::HudGroup("hudcontrol_csa"));
  normal.children.push_back(W::HudGroup(
      "targetPressureMeter", {Meter("targetPressureMeterLow"), Meter("targetPressureMeterMed"),
                              Meter("targetPressureMeterHigh"), Rect("targetPressureMeterThresholdLow"),
                              Rect("targetPressureMeterThresholdHigh")}));
  // A maximum of 80 makes a full target health meter read 80, which cannot be confused with the
  // default of 100.
  normal.children.push_back(W::HudGroup("targetHealthContainer", {Meter("targetHealthMeter", 80)}));
  normal.children.push_back(Box("targetName"));
  // The maximum of 30 differs from the 100 the bribe tutorial sets, so a test can see whether the
  // old maximum came back.
  normal.children.push_back(Meter("pursuit_meter", 30));
  normal.children.push_back(Rect("pursuit_background"));
  return root;
}

class MeterTutorials : public hudtest::HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    Load(TutorialTree());
    hud->Show();
    // Half a second of real time passes per tick, so the default three-second bribe fill takes six
    // ticks. The pressure fill counts ticks instead and does not depend on this.
    TULM::Time::g_frameTimeSec = 0.5f;
  }
  void TearDown() override {
    // The tutorials go first because their destruction gives back HUD state, which needs the
    // controller and its elements alive.
    pressure.reset();
    bribe.reset();
    HudWorld::TearDown();
  }
  // Builds a tutorial from an attribute packet: the callback writes the attributes, the packet is
  // bound to the finished bytes, and the object is created from it and then handed the same packet
  // to read. The class name must belong to T, since the cast from MakeNew's result is unchecked.
  template <typename T>
  std::unique_ptr<T> Make(const char* className, const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    W::ChunkedPacketWriter w(className);
    w.InstanceId({0x3E7E, 1, 0, 0}).Section(className);
    fill(w);
    // The bytes are kept for the fixture's lifetime. When the outer vector grows, the inner ones
    // are moved and their buffers keep their addresses.
    images.push_back(w.Finish());
    PXD::CAttributePacket packet;
    EXPECT_TRUE(packet.Bind(images.back().data(), images.back().size()));
    std::unique_ptr<T> object(static_cast<T*>(T::MakeNew(packet)));
    object->HandleAttributes(packet);
    return object;
  }
  // Sends the message to whatever is linked to it, unlike Frame, which calls the controller
  // directly. No clock is moved on, so the frame time stays at the value from SetUp.
  static void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(PXD::iMsgRunningTick);
  }
  static void PausedTick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(PXD::iMsgPausedTick);
  }
  static HUDMeterElement* MeterNamed(const char* name) { return HUDMeterElement::FindElement(name); }
  bool TargetingHidden() const { return (hud->m_flags & Qmhud::kFlagTargetingHidden) != 0; }

  // Packets refer to these messages by name, while the tests send them by id. They are declared
  // ahead of the tutorials and so are destroyed after them.
  msgtest::ScopedMsg activate{"iMsgTutorialActivate"}, fill{"iMsgTutorialFill"}, deactivate{"iMsgTutorialDeactivate"};
  std::vector<std::vector<std::uint8_t>> images;
  std::unique_ptr<PressureMeterTutorial> pressure;
  std::unique_ptr<BribeMeterTutorial> bribe;
};

// The pressure meter tutorial.

class PressureTutorial : public MeterTutorials {
 protected:
  void MakePressure(float current = 20.0f) {
    // The numbering is this class's own: deactivate is 1 and fill is 2, the reverse of the bribe
    // tutorial.
    pressure = Make<PressureMeterTutorial>("PressureMeterTutorial", [&](W::ChunkedPacketWriter& w) {
      w.Text(0, activate.name()).Text(1, deactivate.name()).Text(2, fill.name());
      // Fill rate and fill amount are not written, so the object keeps its own values of 3 and
      // 100, which the first test checks.
      w.Float(5, current).Float(3, 30.0f).Float(4, 80.0f);
    });
  }
};

TEST_F(PressureTutorial, ActivationStripsTheHudInThreeTicks) {
  MakePressure();
  EXPECT_EQ(pressure->m_meterFillRate, 3.0f);
  EXPECT_EQ(pressure->m_meterFillAmount, 100.0f);
  // The message links the object to both kinds of tick but leaves the targeting flag alone. The
  // first tick then hides the parts and shows the meters, and the second makes the tutorial active
  // and drops the links.
  PXD::SendMsg(activate.id());
  EXPECT_TRUE(pressure->IsLinked(PXD::iMsgRunningTick));
  EXPECT_TRUE(pressure->IsLinked(PXD::iMsgPausedTick));
  EXPECT_FALSE(TargetingHidden()) << "step 0 touches only the player";
  Tick();
  EXPECT_TRUE(TargetingHidden());
  for (const char* part : PressureMeterTutorial::kHiddenParts) EXPECT_FALSE(Visible(part)) << part;
  EXPECT_TRUE(Visible("targetPressureMeterMed"));
  EXPECT_FALSE(Visible("targetPressureMeterHigh"));
  EXPECT_EQ(MeterNamed("targetPressureMeterMed")->GetCur(), 20);
  EXPECT_EQ(MeterNamed("targetHealthMeter")->GetCur(), 80) << "the target health meter is full";
  EXPECT_TRUE(Visible("targetPressureMeterThresholdHigh"));
  EXPECT_FALSE(pressure->IsActive());
  Tick();
  EXPECT_TRUE(pressure->IsActive());
  EXPECT_FALSE(pressure->IsLinked(PXD::iMsgRunningTick));
  PXD::SendMsg(deactivate.id());
  EXPECT_FALSE(TargetingHidden());
  for (const char* part : PressureMeterTutorial::kHiddenParts) EXPECT_TRUE(Visible(part)) << part;
  EXPECT_FALSE(Visible("targetPressureMeterMed"));
  EXPECT_FALSE(pressure->IsActive());
  // The step counter is back at zero, so a later activation starts from the first step again.
  EXPECT_EQ(pressure->m_activationStepTracker, 0);
}

TEST_F(PressureTutorial, OneFillRequestFillsByThreeATickUpToTheMeterMaximum) {
  MakePressure(20.0f);
  PXD::SendMsg(fill.id());
  EXPECT_FALSE(pressure->IsFilling()) << "only while active";
  PXD::SendMsg(activate.id());
  // Two ticks complete the activation; before that a fill request has no effect.
  Tick(2);
  ASSERT_TRUE(pressure->IsActive());
  PXD::SendMsg(fill.id());
  EXPECT_EQ(pressure->m_desiredMeterAmount, 100.0f) << "limited to the medium meter's maximum";
  Tick();
  EXPECT_EQ(pressure->m_currentPressure, 23.0f);
  pressure->m_meterFillAmount = 500.0f;
  PXD::SendMsg(fill.id());
  EXPECT_EQ(pressure->m_desiredMeterAmount, 100.0f) << "a second request while filling is ignored";
  // Starts at one because a tick has already taken the pressure from 20 to 23. The limit of 100
  // keeps the loop from running for ever if the fill does not end.
  int ticks = 1;
  while (pressure->IsFilling() && ticks < 100) {
    Tick();
    ++ticks;
  }
  // After 26 steps the pressure is 20 + 78 = 98, still short of 100, so a 27th step takes it to
  // 101. The 28th tick finds the goal reached and ends the fill.
  EXPECT_GE(pressure->m_currentPressure, 100.0f);
  EXPECT_LT(pressure->m_currentPressure, 103.0f) << "overshoots by less than one step";
  EXPECT_EQ(ticks, 28) << "27 steps of 3 from 20, then the tick that ends the fill";
  EXPECT_TRUE(Visible("targetPressureMeterHigh")) << "above the high threshold";
  EXPECT_FALSE(Visible("targetPressureMeterMed"));
  // The meter holds the overshoot itself, 101, and is not cut back to its maximum of 100.
  EXPECT_EQ(MeterNamed("targetPressureMeterHigh")->GetCur(), 101);
  EXPECT_FALSE(pressure->IsLinked(PXD::iMsgRunningTick));
}

TEST_F(PressureTutorial, DeactivatingDuringTheFillStopsIt) {
  MakePressure(20.0f);
  PXD::SendMsg(activate.id());
  Tick(2);
  PXD::SendMsg(fill.id());
  // Two paused ticks add 3 each: 20, 23, 26.
  PausedTick(2);
  EXPECT_EQ(pressure->m_currentPressure, 26.0f) << "paused ticks fill too";
  PXD::SendMsg(deactivate.id());
  EXPECT_FALSE(pressure->IsLinked(PXD::iMsgRunningTick));
  // If the fill were still linked, these three ticks would take the pressure on to 35.
  Tick(3);
  EXPECT_EQ(pressure->m_currentPressure, 26.0f);
  EXPECT_FALSE(Visible("targetPressureMeterMed")) << "no meter comes back after deactivation";
}

TEST_F(PressureTutorial, DestroyedPartWayThroughActivationItGivesTheTargetingBack) {
  MakePressure();
  PXD::SendMsg(activate.id());
  Tick();
  ASSERT_TRUE(TargetingHidden());
  ASSERT_FALSE(pressure->IsActive());
  // The object is not active yet at this point, so its destruction has to undo the steps already
  // taken and cannot go by IsActive() alone.
  pressure.reset();
  EXPECT_FALSE(TargetingHidden());
  EXPECT_TRUE(Visible("hudcontrol_minimap"));
  // A link left behind would deliver this tick to a destroyed object.
  Tick();
  SUCCEED() << "nothing is left linked";
}

// The bribe meter tutorial.

class BribeTutorial : public MeterTutorials {
 protected:
  void MakeBribe(float start = 20.0f, float end = 80.0f, float seconds = 3.0f) {
    bribe = Make<BribeMeterTutorial>("BribeMeterTutorial", [&](W::ChunkedPacketWriter& w) {
      // Here fill is 1 and deactivate is 2, so the attribute lists of the two tutorials cannot be
      // swapped.
      w.Text(0, activate.name()).Text(1, fill.name()).Text(2, deactivate.name());
      w.Float(3, start).Float(4, end).Float(5, seconds).Word(6, 1);
    });
  }
};

TEST_F(BribeTutorial, TheMeterShowsHalfWayAfterHalfTheTimeAndFullAtTheEnd) {
  MakeBribe();
  // Seven differs from the tutorial's start value of 20, so the saved value can be told from the
  // one on show.
  MeterNamed("pursuit_meter")->SetCur(7);
  PXD::SendMsg(fill.id());
  EXPECT_EQ(bribe->m_state, M::BTS_INACTIVE) << "a fill outside the visible state is ignored";
  PXD::SendMsg(activate.id());
  EXPECT_EQ(bribe->m_state, M::BTS_WAIT_FOR_TARGETING_DISABLE);
  // One tick is enough here: the targeting is hidden, the meter's value and maximum are saved, and
  // the meter is set to 20 of 100. The tick link is then dropped until a fill is requested.
  Tick();
  EXPECT_EQ(bribe->m_state, M::BTS_VISIBLE);
  EXPECT_TRUE(TargetingHidden());
  EXPECT_EQ(bribe->m_oldValue, 7.0f);
  EXPECT_EQ(bribe->m_oldMax, 30.0f);
  EXPECT_EQ(MeterNamed("pursuit_meter")->GetCur(), 20);
  EXPECT_EQ(MeterNamed("pursuit_meter")->GetMax(), 100);
  EXPECT_FALSE(bribe->IsLinked(PXD::iMsgRunningTick));
  // The saved 7 and 30 are what deactivation puts back, so a repeated activation must not replace
  // them with the tutorial's own 20 and 100.
  PXD::SendMsg(activate.id());
  EXPECT_EQ(bribe->m_state, M::BTS_VISIBLE) << "activating again is ignored";
  PXD::SendMsg(fill.id());
  // Two running ticks and one paused tick at 0.5 s give 1.5 s, half of the three seconds, where
  // the meter stands midway between 20 and 80.
  Tick(2);
  PausedTick();  // the fill goes on while the game is paused
  EXPECT_EQ(MeterNamed("pursuit_meter")->GetCur(), 50) << "1.5 s of 3";
  // Three more ticks complete the 3 s. The meter then reads its maximum of 100, not the end value
  // of 80.
  Tick(3);
  EXPECT_EQ(MeterNamed("pursuit_meter")->GetCur(), 100);
  EXPECT_EQ(bribe->m_state, M::BTS_VISIBLE);
  EXPECT_FALSE(bribe->IsLinked(PXD::iMsgPausedTick));
}

TEST_F(BribeTutorial, DeactivationPutsBackWhatItFoundAndAHiddenPartStaysHidden) {
  // Both parts start hidden but are treated differently: the tutorial wants the weapons hidden, so
  // it has nothing to change, and wants the minimap visible, so it has to show it and later hide
  // it again.
  hud->Hide("hudcontrol_weapons", true);
  hud->Hide("hudcontrol_minimap", true);
  MeterNamed("pursuit_meter")->SetCur(7);
  MakeBribe();
  PXD::SendMsg(activate.id());
  Tick();
  EXPECT_TRUE(Visible("hudcontrol_minimap")) << "the minimap is made visible";
  EXPECT_FALSE(Visible("hudcontrol_time"));
  EXPECT_FALSE(Visible("hudcontrol_csa"));
  EXPECT_FALSE(Visible("hudcontrol_playerhealth"));
  // The bit records that the tutorial itself hid the weapons. It stays clear here, and so
  // deactivation does not show them.
  EXPECT_EQ(bribe->m_flags & BribeMeterTutorial::kWeaponsHidden, 0u);
  // Starts a fill so that deactivation happens with ticks linked and the meter in use.
  PXD::SendMsg(fill.id());
  Tick();
  PXD::SendMsg(deactivate.id());
  EXPECT_EQ(bribe->m_state, M::BTS_INACTIVE);
  EXPECT_FALSE(bribe->IsLinked(PXD::iMsgRunningTick)) << "the fill stops";
  EXPECT_EQ(MeterNamed("pursuit_meter")->GetCur(), 7) << "the earlier value";
  EXPECT_EQ(MeterNamed("pursuit_meter")->GetMax(), 30) << "and maximum";
  EXPECT_FALSE(Visible("hudcontrol_weapons")) << "already hidden before";
  EXPECT_FALSE(Visible("hudcontrol_minimap")) << "hidden again by the one who showed it";
  EXPECT_TRUE(Visible("hudcontrol_time"));
  EXPECT_TRUE(Visible("hudcontrol_playerhealth"));
  EXPECT_FALSE(TargetingHidden());
  // No record of hidden or shown parts may be left over, or the next deactivation would give back
  // something it had not taken.
  EXPECT_EQ(bribe->m_flags, 0u);
}

TEST_F(BribeTutorial, DeactivatedBeforeTheMeterShowedTheMeterIsLeftAlone) {
  MeterNamed("pursuit_meter")->SetCur(12);
  MakeBribe();
  PXD::SendMsg(activate.id());
  // No tick comes between the two messages, so the tutorial is still waiting and has saved nothing
  // from the meter. Restoring at this point would overwrite the 12 and 30 checked below.
  PXD::SendMsg(deactivate.id());
  EXPECT_EQ(bribe->m_state, M::BTS_INACTIVE);
  EXPECT_EQ(MeterNamed("pursuit_meter")->GetCur(), 12);
  EXPECT_EQ(MeterNamed("pursuit_meter")->GetMax(), 30);
  EXPECT_FALSE(bribe->IsLinked(PXD::iMsgRunningTick));
}

TEST_F(BribeTutorial, ATargetingFlagSetBeforeIsLeftAndDestructionGivesBackItsOwn) {
  hud->m_flags |= Qmhud::kFlagTargetingHidden;
  MakeBribe();
  PXD::SendMsg(activate.id());
  Tick();
  PXD::SendMsg(deactivate.id());
  EXPECT_TRUE(TargetingHidden()) << "it was not this tutorial's to clear";
  // Cleared by hand so that the second activation sets the flag itself and therefore has to give
  // it back.
  hud->m_flags &= ~Qmhud::kFlagTargetingHidden;
  PXD::SendMsg(activate.id());
  Tick();
  ASSERT_TRUE(TargetingHidden());
  // Destroyed while the meter is visible, without a deactivation message, so the destructor does
  // the giving back.
  bribe.reset();
  EXPECT_FALSE(TargetingHidden());
  PXD::SendMsg(activate.id());
  Tick();
  EXPECT_FALSE(TargetingHidden()) << "unlinked at destruction";
}

// Over the game HUD's own layout: the tutorial takes the health, weapons,
// action prompt and clock off the screen while it shows the bribe meter, and
// afterwards the meter, which no bribe timer was running for, is gone again
// and the displays are back.
TEST_F(BribeTutorial, OverTheGameLayoutTheMeterGoesAgainAndTheDisplaysComeBack) {
  // The weapon display is the item panel's to show (it has no item here): its
  // part is checked instead.
  const char* kDisplays[] = {"healthMeter", "hudcontrol_weapons", "actionButton_Text", "mapTime"};
  for (bool wide : {false, true}) {
    // The controller lets go of the old tree before it is freed, and is initialised again once the
    // new one is built. The last tree is left for TearDown to free.
    hud->uninit();
    resources->FreeTree(tree);
    image = W::WriteHud({{}, W::QmhudLayout(wide).root});
    tree = resources->BuildTree(image.data(), image.size(), 7);
    ASSERT_NE(tree, nullptr);
    hud->init();
    MakeBribe();
    EXPECT_FALSE(Drawn(tree->m_pRoot, "pursuit_meter"));
    PXD::SendMsg(activate.id());
    Tick();
    EXPECT_TRUE(Drawn(tree->m_pRoot, "pursuit_meter")) << wide;
    for (const char* display : kDisplays) EXPECT_FALSE(Drawn(tree->m_pRoot, display)) << display;
    PXD::SendMsg(fill.id());
    // Eight ticks make 4 s, past the three-second fill, and the two extra ones must leave the
    // meter at 100.
    Tick(8);
    EXPECT_EQ(MeterNamed("pursuit_meter")->GetCur(), 100);
    PXD::SendMsg(deactivate.id());
    EXPECT_FALSE(Drawn(tree->m_pRoot, "pursuit_meter")) << "the earlier value was empty" << (wide ? " wide" : "");
    EXPECT_FALSE(Drawn(tree->m_pRoot, "pursuit_background"));
    for (const char* display : kDisplays) EXPECT_TRUE(Drawn(tree->m_pRoot, display)) << display;
    // Destroyed inside the loop, so that no tutorial is alive when the next pass frees the tree.
    bribe.reset();
  }
}

}  // namespace

// With the player: the behaviour bits the tutorials switch off and give back.

namespace {

// Sets up its own HUD, because it derives from the player fixture and not from HudWorld. It has
// the managers and the controller but no popup, button animations or text-message queue.
class TutorialsWithPlayer : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    PXD::MainLoop::Logic::Open();
    hudManager = std::make_unique<TULM::Modules::HUD::HUDManager>();
    hudResources = std::make_unique<TULM::Modules::HUD::HUDResourceManager>(nullptr);
    hud = std::make_unique<Qmhud>();
    image = W::WriteHud({{}, TutorialTree()});
    tree = hudResources->BuildTree(image.data(), image.size(), 7);
    ASSERT_NE(tree, nullptr);
    hud->init();
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    TULM::Time::g_frameTimeSec = 0.5f;
  }
  void TearDown() override {
    // Tutorials go before the HUD and the player, since their destruction may still change both.
    tutorialP.reset();
    tutorialB.reset();
    if (hud != nullptr && hud->IsInitialised()) hud->uninit();
    hud.reset();
    if (tree != nullptr) hudResources->FreeTree(tree);
    hudResources.reset();
    hudManager.reset();
    PlayerWorld::TearDown();
  }
  template <typename T>
  std::unique_ptr<T> MakeTutorial(const char* className) {
    W::ChunkedPacketWriter w(className);
    w.InstanceId({0x3E7E, 2, 0, 0}).Section(className);
    // Deactivate is attribute 1 for the pressure tutorial and 2 for the bribe tutorial, so the
    // first letter of the class name picks the number. Fill and the numeric values are left out,
    // as this test does not fill a meter.
    w.Text(0, activate.name()).Text(className[0] == 'P' ? 1 : 2, deactivate.name());
    images.push_back(w.Finish());
    PXD::CAttributePacket packet;
    EXPECT_TRUE(packet.Bind(images.back().data(), images.back().size()));
    std::unique_ptr<T> object(static_cast<T*>(T::MakeNew(packet)));
    object->HandleAttributes(packet);
    return object;
  }
  // Gives the masked bit, not a bool: 0x1 or 0 here, and 0x8 or 0 for the function below.
  std::uint32_t LogicalBit() const { return player->m_LogicalInfo.m_EnabledBehaviors & 0x1u; }
  std::uint32_t F2FBit() const { return player->m_F2FInfo.m_enabledBehaviors & 0x8u; }

  msgtest::ScopedMsg activate{"iMsgTutorialActivate"}, deactivate{"iMsgTutorialDeactivate"};
  std::unique_ptr<TULM::Modules::HUD::HUDManager> hudManager;
  std::unique_ptr<TULM::Modules::HUD::HUDResourceManager> hudResources;
  std::unique_ptr<Qmhud> hud;
  std::vector<std::uint8_t> image;
  std::vector<std::vector<std::uint8_t>> images;
  TULM::Modules::HUD::HudResourceData* tree = nullptr;
  TULM::Modules::Player* player = nullptr;
  std::unique_ptr<PressureMeterTutorial> tutorialP;
  std::unique_ptr<BribeMeterTutorial> tutorialB;
};

TEST_F(TutorialsWithPlayer, BothTutorialsSwitchOffOnlyWhatWasOnAndGiveItBack) {
  for (bool pressureKind : {true, false}) {
    // Set afresh on each pass so that both tutorials meet the same start: one behaviour on, to be
    // switched off and given back, and one already off, to be left so.
    player->m_LogicalInfo.m_EnabledBehaviors |= 0x1u;
    player->m_F2FInfo.m_enabledBehaviors &= ~0x8u;  // already off before
    if (pressureKind) {
      tutorialP = MakeTutorial<PressureMeterTutorial>("PressureMeterTutorial");
    } else {
      tutorialB = MakeTutorial<BribeMeterTutorial>("BribeMeterTutorial");
    }
    PXD::SendMsg(activate.id());
    PXD::SendMsg(PXD::iMsgRunningTick);
    EXPECT_EQ(LogicalBit(), 0u) << pressureKind;
    EXPECT_EQ(F2FBit(), 0u) << pressureKind;
    // The pressure tutorial needs a second tick to finish activating, while the bribe tutorial is
    // visible after one.
    if (pressureKind) PXD::SendMsg(PXD::iMsgRunningTick);
    PXD::SendMsg(deactivate.id());
    EXPECT_EQ(LogicalBit(), 0x1u) << "given back " << pressureKind;
    EXPECT_EQ(F2FBit(), 0u) << "not this tutorial's to switch on " << pressureKind;
    // Otherwise the first pass's tutorial would also answer the activation message of the second.
    tutorialP.reset();
    tutorialB.reset();
  }
}

}  // namespace

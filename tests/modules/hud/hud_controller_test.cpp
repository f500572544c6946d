// The HUD controller over a writer-made element tree: stacked suppressors,
// the fade suppressor, timed shows that survive suppression, the ammunition
// text, the messages it ignores before init, caller texts it copies, health
// colours and blinking, crew chevrons, the respect meter, the rank crest and
// the markers the controller puts on the map.
#include "modules/hud/qmhud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/core/graphics/screen_fx.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_resource_format.h"
#include "foundation/locale/locale_manager.h"
#include "hud_test_support.h"
#include "modules/baseservice/tick_scheduler.h"
#include "modules/hud/hud_timer.h"
#include "system/ui/pause_loader.h"
#include "writers/qmhud_layout_writer.h"
#include "../../framework/modules/malloc_allocator.h"

namespace {

using namespace hudtest;
using TULM::Modules::HUDSUPPRESSOR_FADE;
using TULM::Modules::HUDSUPPRESSOR_LEVEL_DESIGNER;
using TULM::Modules::HUDSUPPRESSOR_PAUSE_MENU;
using TULM::Modules::HUDSUPPRESSOR_QUORL;
using TULM::Modules::SUPPRESSROOT_PAUSE;
using TULM::Modules::SUPPRESSROOT_QMROOT;

class HudController : public HudWorld {};

TEST_F(HudController, SuppressorsStackPerRootAndTheFreezeLiftsWhenBothAreEmpty) {
  Load();
  hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_QUORL);
  hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_LEVEL_DESIGNER);
  hud->Suppress(SUPPRESSROOT_QMROOT, HUDSUPPRESSOR_PAUSE_MENU);
  EXPECT_FALSE(Visible("qmhud_pause_root"));
  hud->UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_QUORL, true);
  EXPECT_FALSE(Visible("qmhud_pause_root")) << "one suppressor is left";
  hud->UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_LEVEL_DESIGNER, true);
  EXPECT_TRUE(Visible("qmhud_pause_root"));
  EXPECT_FALSE(Visible("qmhud_root"));
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTimedHidingFrozen, 0u) << "the normal root is still suppressed";
  hud->UnSuppress(SUPPRESSROOT_QMROOT, HUDSUPPRESSOR_PAUSE_MENU, true);
  EXPECT_TRUE(Visible("qmhud_root"));
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagTimedHidingFrozen, 0u);
}

TEST_F(HudController, TheFadeSuppressorReturnsUntilTheFadeTurnsOutward) {
  Load();
  TULM::Modules::ScreenFX fx;
  fx.fade.Start(1.0f, TULM::Modules::ScreenFX::DIRECTION_IN, true);
  fx.fade.Update(0.5f);
  ASSERT_GT(fx.fade.GetCompletion(), 0.0f);
  hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_QUORL);
  hud->OnEnteredPauseMenu();
  hud->UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_QUORL, true);
  hud->OnExitPauseMenu();
  EXPECT_EQ(hud->GetSuppressors(SUPPRESSROOT_PAUSE), static_cast<std::uint32_t>(HUDSUPPRESSOR_FADE));
  EXPECT_FALSE(Visible("qmhud_pause_root"));
  Frame();
  EXPECT_FALSE(Visible("qmhud_pause_root")) << "still fading in";
  fx.fade.direction = TULM::Modules::ScreenFX::DIRECTION_OUT;
  Frame();
  EXPECT_EQ(hud->GetSuppressors(SUPPRESSROOT_PAUSE), 0u);
  EXPECT_TRUE(Visible("qmhud_pause_root"));
}

TEST_F(HudController, TimedShowsEndSurviveSuppressionAndAreCancelled) {
  Load();
  HUDElement* e = Qmhud::GetElement("new_health_Text");
  ASSERT_NE(e, nullptr);
  hud->Hide(e, true);
  hud->Show(e, 3000, false);
  hud->Show(e, 0, false);
  for (int i = 0; i < 20; ++i) Frame(250);
  EXPECT_TRUE(e->IsVisible()) << "shown for good";
  hud->Show(e, 3000, false);
  hud->Hide(e, true);
  hud->Show(e, 0, true);
  Frame(4000);
  EXPECT_TRUE(e->IsVisible()) << "the hide cancelled the timed record";
  EXPECT_EQ(hud->GetNumTimedHides(), 0u);

  // Shown for 2 s, suppressed after 1 s for 10 s, then about 1 s more.
  hud->Show(e, 2000, false);
  Frame(1000);
  hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_LEVEL_DESIGNER);
  for (int i = 0; i < 100; ++i) Frame(100);
  EXPECT_TRUE(e->IsVisible());
  hud->UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_LEVEL_DESIGNER, true);
  Frame(900);
  EXPECT_TRUE(e->IsVisible());
  Frame(200);
  EXPECT_FALSE(e->IsVisible());
}

TEST_F(HudController, ReplacingTheTopElementAndUnknownNames) {
  Load();
  hud->ReplaceTopElement("no_such_element");
  EXPECT_TRUE(Visible("normal_HUD"));
  hud->ReplaceTopElement("popup_container");
  EXPECT_FALSE(Visible("normal_HUD"));
  EXPECT_TRUE(Visible("popup_container"));
  hud->Show("no_such_element", 100, true);
  hud->Hide("no_such_element", true);
  hud->Show(static_cast<HUDElement*>(nullptr), 100, true);
  EXPECT_EQ(hud->GetNumTimedHides(), 0u);
  EXPECT_FALSE(Qmhud::isVisible("no_such_element"));
  EXPECT_EQ(Qmhud::GetElement(nullptr), nullptr);
}

TEST_F(HudController, TheAmmunitionTextKeepsFifteenCharactersAndCallerTextsAreCopied) {
  Load();
  hud->SetText(TULM::Modules::HUDITEM_AMMO_COUNT, "12345678901234567890");
  EXPECT_STREQ(hud->GetAmmoCount(), "123456789012345");
  EXPECT_STREQ(HUDTextBoxElement::FindElement("weaponDisplayAmmo_Text")->m_string, "123456789012345");
  hud->SetText(TULM::Modules::HUDITEM_AMMO_COUNT, nullptr);
  EXPECT_STREQ(hud->GetAmmoCount(), "");
  {
    std::string caller = "a text that goes away";
    hud->SetText("mapTime", caller.c_str());
  }
  EXPECT_STREQ(HUDTextBoxElement::FindElement("mapTime")->m_string, "a text that goes away");
}

TEST_F(HudController, MessagesBeforeInitAndAfterUninitAreIgnored) {
  PXD::CMsg requested(TULM::Locale::iMsgLocalizedTextLoadRequested);
  hud->HandleEvents(requested);
  EXPECT_EQ(hud->m_LocalizationStreamsLoading, 0u);
  Load();
  hud->HandleEvents(requested);
  EXPECT_EQ(hud->m_LocalizationStreamsLoading, 1u);
  PXD::CMsg completed(TULM::Locale::iMsgLocalizedTextLoadCompleted);
  hud->HandleEvents(completed);
  hud->HandleEvents(completed);
  EXPECT_EQ(hud->m_LocalizationStreamsLoading, 0u) << "never below 0";
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTextsResolved, 0u);
  hud->uninit();
  hud->HandleEvents(requested);
  EXPECT_EQ(hud->m_LocalizationStreamsLoading, 0u);
}

TEST_F(HudController, PausingIsUnsafeWhileThePauseScreenIsLoadedOrASpecialScreenRuns) {
  Load();
  EXPECT_TRUE(hud->IsSafeToPause());
  TULM::UI::s_bActiveLoadedPauseScreen = true;
  EXPECT_FALSE(hud->IsSafeToPause()) << "the pause screen is loaded";
  TULM::UI::s_bActiveLoadedPauseScreen = false;
  hud->m_flags |= Qmhud::kFlagSpecialScreen;
  EXPECT_FALSE(hud->IsSafeToPause());
  hud->m_flags &= ~Qmhud::kFlagSpecialScreen;
  EXPECT_TRUE(hud->IsSafeToPause());
}

TEST_F(HudController, AnUninitForgetsTimedHidesOfTheTreeThatGoes) {
  Load();
  hud->Show("new_health_Text", 3000, false);
  EXPECT_EQ(hud->GetNumTimedHides(), 1u);
  hud->uninit();
  EXPECT_EQ(hud->GetNumTimedHides(), 0u);
  resources->FreeTree(tree);
  tree = nullptr;
  Load();
  Frame(5000);  // no record points into the freed tree
}

// The HUD's own markers leave the map with the HUD: the slots are free, and
// the same tree initialised again holds one north marker, in its old slot.
TEST_F(HudController, AnUninitTakesItsMarkersOffTheMap) {
  W::HudElementDesc root = ControllerTree();
  W::HudElementDesc map = W::HudRect("miniMap", 0.7f, 0.6f, 0.2f, 0.2f, {40, 48, 40, 255});
  map.kind = TULM::Modules::HUD::KIND_MAP;
  for (const char* type : {"north", "player_settable"}) {
    W::HudElementDesc::MarkerType t;
    t.name = type;
    map.markerTypes.push_back(t);
  }
  root.children[0].children[0].children.push_back(map);
  Load(root);
  hud->SetPlayerSettableMarker(ZwV3d{3.0f, 0.0f, 4.0f});
  const std::int32_t north = hud->m_northPoleMarkerIndex, settable = hud->m_playerSettableMarkerIndex;
  ASSERT_GE(north, 0);
  ASSERT_GE(settable, 0);
  const auto* minimap = TULM::Modules::HUD::FindTypedElement<TULM::Modules::HUD::HUDMapElement>("miniMap");
  ASSERT_NE(minimap, nullptr);
  hud->uninit();
  EXPECT_EQ(hud->m_northPoleMarkerIndex, -1);
  EXPECT_EQ(hud->m_playerSettableMarkerIndex, -1);
  for (const std::int32_t i : {north, settable})
    EXPECT_EQ(minimap->m_marker[i].marker_flags & TULM::Modules::HUD::HUDMapElement::kInUse, 0) << i;
  hud->init();
  EXPECT_EQ(hud->m_northPoleMarkerIndex, north);
  int used = 0;
  for (const auto& m : minimap->m_marker) used += (m.marker_flags & TULM::Modules::HUD::HUDMapElement::kInUse) != 0;
  EXPECT_EQ(used, 1);
  // Unloaded as the game does, through the handler: the controller lets go
  // of the map while it still exists (the sanitizer run checks it).
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  unload.m_pData = tree;
  resources->UnloadResource(unload);
  tree = nullptr;
  EXPECT_FALSE(hud->IsInitialised());
  EXPECT_EQ(hud->m_northPoleMarkerIndex, -1);
}

TEST_F(HudController, HealthTurnsRedAtTwentyPercentAndBlinksAtTen) {
  Load();
  HUDMeterElement* meter = HUDMeterElement::FindElement("healthMeter");
  ASSERT_NE(meter, nullptr);
  std::uint8_t r, g, b, a;
  struct Step {
    std::int32_t health;
    bool low, blinking;
    std::uint8_t red;
  } steps[] = {{50, false, false, 255}, {20, true, false, 200}, {21, false, false, 0}, {10, true, true, 200}};
  hud->SetHealthBarMax(100);
  for (const Step& s : steps) {
    hud->SetHealthBar(s.health);
    EXPECT_EQ((hud->m_flags & Qmhud::kFlagHealthLowColor) != 0, s.low) << s.health;
    EXPECT_EQ((hud->m_flags & Qmhud::kFlagHealthBlinking) != 0, s.blinking) << s.health;
    meter->GetColor(r, g, b, a);
    EXPECT_EQ(r, s.red) << s.health;
  }
  // Blinking: hidden and shown every 250 ms while the value stays at 10.
  int toggles = 0;
  bool last = meter->IsVisible();
  for (int i = 0; i < 40; ++i) {
    hud->SetHealthBar(10);
    Frame(26);
    if (meter->IsVisible() != last) ++toggles;
    last = meter->IsVisible();
  }
  EXPECT_GE(toggles, 3);
  EXPECT_LE(toggles, 5);
  hud->SetHealthBar(60);
  Frame();
  EXPECT_TRUE(meter->IsVisible()) << "shown again once blinking stops";
}

TEST_F(HudController, ChevronCountsAndTheCrewGroupWithoutACrewMember) {
  Load();
  const std::pair<std::uint32_t, std::uint32_t> chevrons[] = {{0, 0}, {3, 3}, {5, 5}, {6, 0}, {7, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& [rank, n] : chevrons) EXPECT_EQ(TULM::Modules::GetNumChevrons(rank), n) << rank;
  hud->UpdateCrewHud(nullptr);
  EXPECT_FALSE(Visible("crewRank"));
  EXPECT_FALSE(Visible("crewName"));
  EXPECT_FALSE(Visible("crewHealthContainer"));
}

TEST_F(HudController, TheRespectMeterOfLevelZeroAndAtTheTopLevel) {
  Load();
  HUDMeterElement* meter = HUDMeterElement::FindElement("AttributeMeter");
  hud->UpdateAttributeDisplay(20, 0, 80, 0);
  EXPECT_EQ(meter->GetMax(), 80);
  EXPECT_EQ(meter->GetCur(), 20);
  EXPECT_STREQ(HUDTextBoxElement::FindElement("AttributeCount")->m_string, "0");
  // Without the score of the highest level, every level above 0 is at the top.
  hud->UpdateAttributeDisplay(150, 100, 300, 2);
  EXPECT_EQ(meter->GetMax(), 1);
  EXPECT_EQ(meter->GetCur(), 1);
}

TEST_F(HudController, RankZeroWithoutStoryShowsTheCrestWithoutRank) {
  Load();
  EXPECT_TRUE(Visible("playerCrest_NoRank"));
  EXPECT_FALSE(Visible("playerCrest"));
  EXPECT_EQ(hud->GetPlayerRankLocalizedHashID(), 0u);
  EXPECT_EQ(hud->GetDisplayedPlayerRank(), 0);
  // The tree's chevrons are authored visible: rank 0 shows none of them.
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(Visible(("chevron" + std::to_string(i) + "Player").c_str())) << i;
}

TEST_F(HudController, TheNewMaximumHealthWaitsForTheLocalisedTexts) {
  Load();
  hud->Hide("new_health_Text", true);
  hud->ShowNewMaxHealth(149.6f);
  EXPECT_FALSE(Visible("new_health_Text"));
  hud->m_flags |= Qmhud::kFlagTextsResolved;
  hud->ShowNewMaxHealth(149.6f);
  EXPECT_TRUE(Visible("new_health_Text"));
  Frame(2900);
  EXPECT_TRUE(Visible("new_health_Text"));
  Frame(200);
  EXPECT_FALSE(Visible("new_health_Text")) << "shown for 3 s";
}

TEST_F(HudController, TheClockShowsEveryQuarterHourAndAfterAForcedTime) {
  qmtest::MallocAllocator allocator;
  TULM::Locale::LocaleManager locale(&allocator);
  Load();
  for (int d = 0; d < 7; ++d) hud->m_WeekDays[d] = std::string("day" + std::to_string(d)).c_str();
  // No language table is loaded, so the hour and minute have no separator.
  struct Step {
    std::int32_t day, hour, minute;
    bool forced;
    const char* shown;
  } steps[] = {{8, 10, 7, false, "unchanged"},
               {8, 10, 15, false, "day1, 1015 "},
               {9, 10, 7, true, "day2, 1000 "},
               {9, 10, 8, false, "day2, 1000 "}};
  hud->m_TimeString = "unchanged";
  for (const Step& s : steps) {
    if (s.forced) hud->m_flags |= Qmhud::kFlagGameTimeForced;
    hud->ShowClock(s.day, s.hour, s.minute);
    EXPECT_STREQ(hud->GetTimeString().c_str(), s.shown) << s.hour << ":" << s.minute;
  }
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagGameTimeForced, 0u) << "the forced flag is used once";
  EXPECT_STREQ(HUDTextBoxElement::FindElement("mapTime")->m_string, "day2, 1000 ");
}

TEST_F(HudController, LevelDesignMessagesHideAndShowThePauseRootAndAPlayerResetHidesTheWeaponTexts) {
  Load();
  const auto send = [](const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  };
  send("iMsgHUDHide");
  EXPECT_FALSE(Visible("qmhud_pause_root"));
  EXPECT_EQ(hud->GetSuppressors(SUPPRESSROOT_PAUSE), static_cast<std::uint32_t>(HUDSUPPRESSOR_LEVEL_DESIGNER));
  send("iMsgHUDShow");
  EXPECT_TRUE(Visible("qmhud_pause_root"));
  EXPECT_TRUE(Visible("Respect_LevelUp_Text"));
  send("iMsgPlayerReset");
  EXPECT_FALSE(Visible("Respect_LevelUp_Text"));
  hud->uninit();
  hud->Show("Respect_LevelUp_Text", 0, true);
  send("iMsgPlayerReset");
  EXPECT_TRUE(Visible("Respect_LevelUp_Text")) << "ignored after uninit";
}

TEST_F(HudController, TheGameHudResourceGivesEveryElementInBothLayouts) {
  for (bool wide : {false, true}) {
    Load(W::QmhudLayout(wide).root);
    for (const void* held : {static_cast<const void*>(hud->m_pRoot), static_cast<const void*>(hud->m_pTopElement),
                             static_cast<const void*>(hud->m_pMiniMap), static_cast<const void*>(hud->m_pHealthMeter),
                             static_cast<const void*>(hud->m_pCrewRank), static_cast<const void*>(hud->m_pItemIcon),
                             static_cast<const void*>(hud->m_pTargetPressureThresholdHigh),
                             static_cast<const void*>(popup->m_selectedIndicator),
                             static_cast<const void*>(hud->GetTimerManager()->m_pBorder)})
      EXPECT_NE(held, nullptr) << wide;
    hud->uninit();
    EXPECT_EQ(hud->m_pHealthMeter, nullptr);
    EXPECT_EQ(popup->m_container, nullptr);
    resources->FreeTree(tree);
    tree = nullptr;
  }
}

// The popup's texts are drawn in their font colour over its panel, and its
// mark beside the chosen answer: a panel of the texts' colour hides the
// question and the failure's title, a mark of it stands apart from the
// answer it marks.
TEST_F(HudController, ThePopupsPanelAndMarkStandApartFromItsTexts) {
  const std::function<const W::HudElementDesc*(const W::HudElementDesc&, const char*)> find =
      [&](const W::HudElementDesc& e, const char* name) -> const W::HudElementDesc* {
    if (e.name && *e.name == name) return &e;
    for (const W::HudElementDesc& child : e.children)
      if (const W::HudElementDesc* hit = find(child, name)) return hit;
    return nullptr;
  };
  for (bool wide : {false, true}) {
    const W::HudElementDesc root = W::QmhudLayout(wide).root;
    const W::HudElementDesc* panel = find(root, "popup_background");
    const W::HudElementDesc* mark = find(root, "popup_selected_indicator");
    const W::HudElementDesc* chosen = find(root, "popup_selected_color");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(chosen, nullptr);
    for (const char* text : {"popup_text_description", "popup_text1", "popup_ass_big_failure",
                             "popup_failure_description"}) {
      const W::HudElementDesc* box = find(root, text);
      ASSERT_NE(box, nullptr) << text;
      EXPECT_NE(panel->color, box->fontColor) << text << (wide ? " wide" : "");
    }
    EXPECT_GT(panel->color[3], 128) << "the panel hides what lies under it";
    EXPECT_EQ(mark->color, chosen->color) << "the mark takes the chosen answer's colour";
  }
}

// The game HUD's layout keeps each screen where what hides the HUD around it
// leaves it up: the cards and the popup beside the pause root (which the
// accomplishment screen and fades suppress), the tutorial boxes beside the
// normal HUD (which a normal box hides), the notepad inside it.
TEST_F(HudController, TheGameLayoutKeepsItsScreensOutsideWhatHidesAroundThem) {
  const struct {
    const char* screen;
    bool pauseRootSuppressed, topElementHidden, drawn;
  } cases[] = {
      {"major_accomplishment_screen", true, false, true}, {"story_mission_intro_screen", true, false, true},
      {"popup_container", true, false, true},             {"tutorial_Base", false, true, true},
      {"largeTutorialBox", false, false, true},           {"notebook", false, false, true},
      {"notebook", true, false, false},                   {"tutorial_Base", true, false, false},
  };
  for (bool wide : {false, true}) {
    for (const auto& c : cases) {
      Load(W::QmhudLayout(wide).root);
      EXPECT_FALSE(Drawn(tree->m_pRoot, c.screen)) << c.screen << " starts hidden";
      if (c.pauseRootSuppressed) hud->Suppress(SUPPRESSROOT_PAUSE, TULM::Modules::HUDSUPPRESSOR_MAJOR_ACC);
      if (c.topElementHidden) hud->Hide(hud->m_pTopElement, true);
      hud->Show(c.screen, 0, true);
      EXPECT_EQ(Drawn(tree->m_pRoot, c.screen), c.drawn) << c.screen << (wide ? " wide" : "");
      if (c.pauseRootSuppressed) hud->UnSuppress(SUPPRESSROOT_PAUSE, TULM::Modules::HUDSUPPRESSOR_MAJOR_ACC, true);
      hud->uninit();
      resources->FreeTree(tree);
      tree = nullptr;
    }
  }
}

// The parts HUD controls and the tutorials hide hold the displays they are
// named for: hiding a part takes its display off the screen, showing it puts
// it back; a meter that waits for its display starts empty, since the timer
// meters are shown exactly while their value is above 0.
TEST_F(HudController, TheGameLayoutsControlPartsHoldTheirDisplays) {
  const struct {
    const char* part;
    const char* display;
  } cases[] = {
      {"hudcontrol_playerhealth", "healthMeter"}, {"hudcontrol_playerhealth", "healthRegenMeter"},
      {"hudcontrol_csa", "actionButton_Text"},     {"hudcontrol_csa", "csa_button_Text"},
      {"hudcontrol_weapons", "weaponDisplayAmmo_Text"}, {"hudcontrol_time", "mapTime"},
  };
  for (bool wide : {false, true}) {
    Load(W::QmhudLayout(wide).root);
    for (const auto& c : cases) {
      EXPECT_TRUE(Drawn(tree->m_pRoot, c.display)) << c.display << (wide ? " wide" : "");
      hud->Hide(c.part, true);
      EXPECT_FALSE(Drawn(tree->m_pRoot, c.display)) << c.part << " hides " << c.display;
      hud->Show(c.part, 0, true);
      EXPECT_TRUE(Drawn(tree->m_pRoot, c.display)) << c.display;
    }
    for (const char* meter : {"pursuit_meter", "response_crew_meter"}) {
      ASSERT_NE(HUDMeterElement::FindElement(meter), nullptr) << meter;
      EXPECT_EQ(HUDMeterElement::FindElement(meter)->GetCur(), 0) << meter;
      EXPECT_FALSE(Drawn(tree->m_pRoot, meter)) << meter;
    }
    hud->uninit();
    resources->FreeTree(tree);
    tree = nullptr;
  }
}

}  // namespace

namespace {

// The exclusive markers at medium priority, frequency 25 (31-frame ring, slot
// 25); the action button at high, 6 (16-frame ring, slot 0); the street
// names at high, 4 (6-frame ring, slot 0); all taken away with the controller.
TEST_F(HudController, TheControllerRegistersItsThreeTickFunctionsAndTakesThemAway) {
  hud.reset();
  auto scheduler = std::make_unique<TULM::Framework::TickScheduler>(nullptr);
  hud = std::make_unique<Qmhud>();
  EXPECT_EQ(scheduler->CountInSlot(2, 25), 1u);
  EXPECT_EQ(scheduler->CountInSlot(1, 0), 1u);
  EXPECT_EQ(scheduler->CountInSlot(0, 0), 1u);
  Load();
  scheduler->RunFrame(0);  // no player: nothing to prompt
  hud->uninit();
  hud.reset();
  EXPECT_EQ(scheduler->CountInSlot(2, 25), 0u);
  EXPECT_EQ(scheduler->CountInSlot(1, 0), 0u);
  EXPECT_EQ(scheduler->CountInSlot(0, 0), 0u);
  scheduler->RunFrame(0);  // calls nothing of the controller that went
  scheduler.reset();
}

}  // namespace

/*
 * Gives HUD tests a fixture that runs the controller against real elements. Small helpers describe
 * elements as plain data, the tree function nests them into the groups the controller expects, and
 * loading turns that description into bytes, builds live elements from the bytes and then
 * initialises the controller. A test moves time on by calling the frame method, which updates the
 * global clocks before it hands the controller a running tick. Teardown runs in the opposite
 * order: controller first, then the tree, then the managers.
 */
#pragma once
// A HUD controller over an element tree built by the HUD resource writer:
// the managers the controller finds its elements through, the text-message
// queue, the button animations and the popup, and the clocks advanced by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/locale_services_adapter.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/hud_managers.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "foundation/locale/locale_manager.h"
#include "writers/hud_writer.h"
#include "writers/string_table_writer.h"

#include "../../framework/core/message_test_support.h"

namespace hudtest {

namespace W = quillmoor::writers;
using TULM::Modules::Qmhud;
using TULM::Modules::HUD::HUDElement;
using TULM::Modules::HUD::HUDMeterElement;
using TULM::Modules::HUD::HUDRectElement;
using TULM::Modules::HUD::HUDTextBoxElement;

// A locale manager over a one-language ("en") string table of `entries`;
// the table's bytes are kept in `table`, which must outlive the manager.
template <typename Allocator>
std::unique_ptr<TULM::Locale::LocaleManager> MakeLocale(Allocator* allocator,
                                                        const std::vector<W::StringTableEntry>& entries,
                                                        std::vector<std::uint8_t>& table) {
  auto locale = std::make_unique<TULM::Locale::LocaleManager>(allocator);
  W::StringTableContents contents;
  contents.numLanguages = 1;
  contents.languageCodes = {"en"};
  contents.entries = entries;
  std::string error;
  // A value-returning function cannot use a fatal assertion, so a failed build is recorded and the
  // manager is still returned.
  if (!W::BuildStringTable(contents, &table, &error)) ADD_FAILURE() << error;
  locale->AddText(table.data(), static_cast<std::uint32_t>(table.size()), "table");
  return locale;
}

// Starts as a rectangle for its geometry and white colour, then has its kind overwritten, so a box
// and a rectangle differ here in kind and in height.
inline W::HudElementDesc Box(const std::string& name) {
  W::HudElementDesc e = W::HudRect(name, 0.1f, 0.1f, 0.2f, 0.05f, {255, 255, 255, 255});
  e.kind = 19;  // text box
  return e;
}
// The colour can be chosen because some rectangles stand for a colour: low health is 200, 0, 0 and
// normal health 0, 200, 0, which lets the two be told apart.
inline W::HudElementDesc Rect(const std::string& name, W::HudRgba color = {255, 255, 255, 255}) {
  return W::HudRect(name, 0.1f, 0.1f, 0.1f, 0.1f, color);
}
// The maximum is passed twice, so Meter("pursuit_meter", 30) yields a meter whose GetMax() is 30.
inline W::HudElementDesc Meter(const std::string& name, std::int32_t max = 100) {
  return W::HudMeter(name, 0.1f, 0.1f, 0.3f, 0.02f, 3, max, max, {255, 255, 255, 255});
}
// The sound file follows from the name: "new_objective" gets "new_objective.wav". No geometry is
// set.
inline W::HudElementDesc Sound(const std::string& name) {
  W::HudElementDesc e;
  e.kind = 129;
  e.name = name;
  e.soundFile = name + ".wav";
  return e;
}

// The tree of the named elements the controller's displays use.
inline W::HudElementDesc ControllerTree() {
  std::vector<W::HudElementDesc> health = {Meter("healthMeter"), Meter("healthRegenMeter"),
                                           Rect("healthMeterColorLow", {200, 0, 0, 255}),
                                           Rect("healthMeterColorNormal", {0, 200, 0, 255})};
  std::vector<W::HudElementDesc> rank;
  // Names count from one and the bound is included: chevron1Player to chevron5Player here,
  // crewChevron1 to crewChevron6 below.
  for (int i = 1; i <= 5; ++i) rank.push_back(Rect("chevron" + std::to_string(i) + "Player"));
  std::vector<W::HudElementDesc> crewRank;
  for (int i = 1; i <= 6; ++i) crewRank.push_back(Rect("crewChevron" + std::to_string(i)));
  std::vector<W::HudElementDesc> crew = {Meter("crewHealthMeter"), Meter("crewHealthRegenMeter"),
                                         Rect("crewHealthMeterColorLow", {200, 0, 0, 255}),
                                         Rect("crewHealthMeterColorNormal", {0, 200, 0, 255}), Box("crewName"),
                                         W::HudGroup("crewRank", crewRank),
                                         Rect("crewRankVantorreColor", {10, 20, 30, 255})};
  std::vector<W::HudElementDesc> timer = {Meter("mission_timer_meter", 1), Box("mission_timer_digital"),
                                          Box("mission_timer_Text"), Rect("mission_timer__border"),
                                          Sound("missionTimer_Sound")};
  std::vector<W::HudElementDesc> messageBox = {Box("messageBox_Text"), Box("messageBoxObj_Text"),
                                               Box("messageBoxObj_Title_Text")};
  std::vector<W::HudElementDesc> popupBoxes = {
      Box("popup_text_description"), Box("popup_text1"), Box("popup_text2"), Box("popup_ass_big_failure"),
      Box("popup_failure_description"), Rect("popup_selected_color", {255, 255, 0, 255}),
      Rect("popup_unselected_color", {128, 128, 128, 255}), Rect("popup_background"),
      Rect("popup_selected_indicator")};
  std::vector<W::HudElementDesc> normal = {
      W::HudGroup("healthContainer", health), W::HudGroup("playerRank", rank), W::HudGroup("playerCrest"),
      W::HudGroup("playerCrest_NoRank"), W::HudGroup("crewHealthContainer", crew), Meter("AttributeMeter"),
      Box("AttributeCount"), Box("mapTime"), Box("new_health_Text"), Box("weaponDisplayAmmo_Text"),
      Box("Respect_LevelUp_Text"), W::HudGroup("mission_timer", timer), W::HudGroup("messageBox", messageBox),
      Box("actionButton_Text"), Box("csa_button_Text"), W::HudGroup("hudcontrol_minimap"),
      W::HudGroup("hudcontrol_weapons"), W::HudGroup("hudcontrol_time")};
  // The order matters: qmhud_root must stay the first child and normal_HUD its first child,
  // because the tutorial tests reach the normal group as children[0].children[0] and append to it.
  std::vector<W::HudElementDesc> pause = {W::HudGroup("qmhud_root", {W::HudGroup("normal_HUD", normal)}),
                                          W::HudGroup("popup_container", popupBoxes), Sound("popup_navigation"),
                                          Sound("new_objective"), Sound("new_objective_flash")};
  return W::HudGroup("qmhud_pause_root", pause);
}

// SetUp leaves the tree null and the controller uninitialised, so a test or derived fixture calls
// Load itself. TearDown copes with either state.
class HudWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    // Message ids are globals that outlive a test, so they are registered just the first time
    // round.
    if (TULM::Locale::iMsgLocalizedTextLoadRequested.IsNull())
      PXD::CEventHandler::RegisterMsg(TULM::Locale::iMsgLocalizedTextLoadRequested, "iMsgLocalizedTextLoadRequested");
    if (TULM::Locale::iMsgLocalizedTextLoadCompleted.IsNull())
      PXD::CEventHandler::RegisterMsg(TULM::Locale::iMsgLocalizedTextLoadCompleted, "iMsgLocalizedTextLoadCompleted");
    // The clocks are globals too and are set again for each test. Both start at 100000 ms, and the
    // frame time is given twice in agreeing units, 16 ms and 0.016 s.
    TULM::Time::g_simTimeElapsedMSec = 100000;
    TULM::Time::g_elapsedTimeMSec = 100000;
    TULM::Time::g_simFrameTimeMSec = 16;
    TULM::Time::g_simFrameTimeInSec = 0.016f;
    manager = std::make_unique<TULM::Modules::HUD::HUDManager>();
    resources = std::make_unique<TULM::Modules::HUD::HUDResourceManager>(nullptr);
    anims = std::make_unique<TULM::Modules::ButtonAnimManager>();
    popup = std::make_unique<TULM::Modules::PopupWindow>();
    hud = std::make_unique<Qmhud>();
  }
  void TearDown() override {
    // Uninitialising comes before the tree is freed, because the controller has resolved elements
    // inside it. A test that never loaded a tree skips both steps.
    if (hud != nullptr && hud->IsInitialised()) hud->uninit();
    hud.reset();
    popup.reset();
    anims.reset();
    if (tree != nullptr) resources->FreeTree(tree);
    resources.reset();
    manager.reset();
  }
  // Loads the tree and lets the controller resolve it.
  void Load(const W::HudElementDesc& root = ControllerTree()) {
    // The bytes go into a member, not a local, so they stay alive beside the tree built from them.
    image = W::WriteHud({{}, root});
    tree = resources->BuildTree(image.data(), image.size(), 7);
    // A failure here leaves Load but not its caller. The controller is then not initialised by
    // this call.
    ASSERT_NE(tree, nullptr);
    hud->init();
  }
  // One running frame of `ms` simulation milliseconds.
  void Frame(std::uint32_t ms = 16) {
    // Frame(500) sets 500 ms and 0.5 s, and moves both running clocks on by 500.
    TULM::Time::g_simFrameTimeMSec = ms;
    TULM::Time::g_simFrameTimeInSec = static_cast<float>(ms) / 1000.0f;
    TULM::Time::g_simTimeElapsedMSec += ms;
    TULM::Time::g_elapsedTimeMSec += ms;
    // The tick is handed straight to the controller, not sent as a message, so this call does not
    // reach other objects linked to the tick.
    PXD::CMsg tick(PXD::iMsgRunningTick);
    hud->HandleEvents(tick);
  }
  static bool Visible(const char* name) { return Qmhud::isVisible(name); }

  std::unique_ptr<TULM::Modules::HUD::HUDManager> manager;
  std::unique_ptr<TULM::Modules::HUD::HUDResourceManager> resources;
  std::unique_ptr<TULM::Modules::ButtonAnimManager> anims;
  std::unique_ptr<TULM::Modules::PopupWindow> popup;
  // Built with the fixture object, so it exists before SetUp runs and is still there after the
  // resets in TearDown.
  TULM::Modules::TextMessageManager messages{nullptr};
  std::unique_ptr<Qmhud> hud;
  std::vector<std::uint8_t> image;
  // Null until Load succeeds. It is released through FreeTree, so the resource manager must still
  // exist at that point.
  TULM::Modules::HUD::HudResourceData* tree = nullptr;
};

// Whether the element is drawn: it and every group above it are visible.
inline bool Drawn(const TULM::Modules::HUD::HUDElement* e, const char* name, bool above = true) {
  // Walks the siblings in a loop and the children by recursion, passing down whether everything
  // above is visible. A visible element in a hidden group therefore gives false.
  for (; e != nullptr; e = e->m_sibling) {
    const bool shown = above && e->IsVisible();
    if (e->m_name != nullptr && std::strcmp(e->m_name, name) == 0) return shown;
    // False from below means either no match or a match that is not drawn, so the search goes on
    // with the next sibling.
    if (Drawn(e->m_child, name, shown)) return true;
  }
  return false;
}

}  // namespace hudtest

#include "writers/qmhud_layout_writer.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "modules/hud/hud_element_names.h"

namespace quillmoor::writers {

namespace {

namespace H = TULM::Modules::HUD;
using TULM::Modules::HudElementName;
using TULM::Modules::kHudElementNames;

// Where a display's element sits: its group's corner on screen (standard layout).
struct Placement {
  const char* group;
  float x, y;
};
constexpr Placement kPlacements[] = {
    {"healthContainer", 0.05f, 0.88f},    {"playerRank", 0.05f, 0.82f},   {"crewHealthContainer", 0.05f, 0.75f},
    {"RespectContainer", 0.70f, 0.05f},   {"mission_timer", 0.40f, 0.05f}, {"messageBox", 0.30f, 0.60f},
    {"messageBoxLarge", 0.20f, 0.40f},    {"shortTutorialBox", 0.30f, 0.70f}, {"popup_container", 0.0f, 0.0f},
    {"targetHealthContainer", 0.70f, 0.80f}, {"targetPressureMeter", 0.70f, 0.70f}, {"weaponDisplay", 0.80f, 0.88f},
    {"targetRank", 0.70f, 0.76f},         {"targetFamily", 0.64f, 0.76f}, {"f2f_BuyInterface_Container", 0.35f, 0.30f},
    {"notebook", 0.52f, 0.20f},           {"tutorial_Base", 0.20f, 0.30f}, {"largeTutorialBox", 0.10f, 0.15f},
    // Under the clock and the line below it, which hold the top left.
    {"neighborhoodContainer", 0.0f, 0.10f},
    // The neighbourhood's crime-watch badges, in a row under the respect.
    {"CrimewatchContainer", 0.70f, 0.24f},
    // A heist's takings under the mission timer.
    {"bank_heist_Container", 0.40f, 0.10f},
};

// Panels drawn behind a group's children (unnamed: nothing looks them up).
struct Backdrop {
  const char* group;
  float w, h;
  HudRgba color;
};
constexpr Backdrop kBackdrops[] = {
    {"notebook", 0.44f, 0.36f, {52, 44, 30, 230}},
    {"tutorial_Base", 0.60f, 0.30f, {24, 32, 64, 235}},
    {"largeTutorialBox", 0.80f, 0.60f, {24, 32, 64, 235}},
};

// Elements of the notepad, the tutorial boxes and the full-screen cards,
// placed within their groups: x, y, w, h.
struct Spot {
  const char* name;
  float x, y, w, h;
};
constexpr Spot kSpots[] = {
    {"notebook_title_Text", 0.02f, 0.02f, 0.40f, 0.04f},
    {"tutorial_title_Text", 0.03f, 0.03f, 0.54f, 0.05f},
    {"tutorial_Text", 0.03f, 0.10f, 0.54f, 0.12f},
    {"tutorial_close_button", 0.03f, 0.24f, 0.54f, 0.04f},
    {"largeTutorialBox_Title_Text", 0.03f, 0.03f, 0.74f, 0.05f},
    {"largeTutorialBox_Text", 0.03f, 0.10f, 0.74f, 0.40f},
    {"largeTutorialBox_Close_Button", 0.03f, 0.53f, 0.74f, 0.04f},
    {"accomplishment_bg_image", 0.20f, 0.10f, 0.60f, 0.40f},
    {"accomplishment_title", 0.10f, 0.55f, 0.80f, 0.05f},
    {"accomplishment_reward", 0.10f, 0.62f, 0.80f, 0.14f},
    {"accomplishment_continue_prompt", 0.10f, 0.86f, 0.80f, 0.04f},
    {"mission_intro_bg_image", 0.20f, 0.10f, 0.60f, 0.40f},
    {"mission_intro_image_descA", 0.20f, 0.51f, 0.30f, 0.03f},
    {"mission_intro_image_descB", 0.50f, 0.51f, 0.30f, 0.03f},
    {"mission_intro_title", 0.10f, 0.57f, 0.80f, 0.05f},
    {"mission_intro_subtitle", 0.10f, 0.63f, 0.80f, 0.04f},
    {"mission_intro_description", 0.10f, 0.68f, 0.80f, 0.12f},
    {"mission_intro_continue_prompt", 0.10f, 0.86f, 0.80f, 0.04f},
    {"CrimewatchLevel1", 0.00f, 0.0f, 0.025f, 0.025f},
    {"CrimewatchLevel2", 0.035f, 0.0f, 0.025f, 0.025f},
    {"CrimewatchLevel3", 0.07f, 0.0f, 0.025f, 0.025f},
    {"CrimewatchLevel4", 0.105f, 0.0f, 0.025f, 0.025f},
    {"CrimewatchLevel5", 0.14f, 0.0f, 0.025f, 0.025f},
    // The bribe's timer under the badges, on its backdrop.
    {"pursuit_background", 0.0f, 0.035f, 0.165f, 0.03f},
    {"pursuit_meter", 0.005f, 0.04f, 0.155f, 0.02f},
    // Face to face's two answers, left and right under the middle.
    {"f2f_left_Text", 0.08f, 0.62f, 0.38f, 0.06f},
    {"f2f_right_Text", 0.54f, 0.62f, 0.38f, 0.06f},
};

// The notepad's line k: its glyph, its text and its check mark.
bool NotepadLineSpot(const char* name, Spot* out) {
  unsigned line = 0;
  char part[16] = {};
  if (std::sscanf(name, "notebook_line_%u_%15s", &line, part) != 2) return false;
  const float y = 0.08f + 0.035f * static_cast<float>(line);
  if (std::strcmp(part, "Icon") == 0) {
    *out = {name, 0.02f, y, 0.06f, 0.03f};
  } else if (std::strcmp(part, "Text") == 0) {
    *out = {name, 0.09f, y, 0.33f, 0.03f};
  } else if (std::strcmp(part, "CheckMark") == 0) {
    *out = {name, 0.03f, y + 0.003f, 0.02f, 0.02f};
  } else {
    return false;
  }
  return true;
}

// Groups the displays show when they have something to show.
constexpr const char* kShownOnDemand[] = {"popup_container", "messageBox",    "messageBoxLarge",
                                          "shortTutorialBox", "mission_timer", "crewHealthContainer",
                                          "targetHealthContainer", "targetPressureMeter",
                                          "targetRank", "f2f_HUD", "f2f_BuyInterface_Container",
                                          "On_Street", "Cross_Street", "Current_Floor",
                                          "notebook", "tutorial_Base", "largeTutorialBox",
                                          "major_accomplishment_screen", "story_mission_intro_screen",
                                          "accomplishment_bg_image", "mission_intro_bg_image",
                                          "accomplishment_continue_prompt", "mission_intro_continue_prompt",
                                          "bank_heist_Container"};

// Colour sources are read, never drawn; groups shown on demand start hidden.
bool StartsHidden(const char* name) {
  for (const char* group : kShownOnDemand)
    if (std::strcmp(group, name) == 0) return true;
  // Badges, crests, war timers, banners and timer meters appear when their
  // displays show them.
  for (const char* prefix : {"CrimewatchLevel", "pursuit_", "mobwar_", "family", "Entering", "cash_",
                             "response_crew_meter"})
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  return std::strstr(name, "ColorLow") != nullptr || std::strstr(name, "ColorNormal") != nullptr ||
         std::strcmp(name, "crewRankVantorreColor") == 0 || std::strcmp(name, "popup_selected_color") == 0 ||
         std::strcmp(name, "popup_unselected_color") == 0 ||
         // The target panel's colour sources and its texts shown for a time.
         std::strstr(name, "NPC_agressiveness_") != nullptr || std::strncmp(name, "pressure_", 9) == 0 ||
         std::strcmp(name, "pressureDelta_Text") == 0 || std::strcmp(name, "weakSpotFound_Text") == 0 ||
         std::strcmp(name, "targetName") == 0 || std::strstr(name, "_CheckMark") != nullptr ||
         (std::strncmp(name, "rank", 4) == 0 && std::strstr(name, "Color") != nullptr);
}

// The HUD control groups gather displays that are hidden and shown together;
// they sit at their group's corner and their members are placed as if they
// were the enclosing group's own children, so gathering moves nothing.
bool IsControlGroup(const char* name) { return name != nullptr && std::strncmp(name, "hudcontrol_", 11) == 0; }

const char* PlacementParent(const HudElementName& n) {
  if (n.parent == nullptr) return "qmhud_pause_root";
  if (!IsControlGroup(n.parent)) return n.parent;
  for (const HudElementName& g : kHudElementNames)
    if (std::strcmp(g.name, n.parent) == 0) return g.parent;
  return n.parent;
}

// A child's slot among the children its placement counts with.
int SlotOf(const HudElementName& n) {
  const char* parent = PlacementParent(n);
  int slot = 0;
  for (const HudElementName& m : kHudElementNames) {
    if (&m == &n) return slot;
    if (std::strcmp(PlacementParent(m), parent) == 0) ++slot;
  }
  return slot;
}

HudElementDesc Leaf(const HudElementName& n, int index) {
  const float y = 0.03f * static_cast<float>(index % 8);
  HudElementDesc e;
  switch (n.kind) {
    case H::KIND_METER:
      // A meter hidden until its display shows it starts empty: the timer
      // meters are shown exactly while their value is above 0.
      e = HudMeter(n.name, 0.0f, y, 0.25f, 0.025f, 3, 100, StartsHidden(n.name) ? 0 : 100, {60, 200, 60, 255});
      break;
    case H::KIND_TEXTBOX:
      e = HudRect(n.name, 0.0f, y, 0.3f, 0.03f, {0, 0, 0, 0});
      e.kind = H::KIND_TEXTBOX;
      break;
    case H::KIND_RECT:
      e = HudRect(n.name, 0.03f * static_cast<float>(index % 6), y, 0.02f, 0.02f, {255, 255, 255, 255});
      break;
    default:
      e.kind = n.kind;
      e.name = n.name;
      break;
  }
  if (n.kind == H::KIND_SOUND) e.soundFile = std::string(n.name) + ".snd";
  if (n.kind == H::KIND_VFX) e.vfxName = n.name;
  if (n.kind == H::KIND_MAP) {
    e.x = 0.78f;
    e.y = 0.62f;
    e.w = e.h = 0.18f;
    e.bgColor = {40, 48, 40, 255};
    // No ring texture: a clear border, so the map shows through it.
    e.borderColor2 = {255, 255, 255, 0};
    // The player's arrow turns with his heading; the marker entities' kinds
    // the sample disc places; the player's own mark.
    const struct {
      const char* name;
      HudRgba color;
      std::uint32_t flags;
    } kMarkers[] = {
        {"player", {255, 220, 0, 255}, 0x20 | 0x2},   {"job_giver", {60, 220, 60, 255}, 0x20 | 0x4},
        {"safehouse", {80, 140, 255, 255}, 0x20 | 0x4}, {"story_mission", {230, 60, 60, 255}, 0x20 | 0x4},
        {"player_settable", {255, 255, 255, 255}, 0x20 | 0x4},
    };
    for (const auto& k : kMarkers) {
      HudElementDesc::MarkerType t;
      t.name = k.name;
      t.size = 24.0f;
      t.color = k.color;
      t.flags = k.flags;
      e.markerTypes.push_back(t);
    }
  }
  // The street names under the map and the floor label over it.
  const struct {
    const char* name;
    float y;
  } kMapTexts[] = {{"On_Street", 0.81f}, {"Cross_Street", 0.845f}, {"Current_Floor", 0.585f}};
  for (const auto& t : kMapTexts) {
    if (std::strcmp(n.name, t.name) != 0) continue;
    e.x = 0.66f;
    e.y = t.y;
  }
  // The banner of each neighbourhood, under the name and family lines,
  // in larger letters; one spot for all (one shows at a time).
  const struct {
    const char* element;
    const char* text;
  } kBanners[] = {{"EnteringLittleItaly", "LITTLE ITALY"}, {"EnteringTheBronx", "THE BRONX"},
                  {"EnteringMidTown", "MIDTOWN"},          {"EnteringDownTown", "DOWNTOWN"},
                  {"EnteringEastHarlem", "EAST HARLEM"},   {"EnteringUpperWestSide", "UPPER WEST SIDE"},
                  {"EnteringHellsKitchen", "HELL'S KITCHEN"}, {"EnteringBrooklyn", "BROOKLYN"},
                  {"EnteringQueens", "QUEENS"},            {"EnteringNewJersey", "NEW JERSEY"}};
  for (const auto& b : kBanners) {
    if (std::strcmp(n.name, b.element) != 0) continue;
    e.x = 0.0f;
    e.y = 0.07f;
    e.w = 0.5f;
    e.h = 0.05f;
    e.text = b.text;
    e.textScale = 2.0f;
  }
  // The colour sources and marks the displays copy from.
  if (std::strstr(n.name, "ColorLow") != nullptr) e.color = {200, 30, 30, 255};
  if (std::strstr(n.name, "ColorNormal") != nullptr) e.color = {60, 200, 60, 255};
  if (std::strcmp(n.name, "crewRankVantorreColor") == 0) e.color = {230, 190, 60, 255};
  if (std::strcmp(n.name, "popup_selected_color") == 0) e.color = {255, 220, 0, 255};
  if (std::strcmp(n.name, "popup_unselected_color") == 0) e.color = {160, 160, 160, 255};
  // The popup's panel lies under its white texts (full screen behind a
  // mission's failure) and its mark beside the chosen answer takes the
  // chosen answer's colour.
  if (std::strcmp(n.name, "popup_background") == 0) e.color = {24, 32, 64, 235};
  if (std::strcmp(n.name, "popup_selected_indicator") == 0) {
    e.color = {255, 220, 0, 255};
    e.w = 0.01f;
    e.h = 0.016f;
  }
  // Targeting colours: hostile, neutral, friendly, dead; pressure results.
  if (std::strcmp(n.name, "NPC_agressiveness_red") == 0) e.color = {220, 40, 40, 255};
  if (std::strcmp(n.name, "NPC_agressiveness_yellow") == 0) e.color = {230, 200, 50, 255};
  if (std::strcmp(n.name, "NPC_agressiveness_blue") == 0) e.color = {60, 120, 230, 255};
  if (std::strcmp(n.name, "NPC_agressiveness_dead") == 0) e.color = {40, 40, 40, 255};
  if (std::strcmp(n.name, "pressure_refused_color") == 0) e.color = {200, 40, 40, 255};
  if (std::strcmp(n.name, "pressure_reward_color") == 0) e.color = {80, 200, 80, 255};
  if (std::strcmp(n.name, "pressure_delta_color") == 0) e.color = {240, 200, 60, 255};
  Spot spot{};
  bool placed = NotepadLineSpot(n.name, &spot);
  for (const Spot& s : kSpots) {
    if (std::strcmp(s.name, n.name) == 0) {
      spot = s;
      placed = true;
    }
  }
  if (placed) {
    e.x = spot.x, e.y = spot.y, e.w = spot.w, e.h = spot.h;
    if (n.kind == H::KIND_RECT) e.color = std::strstr(n.name, "_CheckMark") != nullptr ? HudRgba{80, 200, 80, 255}
                                          : std::strncmp(n.name, "CrimewatchLevel", 15) == 0 ? HudRgba{70, 120, 230, 255}
                                          : std::strcmp(n.name, "pursuit_background") == 0   ? HudRgba{30, 30, 30, 200}
                                                                                              : HudRgba{255, 255, 255, 255};
  }
  if (StartsHidden(n.name)) e.flags &= ~0x1u;
  return e;
}

HudElementDesc Build(const char* name, std::uint32_t kind, int index, bool wide) {
  HudElementDesc e = Leaf({name, kind, nullptr}, index);
  for (const Placement& p : kPlacements) {
    if (std::strcmp(p.group, name) == 0) {
      // The wide layout moves the sides towards the screen's edges.
      e.x = wide ? (p.x < 0.5f ? p.x * 0.75f : 1.0f - (1.0f - p.x) * 0.75f) : p.x;
      e.y = p.y;
    }
  }
  for (const Backdrop& b : kBackdrops) {
    if (std::strcmp(b.group, name) == 0) {
      e.children.push_back(HudRect("", 0.0f, 0.0f, b.w, b.h, b.color));
      e.children.back().name.reset();
      e.children.back().flags |= 0x2;
    }
  }
  for (const HudElementName& n : kHudElementNames) {
    if (n.parent == nullptr ? std::strcmp(name, "qmhud_pause_root") != 0 : std::strcmp(n.parent, name) != 0) continue;
    e.children.push_back(Build(n.name, n.kind, SlotOf(n), wide));
    e.children.back().flags |= 0x2;  // placed relative to its group
  }
  return e;
}

}  // namespace

HudLayoutDesc QmhudLayout(bool wide) {
  // An unnamed group holds the pause root and, after it (so drawn over it),
  // the full-screen cards and the popup, which stay up while the pause root
  // is suppressed.
  HudLayoutDesc layout;
  layout.root.kind = H::KIND_ELEMENT;
  layout.root.name.reset();
  layout.root.children.push_back(Build("qmhud_pause_root", H::KIND_ELEMENT, 0, wide));
  int child = 1;
  for (const HudElementName& n : kHudElementNames) {
    if (n.parent == nullptr || std::strcmp(n.parent, TULM::Modules::kHudTopGroup) != 0) continue;
    layout.root.children.push_back(Build(n.name, n.kind, child++, wide));
  }
  return layout;
}

std::vector<std::uint8_t> WriteQmhudResource() {
  const HudLayoutDesc standard = QmhudLayout(false);
  const HudLayoutDesc wide = QmhudLayout(true);
  return WriteHud(standard, &wide);
}

}  // namespace quillmoor::writers

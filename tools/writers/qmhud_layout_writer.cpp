#include "writers/qmhud_layout_writer.h"

#include <cstring>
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
};

// Groups the displays show when they have something to show.
constexpr const char* kShownOnDemand[] = {"popup_container", "messageBox",    "messageBoxLarge",
                                          "shortTutorialBox", "mission_timer", "crewHealthContainer",
                                          "targetHealthContainer", "targetPressureMeter",
                                          "targetRank", "f2f_BuyInterface_Container",
                                          "On_Street", "Cross_Street", "Current_Floor"};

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
         std::strcmp(name, "targetName") == 0 ||
         (std::strncmp(name, "rank", 4) == 0 && std::strstr(name, "Color") != nullptr);
}

HudElementDesc Leaf(const HudElementName& n, int index) {
  const float y = 0.03f * static_cast<float>(index % 8);
  HudElementDesc e;
  switch (n.kind) {
    case H::KIND_METER:
      e = HudMeter(n.name, 0.0f, y, 0.25f, 0.025f, 3, 100, 100, {60, 200, 60, 255});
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
  // The colour sources and marks the displays copy from.
  if (std::strstr(n.name, "ColorLow") != nullptr) e.color = {200, 30, 30, 255};
  if (std::strstr(n.name, "ColorNormal") != nullptr) e.color = {60, 200, 60, 255};
  if (std::strcmp(n.name, "crewRankVantorreColor") == 0) e.color = {230, 190, 60, 255};
  if (std::strcmp(n.name, "popup_selected_color") == 0) e.color = {255, 220, 0, 255};
  if (std::strcmp(n.name, "popup_unselected_color") == 0) e.color = {160, 160, 160, 255};
  // Targeting colours: hostile, neutral, friendly, dead; pressure results.
  if (std::strcmp(n.name, "NPC_agressiveness_red") == 0) e.color = {220, 40, 40, 255};
  if (std::strcmp(n.name, "NPC_agressiveness_yellow") == 0) e.color = {230, 200, 50, 255};
  if (std::strcmp(n.name, "NPC_agressiveness_blue") == 0) e.color = {60, 120, 230, 255};
  if (std::strcmp(n.name, "NPC_agressiveness_dead") == 0) e.color = {40, 40, 40, 255};
  if (std::strcmp(n.name, "pressure_refused_color") == 0) e.color = {200, 40, 40, 255};
  if (std::strcmp(n.name, "pressure_reward_color") == 0) e.color = {80, 200, 80, 255};
  if (std::strcmp(n.name, "pressure_delta_color") == 0) e.color = {240, 200, 60, 255};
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
  int child = 0;
  for (const HudElementName& n : kHudElementNames) {
    if (n.parent == nullptr ? std::strcmp(name, "qmhud_pause_root") != 0 : std::strcmp(n.parent, name) != 0) continue;
    e.children.push_back(Build(n.name, n.kind, child++, wide));
    e.children.back().flags |= 0x2;  // placed relative to its group
  }
  return e;
}

}  // namespace

HudLayoutDesc QmhudLayout(bool wide) {
  HudLayoutDesc layout;
  layout.root = Build("qmhud_pause_root", H::KIND_ELEMENT, 0, wide);
  return layout;
}

std::vector<std::uint8_t> WriteQmhudResource() {
  const HudLayoutDesc standard = QmhudLayout(false);
  const HudLayoutDesc wide = QmhudLayout(true);
  return WriteHud(standard, &wide);
}

}  // namespace quillmoor::writers

/*
 * Holds constant data only: one row for each element, giving its name, its kind and the name of
 * its group. Rows refer to each other by text, so together they describe a tree. A group's row
 * stands before the rows that name it as parent, except for qmhud_pause_root, which is named as a
 * parent but has no row of its own. Reading the table from top to bottom therefore meets each
 * listed group before its contents.
 */
#pragma once
// The HUD resource's elements that the controller and its displays look up
// by name, with the kind each must be and the group that holds it in the
// project's own HUD layouts (null: the pause root itself). Tools list which
// of them a resource lacks; the writers build the layouts from it.
#include <cstdint>

#include "framework/modules/hud/hud_resource_format.h"

namespace TULM::Modules {

// The rows fill these fields by position, so the order of the fields is part of the table's
// meaning. Swapping name and parent would still compile, since both are const char*, and would
// turn the tree upside down. The pointers refer to string literals, which live as long as the
// program, so nobody has to free them.
struct HudElementName {
  // Has to be spelled exactly as in the lookup, including irregular spellings such as the double
  // underscore in mission_timer__border beside the single one in mission_timer_meter. Renaming a
  // group also means changing the rows that name it as parent: for healthContainer these are five.
  const char* name;
  // Has to fit the typed lookup made in the code. mission_timer_start is a sound, for example,
  // because MissionTimer::Start fetches it through HUDSoundElement::FindElement.
  std::uint32_t kind;  // a built-in kind id of the HUD resource
  // Names the direct group only; the full path comes from following the rows. crewChevron1 leads
  // to crewRank, then crewHealthContainer, normal_HUD, qmhud_root and finally qmhud_pause_root.
  // Only popup_container has null here, which places the popup beside qmhud_root and not inside
  // it, so it does not depend on the state of that group.
  const char* parent;
};

namespace HUD {
// Short names for the format's kind ids, to keep the rows below readable. They are aliases and not
// a numbering of their own, so a change to the ids in the format header carries over. Being
// inline, they can be included in many source files without duplicate definitions.
inline constexpr std::uint32_t kGroup = KIND_ELEMENT, kRect = KIND_RECT, kMeter = KIND_METER, kBox = KIND_TEXTBOX,
                               kMap = KIND_MAP, kSound = KIND_SOUND, kVfx = KIND_VFX;
}  // namespace HUD

// The size follows from the rows, so code walking the table should take its length from the array
// and not from a number written elsewhere. Put a new element after the row of its group to keep
// parents ahead of children. The seven hudcontrol_ rows repeat the names in
// HudControl::kElementNames; changing one there without the other would leave the entity asking
// for an element this table does not describe.
inline constexpr HudElementName kHudElementNames[] = {
    // Roots and the controller's own elements.
    {"qmhud_root", HUD::kGroup, "qmhud_pause_root"},
    {"normal_HUD", HUD::kGroup, "qmhud_root"},
    {"miniMap", HUD::kMap, "normal_HUD"},
    {"mapTime", HUD::kBox, "normal_HUD"},
    {"notification_Text", HUD::kBox, "normal_HUD"},
    {"NPCweaponDisplayIcon", HUD::kGroup, "normal_HUD"},
    {"weaponDisplay", HUD::kGroup, "normal_HUD"},
    {"weaponDisplayIcon", HUD::kGroup, "weaponDisplay"},
    {"weaponDisplayIcon_default", HUD::kGroup, "weaponDisplayIcon"},
    {"weaponDisplayAmmo_Text", HUD::kBox, "weaponDisplay"},
    {"item_pickup", HUD::kGroup, "normal_HUD"},
    {"crimewatch_Text", HUD::kBox, "normal_HUD"},
    {"RespectContainer", HUD::kGroup, "normal_HUD"},
    {"respect_Text", HUD::kBox, "RespectContainer"},
    {"respect_Description", HUD::kBox, "RespectContainer"},
    {"Respect_LevelUp_Text", HUD::kBox, "RespectContainer"},
    {"AttributeMeter", HUD::kMeter, "RespectContainer"},
    {"AttributeCount", HUD::kBox, "RespectContainer"},
    {"AttributeLabel", HUD::kBox, "RespectContainer"},
    {"SkillPoints_vfx", HUD::kVfx, "RespectContainer"},
    {"response_crew_vfx", HUD::kVfx, "normal_HUD"},
    // Health, crew and rank.
    {"healthContainer", HUD::kGroup, "normal_HUD"},
    {"healthMeter", HUD::kMeter, "healthContainer"},
    {"healthRegenMeter", HUD::kMeter, "healthContainer"},
    {"healthMeterColorLow", HUD::kRect, "healthContainer"},
    {"healthMeterColorNormal", HUD::kRect, "healthContainer"},
    {"new_health_Text", HUD::kBox, "healthContainer"},
    {"playerRank", HUD::kGroup, "normal_HUD"},
    {"chevron1Player", HUD::kRect, "playerRank"},
    {"chevron2Player", HUD::kRect, "playerRank"},
    {"chevron3Player", HUD::kRect, "playerRank"},
    {"chevron4Player", HUD::kRect, "playerRank"},
    {"chevron5Player", HUD::kRect, "playerRank"},
    {"playerCrest", HUD::kGroup, "playerRank"},
    {"playerCrest_NoRank", HUD::kGroup, "playerRank"},
    {"crewHealthContainer", HUD::kGroup, "normal_HUD"},
    {"crewHealthMeter", HUD::kMeter, "crewHealthContainer"},
    {"crewHealthRegenMeter", HUD::kMeter, "crewHealthContainer"},
    {"crewHealthMeterColorLow", HUD::kRect, "crewHealthContainer"},
    {"crewHealthMeterColorNormal", HUD::kRect, "crewHealthContainer"},
    {"crewName", HUD::kBox, "crewHealthContainer"},
    {"crewRank", HUD::kGroup, "crewHealthContainer"},
    {"crewChevron1", HUD::kRect, "crewRank"},
    {"crewChevron2", HUD::kRect, "crewRank"},
    {"crewChevron3", HUD::kRect, "crewRank"},
    {"crewChevron4", HUD::kRect, "crewRank"},
    {"crewChevron5", HUD::kRect, "crewRank"},
    {"crewChevron6", HUD::kRect, "crewRank"},
    {"crewRankVantorreColor", HUD::kRect, "crewHealthContainer"},
    // Target panel groups the controller holds.
    {"targetPressureMeter", HUD::kGroup, "normal_HUD"},
    {"targetPressureMeterLow", HUD::kMeter, "targetPressureMeter"},
    {"targetPressureMeterMed", HUD::kMeter, "targetPressureMeter"},
    {"targetPressureMeterHigh", HUD::kMeter, "targetPressureMeter"},
    {"targetPressureMeterThresholdLow", HUD::kRect, "targetPressureMeter"},
    {"targetPressureMeterThresholdHigh", HUD::kRect, "targetPressureMeter"},
    {"targetPressureMeterLabel", HUD::kBox, "targetPressureMeter"},
    {"targetHealthContainer", HUD::kGroup, "normal_HUD"},
    {"targetHealthMeter", HUD::kMeter, "targetHealthContainer"},
    {"targetFamily", HUD::kGroup, "normal_HUD"},
    {"targetRank", HUD::kGroup, "normal_HUD"},
    // Messages and the action button.
    {"messageBox", HUD::kGroup, "normal_HUD"},
    {"messageBox_Text", HUD::kBox, "messageBox"},
    {"messageBoxObj_Text", HUD::kBox, "messageBox"},
    {"messageBoxObj_Title_Text", HUD::kBox, "messageBox"},
    {"messageBoxLarge", HUD::kGroup, "normal_HUD"},
    {"messageBoxLarge_Text", HUD::kBox, "messageBoxLarge"},
    {"shortTutorialBox", HUD::kGroup, "normal_HUD"},
    {"shortTutorialBox_Text", HUD::kBox, "shortTutorialBox"},
    {"actionButton_Text", HUD::kBox, "normal_HUD"},
    {"csa_button_Text", HUD::kBox, "normal_HUD"},
    {"notebook_title_Text", HUD::kBox, "normal_HUD"},
    {"tutorial_close_button", HUD::kBox, "normal_HUD"},
    {"new_objective", HUD::kSound, "normal_HUD"},
    {"new_objective_flash", HUD::kSound, "normal_HUD"},
    {"text_message_neu", HUD::kSound, "normal_HUD"},
    {"text_message_pos", HUD::kSound, "normal_HUD"},
    {"text_message_neg", HUD::kSound, "normal_HUD"},
    {"door_unlocked", HUD::kSound, "normal_HUD"},
    // Mob-war meters the controller fills at init.
    {"mobWar_Vendetta_Meter_P_1", HUD::kMeter, "normal_HUD"},
    {"mobWar_Vendetta_Meter_P_2", HUD::kMeter, "normal_HUD"},
    {"mobWar_Vendetta_Meter_P_3", HUD::kMeter, "normal_HUD"},
    {"mobWar_Vendetta_Meter_P_4", HUD::kMeter, "normal_HUD"},
    {"mobWar_Vendetta_Meter_P_5", HUD::kMeter, "normal_HUD"},
    // HUD timers and the HUD control entity's parts.
    {"mission_timer", HUD::kGroup, "normal_HUD"},
    {"mission_timer_meter", HUD::kMeter, "mission_timer"},
    {"mission_timer_digital", HUD::kBox, "mission_timer"},
    {"mission_timer_Text", HUD::kBox, "mission_timer"},
    {"mission_timer__border", HUD::kRect, "mission_timer"},
    {"missionTimer_Sound", HUD::kSound, "mission_timer"},
    {"mission_timer_start", HUD::kSound, "mission_timer"},
    {"hudcontrol_weapons", HUD::kGroup, "normal_HUD"},
    {"hudcontrol_minimap", HUD::kGroup, "normal_HUD"},
    {"hudcontrol_playerhealth", HUD::kGroup, "normal_HUD"},
    {"hudcontrol_targethealth", HUD::kGroup, "normal_HUD"},
    {"hudcontrol_csa", HUD::kGroup, "normal_HUD"},
    {"hudcontrol_time", HUD::kGroup, "normal_HUD"},
    {"hudcontrol_neighborhood", HUD::kGroup, "normal_HUD"},
    // The popup window (kept while paused).
    {"popup_container", HUD::kGroup, nullptr},
    {"popup_background", HUD::kRect, "popup_container"},
    {"popup_text_description", HUD::kBox, "popup_container"},
    {"popup_text1", HUD::kBox, "popup_container"},
    {"popup_text2", HUD::kBox, "popup_container"},
    {"popup_ass_big_failure", HUD::kBox, "popup_container"},
    {"popup_failure_description", HUD::kBox, "popup_container"},
    {"popup_selected_color", HUD::kRect, "popup_container"},
    {"popup_unselected_color", HUD::kRect, "popup_container"},
    {"popup_selected_indicator", HUD::kRect, "popup_container"},
    {"popup_navigation", HUD::kSound, "popup_container"},
};

}  // namespace TULM::Modules

// The controller's accomplishment and mission-intro panels: their texts
// point at the caller's strings, the background rectangle takes the texture
// (shown with one, hidden without), and the continue prompts.
#include "framework/modules/hud/hud_element.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "modules/hud/qmhud.h"

namespace TULM::Modules {

namespace {

// Looks the box up by name on each call. A name with no element behind it is skipped, so one
// absent box doesn't stop the rest of a panel from being filled.
void PointText(const char* box, const String& text) {
  if (HUD::HUDTextBoxElement* element = HUD::HUDTextBoxElement::FindElement(box)) element->SetString(text.c_str());
}

// The texture is stored even when it is null, so a panel opened without a picture drops the one
// left from an earlier showing as well as hiding the rectangle.
void SetBackground(Qmhud& hud, const char* name, ZwTexture* texture) {
  HUD::HUDRectElement* rect = HUD::HUDRectElement::FindElement(name);
  if (rect == nullptr) return;
  rect->m_tex = texture;
  if (texture != nullptr) {
    hud.Show(rect, 0, false);
  } else {
    hud.Hide(rect, false);
  }
}

// Hides the rectangle before clearing its texture, so it isn't left shown with a null texture
// between the two steps.
void TakeOffBackground(Qmhud& hud, const char* name) {
  HUD::HUDRectElement* rect = HUD::HUDRectElement::FindElement(name);
  if (rect == nullptr) return;
  hud.Hide(rect, false);
  rect->m_tex = nullptr;
}

}  // namespace

void Qmhud::ShowAccomplishment(const String& title, const String& sReward, ZwTexture* pBgTexture) {
  PointText("accomplishment_title", title);
  PointText("accomplishment_reward", sReward);
  Show("major_accomplishment_screen", 0, false);
  // The effect element is optional. Setting the create flag here requests the effect anew with
  // each showing of the panel.
  if (HUD::HUDVFXElement* vfx = HUD::HUDVFXElement::FindElement("accomplishment_vfx"))
    vfx->SetFlags(HUD::ELEMENT_FLAG_VFX_CREATE);
  SetBackground(*this, "accomplishment_bg_image", pBgTexture);
  // The panel opens without its prompt, which ShowAccomplishmentContinuePrompt brings up later.
  // HideAccomplishment doesn't touch the prompt, so this line also clears one left on from the
  // previous showing.
  Hide("accomplishment_continue_prompt", false);
}

void Qmhud::ShowAccomplishmentContinuePrompt() { Show("accomplishment_continue_prompt", 0, false); }

void Qmhud::HideAccomplishmentContinuePrompt() { Hide("accomplishment_continue_prompt", false); }

void Qmhud::HideAccomplishment() {
  Hide("major_accomplishment_screen", false);
  TakeOffBackground(*this, "accomplishment_bg_image");
}

// Follows the same order as ShowAccomplishment: texts first, then the screen, its background, and
// the prompt switched off.
void Qmhud::ShowStoryMissionIntro(const String& title, const String& sSubTitle, const String& sDescription,
                                  const String& sImageDescA, const String& sImageDescB, ZwTexture* pBgTexture) {
  PointText("mission_intro_title", title);
  PointText("mission_intro_subtitle", sSubTitle);
  PointText("mission_intro_description", sDescription);
  PointText("mission_intro_image_descA", sImageDescA);
  PointText("mission_intro_image_descB", sImageDescB);
  Show("story_mission_intro_screen", 0, false);
  SetBackground(*this, "mission_intro_bg_image", pBgTexture);
  Hide("mission_intro_continue_prompt", false);
}

void Qmhud::ShowStoryMissionIntroContinuePrompt() { Show("mission_intro_continue_prompt", 0, false); }

// Leaves the continue prompt's own state alone; the next ShowStoryMissionIntro resets it.
void Qmhud::HideStoryMissionIntro() {
  Hide("story_mission_intro_screen", false);
  TakeOffBackground(*this, "mission_intro_bg_image");
}

}  // namespace TULM::Modules

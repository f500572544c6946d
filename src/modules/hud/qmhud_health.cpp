// The controller's health, crew and rank displays: meter colours and blinking
// from the pushed values, crew name and chevrons, the player's chevrons and
// crest, the respect meter and the new-maximum-health text.
#include <cstdio>

#include "foundation/locale/locale_manager.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDMeterElement;
using HUD::HUDRectElement;
using HUD::HUDTextBoxElement;

namespace {

constexpr std::uint32_t kScoreMaxRespectLevel = 0x8A813F90u;
constexpr std::uint32_t kScoreSkillPoints = 1223312689u;
constexpr std::uint32_t kScoreStoryStarted = 0x7589BA59u;
constexpr std::uint32_t kScoreStoryFinished = 0x41B35EFFu;

// Gives 0 when there is no score keeper or the score can't be read, which the callers treat like a
// score that was never set.
float Score(std::uint32_t hash) {
  float value = 0.0f;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr || !scores->GetScoreValue(hash, value)) return 0.0f;
  return value;
}

// The rank is kept in the second property slot. A null character has rank 0, the same as one
// without a rank.
std::uint32_t RankOf(const Sentient* s) { return s != nullptr ? s->m_properties[1] : 0u; }

std::uint32_t FirstPlayerRank() { return RankOf(GetFirstPlayer()); }

// Takes the colour from another HUD element, so the low and normal colours are set in the HUD's
// data and not here. If either element is absent the colour stays as it is.
void CopyColor(HUDRectElement* to, const char* sourceName) {
  const HUDRectElement* source = HUDRectElement::FindElement(sourceName);
  if (to == nullptr || source == nullptr) return;
  std::uint8_t r, g, b, a;
  source->GetColor(r, g, b, a);
  to->SetColor(r, g, b, a);
}

// Whole numbers of a character's health; NaN gives 0 and huge values are limited.
std::int32_t Truncated(float v) {
  // Only NaN differs from itself. It has to be caught first, because the comparisons below are
  // false for it and it would reach the cast.
  if (v != v) return 0;
  // The largest float below 2^31. Casting a float beyond the integer's range is undefined, so the
  // limits come before the cast.
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483520.0f) return -2147483520;
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Ranks 1 to 5 show as many chevrons as their number. Any higher rank gives 0, not 5.
std::uint32_t GetNumChevrons(std::uint32_t rank) { return rank <= 5 ? rank : 0u; }

// One meter's colour and blinking from its new value (the thresholds are 20 %
// and 10 % of its maximum); true when the value changed.
static bool PushMeterValue(HUDMeterElement* meter, std::int32_t health, std::uint32_t& flags, std::uint32_t lowBit,
                           std::uint32_t blinkBit, const char* lowColor, const char* normalColor) {
  // Read before SetCur, so the result compares what the meter held with what it holds afterwards.
  const std::int32_t before = meter->GetCur();
  meter->SetCur(health);
  const float max = static_cast<float>(meter->GetMax());
  const float value = static_cast<float>(health);
  // The colour is copied only when the flag changes, not on each push. With a maximum of 100, a
  // value of 20 turns the meter to the low colour and 21 turns it back.
  if (value <= 0.2f * max) {
    if ((flags & lowBit) == 0) {
      flags |= lowBit;
      CopyColor(meter, lowColor);
    }
  } else if ((flags & lowBit) != 0) {
    flags &= ~lowBit;
    CopyColor(meter, normalColor);
  }
  // Sets just the flag, here at 10 or less of 100. The toggling itself is done by
  // BlinkPlayerHealth and BlinkCrewHealth.
  if (value <= 0.1f * max) {
    flags |= blinkBit;
  } else {
    flags &= ~blinkBit;
  }
  return meter->GetCur() != before;
}

void Qmhud::SetHealthBar(std::int32_t health) {
  // The pushed value is remembered even when the meter doesn't exist.
  m_healthBarPushed = health;
  if (m_pHealthMeter == nullptr) return;
  // The container and the rank are brought up only by a changed value, so pushing the same health
  // again does not show them.
  if (PushMeterValue(m_pHealthMeter, health, m_flags, kFlagHealthLowColor, kFlagHealthBlinking,
                     "healthMeterColorLow", "healthMeterColorNormal")) {
    Show(m_pHealthContainer, 0, false);
    Show(m_pPlayerRank, 0, false);
  }
}

void Qmhud::SetHealthBarMax(std::int32_t max) {
  // The colour and the blink flag are not touched here; they follow the new maximum at the next
  // SetHealthBar.
  m_healthBarMaxPushed = max;
  if (m_pHealthMeter != nullptr) m_pHealthMeter->m_max = max;
}

void Qmhud::SetCrewHealthBar(std::int32_t health) {
  if (m_pCrewHealthMeter == nullptr) return;
  if (PushMeterValue(m_pCrewHealthMeter, health, m_flags, kFlagCrewLowColor, kFlagCrewBlinking,
                     "crewHealthMeterColorLow", "crewHealthMeterColorNormal"))
    Show(m_pCrewHealthContainer, 0, false);
}

void Qmhud::BlinkPlayerHealth() {
  // Lets one toggle through per interval, however often the method is called.
  if (Time::g_simTimeElapsedMSec <= m_lastHealthBlinkTime + kBlinkToggleMs) return;
  m_lastHealthBlinkTime = Time::g_simTimeElapsedMSec;
  // The health meter's own visibility is the blink state. The regeneration meter copies it, so the
  // two stay in step.
  if (isVisible(m_pHealthMeter)) {
    Hide(m_pHealthMeter, false);
    Hide(m_pHealthRegenMeter, false);
  } else {
    Show(m_pHealthMeter, 0, false);
    Show(m_pHealthRegenMeter, 0, false);
  }
}

// Works like BlinkPlayerHealth but with its own timestamp, so the two bars blink independently.
void Qmhud::BlinkCrewHealth() {
  if (Time::g_simTimeElapsedMSec <= m_lastCrewHealthBlinkTime + kBlinkToggleMs) return;
  m_lastCrewHealthBlinkTime = Time::g_simTimeElapsedMSec;
  if (isVisible(m_pCrewHealthMeter)) {
    Hide(m_pCrewHealthMeter, false);
    Hide(m_pCrewHealthRegenMeter, false);
  } else {
    Show(m_pCrewHealthMeter, 0, false);
    Show(m_pCrewHealthRegenMeter, 0, false);
  }
}

void Qmhud::ShowNewMaxHealth(float maxHealth) {
  if ((m_flags & kFlagTextsResolved) == 0) return;
  m_newHealthStr.clear();
  // Without a locale manager the string stays empty and the box is shown with no text.
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatNumber(maxHealth + 0.5f, 0, m_newHealthStr);
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("new_health_Text");
  if (box == nullptr) return;
  box->SetString(m_newHealthStr.c_str());
  Show(box, kNewMaxHealthShowMs, false);
}

// Fills both meters directly, so the colour and the blink flag stay as they were until
// SetCrewHealthBar runs.
void Qmhud::InitCrewHud(Sentient* crew) {
  if (crew == nullptr) return;
  Show(m_pCrewHealthContainer, 0, true);
  Show(m_pCrewHealthRegenMeter, 0, true);
  Show(m_pCrewHealthMeter, 0, true);
  const std::int32_t max = Truncated(crew->GetMaxHealth());
  if (m_pCrewHealthMeter != nullptr) {
    m_pCrewHealthMeter->SetCur(Truncated(crew->GetHealth()));
    m_pCrewHealthMeter->m_max = max;
  }
  if (m_pCrewHealthRegenMeter != nullptr) {
    m_pCrewHealthRegenMeter->SetCur(Truncated(crew->m_regenHealth));
    m_pCrewHealthRegenMeter->m_max = max;
  }
}

void Qmhud::UpdateCrewHud(Sentient* crewOrNull) {
  bool nameShown = false;
  if (crewOrNull != nullptr) {
    const std::int32_t max = Truncated(crewOrNull->GetMaxHealth());
    const std::int32_t health = Truncated(crewOrNull->GetHealth());
    // The maximum must be set before the health, because SetCrewHealthBar works out its 20 % and
    // 10 % limits from the meter's maximum.
    SetBarMax(m_pCrewHealthMeter, static_cast<std::uint32_t>(max));
    SetCrewHealthBar(health);
    if (m_pCrewHealthMeter != nullptr) {
      m_pCrewHealthMeter->SetCur(health);
      m_pCrewHealthMeter->m_max = max;
    }
    if (m_pCrewHealthRegenMeter != nullptr) {
      m_pCrewHealthRegenMeter->SetCur(Truncated(crewOrNull->m_regenHealth));
      m_pCrewHealthRegenMeter->m_max = max;
    }
    // Only an NPC supplies a display name. For any other crew member nameShown stays false and the
    // box is hidden below.
    if (const NPC* npc = Framework::_QueryInterface<NPC>(crewOrNull, NPC::kInterfaceId)) {
      if (HUDTextBoxElement* name = HUDTextBoxElement::FindElement("crewName")) {
        Show(name, 0, false);
        // The box draws from the controller's copy: the crew member may go first.
        m_crewName.assign(npc->GetHudDisplayName());
        name->SetString(m_crewName.c_str());
        nameShown = true;
      }
    }
  } else {
    Hide(m_pCrewHealthContainer, false);
  }
  // One place covers each way of having no name: no crew member, one that is not an NPC, or no
  // text box.
  if (!nameShown) Hide("crewName", false);
  UpdateCrewRank(crewOrNull);
}

void Qmhud::UpdateCrewRank(Sentient* crewOrNull) {
  if (crewOrNull == nullptr) {
    Hide("crewRank", false);
    return;
  }
  Show("crewRank", 0, false);
  const std::uint32_t n = GetNumChevrons(RankOf(crewOrNull));
  // White is used when the element holding the colour can't be found.
  std::uint8_t color[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (const HUDRectElement* source = HUDRectElement::FindElement("crewRankVantorreColor"))
    source->GetColor(color[0], color[1], color[2], color[3]);
  // Sets all six, also those beyond the rank, so chevrons of an earlier crew member are hidden. As
  // the count is at most 5, the sixth is never shown.
  for (std::uint32_t i = 1; i <= 6; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "crewChevron%u", i);
    HUDRectElement* chevron = HUDRectElement::FindElement(name);
    if (chevron == nullptr) continue;
    chevron->SetColor(color[0], color[1], color[2], color[3]);
    if (i <= n) {
      Show(chevron, 0, false);
    } else {
      Hide(chevron, false);
    }
  }
}

void Qmhud::UpdatePlayerRank() {
  const std::uint32_t rank = FirstPlayerRank();
  // For ranks 0 to 5 the stored number equals the rank, so the chevrons and their effects are
  // touched only when the rank changes.
  if (static_cast<std::int32_t>(rank) != m_iDisplayedPlayerRank) {
    const std::uint32_t n = GetNumChevrons(rank);
    for (std::uint32_t i = 1; i <= 5; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "chevron%uPlayer", i);
      HUDElement* chevron = GetElement(name);
      if (chevron == nullptr) continue;
      if (i <= n) {
        Show(chevron, 0, false);
        // Each chevron up to the new rank plays its effect, including those already lit: going
        // from 2 to 3 plays it on all three.
        if (HUDElement* fx = chevron->GetFirstChildOfType(HUD::ELEMENT_ID_VFX))
          static_cast<HUD::HUDVFXElement*>(fx)->CreateVFX();
      } else {
        Hide(chevron, false);
      }
    }
    m_iDisplayedPlayerRank = static_cast<std::int32_t>(n);
  }
  // Checked on every call and not just on a new rank, because the story can start while the rank
  // is still 0.
  if (rank == 0 && Score(kScoreStoryStarted) == 0.0f) {
    Hide("playerCrest", false);
    Show("playerCrest_NoRank", 0, false);
  } else {
    Hide("playerCrest_NoRank", false);
    Show("playerCrest", 0, false);
  }
}

// A result of 0 means no title. Rank 0 has none until the story has started, and rank 5 changes
// its title once the story is finished.
std::uint32_t Qmhud::GetPlayerRankLocalizedHashID() const {
  switch (FirstPlayerRank()) {
    case 0:
      return Score(kScoreStoryStarted) != 0.0f ? 0xABCB6C88u : 0u;
    case 1:
      return 0x91106906u;
    case 2:
      return 0x2D02518Au;
    case 3:
      return 0xAC6880B5u;
    case 4:
      return 0x3188B70Du;
    case 5:
      return Score(kScoreStoryFinished) != 0.0f ? 0x423F54A4u : 0x27A1212Bu;
    default:
      return 0u;
  }
}

void Qmhud::UpdateAttributeDisplay(std::uint32_t points, std::uint32_t prevThreshold, std::uint32_t nextLevelUp,
                                   std::uint32_t currentLevel) {
  const float maxLevelScore = Score(kScoreMaxRespectLevel);
  // The bounds keep the cast within the range of an unsigned integer. If the score can't be read
  // the top level is 0, so any level from 1 up is drawn as complete.
  const std::uint32_t maxLevel = maxLevelScore > 0.0f && maxLevelScore < 4294967040.0f
                                     ? static_cast<std::uint32_t>(maxLevelScore)
                                     : 0u;
  if (HUDMeterElement* meter = HUDMeterElement::FindElement("AttributeMeter")) {
    // Tested before the top level, so level 0 shows progress from 0 to the first threshold even
    // when the top level is 0.
    if (currentLevel == 0) {
      meter->m_max = static_cast<std::int32_t>(nextLevelUp);
      meter->SetCur(static_cast<std::int32_t>(points));
    } else if (currentLevel >= maxLevel) {
      // At the top level there is no next threshold to count towards, so the bar is simply full.
      meter->m_max = 1;
      meter->SetCur(1);
    } else {
      // The bar shows progress within the level. With thresholds 100 and 250, 160 points give 60
      // of 150, and 300 points are limited to 150 of 150.
      const std::uint32_t max = nextLevelUp - prevThreshold;
      const std::uint32_t value = points - prevThreshold;
      meter->m_max = static_cast<std::int32_t>(max);
      meter->SetCur(static_cast<std::int32_t>(value < max ? value : max));
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%u", currentLevel);
  // Kept in a member because the text box draws from these characters after the method returns.
  m_AttributePoints.assign(text);
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement("AttributeCount")) box->SetString(m_AttributePoints.c_str());
  if (HUD::HUDVFXElement* vfx = HUD::HUDVFXElement::FindElement("SkillPoints_vfx"))
    vfx->SetCurrent(Score(kScoreSkillPoints) >= 1.0f);
}

}  // namespace TULM::Modules

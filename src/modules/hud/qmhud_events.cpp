// The controller's numeric events and fanfare events, money, crime-watch
// badges, bribe and response-crew timers, venue and notification texts, the
// neighbourhood banner, family crests, the interior state and the texts of
// the accomplishment and story-intro screens; the element helpers every
// display uses to play a HUD sound or restart a HUD effect.
#include <cmath>
#include <cstdio>

#include "audio/audio_system.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDMeterElement;
using HUD::HUDRectElement;
using HUD::HUDTextBoxElement;
using HUD::HUDVFXElement;

namespace {

// Score and table keys are hashed at compile time, so the lookups below compare numbers and not
// strings. The spelling inside each call is what counts: another spelling gives another key.
constexpr std::uint32_t kScoreRespect = Common::HashString_SDBM("respect");
constexpr std::uint32_t kScoreRespectLevel = Common::HashString_SDBM("respect_level");
constexpr std::uint32_t kTableRespectThresholds = Common::HashString_SDBM("respect_level_thresholds");
// Holds the raw crime-watch level above which GetNumOppositionShields adds one more shield.
constexpr std::uint32_t kScoreCrimeWatchExtraShield = 0x12E39F7A;
// Respect changes that only move the meter.
constexpr std::uint32_t kRespectMeterOnlyA = 0x8793C1DE, kRespectMeterOnlyB = 0x2B83DB16;
// Keys for Localize. These three are the labels written behind the numbers in the fanfare texts.
constexpr std::uint32_t kTextFilmCanister = 0xC7B38B41, kTextCrimeWatch = 0xB4FB17D6, kTextRespect = 0x95089B80;
// Title and body of the tutorial text that takes the place of the ordinary level-up text when
// level 1 is reached.
constexpr std::uint32_t kTextLevelOneTitle = 0xC8824CFC, kTextLevelOneBody = 0xD44FE6ED;
constexpr std::uint32_t kTextLevelUp = 0xF2B53F1E, kTextLevelUpMessage = 0x59BF6E78;
constexpr std::uint32_t kTextNeighborhood = 0xD477A085, kTextFamily = 0xB48D8B9B;
// ShowNotification compares its text hash with these two and requests a matching effect. Any other
// hash shows its text alone.
constexpr std::uint32_t kNotificationKilled = 0xFE4B319E, kNotificationArrested = 0x9CACE2DD;
// A sound element with this bit in its flags is still played while a full-screen fade is running.
constexpr std::uint32_t kSoundFlagPlaysDuringFade = 0x800;
// The player's flag that mirrors whether the response crew could be summoned
// (as of the last frame).
constexpr int kPlayerFlagResponseCrewSummonable = 67;

// A score that can't be read comes out as 0, so callers can't tell it from a score that really is
// 0.
float ScoreOr0(std::uint32_t hash) {
  float value = 0.0f;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) (void)scores->GetScoreValue(hash, value);
  return value;
}

// Entry n - 1 of the table is the respect at which level n begins, and entry n the respect at
// which it ends, so callers read the two as a pair. Level 3 runs from entry 2 to entry 3.
float Threshold(int level) {
  float value = 0.0f;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr())
    (void)scores->GetTableValue(kTableRespectThresholds, static_cast<float>(level), value);
  return value;
}

// Scores and thresholds as the meter takes them: unsigned, negatives as 0.
std::uint32_t ToUnsigned(float v) { return v > 0.0f ? static_cast<std::uint32_t>(v) : 0u; }

// Ceiling to an integer, as the timer meters count.
std::int32_t CeilToInt(float v) { return static_cast<std::int32_t>(std::ceil(v)); }

// The crest rectangle of a family; null for one without a crest.
const char* CrestName(FamilyType family) {
  switch (family) {
    case FAMILY_TYPE_VANTORRE: return "familyVantorre";
    case FAMILY_TYPE_MALDESSI: return "familyMaldessi";
    case FAMILY_TYPE_OSTARRO: return "familyOstarro";
    case FAMILY_TYPE_PELIZZO: return "familyPelizzo";
    case FAMILY_TYPE_RUBECCA: return "familyRubecca";
    case FAMILY_TYPE_ZUZUZAV: return "familyZuzuzav";
    case FAMILY_TYPE_LAW: return "familyLaw";
    default: return nullptr;
  }
}

// Any completion above 0 counts, so a fade is active well before the screen is fully covered.
// Without a ScreenFX instance there is no fade and sounds are not held back.
bool FullScreenFadeActive() {
  const auto* fx = ScreenFX::GetSingletonPtr();
  return fx != nullptr && fx->fade.GetCompletion() > 0.0f;
}

}  // namespace

// Gives null for a value outside the named range, so the result must be tested before use, as
// UpdateCurrentNeighborhoodInfo does.
const char* GetEnteringNeighborhoodElementName(NeighborhoodType n) {
  // Indexed by the enum value itself: the names must stay in the enum's order, starting at 0. A
  // neighbourhood added at the end needs both a name here and a new upper bound in the check
  // below.
  static constexpr const char* kNames[] = {"EnteringLittleItaly",   "EnteringTheBronx",     "EnteringMidTown",
                                           "EnteringDownTown",      "EnteringEastHarlem",   "EnteringUpperWestSide",
                                           "EnteringHellsKitchen",  "EnteringBrooklyn",     "EnteringQueens",
                                           "EnteringNewJersey"};
  if (n < NEIGHBORHOOD_LITTLE_ITALY || n > NEIGHBORHOOD_NEW_JERSEY) return nullptr;
  return kNames[n];
}

// ---- numeric events ----

void Qmhud::ShowRespectFromScores() {
  // Redraws the meter from the stored scores alone, with no fanfare, sound or description text. At
  // level 3 the bar runs between table entries 2 and 3.
  const std::uint32_t level = ToUnsigned(ScoreOr0(kScoreRespectLevel));
  const int n = static_cast<int>(level);
  UpdateAttributeDisplay(ToUnsigned(ScoreOr0(kScoreRespect)), ToUnsigned(Threshold(n - 1)), ToUnsigned(Threshold(n)),
                         level);
}

// Either hands the event to the fanfare manager or acts on it at once through FanfareManagerEvent.
// Without a fanfare manager the first kind is dropped, while vendetta and skill-point events still
// reach the display.
void Qmhud::IssueHudNumericEvent(HudNumericEvent event, float newValue, float oldValue, signed char level,
                                 std::uint32_t hash) {
  FanfareManager* fanfares = FanfareManager::GetSingletonPtr();
  switch (event) {
    case HUD_EVENT_FILM_CANISTER:
    case HUD_EVENT_CRIMEWATCH:
      if (fanfares != nullptr) fanfares->AddFanfare(event, newValue, oldValue, level, hash);
      break;
    // These two skip the fanfare manager and take effect within this call. The result is ignored
    // because neither case can return false.
    case HUD_EVENT_VENDETTA:
    case HUD_EVENT_SKILL_POINTS:
      (void)FanfareManagerEvent(event, newValue, oldValue, level, hash);
      break;
    // The level passed by the caller is not used for the two respect events. The level stored in
    // the scores at this moment replaces it and travels with the fanfare.
    case HUD_EVENT_RESPECT: {
      const int current = static_cast<int>(ScoreOr0(kScoreRespectLevel));
      // For these two hashes the bar moves at once and the event ends here, so no fanfare, sound
      // or text follows.
      if (hash == kRespectMeterOnlyA || hash == kRespectMeterOnlyB) {
        UpdateAttributeDisplay(ToUnsigned(newValue), ToUnsigned(Threshold(current - 1)), ToUnsigned(Threshold(current)),
                               ToUnsigned(static_cast<float>(current)));
        break;
      }
      if (fanfares != nullptr)
        fanfares->AddFanfare(event, newValue, oldValue, static_cast<std::int8_t>(current), hash);
      break;
    }
    case HUD_EVENT_RESPECT_LEVEL: {
      const std::uint32_t current = ToUnsigned(ScoreOr0(kScoreRespectLevel));
      if (fanfares != nullptr) fanfares->AddFanfare(event, newValue, oldValue, static_cast<std::int8_t>(current), hash);
      break;
    }
    default:
      break;
  }
}

// Puts one event on screen. IssueHudNumericEvent calls it directly for vendetta and skill points
// only; the other cases serve callers that present a fanfare. The meaning of newValue, oldValue
// and hash changes with the event. The result is true except where the level 1 tutorial text
// decides it.
bool Qmhud::FanfareManagerEvent(HudNumericEvent event, float newValue, float oldValue, signed char level,
                                std::uint32_t hash) {
  const bool textsResolved = (m_flags & kFlagTextsResolved) != 0;
  switch (event) {
    case HUD_EVENT_FILM_CANISTER: {
      String label;
      // Here oldValue is the number after the slash and not an earlier count: 3 and 10 give "3 /
      // 10", followed by the label. A nonzero hash adds a second line with its own text.
      m_Respect_Desc.format("%.f / %.f", static_cast<double>(newValue), static_cast<double>(oldValue));
      Localize(label, kTextFilmCanister);
      m_Respect_Desc.format_append(" %s", label.c_str());
      if (hash != 0) {
        Localize(label, hash);
        m_Respect_Desc.format_append("\n %s", label.c_str());
      }
      ShowOwnText("respect_Description", m_Respect_Desc, 2000);
      return true;
    }
    case HUD_EVENT_CRIMEWATCH: {
      if (!textsResolved) return true;
      const float d = newValue - oldValue;
      String label;
      Localize(label, kTextCrimeWatch);
      // A gain needs its plus sign written out, while a loss brings its minus sign with the
      // number: from 2 to 3 prints "+1", from 3 to 2 prints "-1".
      m_Crimewatch_Text.format(d > 0.0f ? "+%.0f %s" : "%.0f %s", static_cast<double>(d), label.c_str());
      // The box is pointed at the rewritten string even when hash is 0 and the text isn't shown by
      // this event.
      PointOwnText("crimewatch_Text", m_Crimewatch_Text);
      if (hash != 0) ShowOwnText("crimewatch_Text", m_Crimewatch_Text, 1000);
      // A negative level counts as 0. The badges are enabled only when SetNewLevel returns true.
      if (m_crimewatchFanfare.SetNewLevel(level > 0 ? static_cast<std::uint32_t>(level) : 0u))
        m_crimewatchFanfare.Enable();
      return true;
    }
    case HUD_EVENT_VENDETTA:
      if (!textsResolved) return true;
      // For this event the hash argument carries a FamilyType, not a text key. The level is passed
      // on one higher, so level 0 arrives as 1.
      if (MobWarManager* wars = MobWarManager::GetSingletonPtr())
        wars->ShowVendettaChange(static_cast<FamilyType>(hash), newValue, oldValue,
                                 static_cast<std::uint8_t>(level + 1));
      return true;
    case HUD_EVENT_RESPECT: {
      const float d = newValue - oldValue;
      // The description is settled before the test for a gain below, so a loss of respect can
      // still show its reason. Without a hash the previous description is hidden, or it would
      // stand beside the wrong change.
      if (hash != 0) {
        Localize(m_Respect_Desc, hash);
        ShowOwnText("respect_Description", m_Respect_Desc, 1000);
      } else {
        Hide("respect_Description", false);
      }
      // A loss or an unchanged value stops here: no "+" text, no sound, and the meter is left as
      // it was.
      if (d <= 0.0f) return true;
      String label;
      Localize(label, kTextRespect);
      m_Respect_Text.format("+%.0f %s", static_cast<double>(d), label.c_str());
      // Needed apart from ShowOwnText further down, which is skipped while the texts are
      // unresolved although the string has already been rewritten.
      PointOwnText("respect_Text", m_Respect_Text);
      const float prev = Threshold(level - 1), next = Threshold(level);
      if (textsResolved) {
        // True only for the change that crosses the start of the level. With a start of 100, going
        // from 90 to 120 plays the sounds, while going from 100 to 120 does not because the
        // threshold was already reached.
        if (oldValue < prev && prev <= newValue) {
          PlaySoundFromElement("fanfare_respect_lvl_up_l");
          PlaySoundFromElement("fanfare_respect_lvl_up_r");
        }
        ShowOwnText("respect_Text", m_Respect_Text, 1000);
      }
      UpdateAttributeDisplay(ToUnsigned(newValue), ToUnsigned(prev), ToUnsigned(next),
                             ToUnsigned(static_cast<float>(level)));
      return true;
    }
    case HUD_EVENT_RESPECT_LEVEL: {
      // The meter is drawn in respect points, so the points come from the scores and not from
      // newValue.
      const float respect = ScoreOr0(kScoreRespect);
      const float prev = Threshold(level - 1), next = Threshold(level);
      // The blinking element is set before Enable, so the effect starts with its target in place.
      m_respectLevelUp.SetBlinkingElement(GetElement("AttributeCount"));
      m_respectLevelUp.Enable();
      UpdateAttributeDisplay(ToUnsigned(respect), ToUnsigned(prev), ToUnsigned(next),
                             ToUnsigned(static_cast<float>(level)));
      // After a restored save the first level event updates the meter and the blinking but
      // announces nothing. Clearing the flag here limits this to one event, so the next real
      // level-up is announced.
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
          scores != nullptr && (scores->m_uiSKFlags & ScoreKeeper::kFlagRestoredFromSave) != 0) {
        scores->m_uiSKFlags &= ~ScoreKeeper::kFlagRestoredFromSave;
        return true;
      }
      // Level 1 gets a tutorial text instead of the level-up text and message, and the outcome of
      // showing it becomes the result of the method.
      if (level == 1) {
        String title, text;
        Localize(title, kTextLevelOneTitle);
        Localize(text, kTextLevelOneBody);
        return m_tutorialTextManager.ShowTutorialText(title.c_str(), text.c_str(), 1.5f, nullptr, false);
      }
      Localize(m_levelUpStr, kTextLevelUp);
      ShowOwnText("Respect_LevelUp_Text", m_levelUpStr, 2000);
      // Runs before the new message is queued. In the other order it could remove the message just
      // added.
      KillNewLvlTextMessages();
      if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr())
        messages->DisplayMessage(NEW_OBJECTIVE_MESSAGE, kTextLevelUpMessage, 3.0f, kTextLevelUp, &m_iMsgKillLevelUpTxt,
                                 16, 3, 4, false, 0, nullptr);
      return true;
    }
    case HUD_EVENT_SKILL_POINTS:
      m_SkillPointsDelta = newValue - oldValue;
      // The effect depends on the total and not on the change: spending one of three points leaves
      // it running, spending the last one hides it.
      if (newValue >= 1.0f) {
        if (HUDVFXElement* vfx = HUDVFXElement::FindElement("SkillPoints_vfx")) vfx->SetCurrent(true);
      } else {
        HideVfxFromElement("SkillPoints_vfx");
      }
      return true;
    default:
      return true;
  }
}

// Renews the box's text without changing whether it is visible. Like ShowOwnText it is meant for
// strings kept as members, because the box goes on reading their characters after the call.
void Qmhud::PointOwnText(const char* boxName, const String& text) {
  // A changed string may have moved its characters: the box follows it
  // whether or not it is shown now.
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement(boxName)) box->SetString(text.c_str());
}

// The text must live on after the call, since the box draws from the string's own characters; the
// callers pass members and not locals. If the box doesn't exist nothing is shown.
void Qmhud::ShowOwnText(const char* boxName, const String& text, std::uint32_t ms) {
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement(boxName);
  if (box == nullptr) return;
  box->SetString(text.c_str());
  Show(box, ms, false);
}

// ---- money ----

void Qmhud::SetMoney(std::int32_t amount) {
  // A negative amount leaves the money text and the response-crew effect untouched and just plays
  // the sound. Zero is a valid balance and is displayed.
  if (amount >= 0) {
    if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
      locale->FormatMoney(amount, m_Money_String);
    } else {
      m_Money_String.format("%d", amount);
    }
    ShowOwnText("money_text", m_Money_String, 0);
    // Whether the crew can be summoned is asked again after each new balance, so the effect
    // follows the money shown.
    const Player* player = GetFirstPlayer();
    if (player != nullptr && player->CanSummonResponseTeamCrew()) {
      ShowVfxFromElement("response_crew_vfx");
    } else {
      HideVfxFromElement("response_crew_vfx");
    }
  }
  PlaySoundFromElement("money_pickup");
}

void Qmhud::ShowMoneyFanfare(std::int32_t amount) {
  // Nothing happens before the texts are resolved, the sounds included.
  if ((m_flags & kFlagTextsResolved) == 0) return;
  PlaySoundFromElement("fanfare_respect_l");
  PlaySoundFromElement("fanfare_respect_r");
  // Larger sums add one further sound to the basic pair. 26 adds the high one, 11 to 25 the medium
  // one, and 10 or less neither.
  if (amount > 25) {
    PlaySoundFromElement("fanfare_respect_high");
  } else if (amount > 10) {
    PlaySoundFromElement("fanfare_respect_med");
  }
  String money;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->FormatMoney(amount, money);
  } else {
    money.format("%d", amount);
  }
  m_Cash_Text.format(" %s", money.c_str());
  ShowOwnText("cash_Text", m_Cash_Text, 1000);
  // The model shown beside the sum follows the player's primary prop. Without a player it keeps
  // the model it had.
  if (const Player* player = GetFirstPlayer()) UpdateItemModel("cash_Model", player->GetPrimaryPropGUID(), false);
  Show("cash_Model", 0, false);
}

// ---- element helpers ----

void Qmhud::PlaySoundFromElement(const char* name) {
  const HUD::HUDSoundElement* sound = HUD::HUDSoundElement::FindElement(name);
  if (sound == nullptr) return;
  // During a full-screen fade a sound is dropped and not kept for later, unless its element
  // carries the flag that lets it through.
  if (FullScreenFadeActive() && (sound->m_flags & kSoundFlagPlaysDuringFade) == 0) return;
  PlayHudSound(sound);
}

// Asks for the effect to be created by setting a flag, and leaves the element's visibility and
// current state alone. Used for effects that fire once, such as the start of a timer.
void Qmhud::RequestVfxFromElement(const char* name) {
  if (HUDVFXElement* vfx = HUDVFXElement::FindElement(name)) vfx->SetFlags(HUD::ELEMENT_FLAG_VFX_CREATE);
}

// Counterpart of HideVfxFromElement for effects that last: the current state and the visibility
// are switched together, so the two don't drift apart.
void Qmhud::ShowVfxFromElement(const char* name) {
  HUDVFXElement* vfx = HUDVFXElement::FindElement(name);
  if (vfx == nullptr) return;
  vfx->SetCurrent(true);
  Show(vfx, 0, false);
}

void Qmhud::HideVfxFromElement(const char* name) {
  HUDVFXElement* vfx = HUDVFXElement::FindElement(name);
  if (vfx == nullptr) return;
  vfx->SetCurrent(false);
  Hide(vfx, false);
}

// ---- crime watch, interior, timers ----

void Qmhud::UpdateCrimeWatchFanfare(std::int32_t level) {
  // Remembered before SetNewLevel changes the badges, so the comparison below can tell a rise from
  // a fall.
  const std::uint32_t before = m_crimewatchFanfare.m_CurrentLevel;
  const std::uint32_t now = level > 0 ? static_cast<std::uint32_t>(level) : 0u;
  if (!m_crimewatchFanfare.SetNewLevel(now)) return;
  m_crimewatchFanfare.Enable();
  // A fall changes the badges silently. Going from 1 to 3 plays both sounds, going from 3 to 1
  // plays none.
  if (m_crimewatchFanfare.m_NewLevel > before) {
    PlaySoundFromElement("fanfare_crimewatch_lvl_up_l");
    PlaySoundFromElement("fanfare_crimewatch_lvl_up_r");
  }
}

void Qmhud::UpdateInteriorHUDState(bool inInterior) {
  if (inInterior) {
    // The effect is hidden only on the step from outdoors to indoors. The rest of this branch runs
    // on every indoor call.
    if ((m_flags & kFlagInterior) == 0) HideVfxFromElement("response_crew_vfx");
    m_minimapCamHeight = kMinimapCamHeightIndoors;
    m_minimapCamFollowEntity = nullptr;
    m_flags |= kFlagInterior;
    Hide("On_Street", false);
    Hide("Cross_Street", false);
    // The stored street hashes are cleared together with the hidden texts, so no street still
    // counts as displayed.
    m_onStreetHashID = m_crossStreetHashID = 0;
    return;
  }
  const Player* player = GetFirstPlayer();
  // Must stand before the flag is cleared, because the flag is what tells a real exit from another
  // outdoor call. The effect returns only on that exit and only if the crew can be summoned.
  if ((m_flags & kFlagInterior) != 0 && player != nullptr && player->CanSummonResponseTeamCrew())
    ShowVfxFromElement("response_crew_vfx");
  m_flags &= ~kFlagInterior;
  m_minimapCamHeight = kMinimapCamHeightOutdoors;
  // Outdoors the minimap camera follows no entity (the player's car is not
  // followed yet).
  m_minimapCamFollowEntity = nullptr;
  // From here on the outdoor state is applied on each call, whether or not the player was inside
  // before: the venue name is emptied and the ground level goes back to 0.
  ShowVenueName(0);
  m_GroundLevel = 0.0f;
  if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr())
    messages->KillMessagesInQueue(&m_iMsgPlayerExitedBuilding);
}

void Qmhud::UpdateBribeTimer(float remainingTimeSec, float maxTimeSec) {
  // Both elements are needed. If either can't be found the call ends before the stored time
  // changes, so the start and end of the timer are not registered either.
  HUDMeterElement* meter = HUDMeterElement::FindElement("pursuit_meter");
  HUDElement* background = GetElement("pursuit_background");
  if (meter == nullptr || background == nullptr) return;
  // Rounding up keeps the meter on screen until the time has really run out: 0.2 seconds left
  // still counts as 1.
  const std::int32_t r = CeilToInt(remainingTimeSec), m = CeilToInt(maxTimeSec);
  // The previous value is copied before the member is overwritten. The start, red and expiry
  // effects below all compare against it.
  const std::int32_t prev = static_cast<std::int32_t>(m_bribeTimerPrev);
  m_bribeTimerPrev = r > 0 ? static_cast<std::uint32_t>(r) : 0u;
  meter->m_max = m;
  meter->SetCur(r);
  if (r > 0) {
    // One tenth of the maximum, in whole seconds. With a maximum of 60 the bar is red up to 6,
    // yellow from 7 to 12 and green from 13. With a maximum below 10 the step is 0, and a running
    // timer stays green.
    const std::int32_t t = m / 10;
    const std::uint8_t* colour = rgbaMeterGreen;
    if (r <= t) {
      colour = rgbaMeterRed;
      // Plays once, on the step into the red range. A timer that starts in that range is silent
      // because its previous value was 0.
      if (prev > t) PlaySoundFromElement("bribe_meter_turned_red_sfx");
    } else if (r <= 2 * t) {
      colour = rgbaMeterYellow;
    }
    meter->SetColor(colour[0], colour[1], colour[2], colour[3]);
    // A previous value of 0 means that the timer has just started.
    if (prev == 0) RequestVfxFromElement("pursuit_vfx");
    Show(meter, 0, false);
    Show(background, 0, false);
    // The crime-watch badges are dimmed for as long as the bribe lasts. The other branch undoes it
    // when the time runs out.
    m_crimewatchFanfare.SetIsDimmed(true);
  } else {
    // Limits the sound to the step from running to expired; further calls with no time left just
    // keep the meter hidden.
    if (prev > 0) PlaySoundFromElement("bribe_meter_expired_sfx");
    Hide(meter, false);
    Hide(background, false);
    m_crimewatchFanfare.SetIsDimmed(false);
  }
}

void Qmhud::UpdateResponseTeamCrewTimer(float remainingTimeSec, float maxTimeSec) {
  HUDMeterElement* meter = HUDMeterElement::FindElement("response_crew_meter");
  if (meter == nullptr) return;
  const std::int32_t r = CeilToInt(remainingTimeSec), m = CeilToInt(maxTimeSec);
  const std::int32_t prev = static_cast<std::int32_t>(m_responseCrewTimerPrev);
  m_responseCrewTimerPrev = r > 0 ? static_cast<std::uint32_t>(r) : 0u;
  meter->m_max = m;
  meter->SetCur(r);
  if (r <= 0) {
    Hide(meter, false);
    return;
  }
  // Fires when the timer is filled and not again while it stays full. With a maximum of 30 the
  // first push of 30 has a smaller previous value; a following 29.6 rounds up to 30 again and
  // finds 30 stored.
  if (r == m && prev < r) RequestVfxFromElement("response_crew_init_vfx");
  const Player* player = GetFirstPlayer();
  // The flag still holds last frame's answer, so this is true in the frame in which summoning
  // becomes possible. It is tested only while the timer runs.
  if (player != nullptr && player->CanSummonResponseTeamCrew() && !player->TestPlayerFlag(kPlayerFlagResponseCrewSummonable))
    RequestVfxFromElement("response_crew_vfx");
  // A nonzero value keeps the meter from being shown here, but its numbers have already been
  // updated and are right when it returns.
  if (m_hideResponseCrewTimer == 0) Show(meter, 0, false);
}

// ---- venue and notifications ----

void Qmhud::ShowVenueName(std::uint32_t textHash) {
  // Zero means no venue: the box then shows an empty string.
  if (textHash == 0) {
    m_VenueName_Str.clear();
  } else {
    Localize(m_VenueName_Str, textHash);
  }
  ShowOwnText("Venue_Name", m_VenueName_Str, 0);
}

void Qmhud::ShowNotification(std::uint32_t textHash) {
  // Dropped, not delayed, while the accomplishment screen runs.
  if (const MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr();
      screen != nullptr && screen->IsInProgress()) {
    return;
  }
  Localize(m_Notification_Text, textHash);
  // Without the box the text is skipped, but the two effects below are still requested.
  if (m_pNotificationText != nullptr) {
    m_pNotificationText->SetString(m_Notification_Text.c_str());
    Show(m_pNotificationText, 5000, false);
  }
  if (textHash == kNotificationKilled) RequestVfxFromElement("iced_vfx");
  if (textHash == kNotificationArrested) RequestVfxFromElement("arrested_vfx");
}

// ---- neighbourhoods and families ----

void Qmhud::UpdateCurrentNeighborhoodInfo(NeighborhoodType from, NeighborhoodType to, bool entering) {
  if (entering) {
    // The old banner goes first. If both neighbourhoods are the same, the opposite order would
    // hide the banner just shown.
    if (const char* name = GetEnteringNeighborhoodElementName(from)) Hide(name, false);
    if (const char* name = GetEnteringNeighborhoodElementName(to)) Show(name, 4000, false);
  }
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  String label, name;
  Localize(label, kTextNeighborhood);
  // Without a neighbourhood manager the name stays empty and the line holds just the label; the
  // family falls back to FAMILY_TYPE_NONE and the shields to 0.
  if (hoods != nullptr) Localize(name, hoods->GetLocalizedName(to));
  m_NeighborhoodName.format("%s %s", label.c_str(), name.c_str());
  ShowOwnText("neighborhoodName", m_NeighborhoodName, 0);
  UpdateActiveNeighborhoodFamily(
      hoods != nullptr ? hoods->FindNeighborhoodPrimaryFamily(to) : FAMILY_TYPE_NONE);
  UpdateCrimeWatchFanfare(static_cast<std::int32_t>(GetNumOppositionShields(to)));
}

void Qmhud::UpdateActiveNeighborhoodFamily(FamilyType family) {
  String label, name;
  Localize(label, kTextFamily);
  GetFamilyName(name, family);
  m_NeighborhoodFamily.format("%s %s", label.c_str(), name.c_str());
  ShowOwnText("neighborhoodFamily", m_NeighborhoodFamily, 0);
}

// Counts the opposition level, with negatives as 0, plus at most one extra shield. With an
// opposition level of 2, a limit of 3 and a raw level of 4 the result is 3.
std::uint32_t Qmhud::GetNumOppositionShields(NeighborhoodType n) const {
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  if (hoods == nullptr) return 0;
  const int level = hoods->GetCrimeWatchOppositionLevel(n);
  std::uint32_t shields = level > 0 ? static_cast<std::uint32_t>(level) : 0u;
  float extra = 0.0f;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  // The extra shield requires the limit to be readable. Otherwise its starting value of 0 would
  // grant a shield for any raw level above 0.
  if (scores != nullptr && scores->GetScoreValue(kScoreCrimeWatchExtraShield, extra) &&
      hoods->GetRawCrimeWatchLevel(n) > extra)
    ++shields;
  return shields;
}

void Qmhud::SetFamilyCrest(FamilyType family, std::uint32_t showTime) {
  // The old crest and both members are reset before the new family is looked up, so a family
  // without a crest leaves nothing displayed or remembered.
  Hide(m_visibleFamilyCrestElement, false);
  m_visibleFamilyCrestElement = nullptr;
  m_visibleFamilyCrestType = FAMILY_TYPE_NONE;
  const char* name = CrestName(family);
  if (name == nullptr) return;
  // The family counts as shown even when the tree lacks its crest, so the
  // mob-war display does not take it for another target's.
  m_visibleFamilyCrestType = family;
  HUDElement* crest = GetElement(name);
  if (crest == nullptr) return;
  Show(crest, showTime, false);
  m_visibleFamilyCrestElement = crest;
}

// Covers more than the crests do: FAMILY_TYPE_CRIMINAL has a name but no crest. A family without a
// case, FAMILY_TYPE_NONE for one, gets the default text.
std::uint32_t Qmhud::GetFamilyNameStringID(FamilyType family) {
  switch (family) {
    case FAMILY_TYPE_MALDESSI: return 4213288619u;
    case FAMILY_TYPE_OSTARRO: return 4124939764u;
    case FAMILY_TYPE_PELIZZO: return 1260190343u;
    case FAMILY_TYPE_RUBECCA: return 424318527u;
    case FAMILY_TYPE_ZUZUZAV: return 3609178104u;
    case FAMILY_TYPE_CRIMINAL: return 491275413u;
    case FAMILY_TYPE_LAW: return 3798284368u;
    default: return 1692030201u;
  }
}

void Qmhud::GetFamilyName(String& out, FamilyType family) { Localize(out, GetFamilyNameStringID(family)); }

void Qmhud::ClearTargetPanelForVendetta() {
  // The stored health is zeroed along with the hidden elements, so the panel keeps no value of the
  // last target.
  m_TargetInfo.m_Health = 0.0f;
  Hide(m_pTargetHealthContainer, false);
  Hide(m_pTargetPressureContainer, false);
  Hide("targetName", false);
}

// ---- accomplishment and story-intro screens ----

void Qmhud::ShowAccomplishment(const String& title, const String& sReward, ZwTexture* pBgTexture) {
  // Copies: the boxes may outlive the caller's strings.
  SetText("accomplishment_title", title.c_str());
  SetText("accomplishment_reward", sReward.c_str());
  HUDRectElement* bg = HUDRectElement::FindElement("accomplishment_bg_image");
  if (bg != nullptr) bg->m_tex = pBgTexture;
  Show("major_accomplishment_screen", 0, false);
  RequestVfxFromElement("accomplishment_vfx");
  // Without a texture the rectangle is hidden, so the screen appears without an empty picture.
  if (pBgTexture != nullptr) {
    Show(bg, 0, false);
  } else {
    Hide(bg, false);
  }
  // The screen opens without its prompt, which ShowAccomplishmentContinuePrompt brings up
  // separately. This also removes a prompt left from an earlier screen.
  Hide("accomplishment_continue_prompt", false);
}

void Qmhud::ShowAccomplishmentContinuePrompt() { Show("accomplishment_continue_prompt", 0, false); }

void Qmhud::HideAccomplishmentContinuePrompt() { Hide("accomplishment_continue_prompt", false); }

void Qmhud::HideAccomplishment() {
  Hide("major_accomplishment_screen", false);
  HUDRectElement* bg = HUDRectElement::FindElement("accomplishment_bg_image");
  Hide(bg, false);
  // Drops the rectangle's pointer, so it does not refer to the caller's texture after the screen
  // has closed.
  if (bg != nullptr) bg->m_tex = nullptr;
}

void Qmhud::ShowStoryMissionIntro(const String& title, const String& sSubTitle, const String& sDescription,
                                  const String& sImageDescA, const String& sImageDescB, ZwTexture* pBgTexture) {
  // These texts go through SetText, which copies them, so the caller's strings may be temporary,
  // unlike those given to ShowOwnText.
  SetText("mission_intro_title", title.c_str());
  SetText("mission_intro_subtitle", sSubTitle.c_str());
  SetText("mission_intro_description", sDescription.c_str());
  SetText("mission_intro_image_descA", sImageDescA.c_str());
  SetText("mission_intro_image_descB", sImageDescB.c_str());
  HUDRectElement* bg = HUDRectElement::FindElement("mission_intro_bg_image");
  if (bg != nullptr) bg->m_tex = pBgTexture;
  Show("story_mission_intro_screen", 0, false);
  if (pBgTexture != nullptr) {
    Show(bg, 0, false);
  } else {
    Hide(bg, false);
  }
  // As on the accomplishment screen, the prompt starts hidden and is shown by its own call.
  Hide("mission_intro_continue_prompt", false);
}

void Qmhud::ShowStoryMissionIntroContinuePrompt() { Show("mission_intro_continue_prompt", 0, false); }

void Qmhud::HideStoryMissionIntro() {
  Hide("story_mission_intro_screen", false);
  HUDRectElement* bg = HUDRectElement::FindElement("mission_intro_bg_image");
  Hide(bg, false);
  // The texture pointer is cleared after the rectangle is hidden, so a visible rectangle is never
  // left without its picture.
  if (bg != nullptr) bg->m_tex = nullptr;
}

}  // namespace TULM::Modules

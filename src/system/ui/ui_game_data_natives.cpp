/*
 * Implements the native functions that a UI movie can call to read and change game state, and the
 * popups that carry save-data messages and choices. UIGameData::Initialize registers each row of
 * one name-to-function table, and a called native takes its arguments by position, asks a manager
 * or the persistable UI data, and returns a script value or object. Many natives go through
 * manager pointers cached by AssignAllManagers, so that call has to come before they give real
 * answers, and UnAssignAllManagers drops the pointers again. Others look their singleton up on the
 * spot and work without the cache. When a source is missing, a native answers with undefined,
 * zero, false, empty text or a partly filled object, so the calling script must be ready for each.
 */
#include "system/ui/ui_game_data_natives.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/matrix.h"
#include "foundation/hash.h"
#include "foundation/math/scalar.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "framework/core/input_device_manager.h"
#include "modules/baseservice/online_services.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/family_compound_manager.h"
#include "modules/families/family_manager.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/hud/hud_managers.h"
#include "modules/hud/qmhud.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/rackets/racket_manager.h"
#include "modules/safehouses/safe_house.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/scoring/score_keeper.h"
#include "savedata/memcard_handler.h"
#include "system/ui/ui_csv_resource_manager.h"
#include "system/ui/ui_custom_interface.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "uiplayer/vyx_value.h"

namespace TULM::UI {
namespace {

using Vyx::VyxExtObject;
using Vyx::VyxValue;

// --- The manager cache ---

Modules::FamilyManager* g_pFmgr = nullptr;
// These cached pointers are borrowed, never deleted here. They are null before AssignAllManagers
// and after UnAssignAllManagers, so each native that uses one has to test it first.
Modules::NeighborhoodManager* g_pNmgr = nullptr;
Locale::LocaleManager* g_pLmgr = nullptr;
Modules::ObjectiveManager* g_pOmgr = nullptr;
Modules::MoneyLedger* g_pMoneyLedger = nullptr;
Modules::ScoreKeeper* g_pScoreKeeper = nullptr;
Modules::Qmhud* g_pQmhud = nullptr;
Modules::BuildingManager* g_pBldgMgr = nullptr;
Modules::RacketManager* g_pRktMgr = nullptr;
Framework::PlayerManager* g_pPlayerMgr = nullptr;

// Localisation keys indexed by opposition level 0 to 4, so the order of the rows is the meaning of
// the level. OppositionText hashes the chosen key; the three middle keys are the same in both
// tables.
const char* const g_crimeWatchLevels[5] = {
    "pause_maps_businesses_05_clminimal", "pause_maps_businesses_17_vllow", "pause_maps_businesses_18_vlmedium",
    "pause_maps_businesses_19_vlhigh", "pause_maps_businesses_07_clpolice"};
const char* const g_vendettaLevels[5] = {
    "pause_maps_businesses_16_vlpeaceful", "pause_maps_businesses_17_vllow", "pause_maps_businesses_18_vlmedium",
    "pause_maps_businesses_19_vlhigh", "pause_maps_businesses_25_vlmobwar"};

// Scores and score tables the natives read.
constexpr std::uint32_t kSkillPointsScore = 1223312689u;
constexpr std::uint32_t kSkillUpgradesLow = 0x78A09638;
constexpr std::uint32_t kSkillUpgradesHigh = 0xC5B6B8A4;
constexpr std::uint32_t kRespectLevelScore = 0xC96BA6EB;
constexpr std::uint32_t kTotalAchievementsScore = 0x7C3C107F;
constexpr std::uint32_t kTributeFractionScore = 0x7F56D432;
constexpr std::uint32_t kProgressCompletedScore = 0x53DF7CD0;
constexpr std::uint32_t kProgressTotalScore = 0x1C6BF0AB;
constexpr std::uint32_t kFrontEndClothingScore = 0x6E832869;
constexpr std::uint32_t kRespectScore = 0x2EE9CB06;
// The three rank tables are looked up with the game rank converted to float, not with the
// pseudo-rank the menus show.
constexpr std::uint32_t kTributeByRankTable = 0x4A792DA3;
constexpr std::uint32_t kRespectByRankTable = 0x61236355;
constexpr std::uint32_t kSkillCapByRankTable = 0xDB80E50A;

// The front end's state while it shows its attract scene.
constexpr std::int32_t kFrontEndAttractState = 9;
// At this game rank GetPromoInfo leaves out the next-rank tribute, respect and skill cap, since
// there is no higher row to read.
constexpr unsigned kMaxGameRank = 5;
// The top of the ladder is 6 although pseudo-rank 7 exists, because 7 sits between 0 and 1 in
// promotion order.
constexpr unsigned kTopPseudoRank = 6;
constexpr std::size_t kTextSize = 256;

// --- Arguments and results ---

VyxValue* Param(int i) { return VyxExtObject::GetParam(i); }
// A missing argument reads as 0, so a native cannot tell an omitted index from index 0.
int IntArg(int i) {
  VyxValue* v = Param(i);
  return v != nullptr ? v->toInteger() : 0;
}
float FloatArg(int i) {
  VyxValue* v = Param(i);
  return v != nullptr ? v->toFloat() : 0.0f;
}
bool BoolArg(int i) {
  VyxValue* v = Param(i);
  return v != nullptr && v->toBool();
}
// The argument's text; the empty string when absent.
String StrArg(int i) {
  String out;
  // The value is converted into the script library's own string type first and then copied, so the
  // returned String does not depend on the temporary. Text that comes back invalid becomes the
  // empty string.
  if (VyxValue* v = Param(i)) {
    Vyx::KZStringC text;
    v->toString(text);
    out.assign(text.IsValid() ? text.c_str() : "");
  }
  return out;
}

// The "nothing to report" answer. Several natives use it for a bad index or a missing manager,
// where 0 or empty text could be taken for real data.
VyxValue* Undefined() { return VyxExtObject::GetUndefinedValue(); }
VyxValue* Int(int v) { return Vyx::VyxInteger::Create(v); }
VyxValue* Float(float v) { return Vyx::VyxFloat::Create(v); }
VyxValue* Bool(bool v) { return Vyx::VyxBoolean::Create(v); }
// Null text is turned into the empty string, so callers can pass a manager's text pointer straight
// through.
VyxValue* Str(const char* v) { return Vyx::VyxString::Create(v != nullptr ? v : ""); }

// Sets one named variable on a script object. A null object is skipped, so the natives can fill a
// newly created object without testing it themselves.
void Set(VyxValue* object, const char* name, VyxValue* value) {
  if (object == nullptr) return;
  const Vyx::KZStringC key(name);
  VyxExtObject::SetVariable(object, &key, value);
}

// Finds player 0 through the cached player manager, so it gives null until AssignAllManagers has
// run. PlayerPseudoRank uses Modules::GetFirstPlayer instead and does not need the cache.
Modules::Player* CachedPlayer() {
  return g_pPlayerMgr != nullptr ? Framework::_QueryInterface<Modules::Player>(g_pPlayerMgr->GetPlayer(0),
                                                                               Modules::Player::kInterfaceId)
                                 : nullptr;
}

UIPersistableGameData* Persistable() { return UIPersistableGameData::GetSingletonPtr(); }

const UIFrontEndScreen* FrontEnd() {
  const UIScreenManager* manager = UIScreenManager::GetSingletonPtr();
  return manager != nullptr ? manager->GetFrontEndScreen() : nullptr;
}
// True only when a front-end screen exists and is in its attract state. GetBiography and
// GetPlayerPosition change their answers while this holds.
bool FrontEndInAttractState() {
  const UIFrontEndScreen* frontEnd = FrontEnd();
  return frontEnd != nullptr && frontEnd->GetState() == kFrontEndAttractState;
}

// The value starts at 0 and the lookup's success is ignored, so a missing score keeper gives 0.
// Use GetScoreValue directly where a missing score must differ from a zero one, as
// GetTotalSkillPoints does.
float ScoreOr0(const Modules::ScoreKeeper* scores, std::uint32_t hash) {
  float value = 0.0f;
  if (scores != nullptr) scores->GetScoreValue(hash, value);
  return value;
}

// Resolves a text id through the cached locale manager; without it the result is empty. The number
// and money helpers below fetch the singleton themselves, so they still format when the cache is
// unset.
String Localized(std::uint32_t id) {
  String out;
  if (g_pLmgr != nullptr) g_pLmgr->GetLocalizedText(id, out);
  return out;
}

// " " and the language's number or money text.
String SpacedNumber(int value) {
  String number;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatNumber(value, number);
  // The leading space is part of the result even when no locale manager exists, in which case the
  // text is just that space.
  String out(" ");
  out.append(number.c_str());
  return out;
}
String SpacedMoney(int value) {
  String money;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatMoney(value, money);
  String out(" ");
  out.append(money.c_str());
  return out;
}
String TableNumber(int value) {
  String out;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatNumber(value, out);
  return out;
}
String TablePercentage(int value) {
  String out;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatPercentage(value, out);
  return out;
}
String HalfPercentageText(float part, float whole) {
  String out;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    // The 1 asks for one decimal, which is all that is needed because the percentage has already
    // been cut to a whole or a half.
    locale->FormatPercentage(UIHalfRoundedPercentage(part, whole), 1, out);
  }
  return out;
}

// step x ceil(value / step) above 0, step x floor(value / step) below, 0 for 0.
float RoundAwayFromZero(float value, float step) {
  // Going away from zero means ceil for positive values and floor for negative ones: with step
  // 0.1, 12.34 becomes about 12.4 and -12.34 about -12.4. Zero and NaN fail both tests and give 0.
  if (value > 0.0f) return step * std::ceil(value / step);
  if (value < 0.0f) return step * std::floor(value / step);
  return 0.0f;
}
// Turns a fraction into a whole percentage. It rounds up to a tenth first and then truncates, so
// 0.1234 goes from 12.34 to about 12.4 and ends as 12. The first step lifts a value that lies just
// under a whole number, such as 14.9999, to about 15 before the cast cuts the decimals.
int RoundedPercentage(float fraction) { return static_cast<int>(RoundAwayFromZero(100.0f * fraction, 0.1f)); }

// "{#%d} : %s" of a name id and the localised key of an opposition level.
String OppositionText(unsigned int nameId, int level, const char* const (&levels)[5]) {
  String levelText;
  // A level outside 0 to 4 leaves the level text empty rather than reading past the table; the
  // name part is still written.
  if (level >= 0 && level < 5) levelText = Localized(Common::HashString_SDBM(levels[level]));
  char text[kTextSize];
  // The id goes out as a {#id} reference inside the text, while the level is already translated
  // here. snprintf cuts the line at 255 characters plus the terminator.
  std::snprintf(text, sizeof text, "{#%d} : %s", static_cast<int>(nameId), levelText.c_str());
  return String(text);
}

// Gives a bare reference such as "#123" for id 123, without the braces that OppositionText uses,
// because here the reference is the entire text.
String NameReference(unsigned int nameId) {
  char text[32];
  std::snprintf(text, sizeof text, "#%u", nameId);
  return String(text);
}

// The sign test must come before the cast, since a negative index would otherwise turn into a huge
// unsigned number. Natives call this before casting a script index to unsigned.
bool SkillInRange(const Modules::ScoreKeeper& scores, int skill) {
  return skill >= 0 && static_cast<unsigned>(skill) < scores.GetNumCharacterSkills();
}
// The skill is checked first because the number of levels can only be asked for a valid skill.
bool LevelInRange(const Modules::ScoreKeeper& scores, int skill, int level) {
  return SkillInRange(scores, skill) && level >= 0 &&
         static_cast<unsigned>(level) < scores.GetNumberOfLevels(static_cast<unsigned>(skill));
}

// The rank variables of a game rank: tribute, respect and skill cap.
void SetRankVariables(VyxValue* object, unsigned rank, const char* tribute, const char* respect,
                      const char* skillCap) {
  // Reads the score keeper directly, not from the cache. Without one the three variables are still
  // set, as formatted zeros, so the object has the same shape either way.
  const Modules::ScoreKeeper* scores = Modules::ScoreKeeper::GetSingletonPtr();
  float fraction = 0.0f, respectValue = 0.0f, cap = 0.0f;
  if (scores != nullptr) {
    // A rank with no table entry is put back to 0 explicitly, so the result does not depend on
    // what the failed lookup left in the variable.
    if (!scores->GetTableValue(kTributeByRankTable, static_cast<float>(rank), fraction)) fraction = 0.0f;
    if (!scores->GetTableValue(kRespectByRankTable, static_cast<float>(rank), respectValue)) respectValue = 0.0f;
    if (!scores->GetTableValue(kSkillCapByRankTable, static_cast<float>(rank), cap)) cap = 0.0f;
  }
  // The tribute is stored as a fraction and shown as a percentage, so 0.25 is passed on as 25.
  // Respect and skill cap are plain numbers with their decimals cut off.
  Set(object, tribute, Str(TablePercentage(RoundedPercentage(fraction)).c_str()));
  Set(object, respect, Str(TableNumber(static_cast<int>(respectValue)).c_str()));
  Set(object, skillCap, Str(TableNumber(static_cast<int>(cap)).c_str()));
}

// Property 1 of the player holds the game rank (0 to 5). Convert it with
// ConvertGameRankToUIPseudoRank before using it as a menu rank or for a rank name.
unsigned PlayerGameRank(const Modules::Player& player) { return player.m_properties[1]; }

// --- Natives ---

#define UI_NATIVE(name) VyxValue* name(VyxValue*, int)

UI_NATIVE(GetNumOfGameOptions) { return Int(UIGameData::kNumGameOptions); }

UI_NATIVE(GetGameOption) {
  const int index = IntArg(0);
  // Only the upper bound is tested here. A negative index goes on to GetGameOptionImpl, which
  // answers 0 for it, so the script sees 0 for -1 but undefined for an index past the end.
  if (index >= UIGameData::kNumGameOptions) return Undefined();
  const UIPersistableGameData* data = Persistable();
  return Int(data != nullptr ? data->GetGameOptionImpl(index) : 0);
}

UI_NATIVE(SetGameOption) {
  if (UIPersistableGameData* data = Persistable()) data->SetGameOptionImpl(IntArg(0), IntArg(1));
  return Undefined();
}

UI_NATIVE(GetNumOfWeaponSlots) { return Int(UIGameData::kNumWeaponSlots); }

// The inventory keeps its items in carry order, not in slots by kind, so no
// weapon slot holds an item the weapon natives could describe, move or show.
UI_NATIVE(GetWeaponInfo) { return Undefined(); }
UI_NATIVE(SetWeaponInRotation) { return Undefined(); }
UI_NATIVE(SetWeaponModel) { return Undefined(); }

// The player's model on the UI stage entity "player_model", following the
// player's animation; the copy waits until that entity exists.
UI_NATIVE(SetRapsheetModel) {
  Modules::Player* player = Modules::GetFirstPlayer();
  Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr();
  if (player != nullptr && custom != nullptr && player->GetClump() != nullptr)
    custom->SetClumpToEntity(String("player_model"), player->GetClump(), player, true);
  return Undefined();
}

// Fills the cached ledger pointer itself when it is null, so the wealth can be read before
// AssignAllManagers has run. That also makes the ledger available to the other natives that test
// this pointer.
UI_NATIVE(GetTotalWealth) {
  if (g_pMoneyLedger == nullptr) g_pMoneyLedger = Modules::MoneyLedger::GetSingletonPtr();
  return Int(g_pMoneyLedger != nullptr ? g_pMoneyLedger->GetMoney() : 0);
}

UI_NATIVE(GetTotalSkillPoints) {
  // The two failures differ: no score keeper gives undefined, while a keeper without this score
  // gives empty text. The points themselves are returned as text, with decimals dropped.
  if (g_pScoreKeeper == nullptr) return Undefined();
  float points = 0.0f;
  if (!g_pScoreKeeper->GetScoreValue(kSkillPointsScore, points)) return Str("");
  char text[32];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(points));
  return Str(text);
}

UI_NATIVE(GetLevelCost) {
  const int skill = IntArg(0), level = IntArg(1);
  if (g_pScoreKeeper == nullptr || !LevelInRange(*g_pScoreKeeper, skill, level)) return Undefined();
  const unsigned s = static_cast<unsigned>(skill), l = static_cast<unsigned>(level);
  // The score keeper's costs are treated as running totals, so the price of one level is its total
  // minus that of the level before. With totals of 3 for level 1 and 7 for level 2, level 2 costs
  // 4. Levels 0 and 1 subtract nothing, which also keeps l - 1 from wrapping below zero.
  const unsigned previous = l > 1 ? g_pScoreKeeper->GetLevelCost(s, l - 1) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%u", g_pScoreKeeper->GetLevelCost(s, l) - previous);
  return Str(text);
}

UI_NATIVE(GetLevelLocalizedString) {
  const int skill = IntArg(0), level = IntArg(1);
  if (g_pScoreKeeper == nullptr || g_pLmgr == nullptr || !LevelInRange(*g_pScoreKeeper, skill, level)) {
    return Undefined();
  }
  const unsigned id = g_pScoreKeeper->GetLevelLocalizedString(static_cast<unsigned>(skill), static_cast<unsigned>(level));
  // Id 0 means the level has no text, and it is reported as undefined instead of being looked up.
  if (id == 0) return Undefined();
  return Str(Localized(id).c_str());
}

UI_NATIVE(GetAttributeLocalizedString) {
  const int skill = IntArg(0);
  if (g_pScoreKeeper == nullptr || g_pLmgr == nullptr || !SkillInRange(*g_pScoreKeeper, skill)) return Undefined();
  const unsigned id = g_pScoreKeeper->GetLocalizedName(static_cast<unsigned>(skill));
  if (id == 0) return Undefined();
  return Str(Localized(id).c_str());
}

// Raises the skill and then adds 1 to one of two upgrade counters: skills 0 to 3 count in
// kSkillUpgradesLow, every other index in kSkillUpgradesHigh. It does not ask CanSkillLevelUp, so
// the script is expected to call IsAttributeUpgradeable first.
UI_NATIVE(UpgradeAttribute) {
  if (g_pScoreKeeper == nullptr) return Undefined();
  const int skill = IntArg(0);
  g_pScoreKeeper->SkillLevelUp(static_cast<unsigned>(skill));
  // The HUD keeps no pending new-level texts of its own to drop.
  g_pScoreKeeper->OffsetScoreValue(skill >= 0 && skill <= 3 ? kSkillUpgradesLow : kSkillUpgradesHigh, 1.0f, false);
  return Undefined();
}

// Frees the popup's info whichever option was picked and whether or not the popup was aborted. The
// info belongs to the popup once Show has been called, and this callback ends its life.
void OperatorSkillsPopupCallbackFunc(int, UIPopupInfo* info, bool) { delete info; }

UI_NATIVE(ShowOperatorSkillsPopup) {
  auto* info = new UIPopupInfo;
  info->SetDescription("$hud_enforcer_and_operator");
  info->AddOption("$x360_stat_003", true);
  info->SetCallback(&OperatorSkillsPopupCallbackFunc);
  // Without a popup screen nothing would run the callback, so the info is deleted here. After Show
  // the pointer must not be used again in this function.
  if (UIPopupScreen::GetSingletonPtr() != nullptr) {
    info->Show();
  } else {
    delete info;
  }
  return Undefined();
}

UI_NATIVE(IsAttributeUpgradeable) {
  if (g_pScoreKeeper == nullptr) return Undefined();
  const int skill = IntArg(0);
  // The range test comes first and short-circuits, so an unknown skill answers false without
  // reaching the score keeper.
  return Bool(SkillInRange(*g_pScoreKeeper, skill) && g_pScoreKeeper->CanSkillLevelUp(static_cast<unsigned>(skill)));
}

UI_NATIVE(GetCharacterAttributeLevel) {
  const int skill = IntArg(0);
  if (g_pScoreKeeper == nullptr || !SkillInRange(*g_pScoreKeeper, skill)) return Undefined();
  return Int(static_cast<int>(g_pScoreKeeper->GetCharacterSkillLevel(static_cast<unsigned>(skill))));
}

UI_NATIVE(GetNumberOfLevels) {
  const int skill = IntArg(0);
  if (g_pScoreKeeper == nullptr || !SkillInRange(*g_pScoreKeeper, skill)) return Undefined();
  // Returns the highest level index, not the count: with 5 levels, numbered 0 to 4, the script
  // gets 4. That is the last level GetLevelCost accepts.
  return Int(static_cast<int>(g_pScoreKeeper->GetNumberOfLevels(static_cast<unsigned>(skill))) - 1);
}

// Describes the current rank and the next one for the promotion screen. With a player manager but
// no player, it leaves out the rank name and hit points and fills the rest as for game rank 0.
UI_NATIVE(GetPromoInfo) {
  VyxValue* object = VyxExtObject::CreateNewVyxObject(10);
  if (g_pPlayerMgr == nullptr) return object;
  unsigned gameRank = 0, uiRank = 0;
  if (const Modules::Player* player = CachedPlayer()) {
    gameRank = PlayerGameRank(*player);
    uiRank = ConvertGameRankToUIPseudoRank(gameRank);
    Set(object, "rank", Str(UIGetPseudoRankName(uiRank)));
    Set(object, "hitpoints", Str(SpacedNumber(static_cast<int>(player->GetMaxHealth())).c_str()));
  }
  SetRankVariables(object, gameRank, "tributeperc", "respect", "skillcap");
  Set(object, "safehouse", Str("?"));
  if (uiRank != kTopPseudoRank) {
    // Promotion order is 0, 7, 1, 2, 3, 4, 5, 6, so adding 1 is right only from 1 to 5. From 0 the
    // next rank is 7, and from 7 it is 1.
    const unsigned next = uiRank == 0 ? 7 : uiRank == 7 ? 1 : uiRank + 1;
    Set(object, "nextrank", Str(UIGetPseudoRankName(next)));
  }
  if (gameRank < kMaxGameRank) {
    // The step from pseudo-rank 0 to 7 stays within one game rank, so the "next" values come from
    // the same table row. For the other pseudo-ranks they come from the row after.
    SetRankVariables(object, uiRank == 0 ? gameRank : gameRank + 1, "nexttribute", "nextrespect", "nextskillcap");
  }
  return object;
}

// Recomputes the menu rank from the live player on each call; it does not read the rank stored in
// the UI data. No player counts as pseudo-rank 0.
unsigned PlayerPseudoRank() {
  const Modules::Player* player = Modules::GetFirstPlayer();
  return player != nullptr ? ConvertGameRankToUIPseudoRank(PlayerGameRank(*player)) : 0;
}

UI_NATIVE(GetRankIndex) { return Int(static_cast<int>(PlayerPseudoRank())); }
UI_NATIVE(GetRankName) { return Str(UIGetPseudoRankName(PlayerPseudoRank())); }

UI_NATIVE(GetRespectLevel) {
  return Int(static_cast<int>(static_cast<unsigned>(ScoreOr0(Modules::ScoreKeeper::GetSingletonPtr(), kRespectLevelScore))));
}

// The percentage is cut to halves: 5 granted out of 12 is 41.67 and shows as 41.5. A total of 0,
// which is also what a missing score gives, yields 0 percent instead of a division by zero.
UI_NATIVE(GetAchievementInfo) {
  const auto granted = static_cast<float>(Modules::AchievementManager::GetNumGrantedAchievements());
  const float total = ScoreOr0(Modules::ScoreKeeper::GetSingletonPtr(), kTotalAchievementsScore);
  VyxValue* object = VyxExtObject::CreateNewVyxObject(3);
  Set(object, "percentage", Str(HalfPercentageText(granted, total).c_str()));
  Set(object, "granted", Int(static_cast<int>(granted)));
  Set(object, "total", Int(static_cast<int>(total)));
  return object;
}

UI_NATIVE(GetNumberOfCrimeWatchNeighborhood) {
  return Int(g_pNmgr != nullptr ? static_cast<int>(g_pNmgr->GetNumRapSheetNeighborhoods()) : 0);
}

UI_NATIVE(GetNeighborhoodCrimeWatch) {
  if (g_pNmgr == nullptr) return Str("");
  // The argument is a position in the rap sheet's list, not a neighbourhood type, so it is
  // converted before the name and level are read. GetNeighborhoodInfo, in contrast, takes the type
  // directly.
  const Modules::NeighborhoodType type =
      g_pNmgr->ConvertRapSheetIndexToNeighborhoodType(static_cast<unsigned>(IntArg(0)));
  return Str(OppositionText(g_pNmgr->GetLocalizedName(type), g_pNmgr->GetCrimeWatchOppositionLevel(type),
                            g_crimeWatchLevels)
                 .c_str());
}

UI_NATIVE(GetFirstFamily) { return Int(UIGameData::kFirstFamily); }
UI_NATIVE(GetLastFamily) { return Int(UIGameData::kLastFamily); }

UI_NATIVE(GetFamilyCurrentVendettaLevel) {
  if (g_pFmgr == nullptr) return Str("");
  const auto family = static_cast<Modules::FamilyType>(IntArg(0));
  return Str(OppositionText(g_pFmgr->GetLocalizedName(family), g_pFmgr->GetVendettaOppositionLevel(family),
                            g_vendettaLevels)
                 .c_str());
}

UI_NATIVE(GetMoneyHistory) {
  VyxValue* object = VyxExtObject::CreateNewVyxObject(8);
  // Both the ledger and the score keeper have to be cached; if either is missing the object comes
  // back with no fields at all.
  if (g_pMoneyLedger == nullptr || g_pScoreKeeper == nullptr) return object;
  const Modules::MoneyLedger::MoneyHistory& history = g_pMoneyLedger->GetMoneyHistory();
  Set(object, "totalEarned", Str(SpacedMoney(history.totalEarned).c_str()));
  Set(object, "totalExtortionIncome", Str(SpacedMoney(history.totalExtortionIncome).c_str()));
  Set(object, "totalRacketIncome", Str(SpacedMoney(history.totalRacketIncome).c_str()));
  Set(object, "totalSpent", Str(SpacedMoney(history.totalSpent).c_str()));
  Set(object, "totalTributesPaid", Str(SpacedMoney(history.totalTributesPaid).c_str()));
  Set(object, "weeklyTake", Str(SpacedMoney(g_pMoneyLedger->GetWeekly()).c_str()));
  Set(object, "tributeValue", Str(SpacedMoney(g_pMoneyLedger->GetTribute()).c_str()));
  // The tribute rate is a score holding a fraction. It is sent as a plain number with a leading
  // space and no percent sign, unlike the tribute text in GetPromoInfo, which the locale formats
  // as a percentage.
  const int tribute = RoundedPercentage(ScoreOr0(g_pScoreKeeper, kTributeFractionScore));
  Set(object, "tributePercentage", Str(SpacedNumber(tribute).c_str()));
  return object;
}

UI_NATIVE(GetBiography) {
  VyxValue* object = VyxExtObject::CreateNewVyxObject(2);
  if (g_pPlayerMgr == nullptr) return object;
  const UIPersistableGameData* data = Persistable();
  // In the attract state a fixed name replaces the stored one, so the scene does not depend on
  // what the player typed. Without stored data the name is empty.
  Set(object, "playerName",
      Str(FrontEndInAttractState() ? "Dorrell" : data != nullptr ? data->GetPlayerName().c_str() : ""));
  if (const Modules::Player* player = CachedPlayer()) {
    char text[kTextSize];
    // The label is left as a {$key} reference in the text, and the rank name is added behind it.
    std::snprintf(text, sizeof text, "{$pause_rapsheet_01_rank} %s",
                  UIGetPseudoRankName(ConvertGameRankToUIPseudoRank(PlayerGameRank(*player))));
    Set(object, "playerRank", Str(text));
  }
  return object;
}

// Looks the table up by the name in argument 0 on every call. Null covers both a missing resource
// manager and whatever the manager returns for a name it does not have.
const Modules::UICSVTable* TableArg() {
  const Modules::UICSVResourceManager* tables = Modules::UICSVResourceManager::GetSingletonPtr();
  return tables != nullptr ? tables->GetUICSVTable(StrArg(0).c_str()) : nullptr;
}

UI_NATIVE(GetUICSVTableRow) {
  const Modules::UICSVTable* table = TableArg();
  const int row = IntArg(1);
  // A row outside the table has nothing to describe.
  if (table == nullptr || row < 0 || static_cast<std::uint32_t>(row) >= table->GetNumRows()) return Undefined();
  const std::uint32_t columns = table->GetNumColumns();
  VyxValue* object = VyxExtObject::CreateNewVyxObject(static_cast<int>(columns));
  const std::uint32_t r = static_cast<std::uint32_t>(row);
  for (std::uint32_t c = 0; c < columns; ++c) {
    // A column whose field is numeric is stored under the fixed name "NULL" instead of its field
    // name. Whether the value becomes an integer or text is decided separately for each cell.
    const char* name = table->IsFieldNumeric(c) ? "NULL" : table->GetFieldName(c);
    Set(object, name, table->IsNumeric(r, c) ? Int(table->GetNumeric(r, c)) : Str(table->GetString(r, c)));
  }
  return object;
}

UI_NATIVE(GetUICSVTableRowCount) {
  const Modules::UICSVTable* table = TableArg();
  return Int(table != nullptr ? static_cast<int>(table->GetNumRows()) : 0);
}

UI_NATIVE(GetUICSVTableColumnCount) {
  const Modules::UICSVTable* table = TableArg();
  return Int(table != nullptr ? static_cast<int>(table->GetNumColumns()) : 0);
}

UI_NATIVE(GetHudMarker) {
  const int index = IntArg(0);
  // Both managers are required even though the neighbourhood manager is not used below, so markers
  // are reported only once both are cached.
  if (index < 0 || index >= UIGameData::kNumHudMarkers || g_pQmhud == nullptr || g_pNmgr == nullptr) {
    return Undefined();
  }
  const auto marker = static_cast<std::uint32_t>(index);
  const char* type = g_pQmhud->GetMarkerTypeNameOfMarker(marker);
  const ZwV3d* position = g_pQmhud->GetMarkerPosition(marker);
  // A marker slot counts only if it has a type and a position and is visible; otherwise the script
  // gets undefined and can skip the index.
  if (type == nullptr || position == nullptr || !g_pQmhud->IsMarkerVisible(marker)) return Undefined();
  static constexpr struct {
    const char* name;
    int blip;
  } kBlips[] = {{"story_mission", 6}, {"story_mission_target", 7}, {"job_giver", 8},   {"job_target", 9},
                {"favor_giver", 13},  {"favor_target", 14},         {"truck_destination", 15}, {"crew", 72},
                {"drug_racket", 16},  {"buddy_crew", 73}};
  // Translates the HUD's marker type name into the blip number the map movie uses, for example
  // "crew" into 72. The compare is exact, and a type missing from the table is not shown on the
  // map, so a new marker type needs a row here.
  for (const auto& entry : kBlips) {
    if (std::strcmp(type, entry.name) != 0) continue;
    VyxValue* object = VyxExtObject::CreateNewVyxObject(3);
    Set(object, "type", Int(entry.blip));
    Set(object, "posX", Float(position->x));
    Set(object, "posZ", Float(position->z));
    return object;
  }
  return Undefined();
}

UI_NATIVE(GetPlayerPosition) {
  VyxValue* object = VyxExtObject::CreateNewVyxObject(5);
  const Modules::Player* player = CachedPlayer();
  if (player == nullptr || g_pNmgr == nullptr) return object;
  const ZwMatrix* frame = player->GetMatrix();
  if (frame == nullptr) return object;
  // In the attract state only the reported z is moved by -1000, so a player at z 200 is shown at
  // -800. The neighbourhood below is still looked up with the real position.
  const float posZ = FrontEndInAttractState() ? frame->pos.z - 1000.0f : frame->pos.z;
  Set(object, "forwardX", Float(frame->at.x));
  Set(object, "forwardZ", Float(frame->at.z));
  Set(object, "posX", Float(frame->pos.x));
  Set(object, "posZ", Float(posZ));
  Set(object, "neighborhood", Int(static_cast<int>(g_pNmgr->FindNeighborhood(frame->pos.x, frame->pos.z))));
  return object;
}

UI_NATIVE(GetNeighborhoodInfo) {
  VyxValue* object = VyxExtObject::CreateNewVyxObject(3);
  if (g_pNmgr == nullptr) return object;
  const auto type = static_cast<Modules::NeighborhoodType>(IntArg(0));
  Set(object, "name", Str(NameReference(g_pNmgr->GetLocalizedName(type)).c_str()));
  // The crime value is the number of shields the HUD shows for this neighbourhood, so it is 0
  // while no HUD is cached.
  Set(object, "crime", Int(g_pQmhud != nullptr ? static_cast<int>(g_pQmhud->GetNumOppositionShields(type)) : 0));
  Set(object, "family", Int(static_cast<int>(g_pNmgr->FindNeighborhoodPrimaryFamily(type))));
  return object;
}

UI_NATIVE(GetFamilyInfo) {
  VyxValue* object = VyxExtObject::CreateNewVyxObject(4);
  if (g_pFmgr == nullptr) return object;
  const auto family = static_cast<Modules::FamilyType>(IntArg(0));
  // The level is read once, so the "vendetta" value and the segment scalar computed from it
  // describe the same level.
  const int level = g_pFmgr->GetVendettaOppositionLevel(family);
  Set(object, "name", Str(NameReference(g_pFmgr->GetLocalizedName(family)).c_str()));
  Set(object, "vendetta", Int(level));
  Set(object, "vendettaSegmentScalar", Float(g_pFmgr->GetVendettaLevelNormalizedSegment(family, level)));
  Set(object, "mobwar", Bool(g_pFmgr->IsInMobWar(family)));
  return object;
}

UI_NATIVE(GetNumOfBuildings) {
  if (g_pBldgMgr == nullptr) return Undefined();
  // Counts every store, including those GetVenueInfo answers with undefined, so a script looping
  // over this count must skip undefined entries.
  return Int(static_cast<int>(g_pBldgMgr->GetNumStores()));
}

// Store flag bits the natives test (the building records' flag word).
constexpr std::uint32_t kRacketStore = Modules::BUILDING_FLAG_RACKET;
constexpr std::uint32_t kSafehouseStore = Modules::BUILDING_FLAG_SAFEHOUSE;
// Left out of the pause menu's list of businesses (0x190).
constexpr std::uint32_t kSpecialStores =
    Modules::BUILDING_FLAG_PAUSE_MENU_HIDDEN | Modules::BUILDING_FLAG_SIDE_STORE | kSafehouseStore;
// Ties the combined mask to its expected value, so a change to one of the building flags stops the
// build instead of silently changing which stores the pause menu lists.
static_assert(kSpecialStores == 0x190);
// A mask of seven bits. The tests compare the masked flags with 0, so any single one of them makes
// a store count as closed.
constexpr std::uint32_t kClosedStore = 0x20F10004;
constexpr std::uint32_t kVenueHasSafe = 0x4000;
constexpr std::uint32_t kVenueSafeDestroyed = 0x10000000;

// The store of an index, or null when the index is out of range.
Modules::BuildingStore* StoreArg(int index) {
  // The sign test precedes the unsigned cast, and passing all the tests also means g_pBldgMgr is
  // not null. GetVenueInfo and GetExtendedVenueInfo rely on that when they use the manager after
  // getting a store.
  if (g_pBldgMgr == nullptr || index < 0 || static_cast<unsigned>(index) >= g_pBldgMgr->GetNumStores()) return nullptr;
  return g_pBldgMgr->GetStoreByIndex(static_cast<unsigned>(index));
}

// A venue's money in a ledger category (1 racket, 2 extortion income),
// scaled by the category's income tuner and rounded.
int VenueMoney(std::uint32_t venue, Modules::CategoryType category) {
  if (g_pMoneyLedger == nullptr) return 0;
  // Ledger items are found by the venue's name id together with the category, not by the venue id
  // itself. No matching item means no income.
  const Modules::LedgerItem* item = g_pMoneyLedger->FindItem(Modules::BuildingStore::GetLocalizedName(venue), category);
  const float tuner = category == Modules::CATEGORY_INCOME_EXTORTION ? g_pMoneyLedger->m_businessIncomeTuner
                                                                     : g_pMoneyLedger->m_racketIncomeTuner;
  const float amount = item != nullptr ? static_cast<float>(item->m_amount) * tuner : 0.0f;
  // Clamps before the cast, because converting a float outside the int range is undefined.
  // 2147483647.0f is really 2147483648 as a float, so the test has to be >= to catch it. Negative
  // amounts and NaN end as 0.
  const int whole = amount >= 2147483647.0f ? 0x7FFFFFFF : amount > 0.0f ? static_cast<int>(amount) : 0;
  return Modules::MoneyLedger::RoundToHighest(whole);
}

// Seconds of real time until a closed store opens; 0 for an open one.
int ClosedSecondsRemaining(const Modules::BuildingStore& store) {
  if ((store.m_Flags & kClosedStore) == 0) return 0;
  const Modules::TimeOfDayManager* clock = Modules::TimeOfDayManager::GetSingletonPtr();
  const float scale = clock != nullptr ? clock->m_fTimeScale : 0.0f;
  // Written as a negated test so that NaN is rejected along with zero and negative scales. A
  // stopped or missing clock therefore gives 0 seconds even for a closed store.
  if (!(scale > 0.0f)) return 0;
  // The remaining time is multiplied by 60 and divided by the clock's speed: 30 left at a scale of
  // 60 gives 30 seconds, and at a scale of 30 gives 60 seconds.
  const float seconds = 60.0f * static_cast<float>(store.GetLockedTimeRemaining()) / scale;
  return seconds >= 2147483647.0f ? 0x7FFFFFFF : static_cast<int>(seconds);
}

UI_NATIVE(GetVenueInfo) {
  if (g_pMoneyLedger == nullptr) return Undefined();
  const Modules::BuildingStore* store = StoreArg(IntArg(0));
  // Special stores are left out of the business list, so their index gives undefined, just like an
  // index out of range.
  if (store == nullptr || store->Has(kSpecialStores)) return Undefined();
  const std::uint32_t venue = store->m_VenueID;
  VyxValue* object = VyxExtObject::CreateNewVyxObject(9);
  Set(object, "name", Str(NameReference(Modules::BuildingStore::GetLocalizedName(venue)).c_str()));
  Set(object, "posX", Float(store->m_doorXCoord));
  Set(object, "posZ", Float(store->m_doorZCoord));
  Set(object, "family", Int(store->m_ControllingFamily));
  // Racket and extortion income are scaled and rounded separately before they are added, so the
  // sum matches the two figures GetExtendedVenueInfo shows.
  Set(object, "income", Int(VenueMoney(venue, Modules::CATEGORY_INCOME_RACKET) +
                            VenueMoney(venue, Modules::CATEGORY_INCOME_EXTORTION)));
  Set(object, "difficulty", Int(static_cast<int>(store->GetDifficultyLevel())));
  Set(object, "neighborhood", Int(store->m_Neighborhood));
  Set(object, "onFire", Bool(g_pBldgMgr->ShouldVenueIDAppearOnFire(venue)));
  Set(object, "underRepair", Bool(g_pBldgMgr->ShouldVenueIDAppearClosed(venue)));
  return object;
}

UI_NATIVE(GetExtendedVenueInfo) {
  VyxValue* object = VyxExtObject::CreateNewVyxObject(17);
  const Modules::BuildingStore* store = StoreArg(IntArg(0));
  // An invalid index gives an empty object here, where GetVenueInfo gives undefined. Special
  // stores are accepted too.
  if (store == nullptr) return object;
  Modules::BuildingManager::VenueStores stores;
  g_pBldgMgr->GetBuildingStoresForVenueID(store->m_VenueID, stores);
  const Modules::BuildingStore* racket = nullptr;
  const Modules::BuildingStore* front = nullptr;
  // Sorts the venue's stores into its racket and its front. The racket flag is tested first, so a
  // store with both flags is the racket; a safehouse without it is neither. If several stores
  // qualify for one role, the last one wins.
  for (std::uint32_t i = 0; i < stores.Size(); ++i) {
    if ((stores[i]->m_Flags & kRacketStore) != 0) {
      racket = stores[i];
    } else if ((stores[i]->m_Flags & kSafehouseStore) == 0) {
      front = stores[i];
    }
  }
  const std::uint32_t venue = store->m_VenueID;
  Set(object, "venue_name", Str(Localized(Modules::BuildingStore::GetLocalizedName(venue)).c_str()));
  Set(object, "venue_difficulty", Int(static_cast<int>(store->GetDifficultyLevel())));
  Set(object, "front_income", Int(VenueMoney(venue, Modules::CATEGORY_INCOME_EXTORTION)));
  Set(object, "racket_income", Int(VenueMoney(venue, Modules::CATEGORY_INCOME_RACKET)));
  Set(object, "front_exists", Bool(front != nullptr));
  Set(object, "front_family", Int(front != nullptr ? front->m_ControllingFamily : 0));
  Set(object, "front_is_closed", Bool(front != nullptr && (front->m_Flags & kClosedStore) != 0));
  Set(object, "front_closed_time_remaining", Int(front != nullptr ? ClosedSecondsRemaining(*front) : 0));
  // The racket's name comes from the owner of the node registered for the store's GUID. Without a
  // racket store or a cached racket manager there is no node, and the name stays empty.
  const Modules::RacketNode* node =
      racket != nullptr && g_pRktMgr != nullptr ? g_pRktMgr->HasRacketNode(racket->m_GUID) : nullptr;
  const Modules::Racket* owner = node != nullptr ? node->GetRacket() : nullptr;
  Set(object, "racket_exists", Bool(racket != nullptr));
  Set(object, "racket_name", Str(owner != nullptr ? Localized(owner->m_RacketName).c_str() : ""));
  Set(object, "racket_family", Int(racket != nullptr ? racket->m_ControllingFamily : 0));
  Set(object, "racket_is_closed", Bool(racket != nullptr && (racket->m_Flags & kClosedStore) != 0));
  Set(object, "racket_closed_time_remaining", Int(racket != nullptr ? ClosedSecondsRemaining(*racket) : 0));
  const auto* transport = Framework::_QueryInterface<Modules::TransportRacketNode>(
      node, Common::HashString_SDBM("TransportRacketNode"));
  Set(object, "racket_transport_node_type", Int(transport != nullptr ? static_cast<int>(transport->m_NodeType) : 0));
  Set(object, "racket_transport_contraband_type",
      Int(transport != nullptr ? static_cast<int>(transport->m_RacketType) : 0));
  // The safe bits may sit on either the front or the racket store, so a venue has the property
  // when one of the two carries the bit.
  auto either = [&](std::uint32_t bit) {
    return (front != nullptr && (front->m_Flags & bit) != 0) || (racket != nullptr && (racket->m_Flags & bit) != 0);
  };
  Set(object, "venue_has_safe", Bool(either(kVenueHasSafe)));
  Set(object, "venue_safe_was_destroyed", Bool(either(kVenueSafeDestroyed)));
  return object;
}
// A safehouse store's blip: 3 while its safehouse is for sale, 2 once the
// player owns it.
UI_NATIVE(GetSpecialBuildingInfo) {
  const Modules::BuildingStore* store = StoreArg(IntArg(0));
  const Modules::SafeHouseManager* houses = Modules::SafeHouseManager::GetSingletonPtr();
  if (store == nullptr || !store->Has(kSafehouseStore) || houses == nullptr) return Undefined();
  const Modules::SafeHouse* house = houses->GetSafeHouseViaVenueID(store->m_VenueID);
  if (house == nullptr) return Undefined();
  // Safehouses in any state other than for sale or owned return undefined, so no blip is drawn for
  // them and no object is created.
  int blip = 0;
  if (house->m_state == Modules::SafeHouse::STATE_FOR_SALE) {
    blip = 3;
  } else if (house->m_state == Modules::SafeHouse::STATE_OWNED) {
    blip = 2;
  } else {
    return Undefined();
  }
  VyxValue* object = VyxExtObject::CreateNewVyxObject(3);
  Set(object, "type", Int(blip));
  Set(object, "posX", Float(store->m_doorXCoord));
  Set(object, "posZ", Float(store->m_doorZCoord));
  return object;
}

UI_NATIVE(SetPlayerSettableBlip) {
  if (UIPersistableGameData* data = Persistable()) data->SetPlayerSettableBlip(BoolArg(0), FloatArg(1), FloatArg(2));
  return Undefined();
}

UI_NATIVE(GetPlayerSettableBlip) {
  const UIPersistableGameData* data = Persistable();
  // A hidden marker is reported as undefined, so the script never receives the stored coordinates
  // of a marker that is not shown.
  if (data == nullptr || !data->m_IsPlayerSettableBlipVisible) return Undefined();
  VyxValue* object = VyxExtObject::CreateNewVyxObject(2);
  Set(object, "posX", Float(data->m_PlayerSettableBlipPosX));
  Set(object, "posZ", Float(data->m_PlayerSettableBlipPosZ));
  return object;
}

// These three unlock queries have fixed answers and read no game state.
UI_NATIVE(IsLevelFourWeaponUnlocked) { return Bool(false); }
UI_NATIVE(IsBuddyCrewUnlocked) { return Bool(false); }
UI_NATIVE(IsApparelUnlocked) { return Bool(false); }

UI_NATIVE(GetMapMarkerVisibility) {
  const int marker = IntArg(0);
  const UIPersistableGameData* data = Persistable();
  // The visibility mask is 8 bits wide, one bit per marker type, so only 0 to 7 are accepted. The
  // stored default 0xFF makes all of them visible.
  if (data == nullptr || marker < 0 || marker > 7) return Bool(false);
  return Bool(((data->m_MapMarkerVisibility >> marker) & 1u) != 0);
}

UI_NATIVE(SetMapMarkerVisibility) {
  const int marker = IntArg(0);
  UIPersistableGameData* data = Persistable();
  if (data == nullptr || marker < 0 || marker > 7) return Undefined();
  const auto bit = static_cast<std::uint8_t>(1u << marker);
  // Sets or clears one bit and leaves the others alone: with mask 0xFF, hiding marker 2 uses bit
  // 0x04 and gives 0xFB. The arithmetic is done in int, so the result is cast back to 8 bits.
  data->m_MapMarkerVisibility =
      static_cast<std::uint8_t>(BoolArg(1) ? data->m_MapMarkerVisibility | bit : data->m_MapMarkerVisibility & ~bit);
  return Undefined();
}

UI_NATIVE(GetMapScale) {
  const UIPersistableGameData* data = Persistable();
  // The fallback of 1 is the same as the stored field's initial value, so the map looks the same
  // before the data exists.
  return Float(data != nullptr ? data->m_MapScale : 1.0f);
}

UI_NATIVE(SetMapScale) {
  if (UIPersistableGameData* data = Persistable()) data->m_MapScale = FloatArg(0);
  return Undefined();
}

UI_NATIVE(GetCurrentMissionName) {
  if (g_pOmgr == nullptr) return Undefined();
  return Str(g_pOmgr->GetCurrentMissionTitle());
}

UI_NATIVE(IsObjectiveComplete) {
  if (g_pOmgr == nullptr) return Undefined();
  // Objective indices are narrowed to 16 bits in this native and the two below it, so the script
  // has to pass values from 0 to 65535.
  return Bool(g_pOmgr->IsObjectiveComplete(static_cast<std::uint16_t>(IntArg(0))));
}

UI_NATIVE(GetNumObjectives) {
  return Int(g_pOmgr != nullptr ? static_cast<int>(g_pOmgr->GetNumObjectives()) : 0);
}

UI_NATIVE(GetObjective) {
  if (g_pOmgr == nullptr) return Undefined();
  return Str(g_pOmgr->GetObjective(static_cast<std::uint16_t>(IntArg(0))));
}

UI_NATIVE(GetObjectiveIcon) {
  if (g_pOmgr == nullptr) return Undefined();
  return Int(g_pOmgr->GetObjectiveIconId(static_cast<std::uint16_t>(IntArg(0))));
}

UI_NATIVE(GetCurrentJob) {
  const Modules::HitMissionGenerationSystem* hits = Modules::HitMissionGenerationSystem::GetSingletonPtr();
  VyxValue* object = VyxExtObject::CreateNewVyxObject(4);
  // Every field is set even without the job system, with empty texts and false, so the script can
  // read them without testing for undefined.
  Set(object, "jobLine1", Str(hits != nullptr ? hits->GetTitle().c_str() : ""));
  Set(object, "jobLine2", Str(hits != nullptr ? hits->GetBonusCondition().c_str() : ""));
  Set(object, "jobBackground", Str(hits != nullptr ? hits->GetJobDescription().c_str() : ""));
  Set(object, "missionActive", Bool(hits != nullptr && hits->IsMissionActive()));
  return object;
}

UI_NATIVE(GetCurrentFavor) {
  const Modules::FavorMissionManager* favors = Modules::FavorMissionManager::GetSingletonPtr();
  const Modules::FavorMission* favor = favors != nullptr ? favors->GetActiveMission() : nullptr;
  VyxValue* object = VyxExtObject::CreateNewVyxObject(5);
  Set(object, "favorTitle", Str(favors != nullptr ? favors->GetTitle().c_str() : ""));
  Set(object, "favorDescription", Str(favors != nullptr ? favors->GetDescription().c_str() : ""));
  Set(object, "favorGiverName", Str(favors != nullptr ? favors->GetGiverName().c_str() : ""));
  // The texts come from the manager whether or not a favour is running, but the reward needs an
  // active mission. The script should check "favorActive" before showing the panel.
  Set(object, "favorReward", Int(favor != nullptr ? Common::SaturatingToS32(favor->m_uRewardCash) : 0));
  Set(object, "favorActive", Bool(favor != nullptr));
  return object;
}

UI_NATIVE(GetGameProgress) {
  const Modules::ScoreKeeper* scores = Modules::ScoreKeeper::GetSingletonPtr();
  VyxValue* object = VyxExtObject::CreateNewVyxObject(2);
  // Sends the two raw scores and leaves the ratio to the script, which must allow for a total of 0
  // when the score is missing.
  Set(object, "total", Float(ScoreOr0(scores, kProgressTotalScore)));
  Set(object, "completed", Float(ScoreOr0(scores, kProgressCompletedScore)));
  return object;
}

UI_NATIVE(GetNeighborhoodControllingFamily) {
  const Modules::FamilyCompoundManager* compounds = Modules::FamilyCompoundManager::GetSingletonPtr();
  return Int(compounds != nullptr ? compounds->GetControllingFamily(IntArg(0)) : 0);
}

UI_NATIVE(SetPlayerName) {
  if (UIPersistableGameData* data = Persistable()) data->SetPlayerName(StrArg(0).c_str());
  return Undefined();
}

UI_NATIVE(GetCharacterSet) {
  // Fetches the locale manager itself if the cache is empty, because Localized reads only the
  // cached pointer. The text is therefore available before AssignAllManagers has run.
  if (g_pLmgr == nullptr) g_pLmgr = Locale::LocaleManager::GetSingletonPtr();
  if (g_pLmgr == nullptr) return Undefined();
  return Str(Localized(Common::HashString_SDBM(StrArg(0).c_str())).c_str());
}

UI_NATIVE(GetClothingItemStatus) {
  const UIPersistableGameData* data = Persistable();
  return Int(data != nullptr ? static_cast<int>(data->GetClothingItemStatus(StrArg(0).c_str())) : 0);
}

// Arguments are the item name, its new status, the price and a score amount. The status, the
// payment and the score are handled independently, and the old status is not checked, so each call
// takes the price again; the script should call it once per purchase.
UI_NATIVE(SetClothingItemStatus) {
  if (UIPersistableGameData* data = Persistable()) {
    data->SetClothingItemStatus(StrArg(0).c_str(), static_cast<eClothingItemStatus>(IntArg(1)));
  }
  if (g_pMoneyLedger != nullptr) g_pMoneyLedger->RemoveMoney(IntArg(2));
  if (Modules::ScoreKeeper* scores = Modules::ScoreKeeper::GetSingletonPtr()) {
    const UIFrontEndScreen* frontEnd = FrontEnd();
    // While the front end is visible the amount goes to a separate clothing score; during play it
    // goes to the respect score.
    if (frontEnd != nullptr && frontEnd->IsVisible()) {
      scores->OffsetScoreValue(kFrontEndClothingScore, FloatArg(3), true);
    } else {
      scores->OffsetScoreValue(kRespectScore, FloatArg(3), false);
    }
  }
  return Undefined();
}

UI_NATIVE(GetPlatform) { return Int(UIGameData::kPlatform); }

// The script names a score by its text, which is hashed with SDBM to form the key. An unknown name
// simply reads as 0. The natives below differ only in how they present this value.
float ScoreArg(int i) { return ScoreOr0(Modules::ScoreKeeper::GetSingletonPtr(), Common::HashString_SDBM(StrArg(i).c_str())); }

UI_NATIVE(GetScoreValue) { return Str(TableNumber(static_cast<int>(ScoreArg(0))).c_str()); }
UI_NATIVE(GetScoreValueInt) { return Int(static_cast<int>(ScoreArg(0))); }
UI_NATIVE(GetScoreValueFloat) { return Float(ScoreArg(0)); }

UI_NATIVE(GetScoreValueTime) {
  const float seconds = ScoreArg(0);
  String out;
  // Negative and NaN values are replaced by 0 first, since casting a negative float to an unsigned
  // type is undefined. Fractions of a second are dropped.
  UIFormatSecondsHMS(seconds > 0.0f ? static_cast<std::uint32_t>(seconds) : 0u, out);
  return Str(out.c_str());
}

UI_NATIVE(GetScoreValuePercentage) { return Str(HalfPercentageText(ScoreArg(0), ScoreArg(1)).c_str()); }

UI_NATIVE(GetFamilyTreeNodeStatus) {
  const int node = IntArg(0);
  const UIPersistableGameData* data = Persistable();
  // Bits beyond the status word are never set.
  if (data == nullptr || node < 0 || node >= 32) return Bool(false);
  // With a status word of 0x5, nodes 0 and 2 read true and node 1 reads false.
  return Bool(((data->m_FamilyTreeStatus >> node) & 1u) != 0);
}

UI_NATIVE(GetFamilyTreeCurrentTarget) {
  const UIPersistableGameData* data = Persistable();
  return Int(data != nullptr ? static_cast<int>(data->m_FamilyTreeCurrentTarget) : 0);
}

UI_NATIVE(GetSafehouseInfo) { return Undefined(); }

UI_NATIVE(SetDestinationSafehouse) {
  // The choice is written straight into the live player's settings; without a player it is
  // dropped, not kept for later.
  if (Modules::Player* player = Modules::GetFirstPlayer()) player->m_playerSettings.m_safehouseSelection = IntArg(0);
  return Undefined();
}

#undef UI_NATIVE

struct NativeRecord {
  Vyx::VyxNativeCallback function;
  const char* name;
};

// The position in this table is the index NativeName uses, and the string is the name the script
// calls. The array size is fixed by kNumNatives, so adding a native means raising that constant
// too: too many rows fail to compile, while too few leave null entries that Initialize would try
// to register.
const NativeRecord kNatives[UIGameData::kNumNatives] = {
    {&GetNumOfGameOptions, "GetNumOfGameOptions"},
    {&GetGameOption, "GetGameOption"},
    {&SetGameOption, "SetGameOption"},
    {&GetNumOfWeaponSlots, "GetNumOfWeaponSlots"},
    {&GetWeaponInfo, "GetWeaponInfo"},
    {&SetWeaponInRotation, "SetWeaponInRotation"},
    {&SetWeaponModel, "SetWeaponModel"},
    {&SetRapsheetModel, "SetRapsheetModel"},
    {&GetTotalWealth, "GetTotalWealth"},
    {&GetTotalSkillPoints, "GetTotalSkillPoints"},
    {&GetLevelCost, "GetLevelCost"},
    {&GetLevelLocalizedString, "GetLevelLocalizedString"},
    {&GetAttributeLocalizedString, "GetAttributeLocalizedString"},
    {&UpgradeAttribute, "UpgradeAttribute"},
    {&ShowOperatorSkillsPopup, "ShowOperatorSkillsPopup"},
    {&IsAttributeUpgradeable, "IsAttributeUpgradeable"},
    {&GetCharacterAttributeLevel, "GetCharacterAttributeLevel"},
    {&GetNumberOfLevels, "GetNumberOfLevels"},
    {&GetPromoInfo, "GetPromoInfo"},
    {&GetRankIndex, "GetRankIndex"},
    {&GetRankName, "GetRankName"},
    {&GetRespectLevel, "GetRespectLevel"},
    {&GetAchievementInfo, "GetAchievementInfo"},
    {&GetNumberOfCrimeWatchNeighborhood, "GetNumberOfCrimeWatchNeighborhood"},
    {&GetNeighborhoodCrimeWatch, "GetNeighborhoodCrimeWatch"},
    {&GetFirstFamily, "GetFirstFamily"},
    {&GetLastFamily, "GetLastFamily"},
    {&GetFamilyCurrentVendettaLevel, "GetFamilyCurrentVendettaLevel"},
    {&GetMoneyHistory, "GetMoneyHistory"},
    {&GetBiography, "GetBiography"},
    {&GetUICSVTableRow, "GetUICSVTableRow"},
    {&GetUICSVTableRowCount, "GetUICSVTableRowCount"},
    {&GetUICSVTableColumnCount, "GetUICSVTableColumnCount"},
    {&GetHudMarker, "GetHudMarker"},
    {&GetPlayerPosition, "GetPlayerPosition"},
    {&GetNeighborhoodInfo, "GetNeighborhoodInfo"},
    {&GetFamilyInfo, "GetFamilyInfo"},
    {&GetNumOfBuildings, "GetNumOfBuildings"},
    {&GetVenueInfo, "GetVenueInfo"},
    {&GetExtendedVenueInfo, "GetExtendedVenueInfo"},
    {&GetSpecialBuildingInfo, "GetSpecialBuildingInfo"},
    {&SetPlayerSettableBlip, "SetPlayerSettableBlip"},
    {&GetPlayerSettableBlip, "GetPlayerSettableBlip"},
    {&IsLevelFourWeaponUnlocked, "IsLevelFourWeaponUnlocked"},
    {&IsBuddyCrewUnlocked, "IsBuddyCrewUnlocked"},
    {&IsApparelUnlocked, "IsApparelUnlocked"},
    {&GetMapMarkerVisibility, "GetMapMarkerVisibility"},
    {&SetMapMarkerVisibility, "SetMapMarkerVisibility"},
    {&GetMapScale, "GetMapScale"},
    {&SetMapScale, "SetMapScale"},
    {&GetCurrentMissionName, "GetCurrentMissionName"},
    {&IsObjectiveComplete, "IsObjectiveComplete"},
    {&GetNumObjectives, "GetNumObjectives"},
    {&GetObjective, "GetObjective"},
    {&GetObjectiveIcon, "GetObjectiveIcon"},
    {&GetCurrentJob, "GetCurrentJob"},
    {&GetCurrentFavor, "GetCurrentFavor"},
    {&GetGameProgress, "GetGameProgress"},
    {&GetNeighborhoodControllingFamily, "GetNeighborhoodControllingFamily"},
    {&SetPlayerName, "SetPlayerName"},
    {&GetCharacterSet, "GetCharacterSet"},
    {&GetClothingItemStatus, "GetClothingItemStatus"},
    {&SetClothingItemStatus, "SetClothingItemStatus"},
    {&GetPlatform, "GetPlatform"},
    {&GetScoreValue, "GetScoreValue"},
    {&GetScoreValueInt, "GetScoreValueInt"},
    {&GetScoreValueFloat, "GetScoreValueFloat"},
    {&GetScoreValueTime, "GetScoreValueTime"},
    {&GetScoreValuePercentage, "GetScoreValuePercentage"},
    {&GetFamilyTreeNodeStatus, "GetFamilyTreeNodeStatus"},
    {&GetFamilyTreeCurrentTarget, "GetFamilyTreeCurrentTarget"},
    {&GetSafehouseInfo, "GetSafehouseInfo"},
    {&SetDestinationSafehouse, "SetDestinationSafehouse"},
};

}  // namespace

// Only sets the size of the object's hash; the natives are not callable until Initialize has
// registered them.
UIGameData::UIGameData() : VyxExtObject(kNativeHashSize) {}

UIGameData::~UIGameData() = default;

void UIGameData::Initialize() {
  for (const NativeRecord& record : kNatives) SetFunction(record.name, CreateNewVyxFunction(record.function));
}

// Lets other code walk the registered names; an index outside the table gives null, which can
// serve as the end mark.
const char* UIGameData::NativeName(int index) {
  return index >= 0 && index < kNumNatives ? kNatives[index].name : nullptr;
}

// Takes a snapshot of the singletons as they are now. A manager created or replaced later is not
// noticed, so call this again once the managers for a level exist.
void UIGameData::AssignAllManagers() {
  g_pFmgr = Modules::FamilyManager::GetSingletonPtr();
  g_pNmgr = Modules::NeighborhoodManager::GetSingletonPtr();
  g_pLmgr = Locale::LocaleManager::GetSingletonPtr();
  g_pOmgr = Modules::ObjectiveManager::GetSingletonPtr();
  g_pMoneyLedger = Modules::MoneyLedger::GetSingletonPtr();
  g_pScoreKeeper = Modules::ScoreKeeper::GetSingletonPtr();
  g_pQmhud = Modules::Qmhud::GetSingletonPtr();
  g_pBldgMgr = Modules::BuildingManager::GetSingletonPtr();
  g_pRktMgr = Modules::RacketManager::GetSingletonPtr();
  g_pPlayerMgr = Framework::PlayerManager::GetSingletonPtr();
}

// Has to run before the managers are destroyed, since the cached raw pointers would otherwise
// dangle. Afterwards the natives' null tests take over.
void UIGameData::UnAssignAllManagers() {
  g_pFmgr = nullptr;
  g_pNmgr = nullptr;
  g_pLmgr = nullptr;
  g_pOmgr = nullptr;
  g_pMoneyLedger = nullptr;
  g_pScoreKeeper = nullptr;
  g_pQmhud = nullptr;
  g_pBldgMgr = nullptr;
  g_pRktMgr = nullptr;
  g_pPlayerMgr = nullptr;
}

// Cuts a percentage down to the nearest half below it: 2 of 3 is 66.67 and gives 66.5, while 1 of
// 3 is 33.33 and gives 33. It never rounds up, so 100 appears only when the part has really
// reached the whole.
float UIHalfRoundedPercentage(float part, float whole) {
  if (whole == 0.0f) return 0.0f;
  const float percentage = part / whole * 100.0f;
  const float whole_part = std::floor(percentage);
  return percentage - whole_part >= 0.5f ? whole_part + 0.5f : whole_part;
}

// Splits the seconds into hours, minutes and seconds for the locale to lay out: 3725 becomes 1, 2
// and 5. The output is emptied first, so without a locale manager the caller gets empty text and
// not its old content.
void UIFormatSecondsHMS(std::uint32_t seconds, String& out) {
  out.assign("");
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->FormatTimeDurationHMS(seconds / 3600u, seconds % 3600u / 60u, seconds % 60u, out);
  }
}

// --- Save-data messages ---

void StatusHandlerFunc(const std::uint16_t* text) {
  // The message arrives as 16-bit text and is converted by copy. Null text still shows a popup,
  // with an empty message.
  String message;
  if (text != nullptr) message.copy(text);
  if (UIPopupScreen* popups = UIPopupScreen::GetSingletonPtr()) popups->ShowTextMessage(message.c_str());
}

// Shows a save-data question as a popup with one option per answer. PopupCallbackFunc later
// reports the chosen option to the memory card handler. Null text means there is no question, and
// nothing is shown.
void ChoiceHandlerFunc(const std::uint16_t* text, std::uint32_t number, const std::uint16_t** textTable) {
  if (text == nullptr) return;
  auto* info = new UIPopupInfo;
  String line;
  line.copy(text);
  info->SetDescription(line.c_str());
  for (std::uint32_t i = 0; textTable != nullptr && i < number; ++i) {
    line.assign("");
    // A null answer still adds an empty option. Skipping it would shift the later options, and the
    // index reported back would name the wrong answer.
    if (textTable[i] != nullptr) line.copy(textTable[i]);
    info->AddOption(line.c_str(), false);
  }
  info->SetCallback(&PopupCallbackFunc);
  // With no popup screen the info is freed here and the handler receives no answer. Otherwise the
  // callback set above frees it, so it must not be touched after Show.
  if (UIPopupScreen::GetSingletonPtr() == nullptr) {
    delete info;
    return;
  }
  info->Show();
  UISetIsDialogAllowed(true);
}

// Passes the option's index to the save handler as the answer, but not when the popup was aborted,
// so in that case the question stays unanswered from here. The info is deleted on both paths,
// which ends the ownership begun in ChoiceHandlerFunc.
void PopupCallbackFunc(int selectedOption, UIPopupInfo* pPopupInfo, bool aborted) {
  if (!aborted) {
    if (Persist::MemcardHandler* handler = Persist::MemcardHandler::GetSingletonPtr()) {
      handler->SelectAnswerToChoice(selectedOption);
    }
  }
  delete pPopupInfo;
}

}  // namespace TULM::UI

// The "gamedata" object over the movie-player service: the screen manager
// registers it, its natives answer from the manager cache (empty in the
// front end, filled in game), read UI tables, format percentages and play
// times, and the save-data message handlers build popups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/locale/locale_manager.h"
#include "framework/core/input_device_manager.h"
#include "modules/buildings/building_manager.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "modules/buildings/family_compound_manager.h"
#include "modules/families/family_manager.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/hud_managers.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/rackets/racket_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "system/ui/ui_csv_resource_manager.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_game_data_natives.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_game_support.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_test_support.h"
#include "writers/save_game_script.h"
#include "writers/bnm_writer.h"
#include "writers/uic_writer.h"

namespace {

using namespace TULM;
using UI::UIGameData;
using quillmoor::writers::UicCell;
using quillmoor::writers::UicTableDesc;
using Vyx::VyxValue;

// One argument of a native call as a test writes it. isText picks the field that Call reads, and
// the other is filler. text is a bare pointer, so what it points at must live until the call;
// string literals do.
struct Arg {
  bool isText;
  int number;
  const char* text;
};
// N and T keep the tables below short: N(7) gives {false, 7, nullptr} and T("hat") gives {true, 0,
// "hat"}.
Arg N(int n) { return {false, n, nullptr}; }
Arg T(const char* t) { return {true, 0, t}; }

// Runs the natives against a live movie-player service. The fixture owns what a test needs in the
// front end as well as in game: the persistable data, the locale and the UI tables. Game managers
// are locals of the single tests. A test builds and fills them, calls AssignAllManagers so that
// the natives' cache knows them, and reads the answers back as text through Call, Text and Member.
class GameDataTest : public uigame::ServiceFixture {
 protected:
  // The order matters. The service comes first, then the data and the two movies, then
  // StartService, which registers "gamedata". A lookup before that call would find nothing.
  void SetUp() override {
    ServiceFixture::SetUp();
    persistable = std::make_unique<UI::UIPersistableGameData>();
    locale = std::make_unique<Locale::LocaleManager>(&heap);
    tables = std::make_unique<Modules::UICSVResourceManager>(&heap);
    EXPECT_NE(Res().LoadMovie("base"), nullptr);
    EXPECT_NE(Res().LoadMovie("popup"), nullptr);
    UI::UIScreenManager::StartService();
    const Vyx::KZStringC key("gamedata");
    // Without the global extension object gameData stays null instead of crashing the set-up. The
    // tests that call natives therefore begin with an assertion on it.
    gameData = Vyx::gpGlobalExtensionObject != nullptr
                   ? Vyx::gpGlobalExtensionObject->Lookup(&key)
                   : nullptr;
  }
  // Empties the manager cache before anything goes, then frees the fixture's objects in the
  // reverse of their creation, and ends the service last. The next test thus starts with no
  // manager left over from this one.
  void TearDown() override {
    UIGameData::UnAssignAllManagers();
    tables.reset();
    locale.reset();
    persistable.reset();
    ServiceFixture::TearDown();
  }
  // The native by name called as the interpreter calls it.
  VyxValue* Call(const char* name, std::vector<Arg> args = {}) {
    const Vyx::KZStringC key(name);
    // Natives are members of the object's native hash, so a test reaches them by the same name a
    // movie would use.
    Vyx::VyxValue* member = gameData != nullptr ? gameData->GetNativeHashVirtual()->Lookup(&key) : nullptr;
    // An unknown name gives null, which Text prints as "<missing>". A misspelt native therefore
    // can't pass for one that answered "undefined".
    if (member == nullptr) return nullptr;
    std::vector<VyxValue*> values;
    // Values are made in argument order. The cast gives both branches of the conditional one type,
    // VyxValue*, as a string pointer and an integer pointer have none in common by themselves.
    for (const Arg& a : args) values.push_back(a.isText ? static_cast<VyxValue*>(Vyx::VyxString::Create(a.text)) : Vyx::VyxInteger::Create(a.number));
    auto* function = static_cast<Vyx::VyxNativeFunction*>(member);
    // The argument list is written out in braces, so its length is fixed when the test is built
    // and each count needs its own case. The last case passes exactly three values; a fourth
    // argument would be dropped silently.
    switch (values.size()) {
      case 0:
        return vyx_test::CallNative(function->pFunc, gameData, {});
      case 1:
        return vyx_test::CallNative(function->pFunc, gameData, {values[0]});
      case 2:
        return vyx_test::CallNative(function->pFunc, gameData, {values[0], values[1]});
      default:
        return vyx_test::CallNative(function->pFunc, gameData, {values[0], values[1], values[2]});
    }
  }
  // Turns an answer into text that a table can compare. Three outcomes stay apart: null is
  // "<missing>", the undefined value is "undefined", and an empty string is "". Undefined is
  // recognised by its address, as there is one shared value for it.
  static std::string Text(VyxValue* v) {
    if (v == nullptr) return "<missing>";
    if (v == Vyx::VyxExtObject::GetUndefinedValue()) return "undefined";
    char text[256];
    v->toString(text, sizeof text);
    return text;
  }
  // Reads one member of an answered object. A null object, a value without members and an absent
  // member all come back as "undefined", so that result alone doesn't prove that the native
  // answered. Where this matters, the test checks the object itself first.
  static std::string Member(VyxValue* object, const char* name) {
    const Vyx::KZStringC key(name);
    Vyx::VyxObject* members = object != nullptr ? object->c_object() : nullptr;
    VyxValue* v = members != nullptr ? members->GetHash().Lookup(&key) : nullptr;
    return v == nullptr || v == Vyx::VyxExtObject::GetUndefinedValue() ? "undefined" : Text(v);
  }

  // One row of a table: the native, its arguments and the answer as Text prints it.
  struct Case {
    const char* native;
    std::vector<Arg> args;
    const char* expected;
  };
  // Calls the rows in order against the same state. The trace names the native in a failure, and
  // as the check is an EXPECT the rows after a failed one still run.
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.native);
      EXPECT_EQ(Text(Call(c.native, c.args)), c.expected);
    }
  }

  // Declared ahead of locale and tables, which are given its address. Members are destroyed in
  // reverse order, so the heap outlives both.
  quillmoor::writers::SaveRunAllocator heap;
  std::unique_ptr<UI::UIPersistableGameData> persistable;
  std::unique_ptr<Locale::LocaleManager> locale;
  std::unique_ptr<Modules::UICSVResourceManager> tables;
  // Found by SetUp and not owned here; the fixture never frees it.
  VyxValue* gameData = nullptr;
};

TEST_F(GameDataTest, TheManagerRegistersTheObjectWithEveryNativeInOrder) {
  ASSERT_NE(gameData, nullptr);
  // The loop shows that each listed name is registered, but not in which order. The fixed indices
  // after it do that: a name inserted before index 30 would shift "GetUICSVTableRow" and fail.
  // Index 72 is the last name and 73 already gives null.
  for (int i = 0; i < UIGameData::kNumNatives; ++i) {
    const Vyx::KZStringC key(UIGameData::NativeName(i));
    EXPECT_NE(gameData->GetNativeHashVirtual()->Lookup(&key), nullptr) << UIGameData::NativeName(i);
  }
  EXPECT_STREQ(UIGameData::NativeName(0), "GetNumOfGameOptions");
  EXPECT_STREQ(UIGameData::NativeName(30), "GetUICSVTableRow");
  EXPECT_STREQ(UIGameData::NativeName(72), "SetDestinationSafehouse");
  EXPECT_EQ(UIGameData::NativeName(73), nullptr);
}

TEST_F(GameDataTest, InTheFrontEndTheNativesAnswerWithoutManagers) {
  ASSERT_NE(gameData, nullptr);
  // No manager is built and AssignAllManagers isn't called, so these are the fallbacks. They
  // differ by native: "undefined", "0", "false" or an empty text, and a movie can tell them apart.
  // Bounds differ too: option 7, one past the last of seven, is undefined while option -1 reads
  // "0". Map marker kinds 0 to 7 start visible, and 8 and -1 read as hidden.
  Expect({
      {"GetNumOfGameOptions", {}, "7"},
      {"GetGameOption", {N(7)}, "undefined"},
      {"GetGameOption", {N(-1)}, "0"},
      {"GetNumOfWeaponSlots", {}, "11"},
      {"GetWeaponInfo", {N(0)}, "undefined"},
      {"GetTotalWealth", {}, "0"},
      {"GetTotalSkillPoints", {}, "undefined"},
      {"GetLevelCost", {N(0), N(1)}, "undefined"},
      {"GetLevelLocalizedString", {N(0), N(1)}, "undefined"},
      {"IsAttributeUpgradeable", {N(0)}, "undefined"},
      {"GetCharacterAttributeLevel", {N(0)}, "undefined"},
      {"GetRankIndex", {}, "0"},
      {"GetNumberOfCrimeWatchNeighborhood", {}, "0"},
      {"GetNeighborhoodCrimeWatch", {N(0)}, ""},
      {"GetFirstFamily", {}, "1"},
      {"GetLastFamily", {}, "7"},
      {"GetFamilyCurrentVendettaLevel", {N(1)}, ""},
      {"GetUICSVTableRowCount", {T("nothing")}, "0"},
      {"GetUICSVTableColumnCount", {T("nothing")}, "0"},
      {"GetUICSVTableRow", {T("nothing"), N(0)}, "undefined"},
      {"GetHudMarker", {N(0)}, "undefined"},
      {"GetHudMarker", {N(200)}, "undefined"},
      {"GetNumOfBuildings", {}, "undefined"},
      {"GetPlayerSettableBlip", {}, "undefined"},
      {"IsLevelFourWeaponUnlocked", {}, "false"},
      {"IsBuddyCrewUnlocked", {}, "false"},
      {"IsApparelUnlocked", {}, "false"},
      {"GetMapMarkerVisibility", {N(0)}, "true"},
      {"GetMapMarkerVisibility", {N(8)}, "false"},
      {"GetMapMarkerVisibility", {N(-1)}, "false"},
      {"GetCurrentMissionName", {}, "undefined"},
      {"IsObjectiveComplete", {N(0)}, "undefined"},
      {"GetNumObjectives", {}, "0"},
      {"GetObjective", {N(0)}, "undefined"},
      {"GetObjectiveIcon", {N(0)}, "undefined"},
      {"GetPlatform", {}, "2"},
      {"GetScoreValueInt", {T("respect")}, "0"},
      {"GetFamilyTreeNodeStatus", {N(40)}, "false"},
      {"GetSafehouseInfo", {N(0)}, "undefined"},
  });
  // Managerless object answers are empty objects.
  for (const char* native : {"GetPromoInfo", "GetMoneyHistory", "GetBiography", "GetPlayerPosition",
                             "GetNeighborhoodInfo", "GetFamilyInfo"}) {
    // The one argument goes to all six natives, also to those that other tests call with none,
    // such as GetBiography.
    SCOPED_TRACE(native);
    VyxValue* object = Call(native, {N(1)});
    // Needed before the member checks, since Member reads "undefined" from a null object too and
    // they would then pass without any answer.
    ASSERT_NE(object, nullptr);
    EXPECT_NE(object, Vyx::VyxExtObject::GetUndefinedValue());
    EXPECT_EQ(Member(object, "name"), "undefined");
    EXPECT_EQ(Member(object, "rank"), "undefined");
    EXPECT_EQ(Member(object, "totalEarned"), "undefined");
    EXPECT_EQ(Member(object, "playerName"), "undefined");
  }
}

TEST_F(GameDataTest, OptionsMarkersAndMapSettingsGoToThePersistableData) {
  ASSERT_NE(gameData, nullptr);
  Call("SetGameOption", {N(2), N(1)});
  EXPECT_EQ(Text(Call("GetGameOption", {N(2)})), "1");
  // Taken after option 2 was set, so the comparison below would notice a stray write to another
  // bit as well as a lost one.
  const std::uint8_t bits = persistable->m_OptionsBits;
  Call("SetGameOption", {N(7), N(1)});
  Call("SetGameOption", {N(-1), N(1)});
  EXPECT_EQ(persistable->m_OptionsBits, bits) << "an index outside 0 to 6 changes nothing";

  Call("SetMapMarkerVisibility", {N(3), N(0)});
  EXPECT_EQ(Text(Call("GetMapMarkerVisibility", {N(3)})), "false");
  EXPECT_EQ(Text(Call("GetMapMarkerVisibility", {N(2)})), "true");
  Call("SetMapMarkerVisibility", {N(8), N(0)});
  // One bit for each marker kind: clearing bit 3 of 0xFF leaves 0xF7. The write to kind 8 just
  // before has no bit in the byte and must not wrap round onto bit 0.
  EXPECT_EQ(persistable->m_MapMarkerVisibility, 0xF7);

  // The first argument switches the blip on or off, the others are x and z. With 0 the blip is
  // gone, and the getter answers undefined instead of an object at 0, 0.
  Call("SetPlayerSettableBlip", {N(1), N(12), N(-30)});
  VyxValue* blip = Call("GetPlayerSettableBlip");
  EXPECT_EQ(Member(blip, "posX"), "12");
  EXPECT_EQ(Member(blip, "posZ"), "-30");
  Call("SetPlayerSettableBlip", {N(0), N(0), N(0)});
  EXPECT_EQ(Text(Call("GetPlayerSettableBlip")), "undefined");

  Call("SetPlayerName", {T("Edda")});
  EXPECT_EQ(persistable->GetPlayerName(), "Edda");
  // The getter gives back the second argument, 3; the third isn't read back here.
  Call("SetClothingItemStatus", {T("hat"), N(3), N(0)});
  EXPECT_EQ(Text(Call("GetClothingItemStatus", {T("hat")})), "3");
  // 0x5 is binary 101, so nodes 0 and 2 are set and node 1 is clear. The current target is a
  // number of its own and not taken from these bits.
  persistable->m_FamilyTreeStatus = 0x5;
  persistable->m_FamilyTreeCurrentTarget = 9;
  EXPECT_EQ(Text(Call("GetFamilyTreeNodeStatus", {N(2)})), "true");
  EXPECT_EQ(Text(Call("GetFamilyTreeNodeStatus", {N(1)})), "false");
  EXPECT_EQ(Text(Call("GetFamilyTreeCurrentTarget")), "9");
}

TEST_F(GameDataTest, TheExtendedVenueInfoDescribesTheFrontAndTheRacketOfAVenue) {
  ASSERT_NE(gameData, nullptr);
  Modules::MoneyLedger ledger(0);
  Modules::BuildingManager buildings(0);
  Modules::RacketManager rackets(0);
  std::vector<quillmoor::writers::BnmRecord> records(3);
  // Records 0 and 1 share venue 31 with families 2 and 3, and record 2 stands alone in venue 32
  // with family 4. The differing families show which record an answer was read from.
  for (std::uint32_t i = 0; i < 3; ++i) {
    records[i].id = TULM::Common::guid128_t(0x900 + i, 0, 0, 0);
    records[i].venue = i < 2 ? 31 : 32;
    records[i].family = 2 + i;
    records[i].neighborhood = 3;
  }
  records[1].flags = 0x40;  // the racket room
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteBnm(records);
  ASSERT_TRUE(buildings.LoadBusinessRecords(image.data(), image.size()));
  buildings.GetStoreByIndex(1)->m_Flags |= 0x4000;
  // Comes after the managers are built, as it is the call that makes them known to the natives.
  UIGameData::AssignAllManagers();
  // The argument is a store's index, not a venue's id. Store 0 is the front of venue 31, yet the
  // answer also covers store 1, the racket of the same venue.
  VyxValue* both = Call("GetExtendedVenueInfo", {N(0)});
  EXPECT_EQ(Member(both, "front_exists"), "true");
  EXPECT_EQ(Member(both, "front_family"), "2");
  EXPECT_EQ(Member(both, "racket_exists"), "true");
  EXPECT_EQ(Member(both, "racket_family"), "3");
  EXPECT_EQ(Member(both, "racket_name"), "") << "no node bound";
  EXPECT_EQ(Member(both, "racket_transport_node_type"), "0");
  EXPECT_EQ(Member(both, "venue_has_safe"), "true");
  EXPECT_EQ(Member(both, "venue_safe_was_destroyed"), "false");
  EXPECT_EQ(Member(both, "front_closed_time_remaining"), "0");
  // Store 2 has no racket beside it. The racket members are still there, holding false and 0, so a
  // movie can read them without testing for them first.
  VyxValue* front = Call("GetExtendedVenueInfo", {N(2)});
  EXPECT_EQ(Member(front, "racket_exists"), "false");
  EXPECT_EQ(Member(front, "racket_family"), "0");
  EXPECT_EQ(Member(front, "front_family"), "4");
  // For an index past the three stores the member is absent altogether, which differs from a front
  // that answers "false".
  EXPECT_EQ(Member(Call("GetExtendedVenueInfo", {N(7)}), "front_exists"), "undefined") << "no such store";
}

TEST_F(GameDataTest, InGameTheCachedManagersAnswerAndUnassigningForgetsThem) {
  ASSERT_NE(gameData, nullptr);
  Modules::ScoreKeeper scores(&heap, 16, 16);
  Modules::MoneyLedger ledger(0);
  Modules::NeighborhoodManager neighborhoods(0);
  Modules::FamilyManager families(0);
  Modules::BuildingManager buildings(0);
  Framework::PlayerManager players(1);
  ledger.SetMoney(1235);
  persistable->SetPlayerName("Edda");
  UIGameData::AssignAllManagers();
  // Compare with the front end's table: once the managers are cached, the skill points change from
  // "undefined" to an empty text and the upgrade question from "undefined" to "false". The name
  // ids appear as signed numbers inside the braces, so 0xFB21AEAB reads -81678677.
  Expect({
      {"GetTotalWealth", {}, "1235"},
      {"GetTotalSkillPoints", {}, ""},  // the score is missing
      {"GetLevelCost", {N(0), N(0)}, "undefined"},
      {"IsAttributeUpgradeable", {N(0)}, "false"},
      {"GetNumOfBuildings", {}, "0"},
      // Little Italy's name under its default id (0x291EF7A8).
      {"GetNeighborhoodCrimeWatch", {N(0)}, "{#689895336} : "},
      // The Maldessi under their default name id (0xFB21AEAB).
      {"GetFamilyCurrentVendettaLevel", {N(2)}, "{#-81678677} : "},
  });
  VyxValue* family = Call("GetFamilyInfo", {N(2)});
  // The same id as in the vendetta text above, 0xFB21AEAB, but printed unsigned: 4294967296 -
  // 81678677 = 4213288619.
  EXPECT_EQ(Member(family, "name"), "#4213288619");
  EXPECT_EQ(Member(family, "mobwar"), "false");
  VyxValue* history = Call("GetMoneyHistory");
  EXPECT_NE(Member(history, "totalEarned"), "undefined");
  EXPECT_NE(Member(history, "tributePercentage"), "undefined");
  VyxValue* biography = Call("GetBiography");
  EXPECT_EQ(Member(biography, "playerName"), "Edda");
  EXPECT_EQ(Member(biography, "playerRank"), "undefined") << "no player";
  VyxValue* promo = Call("GetPromoInfo");
  EXPECT_EQ(Member(promo, "safehouse"), "?");
  EXPECT_NE(Member(promo, "nextrank"), "undefined") << "UI rank 0 goes on to 7";
  EXPECT_NE(Member(promo, "nexttribute"), "undefined");

  UIGameData::UnAssignAllManagers();
  EXPECT_EQ(Text(Call("GetNumOfBuildings")), "undefined");
  // The persistable data still holds "Edda". The name is gone from the answer because the native
  // reaches that data through the cache, which is now empty.
  EXPECT_EQ(Member(Call("GetBiography"), "playerName"), "undefined");
  // The money native fills its cache entry from the ledger itself.
  EXPECT_EQ(Text(Call("GetTotalWealth")), "1235");
  // The wealth call has just put the ledger back into the cache. It is cleared again because the
  // ledger is a local and dies at the end of this body, before TearDown runs.
  UIGameData::UnAssignAllManagers();
}

TEST_F(GameDataTest, VenueInfoDescribesAPlainStoreAndNotTheSpecialOnes) {
  ASSERT_NE(gameData, nullptr);
  Modules::MoneyLedger ledger(0);
  Modules::BuildingManager buildings(0);
  // Nothing was loaded into the manager, so the store comes from this call itself, with true as
  // its second argument. The fields are then set by hand.
  Modules::BuildingStore* store = buildings.GetStoreByGUID(Common::guid32_t(11), true);
  ASSERT_NE(store, nullptr);
  store->m_VenueID = 7;
  store->m_doorXCoord = 1.5f;
  store->m_doorZCoord = -2.0f;
  store->m_ControllingFamily = 3;
  store->m_Neighborhood = 2;
  store->SetDifficultyFlag(0x800);  // level 2
  store->SetBuildingFlags(Modules::BUILDING_FLAG_ON_FIRE);
  Modules::BuildingStore* safehouse = buildings.GetStoreByGUID(Common::guid32_t(12), true);
  ASSERT_NE(safehouse, nullptr);
  safehouse->m_VenueID = 8;
  safehouse->m_Flags = Modules::BUILDING_FLAG_SAFEHOUSE;
  // The ledger items are booked under the name id made from venue id 7. That id is what ties the
  // income to the store, so the items and m_VenueID must agree.
  const std::uint32_t name = Modules::BuildingStore::GetLocalizedName(7);
  ASSERT_TRUE(ledger.AddItem(name, 103, Modules::NEIGHBORHOOD_NONE, Modules::LEDGER_ITEM_INCOME,
                             Modules::CATEGORY_INCOME_RACKET));
  ASSERT_TRUE(ledger.AddItem(name, 40, Modules::NEIGHBORHOOD_NONE, Modules::LEDGER_ITEM_INCOME,
                             Modules::CATEGORY_INCOME_EXTORTION));
  // The two categories have different tuners, so a mix-up shows: swapped, 103 would become 154.5
  // and 40 would stay 40, and the sum would no longer be 160.
  ledger.m_racketIncomeTuner = 1.0f;
  ledger.m_businessIncomeTuner = 1.5f;
  UIGameData::AssignAllManagers();

  // The order of the two stores in the manager isn't taken for granted. Whichever index the plain
  // store has, 1 - plain is the safehouse.
  const int plain = buildings.GetStoreByIndex(0) == store ? 0 : 1;
  VyxValue* venue = Call("GetVenueInfo", {N(plain)});
  EXPECT_EQ(Member(venue, "name"), "#" + std::to_string(name));
  // The expected text goes through the same conversion as the answer, so the check doesn't depend
  // on how many decimals a float prints.
  EXPECT_EQ(Member(venue, "posX"), Text(Vyx::VyxFloat::Create(1.5f)));
  EXPECT_EQ(Member(venue, "posZ"), Text(Vyx::VyxFloat::Create(-2.0f)));
  EXPECT_EQ(Member(venue, "family"), "3");
  // 103 rounds down to 100; 40 x 1.5 is 60.
  EXPECT_EQ(Member(venue, "income"), "160");
  EXPECT_EQ(Member(venue, "difficulty"), "2");
  EXPECT_EQ(Member(venue, "neighborhood"), "2");
  EXPECT_EQ(Member(venue, "onFire"), "true");
  EXPECT_EQ(Member(venue, "underRepair"), "false");
  Expect({
      {"GetVenueInfo", {N(1 - plain)}, "undefined"},  // the safehouse store
      {"GetVenueInfo", {N(2)}, "undefined"},
      {"GetVenueInfo", {N(-1)}, "undefined"},
  });
  // A store hidden from the pause menu or a side store is left out as well.
  const std::uint32_t flags = store->m_Flags;
  for (std::uint32_t bit : {Modules::BUILDING_FLAG_PAUSE_MENU_HIDDEN, Modules::BUILDING_FLAG_SIDE_STORE}) {
    // Built from the saved flags each time, so the second pass tests its bit alone and not
    // together with the first.
    store->m_Flags = flags | bit;
    EXPECT_EQ(Text(Call("GetVenueInfo", {N(plain)})), "undefined") << bit;
  }
  store->m_Flags = flags | Modules::BUILDING_FLAG_RACKET;
  EXPECT_EQ(Member(Call("GetVenueInfo", {N(plain)}), "family"), "3") << "a racket store is listed";
  store->m_Flags = flags;
  // The manager and its store still exist after this; the same index answers undefined only
  // because the cache no longer knows them.
  UIGameData::UnAssignAllManagers();
  EXPECT_EQ(Text(Call("GetVenueInfo", {N(plain)})), "undefined");
}

TEST_F(GameDataTest, SpecialBuildingInfoAnswersOnlyForASafehouseStoreWithItsSafehouse) {
  ASSERT_NE(gameData, nullptr);
  Modules::BuildingManager buildings(0);
  Modules::BuildingStore* store = buildings.GetStoreByGUID(Common::guid32_t(21), true);
  ASSERT_NE(store, nullptr);
  store->m_VenueID = 21;
  store->m_Flags = Modules::BUILDING_FLAG_SAFEHOUSE;
  // Assigned while no safehouse manager exists, for the first check. The one built in the block
  // below comes later, and the cache isn't assigned again for it.
  UIGameData::AssignAllManagers();
  EXPECT_EQ(Text(Call("GetSpecialBuildingInfo", {N(0)})), "undefined") << "no safehouse manager";
  {
    Modules::SafeHouseManager houses(0);
    EXPECT_EQ(Text(Call("GetSpecialBuildingInfo", {N(0)})), "undefined") << "no safehouse of the venue";
    // Clears the safehouse flag while the manager is alive, so the refusal now has the store's
    // kind as a reason too. Index 1 is past the only store.
    store->m_Flags = 0;
    EXPECT_EQ(Text(Call("GetSpecialBuildingInfo", {N(0)})), "undefined") << "not a safehouse store";
    EXPECT_EQ(Text(Call("GetSpecialBuildingInfo", {N(1)})), "undefined");
  }
  UIGameData::UnAssignAllManagers();
}

TEST_F(GameDataTest, JobFavourAndCompoundNativesAskTheirManagersAndAnswerEmptyWithoutThem) {
  ASSERT_NE(gameData, nullptr);
  // Pass 0 runs without the managers and pass 1 with them. The pointers live inside the loop, so
  // the managers are gone when a pass ends. AssignAllManagers isn't called here, yet the
  // controlling family still changes from 0 to 5, so that native finds its manager without the
  // cache being filled first.
  for (int withManagers = 0; withManagers < 2; ++withManagers) {
    SCOPED_TRACE(withManagers);
    std::unique_ptr<Modules::HitMissionGenerationSystem> hits;
    std::unique_ptr<Modules::FavorMissionManager> favors;
    std::unique_ptr<Modules::FamilyCompoundManager> compounds;
    if (withManagers != 0) {
      hits = std::make_unique<Modules::HitMissionGenerationSystem>(&heap);
      favors = std::make_unique<Modules::FavorMissionManager>();
      compounds = std::make_unique<Modules::FamilyCompoundManager>();
    }
    // An object comes back in both passes. Without a job or favour its members hold empty texts, 0
    // and false and are not left out, so a movie can show them directly.
    VyxValue* job = Call("GetCurrentJob");
    EXPECT_EQ(Member(job, "jobLine1"), "");
    EXPECT_EQ(Member(job, "missionActive"), "false");
    VyxValue* favor = Call("GetCurrentFavor");
    EXPECT_EQ(Member(favor, "favorTitle"), "");
    EXPECT_EQ(Member(favor, "favorReward"), "0");
    EXPECT_EQ(Member(favor, "favorActive"), "false");
    // Little Italy's family comes from the compound rule (Rubecca, 5, without a venue record).
    EXPECT_EQ(Text(Call("GetNeighborhoodControllingFamily", {N(0)})), withManagers != 0 ? "5" : "0");
  }
}

TEST_F(GameDataTest, ObjectiveNativesAnswerForABadIndex) {
  ASSERT_NE(gameData, nullptr);
  Modules::ObjectiveManager objectives;
  UIGameData::AssignAllManagers();
  // The manager exists but has no objectives. Bad indices now give "false", an empty text or "0",
  // where the front end's table has "undefined" for the same natives.
  Expect({
      {"GetNumObjectives", {}, "0"},
      {"IsObjectiveComplete", {N(5)}, "false"},
      {"IsObjectiveComplete", {N(-1)}, "false"},
      {"GetObjective", {N(3)}, ""},
      {"GetObjectiveIcon", {N(3)}, "0"},
      {"GetCurrentMissionName", {}, ""},
  });
  UIGameData::UnAssignAllManagers();
}

TEST_F(GameDataTest, ObjectiveNativesAnswerFromTheObjectiveManager) {
  ASSERT_NE(gameData, nullptr);
  Modules::ObjectiveManager objectives;
  objectives.m_globalObjArray[0].m_localizedText.assign("Find the tailor");
  objectives.m_globalObjArray[0].m_markertype = -3;
  // A negative marker type must come through with its sign, as "-3".
  objectives.m_globalObjArray[1].m_localizedText.assign("Pay the tribute");
  objectives.m_globalObjArray[1].m_flags = Modules::ObjectiveEntry::kCompleted;
  objectives.m_globalObjArray[1].m_markertype = 7;
  // The entries are written straight into the array, so the count has to be set by hand. Index 2
  // is the first one past it and gives an empty text, though the array may have room there.
  objectives.m_numGlobalObjs = 2;
  objectives.m_currentMissionTitle.assign("The Long Night");
  UIGameData::AssignAllManagers();
  Expect({
      {"GetNumObjectives", {}, "2"},
      {"GetObjective", {N(0)}, "Find the tailor"},
      {"GetObjective", {N(1)}, "Pay the tribute"},
      {"GetObjective", {N(2)}, ""},
      {"GetObjectiveIcon", {N(0)}, "-3"},
      {"GetObjectiveIcon", {N(1)}, "7"},
      {"IsObjectiveComplete", {N(0)}, "false"},
      {"IsObjectiveComplete", {N(1)}, "true"},
      {"GetCurrentMissionName", {}, "The Long Night"},
  });
  UIGameData::UnAssignAllManagers();
}

// A HUD marker is the pause map's blip of its kind at the marker's place,
// while the HUD shows it; a marker of a kind the map has no blip for, one
// the HUD does not show and an empty slot give none.
TEST_F(GameDataTest, HudMarkersAnswerFromTheHudsMinimapMarkers) {
  ASSERT_NE(gameData, nullptr);
  Modules::HUD::HUDManager hudManager;
  Modules::HUD::HUDResourceManager hudResources(nullptr);
  Modules::ButtonAnimManager anims;
  Modules::PopupWindow popup;
  Modules::Qmhud hud;
  Modules::NeighborhoodManager neighborhoods(0);
  Modules::HUD::HUDMapElement map;
  Modules::HUD::MarkerInfo* types = map.AllocateMarkerTypes(3);
  ASSERT_NE(types, nullptr);
  const char* const names[] = {"job_giver", "crew", "safehouse"};
  for (int i = 0; i < 3; ++i) {
    types[i].name = names[i];
    types[i].m_flags = 0x20;  // shown in the default tier
  }
  hud.m_pMiniMap = &map;
  const ZwV3d giver{12.0f, 1.0f, -30.0f}, crew{-4.5f, 0.0f, 8.0f}, house{1.0f, 0.0f, 1.0f};
  // AddMarker returns the slot it used. The slots are asserted because the cases below use them as
  // the native's index.
  ASSERT_EQ(hud.AddMarker(&types[0], &giver, 0, nullptr, nullptr), 0);
  ASSERT_EQ(hud.AddMarker(&types[1], &crew, 0, nullptr, nullptr), 1);
  ASSERT_EQ(hud.AddMarker(&types[2], &house, 0, nullptr, nullptr), 2);
  // Has the type of marker 0, which does have a blip. When index 3 gives none, the reason can only
  // be that the HUD doesn't show it.
  ASSERT_EQ(hud.AddMarker(&types[0], &house, 4, nullptr, nullptr), 3);
  ASSERT_FALSE(hud.IsMarkerVisible(3)) << "a marker of the fourth floor is not shown outside";
  UIGameData::AssignAllManagers();
  // Hides the fixture's Case inside this test. A null type means that no marker is expected, and x
  // and z are then not read.
  struct Case {
    int index;
    const char* type;
    const char* x;
    const char* z;
  };
  // The place is the marker's x and z; its height isn't checked. Whole numbers print bare, as
  // "12", and others with six decimals, as "-4.500000".
  const Case cases[] = {
      {0, "8", "12", "-30"},
      {1, "72", "-4.500000", "8"},
      {2, nullptr, nullptr, nullptr},  // no blip for a safehouse
      {3, nullptr, nullptr, nullptr},  // not shown
      {4, nullptr, nullptr, nullptr},  // no marker
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    VyxValue* marker = Call("GetHudMarker", {N(c.index)});
    if (c.type == nullptr) {
      EXPECT_EQ(Text(marker), "undefined");
      continue;
    }
    ASSERT_NE(Text(marker), "undefined");
    EXPECT_EQ(Member(marker, "type"), c.type);
    EXPECT_EQ(Member(marker, "posX"), c.x);
    EXPECT_EQ(Member(marker, "posZ"), c.z);
  }
  UIGameData::UnAssignAllManagers();
  // map is declared after hud and so is destroyed before it. Clearing the pointer keeps hud from
  // holding a dead map during its own destruction.
  hud.m_pMiniMap = nullptr;
}

TEST_F(GameDataTest, UITablesAreReadThroughTheThreeNatives) {
  ASSERT_NE(gameData, nullptr);
  // The first list names the columns and the second holds the rows. The cells mix texts, numbers
  // and empty texts on purpose, since each kind has to come back as its own value.
  const UicTableDesc desc{"weapons",
                          {UicCell::Text("name"), UicCell::Text("cost"), UicCell::Number(5)},
                          {{UicCell::Text("pistol"), UicCell::Number(150), UicCell::Text("")},
                           {UicCell::Text(""), UicCell::Number(0x7FFFFFFF), UicCell::Number(0)}}};
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteUicTable(desc);
  ASSERT_NE(tables->LoadTable(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size())),
            nullptr);
  // The header isn't counted, so the table has 2 rows, and row 2 is already one too far. "WEAPONS"
  // finds the table loaded as "weapons", so case doesn't matter in the name.
  Expect({
      {"GetUICSVTableRowCount", {T("weapons")}, "2"},
      {"GetUICSVTableColumnCount", {T("WEAPONS")}, "3"},
      {"GetUICSVTableRow", {T("weapons"), N(2)}, "undefined"},
      {"GetUICSVTableRow", {T("weapons"), N(-1)}, "undefined"},
  });
  VyxValue* row = Call("GetUICSVTableRow", {T("weapons"), N(0)});
  EXPECT_EQ(Member(row, "name"), "pistol");
  EXPECT_EQ(Member(row, "cost"), "150");
  EXPECT_EQ(Member(row, "NULL"), "") << "a numeric field cell names its column NULL";
  row = Call("GetUICSVTableRow", {T("weapons"), N(1)});
  EXPECT_EQ(Member(row, "name"), "");
  // 0x7FFFFFFF is the largest signed 32-bit integer. It must arrive to the last digit; a trip
  // through a 32-bit float would round it to 2147483648.
  EXPECT_EQ(Member(row, "cost"), "2147483647");
  EXPECT_EQ(Member(row, "NULL"), "0");
}

TEST(GameDataFormats, PercentagesRoundDownToAHalf) {
  struct Case {
    float part, whole, expected;
  };
  // 2 of 3 is 66.67 percent and goes down to 66.5; 1 of 3 is 33.33 and goes down to 33. A whole of
  // 0 gives 0 instead of a division by zero.
  const Case cases[] = {{2, 3, 66.5f}, {1, 0, 0.0f}, {0, 0, 0.0f}, {1, 3, 33.0f}, {1, 2, 50.0f}, {3, 3, 100.0f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(UI::UIHalfRoundedPercentage(c.part, c.whole), c.expected) << c.part << " of " << c.whole;
  }
}

TEST(GameDataFormats, PlayTimeSplitsIntoHoursMinutesAndSeconds) {
  quillmoor::writers::SaveRunAllocator heap;
  // UIFormatSecondsHMS takes no locale, so one has to exist while it runs. No texts are loaded
  // into it, which is why the expected strings are made by the same locale and not written out
  // with separators.
  Locale::LocaleManager locale(&heap);
  String expected, other, out;
  locale.FormatTimeDurationHMS(1, 2, 5, expected);
  // 62 minutes 5 seconds is also 3725 seconds, but not carried into hours. It must differ from the
  // result, which shows that 3725 is split as 1 x 3600 + 2 x 60 + 5.
  locale.FormatTimeDurationHMS(0, 62, 5, other);
  UI::UIFormatSecondsHMS(3725, out);
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(out == other);
  // out still holds the earlier time, so this also shows that the text is replaced and not added
  // to.
  UI::UIFormatSecondsHMS(0, out);
  locale.FormatTimeDurationHMS(0, 0, 0, expected);
  EXPECT_EQ(out, expected);
}

// Makes the zero-ended 16-bit text that the message handlers take. Each char becomes one unit
// without any decoding, so it suits plain ASCII only. The handlers get a bare pointer into the
// vector, which must therefore stay alive during the call.
std::vector<std::uint16_t> Wide(const char* text) {
  std::vector<std::uint16_t> out;
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<std::uint16_t>(*p));
  out.push_back(0);
  return out;
}

TEST_F(GameDataTest, TheChoiceHandlerShowsAPopupOfTheOptionsAndANullTextNothing) {
  UI::UIPopupScreen* popups = UI::UIPopupScreen::GetSingletonPtr();
  ASSERT_NE(popups, nullptr);
  // With a null text the handler returns without a popup, even before the popup movie has loaded.
  UI::ChoiceHandlerFunc(nullptr, 0, nullptr);
  EXPECT_EQ(popups->GetNumOfPopups(), 0u);
  // The popup screen's movie reports its load; here the test does.
  for (int i = 0; i < 2; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  // The ticks before it let the service get as far as the load, and those after it let the screen
  // take up the report, so that the choice below meets a loaded screen.
  Vyx::VyxScreen::OnLoadComplete("_level4");
  for (int i = 0; i < 3; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  const std::vector<std::uint16_t> text = Wide("Overwrite?"), yes = Wide("Yes"), no = Wide("No");
  // The position is the option's index: "No" is 0 and "Yes" is 1, as the check of m_Options[1]
  // confirms. The count passed with the array must match its length.
  const std::uint16_t* options[] = {no.data(), yes.data()};
  UI::ChoiceHandlerFunc(text.data(), 2, options);
  // Asserted and not just expected, because the lines below read layer 0.
  ASSERT_EQ(popups->GetNumOfPopups(), 1u);
  UI::UIPopupInfo* info = popups->GetLayer(0);
  EXPECT_STREQ(info->GetDescription(), "Overwrite?");
  ASSERT_EQ(info->m_NumOfOptions, 2u);
  EXPECT_EQ(info->m_Options[1], "Yes");
  // Closing the stack answers the popup aborted; the callback frees it
  // without answering the save-data handler (there is none here).
  popups->AbortAll();
  EXPECT_EQ(popups->GetNumOfPopups(), 0u);
  // A status is a message and not a popup: it is read through GetMessage. Here a null text has an
  // effect, as it clears the message, while the choice handler ignores one.
  UI::StatusHandlerFunc(text.data());
  EXPECT_EQ(popups->GetMessage(), "Overwrite?");
  UI::StatusHandlerFunc(nullptr);
  EXPECT_EQ(popups->GetMessage(), "");
}

}  // namespace

// The save and load screen over the movie-player service and the real
// save-data handler on a temporary flash folder: the listing after the
// start-up check, saving in game and closing, loading and deleting from the
// front end, the screen-type guards, and callbacks that arrive after the
// screen has gone. Movie calls are recorded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/nand.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "framework/core/memcard_thread.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/system.h"
#include "savedata/memcard_handler.h"
#include "savedata/memcard_messages.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_game_data_natives.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_save_load_screen.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_game_support.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_test_support.h"
#include "writers/save_game_script.h"
#include "writers/string_table_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace TULM;
using Persist::MemcardHandler;
using UI::UISaveLoadScreen;
using Vyx::VyxValue;

// Points at the running fixture's call list and is null outside a test, so a movie call that
// arrives while nothing listens is dropped instead of written to a dead vector.
std::vector<std::string>* gCalls = nullptr;
// Flattens a call to one string that tests compare whole: gotoAndStop with the argument
// frm_showTOC becomes "gotoAndStop(frm_showTOC)", two arguments are joined by a comma, and a call
// without arguments stays the bare name. The movie path is left out.
void Record(const char* function, const char*, int argumentCount, const char* const* arguments) {
  if (gCalls == nullptr) return;
  std::string call = function;
  for (int i = 0; i < argumentCount; ++i) call += std::string(i == 0 ? "(" : ",") + arguments[i];
  if (argumentCount > 0) call += ")";
  gCalls->push_back(call);
}

// Each reading moves the time on by 1 ms and each Step adds 16 more, so waits pass without real
// time. Nothing resets the value between tests, so only differences mean anything.
std::uint32_t gClockMs = 1000;
std::uint32_t Clock() { return gClockMs++; }

// A word of game state per persistable category.
class Word : public Framework::IPersistable {
 public:
  std::uint32_t PersistableGetSize(std::uint32_t) override { return sizeof value; }
  // A buffer smaller than the word is left untouched rather than partly filled.
  void PersistableStore(std::uint32_t, void* buffer, std::uint32_t n) override {
    if (n >= sizeof value) std::memcpy(buffer, &value, sizeof value);
  }
  // The restore is counted and reported as successful even when the data is null or too short; the
  // value then keeps what it had.
  bool PersistableRestore(std::uint32_t, const void* data, std::uint32_t n, PXD::CEventId&) override {
    if (data != nullptr && n >= sizeof value) std::memcpy(&value, data, sizeof value);
    ++restores;
    return true;
  }
  int value = 0;
  int restores = 0;
};

class SaveLoadScreenTest : public uigame::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // The process id and the test's name in the folder name keep parallel runs and neighbouring
    // tests from seeing each other's saves. The folder is emptied first, so each test starts
    // without a save.
    root = fs::temp_directory_path() / ("save_load_screen_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    console::host::SetFlashRoot(root.string());
    Framework::System::Open();
    locale = std::make_unique<Locale::LocaleManager>(&heap);
    quillmoor::writers::StringTableContents t;
    // Each message id that has a name gets that name as its text, stored under the name's SDBM
    // hash. A lookup of a message then finds a readable entry without the game's real string
    // tables.
    for (std::uint32_t id = 1; id < Persist::kNumMessageTexts; ++id) {
      if (const char* name = Persist::MessageTextName(id)) t.entries.push_back({Common::HashString_SDBM(name), {name}, {}});
    }
    for (const char* name : {"-", "TCR_21"}) t.entries.push_back({Common::HashString_SDBM(name), {name}, {}});
    // The save file's name: without it the library opens the title's folder
    // itself and every listing and save ends cancelled.
    t.entries.push_back({0x969054A9, {"quillmoor"}, {}});
    std::string error;
    ASSERT_TRUE(quillmoor::writers::BuildStringTable(t, &texts, &error)) << error;
    // The address of the table's bytes is handed over here and serves again in TearDown to name
    // the table to remove, so the vector must not be resized or reassigned in between.
    locale->AddText(texts.data(), texts.size(), "save texts");
    registry = std::make_unique<Framework::PersistableRegistry>(&heap, 8);
    // Three separate words stand for the game's state under the numbers 1, 2 and 4, so a test can
    // tell by value which of them a load has brought back.
    registry->RegisterPersistable(1, &mission, 1);
    registry->RegisterPersistable(2, &options, 2);
    registry->RegisterPersistable(4, &world, 4);
    persistable = std::make_unique<UI::UIPersistableGameData>();
    // The hooks are in place before the handler is built. They give it the fake clock and the
    // lockstep thread, whose turns come from Step, so the save work advances in a fixed order with
    // the ticks.
    Persist::MemcardHooks hooks;
    hooks.milliseconds = &Clock;
    hooks.isLoadFlow = &UISaveLoadScreen::IsLoadFlow;
    hooks.screenBootupCallback = &UISaveLoadScreen::CallRebuildTOC;
    hooks.thread = &lockstep;
    hooks.mutex = &mutex;
    hooks.libraryAllocator = &libraryHeap;
    MemcardHandler::SetHooks(hooks);
    handler = std::make_unique<MemcardHandler>(&heap);
    gCalls = &calls;
    UI::SetMovieCallRecorder(&Record);
    ASSERT_NE(Res().LoadMovie("base"), nullptr);
    ASSERT_NE(Res().LoadMovie("popup"), nullptr);
    ASSERT_NE(Res().LoadMovie("savegame"), nullptr);
    UI::UIScreenManager::StartService();
    ASSERT_NE(UI::UIScreenManager::GetSingletonPtr(), nullptr);
  }
  // Undoes SetUp roughly backwards. The recorder goes first, so calls made while things close are
  // not collected; the handler goes before its hooks, the registry and the locale manager, which
  // were all there when it was built.
  void TearDown() override {
    UI::SetMovieCallRecorder(nullptr);
    gCalls = nullptr;
    handler.reset();
    MemcardHandler::SetHooks({});
    persistable.reset();
    registry.reset();
    locale->RemoveText(texts.data());
    locale.reset();
    Framework::System::Close();
    console::host::SetFlashRoot("");
    fs::remove_all(root);
    ServiceFixture::TearDown();
  }

  // One system tick (the handler and its worker) and one UI tick.
  void Step() {
    // The order within a step is fixed: the system tick, then the worker's turn, then the UI tick.
    // Tests count in steps, so changing it would shift when a result reaches the screen.
    PXD::SendMsg(Framework::System::iMsgSystemTick);
    gClockMs += 16;
    lockstep.Turn();
    PXD::SendMsg(Vyx::iMsgVyxTick);
  }
  // Steps until `call` was made; questions are answered with their second option.
  bool StepUntil(const std::string& call, int steps = 20000) {
    // Holds the popup count already dealt with. With one question up the count is 1, above 0, so
    // layer 0 gets option 1; the count is then read again, falls to 0 when the popup has left, and
    // the next question counts as new.
    std::size_t popups = 0;
    for (int i = 0; i < steps; ++i) {
      // The whole list is searched before each step, so a call recorded before StepUntil was
      // entered also satisfies it. A test that waits for a second call of the same name has to
      // clear the list first.
      for (const std::string& c : calls) {
        if (c == call) return true;
      }
      UI::UIPopupScreen* screen = UI::UIPopupScreen::GetSingletonPtr();
      if (screen != nullptr && screen->GetNumOfPopups() > popups) {
        popups = screen->GetNumOfPopups();
        screen->SetSelected(popups - 1, 1);
        popups = screen->GetNumOfPopups();
      }
      Step();
    }
    // When the steps run out, each call that was made is reported as a failure, which shows how
    // far the screen got.
    for (const std::string& c : calls) ADD_FAILURE() << "called " << c;
    return false;
  }
  // A screen of a type opened as the manager's child; the test holds a reference.
  UISaveLoadScreen* Open(std::int32_t type) {
    auto* screen = Vyx::VyxExtObject::Create<UISaveLoadScreen>(type);
    // The test's own reference keeps the object valid after the manager has dropped its child, so
    // results can still be read from a closed screen. Finish gives it back.
    screen->AddRef();
    screen->Initialize();
    UI::UIScreenManager::GetSingleton().OpenChild(screen, "_level2", 0);
    // The movie reports its load; here the test does.
    for (int i = 0; i < 2; ++i) Step();
    answer = LoadComplete("_level2");
    return screen;
  }
  // What the movie gets back from "screen".LoadComplete(path): its screen,
  // or null for undefined.
  static Vyx::VyxScreen* LoadComplete(const char* path) {
    UI::UIScreenManager& manager = UI::UIScreenManager::GetSingleton();
    const Vyx::KZStringC key("LoadComplete");
    // Finds the native by name in the manager's table, as the movie does, instead of calling a C++
    // method. The name itself is therefore under test, and a missing native reads as null just as
    // an undefined answer does.
    VyxValue* member = manager.GetNativeHashVirtual()->Lookup(&key);
    if (member == nullptr) return nullptr;
    return Vyx::VyxToScreen(vyx_test::CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, &manager,
                                                 {Vyx::VyxString::Create(path)}));
  }
  void Finish(UISaveLoadScreen* screen) {
    // A finished save has already closed its screen, so the close is asked for only while the
    // screen is visible. The steps before Release let the close play out, and those after it let
    // the player deal with the released object.
    if (screen->IsVisible()) screen->Close(Vyx::VyxScreen::kFlagUnload);
    for (int i = 0; i < 10; ++i) Step();
    screen->Release();
    for (int i = 0; i < 3; ++i) Step();
  }
  // Returns null for a name the screen doesn't offer. That differs from the undefined value a
  // native answers with, so a comparison with GetUndefinedValue also proves that the native
  // exists.
  VyxValue* Native(UISaveLoadScreen* screen, const char* name, std::initializer_list<VyxValue*> args) {
    const Vyx::KZStringC key(name);
    VyxValue* member = screen->GetNativeHashVirtual()->Lookup(&key);
    if (member == nullptr) return nullptr;
    return vyx_test::CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, screen, args);
  }
  static VyxValue* Int(int v) { return Vyx::VyxInteger::Create(v); }
  // Reads a member as text, whatever its type: rank 3 gives "3" and a false flag "false". A null
  // value, a value that is no object and an absent member all give "undefined".
  static std::string Member(VyxValue* object, const char* name) {
    const Vyx::KZStringC key(name);
    Vyx::VyxObject* members = object != nullptr ? object->c_object() : nullptr;
    VyxValue* v = members != nullptr ? members->GetHash().Lookup(&key) : nullptr;
    if (v == nullptr) return "undefined";
    char text[128];
    v->toString(text, sizeof text);
    return text;
  }
  int InUse(const UISaveLoadScreen& screen) const {
    int n = 0;
    for (int i = 0; i < UISaveLoadScreen::kNumSlots; ++i) n += screen.GetSlot(i).m_IsInUse ? 1 : 0;
    return n;
  }
  // Saves into a slot from an in-game save screen; the screen closes itself.
  void SaveInto(int index) {
    UISaveLoadScreen* screen = Open(UISaveLoadScreen::TYPE_IN_GAME_SAVE);
    ASSERT_TRUE(StepUntil("RefreshTOC"));
    // With the listing's calls dropped, the first entry must come from the save. No Step lies
    // between the native and the check, so dimScreen has to be called inside SaveToSlot itself.
    calls.clear();
    Native(screen, "SaveToSlot", {Int(index)});
    EXPECT_EQ(calls.front(), "dimScreen");
    ASSERT_TRUE(StepUntil("SaveDone"));
    EXPECT_FALSE(screen->IsVisible()) << "a finished save closes the screen";
    Finish(screen);
  }

  fs::path root;
  // Declared ahead of the objects that allocate from them. Members are destroyed in reverse order,
  // so the heaps outlive those objects even if SetUp stops half way.
  quillmoor::writers::SaveRunAllocator heap, libraryHeap;
  quillmoor::writers::LockstepThread lockstep;
  Framework::MemcardMutex mutex;
  std::unique_ptr<Locale::LocaleManager> locale;
  std::vector<std::uint8_t> texts;
  std::unique_ptr<Framework::PersistableRegistry> registry;
  std::unique_ptr<UI::UIPersistableGameData> persistable;
  Word mission, options, world;
  std::unique_ptr<MemcardHandler> handler;
  std::vector<std::string> calls;
  Vyx::VyxScreen* answer = nullptr;  // the last opened screen's LoadComplete answer
};

TEST_F(SaveLoadScreenTest, TheListingIsShownAfterTheStartUpCheckAndInputWaitsForIt) {
  UISaveLoadScreen* screen = Open(UISaveLoadScreen::TYPE_FRONT_END_SAVE);
  ASSERT_EQ(UISaveLoadScreen::GetScreen(), screen);
  EXPECT_EQ(answer, screen) << "the movie's load report answers the screen whose natives it calls";
  EXPECT_FALSE(UISaveLoadScreen::IsLoadFlow());
  ASSERT_TRUE(StepUntil("RefreshTOC"));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "gotoAndStop(frm_showTOC)"), calls.end());
  EXPECT_EQ(InUse(*screen), 0);
  EXPECT_EQ(screen->GetFlags() & UISaveLoadScreen::kFlagListing, 0u);
  EXPECT_EQ(screen->GetListener().m_DisableCount, 0u) << "input comes back once the listing is shown";
  EXPECT_EQ(Native(screen, "GetSlotInfo", {Int(0)}), Vyx::VyxExtObject::GetUndefinedValue());
  // Fixes the number the movie receives for TYPE_FRONT_END_SAVE; a reordering of the type
  // constants would show up here.
  EXPECT_EQ(Native(screen, "GetScreenType", {})->toInteger(), 2);
  // Nothing to delete in an empty slot; loading is for load screens.
  calls.clear();
  EXPECT_EQ(Native(screen, "LoadSlot", {Int(0)}), Vyx::VyxExtObject::GetUndefinedValue());
  Native(screen, "DeleteSlot", {Int(0)});
  // Slot 0 of a save screen would answer with dimScreen at once, as SaveInto shows. The indices 9
  // and -1 must be turned down before a movie call is made or input is disabled.
  Native(screen, "SaveToSlot", {Int(9)});
  Native(screen, "SaveToSlot", {Int(-1)});
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(screen->GetListener().m_DisableCount, 0u);
  Finish(screen);
  EXPECT_EQ(LoadComplete("_level2"), nullptr) << "a report after the screen has gone reaches nothing";
}

// The front end's boot (state 2) starts the save-data check with the UI game
// data's message and question handlers, which the handler needs to run any
// request; the check's end takes them back.
TEST_F(SaveLoadScreenTest, TheFrontEndsStartUpCheckRunsThroughTheUIGameDataHandlersAndEnds) {
  UI::UIFrontEndScreen::ShowMemcardBlade();
  // Stops as soon as the flag is set; the bound keeps a check that never ends from hanging the
  // run. Unlike StepUntil, this loop answers no popup, so the check has to finish on an empty
  // folder without a question.
  for (int i = 0; i < 20000 && !MemcardHandler::m_bFirstBootupCheckDone; ++i) Step();
  ASSERT_TRUE(MemcardHandler::m_bFirstBootupCheckDone) << "the start-up check ran";
  EXPECT_TRUE(MemcardHandler::m_bNoSaveOnBootup) << "an empty flash folder holds no save";
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_FALSE(handler->AreMessagesLoaded()) << "the handlers were taken back, and the messages with them";
}

TEST_F(SaveLoadScreenTest, ASaveInGameClosesTheScreenAndTheFrontEndListsLoadsAndDeletesIt) {
  // Name and rank travel through the UI game data and come back out of GetSlotInfo below, which
  // shows that the listing read them from the save.
  persistable->SetPlayerName("Edda");
  persistable->m_PlayerUIPseudoRank = 3;
  mission.value = 11;
  options.value = 22;
  SaveInto(0);

  UISaveLoadScreen* screen = Open(UISaveLoadScreen::TYPE_FRONT_END_LOAD);
  ASSERT_TRUE(StepUntil("RefreshTOC"));
  ASSERT_TRUE(screen->GetSlot(0).m_IsInUse);
  EXPECT_EQ(InUse(*screen), 1);
  VyxValue* info = Native(screen, "GetSlotInfo", {Int(0)});
  EXPECT_EQ(Member(info, "name"), "Edda");
  EXPECT_EQ(Member(info, "rank"), "3");
  EXPECT_EQ(Member(info, "online"), "false");
  String time;
  // The expected text is formatted from the slot's own seconds, so the check covers the formatting
  // and doesn't depend on how much game time the save recorded.
  UI::UIFormatSecondsHMS(screen->GetSlot(0).m_GameTime, time);
  EXPECT_EQ(Member(info, "gametime"), time.c_str());
  // A save screen's request on a load screen does nothing.
  calls.clear();
  Native(screen, "SaveToSlot", {Int(1)});
  EXPECT_TRUE(calls.empty());

  // Cleared so that the 22 seen after the load can only have come from the save.
  options.value = 0;
  Native(screen, "LoadSlot", {Int(0)});
  ASSERT_TRUE(StepUntil("LoadDone"));
  EXPECT_EQ(options.value, 22) << "category 2 is restored before the load's callback";
  EXPECT_TRUE(screen->IsVisible()) << "a load leaves the screen open";
  EXPECT_EQ(screen->GetListener().m_DisableCount, 0u);

  // The RefreshTOC of the first listing is still in the list and would end the next wait at once;
  // after clearing, only the listing that follows the deletion can.
  calls.clear();
  Native(screen, "DeleteSlot", {Int(0)});
  ASSERT_TRUE(StepUntil("RefreshTOC"));
  EXPECT_EQ(InUse(*screen), 0) << "the listing drops the deleted slot";
  handler->ClearPendingRestore();
  Finish(screen);
}

TEST_F(SaveLoadScreenTest, CallbacksAfterTheScreenHasGoneAreIgnored) {
  UISaveLoadScreen* screen = Open(UISaveLoadScreen::TYPE_IN_GAME_SAVE);
  ASSERT_TRUE(StepUntil("RefreshTOC"));
  screen->Close(Vyx::VyxScreen::kFlagUnload);
  for (int i = 0; i < 10; ++i) Step();
  // The player frees released values later; here the screen goes at once.
  screen->ForceDelete();
  // Stands where other tests call Finish. The reference taken in Open is not released, since the
  // object no longer exists after ForceDelete.
  ASSERT_EQ(UISaveLoadScreen::GetScreen(), nullptr);
  calls.clear();
  // The callbacks carry no screen pointer and have to find the screen themselves. Both forms of
  // the listing callback are tried: a slot number with its data, then 0 for the end with a status.
  UISaveLoadScreen::TOCCallbackFunc(1, "late", 5, 1, 0);
  UISaveLoadScreen::TOCCallbackFunc(0, nullptr, 0, 0, Persist::kMemcardFailed);
  UISaveLoadScreen::SaveDoneCallbackFunc(0);
  UISaveLoadScreen::LoadDoneCallbackFunc(0);
  UISaveLoadScreen::DeleteDoneCallbackFunc(0);
  UISaveLoadScreen::CallRebuildTOC(Persist::kMemcardFailed);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(UISaveLoadScreen::IsLoadFlow());
}

TEST_F(SaveLoadScreenTest, AFailedListingShowsFailedAndAFailedStartUpCheckKeepsInputBlocked) {
  UISaveLoadScreen* screen = Open(UISaveLoadScreen::TYPE_IN_GAME_LOAD);
  ASSERT_TRUE(StepUntil("RefreshTOC"));
  calls.clear();
  // The listing's end reports a failure; slot reports before it fill the table.
  UISaveLoadScreen::TOCCallbackFunc(5, "fifth", 3725, 2, 0);
  // Slot reports count from 1 while GetSlot counts from 0, so report 5 lands in slot 4. Its 3725
  // seconds are stored unformatted.
  EXPECT_TRUE(screen->GetSlot(4).m_IsInUse);
  EXPECT_EQ(screen->GetSlot(4).m_GameTime, 3725u);
  UISaveLoadScreen::TOCCallbackFunc(0, nullptr, 0, 0, Persist::kMemcardNoDevice);
  // Comparing the whole list also proves that no RefreshTOC follows a failed listing.
  EXPECT_EQ(calls, std::vector<std::string>{"Failed"});
  calls.clear();
  // Compared before and after instead of with a fixed number, because only the change matters: the
  // failed start-up check must neither enable input nor disable it once more.
  const unsigned disabled = screen->GetListener().m_DisableCount;
  UISaveLoadScreen::CallRebuildTOC(Persist::kMemcardNoDevice);
  EXPECT_EQ(calls, std::vector<std::string>{"Failed"});
  EXPECT_EQ(screen->GetListener().m_DisableCount, disabled);
  Finish(screen);
}

}  // namespace

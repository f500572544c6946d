// The face-creation screen and its handler: the object's walk from
// PreInitialize to Ready (input blocked until then, "onPelvanReady" once) and
// back to Unloaded when the in-game screen closes, the handler reused by a
// second opening, and the natives over a face database made by the writers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "facegen/pelvan.h"
#include "framework/core/graphics/screen_fx.h"
#include "system/ui/pelvan_event_handler.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_pelvan_screen.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_game_support.h"
#include "uiplayer/vyx_test_support.h"
#include "writers/sample_face.h"

namespace {

using namespace TULM;
using Pelvan::Pelvan;
using UI::PelvanEventHandler;
using UI::UIPelvanScreen;
using UI::UIScreenManager;

// The recorder is a plain function and cannot capture the fixture, so it finds the running test's
// list through this pointer. SetUp points it at the fixture's calls and TearDown sets it back to
// null.
std::vector<std::string>* gCalls = nullptr;

// Keeps the function name and drops the other arguments. The name is copied into a std::string, so
// the caller's text need not outlive the call.
void Record(const char* function, const char*, int, const char* const*) {
  if (gCalls != nullptr) gCalls->push_back(function);
}

// Counts how often one named message is sent during its lifetime. It must be created before the
// action under test, since earlier messages are not counted.
class Counter : public PXD::CEventHandler {
 public:
  explicit Counter(const char* name) {
    PXD::CEventHandler::RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  // Undoes the constructor in reverse: the link uses the id, so it goes before the id is
  // unregistered.
  ~Counter() override {
    UnLinkMsg(m_id);
    PXD::CEventHandler::UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  int count = 0;

 private:
  PXD::CEventId m_id;
};

// Runs the screen on ticks sent by hand and records the calls made to the movie. Tests open the
// screen with OpenInGame, move the face object on with SetState, and use UITick to let the handler
// notice the change.
class PelvanScreenTest : public uigame::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Set before the recorder is installed, so that no call is lost to the null check in Record.
    gCalls = &calls;
    UI::SetMovieCallRecorder(&Record);
    // With the flag off, an object without face data stays in Initializing instead of failing,
    // which lets the tests set its states themselves. It is static, so TearDown puts it back to
    // true.
    PelvanEventHandler::s_bMissingStreamFailsLoad = false;
    for (const char* movie : {"base", "pelvan"}) EXPECT_NE(Res().LoadMovie(movie), nullptr);
    UIScreenManager::StartService();
    ASSERT_NE(UIScreenManager::GetSingletonPtr(), nullptr);
  }
  void TearDown() override {
    // Gives a close that is still under way time to finish before the objects behind it are
    // deleted.
    UITick(8);
    delete PelvanEventHandler::GetSingletonPtr();
    // The pointer is fetched only after the handler is gone. Tests that closed the screen normally
    // have neither object left, and deleting null does nothing.
    delete Pelvan::GetSingletonPtr();
    PelvanEventHandler::s_bMissingStreamFailsLoad = true;
    // The recorder comes out before gCalls is cleared, and both before the fixture's list is
    // destroyed.
    UI::SetMovieCallRecorder(nullptr);
    gCalls = nullptr;
    ServiceFixture::TearDown();
  }
  static void UITick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  }
  // Opens the screen and lets its movie report the load, so only the
  // screen's own block is left on its input.
  UIPelvanScreen* OpenInGame() {
    UIScreenManager::GetSingleton().OpenPelvanScreen("pelvan");
    // The cast is unchecked and relies on the child screen being the one just opened. A null
    // result is only noted here, so callers assert on the returned pointer.
    auto* screen = static_cast<UIPelvanScreen*>(UIScreenManager::GetSingleton().GetChildScreen());
    EXPECT_NE(screen, nullptr);
    UITick(2);
    // Stands in for the movie's own load report. With two ticks on each side, four have passed
    // when a test gets the screen, so a face object made by the opening has already left
    // PreInitialize.
    Vyx::VyxScreen::OnLoadComplete("_level1");
    UITick(2);
    return screen;
  }
  // Undefined is one shared value, so comparing addresses is enough. A null result, as from a
  // native that was not found, does not count as undefined.
  static bool IsUndefined(Vyx::VyxValue* v) { return v == Vyx::VyxExtObject::GetUndefinedValue(); }
  // Counts exact name matches since SetUp. The list is not cleared between steps, so a later check
  // sees the running total.
  int CallsOf(const std::string& function) const {
    int n = 0;
    for (const std::string& c : calls) n += c == function ? 1 : 0;
    return n;
  }
  static Vyx::VyxValue* CallNative(Vyx::VyxScreen* screen, const char* name,
                                   std::initializer_list<Vyx::VyxValue*> args = {}) {
    const Vyx::KZStringC key(name);
    // Looks the native up by name in the screen's own table, as a script call would. An unknown
    // name gives null, which Text turns into "(none)", so a missing native shows up as a failed
    // comparison and not a crash.
    Vyx::VyxValue* member = screen->GetNativeHashVirtual()->Lookup(&key);
    if (member == nullptr) return nullptr;
    return vyx_test::CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, screen, args);
  }
  static std::string Text(Vyx::VyxValue* value) {
    if (value == nullptr) return "(none)";
    char text[64];
    value->toString(text, sizeof text);
    return text;
  }
  // A null object, an object without members, a missing member and an undefined one all read as
  // "undefined", so tests can compare text without checking each step.
  static std::string Member(Vyx::VyxValue* object, const char* name) {
    const Vyx::KZStringC key(name);
    Vyx::VyxObject* members = object != nullptr ? object->c_object() : nullptr;
    Vyx::VyxValue* v = members != nullptr ? members->GetHash().Lookup(&key) : nullptr;
    return v == nullptr || v == Vyx::VyxExtObject::GetUndefinedValue() ? "undefined" : Text(v);
  }

  std::vector<std::string> calls;
};

TEST_F(PelvanScreenTest, TheObjectWalksToReadyWithInputBlockedAndBackToUnloadedWhenTheInGameScreenCloses) {
  // Both counters exist before the screen opens, because the start message is sent during
  // OpenInGame.
  Counter start("iMsgStartPelvanMusic"), stop("iMsgStopPelvanMusic");
  Modules::ScreenFX fx;
  UIPelvanScreen* screen = OpenInGame();
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->IsFrontEndScreenOpen());
  PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->GetScreen(), screen);
  Pelvan* face = Pelvan::GetSingletonPtr();
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetState(), Pelvan::Initializing) << "PreInitialize, then the first tick starts loading";
  EXPECT_TRUE(screen->IsInputBlocked());
  EXPECT_EQ(screen->GetListener().m_DisableCount, 1u) << "the screen's own block is left";
  EXPECT_EQ(start.count, 1);
  EXPECT_EQ(Text(CallNative(screen, "IsPelvanReady")), "false");
  EXPECT_NE(fx.fade.m_context & Modules::CONTEXT_FACE_CREATION, 0u) << "in game the screen goes black as loading starts";
  UITick(3);  // no face data here: the object waits
  EXPECT_TRUE(screen->IsInputBlocked());
  // The states are set by hand with a tick between them. The handler has to see ResetingDefaults
  // on one tick and Ready on a later one, since onPelvanReady belongs to that step; going straight
  // to Ready would skip it.
  face->SetState(Pelvan::ResetingDefaults);
  UITick();
  EXPECT_EQ(CallsOf("onPelvanReady"), 0);
  face->SetState(Pelvan::Ready);
  UITick();
  EXPECT_EQ(CallsOf("onPelvanReady"), 1);
  EXPECT_FALSE(screen->IsInputBlocked());
  EXPECT_EQ(screen->GetListener().m_DisableCount, 0u);
  UITick(3);
  EXPECT_EQ(CallsOf("onPelvanReady"), 1) << "once per readiness reached from resetting the defaults";
  EXPECT_EQ(Text(CallNative(screen, "IsPelvanReady")), "true");

  // The stop message and onClose come from this call itself, before any tick. Deleting the objects
  // takes the ticks that follow.
  UIScreenManager::GetSingleton().CloseChildScreen();
  EXPECT_EQ(stop.count, 1);
  EXPECT_EQ(CallsOf("onClose"), 1);
  // From here handler and face point to deleted objects, so the checks ask the singletons again.
  UITick(2);
  EXPECT_EQ(PelvanEventHandler::GetSingletonPtr(), nullptr) << "unloaded: the handler deleted the object and itself";
  EXPECT_EQ(Pelvan::GetSingletonPtr(), nullptr);
  EXPECT_EQ(fx.fade.m_context & Modules::CONTEXT_FACE_CREATION, 0u) << "the end fades back";
  UITick(6);
  EXPECT_EQ(UIScreenManager::GetSingleton().GetChildScreen(), nullptr) << "the close sequence's wait has finished";
}

TEST_F(PelvanScreenTest, ASecondOpeningReusesTheHandlerAndItsObject) {
  // The test does not delete this handler: closing the screen makes it delete itself, and TearDown
  // covers a test that stops early.
  auto* handler = new PelvanEventHandler;  // as the front end makes it
  handler->InitializePelvan();
  Pelvan* face = Pelvan::GetSingletonPtr();
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(handler->GetPrevState(), Pelvan::PreInitialize);
  // Set before the opening, so the screen finds a finished object and never has to wait for data.
  face->SetState(Pelvan::Ready);
  UIPelvanScreen* screen = OpenInGame();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(PelvanEventHandler::GetSingletonPtr(), handler);
  EXPECT_EQ(Pelvan::GetSingletonPtr(), face) << "no second face-creation object";
  EXPECT_EQ(handler->GetScreen(), screen);
  EXPECT_FALSE(screen->IsInputBlocked()) << "the object is ready already";
  // A repeated call must leave a Ready object alone; starting it over would throw away a finished
  // face.
  handler->InitializePelvan();
  EXPECT_EQ(face->GetState(), Pelvan::Ready) << "initialising acts only on an object in Movie";
  UIScreenManager::GetSingleton().CloseChildScreen();
  UITick(10);
  EXPECT_EQ(PelvanEventHandler::GetSingletonPtr(), nullptr);
}

TEST_F(PelvanScreenTest, AFaceWhoseDataCannotArriveGivesInputBackAndStillEnds) {
  // Must come before OpenInGame, because loading is tried during the ticks inside it.
  PelvanEventHandler::s_bMissingStreamFailsLoad = true;
  UIPelvanScreen* screen = OpenInGame();
  ASSERT_NE(screen, nullptr);
  PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr();
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->LoadFailed()) << "no stream brings the face data";
  // The two questions differ here: IsPelvanReady says the screen may go on and is also true after
  // a failed load, while IsObjectReady is about the face object itself. Code that needs a usable
  // face must ask the second.
  EXPECT_TRUE(handler->IsPelvanReady()) << "the front end goes on without it";
  EXPECT_FALSE(handler->IsObjectReady());
  EXPECT_FALSE(screen->IsInputBlocked());
  UIScreenManager::GetSingleton().CloseChildScreen();
  UITick(10);
  EXPECT_EQ(PelvanEventHandler::GetSingletonPtr(), nullptr);
  EXPECT_EQ(UIScreenManager::GetSingleton().GetChildScreen(), nullptr);
}

TEST_F(PelvanScreenTest, ClosingBeforeTheFaceIsReadyWaitsForItThenEnds) {
  UIPelvanScreen* screen = OpenInGame();
  ASSERT_NE(screen, nullptr);
  Pelvan* face = Pelvan::GetSingletonPtr();
  ASSERT_NE(face, nullptr);
  UIScreenManager::GetSingleton().CloseChildScreen();
  // A Ready face is gone within two ticks of closing, as the first test shows, so a handler that
  // is still there after six is really waiting.
  UITick(6);
  ASSERT_NE(PelvanEventHandler::GetSingletonPtr(), nullptr) << "the close waits for the face";
  EXPECT_EQ(face->GetState(), Pelvan::Initializing);
  face->SetState(Pelvan::ResetingDefaults);
  UITick();
  face->SetState(Pelvan::Ready);
  // No second close is requested: the one made earlier is still pending and completes once the
  // handler sees Ready.
  UITick(6);
  EXPECT_EQ(PelvanEventHandler::GetSingletonPtr(), nullptr);
  EXPECT_EQ(Pelvan::GetSingletonPtr(), nullptr);
}

// Builds a face database in memory and a Ready object over it before any screen opens. OpenInGame
// then finds that object, so the natives act on the same face the tests read directly.
class PelvanNativesTest : public PelvanScreenTest {
 protected:
  void SetUp() override {
    PelvanScreenTest::SetUp();
    // The sample face with a fourth hair state.
    writers::PndbDesc d = writers::SamplePndb({1, 2, 3, 4});
    writers::SwappablePartsDesc parts = writers::SampleParts();
    // The added state brings HeadHair to four, so its slider should run from 0 to 3.
    parts.parts[0].states.push_back({"Crest", {{0}, {3}}, {}});
    d.parts = writers::WriteSwappablePartsBinary(parts);
    const std::vector<std::uint8_t> bytes = writers::WritePndb(d);
    // Whole words give the data 4-byte alignment. The division rounds down and the extra word
    // covers the rest: 10 bytes need 3 words, and 8 bytes also get 3. As a fixture member the
    // buffer lasts until TearDown has deleted the face.
    words.assign(bytes.size() / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    face = new Pelvan(nullptr, "wb_pelvan_final");
    // The database is bound before the slider arrays are allocated, and Ready is set only when
    // both have worked. A fatal failure here also keeps the test body from running.
    ASSERT_TRUE(face->BindDatabase(words.data(), bytes.size()));
    ASSERT_TRUE(face->AllocateSliderArrays());
    face->SetState(Pelvan::Ready);
  }
  static Vyx::VyxValue* N(double v) { return Vyx::VyxFloat::Create(static_cast<float>(v)); }
  static Vyx::VyxValue* S(const char* s) { return Vyx::VyxString::Create(s); }

  std::vector<std::uint32_t> words;
  Pelvan* face = nullptr;
};

TEST_F(PelvanNativesTest, SliderInfoAndValuesByControlType) {
  UIPelvanScreen* screen = OpenInGame();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(face->GetNumPartStates("HeadHair"), 4);
  // The arguments are control type, name, a third text left empty here, and for SetSliderValue the
  // new value. Type 1 addresses a part by state number and type 0 a slider by position.
  Vyx::VyxValue* part = CallNative(screen, "GetSliderInfo", {N(1), S("HeadHair"), S("")});
  EXPECT_EQ(Member(part, "min"), "0");
  EXPECT_EQ(Member(part, "max"), "3") << "a part of 4 states";
  EXPECT_EQ(Member(part, "value"), std::to_string(face->GetPartState("HeadHair")));
  EXPECT_EQ(Text(CallNative(screen, "SetSliderValue", {N(1), S("HeadHair"), S(""), N(2.9)})), "true");
  EXPECT_EQ(face->GetPartState("HeadHair"), 2) << "2.9 truncates to 2";
  // Rounding down would give -1, which is no state; dropping the fraction gives 0, so the call
  // succeeds.
  EXPECT_EQ(Text(CallNative(screen, "SetSliderValue", {N(1), S("HeadHair"), S(""), N(-0.9)})), "true");
  EXPECT_EQ(face->GetPartState("HeadHair"), 0) << "-0.9 truncates toward zero";
  EXPECT_EQ(Text(CallNative(screen, "SetSliderValue", {N(1), S("NoSuchPart"), S(""), N(1)})), "false");

  struct Case {
    double type;
    const char* name;
    const char* max;
  };
  // None of these types names a control. HeadHair is a real part, so its rows show that the type
  // decides: the answer is the default range 0 to 1 with value 0, not 0 to 3, and setting is
  // refused.
  const Case unknown[] = {{6, "HeadHair", "1"}, {-1, "HeadHair", "1"}, {99, "x", "1"}};
  for (const Case& c : unknown) {
    SCOPED_TRACE(c.type);
    Vyx::VyxValue* info = CallNative(screen, "GetSliderInfo", {N(c.type), S(c.name), S("")});
    EXPECT_EQ(Member(info, "min"), "0");
    EXPECT_EQ(Member(info, "max"), c.max);
    EXPECT_EQ(Member(info, "value"), "0");
    EXPECT_EQ(Text(CallNative(screen, "SetSliderValue", {N(c.type), S(c.name), S(""), N(1)})), "false");
  }
  Vyx::VyxValue* slider = CallNative(screen, "GetSliderInfo", {N(0), S("BrowHeight"), S("")});
  EXPECT_EQ(Member(slider, "max"), "1");
  EXPECT_EQ(Text(CallNative(screen, "SetSliderValue", {N(0), S("BrowHeight"), S(""), N(0.75)})), "true");
  // Reads the position back from the face itself, which shows that the native changed the object
  // and did not just return true.
  EXPECT_FLOAT_EQ(face->GetSliderVisualPosition("BrowHeight"), 0.75f);
  // Missing arguments name nothing.
  EXPECT_EQ(Member(CallNative(screen, "GetSliderInfo", {}), "max"), "1");
  EXPECT_TRUE(IsUndefined(CallNative(screen, "RandomizeSliderValue", {N(1), S("HeadHair"), S("")})));
  // The random state cannot be predicted, so only its range is checked: 0 to 3 for four states.
  const int state = face->GetPartState("HeadHair");
  EXPECT_GE(state, 0);
  EXPECT_LT(state, 4);
  EXPECT_TRUE(IsUndefined(CallNative(screen, "PlayAnimation", {S("wave")}))) << "no preview: nothing plays";
  EXPECT_TRUE(IsUndefined(CallNative(screen, "SavePelvan"))) << "no lifetime manager: nothing stored";
  EXPECT_EQ(Text(CallNative(screen, "IsPelvanReady")), "true");
}

}  // namespace

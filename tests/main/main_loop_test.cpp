// The main-loop manager's switches and the one-time loop's command line.
#include "main/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/arguments.h"
#include "main/main_loops.h"

namespace {

using TULM::IMainLoop;
using TULM::MainLoopManager;

// A loop that answers a scripted poll result and records what happens to it.
class ScriptedLoop : public IMainLoop {
 public:
  // The successor is held as an id, not a pointer, so the manager has to look it up among its
  // records.
  explicit ScriptedLoop(std::uint32_t next) : next(next) {}
  void Open(std::uint32_t prev) override { opened.push_back(prev); }
  void Close() override { ++closed; }
  int Poll() override { return result; }
  std::uint32_t GetNext() override { return next; }
  void SetNext(std::uint32_t n) override { next = n; }
  const char* GetMapName() override { return nullptr; }
  const char* GetStreamList() override { return nullptr; }
  void Init(ZwChunkHeaderInfo&, ZwStream*) override {}

  std::uint32_t next;
  int result = TULM::kMainLoopStay;
  std::vector<std::uint32_t> opened;
  int closed = 0;
};

// Lets the tests name loops by the same strings the manager turns into ids.
std::uint32_t Id(const char* name) { return MainLoopManager::IdFromName(name); }

TEST(MainLoopManager, SwitchOpensTheSuccessorWithTheIdOfTheLoopLeft) {
  MainLoopManager manager;
  ScriptedLoop first(Id("Second")), second(0);
  ASSERT_TRUE(manager.Register(Id("First"), &first));
  ASSERT_TRUE(manager.Register(Id("Second"), &second));
  manager.OpenSystem(Id("First"));
  // There is no loop before the first, so it is opened with 0 as the previous id.
  ASSERT_EQ(first.opened, std::vector<std::uint32_t>{0});

  EXPECT_TRUE(manager.Poll());  // stays
  EXPECT_EQ(manager.GetCurrent(), &first);
  // A switch closes the current loop once, then opens the one GetNext() names.
  first.result = TULM::kMainLoopSwitch;
  EXPECT_TRUE(manager.Poll());
  EXPECT_EQ(first.closed, 1);
  EXPECT_EQ(manager.GetCurrent(), &second);
  EXPECT_EQ(second.opened, std::vector<std::uint32_t>{Id("First")});

  second.result = TULM::kMainLoopExit;
  EXPECT_FALSE(manager.Poll());
  EXPECT_EQ(second.closed, 1);
  EXPECT_EQ(manager.GetCurrent(), &second);  // stays recorded
}

TEST(MainLoopManager, ASecondRecordUnderAnIdDoesNotReplaceTheFirstAndRecordsRunOut) {
  MainLoopManager manager;
  ScriptedLoop a(0), b(0);
  EXPECT_TRUE(manager.Register(7, &a));
  // The second record is accepted, but looking up id 7 finds the earlier one. Looking up by loop
  // still gives b its id.
  EXPECT_TRUE(manager.Register(7, &b));
  EXPECT_EQ(manager.Get(7), &a);
  EXPECT_EQ(manager.GetId(&b), 7u);
  EXPECT_EQ(manager.GetId(nullptr), 0u);
  // Two records exist already, so counting from 2 fills the table exactly and the next one must be
  // refused.
  for (unsigned i = 2; i < MainLoopManager::kMaxLoops; ++i) EXPECT_TRUE(manager.Register(100 + i, &a));
  EXPECT_FALSE(manager.Register(99, &b));
}

// The one-time loop between a front end and a game loop, fed a command line.
class InitOnceTest : public ::testing::Test {
 protected:
  // DebugFEMainLoop, the successor initOnce starts with, is not registered here.
  void SetUp() override {
    manager.Register(Id("InitOnceMainLoop"), &initOnce);
    manager.Register(Id("GameMainLoop"), &game);
    manager.Register(Id("FrontendMainLoop"), &frontEnd);
  }
  void TearDown() override { TULM::Arguments::Close(); }

  // The arguments are passed as pointers into these strings, so both lists are members and live
  // until TearDown() closes the arguments.
  std::uint32_t OpenWith(std::vector<std::string> args) {
    words = std::move(args);
    pointers.clear();
    for (auto& w : words) pointers.push_back(w.data());
    TULM::Arguments::Open(static_cast<int>(pointers.size()), pointers.data());
    initOnce.Open(0);
    return initOnce.GetNext();
  }

  MainLoopManager manager;
  TULM::MainLoop::InitOnceMainLoop initOnce{Id("DebugFEMainLoop")};
  ScriptedLoop game{0}, frontEnd{0};
  std::vector<std::string> words;
  std::vector<char*> pointers;
};

TEST_F(InitOnceTest, SuccessorFollowsTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    const char* next;
  };
  const Case cases[] = {
      {{"quillmoor"}, "FrontendMainLoop"},
      {{"quillmoor", "-mainloop", "GameMainLoop"}, "GameMainLoop"},
      {{"quillmoor", "-MAINLOOP", "gamemainloop"}, "GameMainLoop"},  // names ignore case
      {{"quillmoor", "-mainloop", "NoSuchLoop"}, "FrontendMainLoop"},
      {{"quillmoor", "-mainloop"}, "FrontendMainLoop"},
      {{"quillmoor", "-stream", "onlymap"}, "FrontendMainLoop"},  // needs two values
      {{"quillmoor", "-juice", "-mainloop", "GameMainLoop"}, "GameMainLoop"},
      // A malformed id is skipped, not taken for an option.
      {{"quillmoor", "-playerspawn", "-mainloop", "GameMainLoop"}, "FrontendMainLoop"},
  };
  for (const Case& c : cases) {
    // Opening leaves its choice in the loop, so it is set back; otherwise a case could pass on the
    // previous one's successor.
    initOnce.SetNext(Id("DebugFEMainLoop"));
    EXPECT_EQ(OpenWith(c.args), Id(c.next)) << c.args.back();
  }
}

// Once -stream has its map, the rest is joined with spaces into the stream list. The later
// -mainloop is therefore plain text and does not override the game loop.
TEST_F(InitOnceTest, StreamTakesTheMapAndEveryRemainingArgument) {
  EXPECT_EQ(OpenWith({"quillmoor", "-stream", "harbour", "docks", "-mainloop", "FrontendMainLoop"}),
            Id("GameMainLoop"));
  EXPECT_STREQ(initOnce.GetMapName(), "harbour");
  EXPECT_STREQ(initOnce.GetStreamList(), "docks -mainloop FrontendMainLoop");
}

}  // namespace

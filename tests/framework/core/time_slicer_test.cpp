// The time slicer: client order by priority, replacement and removal, the
// time left before the vertical blank (also after an overrun and across the
// tick counter's wrap), and how the budgets are shared in one or more passes.
// The OS tick is the console layer's virtual clock; clients "take time" by
// advancing it.
#include "framework/core/time_slicer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/host.h"
#include "console/os.h"

namespace {

using TULM::Framework::TimeSlicer;
using TULM::Framework::TIMESLICE_FUDGE_FACTOR;
using TULM::Framework::TIMESLICE_TICKS_PER_FIELD;

constexpr std::uint32_t kField = 1013513;
constexpr std::uint32_t kReserve = 10135;

// A client that records the budgets it was given and, per call, takes some
// ticks and answers a result from its script (the last entry repeats).
struct ScriptedClient {
  explicit ScriptedClient(std::string clientName) : name(std::move(clientName)) {}

  std::string name;
  std::vector<std::string>* order = nullptr;
  std::vector<std::uint32_t> budgets;
  std::vector<std::uint32_t> ticksTaken{0};
  std::vector<unsigned int> results{0};

  unsigned int Run(unsigned int budget) {
    const std::size_t call = budgets.size();
    budgets.push_back(budget);
    if (order != nullptr) order->push_back(name);
    const std::uint32_t taken = ticksTaken[call < ticksTaken.size() ? call : ticksTaken.size() - 1];
    if (taken != 0) console::host::AdvanceClock(taken);
    return results[call < results.size() ? call : results.size() - 1];
  }
  TimeSlicer::Callback Callback() { return TimeSlicer::Callback(this, &ScriptedClient::Run); }
};

unsigned int s_plainCalls = 0;
unsigned int PlainClient(unsigned int) {
  ++s_plainCalls;
  return 0;
}

class TimeSlicerTest : public ::testing::Test {
 protected:
  void SetUp() override { console::host::SetClockMode(console::host::ClockMode::Virtual, 1000); }
  void TearDown() override { console::host::SetClockMode(console::host::ClockMode::Real); }

  static std::vector<std::string> Order(const TimeSlicer& slicer, const std::vector<ScriptedClient*>& clients) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < slicer.GetNumClients(); ++i) {
      for (ScriptedClient* c : clients) {
        if (slicer.GetClient(i).callback == c->Callback()) names.push_back(c->name);
      }
    }
    return names;
  }
};

TEST_F(TimeSlicerTest, TimerConstants) {
  EXPECT_EQ(TIMESLICE_TICKS_PER_FIELD, kField);
  EXPECT_EQ(TIMESLICE_FUDGE_FACTOR, kReserve);
}

TEST_F(TimeSlicerTest, ClientsRunInDescendingPriorityAndReRegistrationReplaces) {
  TimeSlicer slicer(2);
  EXPECT_EQ(TimeSlicer::GetSingletonPtr(), &slicer);
  ScriptedClient a{"a"}, b{"b"}, c{"c"}, d{"d"};
  const std::vector<ScriptedClient*> all{&a, &b, &c, &d};
  ASSERT_TRUE(slicer.RegisterClient(a.Callback(), "a", 0, 10));
  ASSERT_TRUE(slicer.RegisterClient(b.Callback(), "b", 0, 20));
  ASSERT_TRUE(slicer.RegisterClient(c.Callback(), "c", 5, 30));  // later but higher: first
  EXPECT_EQ(Order(slicer, all), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(slicer.GetTotalWeight(), 60u);

  // The same callback again: the old entry and its weight go, the new
  // priority places it.
  ASSERT_TRUE(slicer.RegisterClient(a.Callback(), "a", 0, 1));
  EXPECT_EQ(Order(slicer, all), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(slicer.GetTotalWeight(), 51u);
  ASSERT_TRUE(slicer.RegisterClient(a.Callback(), "a", 7, 2));
  EXPECT_EQ(Order(slicer, all), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(slicer.GetTotalWeight(), 52u);
  EXPECT_EQ(slicer.GetNumClients(), 3u);

  // The service runs them in that order.
  std::vector<std::string> ran;
  for (ScriptedClient* x : all) x->order = &ran;
  slicer.ServicePreVBlankClients();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "c", "b"}));

  // Removal keeps the order of the rest.
  slicer.DeRegisterClient(c.Callback());
  EXPECT_EQ(Order(slicer, all), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(slicer.GetTotalWeight(), 22u);
  slicer.DeRegisterClient(d.Callback());  // not registered: nothing changes
  EXPECT_EQ(slicer.GetNumClients(), 2u);
}

TEST_F(TimeSlicerTest, AFifthClientIsRefusedAndPlainFunctionsAreClientsToo) {
  TimeSlicer slicer(2);
  ScriptedClient a{"a"}, b{"b"}, c{"c"};
  ASSERT_TRUE(slicer.RegisterClient(a.Callback(), "a", 0, 1));
  ASSERT_TRUE(slicer.RegisterClient(b.Callback(), "b", 0, 1));
  ASSERT_TRUE(slicer.RegisterClient(c.Callback(), "c", 0, 1));
  ASSERT_TRUE(slicer.RegisterClient(TimeSlicer::Callback(&PlainClient), "plain", 0, 1));
  ScriptedClient e{"e"};
  EXPECT_FALSE(slicer.RegisterClient(e.Callback(), "e", 100, 1));
  EXPECT_EQ(slicer.GetNumClients(), 4u);
  EXPECT_EQ(slicer.GetTotalWeight(), 4u);
  // A full slicer still replaces a client it holds.
  EXPECT_TRUE(slicer.RegisterClient(TimeSlicer::Callback(&PlainClient), "plain", 1, 5));
  EXPECT_EQ(slicer.GetTotalWeight(), 8u);
  s_plainCalls = 0;
  slicer.ServicePreVBlankClients();
  EXPECT_EQ(s_plainCalls, 1u);
  EXPECT_TRUE(e.budgets.empty());
}

TEST_F(TimeSlicerTest, TimeRemainingBeforeVBlank) {
  struct Case {
    std::uint64_t clockStart;
    std::uint32_t elapsed;
    std::uint32_t expected;
  };
  const std::uint64_t nearWrap = 0x100000000ull - 500;  // the 32-bit tick wraps inside the frame
  const Case cases[] = {
      {1000, 0, 2 * kField},
      {1000, 1, 2 * kField - 1},
      {1000, kField, kField},
      {1000, 2 * kField - 1, 1},
      {1000, 2 * kField, kField},           // overrun: the time to the next field boundary, not 0
      {1000, 2 * kField + 100, kField - 100},
      {1000, 5 * kField + 7, kField - 7},
      {nearWrap, 0, 2 * kField},
      {nearWrap, 600, 2 * kField - 600},
      {nearWrap, 3 * kField + 9, kField - 9},
  };
  for (const Case& c : cases) {
    console::host::SetClockMode(console::host::ClockMode::Virtual, c.clockStart);
    TimeSlicer slicer(2);
    console::host::AdvanceClock(c.elapsed);
    EXPECT_EQ(slicer.GetTimeRemainingBeforeVBlank(), c.expected) << "start " << c.clockStart << " elapsed " << c.elapsed;
  }
  // OnVBlankStart restarts the frame.
  TimeSlicer slicer(1);
  console::host::AdvanceClock(kField / 2);
  slicer.OnVBlankStart();
  EXPECT_EQ(slicer.GetVBlankStartTick(), OSGetTick());
  EXPECT_EQ(slicer.GetTimeRemainingBeforeVBlank(), kField);
}

TEST_F(TimeSlicerTest, WeightedBudgetsShareWhatIsLeftInOrder) {
  TimeSlicer slicer(2);
  ScriptedClient a{"a"}, b{"b"};
  a.ticksTaken = {5000};
  slicer.RegisterClient(a.Callback(), "a", 1, 100);
  slicer.RegisterClient(b.Callback(), "b", 0, 300);
  console::host::AdvanceClock(kField / 2);
  const std::uint32_t available = 2 * kField - kField / 2 - kReserve;
  slicer.ServicePreVBlankClients();
  ASSERT_EQ(a.budgets.size(), 1u);
  ASSERT_EQ(b.budgets.size(), 1u);
  EXPECT_EQ(a.budgets[0], static_cast<std::uint32_t>(static_cast<float>(available) * (100.0f / 400.0f)));
  // b gets all of what a left: its weight is all the weight that remains.
  EXPECT_EQ(b.budgets[0], available - 5000);
}

TEST_F(TimeSlicerTest, WeightZeroClientsGetWhatRemainsWithoutDividingByZero) {
  {
    // All weights 0: each remaining client gets an equal share of what is left.
    TimeSlicer slicer(2);
    ScriptedClient a{"a"}, b{"b"}, c{"c"};
    a.ticksTaken = {3000};
    slicer.RegisterClient(a.Callback(), "a", 0, 0);
    slicer.RegisterClient(b.Callback(), "b", 0, 0);
    slicer.RegisterClient(c.Callback(), "c", 0, 0);
    const std::uint32_t available = 2 * kField - kReserve;
    slicer.ServicePreVBlankClients();
    EXPECT_EQ(a.budgets, (std::vector<std::uint32_t>{available / 3}));
    EXPECT_EQ(b.budgets, (std::vector<std::uint32_t>{(available - 3000) / 2}));
    EXPECT_EQ(c.budgets, (std::vector<std::uint32_t>{available - 3000}));
  }
  {
    // A weight-0 client after a weighted one meets a remaining weight of 0:
    // it is given what the weighted client left. One before it gets nothing.
    TimeSlicer slicer(2);
    ScriptedClient first{"first"}, weighted{"weighted"}, last{"last"};
    weighted.ticksTaken = {7000};
    slicer.RegisterClient(first.Callback(), "first", 2, 0);
    slicer.RegisterClient(weighted.Callback(), "weighted", 1, 50);
    slicer.RegisterClient(last.Callback(), "last", 0, 0);
    const std::uint32_t available = 2 * kField - kReserve;
    slicer.ServicePreVBlankClients();
    EXPECT_EQ(first.budgets, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(weighted.budgets, (std::vector<std::uint32_t>{available}));
    EXPECT_EQ(last.budgets, (std::vector<std::uint32_t>{available - 7000}));
  }
}

TEST_F(TimeSlicerTest, ResultBitsDecideFurtherPassesAndStopEndsTheFrame) {
  {
    // Bit 1 ends servicing at once, even before the others ran in this pass.
    TimeSlicer slicer(2);
    ScriptedClient a{"a"}, b{"b"};
    a.results = {TimeSlicer::kStopSlicing | TimeSlicer::kWantsMoreTime};
    slicer.RegisterClient(a.Callback(), "a", 1, 1);
    slicer.RegisterClient(b.Callback(), "b", 0, 1);
    slicer.ServicePreVBlankClients();
    EXPECT_EQ(a.budgets.size(), 1u);
    EXPECT_TRUE(b.budgets.empty());
  }
  {
    // A client asking for more runs again in later passes, each with what is
    // left after the reserve; a done client is not asked again.
    TimeSlicer slicer(2);
    ScriptedClient more{"more"}, done{"done"};
    more.ticksTaken = {100000};
    more.results = {1, 1, 0};
    slicer.RegisterClient(more.Callback(), "more", 1, 0);
    slicer.RegisterClient(done.Callback(), "done", 0, 0);
    slicer.ServicePreVBlankClients();
    ASSERT_EQ(more.budgets.size(), 3u);
    EXPECT_EQ(done.budgets.size(), 1u);
    std::uint32_t available = 2 * kField - kReserve;
    EXPECT_EQ(more.budgets[0], available / 2);
    available -= 100000;
    EXPECT_EQ(done.budgets[0], available);
    available -= kReserve;
    EXPECT_EQ(more.budgets[1], available / 2);  // total weight 0: shares by the client count
    available -= 100000 + kReserve;
    EXPECT_EQ(more.budgets[2], available / 2);
  }
  {
    // A client that overruns uses up the frame: the next one gets 0 and no
    // further pass runs, however much more it wants.
    TimeSlicer slicer(2);
    ScriptedClient greedy{"greedy"}, next{"next"};
    greedy.ticksTaken = {3 * kField};
    greedy.results = {TimeSlicer::kWantsMoreTime};
    slicer.RegisterClient(greedy.Callback(), "greedy", 1, 1);
    slicer.RegisterClient(next.Callback(), "next", 0, 1);
    slicer.ServicePreVBlankClients();
    EXPECT_EQ(greedy.budgets.size(), 1u);
    EXPECT_EQ(next.budgets, (std::vector<std::uint32_t>{0}));
  }
  {
    // Passes end when the reserve eats what is left, even if the client
    // never takes any time.
    TimeSlicer slicer(2);
    ScriptedClient idle{"idle"};
    idle.results = {TimeSlicer::kWantsMoreTime};
    slicer.RegisterClient(idle.Callback(), "idle", 0, 1);
    slicer.ServicePreVBlankClients();
    EXPECT_EQ(idle.budgets.size(), (2 * kField - kReserve + kReserve - 1) / kReserve);
    EXPECT_GT(idle.budgets.back(), 0u);
  }
}

TEST_F(TimeSlicerTest, NoClientsNoWork) {
  TimeSlicer slicer(2);
  slicer.ServicePreVBlankClients();
  EXPECT_EQ(slicer.GetNumClients(), 0u);
}

}  // namespace

// Audio module banks: adding, fixing up and removing writer-built banks,
// module instances made through the interface registry, players following a
// registry global, the refusal of damaged banks, and the component routines.
#include <algorithm>
#include <cstring>
#include <string>

#include "audio/ulbo.h"
#include "sound/module_bank.h"
#include "sound/module_bank_format.h"
#include "sound/sound_fixture.h"
#include "writers/module_bank_writer.h"

namespace sound_test {
namespace {

namespace W = quillmoor::writers;
namespace M = snd_module;

// --- Component routines over a bare state ---------------------------------

struct Bytes {
  // Appenders return the builder, so a state is written as one chain and taken out through b.
  // Nothing is aligned for the caller: a state that starts with a count byte writes its own
  // filler, as in U8(3).U8(0).U16(0).
  std::vector<std::uint8_t> b;
  Bytes& I(std::int32_t v) {
    W::AppendBe32(b, static_cast<std::uint32_t>(v));
    return *this;
  }
  Bytes& F(float v) {
    W::AppendBeFloat(b, v);
    return *this;
  }
  Bytes& U8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& U16(std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
};

std::int32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The bytes are widened to unsigned before the shift, so a top byte of 0x80 or more cannot
  // overflow a signed int. There is no bounds check: at + 3 must lie inside b.
  return static_cast<std::int32_t>((std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                                   (std::uint32_t{b[at + 2]} << 8) | b[at + 3]);
}

// Runs routine n over a state (and a bank area for tables) `ticks` times.
struct Bare {
  // Routines keep their memory in here between runs. A test changes an input by writing its word
  // in place and running again.
  std::vector<std::uint8_t> state;
  std::vector<std::uint8_t> bank;
  std::int32_t Run(std::uint32_t n) {
    // The context is built anew for each run, so the pointers and sizes stay right even after a
    // test has resized one of the vectors.
    OvrsContext c{nullptr, nullptr, state.data(), static_cast<std::uint32_t>(state.size()), bank.data(),
                  static_cast<std::uint32_t>(bank.size()), false};
    // The 0 puts the routine's state at the start of the state bytes. n indexes the table
    // unchecked and has to be a routine number.
    return sndovrsfuncs[n](c, 0);
  }
};

// Fixes the arithmetic at its edges. Division truncates toward zero (-7 / 2 is -3), the remainder
// keeps the dividend's sign, a zero divisor gives 0, and INT32_MIN / -1 stays INT32_MIN instead of
// trapping. The scales multiply and round halves away from zero: 0.5 x 3 x -1 = -1.5 becomes -2.
TEST(ModuleRoutines, ArithmeticTable) {
  struct Case {
    const char* what;
    std::uint32_t routine;
    std::vector<std::uint8_t> state;
    std::int32_t expected;
  };
  // The capped forms carry their bound in front of the operands: add max has bound 5 and 4 + 3 =
  // 7, so 5; subtract min has bound 0 and 3 - 10 = -7, so 0. The last case claims 200 operands but
  // holds two, and the missing ones count as 0.
  const Case cases[] = {
      {"divide", M::kDivide, Bytes().I(-7).I(2).b, -3},
      {"divide by zero", M::kDivide, Bytes().I(9).I(0).b, 0},
      {"divide the least by -1", M::kDivide, Bytes().I(INT32_MIN).I(-1).b, INT32_MIN},
      {"modulo", M::kModulo, Bytes().I(-7).I(3).b, -1},
      {"modulo by zero", M::kModulo, Bytes().I(9).I(0).b, 0},
      {"subtract", M::kSubtract, Bytes().I(3).I(10).b, -7},
      {"multiply wraps", M::kMultiply, Bytes().I(65536).I(65536).b, 0},
      {"add", M::kAdd, Bytes().U8(3).U8(0).U16(0).I(1).I(2).I(3).b, 6},
      {"add max", M::kAddMax, Bytes().U8(2).U8(0).U16(0).I(5).I(4).I(3).b, 5},
      {"subtract min", M::kSubtractMin, Bytes().I(0).I(3).I(10).b, 0},
      {"multiply max", M::kMultiplyMax, Bytes().I(100).I(20).I(3).b, 60},
      {"min of one", M::kMin, Bytes().U8(1).U8(0).U16(0).I(9).b, 9},
      {"min", M::kMin, Bytes().U8(3).U8(0).U16(0).I(9).I(-2).I(4).b, -2},
      {"max", M::kMax, Bytes().U8(3).U8(0).U16(0).I(9).I(-2).I(14).b, 14},
      {"min2", M::kMin2, Bytes().I(4).I(-4).b, -4},
      {"max2", M::kMax2, Bytes().I(4).I(-4).b, 4},
      {"scale rounds half away", M::kScale, Bytes().U8(2).U8(0).U16(0).F(0.5f).I(3).I(-1).b, -2},
      {"scale2", M::kScale2, Bytes().F(1.5f).I(3).I(1).b, 5},
      {"add2", M::kAdd2, Bytes().I(4).I(5).b, 9},
      {"mux picks from 1", M::kMux, Bytes().U8(3).U8(0).U16(0).I(2).I(10).I(20).I(30).b, 20},
      {"mux out of range", M::kMux, Bytes().U8(3).U8(0).U16(0).I(4).I(10).I(20).I(30).b, 0},
      {"merge", M::kMerge, Bytes().U8(2).U8(0).U16(0).I(0).I(7).b, 1},
      {"merge of zeros", M::kMerge, Bytes().U8(2).U8(0).U16(0).I(0).I(0).b, 0},
      {"a state cut short reads zeros", M::kAdd, Bytes().U8(200).U8(0).U16(0).I(1).I(2).b, 3},
  };
  for (const Case& c : cases) {
    Bare b{c.state, {}};
    EXPECT_EQ(b.Run(c.routine), c.expected) << c.what;
  }
}

TEST(ModuleRoutines, CounterPassesItsRangeAndStepsOutside) {
  // {min, max, value, step, trigger, input}
  Bare b{Bytes().I(10).I(12).I(10).I(1).I(1).I(11).b, {}};
  // An input inside min..max is passed straight through, and the counter's own value at offset 8
  // stays where it was.
  EXPECT_EQ(b.Run(M::kCounter), 11);
  EXPECT_EQ(Be32(b.state, 8), 10);  // not advanced
  // 0 lies outside 10..12, so from here on the counter's own value is the output. It moves on
  // every run while the trigger is set, not only when the trigger changes.
  W::PutBe32(b.state, 20, 0);
  EXPECT_EQ(b.Run(M::kCounter), 11);
  EXPECT_EQ(b.Run(M::kCounter), 12);
  EXPECT_EQ(b.Run(M::kCounter), 10);  // past max: min
  // With a step of -1 the value goes from 10 to 9, below min, and comes round to 12.
  W::PutBe32(b.state, 12, static_cast<std::uint32_t>(-1));
  EXPECT_EQ(b.Run(M::kCounter), 12);  // below min: max
  // Without the trigger the value is still given out but no longer moves.
  W::PutBe32(b.state, 16, 0);
  EXPECT_EQ(b.Run(M::kCounter), 12);
}

TEST(ModuleRoutines, RandomWithoutARangeKeepsItsOutput) {
  // The words are the lowest value, the range, the output and the trigger. A range of 0 or less
  // has nothing to draw from, so the earlier output, 77, stays.
  Bare b{Bytes().I(5).I(0).I(77).I(1).b, {}};
  EXPECT_EQ(b.Run(M::kRandom), 77);
  W::PutBe32(b.state, 4, static_cast<std::uint32_t>(-3));
  EXPECT_EQ(b.Run(M::kRandom), 77);
  // A range of 3 above 5 gives 5, 6 and 7: the upper end, 8, is not included.
  W::PutBe32(b.state, 4, 3);
  for (int i = 0; i < 20; ++i) {
    const std::int32_t r = b.Run(M::kRandom);
    EXPECT_GE(r, 5);
    EXPECT_LE(r, 7);
  }
}

TEST(ModuleRoutines, ShuffleGivesEachNumberOncePerPassWithoutRepeatingAcrossPasses) {
  // A fixed seed gives the same draws on every run, so a failure here can be repeated.
  SNDI_randomseed(1234);
  // {inputoffset, width 1, avoid 0, minvalue 100, index 0, range 4, output, set[4], trigger}
  Bare b{Bytes().U16(24).U8(1).U8(0).I(100).U16(0).U16(4).I(0).U8(0).U8(1).U8(2).U8(3).I(0).I(1).b, {}};
  // No entry equals -1, so the first draw of the first pass is free of the check against the
  // previous pass.
  std::int32_t last = -1;
  for (int pass = 0; pass < 25; ++pass) {
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
      const std::int32_t v = b.Run(M::kRandomShuffle) - 100;
      // Only the first draw of a pass can repeat the number that ended the pass before; inside a
      // pass each number comes once anyway.
      if (i == 0) {
        EXPECT_NE(v, last) << "pass " << pass;
      }
      seen.push_back(v);
      last = v;
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3})) << "pass " << pass;
  }
  // Nothing left to choose among (range - index - avoid = 0): the entry at the index.
  Bare one{Bytes().U16(20).U8(1).U8(1).I(0).U16(0).U16(1).I(-5).U8(9).U8(0).U16(0).I(1).b, {}};
  // The range of 1 less the index 0 and the 1 to avoid leaves no choice. A plain remainder would
  // divide by 0 here; the routine takes entry 0, the 9.
  EXPECT_EQ(one.Run(M::kRandomShuffle), 9);
  Bare empty{Bytes().U16(16).U8(1).U8(0).I(0).U16(0).U16(0).I(-5).I(1).b, {}};
  // An empty set divides by nothing: its first byte (here the trigger's) is taken.
  EXPECT_EQ(empty.Run(M::kRandomShuffle), 0);
}

TEST(ModuleRoutines, RangeTriggerFiresOnEntryAndRearmsOutside) {
  // {low, high, rearm low, rearm high, latched, output, pad, input}
  Bare b{Bytes().I(10).I(20).I(0).I(5).U8(0).U8(0).U16(0).I(0).b, {}};
  struct Step {
    std::int32_t input, fired;
  } steps[] = {{15, 1}, {16, 0}, {25, 0}, {15, 0}, {3, 0}, {12, 1}, {12, 0}};
  // 15 fires and latches, so 16 does not. 25 leaves the firing range 10..20 but is not in the
  // rearming range 0..5, so the next 15 stays quiet. 3 rearms, and 12 fires once.
  for (const Step& s : steps) {
    W::PutBe32(b.state, 20, static_cast<std::uint32_t>(s.input));
    EXPECT_EQ(b.Run(M::kRangeTrig), s.fired) << s.input;
  }
}

TEST(ModuleRoutines, DelayTriggerWithNoDelayFiresOnTheTickItIsSet) {
  // {elapsed, output, trigger, delay}
  Bare zero{Bytes().F(-1.0f).I(0).I(1).I(0).b, {}};
  // With a delay of 0 the trigger must not wait for a later tick to notice that the time is up: it
  // fires in the run that sets it, and not again once the trigger is cleared.
  EXPECT_EQ(zero.Run(M::kDelayTrig), 1);
  W::PutBe32(zero.state, 8, 0);
  EXPECT_EQ(zero.Run(M::kDelayTrig), 0);
  Bare later{Bytes().F(-1.0f).I(0).I(1).I(40).b, {}};
  // A delay of 40 ms does not fire in the run that starts it. The trigger is cleared afterwards,
  // so what follows is the running delay alone.
  EXPECT_EQ(later.Run(M::kDelayTrig), 0);
  W::PutBe32(later.state, 8, 0);
  std::vector<int> fired;
  for (int i = 0; i < 4; ++i) fired.push_back(later.Run(M::kDelayTrig));
  EXPECT_EQ(fired, (std::vector<int>{0, 1, 0, 0}));  // 20 ms ticks: 20, 40
}

// {inputoffset, prev, cur, remaining, delta, output, num, pad, release, initial, segments..., control}
std::vector<std::uint8_t> EnvelopeState(std::int16_t release) {
  Bytes b;
  // The 48 is the offset of the control word: 24 bytes up to and including the initial level, then
  // three segments of 8 bytes.
  b.U16(48).U8(0).U8(0).F(0).F(0).F(0).U8(3).U8(0).U16(static_cast<std::uint16_t>(release)).F(0.0f);
  // Each segment is a duration in ms and the level it ends at: up to 100, down to 60, then down to
  // 0.
  b.F(40.0f).F(100.0f).F(40.0f).F(60.0f).F(40.0f).F(0.0f);  // 2 ticks each
  b.I(0);
  return b.b;
}

TEST(ModuleRoutines, EnvelopeRunsItsSegmentsJumpsToReleaseAndEndsAtZero) {
  Bare b{EnvelopeState(2), {}};
  auto control = [&](std::int32_t c) { W::PutBe32(b.state, 48, static_cast<std::uint32_t>(c)); };
  control(1);
  std::vector<int> out;
  for (int i = 0; i < 3; ++i) out.push_back(b.Run(M::kEnvelope));
  // Each run gives the level first and then moves on, so the initial 0 is heard for one tick and
  // 100 comes in the third.
  EXPECT_EQ(out, (std::vector<int>{0, 50, 100}));
  control(3);  // released during segment 1: jumps to segment 2
  out.clear();
  for (int i = 0; i < 4; ++i) out.push_back(b.Run(M::kEnvelope));
  // The release segment starts from the level reached, 100, and goes to 0 in two ticks. Without
  // the jump, segment 1 would have led through 80 to 60.
  EXPECT_EQ(out, (std::vector<int>{100, 50, 0, 0}));
  control(0);
  EXPECT_EQ(b.Run(M::kEnvelope), 0);
  // The release bit alone does not start a finished envelope.
  control(2);
  EXPECT_EQ(b.Run(M::kEnvelope), 0);
}

// TABLE {size 1, pad, count, min, max, resolution, entries}
std::vector<std::uint8_t> TableBlob(float resolution, std::vector<std::int8_t> entries) {
  Bytes t;
  // The count is taken from the entries, while min 0 and max 10 are the limits an input is held to
  // before it is scaled into an index.
  t.U8(1).U8(0).U16(static_cast<std::uint16_t>(entries.size())).I(0).I(10).F(resolution);
  for (std::int8_t e : entries) t.U8(static_cast<std::uint8_t>(e));
  return t.b;
}

TEST(ModuleRoutines, TablesIndexOrInterpolateAndNeverReadPastTheirLastEntry) {
  struct Case {
    // The input is clamped to 0..10 and multiplied by the resolution. 50 becomes 10 and reads
    // entry 10, which is 100. 10 x 0.35 = 3.5 falls halfway between entries 3 and 4, so 35.
    float resolution;
    std::int32_t input, expected;
  } cases[] = {{1.0f, 3, 30}, {1.0f, 50, 100}, {1.0f, -5, 0}, {0.5f, 3, 15}, {0.5f, 10, 50}, {0.35f, 10, 35}};
  for (const Case& c : cases) {
    // 11 entries 0, 10, ..., 100; the bank holds a further word that must not be read.
    std::vector<std::int8_t> entries;
    for (int i = 0; i <= 10; ++i) entries.push_back(static_cast<std::int8_t>(10 * i));
    Bare b{Bytes().I(0).I(INT32_MIN).I(0).I(c.input).b, TableBlob(c.resolution, entries)};
    // This byte follows straight after the last entry. Reading one entry too far at index 10 would
    // pick up 127.
    b.bank.push_back(127);
    EXPECT_EQ(b.Run(M::kTable), c.expected) << c.resolution << " " << c.input;
  }
  // With few entries the upper neighbour is the last entry.
  Bare shortTable{Bytes().I(0).I(INT32_MIN).I(0).I(10).b, TableBlob(0.45f, {0, 40, 80, 120, 7})};
  // 4.5 lies between entry 4 and an upper neighbour held at the last entry.
  EXPECT_EQ(shortTable.Run(M::kTable), 7);
}

TEST(ModuleRoutines, OscillatorAndRampKeepTheirStatesBounded) {
  // A square wave of 40 ms: two 20 ms ticks low, two high.
  Bare square{Bytes().U8(1).U8(0).U16(0).F(0.0f).I(40).I(1000).b, {}};
  std::vector<int> out;
  for (int i = 0; i < 4; ++i) out.push_back(square.Run(M::kOscillator));
  // At 20 ms a tick, a period of 40 ms takes two ticks, so the output changes between low and high
  // on every run.
  EXPECT_EQ(out, (std::vector<int>{0, 1000, 0, 1000}));
  // A huge phase is reduced at once (no endless subtraction).
  Bare huge{Bytes().U8(2).U8(0).U16(0).F(1e30f).I(40).I(1000).b, {}};
  EXPECT_EQ(huge.Run(M::kOscillator), 0);
  // A period of 0 would be a division by zero when the phase moves on; the oscillator gives 0
  // instead.
  Bare stopped{Bytes().U8(0).U8(0).U16(0).F(0.3f).I(0).I(1000).b, {}};
  EXPECT_EQ(stopped.Run(M::kOscillator), 0);
  // Ramp {current, step, prev target, prev time, time, rate, target}: 0 to
  // 100 over 80 ms at rate 1.0 steps 25 per 20 ms tick and stops there.
  Bare ramp{Bytes().F(0.0f).F(0.0f).I(0).I(0).I(80).I(4096).I(100).b, {}};
  out.clear();
  for (int i = 0; i < 6; ++i) out.push_back(ramp.Run(M::kRamp));
  EXPECT_EQ(out, (std::vector<int>{25, 50, 75, 100, 100, 100}));
  // A time of 0 leaves no ticks to spread the change over, so the target is reached in the first
  // run, and a negative one is as good as any.
  Bare jump{Bytes().F(0.0f).F(0.0f).I(0).I(0).I(0).I(4096).I(-30).b, {}};
  EXPECT_EQ(jump.Run(M::kRamp), -30);
}

TEST(ModuleRoutines, DelayLineDelaysByWholeTicks) {
  // {inputoffset 28, maxslots 4, in, out, prevdelay, line[4], input, delay}
  Bare b{Bytes().U16(28).U16(4).U16(0).U16(0).I(-1).I(0).I(0).I(0).I(0).I(0).I(40).b, {}};
  std::vector<int> out;
  for (int i = 1; i <= 6; ++i) {
    W::PutBe32(b.state, 28, static_cast<std::uint32_t>(i));
    out.push_back(b.Run(M::kDelayLine));
  }
  // 40 ms are two ticks, so input 1 comes out in the third run. Six runs over four slots also take
  // both positions round the end of the line.
  EXPECT_EQ(out, (std::vector<int>{0, 0, 1, 2, 3, 4}));
}

// --- Banks -----------------------------------------------------------------

W::InterfaceTableDesc EngineTable() {
  W::InterfaceTableDesc d;
  d.functions = {"honk"};
  d.classes = {"engine"};
  // The starting value of rpm matters to the tests: the module doubles 2048 to 4096, the pitch
  // expected at the first play.
  d.globals = {{"rpm", 2048}, {"speed", 0}};
  return d;
}

// The engine module: its player plays patch 0 of the embedded bank at a
// pitch of rpm x 2; the class destructor's notice destroys the instance.
struct EngineLayout {
  // Byte offsets into the components that EngineModule writes, which have to follow its calls
  // exactly: 16 bytes of destroy state, 52 of player (20 settings, 8 controls, 12 pitch, 12
  // volume), 12 of scale, 24 for the global and 16 for the call. Adding a field there moves every
  // offset behind it.
  static constexpr std::uint32_t kDestroy = 0, kPlayer = 16, kScale = 68, kSetSpeed = 80, kCall = 104;
};

W::ModuleDesc EngineModule() {
  using L = EngineLayout;
  W::ModuleDesc m;
  m.id = 1;
  m.className = "engine";
  // Two is the limit that the test with three class instances runs into.
  m.maxInstances = 2;
  m.destructorPresent = true;
  m.classDataOutputs = 1;
  m.globals = {"rpm"};
  Bytes c;
  c.I(0).I(0).I(0).I(0);                                          // DESTROYSTATE
  c.I(0).I(0).I(-1).U8(0).U8(0).U8(2).U8(0).U8(0xFF).U8(0).U16(0);  // player settings
  // The play control is 1 in the template, so a new instance starts its sound on its first tick
  // without being told to.
  c.I(0).I(1);                                                     // sampleselect, playcontrol
  c.U8(0).U8(0).U16(0).I(0).I(4096);                               // pitch input
  c.U8(2).U8(0).U16(0).I(0).I(32767);                              // volume input
  // The middle operand is a placeholder: the program writes rpm there each tick, and 1.0 x rpm x 2
  // becomes the pitch.
  c.F(1.0f).I(0).I(2);                                             // SCALE2
  // The 1000 is the upper limit of what is passed on, which is why member data of 5000 arrives in
  // the registry as 1000.
  c.I(0).I(0).I(0).I(1000).I(-1).I(0);                             // SetGlobalVariable "speed" from class data
  c.I(0).I(0).U8(0).U8(0).U16(0).I(0);                             // CallFunction "honk"
  m.components = c.b;
  m.destroyState = L::kDestroy;
  m.players = {L::kPlayer};
  // These words hold nothing usable in the file. The fix-ups fill in the registry handles for
  // "speed" and "honk" when the bank is added, and the next line does the same for the address of
  // blob 0 in the player.
  m.handles = {{L::kSetSpeed, 0, "speed"}, {L::kCall, 2, "honk"}};
  m.addresses = {{L::kPlayer + 4, 0}};
  // The layout can only be asked for once the globals, the flags and the components are set, since
  // the offsets used below come out of them.
  const W::ModuleLayout l = W::LayoutModule(m);
  const std::uint32_t k = l.components;
  // The steps run in this order on each tick. Registry values are fetched before the routines that
  // use them, so a new rpm goes through the scale into the player within one tick. The destroy
  // step stands last, after the others have used the instance.
  m.program = {
      {M::kUpdateClassDestructor, l.destructorState, k + L::kDestroy + M::kDestroyTriggered},
      {M::kUpdateGlobalVariable, l.globalStates[0], k + L::kScale + 4},
      {M::kScale2, k + L::kScale, k + L::kPlayer + 28 + 8},
      {M::kPlayer, k + L::kPlayer},
      {M::kUpdateClassData, l.classDataState, k + L::kSetSpeed + 20},
      {M::kSetGlobalVariable, k + L::kSetSpeed},
      {M::kCallFunction, k + L::kCall},
      {M::kUpdateDestroy, k + L::kDestroy},
  };
  return m;
}

std::vector<std::uint8_t> EngineBank() {
  // The loop covers all 3200 samples, so the voice never ends by itself. When a test finds it
  // gone, the module has stopped it.
  W::SoundTimbreDesc t;
  t.channels = {Tone(110, 3200)};
  t.loopStart = 0;
  t.loopEnd = 3199;
  t.rendermode = 0x0004;
  W::SoundBankDesc sfx;
  sfx.patches = {{{t}}};
  W::ModuleBankDesc bank;
  bank.modules = {EngineModule()};
  // The group names patch 0 of the embedded bank below, and the player reaches it through the
  // module's address fix-up to blob 0.
  bank.blobs = {W::SampleGroup({0})};
  bank.sfxBank = W::WriteSoundBank(sfx);
  return W::WriteModuleBank(bank);
}

class ModuleBankTest : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Snd::System::VectorToUlboMutex();
    Install();
    Ulbo::System::SetAllocator(&allocator_);
    Ulbo::System::Init();
    table_ = W::WriteInterfaceTable(EngineTable());
    // The table must be in the registry before the SetFast calls below, which look up their names
    // in it.
    ASSERT_EQ(Ulbo::System::Subscribe(table_.data()), 0);
    // An id is the name, the checksum of its table's name and the checksum of its own name. All
    // four belong to the table "sample".
    const Ulbo::InterfaceId engine{"engine", W::InterfaceChecksum("sample"), W::InterfaceChecksum("engine")};
    const Ulbo::InterfaceId rpm{"rpm", W::InterfaceChecksum("sample"), W::InterfaceChecksum("rpm")};
    const Ulbo::InterfaceId speed{"speed", W::InterfaceChecksum("sample"), W::InterfaceChecksum("speed")};
    const Ulbo::InterfaceId honk{"honk", W::InterfaceChecksum("sample"), W::InterfaceChecksum("honk")};
    ASSERT_EQ(engine_.SetFast(&engine), 0);
    ASSERT_EQ(rpm_.SetFast(&rpm), 0);
    ASSERT_EQ(speed_.SetFast(&speed), 0);
    ASSERT_EQ(honk_.SetFast(&honk), 0);
  }
  void TearDown() override {
    // Order matters: the banks go first, while the registry their instances are clients of still
    // stands, then the table, then the sound library, and the registry itself last.
    SNDOVRSI_restore();
    Ulbo::System::Unsubscribe(table_.data());
    SoundFixture::TearDown();
    Ulbo::System::Restore();
  }

  // The three allocation callbacks pick where the resident part lives: in the loaded block itself,
  // in a fresh block of just that size, or nowhere, which makes the add fail.
  static void* InPlace(void* block, std::int32_t, std::int32_t) { return block; }
  static void* Copy(void*, std::int32_t resident, std::int32_t) {
    return ArenaBlock(static_cast<std::size_t>(resident));
  }
  static void* NoMemory(void*, std::int32_t, std::int32_t) { return nullptr; }

  std::int32_t Add(const std::vector<std::uint8_t>& bytes, SNDOVRSALLOCFN allocate = Copy) {
    // Each add gets its own copy of the bytes, as adding a bank writes handles and addresses into
    // it. The caller's vector can be used again.
    void* block = ArenaCopy(bytes);
    return SNDOVRS_addmodulebank(block, nullptr, 0, allocate);
  }

  static void Tick() {
    // One update of all modules, standing for 20 ms, run under the library lock and called by hand
    // so that the tests decide when time passes.
    SNDSYS_entercritical();
    SNDOVRSI_timerupdate(nullptr);
    SNDSYS_leavecritical();
  }

  // The voice the engine's player started (-1 for none).
  static std::int32_t EngineVoice() {
    // A voice counts as taken only with a status and a handle of 0 or more. The first one found is
    // returned, so this suits tests with a single engine.
    for (std::int32_t v = 0; v < sndgs.voicestotal; ++v)
      if (sndgs.chan[v].status != 0 && sndgs.chan[v].handle >= 0) return v;
    return -1;
  }

  void SetRpm(std::int32_t rpm) {
    Ulbo::Parameter p = Ulbo::FromInt(rpm);
    Ulbo::GlobalVariable::SetFast(&rpm_, &p);
  }

  struct Counting : KZ::Allocator::IAllocator {
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes are rounded up
    // to 32.
    void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::aligned_alloc(16, (size + 15) & ~std::size_t{15}); }
    void Free(void* p, std::size_t) override { std::free(p); }
    // The fixture owns this object, so the counts are constant and a release never deletes it.
    int AddRef() override { return 1; }
    int Release() override { return 1; }
  } allocator_;
  // Unsubscribe is given the same address as Subscribe, so this vector must not be changed between
  // SetUp and TearDown.
  std::vector<std::uint8_t> table_;
  Ulbo::ClassHandle engine_;
  Ulbo::GlobalVariableHandle rpm_, speed_;
  Ulbo::FunctionHandle honk_;
};

TEST_F(ModuleBankTest, AnInstanceFollowsTheGlobalAndItsMemberDataAndGoesWithItsBank) {
  const std::int32_t bank = Add(EngineBank());
  ASSERT_GE(bank, 1);
  EXPECT_TRUE(SNDOVRS_timerregistered());
  Ulbo::Parameter data[1] = {Ulbo::FromInt(300)};
  Ulbo::Class* car = nullptr;
  ASSERT_EQ(Ulbo::Class::CreateInstance(&engine_, data, &car), 0);
  EXPECT_EQ(SNDOVRS_numinstances(), 1);
  int refs = 0;
  car->GetRefCount(&refs);
  EXPECT_EQ(refs, 3);  // the creator, the destructor client, the member-data client
  // Creating the instance only sets it up; its program first runs, and the sound first starts, on
  // this tick.
  Tick();
  const std::int32_t voice = EngineVoice();
  ASSERT_GE(voice, 0);
  EXPECT_EQ(sndgs.chan[voice].progpitch, 4096);  // rpm 2048 x 2 at play
  // The member data went to the registry's "speed" through the module.
  Ulbo::Parameter speed{};
  struct Seen {
    static void Fn(Ulbo::Parameter* p, void* d) { *static_cast<Ulbo::Parameter*>(d) = *p; }
  };
  Ulbo::FunctionClient watch{{}, Seen::Fn, &speed};
  // Subscribing delivers the current value at once, so speed can be read on the next line without
  // a tick.
  Ulbo::GlobalVariable::SubscribeFast(&speed_, &watch);
  EXPECT_EQ(Ulbo::ToInt(speed), 300);
  SetRpm(3072);
  Tick();
  // The running voice is re-pitched to 3072 x 2 = 6144, not restarted.
  EXPECT_EQ(sndgs.chan[voice].finalpitch, 6144);
  SetRpm(3072);
  data[0] = Ulbo::FromInt(5000);
  car->SetMemberData(data);
  Tick();
  EXPECT_EQ(Ulbo::ToInt(speed), 1000);  // clamped to the state's range
  // The client and the value it writes to are locals, so it has to leave the registry before the
  // test returns.
  Ulbo::GlobalVariable::UnsubscribeFast(&speed_, &watch);

  // Removing the bank destroys the instance and stops its sound.
  EXPECT_EQ(SNDOVRS_removemodulebank(bank), 0);
  EXPECT_EQ(SNDOVRS_numinstances(), 0);
  EXPECT_FALSE(SNDOVRS_timerregistered());
  EXPECT_LT(EngineVoice(), 0);
  car->GetRefCount(&refs);
  // The module's two clients have let go, and only the creator's own reference is left for
  // car->Release() to drop.
  EXPECT_EQ(refs, 1);
  car->Release();
  EXPECT_EQ(SNDOVRS_removemodulebank(bank), SNDERR_INVALIDHANDLE);
}

TEST_F(ModuleBankTest, ReleasingTheClassInstanceDestroysTheModuleInstanceOnItsNextTick) {
  ASSERT_GE(Add(EngineBank()), 1);
  Ulbo::Class* car = nullptr;
  ASSERT_EQ(Ulbo::Class::CreateInstance(&engine_, nullptr, &car), 0);
  Tick();
  ASSERT_GE(EngineVoice(), 0);
  car->Release();  // the notice reaches the module; the class instance lives on its clients
  EXPECT_EQ(SNDOVRS_numinstances(), 1);
  // One tick is enough: the first step of the program passes the notice to the destroy state, and
  // the last step acts on it in the same tick.
  Tick();
  EXPECT_EQ(SNDOVRS_numinstances(), 0);
  EXPECT_LT(EngineVoice(), 0);
}

// A player whose control (0 stop, 1 play, 2 pause) is the class's member data.
std::vector<std::uint8_t> ControlledPlayerBank() {
  W::ModuleDesc m = EngineModule();
  m.destructorPresent = false;
  // With no global and no scale step, the pitch stays at the 4096 of the template. The lists are
  // emptied before the layout is asked for, because they move its offsets.
  m.globals.clear();
  m.handles.clear();
  const W::ModuleLayout l = W::LayoutModule(m);
  const std::uint32_t k = l.components;
  // The class data goes straight into the player's play control, so SetMemberData works as the
  // remote control of the sound.
  m.program = {
      {M::kUpdateClassData, l.classDataState, k + EngineLayout::kPlayer + M::kPlayerPlayControl},
      {M::kPlayer, k + EngineLayout::kPlayer},
  };
  W::SoundTimbreDesc t;
  t.channels = {Tone(110, 3200)};
  t.loopStart = 0;
  t.loopEnd = 3199;
  t.rendermode = 0x0004;
  W::SoundBankDesc sfx;
  sfx.patches = {{{t}}};
  W::ModuleBankDesc bank;
  bank.modules = {m};
  bank.blobs = {W::SampleGroup({0})};
  bank.sfxBank = W::WriteSoundBank(sfx);
  return W::WriteModuleBank(bank);
}

TEST_F(ModuleBankTest, APlayerPlaysOncePausesResumesAndStops) {
  ASSERT_GE(Add(ControlledPlayerBank()), 1);
  Ulbo::Parameter control[1] = {Ulbo::FromInt(1)};
  Ulbo::Class* car = nullptr;
  ASSERT_EQ(Ulbo::Class::CreateInstance(&engine_, control, &car), 0);
  Tick();
  const std::int32_t voice = EngineVoice();
  ASSERT_GE(voice, 0);
  const std::int32_t handle = sndgs.chan[voice].handle;
  Tick();
  Tick();
  EXPECT_EQ(EngineVoice(), voice);  // held at 1: the one sound plays on
  EXPECT_EQ(sndgs.chan[voice].handle, handle);
  control[0] = Ulbo::FromInt(2);
  car->SetMemberData(control);
  Tick();
  // Pausing keeps the voice and its handle and only takes volume and pitch to 0. That is why going
  // back to 1 carries on the same sound.
  EXPECT_EQ(sndgs.chan[voice].programmedVol, 0.0f);
  EXPECT_EQ(sndgs.chan[voice].progpitch, 0);
  control[0] = Ulbo::FromInt(1);
  car->SetMemberData(control);
  Tick();
  EXPECT_EQ(sndgs.chan[voice].handle, handle);  // resumed, not restarted
  EXPECT_EQ(sndgs.chan[voice].finalpitch, 4096);
  EXPECT_EQ(sndgs.chan[voice].programmedVol, 1.0f);
  control[0] = Ulbo::FromInt(7);  // clamped to pause
  car->SetMemberData(control);
  Tick();
  EXPECT_EQ(sndgs.chan[voice].programmedVol, 0.0f);
  control[0] = Ulbo::FromInt(0);
  car->SetMemberData(control);
  Tick();
  // Stopping, unlike pausing, gives the voice up, so the 1 that follows has to start a new sound.
  EXPECT_LT(EngineVoice(), 0);
  control[0] = Ulbo::FromInt(1);
  car->SetMemberData(control);
  Tick();
  EXPECT_GE(EngineVoice(), 0);  // a new play after a stop
  car->Release();
}

// A car engine's module written from its description line: it reads the
// game's seven engine parameters as class data, plays only while startStop
// is 1, takes its pitch from the speed and its level from vol and load.
std::vector<std::uint8_t> CarEngineBank() {
  W::ModuleDescription desc;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return the bank.
  EXPECT_TRUE(W::ParseModuleDescription("table sample\nclass engine\nengine engine 0 0.5 0.025 max 1\n", &desc, &error))
      << error;
  W::SoundTimbreDesc t;
  t.channels = {Tone(110, 3200)};
  t.loopStart = 0;
  t.loopEnd = 3199;
  t.rendermode = 0x0004;
  W::SoundBankDesc sfx;
  sfx.patches = {{{t}}};
  // The description yields only the module side. The sound bank its patch 0 refers to is added
  // here before writing.
  desc.bank.sfxBank = W::WriteSoundBank(sfx);
  return W::WriteModuleBank(desc.bank);
}

TEST_F(ModuleBankTest, ACarEngineFollowsItsParameterBlock) {
  ASSERT_GE(Add(CarEngineBank()), 1);
  // startStop, autoType, speed, load, skidEnergy, rollDelta, vol
  Ulbo::Parameter p[W::kCarEngineValues] = {};
  auto set = [&](std::int32_t startStop, std::int32_t speed, std::int32_t load, std::int32_t vol) {
    // autoType, skidEnergy and rollDelta are the same non-zero values in every call, so a change
    // in the sound comes from the four arguments alone.
    const std::int32_t v[W::kCarEngineValues] = {startStop, 2, speed, load, 9000, 300, vol};
    for (int i = 0; i < W::kCarEngineValues; ++i) p[i] = Ulbo::FromInt(v[i]);
  };
  set(0, 0, 0, 32767);
  Ulbo::Class* car = nullptr;
  ASSERT_EQ(Ulbo::Class::CreateInstance(&engine_, p, &car), 0);
  Tick();
  Tick();
  EXPECT_LT(EngineVoice(), 0) << "an engine that is off is silent, though its instance lives";

  set(1, 0, 0, 32767);
  car->SetMemberData(p);
  Tick();
  const std::int32_t voice = EngineVoice();
  ASSERT_GE(voice, 0) << "startStop 1 starts the engine";
  const std::int32_t handle = sndgs.chan[voice].handle;
  // A pitch of 4096 plays the loop as recorded, so a base of 0.5 at speed 0 gives 2048.
  EXPECT_EQ(sndgs.chan[voice].progpitch, 2048) << "idle at half the loop's pitch";
  // A voice starts at a level in steps of 1/127.
  EXPECT_NEAR(sndgs.chan[voice].programmedVol, 0.5f, 1.0f / 127.0f) << "coasting: half of vol";

  set(1, 40, 32767, 32767);
  car->SetMemberData(p);
  Tick();
  EXPECT_EQ(sndgs.chan[voice].handle, handle) << "re-pitched, not restarted";
  EXPECT_EQ(sndgs.chan[voice].finalpitch, 2048 + 4096) << "0.5 + 40 mph x 0.025";
  EXPECT_NEAR(sndgs.chan[voice].programmedVol, 1.0f, 1e-3f) << "full load: all of vol";

  set(1, 40, 32767, 8192);  // the mix turned down
  car->SetMemberData(p);
  Tick();
  // 8192 of 32767 is a quarter, and at full load the level is exactly the share that vol gives.
  EXPECT_NEAR(sndgs.chan[voice].programmedVol, 0.25f, 1e-3f);

  set(0, 0, 0, 8192);  // given back: the game pushes startStop 0
  car->SetMemberData(p);
  Tick();
  EXPECT_LT(EngineVoice(), 0) << "startStop 0 stops the engine";
  set(1, 10, 0, 32767);
  car->SetMemberData(p);
  Tick();
  const std::int32_t again = EngineVoice();
  ASSERT_GE(again, 0) << "the next car to hold it starts it again";
  // 0.5 + 10 x 0.025 = 0.75, or 3072. A new play takes its pitch from the current speed, not from
  // the one before the stop.
  EXPECT_EQ(sndgs.chan[again].progpitch, 2048 + 1024);
  car->Release();
  Tick();
  EXPECT_EQ(SNDOVRS_numinstances(), 0);
  EXPECT_LT(EngineVoice(), 0);
}

// The description's engine line refuses what it cannot build.
TEST(ModuleDescription, EngineLinesNeedTheirNumbers) {
  // In turn: a patch that is no number, a missing third number, a negative limit, and an unknown
  // word where "max" belongs.
  const char* bad[] = {"engine engine x 0.5 0.025\n", "engine engine 0 0.5\n", "engine engine 0 0.5 0.025 max -1\n",
                       "engine engine 0 0.5 0.025 most 2\n"};
  for (const char* line : bad) {
    W::ModuleDescription desc;
    std::string error;
    EXPECT_FALSE(W::ParseModuleDescription(std::string("table t\nclass engine\n") + line, &desc, &error)) << line;
    // The engine line is the third of the text, after the table and class lines, and the error has
    // to name it.
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  }
}

TEST_F(ModuleBankTest, TheInstanceLimitLeavesFurtherClassInstancesWithoutModules) {
  ASSERT_GE(Add(EngineBank()), 1);
  Ulbo::Class* cars[3] = {};
  // All three creations succeed: running out of module instances is no error for the class
  // instance.
  for (Ulbo::Class*& c : cars) ASSERT_EQ(Ulbo::Class::CreateInstance(&engine_, nullptr, &c), 0);
  EXPECT_EQ(SNDOVRS_numinstances(), 2);
  int refs = 0;
  cars[2]->GetRefCount(&refs);
  // The third has the creator's reference only, since no module became its client.
  EXPECT_EQ(refs, 1);
  for (Ulbo::Class* c : cars) c->Release();
}

TEST_F(ModuleBankTest, HandlesCountEveryAddAndTheTimerFollowsTheBanks) {
  const std::vector<std::uint8_t> bytes = EngineBank();
  const std::int32_t first = Add(bytes);
  ASSERT_GE(first, 1);
  // This add fails but still uses up a handle number, so the next one is first + 2 while only two
  // banks are counted.
  EXPECT_EQ(Add(bytes, NoMemory), SNDERR_GENERAL);
  const std::int32_t third = Add(bytes, InPlace);
  EXPECT_EQ(third, first + 2);
  EXPECT_EQ(SNDOVRS_numbanks(), 2);
  EXPECT_EQ(SNDOVRS_removemodulebank(first), 0);
  // The timer is shared by the banks and stays registered until the last one goes.
  EXPECT_TRUE(SNDOVRS_timerregistered());
  EXPECT_EQ(SNDOVRS_removemodulebank(third), 0);
  EXPECT_FALSE(SNDOVRS_timerregistered());
  // Numbers are not given out again after a removal, so an old handle cannot come to mean a newer
  // bank.
  EXPECT_GE(Add(bytes), third + 1);
  EXPECT_TRUE(SNDOVRS_timerregistered());
}

TEST_F(ModuleBankTest, ABankResolvedInPlaceKeepsItsEmbeddedBankWhereItIs) {
  const std::vector<std::uint8_t> bytes = EngineBank();
  auto* block = static_cast<std::uint8_t*>(ArenaCopy(bytes));
  const std::int32_t handle = SNDOVRS_addmodulebank(block, "engine.snd", 128, InPlace);
  ASSERT_GE(handle, 1);
  // The offset is read from the untouched bytes; the block itself has been written to by the add.
  const std::uint32_t sfxOffset = static_cast<std::uint32_t>(Be32(bytes, M::kSfxBankOffset));
  const std::int32_t sfx = Be32(std::vector<std::uint8_t>(block, block + M::kHeadBytes), M::kSfxHandleOffset);
  ASSERT_GE(sfx, 0);
  // The embedded bank is used where it lies in the block, not copied, so the block has to stay in
  // place as long as the bank is in use.
  EXPECT_EQ(sndgs.banklist[sfx].phdr, block + sfxOffset);
  EXPECT_EQ(Be32(std::vector<std::uint8_t>(block, block + M::kHeadBytes), M::kBankHandleOffset), handle);
}

TEST_F(ModuleBankTest, DamagedBanksAreRefusedWholeWithNothingAdded) {
  const std::vector<std::uint8_t> good = EngineBank();
  const std::uint32_t module = M::kHeadBytes;
  // The places to damage are read out of the good bank, so the cases stay valid when the writer
  // changes its layout.
  const std::uint32_t code = static_cast<std::uint32_t>(Be32(good, module + M::kModuleCode));
  const std::uint32_t funcs = static_cast<std::uint32_t>(Be32(good, M::kFuncFixupOffset));
  const std::uint32_t statics = static_cast<std::uint32_t>(Be32(good, M::kStaticFixupOffset));
  const std::uint32_t refs = static_cast<std::uint32_t>(Be32(good, M::kInterfaceFixupOffset));
  const std::uint32_t resident = static_cast<std::uint32_t>(Be32(good, M::kResidentSizeOffset));
  const std::uint32_t sfx = static_cast<std::uint32_t>(Be32(good, M::kSfxBankOffset));
  struct Case {
    const char* what;
    // An absolute position in the file and the big-endian word written there.
    std::uint32_t at;
    std::uint32_t value;
    bool added = true;  // false: only a caller knowing the size can tell
  };
  // Values that share a word with something else keep the other half: for routine 40 the upper 16
  // bits become 0x28 and the lower 16 are taken over from the good bank.
  const Case cases[] = {
      {"a total size past the block", M::kTotalSizeOffset, static_cast<std::uint32_t>(good.size() + 4), false},
      {"a resident part past the bank", M::kResidentSizeOffset, static_cast<std::uint32_t>(good.size() + 4)},
      {"more modules than fit", M::kNumModulesOffset - 2, 40},
      {"routine 40", code + 8 + 4, 0x00280000 | static_cast<std::uint32_t>(Be32(good, code + 12) & 0xFFFF)},
      {"console machine code", code, 0x9421FFF0},
      {"a template past the resident part", module + M::kModuleData, resident},
      {"an instance too small for its registry states", module + M::kModuleDataSize, 40},
      {"a destroy state outside the instance", module + M::kModuleDestroyOffset, 4000},
      {"a player state outside the instance", module + M::kModuleBytes, 4000},
      {"a state offset outside the instance", code + 8, 0x0000FFF0},
      {"a function fix-up outside the bank", funcs + 4, 0x7FFFFFF0},
      {"a function fix-up naming the program's tag", funcs + 4, code},
      {"a static-data fix-up outside the bank", statics + 4, resident},
      {"a static-data word pointing outside", static_cast<std::uint32_t>(Be32(good, statics + 4)), 0x00100000},
      {"an interface handle outside the bank", refs + 4, resident},
      {"an interface id outside the block", refs + 8, 0x7FFFFF00},
      {"too many interface fix-ups", refs, 1000000},
      {"an embedded bank outside the block", M::kSfxBankOffset, static_cast<std::uint32_t>(good.size())},
      {"too little room for the embedded bank", M::kSfxBankSizeOffset, 64},
      // Only the embedded bank's head is kept: its samples must lie inside it.
      {"embedded samples past the head that is kept", sfx + 12, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    // The module count is only two bytes wide. Writing a whole word would also overwrite the two
    // bytes before it.
    if (std::strcmp(c.what, "more modules than fit") == 0) {
      bytes[M::kNumModulesOffset] = 0;
      bytes[M::kNumModulesOffset + 1] = 40;
    } else {
      W::PutBe32(bytes, c.at, c.value);
    }
    char message[200] = {};
    EXPECT_FALSE(SNDOVRS_validatemodulebank(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message,
                                            sizeof message))
        << c.what;
    // The add call is not told how long the block is, so a total size past its end cannot be tried
    // there; only the validator gets the length.
    if (!c.added) continue;
    const std::int32_t banksBefore = SNDOVRS_numbanks();
    // A refusal has to come before anything is registered: the number of banks stays the same and
    // no timer is left behind.
    EXPECT_EQ(Add(bytes), SNDERR_INVALIDHANDLE) << c.what << ": " << message;
    EXPECT_EQ(SNDOVRS_numbanks(), banksBefore) << c.what;
    EXPECT_FALSE(SNDOVRS_timerregistered()) << c.what;
  }
  // The handle counter did not move for refused banks.
  EXPECT_GE(Add(good), 1);
}

TEST_F(ModuleBankTest, AMachineCodeBankIsRefusedWithAClearMessage) {
  W::ModuleBankDesc d;
  d.modules = {EngineModule()};
  d.blobs = {W::SampleGroup({0})};
  d.machineCode = true;
  const std::vector<std::uint8_t> bytes = W::WriteModuleBank(d);
  char message[200] = {};
  EXPECT_FALSE(SNDOVRS_validatemodulebank(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message));
  // The text is checked as well, so that the refusal names the machine code and not some other
  // fault found earlier.
  EXPECT_NE(std::string(message).find("console machine code is not run"), std::string::npos) << message;
}

}  // namespace
}  // namespace sound_test

namespace sound_test {
namespace {

// Module banks carry their own patches: a detune of many octaves (a bank's
// data) gives the top pitch rather than overflowing on its way there.
TEST(ModuleBankPatches, DetunesOfManyOctavesGiveTheTopPitch) {
  // 1200 cents are an octave, so 4096 doubles to 8192. Forty octaves would be 2 to the power of
  // 52, far more than 32 bits hold, and the result stops at 0xFFFF.
  EXPECT_EQ(iSNDdetunetolinear(1200), 8192);
  EXPECT_EQ(iSNDdetunetolinear(1200 * 40), 0xFFFF);
  EXPECT_EQ(iSNDdetunetolinear(0x7FFFFFFF), 0xFFFF);
}

}  // namespace
}  // namespace sound_test

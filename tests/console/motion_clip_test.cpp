// Motion clips: the file's reader against its writer, `clip` lines of the
// input script and the window's clip keys.
#include "console/motion_clip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/host.h"
#include "console/input_script.h"
#include "console/os.h"
#include "console/wpad.h"
#include "writers/motion_clip_writer.h"
#if CONSOLE_HAVE_WINDOW
#include "../../console/window/input_map.h"
#include "../../console/window/window.h"
#endif

namespace {

using console::host::MotionClip;
using console::host::MotionSample;
using quillmoor::writers::SynthesizeMotionClip;
using quillmoor::writers::WriteMotionClip;

// Field numbers in the scripts become clock times through this factor: a line at `@10` is due at
// 10 * kField.
constexpr s64 kField = 1013513;

// Sample i is {i, -i, 100} for the remote and {10 * i, 0, 100 - i} for the nunchuk, so one x value
// is enough to tell which sample is showing. Sample 4 is {4, -4, 100} and {40, 0, 96}. The casts
// to s16 hold for 10 * i up to i = 3276; longer ramps would need another pattern.
MotionClip Ramp(int count, u32 period = console::host::kMotionClipFramePeriod) {
  MotionClip clip;
  clip.period = period;
  for (int i = 0; i < count; ++i)
    clip.samples.push_back(MotionSample{{static_cast<s16>(i), static_cast<s16>(-i), 100},
                                        {static_cast<s16>(10 * i), 0, static_cast<s16>(100 - i)}});
  return clip;
}

// Binary mode keeps the bytes exactly as given, and an existing file of that name is replaced.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(MotionClipFile, WrittenClipsReadBack) {
  const MotionClip clip = Ramp(5, 123456);
  const std::vector<std::uint8_t> bytes = WriteMotionClip(clip);
  // The size has to come out exact, with no padding between samples and nothing after the last
  // one.
  ASSERT_EQ(console::host::kMotionClipHeaderSize + 5 * console::host::kMotionClipSampleSize, bytes.size());
  MotionClip read;
  std::string error;
  ASSERT_TRUE(console::host::ReadMotionClip(bytes.data(), bytes.size(), &read, &error)) << error;
  EXPECT_EQ(123456u, read.period);
  ASSERT_EQ(5u, read.samples.size());
  // The last sample is the one checked because a wrong sample stride would show most there, and -4
  // also shows that the sign survives the trip.
  EXPECT_EQ(-4, read.samples[4].remote[1]);
  EXPECT_EQ(40, read.samples[4].nunchuk[0]);
  EXPECT_EQ(96, read.samples[4].nunchuk[2]);
}

// Each case makes one change to a good three-sample clip. The reader must refuse it with a message
// that names the cause and must leave the caller's clip alone.
TEST(MotionClipFile, DamagedClipsAreRefused) {
  const std::vector<std::uint8_t> good = WriteMotionClip(Ramp(3));
  struct Case {
    const char* name;
    size_t offset;  // byte to change, or the size to cut to when `cut`
    std::uint8_t value;
    bool cut;
    const char* message;
  };
  // The cuts tell two checks apart: 15 bytes do not hold a whole header, while good.size() - 1
  // keeps the header and loses just the last byte of the third sample. The other cases keep the
  // size and change a single byte, so the message has to come from that field's own check.
  const Case cases[] = {
      {"empty", 0, 0, true, "too short"},
      {"header cut", 15, 0, true, "too short"},
      {"last sample cut", good.size() - 1, 0, true, "bytes of samples"},
      {"magic", 0, 'X', false, "not a motion clip"},
      {"version 0", 4, 0, false, "unsupported motion clip version 0"},
      {"version 2", 4, 2, false, "unsupported motion clip version 2"},
      {"reserved", 7, 1, false, "reserved"},
      {"period too long", 11, 0x7F, false, "sample period"},
      {"count past the bytes", 13, 1, false, "bytes of samples"},
      {"acceleration out of range", 17, 0x7F, false, "sample 0 has an acceleration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one case's damage out of the next.
    std::vector<std::uint8_t> bytes = good;
    if (c.cut)
      bytes.resize(c.offset);
    else
      bytes[c.offset] = c.value;
    MotionClip read;
    // A value that is in none of the files, so a reader that stored the period before it finished
    // checking would be caught below.
    read.period = 77;
    std::string error;
    EXPECT_FALSE(console::host::ReadMotionClip(bytes.data(), bytes.size(), &read, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    EXPECT_EQ(77u, read.period);  // a refused clip changes nothing
  }
  // A clip without samples can be written, but the reader does not take it back.
  std::vector<std::uint8_t> zero = WriteMotionClip(MotionClip{});
  MotionClip read;
  std::string error;
  EXPECT_FALSE(console::host::ReadMotionClip(zero.data(), zero.size(), &read, &error));
  // The byte count must match the sample count exactly; one byte too many is refused just like one
  // too few.
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(console::host::ReadMotionClip(trailing.data(), trailing.size(), &read, &error));
}

TEST(MotionClipFile, EveryProfileStartsAndEndsAtRest) {
  // The kinds come from the writer's own list, so a profile added there is checked here with no
  // change to this test.
  for (const std::string& kind : quillmoor::writers::MotionClipKinds()) {
    SCOPED_TRACE(kind);
    MotionClip clip;
    ASSERT_TRUE(SynthesizeMotionClip(kind, &clip));
    // Thirty samples also keep the n - 10 index below within the vector.
    ASSERT_GE(clip.samples.size(), 30u);
    const MotionSample& first = clip.samples.front();
    EXPECT_EQ(WPAD_ACC_COUNTS_PER_G, first.remote[2]);
    EXPECT_EQ(WPAD_ACC_COUNTS_PER_G, first.nunchuk[2]);
    // The last samples repeat: the controller is still again.
    const size_t n = clip.samples.size();
    // Compares the two ends of the last ten samples, on the remote's axes.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(clip.samples[n - 1].remote[k], clip.samples[n - 10].remote[k]);
    // Counts the axes that differ between neighbouring samples, on either device. It starts at
    // sample 1 because each one is compared with the one before it.
    int moving = 0;
    for (size_t i = 1; i < n; ++i)
      for (int k = 0; k < 3; ++k)
        moving += clip.samples[i].remote[k] != clip.samples[i - 1].remote[k] ||
                  clip.samples[i].nunchuk[k] != clip.samples[i - 1].nunchuk[k];
    // `rest` must show no change at all, and any other kind at least one, so a profile that came
    // out flat by mistake fails here.
    EXPECT_EQ(kind == "rest", moving == 0);
    // Passing the reader means that the profile also stays within its limits for period and
    // acceleration.
    const std::vector<std::uint8_t> bytes = WriteMotionClip(clip);
    MotionClip read;
    std::string error;
    EXPECT_TRUE(console::host::ReadMotionClip(bytes.data(), bytes.size(), &read, &error)) << error;
  }
  MotionClip clip;
  EXPECT_FALSE(SynthesizeMotionClip("wave", &clip));
}

// Runs scripts against a virtual clock, so a test can stop at an exact moment between two samples.
// Remotes and clock mode are shared by the whole process, which is why they are reset both before
// and after each test.
class ClipScript : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::ResetRemotes();
    // A folder of each test's own: the tests run side by side.
    folder = ::testing::TempDir() + "clip_script_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
             "_" + std::to_string(getpid());
    // create_directories returns false for a folder that already exists, so a leftover one would
    // fail the assertion below.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    // With a period of two fields the samples fall at 0, 2, 4 and 6 fields after the clip's start,
    // which leaves a field in between where a script can place other events.
    WriteBytes(folder + "/ramp.qmclip", WriteMotionClip(Ramp(4, 2 * kField)));
  }
  void TearDown() override {
    console::host::ResetRemotes();
    console::host::SetClockMode(console::host::ClockMode::Real);
    std::filesystem::remove_all(folder);
  }
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the loader opens it. Loading from a file in `folder` lets the scripts name their clips
  // without a path.
  bool Load(const std::string& text, std::string* error) {
    std::ofstream(folder + "/script.input") << text;
    return console::host::LoadInputScriptFile(folder + "/script.input", error, 0);
  }
  // Moves the clock to an absolute time and reads channel 0. The clock is not turned back: a time
  // already passed returns the present state, so a test has to ask for its times in rising order.
  static console::host::RemoteInput At(s64 time) {
    const s64 now = OSGetTime();
    if (time > now) console::host::AdvanceClock(static_cast<u64>(time - now));
    return console::host::GetRemoteInput(0);
  }
  std::string folder;
};

TEST_F(ClipScript, AClipSetsBothAccelerationsOneSampleAPeriod) {
  std::string error;
  ASSERT_TRUE(Load("input-script 1\n@0 connect 0 nunchuk\n@10 clip 0 ramp.qmclip\n@13 nunaccel 0 5 5 5\n", &error))
      << error;
  // At rest z reads 100, and Ramp keeps the remote's z at 100 too, so x is the axis that shows
  // whether the clip has begun.
  EXPECT_EQ(100, At(9 * kField).acc[2]);  // before the clip: at rest
  EXPECT_EQ(0, At(9 * kField).acc[0]);
  struct Step {
    s64 field;
    s16 remoteX;
    s16 nunchukX;
  };
  // The samples fall on fields 10, 12, 14 and 16, so field 11 still shows sample 0. The `nunaccel`
  // at 13 changes the nunchuk alone: the remote stays at 1 while the nunchuk reads 5, until sample
  // 2 at field 14 sets it to 20.
  const Step steps[] = {
      {10, 0, 0}, {11, 0, 0}, {12, 1, 10},
      {13, 1, 5},  // an event between samples applies
      {14, 2, 20}, {16, 3, 30}, {30, 3, 30},  // after the last sample the last values stay
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.field);
    // The 1000 ticks put the reading just after the events of that field and far short of the next
    // one.
    const console::host::RemoteInput in = At(s.field * kField + 1000);
    EXPECT_EQ(s.remoteX, in.acc[0]);
    EXPECT_EQ(-s.remoteX, in.acc[1]);
    EXPECT_EQ(s.nunchukX, in.fsAcc[0]);
  }
  EXPECT_TRUE(console::host::InputScriptFinished());
}

// Had the first clip gone on, x would read 1 at field 12 and 2 at field 14. The clip from field 20
// reaches sample 1 at 22 and would show 2 at 25, but the one from 23 has replaced it and is at its
// own sample 1 there.
TEST_F(ClipScript, ALaterClipOrADisconnectionEndsIt) {
  std::string error;
  ASSERT_TRUE(Load("input-script 1\n@0 connect 0\n@10 clip 0 ramp.qmclip\n@12 connect 0\n"
                   "@20 clip 0 ramp.qmclip\n@23 clip 0 ramp.qmclip\n",
                   &error))
      << error;
  EXPECT_EQ(0, At(12 * kField + 1000).acc[0]);  // the connection started afresh
  EXPECT_EQ(0, At(14 * kField + 1000).acc[0]);
  EXPECT_EQ(1, At(22 * kField + 1000).acc[0]);
  EXPECT_EQ(0, At(23 * kField + 1000).acc[0]);  // the later clip starts from its first sample
  EXPECT_EQ(1, At(25 * kField + 1000).acc[0]);
  // The last line has run by now, but its clip still has samples due at fields 27 and 29, and the
  // script counts as unfinished until they have played.
  EXPECT_FALSE(console::host::InputScriptFinished());
  EXPECT_EQ(3, At(30 * kField + 1000).acc[0]);
  EXPECT_TRUE(console::host::InputScriptFinished());
}

TEST_F(ClipScript, AMissingOrDamagedClipFailsTheLoadWithItsLine) {
  std::vector<std::uint8_t> damaged = WriteMotionClip(Ramp(2));
  damaged.pop_back();
  WriteBytes(folder + "/damaged.qmclip", damaged);
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"@5 clip 0 missing.qmclip", "line 3: clip: cannot open "},
      {"@5 clip 0 damaged.qmclip", "line 3: clip: "},
      {"@5 clip 0 /dev/zero", "line 3: clip: cannot open /dev/zero (not a file)"},  // would never end
      {"@5 clip 0", "line 3: 'clip' takes 2 arguments, got 1"},
      {"@5 clip 0 ramp.qmclip extra", "line 3: 'clip' takes 2 arguments, got 3"},
      {"@5 clip 4 ramp.qmclip", "line 3: channel must be 0 to 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    EXPECT_FALSE(Load(std::string("input-script 1\n@0 connect 0\n") + c.line + "\n", &error));
    // rfind with position 0 can match at the very start and nowhere else, so the error must begin
    // with the expected text.
    EXPECT_EQ(0u, error.rfind(c.message, 0)) << error;
  }
  // Text loads find relative clips in the folder they are given.
  std::string error;
  EXPECT_TRUE(console::host::LoadInputScriptText("input-script 1\n@0 clip 1 ramp.qmclip\n", &error, 0, folder))
      << error;
  EXPECT_FALSE(console::host::LoadInputScriptText("input-script 1\n@0 clip 1 ramp.qmclip\n", &error, 0,
                                                  folder + "/nowhere"));
}

#if CONSOLE_HAVE_WINDOW
TEST(WindowClips, KeysPlayClipsOnTheLiveRemote) {
  EXPECT_STREQ("jab", console::window::KeyClip(SDL_SCANCODE_F2));
  EXPECT_STREQ("tilt", console::window::KeyClip(SDL_SCANCODE_F7));
  EXPECT_EQ(nullptr, console::window::KeyClip(SDL_SCANCODE_F8));

  // Three samples of 1000 ticks each: sample 2 begins at 2000 and the clip is over at 3000.
  auto clip = std::make_shared<MotionClip>(Ramp(3, 1000));
  console::window::PlayClip(clip);
  console::host::RemoteInput scripted;
  const s64 start = 50000;
  // PlayClip is given no time. The first LiveInput call after it sets the clip's start, so the
  // times below count from 50000.
  console::host::RemoteInput in = console::window::LiveInput(0, start, scripted);
  EXPECT_TRUE(in.connected);  // a clip makes the keyboard's remote live
  EXPECT_EQ(0, in.acc[0]);
  EXPECT_EQ(1, console::window::LiveInput(0, start + 1500, scripted).acc[0]);
  EXPECT_EQ(20, console::window::LiveInput(0, start + 2000, scripted).fsAcc[0]);
  EXPECT_EQ(0, console::window::LiveInput(1, start + 1500, scripted).acc[0]);  // other channels untouched
  // Past its end the clip stops and the script's values come back.
  in = console::window::LiveInput(0, start + 3000, scripted);
  EXPECT_EQ(0, in.acc[0]);
  EXPECT_EQ(WPAD_ACC_COUNTS_PER_G, in.acc[2]);
  EXPECT_FALSE(console::window::LiveInput(0, start + 4000, scripted).connected);
}

// On SDL's dummy video driver: F2 plays jab.qmclip of the clip folder.
TEST(WindowClips, AClipKeyPlaysItsFile) {
  // SDL reads these variables when it starts its subsystems, so they must be set before the window
  // opens.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  console::host::ResetRemotes();
  const std::string folder = ::testing::TempDir() + "window_clips";
  ASSERT_EQ(0, std::system(("mkdir -p " + folder).c_str()));
  MotionClip clip = Ramp(3, 10 * WPAD_SAMPLE_PERIOD);
  // Ramp's first sample has x = 0, the same as a remote at rest. Adding 50 makes it visible that
  // the clip has started.
  for (MotionSample& s : clip.samples) s.remote[0] = static_cast<s16>(s.remote[0] + 50);
  WriteBytes(folder + "/jab.qmclip", WriteMotionClip(clip));
  console::window::WindowConfig config;
  config.clipFolder = folder;
  std::string error;
  ASSERT_TRUE(console::window::Open(config, &error)) << error;
  // A key press built by hand takes the same way as a real one: it goes into SDL's queue, and Sync
  // acts on it.
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_F2;
  ASSERT_EQ(1, SDL_PushEvent(&e));
  console::window::Sync();
  EXPECT_EQ(50, console::host::GetRemoteInput(0).acc[0]);
  console::host::AdvanceClock(10 * WPAD_SAMPLE_PERIOD);
  EXPECT_EQ(51, console::host::GetRemoteInput(0).acc[0]);
  // That makes 40 sample periods since the key press, and the clip lasts 3 * 10 = 30.
  console::host::AdvanceClock(30 * WPAD_SAMPLE_PERIOD);
  EXPECT_EQ(0, console::host::GetRemoteInput(0).acc[0]);  // played out
  console::window::Close();
  console::host::ResetRemotes();
  console::host::SetClockMode(console::host::ClockMode::Real);
}
#endif

}  // namespace

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/os.h"
#include "console/sc.h"

namespace {

using console::host::ConsoleSettings;

TEST(ConsoleSettings, DefaultsAreTheConsolesOwn) {
  const ConsoleSettings s;
  EXPECT_EQ(s.aspectRatio, SC_ASPECT_RATIO_4x3);
  EXPECT_EQ(s.language, SC_LANG_ENGLISH);
  EXPECT_EQ(s.sensorBar, SC_SENSOR_BAR_BOTTOM);
  EXPECT_EQ(s.tvFormat, 0u);
  EXPECT_EQ(s.soundMode, OS_SOUND_MODE_STEREO);
}

TEST(ConsoleSettings, EachSettingAndTheAnswerItGives) {
  struct Case {
    const char* key;
    const char* value;
    bool applies;
    u32 ConsoleSettings::*wide;
    u8 ConsoleSettings::*narrow;
    u32 expected;
  } cases[] = {
      {"aspect", "16:9", true, nullptr, &ConsoleSettings::aspectRatio, 1},
      {"aspect", "4:3", true, nullptr, &ConsoleSettings::aspectRatio, 0},
      {"aspect", "21:9", false, nullptr, &ConsoleSettings::aspectRatio, 0},
      {"language", "German", true, nullptr, &ConsoleSettings::language, 2},
      {"language", "nl", true, nullptr, &ConsoleSettings::language, 6},
      {"language", "0", true, nullptr, &ConsoleSettings::language, 0},
      {"language", "klingon", false, nullptr, &ConsoleSettings::language, 1},
      {"language", "10", false, nullptr, &ConsoleSettings::language, 1},
      {"sensorbar", "top", true, nullptr, &ConsoleSettings::sensorBar, 1},
      {"tv", "eurgb60", true, &ConsoleSettings::tvFormat, nullptr, 5},
      {"tv", "PAL", true, &ConsoleSettings::tvFormat, nullptr, 1},
      {"scan", "progressive", true, &ConsoleSettings::scanMode, nullptr, 2},
      {"sound", "mono", true, &ConsoleSettings::soundMode, nullptr, 0},
      {"volume", "11", false, &ConsoleSettings::soundMode, nullptr, 1},
  };
  for (const Case& c : cases) {
    ConsoleSettings s;
    EXPECT_EQ(console::host::ApplySetting(&s, c.key, c.value), c.applies) << c.key << "=" << c.value;
    const u32 got = c.wide ? s.*(c.wide) : s.*(c.narrow);
    EXPECT_EQ(got, c.expected) << c.key << "=" << c.value;
  }
}

TEST(ConsoleSettings, TextLinesApplyInOrderAndBadLinesAreSkipped) {
  ConsoleSettings s;
  console::host::ApplySettingsText(&s,
                                   "# console.conf\n"
                                   "aspect = 16:9\n"
                                   "language = french   # the player's choice\n"
                                   "nonsense\n"
                                   "language = spanish\n"
                                   "sound = loud\n",
                                   "test");
  EXPECT_EQ(s.aspectRatio, 1);
  EXPECT_EQ(s.language, SC_LANG_SPANISH);
  EXPECT_EQ(s.soundMode, OS_SOUND_MODE_STEREO);
}

TEST(ConsoleSettings, TheCallsAnswerWhatIsInForce) {
  ConsoleSettings s;
  s.aspectRatio = SC_ASPECT_RATIO_16x9;
  s.language = SC_LANG_ITALIAN;
  s.sensorBar = SC_SENSOR_BAR_TOP;
  s.soundMode = OS_SOUND_MODE_MONO;
  console::host::SetSettings(&s);
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_ITALIAN);
  EXPECT_EQ(SCGetSensorBarPosition(), SC_SENSOR_BAR_TOP);
  EXPECT_EQ(OSGetSoundMode(), OS_SOUND_MODE_MONO);
  const ConsoleSettings defaults;
  console::host::SetSettings(&defaults);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/locale/format_variables.h"
#include "foundation/locale/locale_manager_fixture.h"

namespace {

using namespace qmtest::locale;
using TULM::Locale::FormatVariables;

TEST(FormatVariables, DefinesReplacesAndRefusesASeventeenthName) {
  FormatVariables v;
  EXPECT_EQ(v.GetNumVariables(), 0);
  EXPECT_EQ(v.GetVariable('a'), nullptr);
  for (int i = 0; i < 16; ++i) {
    const std::string value(1, static_cast<char>('A' + i));
    EXPECT_STREQ(v.DefineVariable(static_cast<char>('a' + i), value.c_str()), value.c_str());
  }
  EXPECT_EQ(v.DefineVariable('z', "late"), nullptr);
  EXPECT_EQ(v.GetVariable('z'), nullptr);
  EXPECT_NE(v.DefineVariable('c', "again"), nullptr);  // a known name still takes a new value
  EXPECT_EQ(v.GetNumVariables(), 16);
  EXPECT_STREQ(v.GetVariable('c'), "again");

  const std::string longValue(300, 'x');
  EXPECT_EQ(std::string(v.DefineVariable('a', longValue.c_str())), std::string(255, 'x'));
  EXPECT_STREQ(v.DefineVariable('b', nullptr), "");
}

class FormatterTest : public LocaleManagerFixture {
 protected:
  void SetUp() override {
    LocaleManagerFixture::SetUp();
    Make();
    AddTable({
        {Id("GREETING"), {"Hi {n}", "Salut {n}", "Hallo {n}"}, {}},
        {Id("GREETING tail"), {"whole", "tout", "ganz"}, {}},
        {Id("NEST"), {"{v:inner}<{v}>", "", ""}, {}},
        {Id("SELF"), {"x{$SELF}", "", ""}, {}},
        {Id("PING"), {"p{$PONG}", "", ""}, {}},
        {Id("PONG"), {"q#40", "", ""}, {}},
        {12, {"ten and two", "douze", "zwoelf"}, {}},
        {40, {"{$PING}", "", ""}, {}},
        {41, {"a#41", "", ""}, {}},
        {42, {"#42#42#42#42#42#42#42#42-", "", ""}, {}},
        {0, {"zero", "", ""}, {}},
        {7, {"seven", "sept", "sieben"}, {}},
    });
  }
  std::string Format(const char* text) {
    String out("stale");
    manager->GetFormattedText(out, text);
    return out.c_str();
  }
};

TEST_F(FormatterTest, ExpandsTags) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"plain text", "plain text"},
      {"", ""},
      {"Hello {n:World}{n}!", "Hello World!"},
      {"{n:Ann}{$GREETING}", "Hi Ann"},
      {"{n:Ann}{$greeting}", "Hi Ann"},  // names hash without regard to case
      {"$GREETING tail", "whole"},       // a name runs to the end of its segment
      {"{$GREETING} tail", "Hi  tail"},
      {"#12 apples", "ten and two apples"},
      {"# 7|", "seven|"},   // white space before the number is accepted
      {"#x", "zerox"},      // no digits: id 0, scanning resumes after the '#'
      {"#99 gone", " gone"},  // a missing text is empty
      {"cost: $5", "cost: $5"},
      {"50$", "50$"},
      {"{q}", ""},  // undefined variable
      {"{}", ""},
      {"{abc}", "abc"},
      {"{a{b}c}", "ac"},
      {"{a:x}{b:{a}{a}}{b}{a}", "xxx"},
      {"{a:1}{a:2}{a}", "2"},
      {"{$NEST}{v}", "<inner>inner"},  // a nested text's variables stay visible
      {"a{b", "a{b"},              // an unclosed '{' is an ordinary character
      {"{x:1{y}", "{x:1"},
      {"{#7}", "seven"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(FormatterTest, StopsAtTheGivenEnd) {
  const char* text = "abc{$GREETING}#12";
  FormatVariables vars;
  vars.DefineVariable('n', "Bo");
  String out;
  manager->GetFormattedText(vars, out, text, text + 3);
  EXPECT_STREQ(out.c_str(), "abc");
  manager->GetFormattedText(vars, out, text, text + 14);
  EXPECT_STREQ(out.c_str(), "abcHi Bo");
  const char* number = "#123";
  manager->GetFormattedText(vars, out, number, number + 3);  // "#12": the number ends at the end
  EXPECT_STREQ(out.c_str(), "ten and two");
}

TEST_F(FormatterTest, OutputMayHoldTheText) {
  String out("{n:Al}{$GREETING}!");
  manager->GetFormattedText(out, out.c_str());
  EXPECT_STREQ(out.c_str(), "Hi Al!");
}

TEST_F(FormatterTest, TextsThatIncludeThemselvesStopAtTheNestingLimit) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      // Each inclusion through "{$...}" costs two levels (the group and the text).
      {"{$SELF}", std::string(LocaleManager::kMaxFormatDepth / 2, 'x')},
      {"#41", std::string(LocaleManager::kMaxFormatDepth, 'a')},
      {"{$PING}", "pqpqpq"},  // a cycle through "$" and "#": five levels a round
  };
  for (const Case& c : cases) {
    ReportCapture reports;
    EXPECT_EQ(Format(c.text), c.expected) << c.text;
    ASSERT_EQ(reports.messages().size(), 1u) << c.text;
    EXPECT_NE(reports.last().find("nests deeper"), std::string::npos);
  }
  {
    // A text that includes itself eight times: once the limit is hit, texts
    // inside nested texts are no longer expanded, so this ends at once (one
    // '-' per level). Later texts of the top-level text still expand, one
    // level deep.
    ReportCapture reports;
    EXPECT_EQ(Format("#42|{$SELF}|#7"), std::string(LocaleManager::kMaxFormatDepth, '-') + "|x|seven");
    EXPECT_EQ(reports.messages().size(), 1u);
  }
  // Groups nest under the same limit; shallow ones are untouched.
  ReportCapture reports;
  EXPECT_EQ(Format("{{{{{{{{xy}}}}}}}}"), "xy");
  EXPECT_TRUE(reports.messages().empty());
  const std::string deep = std::string(40, '{') + "xy" + std::string(40, '}') + "!";
  EXPECT_EQ(Format(deep.c_str()), "!");
  EXPECT_EQ(reports.messages().size(), 1u);
}

class NumberTest : public LocaleManagerFixture {
 protected:
  void SetUp() override {
    LocaleManagerFixture::SetUp();
    Make();
    AddTable({
        {Id("THOUSANDS"), {",", "[ ]", ""}, {}},
        {Id("DECIMAL"), {".", ",", "."}, {}},
        {Id("PERCENT"), {"%", "[ %]", "%"}, {}},
        {Id("MONEY_PRE"), {"$", "", "[]"}, {}},
        {Id("MONEY_POST"), {"", "[ EUR]", "123456789012"}, {}},
        {Id("HM"), {":", "h", ":"}, {}},
        {Id("MS"), {"'", "m", ":"}, {}},
        {Id("SEC"), {"\"", "s", ""}, {}},
        {Id("AM"), {"[ am]", "", "a"}, {}},
        {Id("PM"), {"[ pm]", "", "p"}, {}},
    });
    manager->SetNumericFormatCharacters(Id("THOUSANDS"), Id("DECIMAL"), Id("PERCENT"));
    manager->SetMoneyFormatCharacters(Id("MONEY_PRE"), Id("MONEY_POST"));
    manager->SetTimeFormatCharacters(Id("HM"), Id("MS"), Id("SEC"), Id("AM"), Id("PM"));
  }
  String out;
};

TEST_F(NumberTest, GroupsIntegerDigits) {
  struct Case {
    int value;
    const char* expected;
  } cases[] = {
      {-1234567, "-1,234,567"}, {123, "123"},   {1000, "1,000"},      {-100, "-100"},
      {0, "0"},                 {-1000, "-1,000"}, {2147483647, "2,147,483,647"},
  };
  for (const Case& c : cases) {
    manager->FormatNumber(c.value, out);
    EXPECT_STREQ(out.c_str(), c.expected) << c.value;
  }
  out.assign("-");
  manager->FormatNumber(out);
  EXPECT_STREQ(out.c_str(), "-");
  manager->SetCurrentLanguage(2);  // German has no thousands separator
  manager->FormatNumber(-1234567, out);
  EXPECT_STREQ(out.c_str(), "-1234567");
}

TEST_F(NumberTest, FloatsAreTruncatedOrPadded) {
  struct Case {
    float value;
    int decimals;
    const char* expected;
  } cases[] = {
      {1234.5678f, 2, "1,234.56"}, {1234.5678f, 0, "1,234"},      {1234.5678f, 8, "1,234.56774900"},
      {-1234.5f, 1, "-1,234.5"},   {0.999f, 2, "0.99"},           {999999.0f, -3, "999,999"},
  };
  for (const Case& c : cases) {
    manager->FormatNumber(c.value, c.decimals, out);
    EXPECT_STREQ(out.c_str(), c.expected) << c.value << " " << c.decimals;
  }
  manager->FormatPercentage(12.25f, 1, out);
  EXPECT_STREQ(out.c_str(), "12.2%");
}

TEST_F(NumberTest, FormatTextsResolvePerLanguage) {
  manager->FormatPercentage(50, out);
  EXPECT_STREQ(out.c_str(), "50%");
  manager->FormatMoney(1234567, out);
  EXPECT_STREQ(out.c_str(), "$1,234,567");
  out.assign("-2500");
  manager->FormatMoney(out);
  EXPECT_STREQ(out.c_str(), "$-2,500");

  manager->SetCurrentLanguage(1);  // "[ ]" resolves to a space, "[ EUR]" to " EUR"
  manager->FormatNumber(1234567.5f, 2, out);
  EXPECT_STREQ(out.c_str(), "1 234 567,50");
  manager->FormatPercentage(75, out);
  EXPECT_STREQ(out.c_str(), "75 %");
  manager->FormatMoney(4000, out);
  EXPECT_STREQ(out.c_str(), "4 000 EUR");

  manager->SetCurrentLanguage(2);  // "[]" is empty and a 12-character text resolves to empty
  manager->FormatMoney(4000, out);
  EXPECT_STREQ(out.c_str(), "4000");
}

TEST_F(NumberTest, ResolvedTextsStayUntilTheIdsOrTheLanguageChange) {
  manager->FormatNumber(1000, out);
  EXPECT_STREQ(out.c_str(), "1,000");
  AddTable({{Id("THOUSANDS"), {"_", "_", "_"}, {}}});  // a newer table with another separator
  manager->FormatNumber(1000, out);
  EXPECT_STREQ(out.c_str(), "1,000");
  manager->SetNumericFormatCharacters(Id("THOUSANDS"), Id("DECIMAL"), Id("PERCENT"));
  manager->FormatNumber(1000, out);
  EXPECT_STREQ(out.c_str(), "1_000");

  W::StringTableEntry wide;  // 16-bit format texts are narrowed before the brackets come off
  wide.id = Id("THOUSANDS");
  wide.wideTexts = {u"[\u00a0]", u"x", u"x"};
  AddTable({wide}, true);
  manager->SetNumericFormatCharacters(Id("THOUSANDS"), Id("DECIMAL"), Id("PERCENT"));
  manager->FormatNumber(1000, out);
  EXPECT_STREQ(out.c_str(), "1\xa0" "000");
}

TEST_F(NumberTest, ClockTimesUseTheDayHalfSuffixes) {
  struct Case {
    unsigned hour, minute;
    const char* expected;
  } cases[] = {
      {0, 5, "12'05 am"},  {12, 0, "12'00 pm"}, {13, 30, "1'30 pm"},
      {24, 0, "12'00 am"}, {9, 59, "9'59 am"},  {11, 1, "11'01 am"},
  };
  // English uses "'" between hours and minutes here: the hour-minute text is ":".
  for (const Case& c : cases) {
    manager->FormatTimeOfDayHM(c.hour, c.minute, out);
    std::string expected = c.expected;
    expected[expected.find('\'')] = ':';
    EXPECT_EQ(std::string(out.c_str()), expected) << c.hour;
  }
  manager->SetCurrentLanguage(1);  // no day-half suffixes: the 24-hour clock, hours padded
  manager->FormatTimeOfDayHM(7, 5, out);
  EXPECT_STREQ(out.c_str(), "07h05");
  manager->FormatTimeOfDayHM(17, 45, out);
  EXPECT_STREQ(out.c_str(), "17h45");
  unsigned hour = 3;
  bool pad = false;
  EXPECT_EQ(manager->AdjustHourOfDay(hour, pad), nullptr);
  EXPECT_TRUE(pad);
  EXPECT_EQ(hour, 3u);
}

TEST_F(NumberTest, Durations) {
  manager->FormatTimeDurationHM(1, 5, out);
  EXPECT_STREQ(out.c_str(), "1:05");
  manager->FormatTimeDurationMS(125, 7, out);
  EXPECT_STREQ(out.c_str(), "125'07\"");
  manager->FormatTimeDurationHMS(2, 3, 4, out);
  EXPECT_STREQ(out.c_str(), "2:03'04\"");
  manager->SetCurrentLanguage(1);
  manager->FormatTimeDurationHMS(10, 0, 59, out);
  EXPECT_STREQ(out.c_str(), "10h00m59s");
}

}  // namespace

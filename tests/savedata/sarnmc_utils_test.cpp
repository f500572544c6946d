// The save library's helpers and tables: its CRC-32, name patterns, ASCII
// conversion, the text formatter, the status translation, the answer
// options and the automatic hiding of repeated messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "savedata/memcard_interface.h"
#include "savedata/sarnmc_locale.h"
#include "savedata/sarnmc_utils.h"
#include "writers/save_game_script.h"

namespace {

using quillmoor::writers::SaveTextToString;

// Feeds the helpers small inputs with answers worked out by hand, and checks the longer CRC runs
// against a plain byte-by-byte loop. U and TestTexts supply the texts: U widens a literal to
// zero-terminated 16-bit units, TestTexts hands them to the formatter by id. The callback and the
// result buffers belong to Locale and not to a test, so a locale test sets the callback before its
// first GetString. The table tests need no card or driver; the message filter differs from the
// other tables in that it remembers earlier calls.
std::vector<std::uint16_t> U(const char* text) {
  std::vector<std::uint16_t> out;
  // Through unsigned char, so that a byte from 0x80 up is not sign-extended to 0xFFxx.
  for (; *text != 0; ++text) out.push_back(static_cast<unsigned char>(*text));
  out.push_back(0);
  return out;
}

TEST(SarnmcCrc32, ShortBuffersAndTheAugmentedForm) {
  const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(SarnmcUtils::Crc32(bytes, 0), 0u);
  // The first four bytes load the register, so anything shorter has no CRC and gives 0.
  EXPECT_EQ(SarnmcUtils::Crc32(bytes, 3), 0u);
  EXPECT_EQ(SarnmcUtils::Crc32(bytes, 4), 0x12345678u);  // inverted twice, nothing shifted in
  // One more byte: r = ~0x12345678; r = table[r >> 24] ^ ((r << 8) | 0x9A); ~r.
  const std::uint32_t r = ~0x12345678u;
  // Here r is 0xEDCBA987, which picks table entry 0xED and leaves 0xCBA9879A to combine with it.
  EXPECT_EQ(SarnmcUtils::Crc32(bytes, 5), ~(SarnmcUtils::kCrc32Table[r >> 24] ^ ((r << 8) | 0x9A)));
  EXPECT_EQ(SarnmcUtils::kCrc32Table[1], 0x04C11DB7u);
  // Not the BZIP2 check value of "123456789" (0xFC891918): the closing zeros are left out.
  EXPECT_NE(SarnmcUtils::Crc32("123456789", 9), 0xFC891918u);
}

// Four bytes at a time gives what one byte at a time gives, at every length.
TEST(SarnmcCrc32, WordStepsMatchTheByteSteps) {
  std::vector<std::uint8_t> bytes(70000);
  std::uint32_t x = 1;
  for (std::uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  const auto byteWise = [](const std::uint8_t* p, std::size_t n) {
    // Needs n of at least 4. The cast comes before the shift because a byte promoted to int could
    // be shifted into the sign bit.
    std::uint32_t r = ~((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]);
    for (std::size_t i = 4; i < n; ++i) r = SarnmcUtils::kCrc32Table[r >> 24] ^ ((r << 8) | p[i]);
    return ~r;
  };
  // 4 to 47 covers each remainder of a division by 4, with none to ten whole words behind the
  // first.
  for (std::size_t n = 4; n < 48; ++n) EXPECT_EQ(SarnmcUtils::Crc32(bytes.data(), n), byteWise(bytes.data(), n)) << n;
  EXPECT_EQ(SarnmcUtils::Crc32(bytes.data(), bytes.size()), byteWise(bytes.data(), bytes.size()));
  // Starts one byte off the word boundary and ends with one byte over.
  EXPECT_EQ(SarnmcUtils::Crc32(bytes.data() + 1, 65537), byteWise(bytes.data() + 1, 65537));
}

TEST(SarnmcWildcard, PatternsAndOperators) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // '#' takes exactly one digit, so "save" fails against "save#". '&' wants both sides to match,
  // '|' at least one, '^' exactly one: "save1" matches both "save*" and "*1" and is refused,
  // "save2" matches only the first and passes.
  const Case cases[] = {
      {"quillmoor", "*", true},      {"", "*", true},
      {"save3", "save#", true},      {"saveX", "save#", false},
      {"save", "save#", false},      {"quillmoor", "quill*", true},
      {"quillmoor", "*moor", true},  {"quillmoor", "q?illmoor", true},
      {"Quillmoor", "quillmoor", false},
      {"save1", "save*&*1", true},   {"save2", "save*&*1", false},
      {"other", "save*|oth*", true}, {"save1", "save*^*1", false},
      {"save2", "save*^*1", true},   {"abc", "abcd", false},
  };
  for (const Case& c : cases) {
    const std::string before = c.pattern;
    EXPECT_EQ(SarnmcUtils::Wildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    EXPECT_EQ(before, c.pattern);
  }
}

TEST(SarnmcUtils, AsciiToUnicodeEscapesAndReverseSearch) {
  std::uint16_t out[32];
  // Only \x with four hex digits becomes one unit; \xZZ and \x12 stay as typed, so the units are
  // a, 0x00E9, b and then the backslash at index 3.
  SarnmcUtils::Ascii2Unicode(out, "a\\x00e9b\\xZZ\\x12");
  EXPECT_EQ(SaveTextToString(out), "a\\x00E9b\\xZZ\\x12");
  EXPECT_EQ(out[1], 0x00E9);
  EXPECT_EQ(out[3], '\\');
  const char* path = "dir/sub\\file";
  // The second argument is a set of characters, not a string to find: the last of either is the
  // backslash at index 7.
  EXPECT_EQ(SarnmcUtils::strrstr(path, "/\\"), path + 7);
  EXPECT_EQ(SarnmcUtils::strrstr("name", "/\\"), nullptr);
}

const std::uint16_t* TestTexts(int id) {
  static const std::vector<std::uint16_t> texts[] = {
      U("a%1b"), U("x%2y"), U("say \"hi\""), U("%1 of %2"), U("end%"), U("%9 and %0"), U("%1%3"),
  };
  if (id == 99) {
    static std::vector<std::uint16_t> huge(3000, 'z');
    huge.back() = 0;
    return huge.data();
  }
  // The 7 is the length of the table above; an id outside it, such as 42, has no text.
  return id >= 0 && id < 7 ? texts[id].data() : nullptr;
}

TEST(SarnmcLocale, ParametersQuotesAndMarkers) {
  Sarnmc::Locale::SetLocaleGetStrCallback(&TestTexts);
  const std::uint16_t name[] = {'Q', 'M', 0};
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(0, "d", -42)), "a-42b");
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(0, "d", 0)), "a0b");
  // One argument was described, so %2 has nothing to show and leaves a marker in the text.
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(1, "s", name)), "x#ERROR:%2#y");
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(2)), "say hi");
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(3, "sd", name, 7)), "QM of 7");
  // Neither 'c' nor 'p' is a type the formatter prints; their places get the marker too.
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(3, "cp", 'c', nullptr)), "#ERROR:%1# of #ERROR:%2#");
  // '%' at the end or before anything but 1 to 8 stays as it is.
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(4)), "end%");
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(5, "d", 1)), "%9 and %0");
  EXPECT_EQ(SaveTextToString(Sarnmc::Locale::GetString(6, "s", name)), "QM#ERROR:%3#");
  const std::uint16_t* huge = Sarnmc::Locale::GetString(99);
  // The text is cut so that its terminator still fits into the buffer.
  EXPECT_EQ(Sarnmc::Locale::GetWstrLength(huge), Sarnmc::Locale::kBufferUnits - 1);
  EXPECT_EQ(Sarnmc::Locale::GetWstrLength(nullptr), 0);
}

TEST(SarnmcLocale, FiveBuffersCycleAndAMissingTextUsesNone) {
  Sarnmc::Locale::SetLocaleGetStrCallback(&TestTexts);
  const std::uint16_t* first = Sarnmc::Locale::GetString(2);
  std::vector<const std::uint16_t*> seen = {first};
  EXPECT_EQ(Sarnmc::Locale::GetString(42), nullptr);  // does not advance
  // Had id 42 used up a buffer, the last of these four calls would already be back at the first
  // one.
  for (int i = 0; i < 4; ++i) seen.push_back(Sarnmc::Locale::GetString(2));
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]);
  // A returned text is therefore overwritten by the fifth call after it, and a caller that needs
  // it longer has to copy it.
  EXPECT_EQ(Sarnmc::Locale::GetString(2), first);  // the sixth
}

TEST(SarnmcTables, StatusAndResultTranslation) {
  using SarnmcIface::MemcardInterfaceImpl;
  const std::pair<Sarnmc::CardStatus, SarnmcIface::CardStatus> cases[] = {
      {Sarnmc::STATUS_OK, SarnmcIface::STATUS_OK},
      {Sarnmc::STATUS_CARD_UNFORMATTED, SarnmcIface::STATUS_CARD_UNFORMATTED},
      {Sarnmc::STATUS_CARD_DAMAGED, SarnmcIface::STATUS_CARD_DAMAGED},
      {Sarnmc::STATUS_ACCESS_DENIED, SarnmcIface::STATUS_WRONG_DEVICE},
      {Sarnmc::STATUS_INSUFFICIENT_SYS_BLOCK, SarnmcIface::STATUS_INSUFFICIENT_SYS_BLOCK},
      {Sarnmc::STATUS_INSUFFICIENT_HOME_FILE, SarnmcIface::STATUS_INSUFFICIENT_HOME_FILE},
      {Sarnmc::STATUS_FILE_NOT_FOUND, SarnmcIface::STATUS_ENTRY_NOT_FOUND},
      {Sarnmc::STATUS_DIRECTORY_NOT_FOUND, SarnmcIface::STATUS_ENTRY_NOT_FOUND},
      {Sarnmc::STATUS_TOO_MANY_OPENED_FILES, SarnmcIface::STATUS_CARD_ERROR},
      {Sarnmc::STATUS_FAILED, SarnmcIface::STATUS_CARD_ERROR},
      {Sarnmc::STATUS_FILE_CORRUPTED, SarnmcIface::STATUS_ENTRY_CORRUPTED},
      {Sarnmc::STATUS_RANGE_ERROR, SarnmcIface::STATUS_ENTRY_CORRUPTED},
      {Sarnmc::STATUS_CANNOTMOUNT, SarnmcIface::STATUS_CANNOTMOUNT},
      {Sarnmc::STATUS_FILE_DELETED, SarnmcIface::STATUS_ENTRY_DELETED},
      {Sarnmc::STATUS_CARD_REMOVED, SarnmcIface::STATUS_CARD_REMOVED},
      {Sarnmc::STATUS_EXIT_TO_CARD_MANAGER, SarnmcIface::STATUS_EXIT_TO_CARD_MANAGER},
      {Sarnmc::STATUS_CARD_FULL, SarnmcIface::STATUS_UNKNOWN},
      {static_cast<Sarnmc::CardStatus>(99), SarnmcIface::STATUS_UNKNOWN},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(MemcardInterfaceImpl::TranslateStatus(from), to) << from;
  EXPECT_EQ(MemcardInterfaceImpl::TranslateResult(Sarnmc::RESULT_MENU_SCREEN), SarnmcIface::RESULT_MENU_SCREEN);
  EXPECT_EQ(MemcardInterfaceImpl::TranslateResult(static_cast<Sarnmc::TaskResult>(9)), SarnmcIface::RESULT_UNKNOWN);
  EXPECT_EQ(MemcardInterfaceImpl::CardToDevice(SarnmcIface::REV_FLASHMEMORY_PORT), 3);
  EXPECT_EQ(MemcardInterfaceImpl::CardToDevice(12345), 0);
  EXPECT_EQ(MemcardInterfaceImpl::DeviceToCard(3), SarnmcIface::REV_FLASHMEMORY_PORT);
  EXPECT_EQ(MemcardInterfaceImpl::DeviceToCard(2), SarnmcIface::PORT3_SLOT1);
}

TEST(SarnmcTables, AnswersMapToTheMasksBitsInOrder) {
  using namespace Sarnmc;
  // Options count the mask's set bits from the lowest: 0x204 has 0x4 and 0x200, so the third
  // option finds nothing.
  EXPECT_EQ(ConvertUmsgToOption(UMSG_OPTION1, 0x204, TID_TRC_SAVEFILE), IO_CONTINUE);
  EXPECT_EQ(ConvertUmsgToOption(UMSG_OPTION2, 0x204, TID_TRC_SAVEFILE), IO_MENU_SCREEN);
  EXPECT_EQ(ConvertUmsgToOption(UMSG_OPTION3, 0x204, TID_TRC_SAVEFILE), IO_NONE);
  EXPECT_EQ(ConvertUmsgToOption(UMSG_OPTION1, 0xC0, TID_TRC_SAVEFILE), IO_NO);
  EXPECT_EQ(ConvertUmsgToOption(UMSG_OPTION2, 0x24, TID_TRC_LOADFILE), IO_DELETE);
  // For a load the manage bit is passed over, so retry is the only option left; at game start it
  // counts.
  EXPECT_EQ(ConvertUmsgToOption(UMSG_OPTION1, IO_MANAGE | IO_RETRY, TID_TRC_LOADFILE), IO_RETRY);
  EXPECT_EQ(ConvertUmsgToOption(UMSG_OPTION2, IO_MANAGE | IO_RETRY, TID_TRC_LOADFILE), IO_NONE);
  EXPECT_EQ(ConvertUmsgToOption(UMSG_OPTION2, IO_MANAGE | IO_RETRY, TID_TRC_STARTGAME), IO_MANAGE);
  EXPECT_EQ(ConvertUmsgToOption(UMSG_YES, 5, TID_TRC_LOADFILE), IO_NONE);
}

TEST(SarnmcTables, RepeatedCardMessagesAreHiddenOutsideTheStartUpCheck) {
  SarnmcIface::TaskManager manager(nullptr, nullptr);
  const auto filter = [&](std::uint32_t id) {
    Sarnmc::Message m;
    m.mMsg = Sarnmc::LMSG_TRC;
    m.info.trc.mMsgId = id;
    return manager.FilterGuidelinesMessage(&m);
  };
  // Order matters, for one manager sees all of these: 16 gives 0x4 while it follows 33, yet 0 once
  // 14 has come in between.
  const std::pair<std::uint32_t, std::uint32_t> sequence[] = {
      {14, 0}, {14, 0x2}, {15, 0}, {15, 0x4}, {17, 0}, {17, 0x4}, {33, 0}, {16, 0x4}, {16, 0x4}, {14, 0}, {16, 0},
  };
  for (const auto& [id, bits] : sequence) EXPECT_EQ(filter(id), bits) << id;
}

}  // namespace

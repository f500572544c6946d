// The front end's "$" texts on the sample disc: the movie's labels and the
// menus' popup texts, from the strings files the front end's stream loads,
// are found through the UI's locale handler by their names; the answers'
// texts sit where the menus' callbacks read them (option 0 of the
// load-game question stays, option 0 of the save-changes question saves);
// a name no table holds gives no text. The clock's and the durations'
// separators and the HUD's week days are on the disc too.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "system/ui/ui_interfaces.h"
#include "writers/stream_description.h"
#include "writers/string_table_writer.h"
#include "../../framework/modules/malloc_allocator.h"

namespace {

namespace W = quillmoor::writers;

class SampleTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_ = std::make_unique<TULM::Locale::LocaleManager>(&allocator_);
    handler_ = std::make_unique<TULM::Vyx::UILocaleInterface>();
  }

  // Loads the sample disc's strings files below data/sample/streams/DIR into the locale.
  void AddTables(const std::string& dir, std::initializer_list<const char*> files) {
    for (const char* file : files) {
      const std::string path = std::string(QUILLMOOR_SOURCE_DIR) + "/data/sample/streams/" + dir + "/" + file;
      std::ifstream in(path, std::ios::binary);
      ASSERT_TRUE(in) << path;
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      W::StringTableContents contents;
      std::string error;
      ASSERT_TRUE(W::ParseStringsDescription(text, &contents, &error)) << path << ": " << error;
      contents.numLanguages = 1;
      contents.languageCodes = {"en"};
      tables_.push_back(std::make_unique<std::vector<std::uint8_t>>());
      ASSERT_TRUE(W::BuildStringTable(contents, tables_.back().get(), &error)) << path << ": " << error;
      locale_->AddText(tables_.back()->data(), tables_.back()->size(), file);
    }
  }

  void TearDown() override {
    handler_.reset();
    locale_.reset();
  }

  std::string Localized(const char* text) {
    String out;
    EXPECT_TRUE(handler_->GetLocalizedText(text, out)) << text;
    return out.c_str();
  }

  // A fresh locale holding only the given tables.
  void UseOnly(const std::string& dir, std::initializer_list<const char*> files) {
    locale_.reset();
    tables_.clear();
    locale_ = std::make_unique<TULM::Locale::LocaleManager>(&allocator_);
    // The format texts' ids, as start-up gives them.
    locale_->SetTimeFormatCharacters(0x76D69563, 0xC77CBD33, 0xA59AA923, 0x756B0F3E, 0xCEBC4C9A);
    AddTables(dir, files);
  }

  qmtest::MallocAllocator allocator_;
  std::unique_ptr<TULM::Locale::LocaleManager> locale_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> tables_;  // the locale points into them
  std::unique_ptr<TULM::Vyx::UILocaleInterface> handler_;
};

class FrontEndTexts : public SampleTexts {
 protected:
  void SetUp() override {
    SampleTexts::SetUp();
    // The front end's stream loads these tables (frontend.stream).
    AddTables("frontend/ui", {"frontend.strings", "save.strings", "popup.strings"});
  }
};

TEST_F(FrontEndTexts, TheMenusTextsAreFoundByTheirNames) {
  const struct {
    const char* key;
    const char* text;  // null: any text
  } cases[] = {
      // The movie's labels.
      {"$FRONTEND_TITLE", "QUILLMOOR"},
      {"$FRONTEND_CREDITS", "CREDITS"},
      // The load-game question: option 0 ("$frontend_overlay_03") stays in
      // the main menu, any other loads.
      {"$frontend_overlay_continue", nullptr},
      {"$frontend_overlay_03", "No"},
      {"$frontend_overlay_02", "Yes"},
      // The game-flow and game-loaded menus.
      {"$frontend_title_playgame", nullptr},
      {"$frontend_overlay_05", nullptr},
      {"$frontend_overlay_04", nullptr},
      {"$frontend_extras", nullptr},
      {"$frontend_training_videos", nullptr},
      {"$frontend_title_backtomenu", nullptr},
      // The save-changes question: "$frontend_overlay_02" saves, then no
      // save, then cancel.
      {"$TRC_save_changes", nullptr},
      {"$pause_attributes_35_cancel", "Cancel"},
  };
  for (const auto& c : cases) {
    const std::string text = Localized(c.key);
    EXPECT_FALSE(text.empty()) << c.key;
    EXPECT_NE(text[0], '$') << c.key << " gave " << text;
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text) << c.key;
    }
  }
}

TEST_F(FrontEndTexts, ANameNoTableHoldsGivesNoText) {
  EXPECT_EQ(Localized("$frontend_no_such_text"), "");
  EXPECT_EQ(Localized("PLAY"), "PLAY") << "a text without a reference stands as it is";
  EXPECT_EQ(Localized("{$FRONTEND_PLAY} / {$frontend_no_such_text}"), "PLAY / ") << "names inside groups";
  locale_.reset();
  tables_.clear();
  String out;
  EXPECT_FALSE(handler_->GetLocalizedText("$FRONTEND_PLAY", out)) << "no locale manager";
  EXPECT_STREQ(out.c_str(), "$FRONTEND_PLAY");
}

// The locale's separators come from the disc's texts: without them the
// front end's duration read "123456" and the HUD's clock ", 1900". The front
// end's tables serve the front end; the level's HUD texts serve the clock
// once the front end's stream is gone.
TEST_F(SampleTexts, DurationsAndTheClockHaveTheirSeparatorsAndWeekDays) {
  const struct {
    const char* dir;
    const char* file;
  } streams[] = {{"frontend/ui", "frontend.strings"}, {"testmap/hud", "hud.strings"}};
  String out;
  for (const auto& stream : streams) {
    SCOPED_TRACE(stream.file);
    UseOnly(stream.dir, {stream.file});
    locale_->FormatTimeOfDayHM(19, 5, out);
    EXPECT_STREQ(out.c_str(), "19:05");
    locale_->FormatTimeOfDayHM(7, 5, out);
    EXPECT_STREQ(out.c_str(), "07:05") << "a 24-hour clock, padded";
  }
  UseOnly("frontend/ui", {"frontend.strings"});
  locale_->FormatTimeDurationHMS(12, 34, 56, out);
  EXPECT_STREQ(out.c_str(), "12:34:56");
  // The HUD's week days, day 0 to 6.
  UseOnly("testmap/hud", {"hud.strings"});
  const std::uint32_t weekDays[7] = {0xCCFD5F16u, 0xB068DD96u, 0xFF946227u, 0x4D51E730u,
                                     0x419F2440u, 0xF8553E25u, 0x4A72D7FFu};
  std::vector<std::string> names;
  for (std::uint32_t id : weekDays) {
    locale_->GetLocalizedText(id, out);
    names.emplace_back(out.c_str() != nullptr ? out.c_str() : "");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY",
                                             "SUNDAY"}));
}

}  // namespace

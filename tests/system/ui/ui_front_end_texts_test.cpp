// The front end's "$" texts on the sample disc: the movie's labels and the
// menus' popup texts, from the strings files the front end's stream loads,
// are found through the UI's locale handler by their names; the answers'
// texts sit where the menus' callbacks read them (option 0 of the
// load-game question stays, option 0 of the save-changes question saves);
// a name no table holds gives no text.
#include <gtest/gtest.h>

#include <fstream>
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

class FrontEndTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_ = std::make_unique<TULM::Locale::LocaleManager>(&allocator_);
    handler_ = std::make_unique<TULM::Vyx::UILocaleInterface>();
    // The front end's stream loads these tables (frontend.stream).
    for (const char* file : {"frontend.strings", "save.strings", "popup.strings"}) {
      const std::string path = std::string(QUILLMOOR_SOURCE_DIR) + "/data/sample/streams/frontend/ui/" + file;
      std::ifstream in(path, std::ios::binary);
      ASSERT_TRUE(in) << path;
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      W::StringTableContents contents;
      std::string error;
      ASSERT_TRUE(W::ParseStringsDescription(text, &contents, &error)) << path << ": " << error;
      contents.numLanguages = 1;
      contents.languageCodes = {"en"};
      tables_.emplace_back();
      ASSERT_TRUE(W::BuildStringTable(contents, &tables_.back(), &error)) << path << ": " << error;
    }
    for (std::vector<std::uint8_t>& table : tables_) locale_->AddText(table.data(), table.size(), "frontend");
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

  qmtest::MallocAllocator allocator_;
  std::unique_ptr<TULM::Locale::LocaleManager> locale_;
  std::vector<std::vector<std::uint8_t>> tables_;
  std::unique_ptr<TULM::Vyx::UILocaleInterface> handler_;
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
  tables_.clear();
  locale_.reset();
  String out;
  EXPECT_FALSE(handler_->GetLocalizedText("$FRONTEND_PLAY", out)) << "no locale manager";
  EXPECT_STREQ(out.c_str(), "$FRONTEND_PLAY");
}

}  // namespace

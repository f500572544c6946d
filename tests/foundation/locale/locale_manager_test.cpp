/*
 * Follows a LocaleManager from construction to destruction: text lookup, resource loading, stream
 * references and language switches. After Make, a test adds tables or references and compares the
 * manager's answers with the entries in host.log, whose order matters. A reference lists streams
 * by language code; the manager loads the one for the current language and replaces it when the
 * language changes. The suites are aliases of one fixture type and differ only in name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/locale/language_table.h"
#include "foundation/locale/locale_manager_fixture.h"

namespace {

using namespace qmtest::locale;
using TULM::Locale::GetCurrentLanguageName;

using LifecycleTest = LocaleManagerFixture;

TEST_F(LifecycleTest, ConstructionReadsTheLanguageTableAndInstallsTheFontCallback) {
  LocaleManager& m = Make();
  EXPECT_TRUE(m.IsInitialized());
  EXPECT_EQ(LocaleManager::GetSingletonPtr(), &m);
  EXPECT_EQ(m.GetNumLanguages(), 3u);
  EXPECT_EQ(m.GetNumUserSelectableLanguages(), 2u);
  EXPECT_STREQ(m.GetProductCode(), "QMR1");
  EXPECT_STREQ(m.GetSkuName(), "EUR");
  EXPECT_STREQ(m.GetLanguageTextName(2), "de");
  EXPECT_EQ(m.GetLanguageTextName(3), nullptr);
  // The first language is current from the start, so its audio directory reaches the host during
  // construction.
  EXPECT_EQ(host.audioSubDir, "english");
  // An ASSERT, because the next line calls through this pointer.
  ASSERT_EQ(host.languageNameCB, &GetCurrentLanguageName);
  EXPECT_STREQ(host.languageNameCB(), "en");
  EXPECT_EQ(allocator.RefCount(), 2);  // the manager's and the language table's

  manager.reset();
  EXPECT_EQ(host.languageNameCB, nullptr);
  // GetCurrentLanguageName is a free function that can be called with no manager alive; it then
  // answers null.
  EXPECT_EQ(GetCurrentLanguageName(), nullptr);
  EXPECT_EQ(allocator.RefCount(), 0);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST_F(LifecycleTest, WithoutALanguageTableThereAreNoLanguages) {
  // SetUp has already filled in the table, so it is cleared before Make reads it.
  host.languageTable.clear();
  LocaleManager& m = Make();
  EXPECT_EQ(m.GetNumLanguages(), 0u);
  EXPECT_EQ(m.GetLanguageTextName(0), nullptr);
  EXPECT_EQ(GetCurrentLanguageName(), nullptr);
  // With no languages to compare, text and audio count as matching.
  EXPECT_TRUE(m.TextLanguageMatchesAudioLanguage());
  EXPECT_EQ(host.audioSubDir, "(null)");
  // Index 1 lies outside a table of zero languages, so the call changes nothing and sends no
  // message.
  m.SetCurrentLanguage(1);
  EXPECT_EQ(m.GetCurrentLanguage(), 0u);
  EXPECT_TRUE(host.log.empty());
}

TEST_F(LifecycleTest, TextsLeftLoadedAreDeletedWithTheManager) {
  Make();
  AddTable({{7, {"seven", "sept", "sieben"}, {}}});
  Image ref(std::string("refs\nen\ntext\\en.str\n0x1\n"));
  manager->AddReference(ref.data(), ref.size());
  // Deleted here and not left to TearDown, because ref is local and would be gone by then. Neither
  // the table nor the reference was removed, so the destructor has to release what both took.
  manager.reset();
  EXPECT_EQ(allocator.RefCount(), 0);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

using LookupTest = LocaleManagerFixture;

TEST_F(LookupTest, NewestTableWinsAndRemovalKeepsTheOrder) {
  Make();
  EXPECT_FALSE(manager->IsAnyTextLoaded());
  EXPECT_EQ(Localized(7), "");  // an unknown id empties the output
  // Id 7 is in all three tables but 8 only in the oldest, so finding 8 means passing over the two
  // newer ones.
  AddTable({{7, {"old", "vieux", "alt"}, {}}, {8, {"eight", "huit", "acht"}, {}}});
  AddTable({{7, {"middle", "milieu", "mitte"}, {}}});
  AddTable({{7, {"new", "neuf", "neu"}, {}}});
  EXPECT_TRUE(manager->IsAnyTextLoaded());
  EXPECT_EQ(Localized(7), "new");
  EXPECT_EQ(Localized(8), "eight");
  EXPECT_EQ(host.log, (std::vector<std::string>{"data loaded", "data loaded", "data loaded"}));

  // A table is removed by the address it was added with, here the newest of the three.
  manager->RemoveText(images[2]->data());
  EXPECT_EQ(Localized(7), "middle");
  manager->RemoveText(images[1]->data());
  EXPECT_EQ(Localized(7), "old");
  manager->RemoveText(images[1]->data());  // no longer loaded: nothing happens
  EXPECT_EQ(host.log.back(), "data unloaded");
  // Three loads and two removals make five entries; the repeated removal added none.
  EXPECT_EQ(host.log.size(), 5u);
  manager->Flush();  // a table is still loaded
  EXPECT_EQ(manager->GetNumTextData(), 1u);
  manager->RemoveText(images[0]->data());
  EXPECT_EQ(Localized(8), "");
  manager->Flush();
  EXPECT_FALSE(manager->IsAnyTextLoaded());
  AddTable({{9, {"nine", "neuf", "neun"}, {}}});  // the array grows again after a flush
  EXPECT_EQ(Localized(9), "nine");
}

TEST_F(LookupTest, WideTextsAreNarrowedToTheirLowBytes) {
  Make();
  W::StringTableEntry e;
  e.id = 3;
  e.wideTexts = {u"Caf\u00e9 \u0141", u"x", u"y"};
  AddTable({e}, true);
  const void* text = nullptr;
  bool wide = false;
  // FindText hands out the stored text and tells whether it is wide. Narrowing happens in
  // GetLocalizedText.
  ASSERT_TRUE(manager->FindText(3, &text, &wide));
  EXPECT_TRUE(wide);
  // Only the low byte of each character is kept: 0x00E9 becomes 0xE9, while 0x0141 becomes 0x41,
  // which is the letter A. The high byte is dropped without a substitute character.
  EXPECT_EQ(Localized(3), "Caf\xe9 \x41");
}

TEST_F(LookupTest, LoadResourceDispatchesByTypeWithThePoolsDisabled) {
  Make();
  W::StringTableContents contents;
  contents.entries = {{5, {"five"}, {}}};
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(W::BuildStringTable(contents, &bytes, &error)) << error;
  Image table(bytes);
  FakeLoadInfo tableInfo("LH2", table, &host);
  // The result is the bound address, which UnloadResource later takes to find the same table.
  EXPECT_EQ(manager->LoadResource(tableInfo), table.data());
  EXPECT_EQ(tableInfo.poolsDisabledAtBind, 1);
  EXPECT_EQ(host.poolsDisabled, 0);
  EXPECT_EQ(Localized(5), "five");

  Image ref(std::string("refs\nen\ntext\\en.str\n0x1\n"));
  FakeLoadInfo refInfo("lhr", ref, &host);  // type names hash without regard to case
  EXPECT_EQ(manager->LoadResource(refInfo), ref.data());
  EXPECT_EQ(manager->GetNumTextReferences(), 1u);
  EXPECT_EQ(manager->GetNumTextData(), 1u);

  FakeLoadInfo failed("LH2", table, &host);
  // A failed bind adds no table but must still undo the pool disabling; otherwise the depth would
  // stay above zero for later loads.
  failed.failBind = true;
  EXPECT_EQ(manager->LoadResource(failed), nullptr);
  EXPECT_EQ(manager->GetNumTextData(), 1u);
  EXPECT_EQ(host.poolsDisabled, 0);

  // The type id decides whether the address is looked up among the references or the tables.
  manager->UnloadResource(Id("LHR"), ref.data());
  EXPECT_EQ(manager->GetNumTextReferences(), 0u);
  manager->UnloadResource(Id("LH2"), table.data());
  EXPECT_FALSE(manager->IsAnyTextLoaded());
}

TEST_F(LookupTest, ReferencesLoadTheCurrentLanguageAndCountPendingLoads) {
  Make();
  // After its first line, a reference text has three lines per language: the code, the stream name
  // and a number.
  Image refA(std::string("refs\nen\ntext\\a_en.str\n0x1\nfr\ntext\\a_fr.str\n0x2\n"));
  Image refB(std::string("refs\nfr\ntext\\b_fr.str\n0x3\n"));
  manager->AddReference(refA.data(), refA.size());
  manager->AddReference(refB.data(), refB.size());  // has no English stream
  // One set of entries for two references: the second has no stream for the current language, so
  // it is kept without loading anything.
  EXPECT_EQ(host.log, (std::vector<std::string>{"load text\\a_en.str", "requested", "link 1"}));
  EXPECT_EQ(manager->GetNumTextLoadsPending(), 1);
  // Passed straight to the manager, since the recording host completes no load. Each completion
  // takes one off the pending count.
  manager->HandleEvents(LocaleMessage::LocalizedTextLoadCompleted);
  EXPECT_EQ(manager->GetNumTextLoadsPending(), 0);

  host.log.clear();
  manager->RemoveReference(refA.data());
  // Removing a reference unloads its stream without a separate unlink call.
  EXPECT_EQ(host.log, (std::vector<std::string>{"unload 1"}));
  EXPECT_EQ(manager->GetNumTextReferences(), 1u);
  manager->RemoveReference(refA.data());  // already gone
  EXPECT_EQ(manager->GetNumTextReferences(), 1u);
}

using LanguageTest = LocaleManagerFixture;

TEST_F(LanguageTest, SwitchingRepointsTablesAndReferences) {
  Make();
  AddTable({{1, {"yes", "oui", "ja"}, {}}});
  Image ref(std::string("refs\nen\ntext\\en.str\n0x1\nfr\ntext\\fr.str\n0x2\n"));
  manager->AddReference(ref.data(), ref.size());
  host.log.clear();

  manager->SetCurrentLanguage(1);
  EXPECT_EQ(manager->GetCurrentLanguage(), 1u);
  EXPECT_EQ(Localized(1), "oui");
  // The old stream is unloaded before the new one is requested, and the change is announced last.
  // The new handle is 2 because handles keep counting after the log is cleared.
  EXPECT_EQ(host.log, (std::vector<std::string>{"unload 1", "load text\\fr.str", "requested", "link 2",
                                                "language changed"}));
  EXPECT_EQ(host.audioSubDir, "(null)");  // French has "(none)"
  EXPECT_EQ(host.poolsDisabled, 0);
  EXPECT_STREQ(GetCurrentLanguageName(), "fr");
  EXPECT_TRUE(manager->TextLanguageMatchesAudioLanguage() == false);

  // A table loaded now starts in the current language.
  AddTable({{2, {"no", "non", "nein"}, {}}});
  // The table was added after the switch, so it has to take up the current language by itself; no
  // further switch would do it.
  EXPECT_EQ(Localized(2), "non");

  host.log.clear();
  manager->SetCurrentLanguage(1);  // the current index: nothing
  manager->SetCurrentLanguage(3);  // outside the table: nothing
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(manager->GetCurrentLanguage(), 1u);

  manager->SetCurrentLanguage(2);
  EXPECT_EQ(Localized(1), "ja");
  EXPECT_EQ(host.audioSubDir, "german");
  EXPECT_TRUE(manager->TextLanguageMatchesAudioLanguage());
  // The reference has no German stream: the French one is unloaded, nothing loads.
  EXPECT_EQ(host.log, (std::vector<std::string>{"unload 2", "language changed"}));
}

TEST_F(LanguageTest, AudioCodesCompareWithoutRegardToCase) {
  host.languageTable = ThreeLanguageTable();
  Make();
  EXPECT_TRUE(manager->TextLanguageMatchesAudioLanguage());  // "en" and "en"
  manager->SetCurrentLanguage(1);                             // "fr" and "EN"
  EXPECT_FALSE(manager->TextLanguageMatchesAudioLanguage());
}

TEST_F(LanguageTest, SelectableLanguagesComeFromTheTable) {
  Make();
  const char* code = nullptr;
  std::uint32_t index = 99;
  manager->GetUserSelectableLanguageCode(1, &code, &index);
  EXPECT_STREQ(code, "fr");
  // The index refers to the whole table. Here it equals the position asked for, because the two
  // selectable languages come first.
  EXPECT_EQ(index, 1u);
  code = nullptr;
  // Two languages are selectable, so position 1 is the last valid one and position 2 leaves code
  // at the null set just before.
  manager->GetUserSelectableLanguageCode(2, &code, &index);  // German is not selectable
  EXPECT_EQ(code, nullptr);
}

}  // namespace

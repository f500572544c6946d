// NPC names from the language tables' six lists: which lists a family and
// gender draw from, the walk through a list and its wrap, and a missing text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/hash.h"
#include "foundation/rand_float.h"
#include "foundation/string.h"
#include "modules/npc/name_generator.h"
#include "modules/sentient/sentient.h"

#include "../hud/hud_test_support.h"
#include "framework/modules/malloc_allocator.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Modules::NameGenerator;

// The fixture loads a language table in which each text is its own key, so a generated name shows
// directly which list and which entry it came from.
class NameLists : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<W::StringTableEntry> texts;
    for (int part = 0; part < NameGenerator::NUM_NAME_COMPONENTS; ++part)
      for (unsigned n = 1; n <= NameGenerator::s_auPartNums[part]; ++n) {
        const std::string key = NameGenerator::s_apPrefixes[part] + std::to_string(n);
        texts.push_back({TULM::Common::HashString_SDBM(key.c_str()), {key}, {}});
      }
    locale = hudtest::MakeLocale(&allocator, texts, table);
  }
  std::string Name(TULM::Modules::FamilyType family, bool female) {
    String out;
    names.GetName(family, female, out);
    return out.c_str();
  }

  // The allocator and the table are declared before the locale manager made from them. Members are
  // destroyed in reverse order, so both outlive it.
  qmtest::MallocAllocator allocator;
  std::vector<std::uint8_t> table;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
  NameGenerator names;
};

TEST_F(NameLists, FamiliesAndGenderChooseTheLists) {
  using namespace TULM::Modules;
  struct Case {
    FamilyType family;
    bool female;
    NameGenerator::NamePart first, last;
  };
  // Men and women of a family share one list of last names; gender changes the first name's list
  // alone.
  const Case cases[] = {
      {FAMILY_TYPE_LAW, false, NameGenerator::IRISH_MALE, NameGenerator::IRISH_LAST},
      {FAMILY_TYPE_LAW, true, NameGenerator::IRISH_FEMALE, NameGenerator::IRISH_LAST},
      {FAMILY_TYPE_OSTARRO, true, NameGenerator::ITALIAN_FEMALE, NameGenerator::ITALIAN_LAST},
      {FAMILY_TYPE_VANTORRE, false, NameGenerator::ITALIAN_MALE, NameGenerator::ITALIAN_LAST},
      {FAMILY_TYPE_RUBECCA, false, NameGenerator::ITALIAN_MALE, NameGenerator::ITALIAN_LAST},
  };
  for (const Case& c : cases) {
    NameGenerator::NamePart first, last;
    names.ChooseParts(c.family, c.female, first, last);
    EXPECT_EQ(first, c.first) << c.family;
    EXPECT_EQ(last, c.last) << c.family;
  }
  // Anyone else draws: a draw of 0.5 or more is Irish.
  int irish = 0;
  // The draw is random, so the test checks what holds for any result: both parts come from the
  // same people. Over 200 draws each of the two must turn up at least once.
  for (int i = 0; i < 200; ++i) {
    NameGenerator::NamePart first, last;
    names.ChooseParts(FAMILY_TYPE_INNOCENT, false, first, last);
    ASSERT_TRUE(last == NameGenerator::IRISH_LAST || last == NameGenerator::ITALIAN_LAST);
    EXPECT_EQ(first, last == NameGenerator::IRISH_LAST ? NameGenerator::IRISH_MALE : NameGenerator::ITALIAN_MALE);
    irish += last == NameGenerator::IRISH_LAST;
  }
  EXPECT_GT(irish, 0);
  EXPECT_LT(irish, 200);
}

TEST_F(NameLists, TheFirstPartThenABlankThenTheLastAndEachListWraps) {
  // 79 and 49 are the last indices of lists of 80 and 50. The first name therefore uses entries 80
  // and 50, and the next one starts both lists again at 1.
  names.m_auIndices[NameGenerator::IRISH_MALE] = 79;
  names.m_auIndices[NameGenerator::IRISH_LAST] = 49;
  EXPECT_EQ(Name(TULM::Modules::FAMILY_TYPE_LAW, false), "lw_irish_firstname_m_80 lw_irish_lastname_mf_50");
  EXPECT_EQ(Name(TULM::Modules::FAMILY_TYPE_LAW, false), "lw_irish_firstname_m_1 lw_irish_lastname_mf_1");
  EXPECT_EQ(Name(TULM::Modules::FAMILY_TYPE_LAW, false), "lw_irish_firstname_m_2 lw_irish_lastname_mf_2");
  // A woman's first name comes from her own list; the last names go on.
  names.m_auIndices[NameGenerator::ITALIAN_FEMALE] = 0;
  // The last-name index is set on its own: 10 gives entry 11, whatever the index of the first-name
  // list is.
  names.m_auIndices[NameGenerator::ITALIAN_LAST] = 10;
  EXPECT_EQ(Name(TULM::Modules::FAMILY_TYPE_PELIZZO, true), "lw_ital_firstname_f_1 lw_ital_lastname_mf_11");
}

TEST_F(NameLists, StartsWithinEachListAndIndexWrapsSafely) {
  // The random table is put back to its start, so the indices that the constructor draws do not
  // depend on the tests that ran before.
  RandTablePos = 0;
  const NameGenerator fresh;
  for (int part = 0; part < NameGenerator::NUM_NAME_COMPONENTS; ++part)
    EXPECT_LT(fresh.m_auIndices[part], NameGenerator::s_auPartNums[part]);
  // IndexPlusPlus returns the index as it was and steps the stored one: 49 of 50 is returned, and
  // 0 is left for the next call.
  std::uint8_t index = 49;
  EXPECT_EQ(NameGenerator::IndexPlusPlus(index, 50), 49);
  EXPECT_EQ(index, 0);
  index = 7;
  EXPECT_EQ(NameGenerator::IndexPlusPlus(index, 0), 0) << "a list of no entries never divides";
  EXPECT_EQ(index, 0);
}

TEST(NameListsWithoutTexts, AMissingTextLeavesAnEmptyPart) {
  NameGenerator names;
  // The string starts with a text in it, to show that GetPart empties it when nothing is found and
  // does not leave the old words standing.
  String out("stale");
  names.GetPart(NameGenerator::IRISH_LAST, out);
  EXPECT_STREQ(out.c_str(), "");
  names.GetName(TULM::Modules::FAMILY_TYPE_LAW, false, out);
  // Both parts are empty, so what is left is the blank that GetName puts between them.
  EXPECT_STREQ(out.c_str(), " ");
}

}  // namespace

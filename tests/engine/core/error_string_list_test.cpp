// The error record, the string table and helpers, entry lists and links.
#include <cstring>

#include "engine/core/link_list.h"
#include "engine/core/slist.h"
#include "engine/core/string_functions.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Needs a started engine, because start is what clears the record these tests begin with.
class ErrorRecordTest : public EngineStartedTest {};

TEST_F(ErrorRecordTest, OnlyTheFirstErrorSinceStartIsKept) {
  EXPECT_EQ(E_ZW_NOERROR, CurrentError().code);
  const ZwErrorRecord core = {1, E_ZW_NOMEM};
  ZwErrorSet(&core);
  ZwErrorRecord e = CurrentError();
  EXPECT_EQ(0, e.pluginValue);  // core codes drop the plug-in value
  EXPECT_EQ(E_ZW_NOMEM, e.code);
  // A second error must not replace the first, which is usually nearer to the cause.
  const ZwErrorRecord later = {1, E_ZW_ENDOFSTREAM};
  ZwErrorSet(&later);
  e = CurrentError();
  EXPECT_EQ(0, e.pluginValue);
  EXPECT_EQ(E_ZW_NOMEM, e.code);
}

TEST_F(ErrorRecordTest, PluginCodesKeepThePluginValue) {
  // The same plug-in value of 1 that E_ZW_NOMEM lost in the test above survives with this code.
  const ZwErrorRecord plugin = {1, E_ZW_ZEROLENGTHVECTOR};
  ZwErrorSet(&plugin);
  const ZwErrorRecord e = CurrentError();
  EXPECT_EQ(1, e.pluginValue);
  EXPECT_EQ(E_ZW_ZEROLENGTHVECTOR, e.code);
}

TEST_F(ErrorRecordTest, TheRecordLivesInTheInstanceAndStartClearsIt) {
  // Reads the record at its module's offset inside the instance block, bypassing ZwErrorGet, to
  // show where _zwErrorRecord writes.
  const std::int32_t offset = ZwEngineGetPluginOffset(0x40F);
  const auto* inInstance =
      reinterpret_cast<const ZwErrorRecord*>(reinterpret_cast<const char*>(ZwEngineInstance) + offset);
  _zwErrorRecord(0, E_ZW_WRITE);
  EXPECT_EQ(E_ZW_WRITE, inInstance->code);
  ASSERT_EQ(1, ZwEngineStop());
  ASSERT_EQ(1, ZwEngineStart());
  EXPECT_EQ(E_ZW_NOERROR, CurrentError().code);
  // The code comes back unchanged whatever the extra arguments are, so the call can stand directly
  // where an error code is expected.
  EXPECT_EQ(0x1234u, _zwerror(0x1234, "argument", 7));
}

TEST(StringTest, CaseInsensitiveCompare) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // A null on either side gives 0, the same as equal strings, so callers cannot tell the two
  // apart. The bracket and the brace differ by 0x20 just as upper and lower case letters do, and a
  // fold without a letter check would make them equal.
  const Case cases[] = {
      {"Texture", "TEXTURE", 0}, {"a", "b", -1}, {"b", "A", 1}, {"abc", "ab", 1},
      {"", "", 0},               {nullptr, "x", 0}, {"x", nullptr, 0}, {"[", "{", -1},  // only letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    const int r = StrICmp(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as only its sign is promised: 25 becomes 1 - 0 = 1.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
  }
}

TEST(StringTest, CharacterSearchFindsTheTerminator) {
  const char* s = "a/b/c";
  // The text has five characters, so s + 5 is its terminator, and searching for 0 finds that
  // instead of failing.
  EXPECT_EQ(s + 5, StrChr(s, 0));
  EXPECT_EQ(s + 5, StrRChr(s, 0));
  EXPECT_EQ(s + 1, StrChr(s, '/'));
  EXPECT_EQ(s + 3, StrRChr(s, '/'));
  EXPECT_EQ(nullptr, StrChr(s, 'z'));
  EXPECT_EQ(nullptr, StrRChr(s, 'z'));
}

TEST(StringTest, CaseConversionInPlace) {
  // A writable array, since the conversion overwrites the text and returns the same pointer.
  char text[] = "Mixed Case 12!";
  EXPECT_EQ(text, StrUpr(text));
  EXPECT_STREQ("MIXED CASE 12!", text);
  EXPECT_EQ(text, StrLwr(text));
  EXPECT_STREQ("mixed case 12!", text);
  EXPECT_EQ(nullptr, StrUpr(nullptr));
  EXPECT_EQ(nullptr, StrLwr(nullptr));
}

TEST(StringTest, AbsolutePaths) {
  struct Case {
    const char* path;
    std::int32_t absolute;
  };
  // A path is absolute with a letter and a colon in front, or with a leading backslash. A leading
  // slash does not count, nor does a digit before the colon or a letter alone.
  const Case cases[] = {{"c:\\data", 1}, {"Z:x", 1}, {"\\root\\file", 1}, {"textures\\file.txd", 0},
                        {"1:file", 0},   {"", 0},    {"c", 0},            {"/unix", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.absolute, _zwpathisabsolute(c.path)) << c.path;
}

class StringTableTest : public EngineInitTest {};

TEST_F(StringTableTest, TableHoldsTheEngineHelpersAndTheLibrary) {
  const ZwStringFunctions& t = ZwEngineInstance->stringFunctions;
  EXPECT_EQ(&StrICmp, t.zwstricmp);
  EXPECT_EQ(&StrChr, t.zwstrchr);
  EXPECT_EQ(&StrRChr, t.zwstrrchr);
  EXPECT_EQ(&StrUpr, t.zwstrupr);
  EXPECT_EQ(&StrLwr, t.zwstrlwr);
  char buffer[32];
  t.zwsprintf(buffer, "%s-%d", "id", 7);
  EXPECT_STREQ("id-7", buffer);
  EXPECT_EQ(4u, t.zwstrlen(buffer));
  EXPECT_STREQ("-7", t.zwstrstr(buffer, "-"));
  int n = 0;
  EXPECT_EQ(1, t.zwsscanf("42", "%d", &n));
  EXPECT_EQ(42, n);
}

class SListTest : public EngineInitTest {};

TEST_F(SListTest, EntriesAndShrinking) {
  ZwSList* list = _zwSListCreate(12, 0x40406);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, _zwSListGetNumEntries(list));
  EXPECT_EQ(20, list->numElementsAlloced);
  // Room for 20 elements of 12 bytes makes one array of 240 bytes, allocated with the resizeable
  // flag added to the caller's hint.
  EXPECT_EQ(std::vector<std::size_t>{240}, SizesWithHint(0x40406 | zwMEMHINTFLAG_RESIZEABLE));
  // Set by hand to get five entries without writing any. Entry 3 then lies at 3 * 12 = 36 bytes
  // and the end at 5 * 12 = 60.
  list->numElementsFilled = 5;
  EXPECT_EQ(static_cast<std::uint8_t*>(_zwSListGetBegin(list)) + 36, _zwSListGetEntry(list, 3));
  EXPECT_EQ(static_cast<std::uint8_t*>(_zwSListGetBegin(list)) + 60, _zwSListGetEnd(list));
  EXPECT_EQ(list, _zwSListDestroyEndEntries(list, 2));
  EXPECT_EQ(3, _zwSListGetNumEntries(list));
  EXPECT_EQ(1, _zwSListDestroy(list));
}

TEST_F(SListTest, ArrayFailureFreesTheRecordAndRecordsTheSize) {
  // Only the array carries the resizeable flag, so the list record is allocated first and has to
  // be freed again when the array fails.
  Memory().failHint = 0x40406 | zwMEMHINTFLAG_RESIZEABLE;
  const std::size_t live = Memory().live.size();
  EXPECT_EQ(nullptr, _zwSListCreate(12, 0x40406));
  EXPECT_EQ(E_ZW_NOMEM, CurrentError().code);
  EXPECT_EQ(live, Memory().live.size());
  Memory().failHint = 0;
}

TEST(LinkListTest, HeadInsertionAndRemoval) {
  ZwLinkList list;
  ZwLinkListInitialize(&list);
  EXPECT_TRUE(ZwLinkListEmpty(&list));
  ZwLLLink a, b;
  ZwLinkListAddLLLink(&list, &a);
  ZwLinkListAddLLLink(&list, &b);
  EXPECT_EQ(&b, ZwLinkListGetFirstLLLink(&list));
  EXPECT_EQ(&a, ZwLinkListGetLastLLLink(&list));
  // Each link goes in at the head, so the order is b, a. The list's own link closes the ring,
  // which is why b.prev points to it.
  EXPECT_EQ(&a, b.next);
  EXPECT_EQ(&list.link, b.prev);
  EXPECT_EQ(&b, a.prev);
  ZwLLLinkRemove(&b);
  EXPECT_FALSE(ZwLLLinkAttached(&b));
  EXPECT_EQ(&a, ZwLinkListGetFirstLLLink(&list));
  ZwLLLinkRemove(&a);
  EXPECT_TRUE(ZwLinkListEmpty(&list));
}

}  // namespace
}  // namespace enginetest

/*
 * Checks the dictionary toolkit through a schema whose callbacks count references on plain local
 * entries, so who holds what can be read straight from the counters. The fixture starts the
 * engine, prepares the schema over it and, after each test, destroys the dictionaries that are
 * left before the schema and the engine go down. The destroy callback appends to one static list,
 * which SetUp empties so that a test sees only its own releases, in order.
 */
#include "engine/core/dictionary_toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/slist.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineStartedTest;
using enginetest::Memory;

// A count of 1 stands for the test's own reference: adding the entry to a dictionary makes it 2,
// and destroying the dictionary brings it back to 1.
struct Entry {
  std::string name;
  int refs = 1;
};

std::vector<const Entry*>& Destroyed() {
  static std::vector<const Entry*> destroyed;
  return destroyed;
}

void* EntryAddRef(void* e) {
  ++static_cast<Entry*>(e)->refs;
  return e;
}
// Drops the reference but frees nothing, since the entries belong to the test body.
std::int32_t EntryDestroy(void* e) {
  --static_cast<Entry*>(e)->refs;
  Destroyed().push_back(static_cast<Entry*>(e));
  return 1;
}
const char* EntryName(void* e) { return static_cast<Entry*>(e)->name.c_str(); }

class DictionaryToolkitTest : public EngineStartedTest {
 protected:
  void SetUp() override {
    EngineStartedTest::SetUp();
    Destroyed().clear();
    schema_.name = "Test";
    schema_.dictChunkType = 0x2B;
    schema_.entryChunkType = 0x1B;
    schema_.addRefCB = &EntryAddRef;
    schema_.destroyCB = &EntryDestroy;
    schema_.getNameCB = &EntryName;
    // Forgets the allocations of the engine start, so that the events seen at the top of a test
    // are those of the schema init alone.
    Memory().events.clear();
    ASSERT_EQ(&schema_, ZtDictSchemaInit(&schema_));
  }
  void TearDown() override {
    // Entry 0 is taken each time because destroying a dictionary also removes it from this list.
    // The null check covers a SetUp that stopped before the list was made. Locals of the test body
    // are already gone here, so a dictionary that holds local entries has to be destroyed inside
    // the test.
    while (schema_.dictionaries != nullptr && _zwSListGetNumEntries(schema_.dictionaries) > 0)
      ZtDictDestroy(*static_cast<ZtDict**>(_zwSListGetEntry(schema_.dictionaries, 0)));
    ZtDictSchemaDestruct(&schema_);
    EngineStartedTest::TearDown();
  }

  std::vector<ZtDict*> Dicts() {
    std::vector<ZtDict*> out;
    // The list stores pointers by value, so an entry's address is a ZtDict** and needs one more
    // dereference.
    for (std::int32_t i = 0; i < _zwSListGetNumEntries(schema_.dictionaries); ++i)
      out.push_back(*static_cast<ZtDict**>(_zwSListGetEntry(schema_.dictionaries, i)));
    return out;
  }

  ZtDictSchema schema_{};
};

TEST_F(DictionaryToolkitTest, SchemaInitMakesAnEmptyListOfDictionaries) {
  ASSERT_FALSE(Memory().events.empty());
  for (const auto& e : Memory().events) {
    // The list record is told apart by its size; what remains must carry the schema's chunk type
    // in the low 24 bits of its hint, 0x2B + 0x40000 = 0x4002B.
    if (e.kind == enginetest::MemoryEvent::kMalloc && e.size != sizeof(ZwSList)) {
      EXPECT_EQ(0x2Bu + 0x40000u, e.hint & 0xFFFFFFu);
    }
  }
  EXPECT_EQ(static_cast<std::int32_t>(sizeof(ZtDict*)), schema_.dictionaries->entrySize);
  EXPECT_EQ(0, _zwSListGetNumEntries(schema_.dictionaries));
  EXPECT_EQ(nullptr, ZtDictSchemaGetCurrentDict(&schema_));
}

TEST_F(DictionaryToolkitTest, FindGivesTheEarlierOfTwoEntriesOfOneName) {
  ZtDict* dict = ZtDictCreate(&schema_);
  ASSERT_NE(nullptr, dict);
  Entry a{"wave"}, b{"Wave"}, c{"wave"};
  for (Entry* e : {&a, &b, &c}) ASSERT_EQ(e, ZtDictAddEntry(dict, e));
  EXPECT_EQ(2, a.refs);  // the dictionary holds a reference to each
  EXPECT_EQ(&a, ZtDictFindNamedEntry(dict, "wave"));
  EXPECT_EQ(&b, ZtDictFindNamedEntry(dict, "Wave"));  // names compare with case
  EXPECT_EQ(nullptr, ZtDictFindNamedEntry(dict, "WAVE"));
  EXPECT_EQ(nullptr, ZtDictFindNamedEntry(dict, "wav"));
  ZtDictDestroy(dict);  // before the entries go
}

void* Visit(void* entry, void* data) {
  auto* seen = static_cast<std::vector<std::string>*>(data);
  seen->push_back(static_cast<Entry*>(entry)->name);
  // The name is recorded before the null goes back, so "stop" itself still shows up in the list of
  // visited names.
  return static_cast<Entry*>(entry)->name == "stop" ? nullptr : entry;
}

TEST_F(DictionaryToolkitTest, ForAllEntriesStopsRightAfterANullResult) {
  ZtDict* dict = ZtDictCreate(&schema_);
  // Filled completely before any address is handed out, as growing the vector later would move the
  // entries the dictionary points to.
  std::vector<Entry> entries = {{"one"}, {"two"}, {"stop"}, {"four"}};
  for (Entry& e : entries) ZtDictAddEntry(dict, &e);
  std::vector<std::string> seen;
  EXPECT_EQ(dict, ZtDictForAllEntries(dict, &Visit, &seen));
  EXPECT_EQ((std::vector<std::string>{"one", "two", "stop"}), seen);
  ZtDictDestroy(dict);  // before the entries go
}

TEST_F(DictionaryToolkitTest, DictionariesGrowBeyondTheirFirstArray) {
  ZtDict* dict = ZtDictCreate(&schema_);
  std::vector<Entry> entries(45);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = "e" + std::to_string(i);
    ASSERT_EQ(&entries[i], ZtDictAddEntry(dict, &entries[i]));
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(&entries[i], ZtDictFindNamedEntry(dict, entries[i].name.c_str()));
  // A list that cannot grow refuses the entry without taking a reference.
  std::vector<Entry> more(20);
  Memory().failAfter = 0;
  bool refused = false;
  // The first few entries may still fit into spare room, so the loop goes on until an add needs
  // the allocation that fails.
  for (Entry& e : more) {
    if (ZtDictAddEntry(dict, &e) == nullptr) {
      EXPECT_EQ(1, e.refs);
      refused = true;
      break;
    }
  }
  Memory().failAfter = -1;
  EXPECT_TRUE(refused);
  ZtDictDestroy(dict);
}

TEST_F(DictionaryToolkitTest, DestroyReleasesEveryEntryAndLeavesTheSchema) {
  ZtDict* first = ZtDictCreate(&schema_);
  ZtDict* second = ZtDictCreate(&schema_);
  ZtDict* third = ZtDictCreate(&schema_);
  EXPECT_EQ((std::vector<ZtDict*>{first, second, third}), Dicts());
  ZtDictSchemaSetCurrentDict(&schema_, first);
  Entry a{"a"}, b{"b"};
  ZtDictAddEntry(first, &a);
  ZtDictAddEntry(first, &b);

  EXPECT_EQ(1, ZtDictDestroy(first));
  EXPECT_EQ(nullptr, ZtDictSchemaGetCurrentDict(&schema_));
  EXPECT_EQ((std::vector<const Entry*>{&a, &b}), Destroyed());
  EXPECT_EQ(1, a.refs);
  // The last dictionary takes the removed one's place.
  EXPECT_EQ((std::vector<ZtDict*>{third, second}), Dicts());

  // Destroying a dictionary that is not current leaves the current one.
  ZtDictSchemaSetCurrentDict(&schema_, third);
  ZtDictDestroy(second);
  EXPECT_EQ(third, ZtDictSchemaGetCurrentDict(&schema_));
  EXPECT_EQ((std::vector<ZtDict*>{third}), Dicts());
}

TEST_F(DictionaryToolkitTest, RemovingADictionaryNotInTheSchemaGivesNull) {
  ZtDict* dict = ZtDictCreate(&schema_);
  ZtDict stranger{&schema_, nullptr};
  EXPECT_EQ(nullptr, ZtDictSchemaRemoveDict(&schema_, &stranger));
  EXPECT_EQ(&schema_, ZtDictSchemaRemoveDict(&schema_, dict));
  EXPECT_EQ(nullptr, ZtDictSchemaRemoveDict(&schema_, dict));
  EXPECT_TRUE(Dicts().empty());
  ZtDictDestroy(dict);  // no longer in the schema: still freed
}

TEST_F(DictionaryToolkitTest, CreateFailsCleanlyWhenMemoryRunsOut) {
  // Lets the failure fall on the first, second and third allocation in turn. Blocks left by a
  // half-made dictionary would show up in the base TearDown.
  for (int allowed = 0; allowed < 3; ++allowed) {
    Memory().failAfter = allowed;
    ZtDict* dict = ZtDictCreate(&schema_);
    Memory().failAfter = -1;
    if (dict != nullptr) {
      ZtDictDestroy(dict);
      continue;
    }
    EXPECT_TRUE(Dicts().empty()) << allowed;
  }
}

}  // namespace

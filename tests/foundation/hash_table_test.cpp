/*
 * Checks a family of chained hash tables: one holds object pointers under a key function, others
 * keep values in pooled entries, and one links elements through a pointer of their own. The
 * integer keys here hash to themselves, so a bucket is the key modulo the bucket count, and new
 * entries go to the front of their chain. CreateEntry is told the bucket by its caller, so the
 * tests work it out from the current m_numBins before each call. Several tests read chains, block
 * lists and bucket counts directly to pin down order, memory reuse and growth.
 */
#include "foundation/hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/guid.h"
#include "foundation/hash.h"

namespace {

using TULM::Common::HashTable;
using TULM::Common::HashTableByValue;
using TULM::Common::HashTableResults;
using TULM::Common::IntrusiveHashTable;
using TULM::Common::IntrusiveHashTableByValue;
using TULM::Common::SemiIntrusiveHashTable;

struct Light {
  explicit Light(std::uint32_t id) : id(id) {}
  // The counter is shared by all tests and also counts locals and vector elements, so a test has
  // to zero it before relying on it.
  ~Light() { ++s_destroyed; }
  std::uint32_t id;
  static inline int s_destroyed = 0;
};
std::uint32_t LightKey(const Light* light) { return light->id; }

// HashTable links its blocks through pNext and the other pooled forms use m_next, hence the two
// counting helpers.
template <typename Block>
int CountBlocks(const Block* block) {
  int n = 0;
  for (; block != nullptr; block = block->pNext) ++n;
  return n;
}
template <typename Block>
int CountPooledBlocks(const Block* block) {
  int n = 0;
  for (; block != nullptr; block = block->m_next) ++n;
  return n;
}

TEST(HashTableTest, AddReportsDuplicateAndRedundantAndLeavesTheTableUnchanged) {
  HashTable<Light, 4> table(16, LightKey);
  // 7 and 23 both fall in bucket 7 of 16, so lookups and removals must tell keys apart within one
  // chain.
  Light a(7), b(7), c(23);

  EXPECT_EQ(table.Add(&a), HashTableResults::ADD_OK);
  EXPECT_EQ(table.Add(&c), HashTableResults::ADD_OK);
  EXPECT_EQ(table.Add(&b), HashTableResults::ADD_DUPLICATE);  // same key, other object
  // Adding the object that is already stored under its key is reported apart from a clash between
  // two objects.
  EXPECT_EQ(table.Add(7, &a), HashTableResults::ADD_REDUNDANT);
  EXPECT_EQ(table.Size(), 2u);
  EXPECT_EQ(table.Lookup(7), &a);
  EXPECT_EQ(table[23], &c);
  EXPECT_EQ(table.Lookup(8), nullptr);

  // A number removes by key and a pointer removes by object, so the suffix keeps the literal on
  // the key form.
  EXPECT_EQ(table.Remove(99u), HashTableResults::REM_NOT_FOUND);
  EXPECT_EQ(table.Size(), 2u);
  EXPECT_EQ(table.Remove(&a), HashTableResults::REM_OK);
  EXPECT_EQ(table.Lookup(7), nullptr);
  EXPECT_EQ(table.Remove(7u), HashTableResults::REM_NOT_FOUND);
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_FALSE(table.IsEmpty());
}

TEST(HashTableTest, EntriesArePooledInBlocksAndClearReleasesThem) {
  HashTable<Light, 4> table(8, LightKey);
  std::vector<Light> lights;
  // All objects are built before the first pointer is stored, because a growing vector moves its
  // elements.
  for (std::uint32_t i = 0; i < 9; ++i) lights.emplace_back(i);
  for (Light& l : lights) table.Add(&l);
  EXPECT_EQ(CountBlocks(table.m_pBlockList), 3);  // ceil(9 / 4)

  // Removal returns entries to the pool; re-adding takes no new block.
  for (std::uint32_t i = 0; i < 4; ++i) table.Remove(i);
  // Four removals left four free entries, exactly enough for these four additions.
  for (std::uint32_t i = 0; i < 4; ++i) table.Add(&lights[i]);
  EXPECT_EQ(CountBlocks(table.m_pBlockList), 3);

  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.m_pBlockList, nullptr);
  // Free entries lie inside the blocks, so the free list has to be emptied together with the block
  // list.
  EXPECT_EQ(table.m_pFreeList, nullptr);
  EXPECT_EQ(table.Lookup(3), nullptr);
  EXPECT_EQ(table.Add(&lights[3]), HashTableResults::ADD_OK);
  EXPECT_EQ(table.Lookup(3), &lights[3]);
}

TEST(HashTableTest, IteratesBucketsInOrderAndIteratorRemoveDeletesEveryObject) {
  Light::s_destroyed = 0;
  HashTable<Light, 2> table(4, LightKey);
  // Bucket = key mod 4. Bucket 1 gets 1 then 5 (5 at the head), bucket 2 gets 2, bucket 3 gets 7.
  for (std::uint32_t id : {7u, 1u, 2u, 5u}) table.Add(new Light(id));

  std::vector<std::uint32_t> order;
  for (HashTable<Light, 2>::Iterator it(table); it.IsValid(); ++it) order.push_back(it->id);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 1, 2, 7}));

  order.clear();
  HashTable<Light, 2>::Iterator it(table);
  // Remove steps to the next entry itself, so the loop has no ++; adding one would skip entries.
  // It goes from 5 to 1 within bucket 1, then on to buckets 2 and 3.
  while (it.IsValid()) {
    // Read before the removal, which deletes the object the key belongs to.
    order.push_back(it.GetKey());
    it.Remove(true);
  }
  EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 1, 2, 7}));
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(Light::s_destroyed, 4);
  for (std::uint32_t i = 0; i < table.m_numBins; ++i) EXPECT_EQ(table.m_binArr[i], nullptr);
}

// A bucket is found by a modulo, which a count of zero would turn into a division by zero.
TEST(HashTableTest, ZeroBucketsBecomeOne) {
  HashTable<Light, 4> table(0, LightKey);
  Light a(5);
  EXPECT_EQ(table.m_numBins, 1u);
  EXPECT_EQ(table.Add(&a), HashTableResults::ADD_OK);
  EXPECT_EQ(table.Lookup(5), &a);
}

// --- HashTableByValue ---

TEST(HashTableByValueTest, EqualKeysCoexistNewestFoundAndRemovedFirst) {
  HashTableByValue<std::uint32_t, int, 8> table(16, false);
  int* where = nullptr;
  // The optional third argument receives the address of the stored value.
  EXPECT_EQ(table.Add(42, 1, &where), HashTableResults::ADD_OK);
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(*where, 1);
  EXPECT_EQ(table.Add(42, 2), HashTableResults::ADD_OK);
  EXPECT_EQ(table.Size(), 2u);

  ASSERT_NE(table.FindEntry(42), nullptr);
  EXPECT_EQ(table.FindEntry(42)->m_obj, 2);
  int out = 0;
  EXPECT_TRUE(table.Get(42, out));
  EXPECT_EQ(out, 2);

  // Removing by key takes the first match in the chain, the newest, and uncovers the older value.
  EXPECT_EQ(table.Remove(42), HashTableResults::REM_OK);
  EXPECT_EQ(table.FindEntry(42)->m_obj, 1);
  EXPECT_EQ(table.Remove(42), HashTableResults::REM_OK);
  EXPECT_EQ(table.Remove(42), HashTableResults::REM_NOT_FOUND);
  out = 77;
  EXPECT_FALSE(table.Get(42, out));
  // A miss leaves the output variable unchanged.
  EXPECT_EQ(out, 77);
  EXPECT_TRUE(table.IsEmpty());
}

TEST(HashTableByValueTest, PreallocationAndClearKeepOrReleaseThePool) {
  // ceil(41 / 20) = 3 blocks up front.
  HashTableByValue<std::uint32_t, int, 20> table(8, 41, true);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 3);
  // Three blocks of 20 hold exactly these 60 entries, so the next key needs a fourth block.
  for (std::uint32_t i = 0; i < 60; ++i) table.Add(i, static_cast<int>(i));
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 3);
  table.Add(60, 60);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 4);

  table.Clear(false);  // entries stay pooled
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.FindEntry(5), nullptr);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 4);
  // The four kept blocks hold 4 x 20 = 80 entries, so refilling the table takes no new memory.
  for (std::uint32_t i = 0; i < 80; ++i) table.Add(i, 0);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 4);

  table.Clear(true);
  EXPECT_EQ(table.m_pBlockList, nullptr);
  EXPECT_EQ(table.m_pFreeList, nullptr);
  table.Add(1, 1);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 1);
}

TEST(HashTableByValueTest, RehashPushesEachOldChainOntoTheFrontOfItsNewBucket) {
  HashTableByValue<std::uint32_t, int, 4> table(1, true);
  table.Add(0, 0);
  table.Add(3, 3);  // one bucket: chain 3, 0
  table.Add(6, 6);  // finds 2 entries in 1 bucket: grows to 3, then links 6 at the front
  ASSERT_EQ(table.m_numBins, 3u);
  // Growing walks the old chain 3, 0 and pushes each entry to the front of bucket 0 of 3: first 3,
  // then 0, 3. Adding 6 afterwards gives 6, 0, 3. A chain that stays together is thus reversed by
  // growth, and equal keys change order with it.
  std::vector<std::uint32_t> chain;
  for (auto* e = table.m_binArr[0]; e != nullptr; e = e->m_next) chain.push_back(e->m_key);
  EXPECT_EQ(chain, (std::vector<std::uint32_t>{6, 0, 3}));
}

// --- the growing forms share one growth rule ---

struct Node {
  explicit Node(std::uint32_t k) : m_key(k) {}
  std::uint32_t m_key;
  // The link is part of the element, so a node can be in only one table that chains through this
  // field.
  Node* m_pHashNext = nullptr;
  std::uint32_t GetHashKey() const { return m_key; }  // for the semi-intrusive form
};

struct Record {
  std::uint32_t key;  // the record begins with its key
  int payload;
};

// Runs the same growth check on any table form through three callables. The size test comes before
// the insertion: a table that finds twice as many entries as buckets goes from n to 2n + 1, here
// 64 to 129 to 259. Keys arrive in order from 0, which lets callers use the key as an index into
// their own storage.
template <typename Insert, typename Bins, typename Find>
void ExpectGrowth(Insert insert, Bins bins, Find find) {
  EXPECT_EQ(bins(), 64u);
  for (std::uint32_t k = 0; k < 128; ++k) insert(k);
  EXPECT_EQ(bins(), 64u);  // 128 entries, not yet checked against
  insert(128);             // finds 128 = 2 x 64
  EXPECT_EQ(bins(), 129u);
  // 129 entries are in already, and these 129 more make 258, one insertion short of the next
  // growth.
  for (std::uint32_t k = 129; k < 258; ++k) insert(k);
  EXPECT_EQ(bins(), 129u);
  insert(258);  // finds 258 = 2 x 129
  EXPECT_EQ(bins(), 259u);
  // Every key must still be found after two rehashes, so each entry has to be in the bucket for
  // the final size.
  for (std::uint32_t k = 0; k <= 258; ++k) EXPECT_TRUE(find(k)) << k;
}

TEST(HashTableGrowthTest, GrowableFormsGrowTo2nPlus1AtTwiceTheBucketCount) {
  {
    HashTableByValue<std::uint32_t, int, 16> t(64, true);
    ExpectGrowth([&](std::uint32_t k) { t.Add(k, static_cast<int>(k)); }, [&] { return t.m_numBins; },
                 [&](std::uint32_t k) { return t.FindEntry(k) != nullptr && t.FindEntry(k)->m_obj == static_cast<int>(k); });
  }
  {
    std::vector<Node> nodes;
    // The table keeps pointers into the vector. Room for 300 covers the 259 nodes, so no
    // reallocation moves them.
    nodes.reserve(300);
    IntrusiveHashTable<std::uint32_t, Node> t(64, true);
    ExpectGrowth(
        [&](std::uint32_t k) {
          nodes.emplace_back(k);
          // The bucket is worked out before the call, but the call may grow the table. Key 128 is
          // passed with bucket 0 of 64 and belongs in bucket 128 of 129, so the table has to place
          // it by the new size.
          t.CreateEntry(&nodes.back(), k % t.m_numBins);
        },
        [&] { return t.m_numBins; }, [&](std::uint32_t k) { return t.FindEntry(k) == &nodes[k]; });
    EXPECT_EQ(t.Size(), 259u);
  }
  {
    // Full size from the start, so the addresses of the records stay fixed while the table points
    // at them.
    std::vector<Record> records(300);
    IntrusiveHashTableByValue<std::uint32_t, Record*, 16> t(64, true);
    ExpectGrowth(
        [&](std::uint32_t k) {
          // The record is filled first, because the table reads the key through the stored
          // pointer.
          records[k] = {k, static_cast<int>(k) * 10};
          t.CreateEntry(&records[k], k % t.m_numBins);
        },
        [&] { return t.m_numBins; },
        [&](std::uint32_t k) { return t.FindEntry(k) != nullptr && t.FindEntry(k)->m_obj == &records[k]; });
  }
  {
    std::vector<Node> nodes;
    // Reserved for the same reason as above: entries hold the addresses of these nodes.
    nodes.reserve(300);
    SemiIntrusiveHashTable<std::uint32_t, Node, 16> t(64, true);
    ExpectGrowth(
        [&](std::uint32_t k) {
          nodes.emplace_back(k);
          t.CreateEntry(k, &nodes.back(), k % t.m_numBins);
        },
        [&] { return t.m_numBins; },
        [&](std::uint32_t k) { return t.FindEntry(k) != nullptr && t.FindEntry(k)->m_obj == &nodes[k]; });
  }
}

TEST(HashTableGrowthTest, FixedTablesNeverGrow) {
  HashTableByValue<std::uint32_t, int, 16> t(4, false);
  // Chains reach 25 entries per bucket; a growing table of this size would already have grown at
  // 8.
  for (std::uint32_t k = 0; k < 100; ++k) t.Add(k, 0);
  EXPECT_EQ(t.m_numBins, 4u);
  EXPECT_EQ(t.Size(), 100u);
  for (std::uint32_t k = 0; k < 100; ++k) EXPECT_NE(t.FindEntry(k), nullptr);
}

// --- IntrusiveHashTable ---

TEST(IntrusiveHashTableTest, RemoveFindsThisVeryElementNotAnEqualKey) {
  IntrusiveHashTable<std::uint32_t, Node> table(8, false);
  Node linked(5), unlinked(5), other(13);  // 5 and 13 share bucket 5
  table.CreateEntry(&linked, 5 % 8);
  table.CreateEntry(&other, 13 % 8);

  // Both nodes have key 5, so a removal by key would unlink the wrong one and report success.
  EXPECT_EQ(table.Remove(&unlinked), HashTableResults::REM_NOT_FOUND);
  EXPECT_EQ(table.Size(), 2u);
  EXPECT_EQ(table.FindEntry(5), &linked);

  EXPECT_EQ(table.Remove(&linked), HashTableResults::REM_OK);
  EXPECT_EQ(table.FindEntry(5), nullptr);
  // The two shared a chain, so this also shows that the rest of the chain survived the removal.
  EXPECT_EQ(table.FindEntry(13), &other);
  EXPECT_EQ(table.Size(), 1u);

  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.FindEntry(13), nullptr);
}

// A texture is in the full-name and the leaf-name table at once, chained by a
// next-pointer per table, with keys of its own.
struct Texture {
  std::uint32_t fullName;
  std::uint32_t leafName;
  Texture* nextFull = nullptr;
  Texture* nextLeaf = nullptr;
};
struct FullKey {
  const std::uint32_t& operator()(const Texture* t) const { return t->fullName; }
};
struct LeafKey {
  const std::uint32_t& operator()(const Texture* t) const { return t->leafName; }
};
// Returns a reference to the link itself, so the table can set it as well as follow it.
struct FullNext {
  Texture*& operator()(Texture* t) const { return t->nextFull; }
};
struct LeafNext {
  Texture*& operator()(Texture* t) const { return t->nextLeaf; }
};

TEST(IntrusiveHashTableTest, OwnKeyAndNextPoliciesLetOneElementLiveInTwoTables) {
  using TULM::Common::CompareFunc;
  using TULM::Common::HashFunc;
  IntrusiveHashTable<std::uint32_t, Texture, CompareFunc<std::uint32_t>, HashFunc<std::uint32_t>, FullKey, FullNext> byFull(4, true);
  IntrusiveHashTable<std::uint32_t, Texture, CompareFunc<std::uint32_t>, HashFunc<std::uint32_t>, LeafKey, LeafNext> byLeaf(4, false);
  std::vector<Texture> textures;
  // The vector is complete before any address is taken. Leaf name 3 belongs to elements 3, 8, 13
  // and 18.
  for (std::uint32_t i = 0; i < 20; ++i) textures.push_back({1000 + i, i % 5});  // leaf names repeat
  for (Texture& t : textures) {
    // This table grows from 4 to 9 buckets at the ninth element and to 19 at the nineteenth, so
    // m_numBins is read anew each time. Its rehash rewrites nextFull only, leaving the chains of
    // the leaf table intact.
    byFull.CreateEntry(&t, t.fullName % byFull.m_numBins);
    byLeaf.CreateEntry(&t, t.leafName % byLeaf.m_numBins);
  }
  for (Texture& t : textures) EXPECT_EQ(byFull.FindEntry(t.fullName), &t);
  // Newest of the equal leaf names first.
  EXPECT_EQ(byLeaf.FindEntry(3), &textures[18]);
  EXPECT_EQ(byLeaf.Remove(&textures[18]), HashTableResults::REM_OK);
  // With 18 gone, the next newest element with that leaf name comes up.
  EXPECT_EQ(byLeaf.FindEntry(3), &textures[13]);
  EXPECT_EQ(byFull.FindEntry(1018), &textures[18]);  // still in the other table
}

// --- IntrusiveHashTableByValue and SemiIntrusiveHashTable ---

TEST(IntrusiveHashTableByValueTest, KeyIsReadThroughTheStoredValue) {
  IntrusiveHashTableByValue<std::uint32_t, Record*, 4> table(8, false);
  Record a{77, 1}, b{77, 2}, c{85, 3};  // 77 and 85 share bucket 5
  table.CreateEntry(&a, 77 % 8);
  table.CreateEntry(&c, 85 % 8);
  table.CreateEntry(&b, 77 % 8);
  EXPECT_EQ(table.FindEntry(77)->m_obj, &b);
  EXPECT_EQ(table.FindEntry(85)->m_obj, &c);
  EXPECT_EQ(table.Remove(77), HashTableResults::REM_OK);
  // The chain was b, c, a. Removing by key took b, and the lookup now passes c, which has another
  // key, to reach a.
  EXPECT_EQ(table.FindEntry(77)->m_obj, &a);
  EXPECT_EQ(table.Remove(1), HashTableResults::REM_NOT_FOUND);
  EXPECT_EQ(table.Size(), 2u);
  table.Clear();
  EXPECT_EQ(table.m_pBlockList, nullptr);
  EXPECT_EQ(table.FindEntry(85), nullptr);
}

TEST(SemiIntrusiveHashTableTest, FirstBlockAtConstructionAndANewOneAfterClear) {
  // Blocks hold two entries, and the first exists before anything is added. Two insertions fit in
  // it and the third opens another.
  SemiIntrusiveHashTable<std::uint32_t, Node, 2> table(4, false);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 1);
  Node a(1), b(2), c(3);
  table.CreateEntry(1, &a, 1);
  table.CreateEntry(2, &b, 2);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 1);
  table.CreateEntry(3, &c, 3);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 2);
  EXPECT_EQ(table.Remove(2), HashTableResults::REM_OK);
  EXPECT_EQ(table.FindEntry(2), nullptr);
  EXPECT_EQ(table.FindEntry(3)->m_obj, &c);

  table.Clear();
  EXPECT_EQ(table.m_pBlockList, nullptr);
  EXPECT_TRUE(table.IsEmpty());
  // Clear released the constructor's block too, so this insertion has to fetch one itself.
  table.CreateEntry(1, &a, 1);
  EXPECT_EQ(CountPooledBlocks(table.m_pBlockList), 1);
  EXPECT_EQ(table.FindEntry(1)->m_obj, &a);
}

// --- hash policies ---

TEST(HashPolicyTest, IdsAndObjectBytesHashTheirBigEndianSerialisation) {
  using TULM::Common::guid128_t;
  using TULM::Common::HashMem_SDBM;
  const guid128_t id(0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF);
  const unsigned char idBytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // Words are hashed high byte first, so the result does not depend on the byte order of the
  // machine.
  EXPECT_EQ(TULM::Common::HashFunc<guid128_t>()(id), HashMem_SDBM(idBytes, 16));

  // A 32-bit integer is its own hash, which is what lets the tests name a bucket as key % count.
  EXPECT_EQ(TULM::Common::HashFunc<std::uint32_t>()(0xDEADBEEFu), 0xDEADBEEFu);

  const std::uint32_t word = 0x01020304;
  const unsigned char wordBytes[4] = {1, 2, 3, 4};
  // The function takes a pointer but hashes the object behind it, not the address.
  EXPECT_EQ(TULM::Common::HashFunc_Default(&word), HashMem_SDBM(wordBytes, 4));

  // As a key function of HashTable.
  HashTable<std::uint32_t, 4> table(8, TULM::Common::HashFunc_Default<std::uint32_t>);
  // The table stores pointers to non-const objects, hence the cast.
  EXPECT_EQ(table.Add(const_cast<std::uint32_t*>(&word)), HashTableResults::ADD_OK);
  EXPECT_EQ(table.Lookup(HashMem_SDBM(wordBytes, 4)), &word);
}

TEST(HashPolicyTest, GuidKeyedTableFindsByAllFourWords) {
  using TULM::Common::guid128_t;
  HashTableByValue<guid128_t, int, 8> table(16, true);
  table.Add(guid128_t(1, 2, 3, 4), 1);
  table.Add(guid128_t(1, 2, 3, 5), 2);
  EXPECT_EQ(table.FindEntry(guid128_t(1, 2, 3, 4))->m_obj, 1);
  EXPECT_EQ(table.FindEntry(guid128_t(1, 2, 3, 5))->m_obj, 2);
  // Differs from the first key in word 0 alone. A comparison of the low 96 bits would accept it if
  // both fell in the same bucket.
  EXPECT_EQ(table.FindEntry(guid128_t(0, 2, 3, 4)), nullptr);
}

}  // namespace

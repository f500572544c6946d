#pragma once
// Chained hash tables of the keyed registries. Five forms, which differ in
// what a chain links and who owns the memory of an entry:
//
//   HashTable                   pooled {key, T*} entries; key from a key function; fixed size
//   HashTableByValue            pooled {key, copy of V} entries; fixed or growing
//   IntrusiveHashTable          the elements themselves, through a next-pointer in each
//   IntrusiveHashTableByValue   pooled {copy of V} entries; the key is reached through V
//   SemiIntrusiveHashTable      pooled {V*} entries; the key is reached through *V
//
// A chain is searched from its head and new entries go in at the head, so of
// equal keys the newest is found (and removed) first. Bucket arrays come from
// the global array operator, entry blocks from the global operator new; blocks
// are released only by the clearing operations and the destructors. A growing
// table checks at every insert whether it holds at least twice as many entries
// as buckets and, if so, rehashes into 2n + 1 buckets.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/guid.h"
#include "foundation/hash.h"

namespace TULM {
namespace Common {

// Results shared by the five forms.
struct HashTableResults {
  enum AddResult { ADD_OK = 0, ADD_DUPLICATE = 1, ADD_REDUNDANT = 2 };
  enum RemoveResult { REM_OK = 0, REM_NOT_FOUND = 1 };
};

// ---------------------------------------------------------------------------
// Policies

// Key equality: the key type's own ==.
template <typename K>
struct CompareFunc {
  bool operator()(const K& a, const K& b) const { return a == b; }
};

// Key hash. 32-bit and narrower integers (and enumerations) hash to themselves;
// other key types provide a specialisation (128-bit ids hash the big-endian
// bytes of their words, so bucket and iteration orders match the console's).
template <typename K, typename Enable = void>
struct HashFunc;

template <typename K>
struct HashFunc<K, std::enable_if_t<(std::is_integral_v<K> || std::is_enum_v<K>) && sizeof(K) <= 4>> {
  std::uint32_t operator()(const K& key) const { return static_cast<std::uint32_t>(key); }
};

// 128-bit ids: SDBM over the big-endian bytes of the four words.
template <>
struct HashFunc<guid128_t> {
  std::uint32_t operator()(const guid128_t& key) const { return HashGuid(key); }
};

// 32-bit ids hash to their word.
template <>
struct HashFunc<guid32_t> {
  std::uint32_t operator()(const guid32_t& key) const { return key.m_data; }
};

namespace HashDetail {
// The bytes of v as the big-endian console stores them.
template <typename T>
inline void StoreBigEndian(unsigned char* out, T v) {
  using I = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
  using U = std::make_unsigned_t<I>;
  U u = static_cast<U>(v);
  for (std::size_t i = sizeof(U); i > 0; --i) {
    out[i - 1] = static_cast<unsigned char>(u & 0xFFu);
    u = static_cast<U>(u >> 8);
  }
}
}  // namespace HashDetail

// HashMem_SDBM over an object's own bytes, usable as a HashTable key function.
// Only for types whose bytes are their value (no padding, no floats with two
// zeros); integers and enumerations are hashed in big-endian byte order, so a
// table keyed by them orders its buckets as on the console.
template <typename T>
std::uint32_t HashFunc_Default(const T* obj) {
  static_assert(std::has_unique_object_representations_v<T>,
                "HashFunc_Default hashes object bytes: T must have unique object representations");
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    unsigned char bytes[sizeof(T)];
    HashDetail::StoreBigEndian(bytes, *obj);
    return HashMem_SDBM(bytes, sizeof(T));
  } else {
    return HashMem_SDBM(obj, sizeof(T));
  }
}

// Reads the key member of an intrusive element (m_key by default).
template <typename T, typename K>
struct GetKeyFunc {
  const K& operator()(const T* elem) const { return elem->m_key; }
};

// The next-pointer that chains an intrusive element inside a bucket
// (m_pHashNext by default).
template <typename T>
struct HashNext {
  T*& operator()(T* elem) const { return elem->m_pHashNext; }
};

// Key of a value held by an IntrusiveHashTableByValue: a pointer value points
// at a record that begins with its key; a record value gives it by GetHashKey().
template <typename K, typename V>
struct ValueKeyFunc {
  K operator()(const V& value) const {
    if constexpr (std::is_pointer_v<V>) {
      return *reinterpret_cast<const K*>(value);
    } else {
      return value.GetHashKey();
    }
  }
};

// Key of an object held by pointer in a SemiIntrusiveHashTable: the object
// gives the key it points at through GetHashKey().
template <typename K, typename V>
struct ObjectKeyFunc {
  K operator()(const V* obj) const { return obj->GetHashKey(); }
};

namespace HashDetail {
inline std::uint32_t Bucket(std::uint32_t hash, std::uint32_t numBins) { return hash % numBins; }
// Buckets are at least one, so the remainder is always defined.
inline std::uint32_t AtLeastOne(std::uint32_t n) { return n == 0 ? 1 : n; }
template <typename P>
P* NewBins(std::uint32_t n) {
  P* bins = new P[n];
  for (std::uint32_t i = 0; i < n; ++i) bins[i] = nullptr;
  return bins;
}
}  // namespace HashDetail

// ---------------------------------------------------------------------------
// HashTable: pooled {key, T*} entries; keys unique; never grows.

template <typename T, unsigned int ENTRIES_PER_BLOCK, typename KeyType = std::uint32_t>
class HashTable : public HashTableResults {
  static_assert(ENTRIES_PER_BLOCK > 0, "an entry block holds at least one entry");

 public:
  using HashFuncPtr = KeyType (*)(const T*);

  struct Entry {
    KeyType key;
    T* pObj;
    Entry* pNext;
  };
  struct EntryBlock {
    EntryBlock* pNext;
    Entry entryArr[ENTRIES_PER_BLOCK];
  };

  class Iterator {
   public:
    explicit Iterator(HashTable& table) : m_hashTable(&table), m_nextBin(0), m_entry(nullptr) { WalkToValidEntry(); }

    bool IsValid() const { return m_entry != nullptr; }
    explicit operator bool() const { return IsValid(); }
    T* Get() const { return m_entry != nullptr ? m_entry->pObj : nullptr; }
    T* operator*() const { return Get(); }
    T* operator->() const { return Get(); }
    KeyType GetKey() const { return m_entry->key; }

    Iterator& operator++() {
      if (m_entry == nullptr) return *this;
      m_entry = m_entry->pNext;
      if (m_entry == nullptr) WalkToValidEntry();
      return *this;
    }

    // Moves on to the next entry, then removes the former current object from
    // the table and, with bDelete, deletes it. The entry is removed by its
    // stored key, which is the object's key for every entry the key function added.
    void Remove(bool bDelete) {
      if (m_entry == nullptr) return;
      T* obj = m_entry->pObj;
      const KeyType key = m_entry->key;
      ++*this;
      m_hashTable->Remove(key);
      if (bDelete) delete obj;
    }

    // Moves to the first entry of the next non-empty bucket.
    void WalkToValidEntry() {
      while (m_entry == nullptr && m_nextBin < m_hashTable->m_numBins) {
        m_entry = m_hashTable->m_binArr[m_nextBin++];
      }
    }

    HashTable* m_hashTable;
    std::uint32_t m_nextBin;
    Entry* m_entry;
  };

  HashTable(std::uint32_t numBins, HashFuncPtr hashFunc)
      : m_hashFunc(hashFunc),
        m_numBins(HashDetail::AtLeastOne(numBins)),
        m_binArr(HashDetail::NewBins<Entry*>(m_numBins)),
        m_pFreeList(nullptr),
        m_numEntries(0),
        m_pBlockList(nullptr) {}

  ~HashTable() {
    Clear();
    delete[] m_binArr;
  }

  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  AddResult Add(KeyType key, T* obj) {
    const std::uint32_t bin = BinOf(key);
    for (Entry* e = m_binArr[bin]; e != nullptr; e = e->pNext) {
      if (e->key == key) return e->pObj == obj ? ADD_REDUNDANT : ADD_DUPLICATE;
    }
    Entry* e = NewEntry();
    e->key = key;
    e->pObj = obj;
    e->pNext = m_binArr[bin];
    m_binArr[bin] = e;
    return ADD_OK;
  }
  AddResult Add(T* obj) { return Add(m_hashFunc(obj), obj); }

  RemoveResult Remove(KeyType key) {
    Entry** link = &m_binArr[BinOf(key)];
    for (Entry* e = *link; e != nullptr; link = &e->pNext, e = e->pNext) {
      if (e->key == key) {
        *link = e->pNext;
        FreeEntry(e);
        return REM_OK;
      }
    }
    return REM_NOT_FOUND;
  }
  RemoveResult Remove(T* obj) { return Remove(m_hashFunc(obj)); }

  T* Lookup(KeyType key) const {
    for (Entry* e = m_binArr[BinOf(key)]; e != nullptr; e = e->pNext) {
      if (e->key == key) return e->pObj;
    }
    return nullptr;
  }
  T* operator[](KeyType key) const { return Lookup(key); }

  std::uint32_t Size() const { return m_numEntries; }
  bool IsEmpty() const { return m_numEntries == 0; }

  // Empties every bucket and releases every entry block.
  void Clear() {
    for (std::uint32_t i = 0; i < m_numBins; ++i) {
      Entry* e = m_binArr[i];
      while (e != nullptr) {
        Entry* next = e->pNext;
        FreeEntry(e);
        e = next;
      }
      m_binArr[i] = nullptr;
    }
    m_numEntries = 0;
    while (m_pBlockList != nullptr) {
      EntryBlock* next = m_pBlockList->pNext;
      delete m_pBlockList;
      m_pBlockList = next;
    }
    m_pFreeList = nullptr;
  }

  // A zeroed entry from the pool (a new block when the pool is empty).
  Entry* NewEntry() {
    if (m_pFreeList == nullptr) AllocNewEntryBlock();
    Entry* e = m_pFreeList;
    m_pFreeList = e->pNext;
    e->key = KeyType();
    e->pObj = nullptr;
    e->pNext = nullptr;
    ++m_numEntries;
    return e;
  }
  void FreeEntry(Entry* e) {
    e->pNext = m_pFreeList;
    m_pFreeList = e;
    --m_numEntries;
  }

  HashFuncPtr m_hashFunc;
  std::uint32_t m_numBins;
  Entry** m_binArr;
  Entry* m_pFreeList;
  std::uint32_t m_numEntries;
  EntryBlock* m_pBlockList;

 private:
  std::uint32_t BinOf(KeyType key) const { return HashDetail::Bucket(static_cast<std::uint32_t>(key), m_numBins); }

  void AllocNewEntryBlock() {
    EntryBlock* block = new EntryBlock;
    for (unsigned int i = 0; i + 1 < ENTRIES_PER_BLOCK; ++i) block->entryArr[i].pNext = &block->entryArr[i + 1];
    block->entryArr[ENTRIES_PER_BLOCK - 1].pNext = m_pFreeList;
    block->pNext = m_pBlockList;
    m_pBlockList = block;
    m_pFreeList = &block->entryArr[0];
  }
};

// ---------------------------------------------------------------------------
// Shared pool and growth of the three pooled forms with m_growable.

namespace HashDetail {

// Fields in the order the pooled forms declare them. Entry has m_next;
// EntryBlock holds ENTRIES_PER_BLOCK entries, built (their values constructed)
// when the block is made.
template <typename Entry, unsigned int ENTRIES_PER_BLOCK>
class PooledTable : public HashTableResults {
  static_assert(ENTRIES_PER_BLOCK > 0, "an entry block holds at least one entry");

 public:
  struct EntryBlock {
    EntryBlock* m_next = nullptr;
    Entry m_entryArr[ENTRIES_PER_BLOCK];
  };

  std::uint32_t Size() const { return m_numEntries; }
  bool IsEmpty() const { return m_numEntries == 0; }

  // Adds a block; its entries, chained in array order, go on the front of the free list.
  void AllocNewEntryBlock() {
    EntryBlock* block = new EntryBlock;
    for (unsigned int i = 0; i + 1 < ENTRIES_PER_BLOCK; ++i) block->m_entryArr[i].m_next = &block->m_entryArr[i + 1];
    block->m_entryArr[ENTRIES_PER_BLOCK - 1].m_next = m_pFreeList;
    block->m_next = m_pBlockList;
    m_pBlockList = block;
    m_pFreeList = &block->m_entryArr[0];
  }

  // Pops the head of the pool (a new block when it is empty); only its link is cleared.
  Entry* NewEntry() {
    if (m_pFreeList == nullptr) AllocNewEntryBlock();
    Entry* e = m_pFreeList;
    m_pFreeList = e->m_next;
    e->m_next = nullptr;
    ++m_numEntries;
    return e;
  }
  void FreeEntry(Entry* e) {
    e->m_next = m_pFreeList;
    m_pFreeList = e;
    --m_numEntries;
  }

  Entry** m_binArr;
  std::uint32_t m_numBins;
  Entry* m_pFreeList;
  std::uint32_t m_numEntries;
  EntryBlock* m_pBlockList;
  bool m_growable;

 protected:
  PooledTable(std::uint32_t numBins, bool growable)
      : m_binArr(NewBins<Entry*>(AtLeastOne(numBins))),
        m_numBins(AtLeastOne(numBins)),
        m_pFreeList(nullptr),
        m_numEntries(0),
        m_pBlockList(nullptr),
        m_growable(growable) {}
  ~PooledTable() {
    ReturnEntries();
    ReleaseBlocks();
    delete[] m_binArr;
  }
  PooledTable(const PooledTable&) = delete;
  PooledTable& operator=(const PooledTable&) = delete;

  // Every entry in use back to the pool; every bucket empty.
  void ReturnEntries() {
    for (std::uint32_t i = 0; i < m_numBins; ++i) {
      Entry* e = m_binArr[i];
      while (e != nullptr) {
        Entry* next = e->m_next;
        FreeEntry(e);
        e = next;
      }
      m_binArr[i] = nullptr;
    }
    m_numEntries = 0;
  }

  // Releases every block (the pool must hold every entry); free list and block list end empty.
  void ReleaseBlocks() {
    while (m_pBlockList != nullptr) {
      EntryBlock* next = m_pBlockList->m_next;
      delete m_pBlockList;
      m_pBlockList = next;
    }
    m_pFreeList = nullptr;
  }

  // Growth check made before every insert: a growable table holding at least
  // twice as many entries as buckets moves them into 2n + 1 buckets, each
  // pushed on the front of its new bucket, old buckets in index order and each
  // chain from its head. hashOf gives an entry's hash.
  template <typename HashOfEntry>
  void GrowIfNeeded(HashOfEntry hashOf) {
    if (!m_growable || m_numEntries < 2 * m_numBins) return;
    const std::uint32_t numBins = 2 * m_numBins + 1;
    Entry** bins = NewBins<Entry*>(numBins);
    for (std::uint32_t i = 0; i < m_numBins; ++i) {
      Entry* e = m_binArr[i];
      while (e != nullptr) {
        Entry* next = e->m_next;
        const std::uint32_t bin = Bucket(hashOf(e), numBins);
        e->m_next = bins[bin];
        bins[bin] = e;
        e = next;
      }
    }
    delete[] m_binArr;
    m_binArr = bins;
    m_numBins = numBins;
  }

  void LinkAtFront(Entry* e, std::uint32_t bin) {
    e->m_next = m_binArr[bin];
    m_binArr[bin] = e;
  }

  // Unlinks the first entry of the bucket for which match holds and returns it to the pool.
  template <typename Match>
  RemoveResult RemoveFirst(std::uint32_t bin, Match match) {
    Entry** link = &m_binArr[bin];
    for (Entry* e = *link; e != nullptr; link = &e->m_next, e = e->m_next) {
      if (match(e)) {
        *link = e->m_next;
        FreeEntry(e);
        return REM_OK;
      }
    }
    return REM_NOT_FOUND;
  }
};

template <typename K, typename V>
struct ByValueEntry {
  K m_key;
  V m_obj;
  ByValueEntry* m_next;
};
template <typename V>
struct ValueEntry {
  V m_obj;
  ValueEntry* m_next;
};
template <typename V>
struct PointerEntry {
  V* m_obj;
  PointerEntry* m_next;
};

}  // namespace HashDetail

// ---------------------------------------------------------------------------
// HashTableByValue: pooled {key, copy of V}; equal keys may coexist.

template <typename K, typename V, unsigned int ENTRIES_PER_BLOCK, typename Compare = CompareFunc<K>,
          typename Hash = HashFunc<K>>
class HashTableByValue : public HashDetail::PooledTable<HashDetail::ByValueEntry<K, V>, ENTRIES_PER_BLOCK> {
  using Base = HashDetail::PooledTable<HashDetail::ByValueEntry<K, V>, ENTRIES_PER_BLOCK>;

 public:
  using Entry = HashDetail::ByValueEntry<K, V>;
  using typename Base::AddResult;
  using typename Base::RemoveResult;

  HashTableByValue(std::uint32_t numBins, bool growable) : Base(numBins, growable) {}
  // Also pre-allocates ceil(numPrealloc / ENTRIES_PER_BLOCK) entry blocks.
  HashTableByValue(std::uint32_t numBins, std::uint32_t numPrealloc, bool growable) : Base(numBins, growable) {
    const std::uint32_t blocks = numPrealloc / ENTRIES_PER_BLOCK + (numPrealloc % ENTRIES_PER_BLOCK != 0 ? 1 : 0);
    for (std::uint32_t i = 0; i < blocks; ++i) this->AllocNewEntryBlock();
  }
  ~HashTableByValue() = default;  // the base returns the entries and releases the blocks

  // Stores a new entry without looking for an equal key; pWhereAdded (when
  // given) receives the stored value.
  AddResult Add(const K& key, const V& value, V** pWhereAdded = nullptr) {
    Entry* e = CreateEntry(key, value, Hash()(key) % this->m_numBins);
    if (pWhereAdded != nullptr) *pWhereAdded = e != nullptr ? &e->m_obj : nullptr;
    return Base::ADD_OK;
  }

  // The insert step: growth check, then the entry goes in at the front of its
  // bucket (recomputed from the key when the table grew).
  Entry* CreateEntry(const K& key, const V& value, std::uint32_t bin) {
    const std::uint32_t before = this->m_numBins;
    this->GrowIfNeeded([](const Entry* e) { return static_cast<std::uint32_t>(Hash()(e->m_key)); });
    if (this->m_numBins != before || bin >= this->m_numBins) bin = Hash()(key) % this->m_numBins;
    Entry* e = this->NewEntry();
    e->m_key = key;
    e->m_obj = value;
    this->LinkAtFront(e, bin);
    return e;
  }

  // The newest entry with this key, or null.
  Entry* FindEntry(const K& key) const {
    for (Entry* e = this->m_binArr[Hash()(key) % this->m_numBins]; e != nullptr; e = e->m_next) {
      if (Compare()(e->m_key, key)) return e;
    }
    return nullptr;
  }

  // Copies the value of the newest entry with this key into out.
  bool Get(const K& key, V& out) const {
    const Entry* e = FindEntry(key);
    if (e == nullptr) return false;
    out = e->m_obj;
    return true;
  }

  // Removes the newest entry with this key.
  RemoveResult Remove(const K& key) {
    return this->RemoveFirst(Hash()(key) % this->m_numBins, [&key](const Entry* e) { return Compare()(e->m_key, key); });
  }

  // Empties the table; with deallocateBlocks the pool's blocks are released,
  // otherwise the entries stay pooled for reuse.
  void Clear(bool deallocateBlocks) {
    this->ReturnEntries();
    if (deallocateBlocks) this->ReleaseBlocks();
  }
};

// ---------------------------------------------------------------------------
// IntrusiveHashTable: the elements chain themselves; only the buckets are owned.

template <typename K, typename T, typename Compare = CompareFunc<K>, typename Hash = HashFunc<K>,
          typename GetKey = GetKeyFunc<T, K>, typename Next = HashNext<T>>
class IntrusiveHashTable : public HashTableResults {
 public:
  IntrusiveHashTable(std::uint32_t numBins, bool growable)
      : m_binArr(HashDetail::NewBins<T*>(HashDetail::AtLeastOne(numBins))),
        m_numBins(HashDetail::AtLeastOne(numBins)),
        m_numEntries(0),
        m_growable(growable) {}
  ~IntrusiveHashTable() { delete[] m_binArr; }

  IntrusiveHashTable(const IntrusiveHashTable&) = delete;
  IntrusiveHashTable& operator=(const IntrusiveHashTable&) = delete;

  // Growth check, then elem goes in at the front of its bucket (recomputed from
  // its key when the table grew). Never looks for an equal key.
  T* CreateEntry(T* elem, std::uint32_t bin) {
    const std::uint32_t before = m_numBins;
    Grow();
    if (m_numBins != before || bin >= m_numBins) bin = BinOf(GetKey()(elem));
    Next()(elem) = m_binArr[bin];
    m_binArr[bin] = elem;
    ++m_numEntries;
    return elem;
  }

  // The first (newest) element of the key's bucket whose key compares equal.
  T* FindEntry(const K& key) const {
    for (T* e = m_binArr[BinOf(key)]; e != nullptr; e = Next()(e)) {
      if (Compare()(GetKey()(e), key)) return e;
    }
    return nullptr;
  }

  // Unlinks this very element (found by address in the bucket of its own key).
  RemoveResult Remove(T* elem) {
    T** link = &m_binArr[BinOf(GetKey()(elem))];
    for (T* e = *link; e != nullptr; link = &Next()(e), e = *link) {
      if (e == elem) {
        *link = Next()(e);
        --m_numEntries;
        return REM_OK;
      }
    }
    return REM_NOT_FOUND;
  }

  // Forgets every element; their next-pointers are left as they are.
  void Clear() {
    for (std::uint32_t i = 0; i < m_numBins; ++i) m_binArr[i] = nullptr;
    m_numEntries = 0;
  }

  std::uint32_t Size() const { return m_numEntries; }
  bool IsEmpty() const { return m_numEntries == 0; }

  T** m_binArr;
  std::uint32_t m_numBins;
  std::uint32_t m_numEntries;
  bool m_growable;

 private:
  std::uint32_t BinOf(const K& key) const { return HashDetail::Bucket(Hash()(key), m_numBins); }

  void Grow() {
    if (!m_growable || m_numEntries < 2 * m_numBins) return;
    const std::uint32_t numBins = 2 * m_numBins + 1;
    T** bins = HashDetail::NewBins<T*>(numBins);
    for (std::uint32_t i = 0; i < m_numBins; ++i) {
      T* e = m_binArr[i];
      while (e != nullptr) {
        T* next = Next()(e);
        const std::uint32_t bin = HashDetail::Bucket(Hash()(GetKey()(e)), numBins);
        Next()(e) = bins[bin];
        bins[bin] = e;
        e = next;
      }
    }
    delete[] m_binArr;
    m_binArr = bins;
    m_numBins = numBins;
  }
};

// ---------------------------------------------------------------------------
// IntrusiveHashTableByValue: pooled {copy of V}; the key is reached through V.

template <typename K, typename V, unsigned int ENTRIES_PER_BLOCK, typename Compare = CompareFunc<K>,
          typename Hash = HashFunc<K>, typename KeyOf = ValueKeyFunc<K, V>>
class IntrusiveHashTableByValue : public HashDetail::PooledTable<HashDetail::ValueEntry<V>, ENTRIES_PER_BLOCK> {
  using Base = HashDetail::PooledTable<HashDetail::ValueEntry<V>, ENTRIES_PER_BLOCK>;

 public:
  using Entry = HashDetail::ValueEntry<V>;
  using typename Base::RemoveResult;

  IntrusiveHashTableByValue(std::uint32_t numBins, bool growable) : Base(numBins, growable) {}
  ~IntrusiveHashTableByValue() = default;

  Entry* CreateEntry(const V& value, std::uint32_t bin) {
    const std::uint32_t before = this->m_numBins;
    this->GrowIfNeeded([](const Entry* e) { return static_cast<std::uint32_t>(Hash()(KeyOf()(e->m_obj))); });
    if (this->m_numBins != before || bin >= this->m_numBins) bin = Hash()(KeyOf()(value)) % this->m_numBins;
    Entry* e = this->NewEntry();
    e->m_obj = value;
    this->LinkAtFront(e, bin);
    return e;
  }

  Entry* FindEntry(const K& key) const {
    for (Entry* e = this->m_binArr[Hash()(key) % this->m_numBins]; e != nullptr; e = e->m_next) {
      if (Compare()(KeyOf()(e->m_obj), key)) return e;
    }
    return nullptr;
  }

  RemoveResult Remove(const K& key) {
    return this->RemoveFirst(Hash()(key) % this->m_numBins,
                             [&key](const Entry* e) { return Compare()(KeyOf()(e->m_obj), key); });
  }

  // Every entry back to the pool, then every block released.
  void Clear() {
    this->ReturnEntries();
    this->ReleaseBlocks();
  }
};

// ---------------------------------------------------------------------------
// SemiIntrusiveHashTable: pooled {V*}; the key is reached through the object.

template <typename K, typename V, unsigned int ENTRIES_PER_BLOCK, typename Compare = CompareFunc<K>,
          typename Hash = HashFunc<K>, typename KeyOf = ObjectKeyFunc<K, V>>
class SemiIntrusiveHashTable : public HashDetail::PooledTable<HashDetail::PointerEntry<V>, ENTRIES_PER_BLOCK> {
  using Base = HashDetail::PooledTable<HashDetail::PointerEntry<V>, ENTRIES_PER_BLOCK>;

 public:
  using Entry = HashDetail::PointerEntry<V>;
  using typename Base::RemoveResult;

  // The first entry block is allocated at once.
  SemiIntrusiveHashTable(std::uint32_t numBins, bool growable) : Base(numBins, growable) { CreateNewEntryBlock(); }
  ~SemiIntrusiveHashTable() = default;

  void CreateNewEntryBlock() { this->AllocNewEntryBlock(); }

  Entry* CreateEntry(const K& key, V* obj, std::uint32_t bin) {
    const std::uint32_t before = this->m_numBins;
    this->GrowIfNeeded([](const Entry* e) { return static_cast<std::uint32_t>(Hash()(KeyOf()(e->m_obj))); });
    if (this->m_numBins != before || bin >= this->m_numBins) bin = Hash()(key) % this->m_numBins;
    Entry* e = this->NewEntry();
    e->m_obj = obj;
    this->LinkAtFront(e, bin);
    return e;
  }

  Entry* FindEntry(const K& key) const {
    for (Entry* e = this->m_binArr[Hash()(key) % this->m_numBins]; e != nullptr; e = e->m_next) {
      if (Compare()(KeyOf()(e->m_obj), key)) return e;
    }
    return nullptr;
  }

  RemoveResult Remove(const K& key) {
    return this->RemoveFirst(Hash()(key) % this->m_numBins,
                             [&key](const Entry* e) { return Compare()(KeyOf()(e->m_obj), key); });
  }

  // Every entry back to the pool, then every block released; the next insert allocates a new block.
  void Clear() {
    this->ReturnEntries();
    this->ReleaseBlocks();
  }
};

}  // namespace Common
}  // namespace TULM

#pragma once
// Ordered map built as a skip list with a promotion probability of 1/4.
// Level 0 links every record in ascending key order; a record of level L is
// also linked on levels 1 to L. Levels of new records are drawn from the
// game's shared random table, so the shape of a map depends on how many values
// the rest of the game drew before. Records never move: an iterator stays
// valid until Clear. No single-key removal. Not re-entrant: insertion keeps
// its update list in the map.
#include <cstdint>

#include "foundation/rand_float.h"

template <typename K, typename V>
class Map {
 public:
  struct Record {
    Record() : key(), value(), pForward(nullptr) {}

    K key;
    V value;
    Record** pForward;  // successors on levels 0 to the record's level
  };

  class ConstIterator {
   public:
    explicit ConstIterator(Record* entry = nullptr) : m_pEntry(entry) {}
    ConstIterator& operator++() {
      if (m_pEntry != nullptr) m_pEntry = m_pEntry->pForward[0];
      return *this;
    }
    const Record* operator->() const { return m_pEntry; }
    const Record& operator*() const { return *m_pEntry; }
    bool IsValid() const { return m_pEntry != nullptr; }
    bool operator==(const ConstIterator& other) const { return m_pEntry == other.m_pEntry; }
    bool operator!=(const ConstIterator& other) const { return m_pEntry != other.m_pEntry; }

    Record* m_pEntry;
  };
  class Iterator : public ConstIterator {
   public:
    explicit Iterator(Record* entry = nullptr) : ConstIterator(entry) {}
    Iterator& operator++() {
      ConstIterator::operator++();
      return *this;
    }
    Record* operator->() const { return this->m_pEntry; }
    Record& operator*() const { return *this->m_pEntry; }
  };

  // One level, plus one for every time nNodes divides by 4 before reaching 0.
  explicit Map(unsigned int nNodes) : m_pHead(nullptr), m_level(0), m_maxLevel(0), m_fProb(0.0f), m_nElems(0), m_pUpdate(nullptr) {
    unsigned int levels = 1;
    for (unsigned int n = nNodes / 4; n > 0; n /= 4) ++levels;
    Init(levels, 0.25f);
  }
  ~Map() {
    Clear();
    delete[] m_pUpdate;
    delete[] m_pHead->pForward;
    delete m_pHead;
  }

  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  void Init(unsigned int maxLevel, float prob) {
    if (maxLevel == 0) maxLevel = 1;
    if (m_pHead != nullptr) {
      // Re-initialising drops the records and the old level arrays.
      Clear();
      delete[] m_pUpdate;
      delete[] m_pHead->pForward;
      delete m_pHead;
    }
    m_fProb = prob;
    m_level = 0;
    m_maxLevel = maxLevel;
    m_nElems = 0;
    m_pHead = NewRecord(maxLevel - 1);
    m_pUpdate = new Record*[maxLevel];
    for (unsigned int i = 0; i < maxLevel; ++i) m_pUpdate[i] = nullptr;
  }

  // The record with key: the existing one (unchanged) or a new one with a
  // default-constructed value.
  Iterator Insert(const K& key) {
    Record* cur = m_pHead;
    for (std::uint32_t i = m_level + 1; i-- > 0;) {
      while (cur->pForward[i] != nullptr && cur->pForward[i]->key < key) cur = cur->pForward[i];
      m_pUpdate[i] = cur;
    }
    Record* next = cur->pForward[0];
    if (next != nullptr && next->key == key) return Iterator(next);

    const std::uint32_t level = GenRandomLevel();
    if (level > m_level) {
      for (std::uint32_t i = m_level + 1; i <= level; ++i) m_pUpdate[i] = m_pHead;
      m_level = level;
    }
    Record* record = NewRecord(level);
    record->key = key;
    for (std::uint32_t j = 0; j <= level; ++j) {
      record->pForward[j] = m_pUpdate[j]->pForward[j];
      m_pUpdate[j]->pForward[j] = record;
    }
    ++m_nElems;
    return Iterator(record);
  }

  // The record with key, or the end iterator.
  Iterator Lookup(const K& key) const {
    Record* cur = m_pHead;
    for (std::uint32_t i = m_level + 1; i-- > 0;) {
      while (cur->pForward[i] != nullptr && cur->pForward[i]->key < key) cur = cur->pForward[i];
      Record* next = cur->pForward[0];
      if (next == nullptr) return Iterator();
      if (next->key == key) return Iterator(next);
    }
    return Iterator();
  }
  Iterator Find(const K& key) { return Lookup(key); }

  V& operator[](const K& key) { return Insert(key)->value; }

  Iterator Begin() const { return Iterator(m_pHead->pForward[0]); }
  Iterator End() const { return Iterator(); }

  // Frees every record; the map keeps its number of levels and its update list.
  void Clear() {
    Record* cur = m_pHead->pForward[0];
    while (cur != nullptr) {
      Record* next = cur->pForward[0];
      delete[] cur->pForward;
      delete cur;
      --m_nElems;
      cur = next;
    }
    for (std::uint32_t i = 0; i < m_maxLevel; ++i) m_pHead->pForward[i] = nullptr;
    m_level = 0;
  }

  // Level of a new record: up to two above the current top, never above the
  // last level; one random value drawn per step, including the one that ends it.
  std::uint32_t GenRandomLevel() const {
    std::uint32_t stop = m_level + 2;
    if (m_maxLevel - 1 < stop) stop = m_maxLevel - 1;
    std::uint32_t level = 0;
    while (level < stop) {
      if (!(RandFloat() < m_fProb)) break;
      ++level;
    }
    return level;
  }

  std::uint32_t Size() const { return m_nElems; }
  bool IsEmpty() const { return m_nElems == 0; }

  Record* m_pHead;
  std::uint32_t m_level;
  std::uint32_t m_maxLevel;
  float m_fProb;
  std::uint32_t m_nElems;
  Record** m_pUpdate;

 private:
  static Record* NewRecord(std::uint32_t level) {
    Record* record = new Record;
    record->pForward = new Record*[level + 1];
    for (std::uint32_t i = 0; i <= level; ++i) record->pForward[i] = nullptr;
    return record;
  }
};

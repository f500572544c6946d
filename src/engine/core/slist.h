/*
 * Describes a list whose header points to a separately allocated entry block, with capacity and
 * filled count both measured in entries and entrySize in bytes.
 */
#pragma once
// A growable array of fixed-size entries (used by the dictionary toolkit).
#include <cstdint>

struct ZwSList {
  std::uint8_t* listElements;
  std::int32_t numElementsFilled;
  std::int32_t numElementsAlloced;
  std::int32_t entrySize;
};

ZwSList* _zwSListCreate(std::int32_t entrySize, std::uint32_t hint);
std::int32_t _zwSListDestroy(ZwSList* list);
std::int32_t _zwSListGetNumEntries(const ZwSList* list);
void* _zwSListGetEntry(ZwSList* list, std::int32_t index);
void* _zwSListGetBegin(ZwSList* list);
void* _zwSListGetEnd(ZwSList* list);
ZwSList* _zwSListDestroyEndEntries(ZwSList* list, std::int32_t count);

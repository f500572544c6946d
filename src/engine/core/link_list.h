#pragma once
// Object header and list links embedded in every engine object.
#include <cstddef>
#include <cstdint>

// Common header of engine objects. Types used by the core: 0 frame,
// 4 camera, 6 texture dictionary (the world objects use 1, 2, 3, 8).
struct ZwObject {
  std::uint8_t type;
  std::uint8_t subType;
  std::uint8_t flags;
  std::uint8_t privateFlags;
  void* parent;  // the frame, for frame-attached objects
};

struct ZwLLLink {
  ZwLLLink* next;
  ZwLLLink* prev;
};

// Circular list: an empty list's head points to itself both ways.
struct ZwLinkList {
  ZwLLLink link;
};

struct ZwSLLink {
  ZwSLLink* next;
};

inline void ZwLinkListInitialize(ZwLinkList* list) {
  list->link.next = &list->link;
  list->link.prev = &list->link;
}

inline bool ZwLinkListEmpty(const ZwLinkList* list) { return list->link.next == &list->link; }

inline ZwLLLink* ZwLinkListGetFirstLLLink(ZwLinkList* list) { return list->link.next; }
inline ZwLLLink* ZwLinkListGetLastLLLink(ZwLinkList* list) { return list->link.prev; }
inline ZwLLLink* ZwLinkListGetTerminator(ZwLinkList* list) { return &list->link; }

// Inserts at the head: the new link's next is the old first, its prev the head.
inline void ZwLinkListAddLLLink(ZwLinkList* list, ZwLLLink* link) {
  link->next = list->link.next;
  link->prev = &list->link;
  list->link.next->prev = link;
  list->link.next = link;
}

inline void ZwLLLinkInitialize(ZwLLLink* link) {
  link->next = nullptr;
  link->prev = nullptr;
}

// Unlinks and leaves the link cleared, so ZwLLLinkAttached tells it is free.
inline void ZwLLLinkRemove(ZwLLLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->next = nullptr;
  link->prev = nullptr;
}

inline bool ZwLLLinkAttached(const ZwLLLink* link) { return link->next != nullptr; }

// The record holding a link, from the link's address and its member offset.
template <typename T>
inline T* ZwLLLinkGetData(ZwLLLink* link, std::size_t memberOffset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(link) - memberOffset);
}

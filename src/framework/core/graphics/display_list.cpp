/*
 * Queues draw callbacks into numbered layers and runs them later in layer order. An element is
 * taken from one shared pool, stored by pointer in its layer, possibly reordered by the sort,
 * executed, and given back to the pool when the layer is cleared. The pool must be open before
 * anything is added and must outlive the queued elements. A frame therefore goes add, sort,
 * execute, clear; executing does not empty a layer, so without the clear its elements would be
 * drawn again.
 */
#include "framework/core/graphics/display_list.h"

#include <cstring>
#include <new>

#include "foundation/default_allocator.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/memory/fast_pool.h"

namespace TULM {

bool gDefaultZWriteMode = true;
std::int32_t g_ZpDisplayListCameraDataOffset = -1;

namespace {

KZ::Allocator::IAllocator* ListAllocator() { return Common::DefaultIAllocator::GetSingletonPtr(); }

// The shared element pool and its region.
alignas(Framework::FastPool) unsigned char s_poolStorage[sizeof(Framework::FastPool)];
Framework::FastPool* s_pElementPool = nullptr;
void* s_pPoolRegion = nullptr;
std::uint32_t s_poolRegionSize = 0;

ZpDisplayListAddElementCallBack s_addElementCallBack = nullptr;
// Written at the start of each layer's execution and not reset afterwards, so outside execution it
// still names the last layer started.
unsigned int s_currentShaderLayer = 0;

// Turns a null list or a layer out of range into null, which lets the callers share one check.
ZpDisplayListLayer* LayerOf(ZpDisplayList* list, unsigned int layer) {
  if (list == nullptr || layer >= list->m_NumLayers) return nullptr;
  return &list->m_pLayers[layer];
}

// Quicksort with a Hoare partition around the key of the middle element.
void SortElements(ZpDisplayListElement** elements, int low, int high, bool ascending) {
  while (low < high) {
    // The key is copied, not the position, because the swaps below can move the middle element.
    // Ascending keys 3, 1, 2 have pivot 1: the first pass swaps 3 and 1 to give 1, 3, 2, and the
    // right part is then sorted to 1, 2, 3.
    const std::uint32_t pivot = elements[low + (high - low) / 2]->m_Priority;
    int i = low;
    int j = high;
    while (i <= j) {
      if (ascending) {
        while (elements[i]->m_Priority < pivot) ++i;
        while (elements[j]->m_Priority > pivot) --j;
      } else {
        while (elements[i]->m_Priority > pivot) ++i;
        while (elements[j]->m_Priority < pivot) --j;
      }
      // Elements equal to the pivot are swapped too, so the sort is not stable: two elements with
      // the same key change places. Callers that need a fixed order must give distinct keys.
      // Signed indices matter here, since j can step down to -1.
      if (i <= j) {
        ZpDisplayListElement* swap = elements[i];
        elements[i] = elements[j];
        elements[j] = swap;
        ++i;
        --j;
      }
    }
    // Recurse into the smaller side, loop on the larger: the depth stays logarithmic.
    if (j - low < high - i) {
      SortElements(elements, low, j, ascending);
      low = i;
    } else {
      SortElements(elements, i, high, ascending);
      high = j;
    }
  }
}

int RunCallbacks(const ZpDisplayListLayerCallBack (&callbacks)[ZpDisplayListLayer::kNumCallbackSlots],
                 void* const (&userData)[ZpDisplayListLayer::kNumCallbackSlots], unsigned int layer) {
  int result = 1;
  for (unsigned int slot = 0; slot < ZpDisplayListLayer::kNumCallbackSlots; ++slot) {
    // A callback that returns 0 marks the result as failed but does not keep the next slot from
    // running.
    if (callbacks[slot] != nullptr && callbacks[slot](layer, userData[slot]) == 0) result = 0;
  }
  return result;
}

}  // namespace

ZpDisplayList* ZpDisplayListCreate(unsigned int numLayers, unsigned int capacity) {
  KZ::Allocator::IAllocator* allocator = ListAllocator();
  void* memory = allocator->Alloc(sizeof(ZpDisplayList), KZ::TagValuePair(KZ::kTagAlignment, alignof(ZpDisplayList)));
  if (memory == nullptr) return nullptr;
  ZpDisplayListLayer* layers = nullptr;
  if (numLayers > 0) {
    void* layerMemory = allocator->Alloc(sizeof(ZpDisplayListLayer) * numLayers,
                                         KZ::TagValuePair(KZ::kTagAlignment, alignof(ZpDisplayListLayer)));
    // The list's own memory is given back here, so a failed creation leaves nothing allocated by
    // the two calls above.
    if (layerMemory == nullptr) {
      allocator->Free(memory, sizeof(ZpDisplayList));
      return nullptr;
    }
    layers = static_cast<ZpDisplayListLayer*>(layerMemory);
    for (unsigned int i = 0; i < numLayers; ++i) {
      ::new (static_cast<void*>(&layers[i])) ZpDisplayListLayer();
      // Room is reserved up front so that queuing need not grow the array until the capacity is
      // passed.
      layers[i].m_SortedElements.Reserve(capacity);
    }
  }
  return ::new (memory) ZpDisplayList{numLayers, layers};
}

void ZpDisplayListDestroy(ZpDisplayList* list) {
  if (list == nullptr) return;
  KZ::Allocator::IAllocator* allocator = ListAllocator();
  if (list->m_pLayers != nullptr) {
    // The layers were built by placement new in raw memory, so their destructors are called by
    // hand before the block is freed. Clear the list first: elements still queued would keep their
    // places in the shared pool.
    for (unsigned int i = 0; i < list->m_NumLayers; ++i) list->m_pLayers[i].~ZpDisplayListLayer();
    allocator->Free(list->m_pLayers, sizeof(ZpDisplayListLayer) * list->m_NumLayers);
  }
  allocator->Free(list, sizeof(ZpDisplayList));
}

int ZpDisplayListAddElement(ZpDisplayList* list, void* userData, ZpDisplayListExecuteCallBack execute,
                            ZpDisplayListReleaseCallBack release, unsigned int layer, unsigned int sortKey) {
  if (list == nullptr || layer >= list->m_NumLayers) return 0;
  if (s_addElementCallBack != nullptr) {
    // The range is checked before and after the remap, so the callback sees only valid layers and
    // may return a number past the end to drop the element. A dropped element takes nothing from
    // the pool, and its release callback is never called.
    layer = s_addElementCallBack(layer);
    if (layer >= list->m_NumLayers) return 1;
  }
  if (s_pElementPool == nullptr) return 0;
  void* memory = s_pElementPool->Alloc();
  // With the pool exhausted nothing is queued and no callback will run, so the user data remains
  // the caller's concern.
  if (memory == nullptr) return 0;
  auto* element = ::new (memory) ZpDisplayListElement{execute, release, sortKey, userData};
  list->m_pLayers[layer].m_SortedElements.Add(element);
  return 1;
}

int ZpDisplayListSortLayers(ZpDisplayList* list, unsigned int first, unsigned int last) {
  if (list == nullptr) return 1;
  // The second bound lets a caller pass a large last layer; sorting just stops at the end of the
  // list.
  for (unsigned int layer = first; layer <= last && layer < list->m_NumLayers; ++layer) {
    ZpDisplayListLayer& l = list->m_pLayers[layer];
    if (l.m_SortOrder == ZPDISPLAYLIST_UNSORTED || l.m_SortedElements.Size() == 0) continue;
    SortElements(l.m_SortedElements.m_arr, 0, static_cast<int>(l.m_SortedElements.Size()) - 1,
                 l.m_SortOrder == ZPDISPLAYLIST_ASCENDING);
  }
  return 1;
}

int ZpDisplayListExecuteLayer(ZpDisplayList* list, unsigned int layer) {
  // Set before any callback runs, so that pre-execute callbacks and elements can ask which layer
  // is being drawn.
  s_currentShaderLayer = layer;
  ZpDisplayListLayer* l = LayerOf(list, layer);
  if (l == nullptr) return 0;
  int result = RunCallbacks(l->m_pPreExecuteCallback, l->m_pPreExecuteCallbackUserData, layer);
  // Indexed, not iterated: an element may queue further elements into this layer.
  for (unsigned int i = 0; i < l->m_SortedElements.Size(); ++i) {
    // The array pointer is read afresh each time, because adding an element during execution may
    // move the array. Elements added this way run after those already sorted, in the order they
    // came.
    ZpDisplayListElement* element = l->m_SortedElements.m_arr[i];
    if (element->m_pCallBackExecute != nullptr && element->m_pCallBackExecute(element->m_pUserData) == 0) result = 0;
  }
  if (RunCallbacks(l->m_pPostExecuteCallback, l->m_pPostExecuteCallbackUserData, layer) == 0) result = 0;
  return result;
}

int ZpDisplayListExecuteLayers(ZpDisplayList* list, unsigned int first, unsigned int last) {
  int result = 1;
  for (unsigned int layer = first; layer <= last; ++layer) {
    // A failed layer does not stop the later ones; it only turns the combined result to 0.
    if (ZpDisplayListExecuteLayer(list, layer) == 0) result = 0;
    // Without this stop a last layer of 0xFFFFFFFF would never end the loop, as the counter would
    // wrap to 0 and still be within range.
    if (layer == 0xFFFFFFFFu) break;
  }
  return result;
}

int ZpDisplayListExecute(ZpDisplayList* list) {
  // The range is fixed at 18 layers whatever the list holds. A list of 4 layers runs them all but
  // returns 0, since layers 4 to 17 are out of range.
  return ZpDisplayListExecuteLayers(list, 0, kZpShaderDisplayListLayers - 1);
}

void ZpDisplayListClearLayer(ZpDisplayList* list, unsigned int layer) {
  ZpDisplayListLayer* l = LayerOf(list, layer);
  if (l == nullptr) return;
  for (unsigned int i = 0; i < l->m_SortedElements.Size(); ++i) {
    ZpDisplayListElement* element = l->m_SortedElements.m_arr[i];
    // The release callback comes before the element returns to the pool, because its pointer and
    // user data are read from that element.
    if (element->m_pCallBackRelease != nullptr) element->m_pCallBackRelease(element->m_pUserData);
    if (s_pElementPool != nullptr) s_pElementPool->Free(element);
  }
  l->m_SortedElements.Resize(0);
}

// Layers beyond the standard 18 are not reached and must be cleared one by one; missing layers in
// a shorter list are skipped.
void ZpDisplayListClear(ZpDisplayList* list) {
  for (unsigned int layer = 0; layer < kZpShaderDisplayListLayers; ++layer) ZpDisplayListClearLayer(list, layer);
}

int ZpDisplayListSetLayerPreExecuteCallback(ZpDisplayList* list, unsigned int layer,
                                            ZpDisplayListLayerCallBack callback, void* userData,
                                            unsigned int slot) {
  ZpDisplayListLayer* l = LayerOf(list, layer);
  if (l == nullptr || slot >= ZpDisplayListLayer::kNumCallbackSlots) return 0;
  // Replaces whatever the slot held; a null callback empties the slot.
  l->m_pPreExecuteCallback[slot] = callback;
  l->m_pPreExecuteCallbackUserData[slot] = userData;
  return 1;
}

int ZpDisplayListSetLayerPostExecuteCallback(ZpDisplayList* list, unsigned int layer,
                                             ZpDisplayListLayerCallBack callback, void* userData,
                                             unsigned int slot) {
  ZpDisplayListLayer* l = LayerOf(list, layer);
  if (l == nullptr || slot >= ZpDisplayListLayer::kNumCallbackSlots) return 0;
  l->m_pPostExecuteCallback[slot] = callback;
  l->m_pPostExecuteCallbackUserData[slot] = userData;
  return 1;
}

int ZpDisplayListSetLayerCapacity(ZpDisplayList* list, unsigned int layer, unsigned int capacity) {
  ZpDisplayListLayer* l = LayerOf(list, layer);
  // A layer out of range is a failure (0), not its number.
  if (l == nullptr) return 0;
  l->m_SortedElements.Reserve(capacity);
  return 1;
}

int ZpDisplayListSetLayerSortOrder(ZpDisplayList* list, unsigned int layer, ZpDisplayListLayerSortOrder order) {
  ZpDisplayListLayer* l = LayerOf(list, layer);
  if (l == nullptr) return 0;
  l->m_SortOrder = order;
  return 1;
}

// The callback is shared by all lists. The returned value lets a caller put the former one back
// when it is done.
ZpDisplayListAddElementCallBack ZpDisplayListSetAddElementCallBack(ZpDisplayListAddElementCallBack callback) {
  ZpDisplayListAddElementCallBack previous = s_addElementCallBack;
  s_addElementCallBack = callback;
  return previous;
}

// The mode is remembered even when no device takes the state, so gDefaultZWriteMode tells what was
// asked for, not what the device did.
int Shader_SetDefaultZWriteMode(unsigned int, void* userData) {
  gDefaultZWriteMode = userData != nullptr;
  ZpDeviceRenderStateSet(zwRENDERSTATEZWRITEENABLE,
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(gDefaultZWriteMode ? 1 : 0)));
  return 1;
}

ZpDisplayList* ZpShaderCreateDisplayList() {
  ZpDisplayList* list = ZpDisplayListCreate(kZpShaderDisplayListLayers, 400);
  if (list == nullptr) return nullptr;
  struct Order {
    unsigned int layer;
    ZpDisplayListLayerSortOrder order;
  };
  // Layers not named here (4, 12 to 15 and 17) stay unsorted and draw in the order they were
  // queued.
  static constexpr Order kOrders[] = {
      {0, ZPDISPLAYLIST_ASCENDING},   {1, ZPDISPLAYLIST_ASCENDING},   {2, ZPDISPLAYLIST_ASCENDING},
      {5, ZPDISPLAYLIST_ASCENDING},   {6, ZPDISPLAYLIST_ASCENDING},   {7, ZPDISPLAYLIST_ASCENDING},
      {16, ZPDISPLAYLIST_ASCENDING},  {3, ZPDISPLAYLIST_DESCENDING},  {8, ZPDISPLAYLIST_DESCENDING},
      {9, ZPDISPLAYLIST_DESCENDING},  {10, ZPDISPLAYLIST_DESCENDING}, {11, ZPDISPLAYLIST_DESCENDING},
  };
  bool ok = true;
  // The call stands before "&& ok" so that it is made even after an earlier one failed; the other
  // way round it would be skipped.
  for (const Order& o : kOrders) ok = ZpDisplayListSetLayerSortOrder(list, o.layer, o.order) == 1 && ok;
  // Layer 2 draws with Z writes off and turns them back on after.
  ok = ZpDisplayListSetLayerPreExecuteCallback(list, 2, &Shader_SetDefaultZWriteMode, nullptr, 0) == 1 && ok;
  // The -1 only has to be non-null to mean writes on; the pre-execute callback's null means off.
  ok = ZpDisplayListSetLayerPostExecuteCallback(list, 2, &Shader_SetDefaultZWriteMode,
                                                reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)), 0) == 1 &&
       ok;
  // These layers get more room than the 400 given to all layers at creation.
  ok = ZpDisplayListSetLayerCapacity(list, 1, 2048) == 1 && ok;
  ok = ZpDisplayListSetLayerCapacity(list, 9, 2048) == 1 && ok;
  ok = ZpDisplayListSetLayerCapacity(list, 2, 500) == 1 && ok;
  if (!ok) {
    ZpDisplayListDestroy(list);
    return nullptr;
  }
  return list;
}

bool ZpDisplayListOpenElementPool() {
  if (s_pElementPool != nullptr) return true;
  const std::uint32_t align = alignof(ZpDisplayListElement);
  s_poolRegionSize =
      Framework::FastPool::GetRequiredMemorySize(sizeof(ZpDisplayListElement), align, kZpDisplayListPoolElements);
  s_pPoolRegion = ListAllocator()->Alloc(s_poolRegionSize, KZ::TagValuePair(KZ::kTagAlignment, align));
  // s_pElementPool is still null here, so the pool counts as closed and a later open tries again.
  if (s_pPoolRegion == nullptr) return false;
  s_pElementPool = ::new (static_cast<void*>(s_poolStorage))
      Framework::FastPool(s_pPoolRegion, s_poolRegionSize, sizeof(ZpDisplayListElement), align);
  return true;
}

void ZpDisplayListCloseElementPool() {
  if (s_pElementPool == nullptr) return;
  // The pool is destroyed while its region still exists, and the region is freed with the size it
  // was allocated with. Clear all lists before this, since their layers hold pointers to pool
  // elements.
  s_pElementPool->~FastPool();
  s_pElementPool = nullptr;
  ListAllocator()->Free(s_pPoolRegion, s_poolRegionSize);
  s_pPoolRegion = nullptr;
  s_poolRegionSize = 0;
}

unsigned int ZpDisplayListGetNumFreeElements() {
  return s_pElementPool != nullptr ? s_pElementPool->GetNumFree() : 0;
}

ZpDisplayList* ZpDisplayListGetCameraDisplayList(const ZwCamera* camera) {
  // An offset of 0 is refused along with -1, because plug-in data cannot begin where the camera
  // itself does.
  if (camera == nullptr || g_ZpDisplayListCameraDataOffset <= 0) return nullptr;
  ZpDisplayList* list;
  // The pointer is copied as bytes because the slot is known only by its offset, not as a member
  // of the camera type.
  std::memcpy(&list, reinterpret_cast<const unsigned char*>(camera) + g_ZpDisplayListCameraDataOffset,
                   sizeof list);
  return list;
}

bool ZpDisplayListSetCameraDisplayList(ZwCamera* camera, ZpDisplayList* list) {
  if (camera == nullptr || g_ZpDisplayListCameraDataOffset <= 0) return false;
  // Only the pointer is stored: a list set earlier is not destroyed, so its owner must still keep
  // track of it.
  std::memcpy(reinterpret_cast<unsigned char*>(camera) + g_ZpDisplayListCameraDataOffset, &list, sizeof list);
  return true;
}

namespace Framework {
unsigned int ZpDisplayListGetCurrentShaderLayer() { return s_currentShaderLayer; }
}  // namespace Framework

}  // namespace TULM

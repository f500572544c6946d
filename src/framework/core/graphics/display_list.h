#pragma once
// Deferred draw lists. Renderers queue elements (user data, an execute and a
// release callback, a 32-bit sort key) into numbered layers; the camera pass
// later sorts the layers that want sorting, executes them layer by layer
// (pre-execute callbacks, the elements, post-execute callbacks) and empties
// them. Every camera carries its own list through a camera plug-in. Elements
// come from one fixed pool shared by all lists. Main thread only.
#include <cstdint>

#include "foundation/array.h"

struct ZwCamera;

namespace TULM {

enum ZpDisplayListLayerSortOrder : std::uint32_t {
  ZPDISPLAYLIST_UNSORTED = 0,
  ZPDISPLAYLIST_ASCENDING = 1,
  ZPDISPLAYLIST_DESCENDING = 2,
};

// Draws one element; returns a success flag.
using ZpDisplayListExecuteCallBack = int (*)(void* userData);
// Lets an element go when its layer is cleared.
using ZpDisplayListReleaseCallBack = void (*)(void* userData);
// Runs before or after a layer's elements; returns a success flag.
using ZpDisplayListLayerCallBack = int (*)(unsigned int layer, void* userData);
// Remaps the layer of every element being added.
using ZpDisplayListAddElementCallBack = unsigned int (*)(unsigned int layer);

struct ZpDisplayListElement {
  ZpDisplayListExecuteCallBack m_pCallBackExecute;
  ZpDisplayListReleaseCallBack m_pCallBackRelease;  // may be null
  std::uint32_t m_Priority;                         // sort key, compared unsigned
  void* m_pUserData;
};

struct ZpDisplayListLayer {
  static constexpr unsigned int kNumCallbackSlots = 2;

  std::uint32_t m_SortOrder = ZPDISPLAYLIST_UNSORTED;  // ZpDisplayListLayerSortOrder
  ZpDisplayListLayerCallBack m_pPreExecuteCallback[kNumCallbackSlots] = {};
  void* m_pPreExecuteCallbackUserData[kNumCallbackSlots] = {};
  Array<ZpDisplayListElement*> m_SortedElements;
  ZpDisplayListLayerCallBack m_pPostExecuteCallback[kNumCallbackSlots] = {};
  void* m_pPostExecuteCallbackUserData[kNumCallbackSlots] = {};
};

struct ZpDisplayList {
  std::uint32_t m_NumLayers;
  ZpDisplayListLayer* m_pLayers;  // owned
};

// The standard shader list: 18 layers.
inline constexpr unsigned int kZpShaderDisplayListLayers = 18;
// Elements of the shared pool.
inline constexpr unsigned int kZpDisplayListPoolElements = 3072;

// A list of unsorted layers without callbacks, each with room for `capacity`
// elements; null when memory runs out.
ZpDisplayList* ZpDisplayListCreate(unsigned int numLayers, unsigned int capacity);
// Frees the layers and the list; elements still queued are not released.
void ZpDisplayListDestroy(ZpDisplayList* list);

// 1 when the element was queued, or dropped because the remap callback sent
// it past the last layer; 0 when the layer is out of range or the pool is empty.
int ZpDisplayListAddElement(ZpDisplayList* list, void* userData, ZpDisplayListExecuteCallBack execute,
                            ZpDisplayListReleaseCallBack release, unsigned int layer, unsigned int sortKey);

// Sorts the sorted layers first..last (inclusive) by key; returns 1.
int ZpDisplayListSortLayers(ZpDisplayList* list, unsigned int first, unsigned int last);

// Runs one layer: the AND of all callback results (1 when none ran), 0 for a
// layer out of range (which still becomes the current shader layer).
int ZpDisplayListExecuteLayer(ZpDisplayList* list, unsigned int layer);
// Runs layers first..last (inclusive); the AND of their results.
int ZpDisplayListExecuteLayers(ZpDisplayList* list, unsigned int first, unsigned int last);
// Runs layers 0..17.
int ZpDisplayListExecute(ZpDisplayList* list);

// Calls every element's release callback in queue order, returns the elements
// to the pool and empties the layer (its room is kept).
void ZpDisplayListClearLayer(ZpDisplayList* list, unsigned int layer);
// Empties layers 0..17.
void ZpDisplayListClear(ZpDisplayList* list);

// Slot 0 or 1; 0 for a layer or slot out of range, else 1.
int ZpDisplayListSetLayerPreExecuteCallback(ZpDisplayList* list, unsigned int layer,
                                            ZpDisplayListLayerCallBack callback, void* userData,
                                            unsigned int slot);
int ZpDisplayListSetLayerPostExecuteCallback(ZpDisplayList* list, unsigned int layer,
                                             ZpDisplayListLayerCallBack callback, void* userData,
                                             unsigned int slot);
// Reserves room; 1, or 0 when the layer is out of range.
int ZpDisplayListSetLayerCapacity(ZpDisplayList* list, unsigned int layer, unsigned int capacity);
// 0 for a layer out of range, else 1.
int ZpDisplayListSetLayerSortOrder(ZpDisplayList* list, unsigned int layer, ZpDisplayListLayerSortOrder order);
// Installs the remap callback (null for none); returns the previous one.
ZpDisplayListAddElementCallBack ZpDisplayListSetAddElementCallBack(ZpDisplayListAddElementCallBack callback);

// The standard shader list (18 layers, sort orders, capacities and the layer-2
// Z-write callbacks), or null when any set-up call failed.
ZpDisplayList* ZpShaderCreateDisplayList();
// Layer callback: Z writes on for non-null user data, off for null; returns 1.
int Shader_SetDefaultZWriteMode(unsigned int layer, void* userData);
// The Z-write state the callback above last set.
extern bool gDefaultZWriteMode;

// The shared element pool: made by the draw-list engine plug-in's open, freed
// by its close. Open is idempotent; false when memory runs out.
bool ZpDisplayListOpenElementPool();
void ZpDisplayListCloseElementPool();
// Free elements left in the pool (0 while it is closed).
unsigned int ZpDisplayListGetNumFreeElements();

// Camera plug-in 0xC344: one list pointer per camera, null on construction,
// copied with the camera, cleared when the camera is destroyed (the list is
// not destroyed with it). The engine extension opens and closes the pool.
inline constexpr std::uint32_t kZpDisplayListPluginID = 0xC344;
// Offset of the list pointer in a camera's plug-in data; -1 until attached.
extern std::int32_t g_ZpDisplayListCameraDataOffset;
// Registers the engine and camera extensions; 1 when both got an offset above 0.
int ZpDisplayListPluginAttach();
// The camera's list, or null (also when the plug-in is not attached).
ZpDisplayList* ZpDisplayListGetCameraDisplayList(const ZwCamera* camera);
// Stores the camera's list; false when the plug-in is not attached.
bool ZpDisplayListSetCameraDisplayList(ZwCamera* camera, ZpDisplayList* list);

namespace Framework {
// The layer that is executing (the last one started).
unsigned int ZpDisplayListGetCurrentShaderLayer();
}  // namespace Framework

}  // namespace TULM

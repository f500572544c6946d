// Deferred draw lists: adding (range, remap, pool exhaustion), sorting by
// layer order, executing with the layer callbacks and the AND of results,
// clearing with release callbacks, and the standard shader list.
#include "framework/core/graphics/display_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace TULM;

// The callbacks are plain functions that receive just their data pointer, so they reach the
// running test's log through this global. SetUp points it at the fixture's log, and it must stay
// set until TearDown has cleared the lists.
std::vector<std::string>* g_log = nullptr;

// Lists keep a bare pointer to it, so it must stay alive for as long as the list may execute it,
// or release it with ReleaseTagged.
struct Tagged {
  std::string name;
  int result = 1;
};

int ExecuteTagged(void* data) {
  auto* t = static_cast<Tagged*>(data);
  g_log->push_back("exec " + t->name);
  return t->result;
}
// Reads the Tagged, so a test that queues elements with this callback has to clear its list before
// its local Tagged objects go out of scope. TearDown clears the lists only after that.
void ReleaseTagged(void* data) { g_log->push_back("release " + static_cast<Tagged*>(data)->name); }
// The data is a label such as "pre0", logged together with the layer it was called for, as in
// "pre0 5".
int LayerCallback(unsigned int layer, void* data) {
  g_log->push_back(std::string(static_cast<const char*>(data)) + " " + std::to_string(layer));
  return 1;
}
int FailingLayerCallback(unsigned int, void*) { return 0; }

class DisplayListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    // The pool is opened before any list is made, since adding an element draws from it.
    ASSERT_TRUE(ZpDisplayListOpenElementPool());
    ZpDisplayListSetAddElementCallBack(nullptr);
  }
  void TearDown() override {
    for (ZpDisplayList* l : lists) {
      // Clearing returns the elements to the pool, and it has to happen while the list still
      // exists. The check after the loop then finds any element that was not given back.
      ZpDisplayListClear(l);
      ZpDisplayListDestroy(l);
    }
    EXPECT_EQ(ZpDisplayListGetNumFreeElements(), kZpDisplayListPoolElements);
    // The remap is not tied to a list, so one left behind would change the layers in the next
    // test.
    ZpDisplayListSetAddElementCallBack(nullptr);
    ZpDisplayListCloseElementPool();
    g_log = nullptr;
  }
  ZpDisplayList* Make(unsigned int layers = kZpShaderDisplayListLayers, unsigned int capacity = 4) {
    ZpDisplayList* l = ZpDisplayListCreate(layers, capacity);
    lists.push_back(l);
    return l;
  }
  // The names of the elements queued in a layer, in array order.
  static std::vector<std::string> Names(ZpDisplayList* l, unsigned int layer) {
    std::vector<std::string> names;
    // Reads the layer's array directly, which shows the order of adding before a sort and the
    // sorted order after it.
    for (ZpDisplayListElement* e : l->m_pLayers[layer].m_SortedElements)
      names.push_back(static_cast<Tagged*>(e->m_pUserData)->name);
    return names;
  }

  std::vector<std::string> log;
  std::vector<ZpDisplayList*> lists;
};

TEST_F(DisplayListTest, AddChecksTheLayerAndTheRemapMayDropAnElement) {
  ZpDisplayList* l = Make();
  Tagged a{"a"}, b{"b"};
  // A default list has 18 layers, so 17 is the last valid index and 18 the first to be refused.
  EXPECT_EQ(ZpDisplayListAddElement(l, &a, ExecuteTagged, nullptr, 17, 0), 1);
  EXPECT_EQ(ZpDisplayListAddElement(l, &a, ExecuteTagged, nullptr, 18, 0), 0);
  EXPECT_EQ(ZpDisplayListAddElement(nullptr, &a, ExecuteTagged, nullptr, 0, 0), 0);

  // Every element goes to layer 18: accepted, nothing queued.
  ZpDisplayListSetAddElementCallBack([](unsigned int) -> unsigned int { return 18; });
  const unsigned int freeBefore = ZpDisplayListGetNumFreeElements();
  // The result is 1 although nothing is queued, so a caller cannot tell a dropped element from a
  // queued one. The unchanged free count shows that no pool element was used up.
  EXPECT_EQ(ZpDisplayListAddElement(l, &b, ExecuteTagged, nullptr, 3, 0), 1);
  EXPECT_EQ(ZpDisplayListGetNumFreeElements(), freeBefore);
  // A remap to a real layer moves it; the remap sees only in-range layers.
  const ZpDisplayListAddElementCallBack previous =
      ZpDisplayListSetAddElementCallBack([](unsigned int layer) -> unsigned int { return layer + 1; });
  // The setter hands back the callback it replaces, here the one that sent everything to layer 18.
  EXPECT_NE(previous, nullptr);
  EXPECT_EQ(ZpDisplayListAddElement(l, &b, ExecuteTagged, nullptr, 3, 0), 1);
  // The range check comes before the remap: 18 is refused outright and never reaches the callback.
  EXPECT_EQ(ZpDisplayListAddElement(l, &b, ExecuteTagged, nullptr, 18, 0), 0);
  EXPECT_EQ(Names(l, 4), std::vector<std::string>{"b"});
  EXPECT_TRUE(Names(l, 3).empty());
  EXPECT_EQ(Names(l, 17), std::vector<std::string>{"a"});
}

TEST_F(DisplayListTest, AnExhaustedPoolRefusesAddsAndTheFrameStillRunsWhatWasQueued) {
  ZpDisplayList* l = Make(2, 0);
  Tagged t{"t"};
  // The parity of this counter spreads the elements over layers 0 and 1, and the first refusal
  // ends the loop, leaving the counter at the number accepted.
  unsigned int added = 0;
  while (ZpDisplayListAddElement(l, &t, nullptr, nullptr, added % 2, 0) == 1) ++added;
  EXPECT_EQ(added, kZpDisplayListPoolElements);
  EXPECT_EQ(ZpDisplayListGetNumFreeElements(), 0u);
  Tagged last{"last"};
  // A second, empty list shows whose limit was hit: it has nothing queued and is still refused.
  ZpDisplayList* other = Make(1, 0);
  EXPECT_EQ(ZpDisplayListAddElement(other, &last, ExecuteTagged, nullptr, 0, 0), 0);  // the pool is shared
  EXPECT_EQ(ZpDisplayListExecuteLayers(l, 0, 1), 1);  // null execute callbacks are skipped
  // Both layers are cleared because each holds about half of the pool; only then is the free count
  // full again.
  ZpDisplayListClearLayer(l, 0);
  ZpDisplayListClearLayer(l, 1);
  EXPECT_EQ(ZpDisplayListGetNumFreeElements(), kZpDisplayListPoolElements);
  EXPECT_EQ(ZpDisplayListAddElement(other, &last, ExecuteTagged, nullptr, 0, 0), 1);
}

TEST_F(DisplayListTest, SortingFollowsEachLayersOrder) {
  // The room of 2 is smaller than the nine keys added to each layer, so the arrays also have to
  // grow without losing an element.
  ZpDisplayList* l = Make(4, 2);
  ZpDisplayListSetLayerSortOrder(l, 1, ZPDISPLAYLIST_ASCENDING);
  ZpDisplayListSetLayerSortOrder(l, 2, ZPDISPLAYLIST_DESCENDING);
  EXPECT_EQ(ZpDisplayListSetLayerSortOrder(l, 4, ZPDISPLAYLIST_ASCENDING), 0);
  // Keys compared unsigned: 0x80000000 is the largest below 0xFFFFFFFF.
  const unsigned int keys[] = {5, 0xFFFFFFFFu, 0, 0x80000000u, 7, 1, 5, 3, 2};
  std::vector<Tagged> tags;
  tags.reserve(std::size(keys));
  for (unsigned int k : keys) tags.push_back(Tagged{std::to_string(k)});
  // The same nine elements go into three layers: 0 keeps its default order, 1 sorts ascending and
  // 2 descending.
  for (unsigned int layer = 0; layer < 3; ++layer) {
    for (std::size_t i = 0; i < std::size(keys); ++i)
      ASSERT_EQ(ZpDisplayListAddElement(l, &tags[i], ExecuteTagged, nullptr, layer, keys[i]), 1);
  }
  // A layer with a single element is the smallest case a sort has to leave intact.
  Tagged single{"single"};
  ZpDisplayListSetLayerSortOrder(l, 3, ZPDISPLAYLIST_DESCENDING);
  ZpDisplayListAddElement(l, &single, ExecuteTagged, nullptr, 3, 9);
  EXPECT_EQ(ZpDisplayListSortLayers(l, 0, 3), 1);
  using Names_ = std::vector<std::string>;
  EXPECT_EQ(Names(l, 0), (Names_{"5", "4294967295", "0", "2147483648", "7", "1", "5", "3", "2"}));  // unsorted
  // A signed comparison would take 4294967295 for -1 and put it and 2147483648 ahead of 0. The key
  // 5 was added twice and has to appear twice.
  EXPECT_EQ(Names(l, 1), (Names_{"0", "1", "2", "3", "5", "5", "7", "2147483648", "4294967295"}));
  EXPECT_EQ(Names(l, 2), (Names_{"4294967295", "2147483648", "7", "5", "5", "3", "2", "1", "0"}));
  EXPECT_EQ(Names(l, 3), Names_{"single"});
}

TEST_F(DisplayListTest, ExecutingRunsPreCallbacksElementsPostCallbacksAndAndsTheResults) {
  ZpDisplayList* l = Make();
  // Only b reports failure, so a result of 0 further down can be traced to it.
  Tagged a{"a"}, b{"b", 0}, c{"c"};
  char pre0[] = "pre0", pre1[] = "pre1", post0[] = "post0", post1[] = "post1";
  // Slot 1 is set before slot 0 and still runs second.
  ASSERT_EQ(ZpDisplayListSetLayerPreExecuteCallback(l, 5, LayerCallback, pre1, 1), 1);
  ASSERT_EQ(ZpDisplayListSetLayerPreExecuteCallback(l, 5, LayerCallback, pre0, 0), 1);
  ASSERT_EQ(ZpDisplayListSetLayerPostExecuteCallback(l, 5, LayerCallback, post0, 0), 1);
  ASSERT_EQ(ZpDisplayListSetLayerPostExecuteCallback(l, 5, LayerCallback, post1, 1), 1);
  // Layer 18 is one past the end, and slot 2 is one past the two slots each layer has. Both calls
  // return 0.
  EXPECT_EQ(ZpDisplayListSetLayerPreExecuteCallback(l, 18, LayerCallback, pre0, 0), 0);
  EXPECT_EQ(ZpDisplayListSetLayerPostExecuteCallback(l, 5, LayerCallback, pre0, 2), 0);
  ZpDisplayListAddElement(l, &a, ExecuteTagged, ReleaseTagged, 5, 0);
  ZpDisplayListAddElement(l, &c, ExecuteTagged, ReleaseTagged, 6, 0);

  // Runs layer 5 alone; c waits in layer 6 and is missing from the log.
  EXPECT_EQ(ZpDisplayListExecuteLayer(l, 5), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"pre0 5", "pre1 5", "exec a", "post0 5", "post1 5"}));
  EXPECT_EQ(Framework::ZpDisplayListGetCurrentShaderLayer(), 5u);

  // One failing element makes the layer's and the range's result 0; all still run.
  ZpDisplayListAddElement(l, &b, ExecuteTagged, ReleaseTagged, 5, 0);
  log.clear();
  // Layer 4 is empty and changes nothing. In layer 5, a gives 1 and b gives 0; c in layer 6 gives
  // 1, and the AND of them is 0. The log shows that b's failure stops neither the post callbacks
  // nor the next layer.
  EXPECT_EQ(ZpDisplayListExecuteLayers(l, 4, 6), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"pre0 5", "pre1 5", "exec a", "exec b", "post0 5", "post1 5", "exec c"}));
  EXPECT_EQ(Framework::ZpDisplayListGetCurrentShaderLayer(), 6u);
  ZpDisplayListSetLayerPostExecuteCallback(l, 7, FailingLayerCallback, nullptr, 0);
  // Layer 7 has no elements, yet its post callback still runs, and its 0 becomes the layer's
  // result.
  EXPECT_EQ(ZpDisplayListExecuteLayer(l, 7), 0);
  EXPECT_EQ(ZpDisplayListExecuteLayer(l, 8), 1);  // nothing to run

  // Out of range: 0, and it still becomes the current layer.
  EXPECT_EQ(ZpDisplayListExecuteLayer(l, 40), 0);
  EXPECT_EQ(Framework::ZpDisplayListGetCurrentShaderLayer(), 40u);

  // Clearing releases each element once, in queue order; executing again runs none.
  log.clear();
  // By now a has been executed twice, but release follows the queued element and not the number of
  // runs, so it appears once.
  ZpDisplayListClear(l);
  EXPECT_EQ(log, (std::vector<std::string>{"release a", "release b", "release c"}));
  log.clear();
  // The callbacks belong to the layer and outlive the clear, so those of layer 5 run with no
  // elements between them. The failing one in layer 7 writes nothing to the log.
  ZpDisplayListExecute(l);
  EXPECT_EQ(log, (std::vector<std::string>{"pre0 5", "pre1 5", "post0 5", "post1 5"}));
  EXPECT_GE(l->m_pLayers[5].m_SortedElements.Capacity(), 4u);  // room kept
}

TEST_F(DisplayListTest, TheShaderListHasTheStandardLayersOrdersRoomAndZWriteCallbacks) {
  ZpDisplayList* l = ZpShaderCreateDisplayList();
  ASSERT_NE(l, nullptr);
  // This list was not made through Make, so it is added by hand for TearDown to clear and destroy.
  lists.push_back(l);
  ASSERT_EQ(l->m_NumLayers, 18u);
  const std::uint32_t expectedOrder[18] = {1, 1, 1, 2, 0, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 0};
  for (unsigned int i = 0; i < 18; ++i) {
    const ZpDisplayListLayer& layer = l->m_pLayers[i];
    EXPECT_EQ(layer.m_SortOrder, expectedOrder[i]) << "layer " << i;
    const unsigned int room = (i == 1 || i == 9) ? 2048u : i == 2 ? 500u : 400u;
    EXPECT_EQ(layer.m_SortedElements.Capacity(), room) << "layer " << i;
    // Layer 2 is left out because it is the one with callbacks; what they do is tested further
    // down.
    if (i != 2) {
      EXPECT_EQ(layer.m_pPreExecuteCallback[0], nullptr) << "layer " << i;
      EXPECT_EQ(layer.m_pPostExecuteCallback[0], nullptr) << "layer " << i;
    }
  }
  // Layer 2 runs with Z writes off and leaves them on.
  bool duringLayer = true;
  // A lambda passed as a plain function pointer cannot capture, but it can use a static without
  // capturing. It is set again on each run, since the local it points to is new each time.
  static bool* s_during = nullptr;
  s_during = &duringLayer;
  Tagged probe{"probe"};
  ZpDisplayListAddElement(
      l, &probe, [](void*) -> int { *s_during = gDefaultZWriteMode; return 1; }, nullptr, 2, 0);
  EXPECT_EQ(ZpDisplayListExecuteLayer(l, 2), 1);
  // The flag started out true, so this also fails if the probe was never executed.
  EXPECT_FALSE(duringLayer);
  EXPECT_TRUE(gDefaultZWriteMode);
  EXPECT_EQ(ZpDisplayListSetLayerCapacity(l, 30, 10), 0) << "a layer out of range fails";
  EXPECT_EQ(ZpDisplayListSetLayerCapacity(l, 18, 10), 0);
}

TEST_F(DisplayListTest, CameraListsNeedTheAttachedPlugIn) {
  // The offset is a global shared with other tests, so it is saved here and put back at the end.
  const std::int32_t saved = g_ZpDisplayListCameraDataOffset;
  g_ZpDisplayListCameraDataOffset = -1;
  // Stands in for a camera: only the bytes at the offset are used. The pointer alignment matters
  // because a list pointer is stored at offset 16.
  alignas(void*) unsigned char fakeCamera[64] = {};
  auto* camera = reinterpret_cast<ZwCamera*>(fakeCamera);
  ZpDisplayList* l = Make();
  // With the offset at -1 there is no place in the camera to store the list, so setting reports
  // false and reading gives null.
  EXPECT_FALSE(ZpDisplayListSetCameraDisplayList(camera, l));
  EXPECT_EQ(ZpDisplayListGetCameraDisplayList(camera), nullptr);
  g_ZpDisplayListCameraDataOffset = 16;
  EXPECT_TRUE(ZpDisplayListSetCameraDisplayList(camera, l));
  EXPECT_EQ(ZpDisplayListGetCameraDisplayList(camera), l);
  EXPECT_EQ(ZpDisplayListGetCameraDisplayList(nullptr), nullptr);
  g_ZpDisplayListCameraDataOffset = saved;
}

}  // namespace

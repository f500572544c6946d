// Effect handles move their effect and leave the source empty; contexts are
// released exactly once through reference-counted pointers; spawns answer
// with empty handles while no sequence is loaded.
#include "effects/core/vfx_handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/matrix.h"
#include "effects/glue/vfx_cull_state_manager.h"

namespace {

using namespace TULM::Fulgor;

TEST(VFXHandleMove, AssignmentTakesOverTheEffectAndEmptiesTheSource) {
  VFXBase effect;
  VFXBase other;
  VFXHandle a;
  a.Assign(&effect);
  EXPECT_EQ(effect.m_pHandle, &a);
  {
    VFXHandle b;
    b.Assign(&other);
    b = std::move(a);  // other is released, not stopped
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.Get(), &effect);
    EXPECT_EQ(effect.m_pHandle, &b);
    EXPECT_EQ(other.m_pHandle, nullptr);
    a = std::move(b);
    EXPECT_EQ(effect.m_pHandle, &a);
  }  // destroying the emptied b leaves the effect with a
  EXPECT_EQ(effect.m_pHandle, &a);
  VFXHandle& same = a;
  a = std::move(same);  // assigning a handle to itself keeps its effect
  EXPECT_EQ(a.Get(), &effect);
  a.Release();  // the effect runs on without a handle
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(effect.m_pHandle, nullptr);
}

TEST(VFXHandleMove, EmptyHandlesIgnoreControlAndReadIdentity) {
  VFXHandle h;
  h.Stop();
  h.SoftKill();
  h.ScaleAlpha(0.5f);
  float m[4][4];
  h.GetMatrix(m);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], r == c ? 1.0f : 0.0f);
  }
  EXPECT_TRUE(h.IsEmpty());
  ZwMatrixTag matrix;
  _zwMatrixSetIdentity(&matrix);
  EXPECT_TRUE(Create_ByGuid(VFXGUID(), matrix, 0, 0, kSFXOwnerID_None).IsEmpty());
  EXPECT_TRUE(Create_ByName(VFXName("spark"), m, 0, 0, VFXParentToBone(nullptr, 3)).IsEmpty());
  ZwV3d offset{1.0f, 2.0f, 3.0f};
  EXPECT_TRUE(Create("spark", matrix, 1, 0, nullptr, -1, &offset).IsEmpty());
}

class CountingContext : public VFXContext {
 public:
  explicit CountingContext(int* released) : m_released(released) {}
  void Released() override {
    ++*m_released;
    VFXContext::Released();
  }
  int GetUILayer() override { return 0; }

 private:
  int* m_released;
};

TEST(VFXContextRefs, TheLastReferenceReleasesOnce) {
  int released = 0;
  auto* context = new CountingContext(&released);
  {
    VFXContextPtr a(context);
    VFXContextPtr b(a);
    EXPECT_EQ(context->GetRefs(), 2);
    b = context;  // the object already held keeps its count
    EXPECT_EQ(context->GetRefs(), 2);
    a = b;
    b = nullptr;
    EXPECT_EQ(released, 0);
    EXPECT_EQ(a->GetUILayer(), 0);
  }
  EXPECT_EQ(released, 1);
  VFXContext plain;
  EXPECT_EQ(plain.GetUILayer(), -1);
}

TEST(VFXParents, DescriptionsCarryTheirTypeTargetIndexAndOffset) {
  const float offset[4] = {1.0f, 2.0f, 3.0f, 1.0f};
  VFXParentToBone bone(nullptr, 4, &offset);
  EXPECT_EQ(bone.type, VFXParent::TYPE_BONE);
  EXPECT_EQ(bone.boneidx, 4);
  EXPECT_EQ(bone.poffset, &offset);
  EXPECT_EQ(VFXParentToLocator(nullptr, 2).type, VFXParent::TYPE_LOCATOR);
  alignas(8) unsigned char camera[8] = {};
  VFXParentToCamera onCamera(reinterpret_cast<ZwCamera*>(camera));
  EXPECT_EQ(onCamera.type, VFXParent::TYPE_CAMERA);
  EXPECT_EQ(onCamera.pcamera, reinterpret_cast<ZwCamera*>(camera));
  EXPECT_EQ(kSFXOwnerID_Test.type, VFXParent::TYPE_TEST);
}

TEST(VFXCullBoxes, HandlesCountUpFromZero) {
  VfxCullStateManager manager;
  VfxCullStateManager::VFXCullBox box{};
  EXPECT_EQ(manager.PushCommand_AddCullBox(box), 0u);
  EXPECT_EQ(manager.PushCommand_AddCullBox(box), 1u);
  manager.PushCommand_RemoveCullBox(0);
  EXPECT_EQ(manager.PushCommand_AddCullBox(box), 2u);
  manager.Flush();
  EXPECT_EQ(manager.GetNumCullBoxes(), 2u);
  EXPECT_EQ(manager.FindCullBox(0), nullptr);
  EXPECT_NE(manager.FindCullBox(2), nullptr);
}

// Attribute sets keep the keys of the chain they were built from: Set and
// Get move the value of the first entry of a key, and refuse a key outside
// the block or no block at all.
TEST(VFXAttrSets, SetAndGetOnlyTheKeysOfTheChain) {
  VFXAttrSet empty;
  float v = -1.0f;
  EXPECT_FALSE(empty.Get(0x11, &v)) << "no block";
  EXPECT_EQ(0, empty.GetCount());
  VFXAttr layout[] = {VFXAttr(0x11, 1.0f), VFXAttr(0x22, 2.5f), VFXAttr(0x11, 9.0f)};
  VFXAttrSet set;
  ASSERT_TRUE(set.Init(VFXAttr::Chain(layout)));
  EXPECT_EQ(3, set.GetCount());
  EXPECT_EQ(4u + 3 * 8u, set.GetBlockSize());
  layout[1].value = 4.0f;  // the block holds its own copy
  EXPECT_TRUE(set.Get(0x22, &v));
  EXPECT_FLOAT_EQ(2.5f, v);
  const float seven = 7.0f;
  EXPECT_TRUE(set.Set(0x11, &seven));
  EXPECT_TRUE(set.Get(0x11, &v));
  EXPECT_FLOAT_EQ(7.0f, v) << "the first entry of the key";
  v = -1.0f;
  EXPECT_FALSE(set.Set(0x33, &seven));
  EXPECT_FALSE(set.Get(0x33, &v));
  EXPECT_FLOAT_EQ(-1.0f, v) << "a key outside the set leaves the value";
  EXPECT_FALSE(set.Get(0x11, nullptr));
  // A set built again drops the old block; a null chain leaves none.
  ASSERT_TRUE(set.Init(nullptr));
  EXPECT_FALSE(set.Get(0x22, &v));
}

// Each entry takes its word and its value padded to 4 bytes; values of 4,
// 8, 12, 16 and 64 bytes move, any other size keeps its room and moves
// nothing; entries without a source, and sizes the word cannot hold, are
// left out. Copies of the float form read their own value.
TEST(VFXAttrSets, TheBlockLaysOutEachSizeAndCopiesOnlyTheKnownOnes) {
  struct Row {
    int size;
    bool copied;
  };
  const Row rows[] = {{4, true}, {8, true}, {12, true}, {16, true}, {64, true}, {20, false}, {2, false}, {0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    std::uint8_t source[64];
    for (int i = 0; i < 64; ++i) source[i] = static_cast<std::uint8_t>(i + 1);
    VFXAttr one[] = {VFXAttr(0x123456, r.size, source), VFXAttr(0x7, 0.5f)};
    VFXAttrSet set;
    ASSERT_TRUE(set.Init(VFXAttr::Chain(one)));
    EXPECT_EQ(2, set.GetCount());
    const std::uint32_t room = (static_cast<std::uint32_t>(r.size) + 3u) & ~3u;
    EXPECT_EQ(4u + (4u + room) + 8u, set.GetBlockSize()) << "a 20-byte value takes 24 bytes with its word";
    std::uint8_t out[64] = {};
    EXPECT_TRUE(set.Get(0x123456, out));
    int moved = 0;
    for (int i = 0; i < 64; ++i) moved += out[i] != 0 ? 1 : 0;
    EXPECT_EQ(r.copied ? r.size : 0, moved);
    float v = 0.0f;
    EXPECT_TRUE(set.Get(0x7, &v)) << "the entry behind it is found past its room";
    EXPECT_FLOAT_EQ(0.5f, v);
  }
  int value = 5;
  VFXAttr skipped[] = {VFXAttr(0x1, 4, nullptr), VFXAttr(0x2, 300, &value), VFXAttr(0x3, -4, &value),
                       VFXAttr(0x4, 4, &value)};
  VFXAttrSet set;
  ASSERT_TRUE(set.Init(VFXAttr::Chain(skipped)));
  EXPECT_EQ(1, set.GetCount());
  int out = 0;
  EXPECT_FALSE(set.Get(0x2, &out));
  EXPECT_TRUE(set.Get(0x4, &out));
  EXPECT_EQ(5, out);
  std::vector<VFXAttr> grown;
  for (std::uint32_t k = 1; k <= 40; ++k) grown.emplace_back(k, static_cast<float>(k));
  for (std::size_t i = 0; i + 1 < grown.size(); ++i) grown[i].pnext = &grown[i + 1];
  ASSERT_TRUE(set.Init(grown.data()));
  EXPECT_EQ(40, set.GetCount()) << "no cap on the chain";
  float v = 0.0f;
  EXPECT_TRUE(set.Get(40, &v));
  EXPECT_FLOAT_EQ(40.0f, v) << "entries moved by the vector kept their own values";
}

TEST(VFXMemory, AlignedBlocksAndRefusedAlignments) {
  for (unsigned alignment : {1u, 16u, 64u}) {
    void* p = VFX_MemAlloc(40, alignment);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % (alignment < sizeof(void*) ? sizeof(void*) : alignment));
    VFX_MemFree(p);
  }
  EXPECT_EQ(nullptr, VFX_MemAlloc(40, 24)) << "not a power of two";
}

}  // namespace

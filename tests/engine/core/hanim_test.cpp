/*
 * Tests animation hierarchies: what creation builds for each flag, which blocks destruction frees,
 * and how hierarchies follow the frames they are attached to. The fixture initialises the engine,
 * attaches the plug-in, then opens and starts the engine, in that order. Tests create a hierarchy,
 * often tie it to a frame, and destroy or clone either side. Ownership is judged by the
 * allocator's table of live blocks, because a freed hierarchy can no longer be read.
 */
#include "engine/core/hanim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/anim_toolkit.h"
#include "engine/core/frame.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineInitTest;
using enginetest::Memory;

class HAnimTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_TRUE(ZpHAnimPluginAttach());
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  static bool IsIdentity(const ZwMatrix& m) {
    // Compares all sixteen words exactly, including the fourth word of each row. Indices 0, 5, 10
    // and 15 form the diagonal and must be 1, the rest 0.
    float words[16];
    std::memcpy(words, &m, sizeof words);
    for (int i = 0; i < 16; ++i)
      if (words[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
  }

  // Finds a block only by the address the allocator returned. For matrices that means passing
  // pMatrixArrayUnaligned, as the aligned pointer may lie inside the block.
  static bool Live(const void* block) { return Memory().live.count(const_cast<void*>(block)) != 0; }

  // A member, so that the address given to ZwEngineOpen stays valid after SetUp returns.
  int displayId_ = 0;
};

TEST_F(HAnimTest, AttachRegistersTheModuleAndTheFrameExtension) {
  EXPECT_GE(ZwEngineGetPluginOffset(zpID_HANIMPLUGIN), 0);
  EXPECT_GE(_zpHAnimFrameExtOffset(), 0);
  EXPECT_GE(ZwFrameGetPluginOffset(zpID_HANIMPLUGIN), 0);
  ZwFrame* frame = ZwFrameCreate();
  ASSERT_NE(nullptr, frame);
  // A frame without an ID reads as -1, not 0.
  EXPECT_EQ(-1, ZpHAnimFrameGetID(frame));
  EXPECT_EQ(nullptr, ZpHAnimFrameGetHierarchy(frame));
  ZwFrameDestroy(frame);
}

TEST_F(HAnimTest, HierarchyWithoutNodeArraysGetsIndicesAndAlignedIdentities) {
  // Emptied so that the hinted sizes collected below come from this creation alone.
  Memory().events.clear();
  ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(3, nullptr, nullptr, 0, 40);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(3, h->numNodes);
  // The caller passed no flags; creation adds the ownership bit itself when it allocates the node
  // table.
  EXPECT_EQ(zpHANIMHIERARCHYOWNSNODETABLE, h->flags);
  EXPECT_EQ(h, h->parentHierarchy);
  EXPECT_EQ(nullptr, h->parentFrame);
  ASSERT_NE(nullptr, h->pMatrixArray);
  EXPECT_EQ(h->pMatrixArray, ZpHAnimHierarchyGetMatrixArray(h));
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(h->pMatrixArray) % 16);
  EXPECT_GE(static_cast<void*>(h->pMatrixArray), h->pMatrixArrayUnaligned);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(IsIdentity(h->pMatrixArray[i])) << i;
    EXPECT_EQ(i, h->pNodeInfo[i].nodeIndex);
    EXPECT_EQ(nullptr, h->pNodeInfo[i].pFrame);
  }
  ASSERT_NE(nullptr, h->currentAnim);
  EXPECT_EQ(3, h->currentAnim->numNodes);
  EXPECT_EQ(40, h->currentAnim->maxInterpKeyFrameSize);
  // The matrix block keeps room to round up to 16 bytes; both carry the hint.
  std::vector<std::size_t> hinted;
  for (const auto& e : Memory().events)
    if (e.hint == zpMEMHINT_HANIM) hinted.push_back(e.size);
  // Rounding up to a multiple of 16 skips at most 15 bytes: a block at an address ending in hex 4
  // has its matrices 12 bytes in. The comparison also fixes the order, matrices before node table.
  EXPECT_EQ((std::vector<std::size_t>{3 * sizeof(ZwMatrix) + 15, 3 * sizeof(ZpHAnimNodeInfo)}), hinted);
  EXPECT_EQ(nullptr, ZpHAnimHierarchyDestroy(h));
}

TEST_F(HAnimTest, CreationFlagsChooseWhatIsMade) {
  const std::int32_t ids[] = {10, 20};
  const std::int32_t nodeFlags[] = {3, 1};
  struct Case {
    std::int32_t flags;
    bool matrices;
    bool interpolator;
    bool ownTable;
  };
  // Each flag removes one part and leaves the others. With a shared node table pNodeInfo stays
  // null, and the IDs and node flags passed in are not stored.
  for (const Case& c : {Case{0, true, true, true}, Case{zpHANIMHIERARCHYNOMATRICES, false, true, true},
                        Case{zpHANIMHIERARCHYNOINTERPOLATOR, true, false, true},
                        Case{zpHANIMHIERARCHYSHAREDNODETABLE, true, true, false}}) {
    SCOPED_TRACE(c.flags);
    ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(2, nodeFlags, ids, c.flags, 32);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(c.matrices, h->pMatrixArray != nullptr);
    EXPECT_EQ(c.matrices, h->pMatrixArrayUnaligned != nullptr);
    EXPECT_EQ(c.interpolator, h->currentAnim != nullptr);
    EXPECT_EQ(c.ownTable, h->pNodeInfo != nullptr);
    EXPECT_EQ(c.ownTable, (h->flags & zpHANIMHIERARCHYOWNSNODETABLE) != 0);
    if (c.ownTable) {
      EXPECT_EQ(10, h->pNodeInfo[0].nodeID);
      EXPECT_EQ(20, h->pNodeInfo[1].nodeID);
      EXPECT_EQ(3, h->pNodeInfo[0].flags);
      EXPECT_EQ(1, h->pNodeInfo[1].flags);
    }
    ZpHAnimHierarchyDestroy(h);
  }
}

TEST_F(HAnimTest, CreationThatRunsOutOfMemoryLeavesNothing) {
  // The running engine holds blocks of its own, so the test compares with this count and not with
  // zero.
  const std::size_t before = Memory().live.size();
  // The first round fails the first allocation, the last round the fourth. A round in which
  // creation still succeeds is allowed; its hierarchy is destroyed before the count is compared.
  for (int allowed = 0; allowed < 4; ++allowed) {
    Memory().failAfter = allowed;
    ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(4, nullptr, nullptr, 0, 32);
    Memory().failAfter = -1;
    if (h != nullptr) ZpHAnimHierarchyDestroy(h);
    EXPECT_EQ(before, Memory().live.size()) << allowed;
  }
}

TEST_F(HAnimTest, SubHierarchyDestructionFreesOnlyTheRecordAndInterpolator) {
  ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(2, nullptr, nullptr, zpHANIMHIERARCHYSUBHIERARCHY, 32);
  ASSERT_NE(nullptr, h);
  // The pointers are copied out first because the record that holds them is freed by the
  // destruction.
  void* matrices = h->pMatrixArrayUnaligned;
  void* table = h->pNodeInfo;
  void* interpolator = h->currentAnim;
  ZpHAnimHierarchyDestroy(h);
  EXPECT_FALSE(Live(h));
  EXPECT_FALSE(Live(interpolator));
  EXPECT_TRUE(Live(matrices));  // they belong to the hierarchy it is part of
  EXPECT_TRUE(Live(table));
  // No main hierarchy exists in this test, so nothing else would free the two blocks.
  ZwEngineInstance->memoryFunctions.zwfree(matrices);
  ZwEngineInstance->memoryFunctions.zwfree(table);
}

TEST_F(HAnimTest, FrameDestructionDestroysOnlyTheHierarchyItOwns) {
  ZwFrame* owner = ZwFrameCreate();
  ZwFrame* other = ZwFrameCreate();
  ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(2, nullptr, nullptr, 0, 32);
  // The first frame given the hierarchy becomes its parentFrame, and attaching it to a second
  // frame does not change that. Only the parent's destruction takes the hierarchy with it.
  ZpHAnimFrameSetHierarchy(owner, h);
  ZpHAnimFrameSetHierarchy(other, h);
  ZpHAnimFrameSetID(other, 7);
  EXPECT_EQ(owner, h->parentFrame);
  h->pNodeInfo[0].pFrame = owner;
  h->pNodeInfo[1].pFrame = other;
  EXPECT_EQ(7, ZpHAnimFrameGetID(other));

  ZwFrameDestroy(other);  // not its parent frame: the hierarchy stays
  ASSERT_TRUE(Live(h));
  // Both entries are cleared, even the one naming the surviving frame, so the nodes have to be
  // tied to frames again before they are used.
  EXPECT_EQ(nullptr, h->pNodeInfo[0].pFrame);
  EXPECT_EQ(nullptr, h->pNodeInfo[1].pFrame);
  EXPECT_EQ(h, ZpHAnimFrameGetHierarchy(owner));

  // Read while the hierarchy still exists, since destroying its parent frame frees it.
  void* matrices = h->pMatrixArrayUnaligned;
  ZwFrameDestroy(owner);
  EXPECT_FALSE(Live(h));
  EXPECT_FALSE(Live(matrices));
}

TEST_F(HAnimTest, DestroyingAHierarchyClearsItsFrame) {
  ZwFrame* frame = ZwFrameCreate();
  ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(1, nullptr, nullptr, 0, 32);
  ZpHAnimFrameSetHierarchy(frame, h);
  ZpHAnimHierarchyDestroy(h);
  // The link is cut from this side too, so destroying the frame afterwards does not reach the
  // freed hierarchy.
  EXPECT_EQ(nullptr, ZpHAnimFrameGetHierarchy(frame));
  ZwFrameDestroy(frame);
}

struct CloneCase {
  const char* what;
  std::int32_t flags;
  bool cloned;
  bool sharesTable;
};

TEST_F(HAnimTest, FrameCloneCopiesTheHierarchy) {
  // The sub-hierarchy case also turns off the matrices and the own table, because destroying a
  // sub-hierarchy would leave those two blocks allocated.
  for (const CloneCase& c : {CloneCase{"owned table", 0, true, false},
                             CloneCase{"shared table", zpHANIMHIERARCHYSHAREDNODETABLE, true, true},
                             CloneCase{"no interpolator", zpHANIMHIERARCHYNOINTERPOLATOR, true, false},
                             CloneCase{"sub-hierarchy", zpHANIMHIERARCHYSUBHIERARCHY | zpHANIMHIERARCHYNOMATRICES |
                                                            zpHANIMHIERARCHYSHAREDNODETABLE,
                                       false, false}}) {
    SCOPED_TRACE(c.what);
    const std::int32_t ids[] = {5, 6, 7};
    const std::int32_t nodeFlags[] = {1, 2, 3};
    ZwFrame* root = ZwFrameCreate();
    ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(3, nodeFlags, ids, c.flags, 48);
    // Takes the place of the table that creation leaves out when it is shared. It is declared in
    // the loop body and so outlives both hierarchies that point to it, and neither frees it, as
    // neither has the ownership bit.
    ZpHAnimNodeInfo shared[3] = {{5, 0, 1, nullptr}, {6, 1, 2, nullptr}, {7, 2, 3, nullptr}};
    if (h->pNodeInfo == nullptr) h->pNodeInfo = shared;
    // Every entry names a frame, so the null pointers expected in a copied table show that cloning
    // resets them.
    for (ZpHAnimNodeInfo* n = h->pNodeInfo; n != h->pNodeInfo + 3; ++n) n->pFrame = root;
    ZpHAnimFrameSetHierarchy(root, h);
    ZpHAnimFrameSetID(root, 42);

    ZwFrame* clone = _zwFrameCloneAndLinkClones(root);
    ASSERT_NE(nullptr, clone);
    _zwFramePurgeClone(root);
    EXPECT_EQ(42, ZpHAnimFrameGetID(clone));
    ZpHAnimHierarchy* copy = ZpHAnimFrameGetHierarchy(clone);
    // The ID was copied even here, so a cloned frame can have an ID and no hierarchy.
    if (!c.cloned) {
      EXPECT_EQ(nullptr, copy);
    } else {
      ASSERT_NE(nullptr, copy);
      EXPECT_NE(h, copy);
      EXPECT_EQ(clone, copy->parentFrame);
      EXPECT_EQ(3, copy->numNodes);
      // The ownership bit is masked out because creation adds it; it is checked separately below.
      EXPECT_EQ(c.flags, copy->flags & ~zpHANIMHIERARCHYOWNSNODETABLE);
      EXPECT_EQ(h->currentAnim != nullptr, copy->currentAnim != nullptr);
      if (copy->currentAnim != nullptr) {
        EXPECT_EQ(48, copy->currentAnim->maxInterpKeyFrameSize);
      }
      if (c.sharesTable) {
        EXPECT_EQ(h->pNodeInfo, copy->pNodeInfo);
        EXPECT_EQ(0, copy->flags & zpHANIMHIERARCHYOWNSNODETABLE);
      } else {
        EXPECT_NE(h->pNodeInfo, copy->pNodeInfo);
        EXPECT_NE(0, copy->flags & zpHANIMHIERARCHYOWNSNODETABLE);
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(ids[i], copy->pNodeInfo[i].nodeID);
          EXPECT_EQ(i, copy->pNodeInfo[i].nodeIndex);
          EXPECT_EQ(nodeFlags[i], copy->pNodeInfo[i].flags);
          EXPECT_EQ(nullptr, copy->pNodeInfo[i].pFrame);
        }
      }
    }
    ZwFrameDestroy(clone);
    ZwFrameDestroy(root);
  }
}

TEST_F(HAnimTest, CopyBindingSwitchIsKept) {
  ZpHAnim_SetCopyBindingTableWhenCloning(1);
  EXPECT_EQ(1, ZpHAnim_GetCopyBindingTableWhenCloning());
  // Goes back to 0, so the switch is not left on.
  ZpHAnim_SetCopyBindingTableWhenCloning(0);
  EXPECT_EQ(0, ZpHAnim_GetCopyBindingTableWhenCloning());
}

}  // namespace

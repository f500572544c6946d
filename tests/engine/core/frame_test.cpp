// Frames: hierarchies, the dirty list and the synchronisation pass, world
// matrices on demand, attached objects, plug-in data, cloning and destruction.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Exercises frame hierarchies through the engine's public calls and a few internal ones, twice
// over: once with init flags 0 and once with free lists disabled. The fixture brings the engine up
// with a small plug-in registered, hands out frames, and destroys the recorded roots before the
// engine goes down. Callbacks leave their traces in two logs, pluginCalls for plug-in
// construction, copying and destruction and syncLog_ for attached objects, which the tests compare
// with expected orders. The dirty list is read straight from the engine instance. Tests that look
// at it usually run _zwFrameSyncDirty first, so that marks left by building the hierarchy don't
// count.
constexpr std::uint32_t kPluginId = 0x7F01;

// Plug-in data of every frame in these tests: a tag written by the
// constructor, overwritten by the copy callback.
struct FramePluginData {
  std::uint32_t tag;
  std::uint32_t copiedFrom;
};

// File-level because the plug-in callbacks and PluginOf are plain functions with no fixture to
// reach. SetUp assigns it anew for each test, and a negative value means that no plug-in is
// registered.
std::int32_t pluginOffset = -1;
std::vector<std::string> pluginCalls;

// The offset is in bytes, hence the step through char*: adding it to a ZwFrame* would scale it by
// the size of a frame. Valid only once SetUp has registered the plug-in.
FramePluginData* PluginOf(ZwFrame* frame) {
  return reinterpret_cast<FramePluginData*>(reinterpret_cast<char*>(frame) + pluginOffset);
}

// Leaves the tag 0x1234, decimal 4660, which is why a frame whose tag was never changed logs
// "destruct 4660".
void* ConstructPlugin(void* object, std::int32_t offset, std::int32_t) {
  auto* d = reinterpret_cast<FramePluginData*>(static_cast<char*>(object) + offset);
  d->tag = 0x1234;
  d->copiedFrom = 0;
  pluginCalls.push_back("construct");
  return object;
}

// Logs the tag as well as the event, so a test can give frames distinct tags and read the order of
// destruction from the log.
void* DestructPlugin(void* object, std::int32_t offset, std::int32_t) {
  auto* d = reinterpret_cast<FramePluginData*>(static_cast<char*>(object) + offset);
  pluginCalls.push_back("destruct " + std::to_string(d->tag));
  return object;
}

// Writes the source's tag to copiedFrom and leaves the destination's own tag alone. A clone of a
// frame tagged 4 thus ends with tag 0x1234 and copiedFrom 4, which proves that both constructor
// and copy ran on it.
void* CopyPlugin(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  auto* to = reinterpret_cast<FramePluginData*>(static_cast<char*>(dst) + offset);
  const auto* from = reinterpret_cast<const FramePluginData*>(static_cast<const char*>(src) + offset);
  to->copiedFrom = from->tag;
  pluginCalls.push_back("copy");
  return dst;
}

// An object attached to a frame that logs its sync calls.
struct TestObject {
  // Must stay the first member: SyncTestObject receives a pointer to base and casts it back to
  // TestObject.
  ZwObjectHasFrame base;
  const char* name;
  std::vector<std::string>* log;
};

ZwObjectHasFrame* SyncTestObject(ZwObjectHasFrame* object) {
  auto* t = reinterpret_cast<TestObject*>(object);
  t->log->push_back(t->name);
  return object;
}

class FrameTest : public EngineInitTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  std::uint32_t InitFlags() const override { return GetParam(); }

  // The plug-in is registered before the engine opens and before the first frame exists, so the
  // frames made by the tests have room for its data. pluginCalls outlives a single test and has to
  // be emptied here.
  void SetUp() override {
    EngineInitTest::SetUp();
    pluginCalls.clear();
    pluginOffset = ZwFrameRegisterPlugin(static_cast<std::int32_t>(sizeof(FramePluginData)), kPluginId,
                                         &ConstructPlugin, &DestructPlugin, &CopyPlugin);
    ASSERT_GE(pluginOffset, 0);
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  // Each entry of roots_ must still be a live root here. A test that destroys a frame itself
  // therefore creates it with ZwFrameCreate instead of Root(), and a test that detaches a child
  // adds it to roots_, or nothing would free it.
  void TearDown() override {
    for (ZwFrame* f : roots_) ZwFrameDestroyHierarchy(f);
    EngineInitTest::TearDown();
  }

  // A frame destroyed with its hierarchy at the end of the test.
  ZwFrame* Root() {
    ZwFrame* f = ZwFrameCreate();
    roots_.push_back(f);
    return f;
  }

  // Not recorded in roots_, because the frame is freed along with its parent's hierarchy.
  // Recording it too would destroy it twice.
  ZwFrame* ChildOf(ZwFrame* parent) {
    ZwFrame* f = ZwFrameCreate();
    ZwFrameAddChild(parent, f);
    return f;
  }

  // The link is initialised before the object is handed to a frame, as it starts out as
  // uninitialised stack memory. Objects live on the test's stack, so a test has to release them
  // before it returns; otherwise TearDown would destroy frames whose object lists point at dead
  // memory.
  void Attach(TestObject& object, ZwFrame* frame, const char* name) {
    object.base.object = ZwObject{};
    ZwLLLinkInitialize(&object.base.lFrame);
    object.base.sync = &SyncTestObject;
    object.name = name;
    object.log = &syncLog_;
    _zwObjectHasFrameSetFrame(&object.base, frame);
  }

  // The list is circular and its head link belongs to no frame, so the walk ends on coming back to
  // the head. Each link sits inside a frame, and the offset of inDirtyListLink leads from the link
  // back to that frame. The result keeps the list's order, front first.
  static std::vector<ZwFrame*> DirtyRoots() {
    std::vector<ZwFrame*> roots;
    ZwLinkList* list = &ZwEngineInstance->dirtyFrames;
    for (ZwLLLink* l = list->link.next; l != &list->link; l = l->next) {
      roots.push_back(ZwLLLinkGetData<ZwFrame>(l, offsetof(ZwFrame, inDirtyListLink)));
    }
    return roots;
  }

  // Follows the sibling chain from the first child, so the result shows the chain's order as well
  // as its members.
  static std::vector<ZwFrame*> Children(ZwFrame* frame) {
    std::vector<ZwFrame*> children;
    for (ZwFrame* c = frame->child; c != nullptr; c = c->next) children.push_back(c);
    return children;
  }

  int display_ = 0;
  std::vector<ZwFrame*> roots_;
  std::vector<std::string> syncLog_;
};

// Each TEST_P below runs once per value, so its expectations have to hold in both allocation
// modes.
INSTANTIATE_TEST_SUITE_P(FreeLists, FrameTest, ::testing::Values(0u, std::uint32_t{zwENGINEINITFREELISTS_DISABLED}));

// With a tolerance of 0 the components must be equal, though -0 still matches 0, which a byte
// comparison would reject.
void ExpectV3dNear(const ZwV3d& expected, const ZwV3d& actual, float tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Compares the four vectors alone, while the memcmp checks elsewhere cover all the bytes of a
// ZwMatrix.
void ExpectSameMatrix(const ZwMatrix& expected, const ZwMatrix& actual) {
  ExpectV3dNear(expected.right, actual.right, 0);
  ExpectV3dNear(expected.up, actual.up, 0);
  ExpectV3dNear(expected.at, actual.at, 0);
  ExpectV3dNear(expected.pos, actual.pos, 0);
}

// Address of a vector that lives until a few more calls have been made.
const ZwV3d* V(float x, float y, float z) {
  // Eight slots are reused in turn: calls 0 and 8 both return ring[0], so a pointer must not be
  // kept across eight later calls. The counter may wrap, since its range is a multiple of 8.
  static ZwV3d ring[8];
  static unsigned next = 0;
  ZwV3d* v = &ring[next++ % 8];
  *v = ZwV3d{x, y, z};
  return v;
}

const ZwV3d kX{1, 0, 0};
const ZwV3d kY{0, 1, 0};
const ZwV3d kZ{0, 0, 1};

TEST_P(FrameTest, CreatedFrameIsAnIdentityRootWithItsPluginDataConstructed) {
  ZwFrame* f = Root();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(f) % 16);
  EXPECT_EQ(f, f->root);
  EXPECT_EQ(nullptr, f->object.parent);
  EXPECT_EQ(nullptr, f->child);
  EXPECT_EQ(nullptr, f->next);
  EXPECT_EQ(0, f->object.privateFlags);
  EXPECT_TRUE(ZwLinkListEmpty(&f->objectList));
  ZwMatrix identity;
  _zwMatrixSetIdentity(&identity);
  // A byte comparison, so any field of the matrix besides its vectors must match too.
  EXPECT_EQ(0, std::memcmp(&identity, &f->modelling, sizeof(ZwMatrix)));
  EXPECT_EQ(0, std::memcmp(&identity, &f->ltm, sizeof(ZwMatrix)));
  EXPECT_EQ(0x1234u, PluginOf(f)->tag);
  EXPECT_EQ(pluginOffset, ZwFrameGetPluginOffset(kPluginId));
  // The plug-in data has to begin past the frame's own fields, or the callbacks would overwrite
  // them.
  EXPECT_GE(pluginOffset, static_cast<std::int32_t>(sizeof(ZwFrame)));
  EXPECT_EQ(0u, ZwFrameDirty(f));
}

TEST_P(FrameTest, MovingAChildTwicePutsItsRootOnTheDirtyListOnce) {
  ZwFrame* root = Root();
  ZwFrame* child = ChildOf(root);
  _zwFrameSyncDirty();
  ASSERT_TRUE(DirtyRoots().empty());
  ZwFrameTranslate(child, &kX, zwCOMBINEPOSTCONCAT);
  ZwFrameTranslate(child, &kY, zwCOMBINEPOSTCONCAT);
  // The moved frame is the child, but it is the root that gets listed, and the second move must
  // not list it again.
  EXPECT_EQ(std::vector<ZwFrame*>{root}, DirtyRoots());
  // The two marks stay apart: the root is flagged as having a dirty hierarchy without having moved
  // itself, and the child is flagged as the start of a subtree to recompute. The equality also
  // rules out any further bits.
  EXPECT_EQ(zwFRAMEPRIVATEHIERARCHYSYNC, root->object.privateFlags);
  EXPECT_EQ(zwFRAMEPRIVATESUBTREESYNC, child->object.privateFlags);
  // The child reports itself dirty although the list holds just its root.
  EXPECT_NE(0u, ZwFrameDirty(child));
}

TEST_P(FrameTest, SyncRecomputesChangedFramesAndTheirDescendantsOnly) {
  ZwFrame* root = Root();
  ZwFrame* a = ChildOf(root);
  ZwFrame* b = ChildOf(root);
  ZwFrame* a1 = ChildOf(a);
  TestObject oRoot, oA, oB, oA1;
  Attach(oRoot, root, "root");
  Attach(oA, a, "a");
  Attach(oB, b, "b");
  Attach(oA1, a1, "a1");
  ZwFrameTranslate(root, V(10, 0, 0), zwCOMBINEREPLACE);
  ZwFrameRotate(b, &kZ, 90.0f, zwCOMBINEREPLACE);
  ZwFrameTranslate(a1, V(0, 0, 3), zwCOMBINEREPLACE);
  _zwFrameSyncDirty();
  syncLog_.clear();

  // Only a moves now. b's world matrix is spoiled to prove it is not recomputed.
  ZwFrameTranslate(a, V(0, 2, 0), zwCOMBINEREPLACE);
  // Written straight into the matrix, so nothing is marked dirty; a pass that recomputed b would
  // wipe the value out.
  b->ltm.pos = ZwV3d{-99, -99, -99};
  EXPECT_EQ(1, _zwFrameSyncDirty());

  ZwMatrix expectedA, expectedA1;
  // Expected values are built the way the pass should build them: a frame's modelling matrix
  // first, then its parent's world matrix. For a1 the translations add up to (10,0,0) + (0,2,0) +
  // (0,0,3) = (10,2,3).
  ZwMatrixMultiply(&expectedA, &a->modelling, &root->ltm);
  ZwMatrixMultiply(&expectedA1, &a1->modelling, &expectedA);
  ExpectSameMatrix(root->modelling, root->ltm);
  ExpectSameMatrix(expectedA, a->ltm);
  ExpectSameMatrix(expectedA1, a1->ltm);
  ExpectV3dNear({10, 2, 3}, a1->ltm.pos, 0);
  ExpectV3dNear({-99, -99, -99}, b->ltm.pos, 0);

  // Every object of the dirty hierarchy synchronises once, moved or not.
  std::vector<std::string> sorted = syncLog_;
  // Sorted because the order among the frames below the root is not part of the check; that the
  // root comes first is tested separately on the unsorted log.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::string>{"a", "a1", "b", "root"}), sorted);
  EXPECT_EQ("root", syncLog_.front());

  // The mask 0x0F joins the hierarchy bits (0x03) and the subtree bits (0x0C), so both kinds of
  // mark must be gone after the pass.
  for (ZwFrame* f : {root, a, b, a1}) EXPECT_EQ(0, f->object.privateFlags & 0x0F);
  EXPECT_TRUE(DirtyRoots().empty());
  for (TestObject* o : {&oRoot, &oA, &oB, &oA1}) _zwObjectHasFrameReleaseFrame(&o->base);
}

TEST_P(FrameTest, WorldMatricesComposeModellingThenParent) {
  ZwFrame* root = Root();
  ZwFrame* child = ChildOf(root);
  ZwFrameRotate(root, &kZ, 90.0f, zwCOMBINEREPLACE);
  ZwFrameTranslate(child, &kX, zwCOMBINEREPLACE);
  _zwFrameSyncDirty();
  // The child's origin is one unit along the root's rotated x axis.
  ExpectV3dNear({0, 1, 0}, child->ltm.pos, 1e-6f);
  ExpectV3dNear({0, 1, 0}, child->ltm.right, 1e-6f);
}

TEST_P(FrameTest, GetLTMRecomputesTheChainBeforeAnyPassAndKeepsTheFlags) {
  ZwFrame* root = Root();
  ZwFrame* parent = ChildOf(root);
  ZwFrame* grandchild = ChildOf(parent);
  ZwFrameTranslate(grandchild, V(0, 0, 1), zwCOMBINEREPLACE);
  _zwFrameSyncDirty();

  // A root's world matrix is its modelling matrix, dirty or not.
  ZwFrameTranslate(root, V(5, 0, 0), zwCOMBINEREPLACE);
  // Compares addresses, not contents: callers get the modelling matrix itself for a root.
  EXPECT_EQ(&root->modelling, ZwFrameGetLTM(root));

  ZwMatrix* ltm = ZwFrameGetLTM(grandchild);
  EXPECT_EQ(&grandchild->ltm, ltm);
  // No pass has run since the root moved, so the 5 can only come from recomputing the chain on
  // demand: (0,0,1) moved by (5,0,0).
  ExpectV3dNear({5, 0, 1}, ltm->pos, 0);
  // Asking for the matrix must not use up the marks; the root stays listed and flagged, so the
  // next pass still does its work.
  EXPECT_EQ(zwFRAMEPRIVATEHIERARCHYSYNC, root->object.privateFlags & 0x03);
  EXPECT_EQ(zwFRAMEPRIVATESUBTREESYNC, root->object.privateFlags & 0x0C);
  EXPECT_EQ(std::vector<ZwFrame*>{root}, DirtyRoots());
}

TEST_P(FrameTest, AddingADirtyRootAsAChildMovesTheMarkToTheNewRoot) {
  ZwFrame* newRoot = Root();
  // Created without Root() because it ends up below newRoot and is destroyed with it.
  ZwFrame* other = ZwFrameCreate();
  _zwFrameSyncDirty();
  ZwFrameTranslate(other, &kX, zwCOMBINEREPLACE);
  ASSERT_EQ(std::vector<ZwFrame*>{other}, DirtyRoots());

  EXPECT_EQ(newRoot, ZwFrameAddChild(newRoot, other));
  EXPECT_EQ(std::vector<ZwFrame*>{newRoot}, DirtyRoots());
  // The frame is no longer a root, so it gives up the hierarchy mark and its place on the list. It
  // keeps the subtree mark, since its world matrix still has to be recomputed under the new
  // parent.
  EXPECT_EQ(0, other->object.privateFlags & zwFRAMEPRIVATEHIERARCHYSYNC);
  EXPECT_EQ(zwFRAMEPRIVATESUBTREESYNC, other->object.privateFlags & 0x0C);
  EXPECT_EQ(newRoot, other->root);
  EXPECT_EQ(newRoot, ZwFrameGetParent(other));
}

TEST_P(FrameTest, ReparentingMovesTheWholeSubtreeToTheNewRoot) {
  ZwFrame* first = Root();
  ZwFrame* second = Root();
  ZwFrame* mid = ChildOf(first);
  ZwFrame* leaf = ChildOf(mid);
  ZwFrame* sibling = ChildOf(first);
  EXPECT_EQ((std::vector<ZwFrame*>{sibling, mid}), Children(first));  // newest child first

  ZwFrameAddChild(second, mid);
  EXPECT_EQ(std::vector<ZwFrame*>{sibling}, Children(first));
  EXPECT_EQ(std::vector<ZwFrame*>{mid}, Children(second));
  EXPECT_EQ(second, mid->root);
  // leaf was not passed to ZwFrameAddChild; its root pointer has to be rewritten along with mid's.
  EXPECT_EQ(second, leaf->root);

  EXPECT_EQ(mid, ZwFrameRemoveChild(mid));
  EXPECT_EQ(nullptr, ZwFrameGetParent(mid));
  EXPECT_EQ(nullptr, mid->next);
  EXPECT_EQ(mid, mid->root);
  EXPECT_EQ(mid, leaf->root);
  EXPECT_TRUE(Children(second).empty());
  // After the removal neither first nor second owns mid, so it is added here for TearDown to free,
  // together with leaf.
  roots_.push_back(mid);
  _zwFrameSyncDirty();
  EXPECT_TRUE(DirtyRoots().empty());
}

TEST_P(FrameTest, ForAllChildrenToleratesDetachingAndStopsAtNull) {
  ZwFrame* root = Root();
  ZwFrame* c1 = ChildOf(root);
  ZwFrame* c2 = ChildOf(root);
  ZwFrame* c3 = ChildOf(root);

  std::vector<ZwFrame*> seen;
  struct Ctx {
    std::vector<ZwFrame*>* seen;
    std::vector<ZwFrame*>* detached;
  } ctx{&seen, &roots_};
  // The callback detaches the child it is given, which clears that child's next pointer, so the
  // walk has to fetch the next sibling before it makes the call. Detached children go to roots_
  // through the context, as they are now roots of their own.
  ZwFrameForAllChildren(
      root,
      [](ZwFrame* child, void* data) -> ZwFrame* {
        auto* c = static_cast<Ctx*>(data);
        c->seen->push_back(child);
        ZwFrameRemoveChild(child);
        c->detached->push_back(child);
        return child;
      },
      &ctx);
  EXPECT_EQ((std::vector<ZwFrame*>{c3, c2, c1}), seen);
  EXPECT_EQ(nullptr, root->child);

  ZwFrame* d1 = ChildOf(root);
  ZwFrame* d2 = ChildOf(root);
  seen.clear();
  ZwFrameForAllChildren(
      root,
      [](ZwFrame* child, void* data) -> ZwFrame* {
        static_cast<Ctx*>(data)->seen->push_back(child);
        return nullptr;
      },
      &ctx);
  // The chain is d2, d1, and the null returned for d2 ends the walk before d1 is reached.
  EXPECT_EQ(std::vector<ZwFrame*>{d2}, seen);
  (void)d1;
}

TEST_P(FrameTest, ObjectsAttachNewestFirstAndMoveBetweenFrames) {
  ZwFrame* f = Root();
  ZwFrame* g = Root();
  TestObject o1, o2;
  Attach(o1, f, "o1");
  Attach(o2, f, "o2");
  EXPECT_EQ(f, o1.base.object.parent);

  std::vector<ZwObject*> seen;
  ZwFrameForAllObjects(
      f,
      [](ZwObject* object, void* data) -> ZwObject* {
        static_cast<std::vector<ZwObject*>*>(data)->push_back(object);
        return object;
      },
      &seen);
  EXPECT_EQ((std::vector<ZwObject*>{&o2.base.object, &o1.base.object}), seen);

  _zwFrameSyncDirty();
  // o2 is still attached to f at this point; setting a new frame has to unlink it from the old one
  // without a separate release. Only g gets marked dirty by the move.
  _zwObjectHasFrameSetFrame(&o2.base, g);
  EXPECT_EQ(g, o2.base.object.parent);
  EXPECT_EQ(std::vector<ZwFrame*>{g}, DirtyRoots());
  seen.clear();
  ZwFrameForAllObjects(
      f,
      [](ZwObject* object, void* data) -> ZwObject* {
        static_cast<std::vector<ZwObject*>*>(data)->push_back(object);
        return object;
      },
      &seen);
  EXPECT_EQ(std::vector<ZwObject*>{&o1.base.object}, seen);

  // Release leaves the parent; a later release or re-attachment is safe.
  _zwObjectHasFrameReleaseFrame(&o1.base);
  // A parent pointer alone therefore doesn't prove that an object is attached; the frame's object
  // list does.
  EXPECT_EQ(f, o1.base.object.parent);
  EXPECT_TRUE(ZwLinkListEmpty(&f->objectList));
  _zwObjectHasFrameReleaseFrame(&o1.base);
  _zwObjectHasFrameSetFrame(&o1.base, g);
  _zwFrameSyncDirty();
  std::sort(syncLog_.begin(), syncLog_.end());
  // Two passes are logged, each covering both objects: the first with both on f, the second with
  // both on g. Sorting removes any dependence on their order.
  EXPECT_EQ((std::vector<std::string>{"o1", "o1", "o2", "o2"}), syncLog_);
  _zwObjectHasFrameReleaseFrame(&o1.base);
  _zwObjectHasFrameReleaseFrame(&o2.base);
}

TEST_P(FrameTest, DirtyRootsSynchroniseNewestFirst) {
  ZwFrame* first = Root();
  ZwFrame* second = Root();
  TestObject o1, o2;
  Attach(o1, first, "first");
  Attach(o2, second, "second");
  _zwFrameSyncDirty();
  syncLog_.clear();
  ZwFrameTranslate(first, &kX, zwCOMBINEPOSTCONCAT);
  ZwFrameTranslate(second, &kX, zwCOMBINEPOSTCONCAT);
  _zwFrameSyncDirty();
  // first was moved before second, yet second is synchronised first.
  EXPECT_EQ((std::vector<std::string>{"second", "first"}), syncLog_);
  _zwObjectHasFrameReleaseFrame(&o1.base);
  _zwObjectHasFrameReleaseFrame(&o2.base);
}

TEST_P(FrameTest, ARootDirtiedByASyncCallbackWaitsForTheNextPass) {
  ZwFrame* first = Root();
  ZwFrame* second = Root();
  struct Mover {
    // First member for the same reason as in TestObject: the callback casts the base pointer back
    // to Mover.
    ZwObjectHasFrame base;
    ZwFrame* target;
    int calls;
  } mover{};
  ZwLLLinkInitialize(&mover.base.lFrame);
  mover.target = second;
  mover.base.sync = [](ZwObjectHasFrame* object) -> ZwObjectHasFrame* {
    auto* m = reinterpret_cast<Mover*>(object);
    ++m->calls;
    ZwFrameTranslate(m->target, &kX, zwCOMBINEPOSTCONCAT);
    return object;
  };
  _zwFrameSyncDirty();
  // second is synchronised before first (newest first), then moved by first's object.
  _zwObjectHasFrameSetFrame(&mover.base, first);
  ZwFrameTranslate(second, &kX, zwCOMBINEPOSTCONCAT);
  _zwFrameSyncDirty();
  // One call shows that the pass did not start over for the newly dirtied root, while the list
  // shows that the new mark was not lost when the pass ended.
  EXPECT_EQ(1, mover.calls);
  EXPECT_EQ(std::vector<ZwFrame*>{second}, DirtyRoots());
  EXPECT_NE(0u, ZwFrameDirty(second));
  _zwObjectHasFrameReleaseFrame(&mover.base);
  _zwFrameSyncDirty();
  EXPECT_TRUE(DirtyRoots().empty());
  // One unit from the test's own move and one from the callback.
  ExpectV3dNear({2, 0, 0}, second->modelling.pos, 0);
}

TEST_P(FrameTest, StaticFrameSynchronisesItselfButNotItsChildren) {
  ZwFrame* root = Root();
  ZwFrame* held = ChildOf(root);
  ZwFrame* below = ChildOf(held);
  TestObject oHeld, oBelow;
  Attach(oHeld, held, "held");
  Attach(oBelow, below, "below");
  _zwFrameSyncDirty();
  syncLog_.clear();

  // Set directly on the flags, so the bit itself causes no dirty mark; the move of the root does
  // that.
  held->object.privateFlags |= zwFRAMEPRIVATESTATIC;
  ZwFrameTranslate(root, V(0, 7, 0), zwCOMBINEREPLACE);
  _zwFrameSyncDirty();
  ExpectV3dNear({0, 7, 0}, held->ltm.pos, 0);
  // The root's move reaches held but stops there, so below keeps its old world matrix and its
  // object is not synchronised.
  ExpectV3dNear({0, 0, 0}, below->ltm.pos, 0);
  EXPECT_EQ(std::vector<std::string>{"held"}, syncLog_);
  // An exact comparison: the pass clears the dirty bits but has to leave the static bit set.
  EXPECT_EQ(zwFRAMEPRIVATESTATIC, held->object.privateFlags);
  _zwObjectHasFrameReleaseFrame(&oHeld.base);
  _zwObjectHasFrameReleaseFrame(&oBelow.base);
}

TEST_P(FrameTest, CloningReversesChildOrderAndRecordsClonesUntilPurged) {
  ZwFrame* root = Root();
  ZwFrame* c1 = ChildOf(root);
  ZwFrame* c2 = ChildOf(root);  // chain: c2, c1
  ZwFrame* g = ChildOf(c1);
  ZwFrameTranslate(c1, V(1, 2, 3), zwCOMBINEREPLACE);
  PluginOf(root)->tag = 1;
  PluginOf(c1)->tag = 2;
  PluginOf(c2)->tag = 3;
  PluginOf(g)->tag = 4;
  root->object.flags = 0x5A;
  _zwFrameSyncDirty();
  pluginCalls.clear();

  // Until the purge, the root field of each original holds its clone instead of the top of its
  // hierarchy. That is how the clones are found below, and it means that the originals' root
  // pointers can't be used as usual in between.
  ZwFrame* clone = _zwFrameCloneAndLinkClones(root);
  ASSERT_NE(nullptr, clone);
  roots_.push_back(clone);
  EXPECT_EQ(clone, root->root);
  ZwFrame* c1Clone = c1->root;
  ZwFrame* c2Clone = c2->root;
  ZwFrame* gClone = g->root;
  EXPECT_EQ((std::vector<ZwFrame*>{c2, c1}), Children(root));
  // The originals are chained c2, c1. Cloning in that order and putting each new child at the head
  // leaves c1's clone in front.
  EXPECT_EQ((std::vector<ZwFrame*>{c1Clone, c2Clone}), Children(clone));
  EXPECT_EQ(std::vector<ZwFrame*>{gClone}, Children(c1Clone));
  for (ZwFrame* f : {c1Clone, c2Clone, gClone}) EXPECT_EQ(clone, f->root);
  EXPECT_EQ(clone, ZwFrameGetParent(c1Clone));
  EXPECT_EQ(c1Clone, ZwFrameGetParent(gClone));
  ExpectV3dNear({1, 2, 3}, c1Clone->modelling.pos, 0);
  EXPECT_EQ(0x5A, clone->object.flags);
  EXPECT_EQ(2u, PluginOf(c1Clone)->copiedFrom);
  EXPECT_EQ(4u, PluginOf(gClone)->copiedFrom);
  // The tag is the constructor's, not the source's 4, so plug-in data reaches a clone through the
  // copy callback and not by copying raw bytes.
  EXPECT_EQ(0x1234u, PluginOf(gClone)->tag);
  EXPECT_EQ(std::vector<ZwFrame*>{clone}, DirtyRoots());
  // Constructors then copies, children before their parent.
  EXPECT_EQ(8u, pluginCalls.size());
  EXPECT_EQ("construct", pluginCalls[0]);
  EXPECT_EQ("copy", pluginCalls[1]);

  EXPECT_EQ(root, _zwFramePurgeClone(root));
  for (ZwFrame* f : {root, c1, c2, g}) EXPECT_EQ(root, f->root);
}

TEST_P(FrameTest, AFailedCloneFreesWhatItBuiltAndUndoesTheRecords) {
  ZwFrame* root = Root();
  ZwFrame* c1 = ChildOf(root);
  ZwFrame* c2 = ChildOf(root);
  ChildOf(c1);
  pluginCalls.clear();
  const std::size_t liveBefore = Memory().live.size();
  // Aligned blocks are not counted by failAfter; fail the third one directly.
  int allowed = 2;
  // A lambda can be stored in a plain function pointer only if it captures nothing, so its state
  // is in statics. They are assigned in separate statements because the test runs once per
  // parameter, and an initialiser would take effect in the first run alone.
  static int* remaining;
  remaining = &allowed;
  static void* (*realAligned)(std::size_t, std::size_t);
  realAligned = ZwEngineInstance->memoryFunctions.zwmallocaligned;
  ZwEngineInstance->memoryFunctions.zwmallocaligned = [](std::size_t size, std::size_t alignment) -> void* {
    // The counter reads 2, 1 and 0 on successive calls, so two allocations pass and the third
    // returns null, partway through a hierarchy of four frames.
    if ((*remaining)-- <= 0) return nullptr;
    return realAligned(size, alignment);
  };
  EXPECT_EQ(nullptr, _zwFrameCloneAndLinkClones(root));
  // Restored before the checks, so that nothing later, TearDown included, runs with the failing
  // allocator.
  ZwEngineInstance->memoryFunctions.zwmallocaligned = realAligned;
  EXPECT_EQ(liveBefore, Memory().live.size());
  for (ZwFrame* f : {root, c1, c2}) EXPECT_EQ(root, f->root);
  // Only frames whose plug-in data was constructed were destructed.
  const auto constructs = std::count(pluginCalls.begin(), pluginCalls.end(), "construct");
  // Destruct entries carry a tag in their text, so they are counted as what remains after
  // constructs and copies are taken away.
  const auto destructs = pluginCalls.size() - static_cast<std::size_t>(constructs) -
                         static_cast<std::size_t>(std::count(pluginCalls.begin(), pluginCalls.end(), "copy"));
  EXPECT_EQ(static_cast<std::size_t>(constructs), destructs);
}

TEST_P(FrameTest, DestroyingADirtyRootTakesItOffTheList) {
  ZwFrame* f = ZwFrameCreate();
  ZwFrameTranslate(f, &kX, zwCOMBINEREPLACE);
  ASSERT_EQ(std::vector<ZwFrame*>{f}, DirtyRoots());
  EXPECT_EQ(1, ZwFrameDestroy(f));
  EXPECT_TRUE(DirtyRoots().empty());
  // The tag 0x1234 in decimal, read while the plug-in data was still intact.
  EXPECT_EQ("destruct 4660", pluginCalls.back());
}

TEST_P(FrameTest, DestroyingAFrameUnlinksItAndLeavesItsChildrenAsUsableRoots) {
  ZwFrame* root = Root();
  ZwFrame* mid = ChildOf(root);
  ZwFrame* sibling = ChildOf(root);
  ZwFrame* k1 = ChildOf(mid);
  ZwFrame* k2 = ChildOf(mid);
  ZwFrame* leaf = ChildOf(k1);
  TestObject attached;
  Attach(attached, mid, "mid");
  _zwFrameSyncDirty();

  EXPECT_EQ(1, ZwFrameDestroy(mid));
  EXPECT_EQ(std::vector<ZwFrame*>{sibling}, Children(root));
  for (ZwFrame* k : {k1, k2}) {
    EXPECT_EQ(nullptr, ZwFrameGetParent(k));
    EXPECT_EQ(k, k->root);
    // With mid gone, k1 and k2 belong to no hierarchy, so TearDown has to destroy them itself;
    // leaf goes with k1.
    roots_.push_back(k);
  }
  EXPECT_EQ(k1, leaf->root);
  // The attached object lost its frame; releasing it touches nothing freed.
  EXPECT_EQ(nullptr, attached.base.object.parent);
  _zwObjectHasFrameReleaseFrame(&attached.base);

  // Moving k1 shows that it works as a full root: it can be listed, synchronised, and passes its
  // matrix on to leaf.
  ZwFrameTranslate(k1, V(0, 0, 4), zwCOMBINEREPLACE);
  _zwFrameSyncDirty();
  ExpectV3dNear({0, 0, 4}, leaf->ltm.pos, 0);
  EXPECT_TRUE(DirtyRoots().empty());
}

TEST_P(FrameTest, DestroyHierarchyFreesEveryFrameChildrenFirst) {
  ZwFrame* root = ZwFrameCreate();
  ZwFrame* child = ZwFrameCreate();
  ZwFrame* grandchild = ZwFrameCreate();
  ZwFrameAddChild(root, child);
  ZwFrameAddChild(child, grandchild);
  PluginOf(root)->tag = 1;
  PluginOf(child)->tag = 2;
  PluginOf(grandchild)->tag = 3;
  pluginCalls.clear();
  // Puts the root on the dirty list, so destroying the hierarchy also has to take it off again.
  ZwFrameTranslate(grandchild, &kX, zwCOMBINEREPLACE);
  const std::size_t liveBefore = Memory().live.size();
  EXPECT_EQ(1, ZwFrameDestroyHierarchy(root));
  // One live block fewer for each of the three frames.
  EXPECT_EQ(liveBefore - 3, Memory().live.size());
  EXPECT_EQ((std::vector<std::string>{"destruct 3", "destruct 2", "destruct 1"}), pluginCalls);
  EXPECT_TRUE(DirtyRoots().empty());
}

TEST_P(FrameTest, FrameOperationsApplyTheMatrixOperationsToModelling) {
  ZwFrame* f = Root();
  ZwFrameTranslate(f, V(1, 2, 3), zwCOMBINEREPLACE);
  ZwFrameRotate(f, &kZ, 90.0f, zwCOMBINEPOSTCONCAT);
  // A quarter turn about z maps (x, y) to (-y, x), so (1,2,3) becomes (-2,1,3). The position turns
  // too because the rotation is applied after the translation.
  ExpectV3dNear({-2, 1, 3}, f->modelling.pos, 1e-5f);

  ZwMatrix m;
  ZwMatrixTranslate(&m, V(0, 0, 1), zwCOMBINEREPLACE);
  ZwFrameTransform(f, &m, zwCOMBINEPOSTCONCAT);
  ExpectV3dNear({-2, 1, 4}, f->modelling.pos, 1e-5f);

  // Doubles the length of right, which was (0,1,0) after the rotation. Normalising must bring it
  // back to unit length and leave up at (-1,0,0).
  f->modelling.right = ZwV3d{0, 2, 0};
  ZwFrameOrthoNormalize(f);
  ExpectV3dNear({0, 1, 0}, f->modelling.right, 1e-6f);
  ExpectV3dNear({-1, 0, 0}, f->modelling.up, 1e-6f);

  ZwFrameSetIdentity(f);
  ZwMatrix identity;
  _zwMatrixSetIdentity(&identity);
  EXPECT_EQ(0, std::memcmp(&identity, &f->modelling, sizeof(ZwMatrix)));

  // An invalid mode leaves modelling as it was and records the error.
  EXPECT_EQ(f, ZwFrameTranslate(f, &kY, 3));
  EXPECT_EQ(0, std::memcmp(&identity, &f->modelling, sizeof(ZwMatrix)));
  EXPECT_EQ(E_ZW_INVALIDARGUMENT, CurrentError().code);
}

}  // namespace
}  // namespace enginetest

/*
 * Checks the sector tree walk, the lookup of a sector's world, the collection of sectors for a
 * camera, and the attaching and starting of the plug-in family. The tree tests build nodes by hand
 * in a TestWorld, hang them under world.rootNode and compare the sector addresses the engine
 * reports, in order where order matters. The camera tests mostly overwrite the frustum with chosen
 * numbers, call WorldSyncCamera and read the result from the camera's world extension. The attach
 * tests look at plug-in offsets, where a negative one means not registered, and at the driver's
 * call log.
 */
#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

#include "world_family_fixture.h"

namespace enginetest {
namespace {

// A world built in the test: plane nodes and sectors owned by deques so
// their addresses stay put.
struct TestWorld {
  std::deque<ZpPlaneNode> planes;
  std::deque<ZpWorldSector> sectors;
  // A plain zeroed value that the engine did not create; a test fills in the fields it needs, such
  // as rootNode and drawOrder.
  ZpWorld world{};

  ZpWorldSector* Sector(const ZwV3d& inf, const ZwV3d& sup) {
    ZpWorldSector s{};
    // Type -1 tells a sector from a plane node, whose type holds the axis: 0, 4 or 8 in these
    // tests.
    s.type = -1;
    // ZwBBox takes sup first, the reverse of this method's parameters.
    s.boundingBox = ZwBBox{sup, inf};
    sectors.push_back(s);
    return &sectors.back();
  }
  ZpWorldSector* Sector() { return Sector({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}); }
  // belowExtent is where the below side ends along the axis and aboveExtent where the above side
  // begins. They may overlap: 1 and -1 mean that both sides cover the range from -1 to 1.
  ZpPlaneNode* Plane(std::int32_t axis, float split, ZpSector* below, ZpSector* above, float belowExtent,
                     float aboveExtent) {
    ZpPlaneNode p{};
    p.type = axis;
    p.splitValue = split;
    p.belowChild = below;
    p.aboveChild = above;
    p.belowExtent = belowExtent;
    p.aboveExtent = aboveExtent;
    planes.push_back(p);
    return &planes.back();
  }
  // A chain of `depth` plane nodes, each with a sector above and the next
  // node below; the last has sectors on both sides.
  void Chain(std::int32_t depth) {
    // Built from the deepest sector upwards, so the last node made is the root. A depth of 63
    // gives 63 nodes and 64 sectors.
    ZpSector* node = Sector();
    for (std::int32_t i = 0; i < depth; ++i) node = Plane(0, 0.0f, node, Sector(), 0.0f, 0.0f);
    world.rootNode = node;
  }
};

// Returns the sectors in the order visited. The callback ends the walk by answering null once
// stopAfter sectors are seen; the default -1 never equals the count, so the whole tree is walked.
std::vector<ZpWorldSector*> Walk(ZpWorld* world, std::int32_t stopAfter = -1) {
  struct State {
    std::vector<ZpWorldSector*> seen;
    std::int32_t stopAfter;
  } state{{}, stopAfter};
  // The lambda captures nothing, as it has to convert to a plain function pointer; its state
  // travels through the data pointer instead.
  ZpWorldForAllWorldSectors(world, [](ZpWorldSector* s, void* d) -> ZpWorldSector* {
    auto* st = static_cast<State*>(d);
    st->seen.push_back(s);
    return static_cast<std::int32_t>(st->seen.size()) == st->stopAfter ? nullptr : s;
  }, &state);
  return state.seen;
}

using WorldTest = WorldFamilyTest;

TEST_F(WorldTest, WalkVisitsBelowBeforeAbove) {
  TestWorld w;
  ZpWorldSector* s[4] = {w.Sector(), w.Sector(), w.Sector(), w.Sector()};
  ZpPlaneNode* left = w.Plane(4, 0.0f, s[0], s[1], 0.0f, 0.0f);
  ZpPlaneNode* right = w.Plane(8, 0.0f, s[2], s[3], 0.0f, 0.0f);
  w.world.rootNode = w.Plane(0, 0.0f, left, right, 0.0f, 0.0f);
  EXPECT_EQ((std::vector<ZpWorldSector*>{s[0], s[1], s[2], s[3]}), Walk(&w.world));
  // Stopping at the second sector has to end the entire walk, not just the left subtree.
  EXPECT_EQ((std::vector<ZpWorldSector*>{s[0], s[1]}), Walk(&w.world, 2));

  // A root may itself be a sector, with no plane node above it.
  TestWorld single;
  single.world.rootNode = single.Sector();
  EXPECT_EQ(1u, Walk(&single.world).size());
}

TEST_F(WorldTest, WalkFollowsTreesUpToItsDepthAndStopsSafelyBeyond) {
  struct Case {
    std::int32_t depth;
    std::size_t visited;
  };
  // 64 plane nodes deep: every sector; deeper: the walk ends where the stack
  // would overflow, before any sector.
  const Case cases[] = {{1, 2}, {63, 64}, {64, 65}, {65, 0}, {200, 0}};
  // The chain runs down the below side, which the walk descends first. A tree that is too deep is
  // therefore noticed before the first sector is reached, and the count is 0, not a part of the
  // sectors.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TestWorld w;
    w.Chain(c.depth);
    EXPECT_EQ(c.visited, Walk(&w.world).size());
  }
}

TEST_F(WorldTest, SectorGetWorldByBlockOrByWalk) {
  // One block holding the world and its sectors.
  struct Block {
    ZpWorld world;
    ZpWorldSector sectors[2];
  };
  Block block{};
  // This world has no root node, so a walk could not find its sectors. They are found because
  // their addresses lie within the block size given to _zpWorldListAdd.
  block.world.object.privateFlags = zpWORLDSINGLEMALLOC;
  block.sectors[0].type = -1;
  block.sectors[1].type = -1;
  TestWorld walked;
  ZpWorldSector* a = walked.Sector();
  ZpWorldSector* b = walked.Sector();
  walked.world.rootNode = walked.Plane(0, 0.0f, a, b, 0.0f, 0.0f);
  // This world is never entered in the list, so its sector must have no world.
  TestWorld elsewhere;
  elsewhere.world.rootNode = elsewhere.Sector();

  EXPECT_EQ(nullptr, ZpWorldSectorGetWorld(b));  // nothing entered yet
  ASSERT_EQ(&block.world, _zpWorldListAdd(&block.world, sizeof(Block)));
  // With size 0 there is no block to compare addresses with, so the sectors are found by walking
  // the tree.
  ASSERT_EQ(&walked.world, _zpWorldListAdd(&walked.world, 0));
  EXPECT_EQ(&block.world, ZpWorldSectorGetWorld(&block.sectors[1]));
  EXPECT_EQ(&walked.world, ZpWorldSectorGetWorld(b));
  EXPECT_EQ(&walked.world, ZpWorldSectorGetWorld(a));
  EXPECT_EQ(nullptr, ZpWorldSectorGetWorld(&elsewhere.sectors[0]));
  EXPECT_EQ(&walked.world, _zpWorldListRemove(&walked.world));
  EXPECT_EQ(nullptr, ZpWorldSectorGetWorld(b));
  // A second removal finds nothing and answers null.
  EXPECT_EQ(nullptr, _zpWorldListRemove(&walked.world));
  // The block is a local variable, so it has to leave the list before the test returns.
  _zpWorldListRemove(&block.world);
}

class WorldCameraTest : public WorldFamilyTest {
 protected:
  void SetUp() override {
    // The base set-up comes first: it attaches the camera extension and starts the engine, and the
    // camera is created after that.
    WorldFamilyTest::SetUp();
    camera_ = ZwCameraCreate();
    ASSERT_NE(nullptr, camera_);
    frame_ = ZwFrameCreate();
    ZwCameraSetFrame(camera_, frame_);
  }
  // The pointers are checked because SetUp can stop early and leave them null. Both objects go
  // before the engine is torn down.
  void TearDown() override {
    if (camera_ != nullptr) ZwCameraDestroy(camera_);
    if (frame_ != nullptr) ZwFrameDestroy(frame_);
    WorldFamilyTest::TearDown();
  }

  // Planes that keep everything inside, and a frustum box.
  void OpenFrustum(const ZwV3d& inf, const ZwV3d& sup) {
    // With a zero normal and distance 1, the dot product with a corner is 0, which is less than 1,
    // so no box lies outside.
    for (ZwFrustumPlane& p : camera_->frustumPlanes) {
      p = ZwFrustumPlane{{{0.0f, 0.0f, 0.0f}, 1.0f}, 0, 0, 0, 0};
    }
    camera_->frustumBoundBox = ZwBBox{sup, inf};
  }
  void PlaceCamera(const ZwV3d& at) {
    // The position is written straight into the matrix, so the frame has to be told of the change.
    // ZwFrameGetLTM is called for its effect, and its result is dropped.
    ZwFrameGetMatrix(frame_)->pos = at;
    ZwFrameUpdateObjects(frame_);
    ZwFrameGetLTM(frame_);
  }
  // Returns a copy, because a later sync may refill or move the array. With a count of 0 the
  // result is empty.
  std::vector<ZpWorldSector*> Found() {
    ZpWorldCameraExt* ext = _zpWorldCameraExt(camera_);
    return std::vector<ZpWorldSector*>(ext->sectors, ext->sectors + ext->count);
  }

  ZwCamera* camera_ = nullptr;
  ZwFrame* frame_ = nullptr;
};

TEST_F(WorldCameraTest, ExtensionWrapsTheCallbacksAndRestoresThem) {
  ZpWorldCameraExt* ext = _zpWorldCameraExt(camera_);
  ASSERT_NE(nullptr, ext);
  EXPECT_EQ(&WorldCameraBeginUpdate, camera_->beginUpdate);
  EXPECT_EQ(&WorldCameraEndUpdate, camera_->endUpdate);
  EXPECT_EQ(&WorldCameraSync, camera_->object.sync);
  // The camera's own callbacks are kept in the extension, from where the wrappers can call them
  // and the removal can put them back.
  EXPECT_EQ(&CameraBeginUpdate, ext->beginUpdate);
  EXPECT_EQ(&CameraEndUpdate, ext->endUpdate);
  EXPECT_EQ(&CameraSync, ext->sync);
  EXPECT_EQ(nullptr, ext->world);
  WorldDeInitCameraExt(camera_, ZwCameraGetPluginOffset(zpID_WORLDCAMERAEXT), 0);
  EXPECT_EQ(&CameraBeginUpdate, camera_->beginUpdate);
  EXPECT_EQ(&CameraSync, camera_->object.sync);
  // Wraps the camera again, so that TearDown destroys it in the state in which it was created.
  WorldInitCameraExt(camera_, ZwCameraGetPluginOffset(zpID_WORLDCAMERAEXT), 0);
}

TEST_F(WorldCameraTest, BeginAndEndUpdateKeepTheCurrentWorldAndFrameCounter) {
  TestWorld w;
  w.world.rootNode = w.Sector();
  struct Case {
    ZpWorld* world;
    std::uint16_t before;
    std::uint16_t after;
  };
  // The counter has 16 bits, so 65535 wraps to 0. It advances even when the camera has no world.
  const Case cases[] = {{nullptr, 7, 8}, {&w.world, 65535, 0}, {&w.world, 0, 1}};
  for (const Case& c : cases) {
    _zpWorldCameraExt(camera_)->world = c.world;
    ZwEngineInstance->renderFrameCounter = c.before;
    // A pointer that is neither null nor &w.world, since world is not the first member. It shows
    // that begin overwrites the old value, with null too.
    ZwEngineInstance->currentWorld = reinterpret_cast<void*>(&w);
    EXPECT_EQ(camera_, ZwCameraBeginUpdate(camera_));
    EXPECT_EQ(c.world, ZwEngineInstance->currentWorld);
    EXPECT_EQ(c.after, ZwEngineInstance->renderFrameCounter);
    EXPECT_EQ(camera_, ZwEngineInstance->currentCamera);  // the camera's own begin ran
    EXPECT_EQ(camera_, ZwCameraEndUpdate(camera_));
    EXPECT_EQ(nullptr, ZwEngineInstance->currentWorld);
    EXPECT_EQ(nullptr, ZwEngineInstance->currentCamera);
  }
}

TEST_F(WorldCameraTest, FrustumBoxOnOneSideVisitsThatSideAlone) {
  TestWorld w;
  // Both sectors have the unit box, which does not match the extents. That does no harm: the open
  // planes keep any sector, and only the extents are held against the frustum box.
  ZpWorldSector* below = w.Sector();
  ZpWorldSector* above = w.Sector();
  // Below subtree ends at x = 1, above begins at x = 3.
  w.world.rootNode = w.Plane(0, 2.0f, below, above, 1.0f, 3.0f);
  w.world.drawOrder = zpWORLDRENDERFRONT2BACK;
  struct Case {
    ZwV3d inf, sup;
    std::vector<ZpWorldSector*> want;
  };
  const std::vector<Case> cases = {
      {{1.0f, -9.0f, -9.0f}, {9.0f, 9.0f, 9.0f}, {above}},   // inf at the below extent: above only
      {{1.5f, -9.0f, -9.0f}, {2.5f, 9.0f, 9.0f}, {above}},   // in the gap: dl not negative
      {{-9.0f, -9.0f, -9.0f}, {3.0f, 9.0f, 9.0f}, {below}},  // sup at the above extent: below only
  };
  // In the second case the box runs from 1.5 to 2.5 and meets neither side. The below side is
  // ruled out first, as 1.5 - 1 is not negative, and the above side is then taken without a test
  // of its own.
  for (const Case& c : cases) {
    OpenFrustum(c.inf, c.sup);
    WorldSyncCamera(&w.world, camera_);
    EXPECT_EQ(c.want, Found()) << c.inf.x << " " << c.sup.x;
  }
}

TEST_F(WorldCameraTest, BothSidesCameraSideFirstOrFarSideForBackToFront) {
  TestWorld w;
  ZpWorldSector* below = w.Sector();
  ZpWorldSector* above = w.Sector();
  // The split is at y = 0. Below reaches up to 1 and above down to -1, so the box from -9 to 9
  // meets both sides and only their order is in question.
  w.world.rootNode = w.Plane(4, 0.0f, below, above, 1.0f, -1.0f);
  struct Case {
    float cameraY;
    std::int32_t drawOrder;
    std::vector<ZpWorldSector*> want;
  };
  const std::vector<Case> cases = {
      {5.0f, zpWORLDRENDERFRONT2BACK, {above, below}},
      {-5.0f, zpWORLDRENDERFRONT2BACK, {below, above}},
      {0.0f, zpWORLDRENDERFRONT2BACK, {below, above}},  // not greater than the split
      {5.0f, zpWORLDRENDERBACK2FRONT, {below, above}},
      {-5.0f, zpWORLDRENDERBACK2FRONT, {above, below}},
  };
  // With the camera at y = -5 the near side is below, so front to back gives below, above and back
  // to front gives above, below. At y = 0 the camera counts as being on the below side.
  for (const Case& c : cases) {
    PlaceCamera({0.0f, c.cameraY, 0.0f});
    OpenFrustum({-9.0f, -9.0f, -9.0f}, {9.0f, 9.0f, 9.0f});
    w.world.drawOrder = c.drawOrder;
    WorldSyncCamera(&w.world, camera_);
    EXPECT_EQ(c.want, Found()) << c.cameraY << " " << c.drawOrder;
  }
}

TEST_F(WorldCameraTest, SectorOutsideAPlaneIsDroppedAndTouchingIsKept) {
  TestWorld w;
  ZpWorldSector* s = w.Sector({0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
  // The sector is the root, so no plane node is involved and the frustum planes alone decide.
  w.world.rootNode = s;
  struct Case {
    ZwV3d normal;
    // A sector is outside when the dot product of normal and chosen corner exceeds the distance.
    // In the last case sup.z = 2 gives -2, which is greater than -2.5, so the sector is dropped;
    // in the fourth, -2 equals -2 and it is kept.
    float distance;
    std::uint8_t cx, cy, cz;
    bool inside;
  };
  // closest 1 takes the inf corner, 0 the sup corner.
  const Case cases[] = {
      {{1.0f, 0.0f, 0.0f}, 0.0f, 1, 1, 1, true},    // inf.x = 0: distance 0, touching
      {{1.0f, 0.0f, 0.0f}, -0.5f, 1, 1, 1, false},  // inf.x beyond
      {{1.0f, 0.0f, 0.0f}, -0.5f, 0, 1, 1, false},
      {{-1.0f, 0.0f, 0.0f}, -2.0f, 0, 0, 0, true},  // sup.x = 2: touching
      {{-1.0f, 0.0f, 0.0f}, -1.0f, 0, 0, 0, true},
      {{0.0f, 0.0f, -1.0f}, -2.5f, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    OpenFrustum({-9.0f, -9.0f, -9.0f}, {9.0f, 9.0f, 9.0f});
    // Only this plane can reject the sector; the others stay open. One failing plane is enough to
    // drop it.
    camera_->frustumPlanes[3] = ZwFrustumPlane{{c.normal, c.distance}, c.cx, c.cy, c.cz, 0};
    WorldSyncCamera(&w.world, camera_);
    EXPECT_EQ(c.inside ? 1 : 0, _zpWorldCameraExt(camera_)->count) << c.normal.x << " " << c.distance;
  }
}

TEST_F(WorldCameraTest, SectorArrayGrowsInStepsOfFiftyAndKeepsItsCapacity) {
  // A balanced tree of 120 sectors, every one in view.
  TestWorld tree;
  std::vector<ZpSector*> level;
  for (int i = 0; i < 120; ++i) level.push_back(tree.Sector());
  // Pairs neighbours until one root is left: 120, 60, 30, 15, 8, 4, 2, 1. The tree is only seven
  // nodes deep, where a chain of 120 sectors would need 119.
  while (level.size() > 1) {
    std::vector<ZpSector*> up;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      up.push_back(tree.Plane(0, 0.0f, level[i], level[i + 1], 1.0f, -1.0f));
    }
    // A last node without a partner moves up unchanged, as when 15 become 7 pairs and 1 left over.
    if (level.size() % 2 == 1) up.push_back(level.back());
    level = up;
  }
  tree.world.rootNode = level[0];
  tree.world.drawOrder = zpWORLDRENDERFRONT2BACK;
  OpenFrustum({-9.0f, -9.0f, -9.0f}, {9.0f, 9.0f, 9.0f});
  // Remembers how many allocations were logged already, so that only those made by this sync are
  // compared.
  const std::size_t before = SizesWithHint(zpMEMHINT_CAMERASECTORS).size();
  WorldSyncCamera(&tree.world, camera_);
  ZpWorldCameraExt* ext = _zpWorldCameraExt(camera_);
  EXPECT_EQ(120, ext->count);
  EXPECT_EQ(150, ext->space);
  const std::vector<std::size_t> sizes = SizesWithHint(zpMEMHINT_CAMERASECTORS);
  // Each request is for the whole array in bytes, not for the 50 added entries, so the sizes are
  // 50, 100 and 150 pointers.
  const std::size_t p = sizeof(ZpWorldSector*);
  EXPECT_EQ((std::vector<std::size_t>{50 * p, 100 * p, 150 * p}),
            std::vector<std::size_t>(sizes.begin() + static_cast<std::ptrdiff_t>(before), sizes.end()));
  // Every sector once.
  std::vector<ZpWorldSector*> found = Found();
  // Sorting brings equal pointers together. No equal neighbours, along with a count of 120, means
  // that each of the 120 sectors was found once.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found.end(), std::adjacent_find(found.begin(), found.end()));
  // Fewer sectors later: the capacity stays.
  tree.world.rootNode = tree.Sector();
  WorldSyncCamera(&tree.world, camera_);
  // The count starts afresh with each sync, while the space stays at three steps of 50.
  EXPECT_EQ(1, ext->count);
  EXPECT_EQ(150, ext->space);
}

TEST_F(WorldCameraTest, GrowthFailureKeepsWhatWasFound) {
  TestWorld tree;
  std::vector<ZpSector*> level;
  // A power of two halves evenly down to one root, so no leftover node has to be carried up.
  for (int i = 0; i < 64; ++i) level.push_back(tree.Sector());
  while (level.size() > 1) {
    std::vector<ZpSector*> up;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      up.push_back(tree.Plane(0, 0.0f, level[i], level[i + 1], 1.0f, -1.0f));
    }
    level = up;
  }
  tree.world.rootNode = level[0];
  OpenFrustum({-9.0f, -9.0f, -9.0f}, {9.0f, 9.0f, 9.0f});
  WorldSyncCamera(&tree.world, camera_);  // 64 found, room for 100
  // Set only after the first sync, which needs its own allocations to succeed.
  Memory().failHint = zpMEMHINT_CAMERASECTORS;
  level.clear();
  // 128 sectors are more than the 100 slots there are, so the array must try to grow during the
  // next sync.
  for (int i = 0; i < 128; ++i) level.push_back(tree.Sector());
  while (level.size() > 1) {
    std::vector<ZpSector*> up;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      up.push_back(tree.Plane(0, 0.0f, level[i], level[i + 1], 1.0f, -1.0f));
    }
    level = up;
  }
  tree.world.rootNode = level[0];
  WorldSyncCamera(&tree.world, camera_);
  Memory().failHint = 0;
  ZpWorldCameraExt* ext = _zpWorldCameraExt(camera_);
  // The first 100 sectors fill the existing slots. The next one needs room for 150, that request
  // fails, and the array keeps its size and contents.
  EXPECT_EQ(100, ext->count);
  EXPECT_EQ(100, ext->space);
  EXPECT_EQ(E_ZW_NOMEM, CurrentError().code);
}

TEST_F(WorldCameraTest, SyncCollectsForAnAddedCameraAndGivesTheDrawOrderHint) {
  TestWorld w;
  ZpWorldSector* s = w.Sector({-1.0f, -1.0f, 2.0f}, {1.0f, 1.0f, 3.0f});
  w.world.rootNode = s;
  w.world.drawOrder = zpWORLDRENDERFRONT2BACK;
  // Works off what creating the camera and setting its frame left to sync. Without a world the
  // camera collects nothing.
  _zwFrameSyncDirty();
  EXPECT_EQ(0, _zpWorldCameraExt(camera_)->count);
  EXPECT_EQ(&w.world, ZpWorldAddCamera(&w.world, camera_));
  EXPECT_EQ(&w.world, _zpWorldCameraExt(camera_)->world);
  // Adding the camera marks its frame as changed, so the next frame sync collects the sectors
  // without any movement.
  EXPECT_NE(0u, ZwFrameDirty(frame_));
  // Emptied here so that only the calls made by the coming sync are searched for the hint.
  Device().standardCalls.clear();
  _zwFrameSyncDirty();  // the camera's own sync, then the collection
  EXPECT_EQ((std::vector<ZpWorldSector*>{s}), Found());
  std::vector<std::int32_t> hints;
  for (const StandardCall& c : Device().standardCalls) {
    if (c.slot == zwSTANDARDHINTRENDERF2B) hints.push_back(c.number);
  }
  // Exactly one hint per sync, with 1 for front to back.
  EXPECT_EQ((std::vector<std::int32_t>{1}), hints);
  // Behind the camera (it looks along +z) nothing is found.
  w.sectors[0].boundingBox = ZwBBox{{1.0f, 1.0f, -2.0f}, {-1.0f, -1.0f, -3.0f}};
  w.world.drawOrder = zpWORLDRENDERBACK2FRONT;
  Device().standardCalls.clear();
  // Changing a sector's box or the draw order does not touch the frame, so it is marked by hand;
  // otherwise the sync would have nothing to do for this camera.
  ZwFrameUpdateObjects(frame_);
  _zwFrameSyncDirty();
  EXPECT_EQ(0, _zpWorldCameraExt(camera_)->count);
  ASSERT_FALSE(Device().standardCalls.empty());
  // The last call carries 0, for back to front, although no sector was found.
  EXPECT_EQ(0, Device().standardCalls.back().number);
}

TEST_F(WorldCameraTest, CopyAttachesTheCopyToTheSourcesWorld) {
  TestWorld w;
  w.world.rootNode = w.Sector();
  ZwCamera* other = ZwCameraCreate();
  const std::int32_t offset = ZwCameraGetPluginOffset(zpID_WORLDCAMERAEXT);
  // The copy callback is called directly, with the destination first. A source without a world
  // leaves the copy without one.
  WorldCopyCameraExt(other, camera_, offset, 0);
  EXPECT_EQ(nullptr, _zpWorldCameraExt(other)->world);
  ZpWorldAddCamera(&w.world, camera_);
  WorldCopyCameraExt(other, camera_, offset, 0);
  EXPECT_EQ(&w.world, _zpWorldCameraExt(other)->world);
  // The copy receives the world but no sector array.
  EXPECT_EQ(nullptr, _zpWorldCameraExt(other)->sectors);
  EXPECT_EQ(0, _zpWorldCameraExt(other)->space);
  // The fixture destroys only its own camera, so this one is destroyed here.
  ZwCameraDestroy(other);
}

TEST_F(WorldTest, ModulesAreOpenAndDefaultsComeFromThePlatform) {
  EXPECT_EQ(1, _zpWorldModule()->numInstances);
  EXPECT_EQ(1, _zpWorldObjModule()->numInstances);
  EXPECT_EQ(1, _zpBinaryWorldModule()->numInstances);
  EXPECT_EQ(1, _zpClumpModule()->numInstances);
  EXPECT_EQ(1, _zpLightModule()->numInstances);
  ZpWorldPipelineDefaults* d = _zpWorldPipelineDefaults();
  ASSERT_NE(nullptr, d->platformAtomicPipeline);
  ASSERT_NE(nullptr, d->platformWorldSectorPipeline);
  EXPECT_EQ(d->platformWorldSectorPipeline, ZpWorldGetDefaultSectorPipeline());
  ZxPipeline* own = RecordingPipeline();
  ZpWorldSetDefaultSectorPipeline(own);
  EXPECT_EQ(own, ZpWorldGetDefaultSectorPipeline());
  // Null brings back the platform pipeline. This has to happen before own is destroyed, or the
  // default would point at a dead pipeline.
  ZpWorldSetDefaultSectorPipeline(nullptr);
  EXPECT_EQ(d->platformWorldSectorPipeline, ZpWorldGetDefaultSectorPipeline());
  _zxPipelineDestroy(own);
  ASSERT_EQ(1, ZwEngineStop());
  // SetUp cleared the log after the start, so it holds only what stopping did: sector, atomic,
  // then material.
  EXPECT_EQ((std::vector<std::string>{"destroy sector", "destroy atomic", "destroy material"}), WorldDriver().calls);
  EXPECT_EQ(0, _zpWorldModule()->numInstances);
  EXPECT_EQ(0, _zpWorldObjModule()->numInstances);
}

using WorldAttachTest = WorldFamilyInitTest;

TEST_F(WorldAttachTest, FamilyRegistersInOrder) {
  const std::uint32_t order[] = {zpID_MATERIALMODULE, zpID_MESHMODULE,   zpID_GEOMETRYMODULE, zpID_CLUMPMODULE,
                                 zpID_LIGHTMODULE,    zpID_WORLDMODULE,  zpID_BINWORLDMODULE, zpID_WORLDOBJMODULE};
  std::int32_t last = -1;
  for (std::uint32_t id : order) {
    const std::int32_t offset = ZwEngineGetPluginOffset(id);
    // Each offset may equal the one before but must not be lower, which shows the order of
    // registration.
    EXPECT_GE(offset, last) << std::hex << id;
    last = offset;
  }
  EXPECT_GE(ZwCameraGetPluginOffset(zpID_WORLDCAMERAEXT), 0);
  // Strictly greater, as the world extension comes first and takes up room in the camera.
  EXPECT_GT(ZwCameraGetPluginOffset(zpID_CLUMPEXTENSION), ZwCameraGetPluginOffset(zpID_WORLDCAMERAEXT));
  EXPECT_GE(ZpLightGetPluginOffset(zpID_CLUMPEXTENSION), 0);
  EXPECT_GE(ZpGeometryGetPluginOffset(zpID_GEOMETRYPLUGIN), 0);
  EXPECT_GE(ZpGeometryGetPluginOffset(zpID_WORLDGEOMETRYPLUGIN_A), 0);
  EXPECT_GE(ZpGeometryGetPluginOffset(zpID_WORLDGEOMETRYPLUGIN_B), 0);
  EXPECT_GE(ZpAtomicGetPluginOffset(zpID_WORLDCLASSPLUGIN), 0);
  EXPECT_GE(ZpWorldGetPluginOffset(zpID_WORLDCLASSPLUGIN), 0);
  EXPECT_GE(ZpMaterialGetPluginOffset(zpID_WORLDCLASSPLUGIN), 0);
  // No world extension on atomics, clumps or lights.
  EXPECT_EQ(-1, ZpClumpGetPluginOffset(zpID_WORLDOBJMODULE));
  // Attaching calls only the device attach; the platform pipelines are created when the engine
  // starts.
  EXPECT_EQ(std::vector<std::string>{"world device"}, WorldDriver().calls);
}

TEST_F(WorldAttachTest, StartFailsWhenThePlatformAtomicPipelineFails) {
  WorldDriver().atomicPipelineFails = true;
  EXPECT_EQ(0, Start());
  // The failure comes before the sector pipelines are created, yet all three destroy calls follow.
  // DestroyPlatform copes with that by skipping a null pipeline.
  EXPECT_EQ((std::vector<std::string>{"world device", "create material", "create atomic", "destroy sector",
                                      "destroy atomic", "destroy material"}),
            WorldDriver().calls);
}

// Starts from an engine without the family, so that each test can arrange a failure before it
// attaches.
class WorldAttachFailureTest : public EngineInitTest {};

TEST_F(WorldAttachFailureTest, StopsAtTheFirstGroupThatFails) {
  InstallWorldDriver();
  // The camera registry has no room for the world extension.
  const std::int32_t saved = cameraTKList.maxSizeOfStruct;
  // With the limit set to the present size, any camera extension that needs room is refused.
  cameraTKList.maxSizeOfStruct = cameraTKList.sizeOfStruct;
  EXPECT_FALSE(TULM_ZpWorldPluginAttach());
  // The registry is global, so the limit is put back for whatever uses cameras afterwards.
  cameraTKList.maxSizeOfStruct = saved;
  // What was registered before the failure stays registered, while the later geometry and light
  // extensions are never reached.
  EXPECT_GE(ZwEngineGetPluginOffset(zpID_WORLDOBJMODULE), 0);
  EXPECT_LT(ZpGeometryGetPluginOffset(zpID_WORLDGEOMETRYPLUGIN_A), 0);
  EXPECT_LT(ZpLightGetPluginOffset(zpID_CLUMPEXTENSION), 0);
  EXPECT_TRUE(WorldDriver().calls.empty());
}

TEST_F(WorldAttachFailureTest, WorldDeviceFailureFailsTheAttach) {
  InstallWorldDriver();
  WorldDriver().worldDeviceFails = true;
  EXPECT_FALSE(TULM_ZpWorldPluginAttach());
  // The light extension is in place, so the device attach comes after it, and its failure alone
  // makes the whole attach fail.
  EXPECT_GE(ZpLightGetPluginOffset(zpID_CLUMPEXTENSION), 0);
}

}  // namespace
}  // namespace enginetest

/*
 * These tests check how atomics and clumps are created, cloned, rendered and destroyed, and how an
 * atomic's local and world bounding spheres are derived. The fixture registers a four-byte plug-in
 * on both types, and its callbacks write a tag into the object and log their names to one shared
 * vector. Tests then compare tags and log entries to see which callbacks ran. Objects added to a
 * clump are released by destroying the clump, so a test destroys by hand only what stays outside
 * it, such as geometries and pipelines.
 */
#include <string>
#include <vector>

#include "world_family_fixture.h"

namespace enginetest {
namespace {

// Kept at namespace scope because the plug-in callbacks are plain functions with no pointer to the
// fixture. Atomics and clumps log to the same list, so an entry does not tell which type it came
// from.
std::vector<std::string> pluginCalls;
// The 0x11 written here marks data that was constructed but not copied. The clone tests overwrite
// it with 0x77 or 0x99 first, so finding those values in a clone means TagCopy ran.
void* TagConstruct(void* o, std::int32_t offset, std::int32_t) {
  *reinterpret_cast<std::uint32_t*>(static_cast<char*>(o) + offset) = 0x11;
  pluginCalls.push_back("construct");
  return o;
}
void* TagDestruct(void* o, std::int32_t, std::int32_t) {
  pluginCalls.push_back("destruct");
  return o;
}
void* TagCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *reinterpret_cast<std::uint32_t*>(static_cast<char*>(dst) + offset) =
      *reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(src) + offset);
  pluginCalls.push_back("copy");
  return dst;
}

// The offset must be the one returned by registering the plug-in for this object's own type, since
// atomics and clumps get separate offsets.
std::uint32_t& Tag(void* object, std::int32_t offset) {
  return *reinterpret_cast<std::uint32_t*>(static_cast<char*>(object) + offset);
}

class AtomicClumpTest : public WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    // The log outlives a single test, so it is emptied here. Without this, a comparison against
    // the whole log would also see entries from earlier tests.
    pluginCalls.clear();
    atomicOffset_ = ZpAtomicRegisterPlugin(4, 0x7F41, &TagConstruct, &TagDestruct, &TagCopy);
    clumpOffset_ = ZpClumpRegisterPlugin(4, 0x7F42, &TagConstruct, &TagDestruct, &TagCopy);
    // Both offsets start at -1, and a negative one would make Tag reach memory in front of the
    // object.
    ASSERT_GE(atomicOffset_, 0);
    ASSERT_GE(clumpOffset_, 0);
  }

  // A geometry of two morph targets with the given spheres.
  static ZpGeometry* TwoTargetGeometry(const ZwSphere& a, const ZwSphere& b) {
    ZpGeometry* g = ZpGeometryCreate(3, 1, 0);
    EXPECT_NE(nullptr, g);
    // A new geometry already holds one morph target, so one addition gives the two expected below.
    EXPECT_GE(ZpGeometryAddMorphTarget(g), 0);
    EXPECT_EQ(2, g->numMorphTargets);
    // The spheres are filled in before any atomic gets the geometry, because setting a geometry
    // with flags 0 copies target 0's sphere into the atomic. The caller owns the reference the
    // geometry is created with and must destroy it.
    g->morphTarget[0].boundingSphere = a;
    g->morphTarget[1].boundingSphere = b;
    return g;
  }

  std::int32_t atomicOffset_ = -1;
  std::int32_t clumpOffset_ = -1;
};

void ExpectSphere(const ZwSphere& want, const ZwSphere& got) {
  EXPECT_FLOAT_EQ(want.center.x, got.center.x);
  EXPECT_FLOAT_EQ(want.center.y, got.center.y);
  EXPECT_FLOAT_EQ(want.center.z, got.center.z);
  EXPECT_FLOAT_EQ(want.radius, got.radius);
}

TEST_F(AtomicClumpTest, NewAtomicDefaults) {
  ZpAtomic* a = ZpAtomicCreate();
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1, a->object.object.type);
  EXPECT_EQ(0x5, a->object.object.flags);
  EXPECT_EQ(0x1, a->object.object.privateFlags);
  EXPECT_EQ(&AtomicSync, a->object.sync);
  EXPECT_EQ(0x3u, a->interpolator.flags);
  EXPECT_EQ(0, a->interpolator.startMorphTarget);
  EXPECT_EQ(0, a->interpolator.endMorphTarget);
  EXPECT_EQ(1.0f, a->interpolator.time);
  EXPECT_EQ(1.0f, a->interpolator.recipTime);
  EXPECT_EQ(0.0f, a->interpolator.position);
  EXPECT_EQ(&AtomicDefaultRenderCallBack, a->renderCallBack);
  EXPECT_EQ(nullptr, a->geometry);
  EXPECT_EQ(nullptr, a->pipeline);
  EXPECT_EQ(nullptr, a->clump);
  EXPECT_EQ(nullptr, ZpAtomicGetFrame(a));
  EXPECT_TRUE(ZwLinkListEmpty(&a->llWorldSectorsInAtomic));
  EXPECT_EQ(nullptr, ZpAtomicGetWorld(a));
  EXPECT_EQ(0x11u, Tag(a, atomicOffset_));
  ZpAtomicDestroy(a);
  // Comparing the whole log also shows that creating and destroying an atomic never calls the copy
  // callback.
  EXPECT_EQ((std::vector<std::string>{"construct", "destruct"}), pluginCalls);
}

TEST_F(AtomicClumpTest, InterpolatedLocalSphere) {
  const ZwSphere t0{{0.0f, 0.0f, 0.0f}, 1.0f};
  const ZwSphere t1{{4.0f, -2.0f, 8.0f}, 3.0f};
  struct Case {
    std::int16_t start, end;
    float recipTime, position;
    ZwSphere want;
  };
  // The weight is position times recipTime, applied from start to end on centre and radius alike.
  // In the second row it is 0.25, so x goes from 4 towards 0 and gives 3, and the radius goes from
  // 3 towards 1 and gives 2.5. If either index is outside the two targets, the sphere of target 0
  // is used whole.
  const Case cases[] = {
      {0, 1, 0.5f, 1.0f, {{2.0f, -1.0f, 4.0f}, 2.0f}},  // halfway
      {1, 0, 1.0f, 0.25f, {{3.0f, -1.5f, 6.0f}, 2.5f}},
      {1, 1, 0.5f, 1.0f, t1},                           // one target
      {5, 1, 0.5f, 1.0f, t0},                           // out of range: target 0
      {1, 7, 0.5f, 1.0f, t0},
      {-1, 1, 0.5f, 1.0f, t0},                          // negative is out of range too
  };
  ZpGeometry* g = TwoTargetGeometry(t0, t1);
  ZpAtomic* a = ZpAtomicCreate();
  ZpAtomicSetGeometry(a, g, 0);
  // One atomic serves all the cases, so each pass resets the whole state that the resync reads or
  // changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
    a->interpolator.startMorphTarget = c.start;
    a->interpolator.endMorphTarget = c.end;
    a->interpolator.recipTime = c.recipTime;
    a->interpolator.position = c.position;
    a->interpolator.flags |= zpINTERPOLATORDIRTYSPHERE;
    // A new atomic starts with 0x1 here. Zeroing it first means the 0x1 expected below was set by
    // the resync and is not left over.
    a->object.object.privateFlags = 0;
    EXPECT_EQ(a, _zpAtomicResyncInterpolatedSphere(a));
    ExpectSphere(c.want, a->boundingSphere);
    EXPECT_EQ(0u, a->interpolator.flags & zpINTERPOLATORDIRTYSPHERE);
    EXPECT_EQ(0x1, a->object.object.privateFlags);
  }
  // The atomic goes first and drops its reference; the geometry call then gives up the creator's.
  ZpAtomicDestroy(a);
  ZpGeometryDestroy(g);
}

TEST_F(AtomicClumpTest, WorldSphereScalesByTheLargestAxis) {
  struct Case {
    float right, up, at;
    ZwV3d pos;
    float wantRadius;
  };
  // The radius grows by the longest axis. In the third row the axes are 3, 2 and 0.5, so 1.5
  // becomes 4.5, while the centre (1, 1, 1) is scaled per axis and moved by pos to (4, 4, 3.5).
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f}, 1.5f},
      {1.0f, 2.0f, 1.0f, {0.0f, 0.0f, 0.0f}, 3.0f},  // up only doubles the radius
      {3.0f, 2.0f, 0.5f, {1.0f, 2.0f, 3.0f}, 4.5f},
      {0.5f, 0.25f, 4.0f, {-1.0f, 0.0f, 0.0f}, 6.0f},
  };
  ZwFrame* frame = ZwFrameCreate();
  ZpAtomic* a = ZpAtomicCreate();
  a->boundingSphere = ZwSphere{{1.0f, 1.0f, 1.0f}, 1.5f};
  // Marks the sphere set by hand as current. This atomic has no geometry from which one could be
  // interpolated.
  a->interpolator.flags &= ~zpINTERPOLATORDIRTYSPHERE;
  ZpAtomicSetFrame(a, frame);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantRadius);
    ZwMatrix* m = ZwFrameGetMatrix(frame);
    m->right = {c.right, 0.0f, 0.0f};
    m->up = {0.0f, c.up, 0.0f};
    m->at = {0.0f, 0.0f, c.at};
    m->pos = c.pos;
    // The matrix was written through a pointer, so the frame has to be told of the change before
    // the world sphere is asked for.
    ZwFrameUpdateObjects(frame);
    const ZwSphere* s = ZpAtomicGetWorldBoundingSphere(a);
    EXPECT_FLOAT_EQ(c.wantRadius, s->radius);
    // The local centre is 1 on each axis and the matrix has no rotation, so each world coordinate
    // is simply scale plus offset.
    EXPECT_FLOAT_EQ(c.right + c.pos.x, s->center.x);
    EXPECT_FLOAT_EQ(c.up + c.pos.y, s->center.y);
    EXPECT_FLOAT_EQ(c.at + c.pos.z, s->center.z);
    EXPECT_EQ(0, a->object.object.privateFlags & zpATOMICPRIVATEWORLDBOUNDDIRTY);
  }
  ZpAtomicDestroy(a);
  ZwFrameDestroy(frame);
}

TEST_F(AtomicClumpTest, SetGeometryHoldsOneReference) {
  const ZwSphere t0{{1.0f, 2.0f, 3.0f}, 4.0f};
  ZpGeometry* g = TwoTargetGeometry(t0, t0);
  // Target 0 has radius 9 here, unlike t0, so a sphere copied from this geometry would show up in
  // the last ExpectSphere.
  ZpGeometry* h = TwoTargetGeometry(ZwSphere{{0.0f, 0.0f, 0.0f}, 9.0f}, t0);
  ZpAtomic* a = ZpAtomicCreate();
  ZpAtomicSetGeometry(a, g, 0);
  EXPECT_EQ(2, g->refCount);
  ExpectSphere(t0, a->boundingSphere);
  // The count must stay at 2, one for the creator and one for the atomic. A second reference would
  // never be given back.
  ZpAtomicSetGeometry(a, g, 0);  // the same one again
  EXPECT_EQ(2, g->refCount);
  ZpAtomicSetGeometry(a, h, zpATOMICSAMEBOUNDINGSPHERE);  // sphere kept
  EXPECT_EQ(1, g->refCount);
  EXPECT_EQ(2, h->refCount);
  ExpectSphere(t0, a->boundingSphere);
  ZpAtomicDestroy(a);
  EXPECT_EQ(1, h->refCount);
  ZpGeometryDestroy(g);
  ZpGeometryDestroy(h);
}

TEST_F(AtomicClumpTest, CloneCopiesAllButFrameAndClump) {
  ZpGeometry* g = TwoTargetGeometry(ZwSphere{{0.0f, 0.0f, 0.0f}, 1.0f}, ZwSphere{{0.0f, 0.0f, 0.0f}, 2.0f});
  ZwFrame* frame = ZwFrameCreate();
  ZpClump* clump = ZpClumpCreate();
  ZpAtomic* a = ZpAtomicCreate();
  ZpAtomicSetGeometry(a, g, 0);
  ZpAtomicSetFrame(a, frame);
  _zpClumpAddAtomic(clump, a);
  // From here on the fields get values that differ from a new atomic's defaults, so a field the
  // clone failed to copy would be noticed.
  a->object.object.flags = 0x4;
  a->boundingSphere.radius = 7.0f;
  a->interpolator = ZpInterpolator{0x1, 1, 0, 2.0f, 0.5f, 0.75f};
  // The unary plus turns the lambda into a plain function pointer, which can be compared with the
  // clone's callback later.
  auto render = +[](ZpAtomic* atomic) { return atomic; };
  ZpAtomicSetRenderCallBack(a, render);
  ZxPipeline* pipe = RecordingPipeline();
  ZpAtomicSetPipeline(a, pipe);
  Tag(a, atomicOffset_) = 0x77;

  ZpAtomic* c = ZpAtomicClone(a);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(0x4, c->object.object.flags);
  EXPECT_EQ(nullptr, ZpAtomicGetFrame(c));
  EXPECT_EQ(nullptr, c->clump);
  EXPECT_EQ(g, c->geometry);
  // The three references belong to the creator, the source atomic and the clone.
  EXPECT_EQ(3, g->refCount);
  EXPECT_EQ(7.0f, c->boundingSphere.radius);
  EXPECT_EQ(render, c->renderCallBack);
  EXPECT_EQ(pipe, c->pipeline);
  EXPECT_EQ(1, c->interpolator.startMorphTarget);
  EXPECT_EQ(0.75f, c->interpolator.position);
  EXPECT_EQ(0x1u, c->interpolator.flags);
  EXPECT_EQ(0x77u, Tag(c, atomicOffset_));
  ZpAtomicDestroy(c);
  // The clump takes the frame just before it is destroyed, so the frame is released along with it
  // and needs no destroy call here.
  ZpClumpSetFrame(clump, frame);
  ZpClumpDestroy(clump);
  EXPECT_EQ(1, g->refCount);
  ZpGeometryDestroy(g);
  _zxPipelineDestroy(pipe);
}

TEST_F(AtomicClumpTest, DefaultRenderRunsTheAtomicsOrTheDefaultPipeline) {
  ZpAtomic* a = ZpAtomicCreate();
  EXPECT_EQ(a, AtomicDefaultRenderCallBack(a));  // the platform pipeline
  ZxPipeline* own = RecordingPipeline();
  ZpAtomicSetPipeline(a, own);
  WorldDriver().drawResult = 0;
  EXPECT_EQ(nullptr, AtomicDefaultRenderCallBack(a));
  // The second draw is logged although it returned null, so both the default pipeline and the
  // atomic's own reached the driver.
  EXPECT_EQ((std::vector<void*>{a, a}), WorldDriver().drawn);
  ZpAtomicSetDefaultPipeline(own);
  EXPECT_EQ(own, ZpAtomicGetDefaultPipeline());
  // Null brings back the platform pipeline. This must happen before own is destroyed, or the
  // default would still point to it.
  ZpAtomicSetDefaultPipeline(nullptr);
  EXPECT_EQ(_zpWorldPipelineDefaults()->platformAtomicPipeline, ZpAtomicGetDefaultPipeline());
  ZpAtomicDestroy(a);
  _zxPipelineDestroy(own);
}

std::vector<ZpAtomic*> rendered;
ZpAtomic* RenderFails(ZpAtomic* a) {
  rendered.push_back(a);
  return nullptr;
}
ZpAtomic* RenderOk(ZpAtomic* a) {
  rendered.push_back(a);
  return a;
}

TEST_F(AtomicClumpTest, RenderCallsEveryFlaggedAtomicEvenAfterAFailure) {
  rendered.clear();
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* root = ZwFrameCreate();
  ZpClumpSetFrame(clump, root);
  ZpAtomic* atoms[3];
  for (ZpAtomic*& a : atoms) {
    a = ZpAtomicCreate();
    ZpAtomicSetFrame(a, root);
    _zpClumpAddAtomic(clump, a);
  }
  ZpAtomicSetRenderCallBack(atoms[0], &RenderFails);
  ZpAtomicSetRenderCallBack(atoms[1], &RenderOk);
  ZpAtomicSetRenderCallBack(atoms[2], &RenderOk);
  // Assigning the flags replaces the render flag instead of adding to it, so this atomic is
  // skipped by the render but still counted by ZpClumpGetNumAtomics.
  atoms[2]->object.object.flags = zpATOMICCOLLISIONTEST;  // not drawn
  // The first atomic's failure turns the result to null, yet the second is still called.
  EXPECT_EQ(nullptr, ZpClumpRender(clump));
  EXPECT_EQ((std::vector<ZpAtomic*>{atoms[0], atoms[1]}), rendered);
  ZpAtomicSetRenderCallBack(atoms[0], &RenderOk);
  EXPECT_EQ(clump, ZpClumpRender(clump));
  EXPECT_EQ(3, ZpClumpGetNumAtomics(clump));
  ZpClumpDestroy(clump);
}

// Clone of root { a { b }, c } with atomics on b, root and c in that order.
TEST_F(AtomicClumpTest, CloneKeepsAtomicOrderAndMatchingFrames) {
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* root = ZwFrameCreate();
  ZwFrame* fa = ZwFrameCreate();
  ZwFrame* fb = ZwFrameCreate();
  ZwFrame* fc = ZwFrameCreate();
  ZwFrameAddChild(root, fa);
  ZwFrameAddChild(fa, fb);
  ZwFrameAddChild(root, fc);
  ZpClumpSetFrame(clump, root);
  // Each atomic's frame ends at a different world position: b adds up to (1, 2, 0) through its
  // parent, root stays at the origin and c is at (0, 0, 3). A clone attached to the wrong frame
  // would therefore be caught.
  const ZwV3d moves[] = {{1.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 3.0f}};
  ZwFrameTranslate(fa, &moves[0], 0);
  ZwFrameTranslate(fb, &moves[1], 0);
  ZwFrameTranslate(fc, &moves[2], 0);
  // This order differs from the order of the hierarchy, so a clone that listed atomics by walking
  // the frames would fail.
  ZwFrame* frames[] = {fb, root, fc};
  for (ZwFrame* f : frames) {
    ZpAtomic* a = ZpAtomicCreate();
    ZpAtomicSetFrame(a, f);
    _zpClumpAddAtomic(clump, a);
  }
  Tag(clump, clumpOffset_) = 0x99;
  auto callback = +[](ZpClump* c, void*) { return c; };
  ZpClumpSetCallBack(clump, callback);

  ZpClump* copy = ZpClumpClone(clump);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0x99u, Tag(copy, clumpOffset_));
  EXPECT_EQ(callback, copy->callback);
  ZwFrame* croot = ZpClumpGetFrame(copy);
  ASSERT_NE(nullptr, croot);
  EXPECT_NE(root, croot);
  // The source hierarchy's records are purged.
  EXPECT_EQ(root, ZwFrameGetRoot(fb));
  EXPECT_EQ(root, ZwFrameGetRoot(root));

  // The iteration passes a single data pointer, so both lists travel in one struct.
  struct Seen {
    std::vector<ZwFrame*> frames;
    std::vector<ZpClump*> clumps;
  } seen;
  ZpClumpForAllAtomics(copy, [](ZpAtomic* a, void* d) {
    static_cast<Seen*>(d)->frames.push_back(ZpAtomicGetFrame(a));
    static_cast<Seen*>(d)->clumps.push_back(a->clump);
    return a;
  }, &seen);
  ASSERT_EQ(3u, seen.frames.size());
  ZwFrame* cfa = croot->child;
  ASSERT_NE(nullptr, cfa);
  // Cloned frames are told apart by the world positions they give.
  _zwFrameSyncDirty();
  const ZwV3d want[] = {{1.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.0f}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The clone must have frames of its own, all under its own root, and share none with the
    // source.
    EXPECT_NE(frames[i], seen.frames[i]);
    EXPECT_EQ(croot, ZwFrameGetRoot(seen.frames[i]));
    const ZwMatrix* m = ZwFrameGetLTM(seen.frames[i]);
    EXPECT_FLOAT_EQ(want[i].x, m->pos.x);
    EXPECT_FLOAT_EQ(want[i].y, m->pos.y);
    EXPECT_FLOAT_EQ(want[i].z, m->pos.z);
    EXPECT_EQ(copy, seen.clumps[i]);
  }
  ZpClumpDestroy(copy);
  ZpClumpDestroy(clump);
}

TEST_F(AtomicClumpTest, CloneStopsAtAnAtomicWithoutFrame) {
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* root = ZwFrameCreate();
  ZpClumpSetFrame(clump, root);
  ZpAtomic* framed = ZpAtomicCreate();
  ZpAtomicSetFrame(framed, root);
  _zpClumpAddAtomic(clump, framed);
  _zpClumpAddAtomic(clump, ZpAtomicCreate());  // no frame
  // This atomic does have a frame, so its absence from the copy shows that cloning stops at the
  // bad one and does not merely skip it.
  ZpAtomic* after = ZpAtomicCreate();
  ZpAtomicSetFrame(after, root);
  _zpClumpAddAtomic(clump, after);

  ZpClump* copy = ZpClumpClone(clump);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(1, ZpClumpGetNumAtomics(copy));
  // The clone call still returns a clump, holding just the first atomic, so the error record is
  // what tells the caller that the copy is incomplete.
  const ZwErrorRecord e = CurrentError();
  EXPECT_EQ(2, e.pluginValue);
  EXPECT_EQ(5u, e.code);
  ZpClumpDestroy(copy);
  ZpClumpDestroy(clump);
}

TEST_F(AtomicClumpTest, CloneOfAClumpWithoutFrameFails) {
  ZpClump* clump = ZpClumpCreate();
  EXPECT_EQ(nullptr, ZpClumpClone(clump));
  ZpClumpDestroy(clump);
}

TEST_F(AtomicClumpTest, DestroyTakesAtomicsLightsCamerasAndFrames) {
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* root = ZwFrameCreate();
  ZwFrame* child = ZwFrameCreate();
  ZwFrameAddChild(root, child);
  ZpClumpSetFrame(clump, root);
  ZpAtomic* a = ZpAtomicCreate();
  ZpAtomicSetFrame(a, child);
  _zpClumpAddAtomic(clump, a);
  ZpLight* lights[2] = {ZpLightCreate(zpLIGHTPOINT), ZpLightCreate(zpLIGHTSPOT)};
  for (ZpLight* l : lights) {
    ZpLightSetFrame(l, child);
    ASSERT_EQ(clump, _zpClumpAddLight(clump, l));
    EXPECT_EQ(clump, _zpClumpLightExt(l)->clump);
  }
  ZwCamera* camera = ZwCameraCreate();
  ZwCameraSetFrame(camera, root);
  ASSERT_EQ(clump, _zpClumpAddCamera(clump, camera));

  std::vector<ZpLight*> seenLights;
  ZpClumpForAllLights(clump, [](ZpLight* l, void* d) {
    static_cast<std::vector<ZpLight*>*>(d)->push_back(l);
    return l;
  }, &seenLights);
  EXPECT_EQ((std::vector<ZpLight*>{lights[0], lights[1]}), seenLights);
  ZwCamera* seenCamera = nullptr;
  ZpClumpForAllCameras(clump, [](ZwCamera* c, void* d) {
    *static_cast<ZwCamera**>(d) = c;
    return c;
  }, &seenCamera);
  EXPECT_EQ(camera, seenCamera);
  // Drops the construct entries made during setup, leaving only what the destroy call logs.
  pluginCalls.clear();
  EXPECT_EQ(1, ZpClumpDestroy(clump));
  // The clump's plug-in data and the atomic's went; the fixture checks that
  // every block (lights, camera, frames) came back.
  EXPECT_EQ((std::vector<std::string>{"destruct", "destruct"}), pluginCalls);
}

TEST_F(AtomicClumpTest, RemoveLightClearsItsExtensionAndIterationMayDestroy) {
  ZpClump* clump = ZpClumpCreate();
  ZpLight* keep = ZpLightCreate(zpLIGHTAMBIENT);
  ZpLight* gone = ZpLightCreate(zpLIGHTAMBIENT);
  _zpClumpAddLight(clump, gone);
  _zpClumpAddLight(clump, keep);
  // Removal only unlinks the light. It stays alive, which is why its extension can be read next
  // and why the test destroys it itself at the end.
  EXPECT_EQ(clump, ZpClumpRemoveLight(clump, keep));
  const ZpClumpObjectExt* ext = _zpClumpLightExt(keep);
  EXPECT_EQ(nullptr, ext->clump);
  EXPECT_EQ(nullptr, ext->link.next);
  EXPECT_EQ(nullptr, ext->link.prev);
  // The callback removes and destroys its light; the walk reads on safely.
  ZpClumpForAllLights(clump, [](ZpLight* l, void* d) {
    // The light is gone when the callback returns, so the walk must fetch the next link before
    // each call.
    ZpClumpRemoveLight(static_cast<ZpClump*>(d), l);
    ZpLightDestroy(l);
    return l;
  }, clump);
  EXPECT_TRUE(ZwLinkListEmpty(&clump->lightList));
  ZpLightDestroy(keep);
  ZpClumpDestroy(clump);
}

TEST_F(AtomicClumpTest, ForAllAtomicsStopsAtTheFirstNull) {
  ZpClump* clump = ZpClumpCreate();
  for (int i = 0; i < 4; ++i) _zpClumpAddAtomic(clump, ZpAtomicCreate());
  int calls = 0;
  ZpClumpForAllAtomics(clump, [](ZpAtomic* a, void* d) {
    // The counter is raised before the comparison, so the second call returns null and the last
    // two of the four atomics are not visited.
    return ++*static_cast<int*>(d) == 2 ? nullptr : a;
  }, &calls);
  EXPECT_EQ(2, calls);
  // A new clump starts with this default callback, which simply returns the clump it is given.
  EXPECT_EQ(clump, ClumpCallBack(clump, nullptr));
  EXPECT_EQ(&ClumpCallBack, clump->callback);
  ZpClumpDestroy(clump);
}

}  // namespace
}  // namespace enginetest

// Cameras: creation values and depth mapping, setters and the dirty frame,
// view matrix, frustum corners and planes for both projections, sphere tests,
// the update bracket and the device calls, plug-in data.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/gx_texture_input.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

constexpr std::uint32_t kPluginId = 0x7F05;

struct CameraPluginData {
  std::uint32_t tag;
};

// Byte distance from the start of a camera to its plug-in data. SetUp stores the value returned by
// registration; -1 stands for not registered yet.
std::int32_t pluginOffset = -1;
// Order of plug-in callbacks, shared by the tests in this process, so SetUp empties it before a
// test can compare it.
std::vector<std::string> pluginCalls;
bool pluginConstructorFails = false;

// The tag is written and the call logged before the result is chosen, so both are present even
// when the constructor reports failure with null. Adding the offset to the object's address gives
// the plug-in's own data.
void* ConstructPlugin(void* object, std::int32_t offset, std::int32_t) {
  reinterpret_cast<CameraPluginData*>(static_cast<char*>(object) + offset)->tag = 0xCA3E;
  pluginCalls.push_back("construct");
  return pluginConstructorFails ? nullptr : object;
}

void* DestructPlugin(void* object, std::int32_t, std::int32_t) {
  pluginCalls.push_back("destruct");
  return object;
}

// Counts the recorded device calls for one slot since the record was last cleared, so a test that
// needs an exact count must know what ran before.
std::int32_t CallsOf(std::int32_t slot) {
  std::int32_t n = 0;
  for (const StandardCall& c : Device().standardCalls) n += c.slot == slot ? 1 : 0;
  return n;
}

ZwV3d Transform(const ZwMatrix& m, const ZwV3d& p) {
  ZwV3d out;
  ZwV3dTransformPoint(&out, &p, &m);
  return out;
}

// Screen position of a world point through a camera's view matrix: (x, y)
// divided by depth for the perspective projection.
ZwV2d Screen(const ZwCamera* camera, const ZwV3d& p) {
  const ZwV3d v = Transform(camera->viewMatrix, p);
  // The perspective matrix leaves x and y scaled by depth, so they are divided by z: a point at
  // depth 7 with view x 3.5 lies at 0.5 on the screen. The point must not have depth 0.
  if (camera->projectionType == zwPERSPECTIVE) return {v.x / v.z, v.y / v.z};
  return {v.x, v.y};
}

// The tolerance is absolute and applies to x, y and z separately; a tolerance of 0 demands equal
// values.
void ExpectNear(const ZwV3d& expected, const ZwV3d& actual, float tolerance, const char* what) {
  EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
  EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
  EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

// Fixture that opens and starts the engine with a camera plug-in registered. The parameter is the
// init flag word, so a TEST_P body runs once with free lists and once with them disabled and must
// hold for both.
class CameraTest : public EngineInitTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  std::uint32_t InitFlags() const override { return GetParam(); }

  void SetUp() override {
    EngineInitTest::SetUp();
    pluginCalls.clear();
    pluginConstructorFails = false;
    // Registration comes before the engine is opened, because the plug-in's bytes become part of
    // the camera's size. The returned offset has to lie at or past sizeof(ZwCamera), or the
    // plug-in would write over the camera's own fields.
    pluginOffset = ZwCameraRegisterPlugin(static_cast<std::int32_t>(sizeof(CameraPluginData)), kPluginId,
                                          &ConstructPlugin, &DestructPlugin, nullptr);
    ASSERT_GE(pluginOffset, static_cast<std::int32_t>(sizeof(ZwCamera)));
    // The parameters carry the address of a fixture member, which lives until after TearDown,
    // rather than that of a local that would end with SetUp.
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  void TearDown() override {
    // Cameras go first, while the frames they are attached to still exist, and the engine is shut
    // down last by the base class. Objects a test destroys itself must not be in these lists, or
    // they would be destroyed twice.
    for (ZwCamera* c : cameras_) ZwCameraDestroy(c);
    for (ZwFrame* f : frames_) ZwFrameDestroyHierarchy(f);
    EngineInitTest::TearDown();
  }

  ZwCamera* NewCamera() {
    ZwCamera* c = ZwCameraCreate();
    // A failed creation is not recorded, so TearDown never passes null to ZwCameraDestroy; the
    // caller still receives the null and can assert on it.
    if (c != nullptr) cameras_.push_back(c);
    return c;
  }

  ZwFrame* NewFrame() {
    ZwFrame* f = ZwFrameCreate();
    frames_.push_back(f);
    return f;
  }

  // A camera on a frame turned 90 degrees about y and moved to (5, 2, -3),
  // with window (0.5, 0.25), near 1 and far 20, synchronised.
  ZwCamera* PlacedCamera(std::int32_t projection) {
    ZwCamera* camera = NewCamera();
    ZwFrame* frame = NewFrame();
    const ZwV3d yAxis{0.0f, 1.0f, 0.0f};
    const ZwV3d move{5.0f, 2.0f, -3.0f};
    // Replace drops whatever the frame held, and the move is then concatenated after the rotation.
    // The position therefore ends as (5, 2, -3) itself and not as that vector turned by 90
    // degrees.
    ZwFrameRotate(frame, &yAxis, 90.0f, zwCOMBINEREPLACE);
    ZwFrameTranslate(frame, &move, zwCOMBINEPOSTCONCAT);
    ZwCameraSetFrame(camera, frame);
    const ZwV2d window{0.5f, 0.25f};
    ZwCameraSetViewWindow(camera, &window);
    ZwCameraSetNearClipPlane(camera, 1.0f);
    ZwCameraSetFarClipPlane(camera, 20.0f);
    // EXPECT is used because the fatal ASSERT macros return without a value and so do not compile
    // in a function that returns a pointer.
    EXPECT_EQ(camera, ZwCameraSetProjection(camera, projection));
    // The setters store values and mark the frame dirty; the view matrix, corners and planes are
    // rebuilt here. Without this call the tests would compare against stale results.
    _zwFrameSyncDirty();
    return camera;
  }

  int display_ = 0;
  std::vector<ZwCamera*> cameras_;
  std::vector<ZwFrame*> frames_;
};

// 0 keeps the free lists in use, the other value turns them off, so camera allocation is tested
// along both paths.
INSTANTIATE_TEST_SUITE_P(FreeLists, CameraTest, ::testing::Values(0u, zwENGINEINITFREELISTS_DISABLED));

TEST_P(CameraTest, NewCameraHasTheCreationValuesAndTheDeviceDepthMapping) {
  ZwCamera* camera = NewCamera();
  ASSERT_NE(nullptr, camera);
  // The address must be a multiple of 16 whichever allocation path the parameter selects.
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(camera) % 16);
  EXPECT_EQ(zwCAMERAOBJECTTYPE, camera->object.object.type);
  EXPECT_EQ(0, camera->object.object.subType);
  EXPECT_EQ(0, camera->object.object.flags);
  EXPECT_EQ(0, camera->object.object.privateFlags);
  EXPECT_EQ(nullptr, ZwCameraGetFrame(camera));
  EXPECT_EQ(&CameraSync, camera->object.sync);
  EXPECT_EQ(&CameraBeginUpdate, camera->beginUpdate);
  EXPECT_EQ(&CameraEndUpdate, camera->endUpdate);
  EXPECT_EQ(zwPERSPECTIVE, ZwCameraGetProjection(camera));
  EXPECT_EQ(nullptr, ZwCameraGetRaster(camera));
  EXPECT_EQ(nullptr, ZwCameraGetZRaster(camera));
  EXPECT_FLOAT_EQ(1.0f, camera->viewWindow.x);
  EXPECT_FLOAT_EQ(1.0f, camera->viewWindow.y);
  EXPECT_FLOAT_EQ(1.0f, camera->recipViewWindow.x);
  EXPECT_FLOAT_EQ(1.0f, camera->recipViewWindow.y);
  EXPECT_FLOAT_EQ(0.0f, camera->viewOffset.x);
  EXPECT_FLOAT_EQ(0.0f, camera->viewOffset.y);
  EXPECT_FLOAT_EQ(0.05f, ZwCameraGetNearClipPlane(camera));
  EXPECT_FLOAT_EQ(10.0f, ZwCameraGetFarClipPlane(camera));
  EXPECT_FLOAT_EQ(5.0f, ZwCameraGetFogDistance(camera));

  // Device depth range 0 .. 0.99999994 (the test device), near 0.05, far 10.
  const float n = 0.0f, f = 0.99999994f;
  // A ten-thousandth of the device range is kept free at both ends, so depths run from about
  // 0.0001 to 0.9999 instead of touching the limits.
  const float e = (f - n) * 0.0001f;
  const float fe = f - e, ne = n + e;
  // Perspective depth is linear in 1/z, so the ends are reciprocals: a = 0.1 for the far plane and
  // b = 20 for the near plane.
  const float a = 1.0f / 10.0f, b = 1.0f / 0.05f;
  // The scale is negative because 1/far is smaller than 1/near: 0.9998 / (0.1 - 20) is about
  // -0.05024. The shift then comes to about 1.00492, which gives 1.00492 - 0.00502 = 0.9999 at the
  // far plane and 1.00492 - 1.00482 = 0.0001 at the near plane.
  const float zScale = (fe - ne) / (a - b);
  EXPECT_FLOAT_EQ(zScale, camera->zScale);
  EXPECT_FLOAT_EQ(0.5f * ((fe + ne) - zScale * (a + b)), camera->zShift);
  // The mapping sends the far plane to f' and the near plane to n'.
  EXPECT_NEAR(fe, camera->zScale * a + camera->zShift, 1e-6f);
  EXPECT_NEAR(ne, camera->zScale * b + camera->zShift, 1e-6f);

  // Plug-in data is constructed; more cameras than one block holds are distinct.
  EXPECT_EQ(0xCA3Eu, reinterpret_cast<CameraPluginData*>(reinterpret_cast<char*>(camera) + pluginOffset)->tag);
  std::vector<ZwCamera*> more;
  for (int i = 0; i < 9; ++i) more.push_back(NewCamera());
  // Comparing every pair, and each with the first camera, would expose an allocator that hands out
  // one slot twice among the ten live cameras.
  for (std::size_t i = 0; i < more.size(); ++i) {
    ASSERT_NE(nullptr, more[i]);
    EXPECT_NE(camera, more[i]);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(more[j], more[i]);
  }
}

TEST_P(CameraTest, ParallelProjectionMapsTheClipDistancesLinearly) {
  ZwCamera* camera = NewCamera();
  // A parallel camera maps z itself and not 1/z, so switching the projection must recompute both
  // values. For near 0.05 and far 10 the scale is about 0.9998 / 9.95 = 0.1005, now positive, and
  // the shift about -0.0049.
  ASSERT_EQ(camera, ZwCameraSetProjection(camera, zwPARALLEL));
  const float fe = 0.99999994f - 0.99999994f * 0.0001f;
  const float ne = 0.99999994f * 0.0001f;
  EXPECT_NEAR(fe, camera->zScale * 10.0f + camera->zShift, 1e-6f);
  EXPECT_NEAR(ne, camera->zScale * 0.05f + camera->zShift, 1e-6f);
  // Moving the far plane must refresh the mapping at once, with no frame and no sync involved. The
  // scale falls to about 0.01 and is multiplied by 100 in the check, which magnifies its rounding
  // error; hence the wider tolerance.
  ZwCameraSetFarClipPlane(camera, 100.0f);
  EXPECT_NEAR(fe, camera->zScale * 100.0f + camera->zShift, 1e-5f);
}

TEST_P(CameraTest, InvalidProjectionIsRefusedAndChangesNothing) {
  ZwCamera* camera = NewCamera();
  // Kept to show that a refused call leaves the depth mapping alone as well as the projection.
  const float zScale = camera->zScale;
  for (std::int32_t bad : {0, 3, -1}) {
    EXPECT_EQ(nullptr, ZwCameraSetProjection(camera, bad)) << bad;
    EXPECT_EQ(zwPERSPECTIVE, ZwCameraGetProjection(camera));
    EXPECT_FLOAT_EQ(zScale, camera->zScale);
  }
  // A refusal is reported twice: by the null result and by the engine's error record, which is
  // checked here.
  const ZwErrorRecord error = CurrentError();
  EXPECT_EQ(0, error.pluginValue);
  EXPECT_EQ(E_ZW_INVALIDARGUMENT, error.code);
}

TEST_P(CameraTest, SettersStoreAndMarkTheCameraFrame) {
  ZwCamera* camera = NewCamera();
  // Without a frame the values are only stored.
  const ZwV2d window{0.5f, 0.25f};
  EXPECT_EQ(camera, ZwCameraSetViewWindow(camera, &window));
  EXPECT_FLOAT_EQ(0.5f, camera->viewWindow.x);
  EXPECT_FLOAT_EQ(0.25f, camera->viewWindow.y);
  // The setter also keeps the reciprocals in step with the window: 1 / 0.5 = 2 and 1 / 0.25 = 4.
  EXPECT_FLOAT_EQ(2.0f, camera->recipViewWindow.x);
  EXPECT_FLOAT_EQ(4.0f, camera->recipViewWindow.y);
  const ZwV2d offset{0.1f, -0.2f};
  EXPECT_EQ(camera, ZwCameraSetViewOffset(camera, &offset));
  EXPECT_FLOAT_EQ(-0.2f, camera->viewOffset.y);
  // With no frame attached there is nothing to mark, so the engine's dirty list has to stay empty
  // after the setters.
  EXPECT_TRUE(ZwLinkListEmpty(&ZwEngineInstance->dirtyFrames));

  ZwFrame* frame = NewFrame();
  ZwCameraSetFrame(camera, frame);
  EXPECT_EQ(frame, ZwCameraGetFrame(camera));
  // Brings the frame to a clean state first. If it were still dirty from being attached, the
  // checks in the loop would pass even for a setter that marks nothing.
  _zwFrameSyncDirty();
  ASSERT_EQ(0u, ZwFrameDirty(frame));

  // The lambdas capture nothing, so they convert to plain function pointers; each builds its own
  // argument and returns the setter's result.
  struct Step {
    const char* name;
    ZwCamera* (*apply)(ZwCamera*);
  };
  const Step steps[] = {
      {"window", [](ZwCamera* c) { const ZwV2d w{0.3f, 0.3f}; return ZwCameraSetViewWindow(c, &w); }},
      {"offset", [](ZwCamera* c) { const ZwV2d o{0.0f, 0.0f}; return ZwCameraSetViewOffset(c, &o); }},
      {"near", [](ZwCamera* c) { return ZwCameraSetNearClipPlane(c, 0.5f); }},
      {"far", [](ZwCamera* c) { return ZwCameraSetFarClipPlane(c, 50.0f); }},
      {"projection", [](ZwCamera* c) { return ZwCameraSetProjection(c, zwPARALLEL); }},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(camera, s.apply(camera)) << s.name;
    EXPECT_NE(0u, ZwFrameDirty(frame)) << s.name;
    // Cleans the frame again so that the next step has to mark it by itself.
    _zwFrameSyncDirty();
  }
  EXPECT_FLOAT_EQ(0.5f, camera->nearPlane);
  EXPECT_FLOAT_EQ(50.0f, camera->farPlane);
}

TEST_P(CameraTest, PerspectiveSyncFollowsTheFrame) {
  ZwCamera* camera = PlacedCamera(zwPERSPECTIVE);
  const ZwMatrix* ltm = ZwFrameGetLTM(ZwCameraGetFrame(camera));
  const ZwV3d& R = ltm->right;
  const ZwV3d& U = ltm->up;
  const ZwV3d& A = ltm->at;
  const ZwV3d& P = ltm->pos;
  const float wx = 0.5f, wy = 0.25f;
  // Corner at a given distance along the view axis: the window's half sizes scale with that
  // distance. At 20 the corner lies 20 * 0.5 = 10 along R and 20 * 0.25 = 5 along U from the axis.
  // The parameter serves for the far plane too, despite its name.
  auto along = [&](float near, float sx, float sy) {
    return ZwV3d{P.x + near * (A.x + sx * wx * R.x + sy * wy * U.x), P.y + near * (A.y + sx * wx * R.y + sy * wy * U.y),
                 P.z + near * (A.z + sx * wx * R.z + sy * wy * U.z)};
  };
  // Corner order going round the window: +R+U, -R+U, -R-U, +R-U. Indices 0 to 3 are on the near
  // plane, and adding 4 gives the matching corner on the far plane.
  const float sign[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; ++i) {
    ExpectNear(along(1.0f, sign[i][0], sign[i][1]), camera->frustumCorners[i], 1e-4f, "near corner");
    ExpectNear(along(20.0f, sign[i][0], sign[i][1]), camera->frustumCorners[i + 4], 1e-3f, "far corner");
  }

  // The view matrix puts the window's corners at the screen's corners and the
  // axis at its centre, with depth along the view direction.
  const ZwV2d c0 = Screen(camera, camera->frustumCorners[4]);
  const ZwV2d c2 = Screen(camera, camera->frustumCorners[6]);
  EXPECT_NEAR(0.0f, c0.x, 1e-4f);
  EXPECT_NEAR(0.0f, c0.y, 1e-4f);
  EXPECT_NEAR(1.0f, c2.x, 1e-4f);
  EXPECT_NEAR(1.0f, c2.y, 1e-4f);
  // Seven units along the axis lies between near 1 and far 20, so this point also serves below as
  // one that is strictly inside the frustum.
  const ZwV3d ahead{P.x + 7.0f * A.x, P.y + 7.0f * A.y, P.z + 7.0f * A.z};
  const ZwV2d centre = Screen(camera, ahead);
  EXPECT_NEAR(0.5f, centre.x, 1e-4f);
  EXPECT_NEAR(0.5f, centre.y, 1e-4f);
  EXPECT_NEAR(7.0f, Transform(camera->viewMatrix, ahead).z, 1e-4f);

  // Planes: unit normals pointing out, every corner on or inside each plane,
  // the far and near planes along the view axis.
  for (int p = 0; p < 6; ++p) {
    const ZwPlane& plane = camera->frustumPlanes[p].plane;
    const ZwV3d& nrm = plane.normal;
    EXPECT_NEAR(1.0f, std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z), 2e-3f) << p;
    for (const ZwV3d& c : camera->frustumCorners) {
      // The signed distance from the plane is normal · point - distance, negative on the inner
      // side. Corners that lie on the plane give about 0, so a little slack above 0 is allowed.
      EXPECT_LE(nrm.x * c.x + nrm.y * c.y + nrm.z * c.z - plane.distance, 2e-2f) << "plane " << p;
    }
    const float inside = nrm.x * ahead.x + nrm.y * ahead.y + nrm.z * ahead.z - plane.distance;
    EXPECT_LT(inside, 0.0f) << "plane " << p;
    // The flags follow the sign bit of the normal and not a comparison with 0, so a component of
    // -0.0 must give 0, where a >= 0 test would give 1.
    EXPECT_EQ(std::signbit(nrm.x) ? 0 : 1, camera->frustumPlanes[p].closestX);
    EXPECT_EQ(std::signbit(nrm.y) ? 0 : 1, camera->frustumPlanes[p].closestY);
    EXPECT_EQ(std::signbit(nrm.z) ? 0 : 1, camera->frustumPlanes[p].closestZ);
  }
  ExpectNear(A, camera->frustumPlanes[0].plane.normal, 2e-3f, "far normal");
  // The point P + 20 * A lies on the far plane, and its dot product with the unit normal A is P ·
  // A + 20.
  EXPECT_NEAR(P.x * A.x + P.y * A.y + P.z * A.z + 20.0f, camera->frustumPlanes[0].plane.distance, 5e-2f);

  // The bounding box holds the eight corners exactly.
  ZwBBox box;
  // The box is recomputed from the camera's own corners by the library function, so a tolerance of
  // 0 is fair: the same input must give the same floats.
  ZwBBoxCalculate(&box, camera->frustumCorners, 8);
  ExpectNear(box.sup, camera->frustumBoundBox.sup, 0.0f, "box sup");
  ExpectNear(box.inf, camera->frustumBoundBox.inf, 0.0f, "box inf");
}

TEST_P(CameraTest, ViewOffsetShiftsTheCornersAroundTheOffsetPoint) {
  ZwCamera* camera = NewCamera();
  ZwCameraSetFrame(camera, NewFrame());  // identity: R = x, U = y, A = z, P = 0
  // The offset's x enters q negated and its y unchanged. With the default window of 1 by 1, corner
  // 0 comes to (2.2, 1.9, 2).
  const ZwV2d offset{0.2f, 0.1f};
  ZwCameraSetViewOffset(camera, &offset);
  // The near distance must differ from 1 for this test to mean anything: at 1 the formula q + 1 *
  // ((1, 1, 1) - q) gives (1, 1, 1) whatever the offset is.
  ZwCameraSetNearClipPlane(camera, 2.0f);
  _zwFrameSyncDirty();
  // q = (-0.2, 0.1, 0); corner 0 = q + 2 * ((1, 1, 1) - q).
  ExpectNear({-0.2f + 2.0f * 1.2f, 0.1f + 2.0f * 0.9f, 2.0f}, camera->frustumCorners[0], 1e-5f, "corner 0");
  // Screen corner 0 stays at the screen's origin.
  const ZwV2d s = Screen(camera, camera->frustumCorners[0]);
  EXPECT_NEAR(0.0f, s.x, 1e-4f);
  EXPECT_NEAR(0.0f, s.y, 1e-4f);
}

TEST_P(CameraTest, ParallelSyncBuildsABoxShapedFrustum) {
  ZwCamera* camera = PlacedCamera(zwPARALLEL);
  const ZwMatrix* ltm = ZwFrameGetLTM(ZwCameraGetFrame(camera));
  const float sign[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 8; ++i) {
    // The low two bits of i choose the signs and i < 4 chooses the plane, so i = 5 gives (-0.5,
    // 0.25, 20). Unlike the perspective case, the window's size does not grow with depth.
    const ZwV3d local{sign[i & 3][0] * 0.5f, sign[i & 3][1] * 0.25f, i < 4 ? 1.0f : 20.0f};
    ExpectNear(Transform(*ltm, local), camera->frustumCorners[i], 1e-4f, "corner");
  }
  // Opposite side planes face opposite ways.
  for (int p : {2, 3}) {
    const ZwV3d& a = camera->frustumPlanes[p].plane.normal;
    const ZwV3d& b = camera->frustumPlanes[p + 2].plane.normal;
    ExpectNear({-a.x, -a.y, -a.z}, b, 1e-6f, "opposite side");
  }
  // The view matrix maps the window's corners to the screen's corners.
  const ZwV2d c0 = Screen(camera, camera->frustumCorners[0]);
  const ZwV2d c6 = Screen(camera, camera->frustumCorners[6]);
  EXPECT_NEAR(0.0f, c0.x, 1e-4f);
  EXPECT_NEAR(0.0f, c0.y, 1e-4f);
  EXPECT_NEAR(1.0f, c6.x, 1e-4f);
  EXPECT_NEAR(1.0f, c6.y, 1e-4f);
}

TEST_P(CameraTest, SphereTestsAgainstTheFrustum) {
  for (std::int32_t projection : {zwPERSPECTIVE, zwPARALLEL}) {
    ZwCamera* camera = PlacedCamera(projection);
    const ZwMatrix* ltm = ZwFrameGetLTM(ZwCameraGetFrame(camera));
    auto at = [&](float x, float y, float z) { return Transform(*ltm, {x, y, z}); };
    struct Case {
      const char* name;
      ZwV3d centre;
      float radius;
      ZwFrustumTestResult expected;
    };
    // Cases are given in camera space and turned into world space by the frame's matrix. A sphere
    // centred at 21 is 1 past the far plane at 20: radius 0.5 stays outside and radius 2 reaches
    // across. At 1.2 the centre is 0.2 inside the near plane, less than its radius. At depth 10
    // the half width is 5 in perspective and 0.5 in parallel, so x = 40 is far out in both.
    const Case cases[] = {
        {"1 beyond far, radius 0.5", at(0, 0, 21), 0.5f, zwSPHEREOUTSIDE},
        {"1 beyond far, radius 2", at(0, 0, 21), 2.0f, zwSPHEREBOUNDARY},
        {"small at the view centre", at(0, 0, 10), 0.01f, zwSPHEREINSIDE},
        {"behind the camera", at(0, 0, -3), 1.0f, zwSPHEREOUTSIDE},
        {"across the near plane", at(0, 0, 1.2f), 0.5f, zwSPHEREBOUNDARY},
        {"far out to the side", at(40, 0, 10), 1.0f, zwSPHEREOUTSIDE},
        {"above the window", at(0, 30, 10), 1.0f, zwSPHEREOUTSIDE},
    };
    for (const Case& c : cases) {
      const ZwSphere sphere{c.centre, c.radius};
      EXPECT_EQ(c.expected, ZwCameraFrustumTestSphere(camera, &sphere)) << c.name << ", projection " << projection;
    }
  }
}

TEST_P(CameraTest, UpdateBracketSynchronisesAndAsksTheDevice) {
  ZwCamera* camera = NewCamera();
  ZwFrame* frame = NewFrame();
  ZwCameraSetFrame(camera, frame);
  const ZwV3d move{0.0f, 0.0f, 4.0f};
  ZwFrameTranslate(frame, &move, zwCOMBINEREPLACE);
  // Drops the calls recorded so far, so that entry 0 below is the begin call and the size check
  // counts just what begin causes.
  Device().standardCalls.clear();

  ASSERT_EQ(camera, ZwCameraBeginUpdate(camera));
  EXPECT_EQ(camera, ZwEngineInstance->currentCamera);
  EXPECT_EQ(0u, ZwFrameDirty(frame));  // synchronised before the device is asked
  // The frame moved to z = 4 and the default near distance is 0.05, so a near corner at 4.05
  // proves that begin used the new position.
  EXPECT_NEAR(4.05f, camera->frustumCorners[0].z, 1e-5f);
  ASSERT_EQ(1u, Device().standardCalls.size());
  // Copied by value, since later device calls append to the vector and could move its elements.
  const StandardCall begin = Device().standardCalls[0];
  EXPECT_EQ(zwSTANDARDCAMERABEGINUPDATE, begin.slot);
  EXPECT_EQ(nullptr, begin.out);
  EXPECT_EQ(camera, begin.inOut);
  EXPECT_EQ(0, begin.number);

  ASSERT_EQ(camera, ZwCameraEndUpdate(camera));
  EXPECT_EQ(nullptr, ZwEngineInstance->currentCamera);
  const StandardCall end = Device().standardCalls.back();
  EXPECT_EQ(zwSTANDARDCAMERAENDUPDATE, end.slot);
  EXPECT_EQ(nullptr, end.out);
  EXPECT_EQ(camera, end.inOut);

  // Refusals: begin gives null; a refused end keeps the camera current.
  Device().failStandard.insert(zwSTANDARDCAMERABEGINUPDATE);
  EXPECT_EQ(nullptr, ZwCameraBeginUpdate(camera));
  // The assignment replaces the whole set, so the begin slot is no longer refused and just the end
  // slot is.
  Device().failStandard = {zwSTANDARDCAMERAENDUPDATE};
  // Set by hand, because the begin before it was refused and the check needs a known current
  // camera.
  ZwEngineInstance->currentCamera = camera;
  EXPECT_EQ(nullptr, ZwCameraEndUpdate(camera));
  EXPECT_EQ(camera, ZwEngineInstance->currentCamera);
  Device().failStandard.clear();
  // Once the device accepts again, the same end succeeds; the refusal left a state from which it
  // can be retried.
  EXPECT_EQ(camera, ZwCameraEndUpdate(camera));
}

// A plug-in that wraps the camera's callbacks, as the world extension does.
ZwCameraBeginUpdateFunc savedBegin = nullptr;
int wrappedBegins = 0;
// The wrapper has to pass the call on to the saved callback, which is what reaches the device; its
// result becomes the result of ZwCameraBeginUpdate.
ZwCamera* WrappedBegin(ZwCamera* camera) {
  ++wrappedBegins;
  return savedBegin(camera);
}

TEST_P(CameraTest, BeginAndEndCallTheCameraCallbacks) {
  ZwCamera* camera = NewCamera();
  // Saved before the field is overwritten; in the other order the wrapper would call itself
  // without end.
  savedBegin = camera->beginUpdate;
  camera->beginUpdate = &WrappedBegin;
  wrappedBegins = 0;
  EXPECT_EQ(camera, ZwCameraBeginUpdate(camera));
  EXPECT_EQ(1, wrappedBegins);
  EXPECT_EQ(1, CallsOf(zwSTANDARDCAMERABEGINUPDATE));
  EXPECT_EQ(camera, ZwCameraEndUpdate(camera));
}

TEST_P(CameraTest, ClearAndShowGoThroughTheDevice) {
  ZwCamera* camera = NewCamera();
  ZwRGBA colour{10, 20, 30, 255};
  Device().standardCalls.clear();
  EXPECT_EQ(camera, ZwCameraClear(camera, &colour, 7));
  const StandardCall clear = Device().standardCalls.back();
  EXPECT_EQ(zwSTANDARDCAMERACLEAR, clear.slot);
  // For a clear, the camera travels in out, the colour's address in inOut and the flags in number,
  // all unchanged.
  EXPECT_EQ(camera, clear.out);
  EXPECT_EQ(&colour, clear.inOut);
  EXPECT_EQ(7, clear.number);
  Device().failStandard.insert(zwSTANDARDCAMERACLEAR);
  EXPECT_EQ(nullptr, ZwCameraClear(camera, &colour, 7));

  // Without a frame buffer there is nothing to show.
  Device().standardCalls.clear();
  EXPECT_EQ(nullptr, ZwCameraShowRaster(camera, nullptr, 1));
  // The null result must come before the device is asked, not from a device refusal.
  EXPECT_EQ(0, CallsOf(zwSTANDARDRASTERSHOWRASTER));

  ZwRaster* raster = ZwRasterCreate(64, 48, 32, TestRasterFlags(2, 0));
  ASSERT_NE(nullptr, raster);
  ZwCameraSetRaster(camera, raster);
  int device = 0;
  EXPECT_EQ(camera, ZwCameraShowRaster(camera, &device, 1));
  const StandardCall show = Device().standardCalls.back();
  EXPECT_EQ(zwSTANDARDRASTERSHOWRASTER, show.slot);
  // The show call is made on the camera's raster, so out holds the raster, while the function
  // still returns the camera.
  EXPECT_EQ(raster, show.out);
  EXPECT_EQ(&device, show.inOut);
  EXPECT_EQ(1, show.number);
  Device().failStandard.insert(zwSTANDARDRASTERSHOWRASTER);
  EXPECT_EQ(nullptr, ZwCameraShowRaster(camera, &device, 1));
  ZwRasterDestroy(raster);
}

TEST_P(CameraTest, TwoDSetUpReadsTheCurrentCameraFrameBuffer) {
  ZwCamera* camera = NewCamera();
  ZwRaster* raster = ZwRasterCreate(0, 0, 32, TestRasterFlags(2, 0) | zwRASTERDONTALLOCATE);
  raster->nOffsetX = 8;
  raster->nOffsetY = 3;
  ZwCameraSetRaster(camera, raster);
  // The set-up reads the current camera, so it has to run between begin and end.
  ASSERT_EQ(camera, ZwCameraBeginUpdate(camera));
  _zw2DRenderPrimitiveInit();
  // The translation is the raster's offset plus one half: 8 becomes 8.5 and 3 becomes 3.5.
  EXPECT_FLOAT_EQ(8.5f, _zw2DRenderState.posMatrix[0][3]);
  EXPECT_FLOAT_EQ(3.5f, _zw2DRenderState.posMatrix[1][3]);
  ZwCameraEndUpdate(camera);
  ZwRasterDestroy(raster);
}

TEST_P(CameraTest, DestroyRunsPluginDestructorsAndLeavesTheFrame) {
  pluginConstructorFails = true;  // a failing constructor does not fail the creation
  // Created directly and not through NewCamera, because the test destroys it and TearDown must not
  // do so again.
  ZwCamera* camera = ZwCameraCreate();
  ASSERT_NE(nullptr, camera);
  pluginConstructorFails = false;
  ZwFrame* frame = NewFrame();
  ZwCameraSetFrame(camera, frame);
  ASSERT_FALSE(ZwLinkListEmpty(&frame->objectList));
  // Made current by hand to show that destroying the current camera also clears the engine's
  // pointer to it.
  ZwEngineInstance->currentCamera = camera;

  EXPECT_EQ(1, ZwCameraDestroy(camera));
  // The destructor runs once although the constructor returned null, so a plug-in's destructor
  // must cope with data whose construction failed.
  EXPECT_EQ((std::vector<std::string>{"construct", "destruct"}), pluginCalls);
  EXPECT_TRUE(ZwLinkListEmpty(&frame->objectList));
  EXPECT_EQ(nullptr, ZwEngineInstance->currentCamera);
  _zwFrameSyncDirty();  // the frame no longer reaches the camera

  // A camera whose frame went first is destroyed safely.
  ZwCamera* second = ZwCameraCreate();
  // The frame is made directly, as it is destroyed here. Its destruction detaches the camera,
  // whose frame then reads as null.
  ZwFrame* gone = ZwFrameCreate();
  ZwCameraSetFrame(second, gone);
  ZwFrameDestroy(gone);
  EXPECT_EQ(nullptr, ZwCameraGetFrame(second));
  EXPECT_EQ(1, ZwCameraDestroy(second));
}

TEST_P(CameraTest, SyncWithoutAFrameLeavesTheCamera) {
  ZwCamera* camera = NewCamera();
  // A copy of one corner as creation left it; sync without a frame must still return the camera
  // but must not recompute the corner.
  const ZwV3d before = camera->frustumCorners[5];
  EXPECT_EQ(camera, ZwCameraSync(camera));
  ExpectNear(before, camera->frustumCorners[5], 0.0f, "corner");
}

// Runs on the base fixture, where the engine has not been opened by CameraTest's SetUp. Null
// callbacks are accepted, stream registration returns the same offset as the data registration,
// and an unknown id gives -1.
TEST_F(EngineInitTest, CameraPluginsRegisterBeforeOpenAndAreFoundById) {
  const std::int32_t offset = ZwCameraRegisterPlugin(8, 0x7F06, nullptr, nullptr, nullptr);
  ASSERT_GE(offset, static_cast<std::int32_t>(sizeof(ZwCamera)));
  EXPECT_EQ(offset, ZwCameraGetPluginOffset(0x7F06));
  EXPECT_EQ(offset, ZwCameraRegisterPluginStream(0x7F06, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, ZwCameraGetPluginOffset(0x7F07));
  EXPECT_EQ(nullptr, ZwCameraCreate());  // the module is not open yet
}

}  // namespace
}  // namespace enginetest

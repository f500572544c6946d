// The render poll over real engine cameras on the engine's test device: the
// order of its messages and device calls, the draw list of a camera, the
// counters, the disabled and camera-less frames, the frame-time cap under the
// virtual clock, and the swap critical section.
#include "framework/core/render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../engine/core/engine_fixture.h"
#include "console/host.h"
#include "console/os.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/time_slicer.h"

namespace {

namespace Render = PXD::MainLoop::Render;
using enginetest::Device;

// The slicer client, the home menu hook and the draw elements are plain functions with no fixture
// to write to, so they log through this pointer. SetUp aims it at the fixture's list, and it has
// to be set before a poll runs.
std::vector<std::string>* g_heard = nullptr;

// Logs the poll's five messages in the order they arrive, into the same list as the draw
// callbacks, so a single comparison checks how messages and drawing interleave.
class RenderListener : public PXD::CEventHandler {
 public:
  RenderListener() {
    for (PXD::CEventId* id : Ids()) LinkMsg(*id);
  }
  ~RenderListener() override {
    for (PXD::CEventId* id : Ids()) UnLinkMsg(*id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    // Runs parallel to Ids(): entry i names message i, so the two must be changed together.
    static const char* const kNames[] = {"PreRender", "CameraSelected", "DoRender", "DoRenderFullScreen",
                                         "PreShowRaster"};
    for (std::size_t i = 0; i < Ids().size(); ++i) {
      if (!msg.IsMsg(*Ids()[i])) continue;
      std::string entry = kNames[i];
      // Messages after PreRender carry a camera. Null is tested first, so a listener without a
      // camera logs ":null" and not ":main".
      if (i > 0) entry += msg.pData == nullptr ? ":null" : msg.pData == camera ? ":main" : ":other";
      // The suffix needs an open effects frame that is also cinematic. It shows that the poll
      // opens the effects frame before it sends PreRender.
      if (i == 0) entry += TULM::Fulgor::SFX_IsInFrame() && TULM::Fulgor::SFX_IsCinematicFrame() ? ":cine" : "";
      g_heard->push_back(entry);
      if (i == 4) showTick = OSGetTick();
    }
  }
  static std::vector<PXD::CEventId*> Ids() {
    return {&PXD::iMsgPreRender, &PXD::iMsgCameraSelected, &PXD::iMsgDoRender, &PXD::iMsgDoRenderFullScreen,
            &PXD::iMsgPreShowRaster};
  }
  ZwCamera* camera = nullptr;
  std::uint32_t showTick = 0;
};

unsigned int s_sliced = 0;
unsigned int SlicedClient(unsigned int) {
  ++s_sliced;
  g_heard->push_back("slice");
  return 0;
}
int s_homeDraws = 0;
void HomeDraw() {
  ++s_homeDraws;
  g_heard->push_back("home");
}
// Logs the string it was added with, so the list shows which layer was drawn and when.
int Element(void* data) {
  g_heard->push_back(static_cast<const char*>(data));
  return 1;
}

class RenderTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    // The clock moves only when told to or when something waits on it, which makes the timing
    // checks exact. It is set first because the tests count from tick 5000.
    console::host::SetClockMode(console::host::ClockMode::Virtual, 5000);
    enginetest::ShutDownEngine();  // an engine other tests of this program left up
    EngineInitTest::SetUp();
    ASSERT_EQ(TULM::ZpDisplayListPluginAttach(), 1);
    ZwEngineOpenParams params{&displayId};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    msgtest::OpenRegistry();
    // The render state is static and outlives a test. Closing before opening gives each test a
    // fresh frame count.
    Render::Close();
    Render::Open();
    // The frame-time cap works only while logic is enabled, so the tests start with it on.
    PXD::MainLoop::Logic::SetEnabled(1);
    g_heard = &heard;
    // Render::Poll is never handed the slicer. Constructing it is enough for the poll to run its
    // clients and use its vertical-blank time.
    slicer = new TULM::Framework::TimeSlicer(2);
    slicer->RegisterClient(TULM::Framework::TimeSlicer::Callback(&SlicedClient), "test", 0, 1);
    s_sliced = 0;
    s_homeDraws = 0;
    Render::SetHomeMenuDrawHook(&HomeDraw);
  }
  void TearDown() override {
    // The hook and the listener go before the engine does, so that nothing can call into a fixture
    // that is being taken down.
    Render::SetHomeMenuDrawHook(nullptr);
    delete listener;
    delete slicer;
    // Tests without a main camera leave this null, and then no list, frame or raster was made
    // either.
    if (camera != nullptr) {
      // The frame is fetched before it is detached, since the camera no longer knows it afterwards
      // and it has to be destroyed separately.
      ZwFrame* frame = ZwCameraGetFrame(camera);
      TULM::ZpDisplayListClear(list);
      TULM::ZpDisplayListDestroy(list);
      ZwCameraSetFrame(camera, nullptr);
      ZwCameraDestroy(camera);
      if (frame != nullptr) ZwFrameDestroy(frame);
      if (raster != nullptr) ZwRasterDestroy(raster);
    }
    Render::Close();
    PXD::MainLoop::Logic::Close();
    g_heard = nullptr;
    EngineInitTest::TearDown();
    // Other tests in the same program expect a running clock.
    console::host::SetClockMode(console::host::ClockMode::Real);
  }
  // The main camera: a frame moved off the origin, a raster and a draw list.
  void MakeMainCamera() {
    camera = ZwCameraCreate();
    ASSERT_NE(camera, nullptr);
    ZwFrame* frame = ZwFrameCreate();
    ZwMatrix m;
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    // Any position off the origin would do. The z of 5 is looked for later in the saved view
    // matrix.
    m.pos = {3, 4, 5};
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZwCameraSetFrame(camera, frame);
    raster = ZwRasterCreate(64, 48, 0, enginetest::TestRasterFlags(2, 0));
    ZwCameraSetRaster(camera, raster);
    list = TULM::ZpShaderCreateDisplayList();
    ASSERT_TRUE(TULM::ZpDisplayListSetCameraDisplayList(camera, list));
    Render::SetCamera(camera);
    listener = new RenderListener;
    listener->camera = camera;
  }
  // Reduces the device log to camera begin, end and clear and the raster show, so unrelated device
  // calls do not upset the comparison.
  std::vector<std::int32_t> Slots() const {
    std::vector<std::int32_t> slots;
    for (const enginetest::StandardCall& c : Device().standardCalls) {
      if (c.slot == zwSTANDARDCAMERABEGINUPDATE || c.slot == zwSTANDARDCAMERAENDUPDATE ||
          c.slot == zwSTANDARDCAMERACLEAR || c.slot == zwSTANDARDRASTERSHOWRASTER)
        slots.push_back(c.slot);
    }
    return slots;
  }

  int displayId = 0;
  std::vector<std::string> heard;
  TULM::Framework::TimeSlicer* slicer = nullptr;
  RenderListener* listener = nullptr;
  ZwCamera* camera = nullptr;
  ZwRaster* raster = nullptr;
  TULM::ZpDisplayList* list = nullptr;
};

// Layer 5 is added before layer 16 but drawn after it, so the poll's own layer order decides and
// not the order of adding. The layers run after the DoRender message and before the full-screen
// pass.
TEST_F(RenderTest, AFrameWithAMainCameraDrawsItsListAndShowsItsRaster) {
  MakeMainCamera();
  char sky[] = "l16", opaque[] = "l5", late[] = "l17";
  TULM::ZpDisplayListAddElement(list, opaque, Element, nullptr, 5, 0);
  TULM::ZpDisplayListAddElement(list, sky, Element, nullptr, 16, 0);
  TULM::ZpDisplayListAddElement(list, late, Element, nullptr, 17, 0);  // layer 17 is never executed here
  TULM::Mesh::s_FrameCounter = 0xFFFF;
  // Setup may already have made device calls, and only those of the poll should count.
  Device().standardCalls.clear();

  Render::Poll(true);

  EXPECT_EQ(heard, (std::vector<std::string>{"PreRender:cine", "DoRender:main", "l16", "l5", "DoRenderFullScreen:main",
                                             "PreShowRaster:main", "slice", "home"}));
  EXPECT_EQ(Render::GetFrameCount(), 1u);
  EXPECT_EQ(TULM::Mesh::s_FrameCounter, 0u);  // 16 bits, wrapped
  EXPECT_FALSE(TULM::Fulgor::SFX_IsInFrame());
  // Cleared once (no zone world), two camera passes, one show.
  EXPECT_EQ(Slots(), (std::vector<std::int32_t>{21, 1, 10, 1, 10, 20}));
  // Layer 17 was not drawn, yet it is emptied with the rest, so elements do not pile up from frame
  // to frame.
  for (unsigned int layer = 0; layer < 18; ++layer) EXPECT_EQ(list->m_pLayers[layer].m_SortedElements.Size(), 0u);
  // Emptying the layers removes the elements but keeps the callbacks installed on them.
  EXPECT_NE(list->m_pLayers[0].m_pPreExecuteCallback[0], nullptr);
  EXPECT_NE(list->m_pLayers[0].m_pPostExecuteCallback[0], nullptr);
  // The camera's frame is not the identity: its view is kept.
  EXPECT_FLOAT_EQ(Render::lastFrameScreenToWorld.pos.z, 5.0f);
  EXPECT_FLOAT_EQ(Render::lastFrameFrustum[4].x, ZwCameraGetFrustumCorners(camera)[4].x);
  // The frame lasted its two fields: shown no earlier than 33.37 ms after the
  // vertical-blank start, well before the next millisecond; the show restamps it.
  const std::uint32_t start = 5000;
  // A field is about 1013513 ticks, so two make 2027027, and a millisecond is 60750. Subtracting
  // the start as unsigned values gives the elapsed ticks even if the counter wraps.
  EXPECT_GE(slicer->GetVBlankStartTick() - start, 2027027u);
  EXPECT_LT(slicer->GetVBlankStartTick() - start, 2027027u + 60750u);
  EXPECT_EQ(s_sliced, 1u);
}

// The frame still counts and still sends PreRender, but nothing is drawn or shown. The
// vertical-blank time is stamped by a show, so it keeps its old value, and the home menu hook is
// not called.
TEST_F(RenderTest, WithoutAMainCameraOnlyThePreShowMessageAndTheSlicingRemain) {
  listener = new RenderListener;
  Device().standardCalls.clear();
  const std::uint32_t startTick = slicer->GetVBlankStartTick();
  Render::Poll(false);
  EXPECT_EQ(heard, (std::vector<std::string>{"PreRender", "PreShowRaster:null", "slice"}));
  EXPECT_TRUE(Slots().empty());
  EXPECT_EQ(s_homeDraws, 0);
  EXPECT_EQ(slicer->GetVBlankStartTick(), startTick);  // nothing was shown
  EXPECT_EQ(Render::GetFrameCount(), 1u);
}

TEST_F(RenderTest, ADisabledPollOnlySlicesAndStampsTheVerticalBlank) {
  MakeMainCamera();
  Render::SetEnabled(0);
  EXPECT_FALSE(Render::IsEnabled());
  // Moves the clock off the slicer's earlier stamp, so the check at the end can tell a new stamp
  // from the old one.
  console::host::AdvanceClock(1000);
  Device().standardCalls.clear();
  Render::Poll(false);
  EXPECT_EQ(heard, std::vector<std::string>{"slice"});
  EXPECT_TRUE(Slots().empty());
  // A disabled poll is no frame: the camera is set, yet no message goes out and the count stays at
  // zero.
  EXPECT_EQ(Render::GetFrameCount(), 0u);
  EXPECT_EQ(slicer->GetVBlankStartTick(), OSGetTick());
}

TEST_F(RenderTest, TheCapWaitsOnlyWhileLogicIsEnabled) {
  MakeMainCamera();
  PXD::MainLoop::Logic::SetEnabled(0);
  const std::uint32_t before = OSGetTick();
  Render::Poll(false);
  // With logic off the poll returns within a millisecond, where the cap would have held it for two
  // fields.
  EXPECT_LT(OSGetTick() - before, 60750u);
  // A frame that already overran its budget is not held further.
  PXD::MainLoop::Logic::SetEnabled(1);
  // The first poll's show restarted the frame time. Three fields are 3040539 ticks, past the
  // budget of 2027027, so the next poll has nothing left to wait for and the clock must not move
  // at all.
  console::host::AdvanceClock(3 * 1013513u);
  const std::uint32_t late = OSGetTick();
  Render::Poll(false);
  EXPECT_EQ(OSGetTick(), late);
}

// The same thread enters twice, which would hang on a plain mutex. The count has to return to 0,
// so each enter needs its own leave.
TEST_F(RenderTest, TheSwapCriticalSectionIsRecursive) {
  Render::EnterSwapCriticalSection();
  Render::EnterSwapCriticalSection();
  EXPECT_EQ(Render::g_swapMutex.GetLockCount(), 2);
  Render::LeaveSwapCriticalSection();
  Render::LeaveSwapCriticalSection();
  EXPECT_EQ(Render::g_swapMutex.GetLockCount(), 0);
}

}  // namespace

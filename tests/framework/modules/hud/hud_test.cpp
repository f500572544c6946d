// HUD trees built from writer-made resources: layouts, registration, tree
// order, refused resources, transitions, and the rectangles elements draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_im2d.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/toolkits/font_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "engine/core/texture.h"
#include "writers/ffn_writer.h"
#include "writers/hud_writer.h"

namespace {

using namespace TULM::Modules::HUD;
namespace W = quillmoor::writers;

// One 2-D primitive the elements handed to the device.
struct Drawn {
  std::int32_t type;
  std::vector<ZwIm2DVertex> v;
  // The raster in force when the primitive was drawn, copied from g_raster.
  std::intptr_t raster;
};
// The device's entries are plain function pointers with no user argument, so what they catch goes
// into globals. Render empties this list before each walk.
std::vector<Drawn> g_drawn;
std::intptr_t g_raster = 0;

// Copies the vertices, since the pointer need only be good for the length of the call. Returning 1
// reports success.
std::int32_t CapturePrimitive(std::int32_t type, ZwIm2DVertex* v, std::int32_t n) {
  g_drawn.push_back({type, std::vector<ZwIm2DVertex>(v, v + n), g_raster});
  return 1;
}
// Only state 1 is remembered, as the raster for the primitives that follow; other states are
// accepted and dropped.
std::int32_t CaptureState(std::int32_t state, void* value) {
  if (state == 1) g_raster = reinterpret_cast<std::intptr_t>(value);
  return 1;
}
// Answers zero for any state asked. It writes a full pointer-sized value, so the caller's variable
// must be at least that wide.
std::int32_t ReadState(std::int32_t, void* value) {
  *static_cast<std::intptr_t*>(value) = 0;
  return 1;
}

// Replaces the engine instance with a zeroed one whose 2-D device calls are the three capture
// functions, so elements draw into g_drawn. Anything else an element called on that device would
// be a null function pointer; a test that reaches further has to fill in more entries first.
class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static that outlives the test, so it is reset here and again in TearDown.
    HUDResourceManager::s_useHiDefWideScreen = false;
    manager_ = new HUDManager;
    resources_ = new HUDResourceManager(nullptr);
    saved_ = ZwEngineInstance;
    engine_ = {};
    engine_.device.drawPrimitive2D = &CapturePrimitive;
    engine_.device.setRenderState = &CaptureState;
    engine_.device.getRenderState = &ReadState;
    ZwEngineInstance = &engine_;
    // Element coordinates are fractions of the camera's raster, which is where the factors 640 and
    // 480 in the expected pixels come from.
    raster_.width = 640;
    raster_.height = 480;
    camera_.frameBuffer = &raster_;
    manager_->SetCurrentCamera(&camera_);
    g_drawn.clear();
    // The clock is set by hand: every test starts at 1000 ms, and transitions are measured from
    // there.
    TULM::Time::g_elapsedTimeMSec = 1000;
  }
  // Trees are freed first, while both managers and the replacement engine still stand; only then
  // is the real engine instance put back.
  void TearDown() override {
    for (HudResourceData* t : trees_) resources_->FreeTree(t);
    ZwEngineInstance = saved_;
    delete resources_;
    delete manager_;
    HUDResourceManager::s_useHiDefWideScreen = false;
  }
  // The bytes are copied into images_ and stay for the whole test. Growing the outer vector moves
  // the inner ones without moving their buffers, so earlier trees' bytes keep their address. A
  // refused resource returns null and is not listed for freeing.
  HudResourceData* Load(const std::vector<std::uint8_t>& bytes) {
    images_.push_back(bytes);
    HudResourceData* t = resources_->BuildTree(images_.back().data(), images_.back().size(), 7);
    if (t != nullptr) trees_.push_back(t);
    return t;
  }
  static std::vector<std::uint8_t> One(const W::HudElementDesc& root) { return W::WriteHud({{}, root}); }
  // Takes the tree off the list so that TearDown does not free it a second time. It must be a tree
  // Load returned and still on the list, since erasing the end iterator is undefined.
  void Unload(HudResourceData* t) {
    resources_->FreeTree(t);
    trees_.erase(std::find(trees_.begin(), trees_.end(), t));
  }
  // Follows siblings only, so it lists one level of the tree; an unnamed element shows as an empty
  // string.
  std::vector<std::string> WalkNames(const HUDElement* e) {
    std::vector<std::string> names;
    for (; e != nullptr; e = e->m_sibling) names.push_back(e->m_name ? e->m_name : "");
    return names;
  }
  // Needs a root, so a tree must be loaded. The list is cleared first, so counts in the tests are
  // for a single frame.
  void Render() {
    g_drawn.clear();
    manager_->GetRoot()->RenderWalk({0.0f, 0.0f}, 0);
  }

  HUDManager* manager_ = nullptr;
  HUDResourceManager* resources_ = nullptr;
  ZwGlobals* saved_ = nullptr;
  ZwGlobals engine_{};
  ZwRaster raster_{};
  ZwCamera camera_{};
  std::vector<std::vector<std::uint8_t>> images_;
  std::vector<HudResourceData*> trees_;
};

W::HudRgba kRed{255, 0, 0, 255};

TEST_F(HudTest, ChildrenAreLinkedFirstThenNewestAndNamesRegister) {
  auto root = W::HudGroup("root", {W::HudRect("c1", 0, 0, 0.1f, 0.1f, kRed), W::HudRect("c2", 0, 0, 0.1f, 0.1f, kRed),
                                   W::HudText("c3", 0, 0, "hi", 1)});
  ASSERT_NE(nullptr, Load(One(root)));
  HUDElement* r = manager_->GetRoot();
  ASSERT_NE(nullptr, r);
  // The first child becomes m_child and each later one is linked in directly behind it: c1, then
  // c1 c2, then c1 c3 c2. Drawing follows this order, not the order in the resource.
  EXPECT_EQ((std::vector<std::string>{"c1", "c3", "c2"}), WalkNames(r->m_child));
  // Typed lookups answer only elements of their class.
  EXPECT_EQ(r, HUDElement::FindElement("root"));
  EXPECT_NE(nullptr, HUDRectElement::FindElement("c1"));
  // The name c3 is registered, but for a text element, so the lookup by rectangle class answers
  // null and not a wrongly typed pointer.
  EXPECT_EQ(nullptr, HUDRectElement::FindElement("c3"));
  EXPECT_EQ(nullptr, HUDMeterElement::FindElement("c1"));
  EXPECT_EQ(nullptr, HUDElement::FindElement("C1"));  // names are case-sensitive
  EXPECT_EQ(r->m_child, manager_->FindElement(HudNameKey("c1"), 0));
  // A hidden HUD keeps its names.
  manager_->Hide();
  EXPECT_NE(nullptr, HUDElement::FindElement("c2"));
  manager_->Show();
}

// The two rectangles differ only in x, which tells which of them the name leads to.
TEST_F(HudTest, FirstElementRegisteredKeepsADuplicateNameAndUnnamedOnesRegisterNothing) {
  auto a = W::HudRect("same", 0.1f, 0, 0.1f, 0.1f, kRed);
  auto b = W::HudRect("same", 0.2f, 0, 0.1f, 0.1f, kRed);
  W::HudElementDesc unnamed = W::HudRect("x", 0, 0, 0, 0, kRed);
  // A missing name, not an empty one. The tree must still load with it.
  unnamed.name.reset();
  ASSERT_NE(nullptr, Load(One(W::HudGroup("root", {a, b, unnamed}))));
  auto* found = HUDRectElement::FindElement("same");
  ASSERT_NE(nullptr, found);
  // a is registered first: the walk is the child, then its siblings.
  EXPECT_FLOAT_EQ(0.1f, found->m_position.x);
}

TEST_F(HudTest, ViewportMapsAreSeparate) {
  auto a = W::HudRect("p2", 0, 0, 0.1f, 0.1f, kRed);
  // Names are filed per viewport: this one is found in map 2 and is absent from map 0.
  a.viewport = 2;
  ASSERT_NE(nullptr, Load(One(W::HudGroup("root", {a}))));
  EXPECT_EQ(nullptr, manager_->FindElement("p2", 0));
  EXPECT_NE(nullptr, manager_->FindElement("p2", 2));
}

// A wide-screen setting with a resource that has one layout falls back to that layout, where a
// refusal would leave the screen without a HUD.
TEST_F(HudTest, LayoutFollowsTheWideScreenSettingOnlyWhenTheResourceHasTwo) {
  W::HudLayoutDesc standard{{}, W::HudGroup("standard")};
  W::HudLayoutDesc wide{{}, W::HudGroup("wide")};
  struct Case {
    bool widescreen;
    bool twoLayouts;
    const char* root;
  };
  const Case cases[] = {{false, true, "standard"}, {true, true, "wide"}, {true, false, "standard"},
                        {false, false, "standard"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // Set before loading, because the layout is picked while the tree is built.
    HUDResourceManager::s_useHiDefWideScreen = c.widescreen;
    HudResourceData* t = Load(W::WriteHud(standard, c.twoLayouts ? &wide : nullptr));
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ(c.root, manager_->GetRoot()->m_name);
    Unload(t);
  }
  // The flag start-up sets on the manager is the same one.
  HUDManager::s_useHiDefWideScreen = true;
  EXPECT_TRUE(HUDResourceManager::s_useHiDefWideScreen);
}

TEST_F(HudTest, ColourTableSetsKnownColoursAndSkipsUnknownNames) {
  using TULM::Framework::Text::Color;
  using TULM::Framework::TextColorMap;
  // The colour map belongs to the process, so the old value is saved and put back for later tests.
  std::uint8_t before[4];
  TextColorMap::GetValue(TULM::Framework::Text::CUSTOM1, before);
  W::HudLayoutDesc layout{{{"CUSTOM1", {1, 2, 3, 4}}, {"NOT_A_COLOUR", {9, 9, 9, 9}}}, W::HudGroup("root")};
  // The unknown name in the table must not refuse the resource: its entry is passed over and the
  // rest still loads.
  ASSERT_NE(nullptr, Load(W::WriteHud(layout)));
  std::uint8_t c[4];
  TextColorMap::GetValue(TULM::Framework::Text::CUSTOM1, c);
  EXPECT_EQ(0, std::memcmp(c, "\x01\x02\x03\x04", 4));
  TextColorMap::SetValue(TULM::Framework::Text::CUSTOM1, before);
}

// The latest tree loaded supplies the root. Freeing an older tree must leave that root alone, and
// freeing the newest leaves no root at all, even if another tree were still loaded before it.
TEST_F(HudTest, SecondHudReplacesTheRootAndUnloadingTheFirstKeepsIt) {
  HudResourceData* first = Load(One(W::HudGroup("first")));
  HudResourceData* second = Load(One(W::HudGroup("second")));
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_STREQ("second", manager_->GetRoot()->m_name);
  Unload(first);
  ASSERT_NE(nullptr, manager_->GetRoot());
  EXPECT_STREQ("second", manager_->GetRoot()->m_name);
  EXPECT_EQ(nullptr, HUDElement::FindElement("first"));
  EXPECT_NE(nullptr, HUDElement::FindElement("second"));
  Unload(second);
  EXPECT_EQ(nullptr, manager_->GetRoot());
}

// Cuts the resource at each length from 0 to one byte short. The tree mixes a text box, a stack
// meter and a transition so that the cuts fall inside different kinds of record, and a refusal has
// to leave neither a root nor a registered name behind.
TEST_F(HudTest, EveryTruncationOfAResourceIsRefusedWhole) {
  W::HudElementDesc box;
  box.kind = KIND_SCALETEXTBOX;
  box.name.emplace("box");
  box.text = "text";
  auto stack = W::HudMeter("stack", 0, 0, 0.1f, 0.1f, 0, 3, 2, kRed);
  stack.kind = KIND_STACKMETER;
  W::HudElementDesc withTransition = W::HudRect("t", 0, 0, 1, 1, kRed);
  withTransition.transition = W::HudTransitionDesc{};
  const auto bytes = W::WriteHud({{{"RED", {1, 2, 3, 4}}}, W::HudGroup("root", {box, stack, withTransition})});
  // The layout's colour table sets the process's RED: put it back after.
  std::uint8_t red[4];
  TULM::Framework::TextColorMap::GetValue(TULM::Framework::Text::RED, red);
  // The uncut bytes must load first; otherwise every refusal below could have some other cause
  // than the cut.
  ASSERT_NE(nullptr, Load(bytes));
  Unload(trees_.back());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    // Fatal assertions, so the first length that goes wrong ends the loop and is reported by its
    // number. At n = 0 the loader gets a size of zero and possibly a null pointer.
    ASSERT_EQ(nullptr, Load(cut)) << n;
    ASSERT_EQ(nullptr, manager_->GetRoot()) << n;
    ASSERT_EQ(nullptr, HUDElement::FindElement("root")) << n;
  }
  TULM::Framework::TextColorMap::SetValue(TULM::Framework::Text::RED, red);
}

// One bad record anywhere undoes the whole tree. In the unknown-kind case the valid "good" comes
// before the bad sibling, so its name would stay registered if the elements already built were not
// taken back.
TEST_F(HudTest, BadRecordsRefuseTheWholeTree) {
  auto good = W::HudRect("good", 0, 0, 1, 1, kRed);
  W::HudElementDesc unknown;
  unknown.kind = 0x40000;
  unknown.name = "unknown";
  // The record has a size of its own, so it is the kind that gets refused, not a missing body.
  unknown.imageSize = 40;
  W::HudElementDesc badViewport = W::HudRect("vp", 0, 0, 1, 1, kRed);
  badViewport.viewport = 4;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> badWords = One(W::HudGroup("root"));
  badWords[1] = 0x21;
  std::vector<std::uint8_t> wideOutside = One(W::HudGroup("root"));
  wideOutside[7] = 0xF0;
  std::vector<std::uint8_t> deep;
  {
    W::HudElementDesc e = W::HudGroup("leaf");
    // Wraps the leaf kMaxHudTreeDepth + 2 times, making kMaxHudTreeDepth + 3 levels with the leaf.
    for (int i = 0; i < kMaxHudTreeDepth + 2; ++i) e = W::HudGroup("n", {e});
    deep = One(e);
  }
  const Case cases[] = {
      {"identification words", badWords},
      {"unknown child kind", One(W::HudGroup("root", {good, unknown}))},
      {"viewport past the maps", One(W::HudGroup("root", {badViewport}))},
      {"wide layout outside the resource", wideOutside},
      {"nesting too deep", deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nullptr, Load(c.bytes));
    EXPECT_EQ(nullptr, manager_->GetRoot());
    EXPECT_EQ(nullptr, HUDElement::FindElement("good"));
  }
}

TEST_F(HudTest, StringsMustEndInsideTheirBytes) {
  std::vector<std::uint8_t> bytes = One(W::HudGroup("abc"));
  // Name "abc": L = 4, P = 0 right after the transition flag of the root.
  const std::size_t name = 8 + 4 + 4 + 40 + 4;
  // The sum is 60, the four-byte length follows, so the characters start at 64 and the closing
  // zero of "abc" is at 67. Checking for the zero first catches a change in the record layout,
  // which would otherwise have the next line damage some other field.
  ASSERT_EQ(0, bytes[name + 4 + 3]);
  bytes[name + 4 + 3] = 'd';
  EXPECT_EQ(nullptr, Load(bytes));
}

// --- transitions ---

W::HudElementDesc Faded(float k, float l, std::uint32_t flags) {
  W::HudElementDesc e = W::HudRect("faded", 0.5f, 0.5f, 0.2f, 0.2f, {255, 255, 255, 200});
  e.flags = flags;
  W::HudTransitionDesc t;
  t.speedPercent = k;
  t.speedLinear = l;
  t.offsetStart = {0.25f, 0.0f};
  t.scaleStart = 0.5f;
  t.scaleCenter = {0.0f, 0.0f};
  e.transition = t;
  return e;
}

// The first two bits select what the transition changes; 0x100 makes showing and hiding run it.
// WithoutTransitionOnVisibilityShowAndHideAreInstant leaves that last bit out.
constexpr std::uint32_t kFadeMoveOnVisibility = 0x20 | 0x40 | 0x100;

TEST_F(HudTest, TransitionInEasesAlphaOffsetAndScale) {
  ASSERT_NE(nullptr, Load(One(Faded(2.0f, 0.0f, kFadeMoveOnVisibility))));
  HUDElement* e = manager_->GetRoot();
  // Makes the element visible at once but holds back its drawing until Update has worked out the
  // first transition values; otherwise one frame would flash at full strength.
  e->SetFlagTransition(ELEMENT_FLAG_VISIBLE);
  EXPECT_TRUE(e->IsVisible());
  EXPECT_NE(0u, e->m_flags & ELEMENT_FLAG_SKIP_RENDER);
  Render();
  EXPECT_TRUE(g_drawn.empty());  // skipped until the next update
  struct Step {
    std::uint32_t ms;
  };
  const Step steps[] = {{0}, {250}, {500}, {1000}, {3000}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    // Absolute times, counted from the 1000 ms at which the element was shown, so each step stands
    // alone and does not depend on the one before.
    TULM::Time::g_elapsedTimeMSec = 1000 + s.ms;
    manager_->Update();
    const float c = s.ms / 1000.0f;
    // The part still to go shrinks as e^(-2t). At 250 ms the point is 1 - e^(-0.5) = 0.393, the
    // scale 0.697 and the alpha 200 * 0.393 = 78 after cutting.
    float point = 1.0f - std::exp(-2.0f * c);
    // An exponential never quite arrives, so a remainder below 0.01 counts as finished. At 3000 ms
    // e^(-6) = 0.0025 is left, which becomes exactly 1 and stops the transition.
    if (1.0f - point < 0.01f) point = 1.0f;
    EXPECT_FLOAT_EQ(point, e->m_transitionInfo->m_transitionFadePoint);
    Render();
    ASSERT_EQ(1u, g_drawn.size());
    // With these start values the growing scale and the shrinking offset cancel: x = 0.25 + 0.25 p
    // + 0.25 - 0.25 p = 0.5, or pixel 320, at every step. Leaving out either one moves the edge,
    // and the width check follows the scale alone.
    const float scale = 0.5f + 0.5f * point;
    // x = lerp(0, 0.5, scale) + 0.25 (1 - point), in pixels of 640.
    EXPECT_NEAR((0.5f * scale + 0.25f * (1.0f - point)) * 640.0f, g_drawn[0].v[0].x, 1e-3f);
    EXPECT_NEAR(0.2f * scale * 640.0f, g_drawn[0].v[2].x - g_drawn[0].v[0].x, 1e-3f);
    EXPECT_EQ(static_cast<std::uint8_t>(200.0f * point), g_drawn[0].v[0].alpha);
  }
  EXPECT_EQ(0u, e->m_transitionInfo->m_flags & HUDTransition::kRunning);
}

// With both rates at zero the fade point stays where it began, however much time passes: at 0 on
// the way in, at 1 on the way out. The transition keeps running in the first half, and in the
// second the element is never hidden.
TEST_F(HudTest, ZeroRatesNeverFinish) {
  ASSERT_NE(nullptr, Load(One(Faded(0.0f, 0.0f, kFadeMoveOnVisibility))));
  HUDElement* e = manager_->GetRoot();
  e->SetFlagTransition(ELEMENT_FLAG_VISIBLE);
  TULM::Time::g_elapsedTimeMSec = 100000;
  manager_->Update();
  Render();
  ASSERT_EQ(1u, g_drawn.size());
  // Still submitted to the device although fully transparent: an alpha of 0 does not skip the
  // drawing.
  EXPECT_EQ(0, g_drawn[0].v[0].alpha);
  EXPECT_NEAR((0.25f + 0.25f) * 640.0f, g_drawn[0].v[0].x, 1e-3f);  // start offset and scale
  EXPECT_NE(0u, e->m_transitionInfo->m_flags & HUDTransition::kRunning);
  // Going out with zero rates keeps it fully shown.
  e->ClearFlagTransition(ELEMENT_FLAG_VISIBLE);
  TULM::Time::g_elapsedTimeMSec = 200000;
  manager_->Update();
  Render();
  ASSERT_EQ(1u, g_drawn.size());
  EXPECT_EQ(200, g_drawn[0].v[0].alpha);
  EXPECT_TRUE(e->IsVisible());
}

TEST_F(HudTest, TransitionOutHidesOnlyWhenTheFadeConverges) {
  // Visible from the start, so the test begins with a fully shown element and no transition in.
  W::HudElementDesc d = Faded(3.0f, 0.0f, kFadeMoveOnVisibility | ELEMENT_FLAG_VISIBLE);
  ASSERT_NE(nullptr, Load(One(d)));
  HUDElement* e = manager_->GetRoot();
  // Only starts the way out. The visible flag stays until Update finds the fade finished, so the
  // element can be drawn while it fades.
  e->ClearFlagTransition(ELEMENT_FLAG_VISIBLE);
  EXPECT_TRUE(e->IsVisible());
  std::uint32_t ms = 1000;
  int frames = 0;
  // The frame limit, 33 seconds of clock time, makes a fade that never ends fail the test and not
  // hang it.
  while (e->IsVisible() && frames < 1000) {
    ms += 33;
    ++frames;
    TULM::Time::g_elapsedTimeMSec = ms;
    manager_->Update();
    if (e->IsVisible()) {
      EXPECT_GE(e->m_transitionInfo->m_transitionFadePoint, 0.01f);
    }
  }
  EXPECT_FALSE(e->IsVisible());
  // e^(-3t) < 0.01 from t = 1.535 s on.
  EXPECT_NEAR(1.535f, (ms - 1000) / 1000.0f, 0.034f);
}

TEST_F(HudTest, WithoutTransitionOnVisibilityShowAndHideAreInstant) {
  ASSERT_NE(nullptr, Load(One(Faded(1.0f, 0.0f, 0x20 | 0x40))));
  HUDElement* e = manager_->GetRoot();
  e->SetFlagTransition(ELEMENT_FLAG_VISIBLE);
  // Neither flag may be set: with no transition to wait for, the element has to draw before any
  // Update, as the Render below shows.
  EXPECT_EQ(0u, e->m_flags & (ELEMENT_FLAG_SKIP_RENDER | ELEMENT_FLAG_TRANSITION_IN));
  Render();
  ASSERT_EQ(1u, g_drawn.size());
  EXPECT_EQ(200, g_drawn[0].v[0].alpha);
  e->ClearFlagTransition(ELEMENT_FLAG_VISIBLE);
  EXPECT_FALSE(e->IsVisible());
}

// The kid has no transition of its own, so it takes the parent's pointer and flags. One shared
// state keeps the two in step and is moved on through the parent.
TEST_F(HudTest, ChildrenShareTheirParentsTransition) {
  W::HudElementDesc parent = Faded(2.0f, 0.0f, kFadeMoveOnVisibility);
  parent.children = {W::HudRect("kid", 0.1f, 0.1f, 0.1f, 0.1f, {0, 255, 0, 100})};
  ASSERT_NE(nullptr, Load(One(parent)));
  HUDElement* e = manager_->GetRoot();
  HUDElement* kid = e->m_child;
  EXPECT_EQ(e->m_transitionInfo, kid->m_transitionInfo);
  EXPECT_EQ(0x4u | 0x20u | 0x40u, kid->m_flags & (0x4 | 0x20 | 0x40));
  e->SetFlagTransition(ELEMENT_FLAG_VISIBLE);
  TULM::Time::g_elapsedTimeMSec = 1500;
  manager_->Update();
  EXPECT_NE(0u, kid->m_flags & ELEMENT_FLAG_TRANSITION_IN);
  Render();
  ASSERT_EQ(2u, g_drawn.size());
  // Half a second at rate 2 gives 1 - e^(-1) = 0.632, applied to each element's own alpha: the
  // kid's 100 becomes 63.
  const float point = 1.0f - std::exp(-1.0f);
  EXPECT_EQ(static_cast<std::uint8_t>(100.0f * point), g_drawn[1].v[0].alpha);
}

// --- drawing ---

TEST_F(HudTest, RectanglesAnchorAtTheirCentreAndRelativeChildrenFollow) {
  // The scale applies before anchoring: 0.2 x 0.1 doubles to 0.4 x 0.2, and half of that comes off
  // (0.5, 0.5), so the corner lands at (0.3, 0.4).
  auto centred = W::HudRect("centred", 0.5f, 0.5f, 0.2f, 0.1f, kRed);
  centred.center = {0.5f, 0.5f};
  centred.scale = 2.0f;
  auto corner = W::HudRect("corner", 0.1f, 0.2f, 0.1f, 0.1f, kRed);
  auto child = W::HudRect("child", 0.05f, 0.05f, 0.1f, 0.1f, kRed);
  // Relative to the parent's corner: (0.1 + 0.05, 0.2 + 0.05) = (0.15, 0.25).
  child.flags |= ELEMENT_FLAG_RELATIVE;
  corner.children = {child};
  auto hidden = W::HudRect("hidden", 0, 0, 1, 1, kRed);
  hidden.flags = 0;
  auto otherViewport = W::HudRect("vp1", 0, 0, 1, 1, kRed);
  otherViewport.flags |= ELEMENT_FLAG_VIEWPORT_ONLY;
  otherViewport.viewport = 1;
  ASSERT_NE(nullptr, Load(One(W::HudGroup("root", {centred, corner, hidden, otherViewport}))));
  manager_->GetRoot()->m_flags |= ELEMENT_FLAG_VISIBLE;
  Render();
  // Walk order: root's child list is centred, vp1, hidden, corner (first, then newest first).
  ASSERT_EQ(3u, g_drawn.size());
  // Vertices 0 and 3 are opposite corners, top left and bottom right, so these two give the whole
  // rectangle.
  auto rect = [](const Drawn& d) {
    return std::vector<float>{d.v[0].x, d.v[0].y, d.v[3].x - d.v[0].x, d.v[3].y - d.v[0].y};
  };
  EXPECT_EQ(4, g_drawn[0].type);
  const std::vector<float> expected[] = {{0.3f * 640, 0.4f * 480, 0.4f * 640, 0.2f * 480},
                                         {0.1f * 640, 0.2f * 480, 0.1f * 640, 0.1f * 480},
                                         {0.15f * 640, 0.25f * 480, 0.1f * 640, 0.1f * 480}};
  // The three primitives are centred, corner and child: the hidden element and the one for
  // viewport 1 are passed over, and a parent draws before its children.
  for (int i = 0; i < 3; ++i) {
    const auto got = rect(g_drawn[static_cast<std::size_t>(i)]);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(expected[i][static_cast<std::size_t>(k)], got[static_cast<std::size_t>(k)], 1e-3f) << i << "," << k;
  }
  EXPECT_EQ(255, g_drawn[0].v[0].red);
  // Texture coordinates from the rectangle's uv rectangle.
  EXPECT_FLOAT_EQ(1.0f, g_drawn[0].v[3].u);
  EXPECT_FLOAT_EQ(1.0f, g_drawn[0].v[3].v);
}

// Position and texture are cropped by the same fraction, so the picture is cut and not squeezed.
// Filling up with 1 of 4 leaves a height of 0.2 / 4 = 0.05 that ends at the bar's bottom, hence y
// = 0.2 + 0.2 - 0.05 = 0.35 and v = 0.75.
TEST_F(HudTest, MetersAreCroppedByTheirValue) {
  struct Case {
    std::uint32_t axis;
    // A full value of 0 would mean dividing by zero, so nothing is drawn, while a current value of
    // 0 still sends a rectangle of no width. In the last row -1 / 0x7FFFFFFF is about -4.7e-10,
    // which is zero within the tolerance.
    std::int32_t max, cur;
    bool draws;
    float x, y, w, h, u, v, uw, uh;
  };
  // Bar at (0.1, 0.2), 0.4 x 0.2; uv (0, 0, 1, 1).
  const Case cases[] = {
      {0, 4, 1, true, 0.1f, 0.35f, 0.4f, 0.05f, 0, 0.75f, 1, 0.25f},  // up
      {1, 4, 1, true, 0.1f, 0.2f, 0.4f, 0.05f, 0, 0, 1, 0.25f},       // down
      {2, 4, 1, true, 0.4f, 0.2f, 0.1f, 0.2f, 0.75f, 0, 0.25f, 1},    // left
      {3, 4, 1, true, 0.1f, 0.2f, 0.1f, 0.2f, 0, 0, 0.25f, 1},        // right
      {3, 4, 0, true, 0.1f, 0.2f, 0.0f, 0.2f, 0, 0, 0, 1},            // empty: zero width
      {3, 4, 4, true, 0.1f, 0.2f, 0.4f, 0.2f, 0, 0, 1, 1},            // full
      {3, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0},                       // no full value: nothing
      {3, 0x7FFFFFFF, -1, true, 0.1f, 0.2f, 0.0f, 0.2f, 0, 0, 0, 1},  // the whole range, in floating point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axis << " " << c.cur << "/" << c.max);
    HudResourceData* t = Load(One(W::HudMeter("m", 0.1f, 0.2f, 0.4f, 0.2f, c.axis, c.max, c.cur, kRed)));
    ASSERT_NE(nullptr, t);
    Render();
    ASSERT_EQ(c.draws ? 1u : 0u, g_drawn.size());
    if (c.draws) {
      const auto& v = g_drawn[0].v;
      EXPECT_NEAR(c.x * 640, v[0].x, 1e-3f);
      EXPECT_NEAR(c.y * 480, v[0].y, 1e-3f);
      EXPECT_NEAR(c.w * 640, v[3].x - v[0].x, 1e-3f);
      EXPECT_NEAR(c.h * 480, v[3].y - v[0].y, 1e-3f);
      EXPECT_NEAR(c.u, v[0].u, 1e-6f);
      EXPECT_NEAR(c.v, v[0].v, 1e-6f);
      EXPECT_NEAR(c.uw, v[3].u - v[0].u, 1e-6f);
      EXPECT_NEAR(c.uh, v[3].v - v[0].v, 1e-6f);
    }
    Unload(t);
  }
}

TEST_F(HudTest, SettingAMeterStartsAnEffectChild) {
  auto m = W::HudMeter("m", 0, 0, 0.1f, 0.1f, 3, 4, 1, kRed);
  m.children = {W::HudRect("r", 0, 0, 0.1f, 0.1f, kRed)};
  ASSERT_NE(nullptr, Load(One(m)));
  auto* meter = HUDMeterElement::FindElement("m");
  ASSERT_NE(nullptr, meter);
  meter->SetCur(3);
  EXPECT_EQ(3, meter->GetCur());
  // A child that is not an effect keeps its flags.
  EXPECT_EQ(0u, meter->m_child->m_flags & (ELEMENT_FLAG_VFX_CREATE | ELEMENT_FLAG_VFX_NO_RESTART));
  // Turns the plain rectangle into an effect as far as the meter can tell, since the meter goes by
  // this class bit; no real effect has to be built.
  meter->m_child->m_uiClassId |= ELEMENT_ID_VFX;
  meter->SetCur(2);
  EXPECT_EQ(ELEMENT_FLAG_VFX_CREATE | ELEMENT_FLAG_VFX_NO_RESTART,
            meter->m_child->m_flags & (ELEMENT_FLAG_VFX_CREATE | ELEMENT_FLAG_VFX_NO_RESTART));
}

// The current value, 3 of 5, sets the number of pieces. For axis 0 they climb from the bottom: the
// first at y = 0.52 + 0.3 - 0.04 = 0.78, then 0.74 and 0.70. For axis 2 they run from the right
// edge: x = 0.66, 0.61, 0.56.
TEST_F(HudTest, StackMetersDrawOnePiecePerValueInTheirAxis) {
  struct Case {
    std::uint32_t axis;
    float x0, y0, dx, dy;
  };
  // Element at (0.5, 0.5), 0.2 x 0.3; pieces 0.05 x 0.04, offset (0.01, 0.02).
  const Case cases[] = {
      {0, 0.51f, 0.52f + 0.3f - 0.04f, 0, -0.04f},
      {1, 0.51f, 0.52f, 0, 0.04f},
      {2, 0.51f + 0.2f - 0.05f, 0.52f, -0.05f, 0},
      {3, 0.51f, 0.52f, 0.05f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    auto s = W::HudMeter("s", 0.5f, 0.5f, 0.2f, 0.3f, c.axis, 5, 3, kRed);
    s.kind = KIND_STACKMETER;
    s.fillerDims = {0.05f, 0.04f};
    s.fillerOffset = {0.01f, 0.02f};
    s.fillerColor = {0, 0, 255, 128};
    HudResourceData* t = Load(One(s));
    ASSERT_NE(nullptr, t);
    Render();
    ASSERT_EQ(4u, g_drawn.size());  // the plain background, then three pieces
    EXPECT_EQ(255, g_drawn[0].v[0].red);
    for (int i = 0; i < 3; ++i) {
      // One further on in the list, past the background.
      const auto& v = g_drawn[static_cast<std::size_t>(i) + 1].v;
      EXPECT_EQ(255, v[0].blue);
      EXPECT_NEAR((c.x0 + c.dx * static_cast<float>(i)) * 640, v[0].x, 1e-2f) << i;
      EXPECT_NEAR((c.y0 + c.dy * static_cast<float>(i)) * 480, v[0].y, 1e-2f) << i;
    }
    Unload(t);
  }
}

// The current value is far above the full value of 5 and is not held to it; the fixed limit on
// pieces is what keeps a huge value from drawing almost without end.
TEST_F(HudTest, AStackMeterDrawsAtMost4096Pieces) {
  auto s = W::HudMeter("s", 0.5f, 0.5f, 0.2f, 0.3f, 3, 5, 0x7FFFFFFF, kRed);
  s.kind = KIND_STACKMETER;
  s.fillerDims = {0.0001f, 0.04f};
  HudResourceData* t = Load(One(s));
  ASSERT_NE(nullptr, t);
  Render();
  EXPECT_EQ(1u + 4096u, g_drawn.size());  // the background, then the pieces
  Unload(t);
}

TEST_F(HudTest, ThreePieceBackgroundOnlyForUpwardMetersWithATexture) {
  // Axis 2 and no texture, so neither condition for the three-piece background holds. With a value
  // of 0 there are no pieces either, and an empty list shows that no plain background takes its
  // place.
  auto s = W::HudMeter("s", 0.5f, 0.5f, 0.2f, 0.3f, 2, 5, 0, kRed);
  s.kind = KIND_STACKMETER;
  s.bkgType = 1;
  ASSERT_NE(nullptr, Load(One(s)));
  Render();
  EXPECT_TRUE(g_drawn.empty());
}

// Text drawing goes through the font manager; the glyph quads are caught there.
class HudTextTest : public HudTest {
 protected:
  // Glyphs do not pass through the replaced 2-D device but through the font manager's flush hook,
  // so text lands in glyphs_ and rectangles in g_drawn, and a test can check either alone.
  void SetUp() override {
    HudTest::SetUp();
    fonts_ = new TULM::Framework::FontManager(nullptr);
    glyphRaster_.width = 128;
    glyphRaster_.height = 64;
    glyphTexture_.raster = &glyphRaster_;
    font_ = quillmoor::writers::WriteFfn(quillmoor::writers::FfnGridFont(32, 126, 8, 16, 8));
    // The last argument is the key under which the font is filed; a text element finds it by
    // giving the same 0x1234.
    ASSERT_TRUE(fonts_->ReadFont(font_.data(), font_.size(), &glyphTexture_, 0x1234));
    fonts_->SetDeviceMetric(0.0f, 0.0f, 1.0f, 1.0f, {1.0f / 640, 0.0f}, {0.0f, 1.0f / 480});
    // The hook is a static function pointer, so the lambda may not capture anything; that is why
    // glyphs_ is a static member, and why it has to be emptied for each test.
    TULM::Framework::FontManager::s_flushFn = [](ZwTexture*, const TULM::Framework::zwGameCube2DVertex* v,
                                                 std::uint16_t n) { glyphs_.insert(glyphs_.end(), v, v + n); };
    glyphs_.clear();
  }
  void TearDown() override {
    // Taken off first, so nothing can flush into this fixture's hook once the fonts are gone.
    TULM::Framework::FontManager::s_flushFn = nullptr;
    delete fonts_;
    HudTest::TearDown();
  }
  TULM::Framework::FontManager* fonts_ = nullptr;
  ZwRaster glyphRaster_{};
  ZwTexture glyphTexture_{};
  std::vector<std::uint8_t> font_;
  static inline std::vector<TULM::Framework::zwGameCube2DVertex> glyphs_;
};

TEST_F(HudTextTest, TextsDrawTheirGlyphsInTheirColour) {
  auto text = W::HudText("t", 0.25f, 0.5f, "AB", 0x1234);
  text.fontColor = {10, 20, 30, 255};
  ASSERT_NE(nullptr, Load(One(text)));
  Render();
  // Two glyphs of two triangles with three vertices each make 12.
  ASSERT_EQ(12u, glyphs_.size());  // two glyph quads as triangle lists
  EXPECT_EQ(10, glyphs_[0].r);
  EXPECT_EQ(30, glyphs_[0].b);
  float minX = 1e9f;
  // Takes the leftmost vertex, so the check does not depend on the order of a quad's corners. The
  // text starts at 0.25 * 640 = 160 pixels.
  for (const auto& v : glyphs_) minX = std::fmin(minX, v.x);
  EXPECT_NEAR(0.25f * 640.0f, minX, 2.0f);  // glyphs arrive in raster pixels
}

TEST_F(HudTextTest, TextBoxesWrapTheirTextInsideTheBox) {
  // 0.05 of 640 is 32 pixels, too narrow for the whole text on one line.
  W::HudElementDesc box = W::HudRect("box", 0.1f, 0.1f, 0.05f, 0.5f, kRed);
  box.kind = KIND_TEXTBOX;
  box.text = "AA BB";
  box.font = 0x1234;
  ASSERT_NE(nullptr, Load(One(box)));
  Render();
  // No texture: no background; the two words land on two lines.
  EXPECT_TRUE(g_drawn.empty());
  // Four letters at six vertices each; the space sends no quad.
  ASSERT_EQ(24u, glyphs_.size());
  float y0 = glyphs_.front().y, y1 = glyphs_.back().y;
  EXPECT_GT(std::fabs(y1 - y0), 0.01f);
  // A text box with an outline draws it as four lines.
  auto* e = HUDTextBoxElement::FindElement("box");
  e->m_displayBorder = 1;
  Render();
  ASSERT_EQ(1u, g_drawn.size());
  EXPECT_EQ(1, g_drawn[0].type);
  // Two end points for each of the four lines. Still without a texture, the box adds no background
  // of its own to the list.
  EXPECT_EQ(8u, g_drawn[0].v.size());
}

// The box looks its container up by name key and sorts the children into fixed slots by their
// names. Eleven names meet ten slots: "T1" holds the top slot and "Tx" gets none, while "FF" and
// "F" go to separate slots, so one letter more decides the place.
TEST_F(HudTextTest, ScaleTextBoxesFramePiecesClassifiedByName) {
  W::HudElementDesc container = W::HudGroup("frame");
  const char* names[] = {"TL", "TR", "BL", "BR", "T1", "Tx", "B", "L", "R", "F", "FF"};
  for (const char* n : names) {
    auto piece = W::HudRect(n, 0, 0, 0.01f, 0.01f, {1, 1, 1, 255});
    container.children.push_back(piece);
  }
  W::HudElementDesc box = W::HudRect("box", 0.1f, 0.1f, 0.5f, 0.5f, {9, 9, 9, 77});
  box.kind = KIND_SCALETEXTBOX;
  box.text = "AB";
  box.font = 0x1234;
  box.pieceContainerKey = HudNameKey("frame");
  auto root = W::HudGroup("root", {box, container});
  // Changed on root's copy: the group took the container by value, so setting the flag on the
  // local variable now would have no effect.
  root.children[1].flags = 0;  // the container itself is not drawn
  ASSERT_NE(nullptr, Load(One(root)));
  // The text box lookup also answers for the scale box, which derives from it, so the cast goes
  // down to the type that was built.
  auto* e = static_cast<HUDScaleTextBoxElement*>(HUDTextBoxElement::FindElement("box"));
  ASSERT_NE(nullptr, e);
  Render();
  // The key is cleared once the pieces have been found, and from then on the box holds them by
  // pointer.
  EXPECT_EQ(0u, e->m_pieceContainerID);
  const char* expected[HUDScaleTextBoxElement::NUM_PIECES] = {"TL", "TR", "BL", "BR", "T1", "B", "L", "R", "FF", "F"};
  for (int i = 0; i < HUDScaleTextBoxElement::NUM_PIECES; ++i) {
    ASSERT_NE(nullptr, e->m_pieces[i]) << i;
    EXPECT_STREQ(expected[i], e->m_pieces[i]->m_name);
    // The pieces were made with alpha 255; drawing the box writes its own 77 into them.
    EXPECT_EQ(77, e->m_pieces[i]->m_color[3]);  // pieces fade with the box
  }
  EXPECT_FALSE(g_drawn.empty());
  EXPECT_FALSE(glyphs_.empty());
}

}  // namespace

// Shapes: the built-in shapes sampled at fixed nodes and at any t, the
// container's scale and transform, resources read from images the writer
// makes (and refused when their counts do not fit), the manager's table,
// lists and search, and spline channels.
#include "effects/shapes/shape_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/vfx_manager.h"
#include "effects/shapes/shape_format.h"
#include "effects/shapes/spline_path.h"
#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "writers/shape_resource_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;

// Packs the text into the key used to look up resources and containers. GetShapeResourceByID takes
// a pointer to the key, so callers keep the result in a local instead of passing the temporary.
VFXName_ Name(const char* text) {
  VFXName_ n;
  n.Pack(text);
  return n;
}

// Every test gets a freshly opened library, so tables and lists filled by one test are not seen by
// the next. Resources that a test constructs and wants to keep go into own, and TearDown frees
// them.
class ShapeTest : public ::testing::Test {
 protected:
  // The manager pointer can only be fetched once VFXManager_Open has run. If the assertion fails,
  // gtest skips the test body but still runs TearDown, which then finds own empty and does not
  // touch the null pointer.
  void SetUp() override {
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    TEffectType::ResetRegistry();
    VFXManager_Init(nullptr);
    VFXManager_Open();
    shapes = ShapeManager::GetSingletonPtr();
    ASSERT_NE(shapes, nullptr);
  }
  void TearDown() override {
    // Each resource leaves the table before it is destroyed, so the table does not keep a pointer
    // to freed memory. This has to come before VFXManager_Shutdown because it still uses the
    // manager. Removing a resource that was never added changes nothing, so own may hold those
    // too.
    for (ShapeResource* r : own) {
      shapes->RemoveShapeResource(r);
      ShapeManager::DestroyShapeResource(r);
    }
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    PXD::MainLoop::Logic::Close();
  }

  // Looks the resource up by name and places a container on it. An unknown resource gives null,
  // which is why callers assert on the result. The container's own name need not be unique: two
  // containers may share one.
  ShapeContainer* Place(const char* resource, const char* name, float sx = 1.0f, float sy = 1.0f, float sz = 1.0f,
                        float x = 0.0f) {
    VFXName_ id = Name(resource);
    ShapeResource* r = shapes->GetShapeResourceByID(&id);
    if (r == nullptr) return nullptr;
    float scale[4] = {sx, sy, sz, 1.0f};
    // The translation sits in the fourth row, since points are multiplied as row vectors. With x =
    // 50 that row is {50, 0, 0, 1}.
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, 0, 0, 1}};
    return shapes->CreateShapeContainer(r, Name(name), scale, m, 1.0f, nullptr);
  }

  ShapeManager* shapes = nullptr;
  std::vector<ShapeResource*> own;
};

TEST_F(ShapeTest, TheBuiltInShapesAreThereWhenTheLibraryOpens) {
  EXPECT_EQ(shapes->GetNumShapeResources(), 6);
  struct Row {
    const char* name;
    int nodes;
  };
  // The circle and the wave store no nodes, as their points come from a formula. A count of 0
  // therefore does not mean that a shape is empty.
  const Row rows[] = {{"res_square", 5}, {"res_cross", 4}, {"res_line", 2}, {"res_angle", 3}, {"res_circle", 0},
                      {"res_wave", 0}};
  for (const Row& r : rows) {
    VFXName_ id = Name(r.name);
    ShapeResource* res = shapes->GetShapeResourceByID(&id);
    ASSERT_NE(res, nullptr) << r.name;
    EXPECT_EQ(res->GetNumShapeNodes(), r.nodes) << r.name;
  }
}

TEST_F(ShapeTest, TheLineIsSampledAtItsEndsAndItsMiddle) {
  ShapeContainer* c = Place("res_line", "l");
  ASSERT_NE(c, nullptr);
  ShapeInstance* i = shapes->CreateShapeInstance(c);
  struct Row {
    float t, x;
  };
  // Inside the range x is t - 0.5, and t is held to 0..1, so -3 gives the start and 7 gives the
  // end. NaN fails every ordered comparison, so it has its own row: it must end up at the start
  // and not pass through into the position.
  for (const Row& r : {Row{0.0f, -0.5f}, Row{0.5f, 0.0f}, Row{1.0f, 0.5f}, Row{-3.0f, -0.5f}, Row{7.0f, 0.5f},
                       Row{std::nanf(""), -0.5f}}) {
    ShapeNode n{};
    i->GetInterpolatedNode(&n, r.t);
    EXPECT_FLOAT_EQ(n.m_position[0], r.x) << r.t;
    EXPECT_FLOAT_EQ(n.m_position[1], 0.0f);
    EXPECT_FLOAT_EQ(n.m_position[2], 0.0f);
    // The fourth component is 1 for the position and 0 for the normal, so a 4x4 transform
    // translates the point but not the direction.
    EXPECT_FLOAT_EQ(n.m_position[3], 1.0f);
    EXPECT_FLOAT_EQ(n.m_normal[1], 1.0f);
    EXPECT_FLOAT_EQ(n.m_normal[3], 0.0f);
  }
}

TEST_F(ShapeTest, TheCrossIsTwoSegmentsAndItsSecondHalfRunsAlongZ) {
  ShapeContainer* c = Place("res_cross", "x");
  ASSERT_NE(c, nullptr);
  ShapeNode n{};
  // Four nodes make two segments that share t equally: 0.75 * 2 = 1.5, which is segment 1 at its
  // half.
  c->GetInterpolatedNode(&n, 0.75f);
  EXPECT_FLOAT_EQ(n.m_position[0], 0.0f);
  EXPECT_FLOAT_EQ(n.m_position[2], 0.0f) << "the middle of the second segment";
  c->GetInterpolatedNode(&n, 1.0f);
  EXPECT_FLOAT_EQ(n.m_position[2], 0.5f);
  // The boundary belongs to the later segment: 0.5 * 2 = 1.0 is segment 1 at local 0, hence z =
  // -0.5. The cross is not one continuous path, so the sampled point jumps here.
  c->GetInterpolatedNode(&n, 0.5f);
  EXPECT_FLOAT_EQ(n.m_position[2], -0.5f) << "t 0.5 starts the second segment";
}

TEST_F(ShapeTest, TheScaleCarriesAFourthComponentAndScalesSamples) {
  ShapeContainer* plain = Place("res_line", "a");
  ShapeContainer* wide = Place("res_line", "b", 2.0f, 1.0f, 1.0f);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(wide, nullptr);
  // Place passes 1 as the fourth scale value for both containers, so the 0 in the wide one is
  // worked out by the container and not taken from the argument.
  EXPECT_FLOAT_EQ(plain->m_fScale[3], 1.0f);
  EXPECT_FLOAT_EQ(wide->m_fScale[3], 0.0f);
  ShapeNode n{};
  wide->GetInterpolatedNode(&n, 1.0f);
  EXPECT_FLOAT_EQ(n.m_position[0], 1.0f);
  ShapeInstance* i = shapes->CreateShapeInstance(wide);
  // The scale is applied while the nodes are generated: -0.5 * 2 = -1. Sampling the instance
  // afterwards reads those nodes, and a second scaling would show up as -2.
  ASSERT_TRUE(i->ComputeInterpolatedNodes(2));
  EXPECT_FLOAT_EQ(i->m_pInterpolatedNodes[0].m_position[0], -1.0f) << "generated nodes are scaled";
  i->GetInterpolatedNode(&n, 0.0f);
  EXPECT_FLOAT_EQ(n.m_position[0], -1.0f) << "sampling its own nodes does not scale them again";
}

TEST_F(ShapeTest, FormulaShapesGenerateStripsAndSampleByTheirFormula) {
  ShapeContainer* circle = Place("res_circle", "c");
  ShapeContainer* wave = Place("res_wave", "w");
  ASSERT_NE(circle, nullptr);
  ASSERT_NE(wave, nullptr);
  ShapeNode n{};
  // The circle has radius 0.5 and starts on +z: a quarter turn gives x = 0.5 * sin(90°) = 0.5 and
  // z = 0.5 * cos(90°) = 0.
  circle->GetInterpolatedNode(&n, 0.25f);
  EXPECT_NEAR(n.m_position[0], 0.5f, 1e-6f);
  EXPECT_NEAR(n.m_position[2], 0.0f, 1e-6f);
  wave->GetInterpolatedNode(&n, 0.625f);  // u = 0.5
  EXPECT_NEAR(n.m_position[0], 0.5f, 1e-6f);
  EXPECT_NEAR(n.m_position[2], 0.5f * std::sin(0.5f * 3.14159265f), 1e-6f);
  ShapeInstance* i = shapes->CreateShapeInstance(circle);
  ASSERT_TRUE(i->ComputeInterpolatedNodes(5));
  const ShapeResourceNode* nodes = i->m_pInterpolatedNodes;
  // The first node opens the strip with command 1 and carries the strip's length, 5, and the index
  // of its last node, 4. The nodes after it have command 2 and carry their own index.
  EXPECT_EQ(nodes[0].m_Cmd, 1);
  EXPECT_EQ(nodes[0].m_StripLen, 5);
  EXPECT_EQ(nodes[0].m_ConnectNodeIndex, 4);
  for (int j = 1; j < 5; ++j) {
    EXPECT_EQ(nodes[j].m_Cmd, 2);
    EXPECT_EQ(nodes[j].m_ConnectNodeIndex, j);
  }
  EXPECT_NEAR(nodes[4].m_position[2], 0.5f, 1e-5f) << "a full turn at the last node";
  // Sampling the instance goes through its own nodes.
  i->GetInterpolatedNode(&n, 0.25f);
  // Five nodes divide t into quarters, so 0.25 * 4 = 1 lands exactly on node 1 and agrees with the
  // formula. Between nodes the two need not agree so closely.
  EXPECT_NEAR(n.m_position[0], 0.5f, 1e-5f);
}

TEST_F(ShapeTest, ResourcesReadFromImagesAndRefusedWhenTheirCountsDoNotFit) {
  const std::vector<std::uint8_t> strip =
      W::WriteLineStripShape("window", {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}});
  struct Row {
    const char* what;
    std::vector<std::uint8_t> image;
    bool read;
    int nodes;
  };
  // Each refused row is a valid image with one thing changed, so a refusal points to that one
  // check. The images are copied before they are patched, which leaves strip intact for the next
  // row.
  std::vector<Row> rows;
  rows.push_back({"a line strip", strip, true, 5});
  rows.push_back({"a wave", W::WriteWaveShape("wave2", -1, 1, 2, 1), true, 0});
  rows.push_back({"a polar curve", W::WritePolarShape("ring", 1, 3), true, 0});
  rows.push_back({"a skeleton", W::WriteSkeletonShape("arm", {{"a", "b", "c"}, {"d", "e"}}), true, 5});
  auto cut = strip;
  cut.resize(cut.size() - 1);
  rows.push_back({"the last node cut short", cut, false, 0});
  auto many = strip;
  // A count this large also tests the size arithmetic: multiplied by a node size that is a
  // multiple of 16, it wraps to 0 in 32 bits and would seem to fit.
  reinterpret_cast<ShapeFormat::LineStrip*>(many.data())->m_iNumNodes = 0x10000000;
  rows.push_back({"a node count past the image", many, false, 0});
  auto negative = strip;
  // A signed test against an upper limit alone would let -3 through.
  reinterpret_cast<ShapeFormat::LineStrip*>(negative.data())->m_iNumNodes = -3;
  rows.push_back({"a negative node count", negative, false, 0});
  auto segments = strip;
  // In a strip's first node this field counts segments. Five nodes have four segments, so 5 is the
  // smallest count that is too large.
  reinterpret_cast<ShapeFormat::Node*>(segments.data() + ShapeFormat::kLineStripSize)[0].m_ConnectNodeIndex = 5;
  rows.push_back({"more segments than nodes", segments, false, 0});
  auto end = strip;
  reinterpret_cast<ShapeFormat::Node*>(end.data() + ShapeFormat::kLineStripSize)[2].m_ConnectNodeIndex = 9;
  rows.push_back({"a segment ending past the nodes", end, false, 0});
  auto type2 = strip;
  reinterpret_cast<ShapeFormat::Head*>(type2.data())->m_Type = 2;
  rows.push_back({"type 2", type2, false, 0});
  auto type9 = strip;
  reinterpret_cast<ShapeFormat::Head*>(type9.data())->m_Type = 9;
  rows.push_back({"an unknown type", type9, false, 0});
  auto bones = W::WriteSkeletonShape("arm", {{"a", "b", "c"}, {"d", "e"}});
  // The strips hold 3 + 2 = 5 bones, so a total of 6 contradicts them.
  reinterpret_cast<ShapeFormat::Skeleton*>(bones.data())->m_iNumBones = 6;
  rows.push_back({"bones the strips do not add up to", bones, false, 0});
  auto strips = W::WriteSkeletonShape("arm", {{"a", "b", "c"}, {"d", "e"}});
  reinterpret_cast<ShapeFormat::Skeleton*>(strips.data())->m_iNumStrips = 0x7FFFFFFF;
  rows.push_back({"a strip count past the image", strips, false, 0});
  auto stripLen = W::WriteSkeletonShape("arm", {{"a", "b", "c"}, {"d", "e"}});
  // The strip lengths follow the skeleton header, and this overwrites the first one, which was 3.
  // Times four bytes, 0x40000000 wraps to 0 in 32 bits, so the length has to be compared with the
  // bone count itself.
  reinterpret_cast<BE<std::uint32_t>*>(stripLen.data() + ShapeFormat::kSkeletonSize)[0] = 0x40000000u;
  rows.push_back({"a strip longer than the bones", stripLen, false, 0});
  rows.push_back({"only a head", std::vector<std::uint8_t>(strip.begin(), strip.begin() + 24), false, 0});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // These resources never enter the manager's table, so they are destroyed directly and not put
    // into own.
    ShapeResource* res = ShapeManager::ConstructShapeResource(r.image.data(), static_cast<std::uint32_t>(r.image.size()));
    EXPECT_EQ(res != nullptr, r.read);
    if (res == nullptr) continue;
    EXPECT_EQ(res->GetNumShapeNodes(), r.nodes);
    ShapeManager::DestroyShapeResource(res);
  }
  EXPECT_EQ(ShapeManager::ConstructShapeResource(nullptr, 100), nullptr);
}

TEST_F(ShapeTest, AReadLineStripSamplesAlongItsSegments) {
  const std::vector<std::uint8_t> image = W::WriteLineStripShape("window", {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}});
  ShapeResource* r = ShapeManager::ConstructShapeResource(image.data(), static_cast<std::uint32_t>(image.size()));
  ASSERT_NE(r, nullptr);
  own.push_back(r);
  ASSERT_EQ(shapes->AddShapeResource(r), 1);
  ShapeNode n{};
  // Two segments: 0.75 * 2 = 1.5 is halfway along the second, from (2,0,0) to (2,2,0), giving
  // (2,1,0). Both segments are 2 long, so measuring t by length would give the same point, and the
  // total length is 4.
  r->GetInterpolatedNode(&n, 0.75f, nullptr);
  EXPECT_FLOAT_EQ(n.m_position[0], 2.0f);
  EXPECT_FLOAT_EQ(n.m_position[1], 1.0f);
  EXPECT_FLOAT_EQ(static_cast<LineStripShapeResource*>(r)->m_fLength, 4.0f);
}

TEST_F(ShapeTest, TheTableHoldsItsCapacityAndRemovingKeepsOrder) {
  EXPECT_EQ(shapes->GetCapacity(), 25);
  std::vector<std::uint8_t> image = W::WritePolarShape("p", 1, 1);
  // Six built-in shapes leave room for 19 more. They all come from one image and share its name,
  // so the table accepts duplicate names.
  while (shapes->GetNumShapeResources() < shapes->GetCapacity()) {
    ShapeResource* r = ShapeManager::ConstructShapeResource(image.data(), static_cast<std::uint32_t>(image.size()));
    own.push_back(r);
    ASSERT_EQ(shapes->AddShapeResource(r), 1);
  }
  ShapeResource* extra = ShapeManager::ConstructShapeResource(image.data(), static_cast<std::uint32_t>(image.size()));
  EXPECT_EQ(shapes->AddShapeResource(extra), 0) << "a full table refuses";
  // A refused resource still belongs to the caller. It is destroyed here and must not go into own
  // as well, or TearDown would destroy it twice.
  ShapeManager::DestroyShapeResource(extra);
  shapes->RemoveShapeResource(nullptr);
  EXPECT_EQ(shapes->GetNumShapeResources(), 25) << "a resource not in the table changes nothing";
  VFXName_ line = Name("res_line");
  ShapeResource* lineRes = shapes->GetShapeResourceByID(&line);
  VFXName_ square = Name("res_square");
  shapes->RemoveShapeResource(shapes->GetShapeResourceByID(&square));
  EXPECT_EQ(shapes->GetNumShapeResources(), 24);
  EXPECT_EQ(shapes->GetShapeResourceByID(&square), nullptr);
  EXPECT_EQ(shapes->GetShapeResourceByID(&line), lineRes);
}

TEST_F(ShapeTest, InvalidContainersAreCollectedAndTheirInstancesLetGo) {
  ShapeContainer* a = Place("res_line", "door");
  ShapeContainer* b = Place("res_square", "door", 1, 1, 1, 50.0f);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ShapeInstance* i = shapes->CreateShapeInstance(a);
  const float here[3] = {0.0f, 0.0f, 0.0f};
  // The containers stand at x = 0 and x = 50, so a radius of 2 around the origin reaches only the
  // first. Without a point, or with radius 0, the name alone decides.
  EXPECT_EQ(shapes->GetShapeContainersFromID(Name("door"), 0, here, 2.0f), 1) << "the far one is out of range";
  EXPECT_EQ(shapes->GetShapeContainersFromID(Name("door"), 0, nullptr, 2.0f), 2);
  EXPECT_EQ(shapes->GetShapeContainersFromID(Name("door"), 0, here, 0.0f), 2) << "radius 0: no range test";
  // The flag hides the container from searches at once, but the container is only unlinked by the
  // next Update.
  a->m_Flags |= ShapeContainer::kInvalid;
  EXPECT_EQ(shapes->GetShapeContainersFromID(Name("door"), 0, nullptr, 0.0f), 1);
  shapes->Update();
  // The instance outlives its container: Update clears its pointer and leaves it in the instance
  // list, where the count at the end of the test still finds it.
  EXPECT_EQ(i->m_pContainer, nullptr);
  EXPECT_EQ(shapes->GetFirstContainer(), b);
  // The group takes each container once.
  ShapeInstanceGroup* g = ShapeInstanceGroup::Create(10);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(shapes->CreateShapeInstanceFromID(Name("door"), g, nullptr, 0.0f));
  // The only valid container with this name is already in the group, so nothing is added and the
  // call reports false.
  EXPECT_FALSE(shapes->CreateShapeInstanceFromID(Name("door"), g, nullptr, 0.0f));
  EXPECT_EQ(g->m_iNumShapeInstance, 1);
  ShapeInstanceGroup::Destroy(g);
  int instances = 0;
  for (ShapeInstance* s = shapes->GetFirstInstance(); s != nullptr; s = s->m_pNext) ++instances;
  EXPECT_EQ(instances, 1) << "the group released its instance; the first one stays";
}

TEST_F(ShapeTest, ASkeletonContainerWithoutAnAnimatedEntityIsNeverReturned) {
  const std::vector<std::uint8_t> image = W::WriteSkeletonShape("arm", {{"a", "b"}});
  ShapeResource* r = ShapeManager::ConstructShapeResource(image.data(), static_cast<std::uint32_t>(image.size()));
  ASSERT_NE(r, nullptr);
  own.push_back(r);
  float scale[4] = {1, 1, 1, 1};
  // The final null is the entity a skeleton needs for its bones. The next check makes sure that
  // the failed creation leaves no container in the manager's list.
  EXPECT_EQ(shapes->CreateShapeContainer(r, Name("arm"), scale, nullptr, 1.0f, nullptr), nullptr);
  EXPECT_EQ(shapes->GetFirstContainer(), nullptr);
}

TEST_F(ShapeTest, TheRegisteredSkeletonShapeGivesOneResourceAndOnePerStrip) {
  static const char* const kLeft[] = {"l_up", "l_fore", "l_hand"};
  static const char* const kRight[] = {"r_up", "r_fore"};
  static const TSkeletonStrip kStrips[] = {{"left_arm", 3, kLeft}, {"right_arm", 2, kRight}};
  VFXManager::RegisterSkeletonShape(kStrips, 2, "arms");
  // The table was filled when the library opened, before this registration, so it is emptied and
  // filled again to pick up the strips.
  shapes->RemoveShapeResources();
  shapes->AddShapeResources();
  VFXName_ arms = Name("arms"), left = Name("left_arm");
  auto* all = static_cast<SkeletonShapeResource*>(shapes->GetShapeResourceByID(&arms));
  auto* one = static_cast<SkeletonShapeResource*>(shapes->GetShapeResourceByID(&left));
  ASSERT_NE(all, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(all->m_iNumStrips, 2);
  // The combined resource joins both strips, 3 + 2 = 5 bones, while the one named after a strip
  // has only its own 3. Bones are held as name hashes in strip order, so index 2 is the hand.
  EXPECT_EQ(all->m_iNumBones, 5);
  EXPECT_EQ(one->m_iNumBones, 3);
  EXPECT_EQ(one->m_pBoneHashes[2], TULM::Common::HashString_SDBM("l_hand"));
  // Registering null with no strips withdraws the arms, so they are not left for tests that count
  // on the six built-in shapes.
  VFXManager::RegisterSkeletonShape(nullptr, 0, nullptr);
}

TEST_F(ShapeTest, TheTransformsInverseTakesOutAUniformScale) {
  ShapeContainer* c = Place("res_line", "t");
  ASSERT_NE(c, nullptr);
  // A quarter turn about y, scaled by 2 and moved by (5, 6, 7). It takes (1, 2, 3) to (11, 10, 5).
  // Transposing the 3x3 part inverts a pure rotation, but here it would return the point four
  // times too large, so the inverse must also divide by the squared scale.
  const float m[4][4] = {{0, 0, -2, 0}, {0, 2, 0, 0}, {2, 0, 0, 0}, {5, 6, 7, 1}};
  c->SetTransform(m);
  const float p[3] = {1, 2, 3};
  float w[3];
  for (int k = 0; k < 3; ++k) w[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
  float back[3];
  for (int k = 0; k < 3; ++k)
    back[k] = w[0] * c->m_InvTransform[0][k] + w[1] * c->m_InvTransform[1][k] + w[2] * c->m_InvTransform[2][k] +
              c->m_InvTransform[3][k];
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], p[k], 1e-5f);
}

TEST(SplinePath, ChannelsHoldTheirEndsAndEvaluateTheirSegments) {
  const float times[3] = {1.0f, 2.0f, 4.0f};
  const float values[3] = {3.0f, 5.0f, -1.0f};
  // Each row is a cubic with the highest power first, in time since the segment's first knot. At
  // 1.5, dt is 0.5 and 2 * 0.5 + 3 = 4. At 3.0, dt is 1 and 1 + 5 = 6. The time is not normalised:
  // half of the second segment would otherwise give 5.125.
  const float coefficients[2][4] = {{0.0f, 0.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.0f, 5.0f}};
  ChannelData ch;
  ch.numCVs = 3;
  ch.time = times;
  ch.value = values;
  ch.coefficients = coefficients;
  EXPECT_EQ(ch.EvaluateChannelAtTime(0.0f), 3.0f) << "the first value exactly before the first knot";
  EXPECT_EQ(ch.EvaluateChannelAtTime(1.0f), 3.0f);
  // Past the last knot the stored value is returned. The cubic, evaluated at the last knot, would
  // give 8 + 5 = 13 instead of -1.
  EXPECT_EQ(ch.EvaluateChannelAtTime(9.0f), -1.0f);
  EXPECT_FLOAT_EQ(ch.EvaluateChannelAtTime(1.5f), 4.0f);
  EXPECT_FLOAT_EQ(ch.EvaluateChannelAtTime(3.0f), 6.0f) << "dt 1 in the second segment";
  SplinePath path;
  path.animChannel[0] = ch;
  const float t2[2] = {0.5f, 3.0f};
  const float v2[2] = {7.0f, 7.0f};
  // This channel has no coefficients of its own. The evaluation below at time 0 comes before its
  // first knot, 0.5, so the stored value 7 answers without them.
  path.animChannel[2] = ChannelData{2, nullptr, t2, v2};
  float a = 0, b = 0;
  // The interval runs from the earliest first knot, min(1, 0.5), to the latest last knot, max(4,
  // 3). The empty channel 1 must be left out, since counting it as 0 would pull the start down to
  // 0.
  path.GetSplineInterval(&a, &b);
  EXPECT_EQ(a, 0.5f);
  EXPECT_EQ(b, 4.0f);
  float out[3];
  path.EvaluateSplineAtTime(0.0f, out);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 0.0f) << "an empty channel gives 0";
  EXPECT_EQ(out[2], 7.0f);
}

}  // namespace

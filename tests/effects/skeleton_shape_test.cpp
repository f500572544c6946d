// Skeleton shapes over an animated entity: the container's nodes are the
// places of the named bones in the entity's animation view, follow them as
// the view builds new bone matrices, and keep their last places once the
// entity (and its view) is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/anim_fixture.h"
#include "animation/build_matrices.h"
#include "animation/anim_frame.h"
#include "animation/chr_cntl.h"
#include "animation/chr_cntl_view.h"
#include "effects/core/effect_type.h"
#include "effects/core/vfx_manager.h"
#include "effects/shapes/shape_manager.h"
#include "engine/core/hanim.h"
#include "framework/core/animated_entity.h"
#include "framework/core/logic.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "writers/attribute_packet_writer.h"
#include "writers/shape_resource_writer.h"

#include "../engine/core/world_family_fixture.h"
#include "../framework/core/message_test_support.h"

namespace {

using namespace TULM::Fulgor;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Common::guid128_t;
using TULM::Framework::Animated;
using TULM::Framework::Entity;

const guid128_t kCharacterId{0x5E1E, 0x70, 0x4, 0x1};
// The record the lookup hook hands out. It is a global because the hooks are captureless lambdas
// used as plain function pointers, which cannot reach the fixture. It points into the fixture's
// character blob and owns nothing.
ChrCntl_ChrInfo_s* g_record = nullptr;

// Only the test character's id finds a record, and any other id gets null. The two view hooks have
// nothing to do here.
const Animated::DataHooks kHooks = {
    [](const guid128_t* id) -> ChrCntl_ChrInfo_s* { return *id == kCharacterId ? g_record : nullptr; },
    [](ChrCntl_AnimViewInfo_s*) {},
    [](ChrCntl_AnimViewInfo_s*) {},
};

VFXName_ Name(const char* text) {
  VFXName_ n;
  n.Pack(text);
  return n;
}

// Sets up the world, a four-bone character and the effects library, and owns the storage that the
// posed view points into. Tests fill in hierarchy and resource themselves.
class SkeletonShapeTest : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    ZpHAnimPluginAttach();
    // The constructor callback builds the mesh data at the offset it is given inside the clump;
    // the offset returned by registration goes into the framework's global, which TearDown sets
    // back to 0.
    TULM::Framework::giMeshPluginClumpDataOffset = ZpClumpRegisterPlugin(
        sizeof(TULM::Framework::MeshPluginClumpData), TULM::Framework::kMeshPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          TULM::Framework::MeshPlugin_ConstructClumpData(
              *reinterpret_cast<TULM::Framework::MeshPluginClumpData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr, nullptr);
  }
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    // A chain of four bones, each one unit along x from its parent.
    quillmoor::writers::CharacterRecordContents c;
    c.skeletons.push_back(anim_test::ChainSkeleton(4));
    character = anim_test::LoadCharacter(c);
    // This points into the blob's memory, so character must stay alive while the hooks can still
    // return the record.
    g_record = reinterpret_cast<ChrCntl_ChrInfo_s*>(character->data);
    Animated::SetDataHooks(&kHooks);
    Animated::InitAnimated(false);
    TEffectType::ResetRegistry();
    VFXManager_Init(nullptr);
    VFXManager_Open();
    shapes = ShapeManager::GetSingletonPtr();
    ASSERT_NE(shapes, nullptr);
  }
  void TearDown() override {
    // The resource stays null if a test stops before constructing it. It leaves the manager's list
    // before it is destroyed, and both happen while the manager is still open.
    if (resource != nullptr) {
      shapes->RemoveShapeResource(resource);
      ShapeManager::DestroyShapeResource(resource);
    }
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    // The hooks go before the record pointer is cleared and before the blob is freed with the
    // fixture.
    Animated::SetDataHooks(nullptr);
    Animated::InitAnimated(false);
    g_record = nullptr;
    PXD::MainLoop::Logic::Close();
    TULM::Framework::giMeshPluginClumpDataOffset = 0;
    WorldFamilyTest::TearDown();
  }

  // Builds the entity from an attribute packet whose guid leads through the lookup hook to the
  // test's record. The bytes and the bound packet are members, so they outlive this call; a second
  // call replaces both.
  std::unique_ptr<Animated> MakeAnimated() {
    packet = CompactPacketWriter(Animated::kClassId)
                 .Block(Entity::kClassId, {CompactAttribute::Word(0)})
                 .Block(Animated::kClassId, {CompactAttribute::Zero(), CompactAttribute::Guid(kCharacterId)})
                 .Finish();
    bound = std::make_unique<PXD::CAttributePacket>();
    EXPECT_TRUE(bound->Bind(packet.data(), packet.size()));
    return std::make_unique<Animated>(*bound, Animated::kTickPriority);
  }

  // Maps the view's bones onto the test's hierarchy (node = bone + 1) and
  // builds its matrices from a frame whose every bone sits at (x, y, 0)
  // from its parent.
  void Pose(ChrCntl_AnimViewInfo_s* view, float x, float y) {
    // The view now borrows the fixture's storage. A test must put the view's own pointers back
    // before the entity is destroyed.
    view->pMappedHierarchy = &hierarchy;
    view->pSkeletonMapping = mapping.data();
    const float id[4] = {0, 0, 0, 1};
    // Every bone gets no rotation and the same offset, so places add up along the chain: with (1,
    // 1), bone1 is expected at (1, 1) and bone3 at (3, 3).
    for (ChrCntl_Transform& t : frame->frame.transform) t = ChrCntl_Transform{{id[0], id[1], id[2], id[3]}, {x, y, 0, 1}};
    ChrCntl_BuildMatrices_BuildAnimationFrameMatrices(view, frame.get());
    view->flags &= ~kChrCntlView_Fresh;
  }
  static ShapeNode Node(ShapeContainer* c, float t) {
    ShapeNode n{};
    c->GetInterpolatedNode(&n, t);
    return n;
  }

  std::unique_ptr<anim_test::Blob> character;
  std::vector<std::uint8_t> packet;
  std::unique_ptr<PXD::CAttributePacket> bound;
  ShapeManager* shapes = nullptr;
  ShapeResource* resource = nullptr;
  // One matrix for each hierarchy node: node 0, which no bone maps to, and the four bones' nodes.
  std::vector<ZwMatrixTag> matrices = std::vector<ZwMatrixTag>(5);
  // Indexed by bone, giving the node: bone 0 goes to node 1 and bone 3 to node 4.
  std::vector<std::uint8_t> mapping = {1, 2, 3, 4};
  ZpHAnimHierarchy hierarchy{};
  std::unique_ptr<ChrCntl_AnimFrameRef> frame = std::make_unique<ChrCntl_AnimFrameRef>();
};

TEST_F(SkeletonShapeTest, NodesFollowTheAnimatedBonesAndFreezeWhenTheViewGoes) {
  hierarchy.numNodes = 5;
  // The hierarchy keeps a raw pointer, so the matrices vector must not be resized after this.
  hierarchy.pMatrixArray = matrices.data();
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteSkeletonShape("arm", {{"bone1", "bone2", "bone3"}});
  resource = ShapeManager::ConstructShapeResource(image.data(), static_cast<std::uint32_t>(image.size()));
  ASSERT_NE(resource, nullptr);
  shapes->AddShapeResource(resource);
  std::unique_ptr<Animated> walker = MakeAnimated();
  ChrCntl_AnimViewInfo_s* view = walker->GetAnimViewInfo();
  ASSERT_NE(view, nullptr);
  // Saved before Pose replaces them, so that the entity can be destroyed with the pointers it came
  // with.
  auto* const ownHierarchy = view->pMappedHierarchy;
  auto* const ownMapping = view->pSkeletonMapping;
  // The first pose comes before the container is created, because the checks right after creation
  // read bone places without a manager update.
  Pose(view, 1.0f, 0.0f);

  float scale[4] = {1, 1, 1, 1};
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  ShapeContainer* arm = shapes->CreateShapeContainer(resource, Name("arm"), scale, m, 10.0f, walker.get());
  ASSERT_NE(arm, nullptr);
  EXPECT_FLOAT_EQ(Node(arm, 0.0f).m_position[0], 1.0f) << "bone1, one unit out";
  EXPECT_FLOAT_EQ(Node(arm, 1.0f).m_position[0], 3.0f) << "bone3";

  // The next pose raises every bone by one unit from its parent.
  Pose(view, 1.0f, 1.0f);
  // The container answers from stored nodes, so new matrices alone change nothing until Update
  // copies the places over.
  EXPECT_FLOAT_EQ(Node(arm, 1.0f).m_position[1], 0.0f) << "until the manager's update";
  shapes->Update();
  EXPECT_FLOAT_EQ(Node(arm, 0.0f).m_position[1], 1.0f);
  EXPECT_FLOAT_EQ(Node(arm, 1.0f).m_position[0], 3.0f);
  EXPECT_FLOAT_EQ(Node(arm, 1.0f).m_position[1], 3.0f);
  // Three bones make two equal spans, so 0.5 falls exactly on the middle node, at (2, 2).
  const ShapeNode middle = Node(arm, 0.5f);
  EXPECT_FLOAT_EQ(middle.m_position[0], 2.0f) << "halfway along the strip: bone2";
  EXPECT_FLOAT_EQ(middle.m_position[1], 2.0f);

  // The entity goes with its view: the shape keeps its last places and
  // never reads the view again.
  view->pMappedHierarchy = ownHierarchy;
  view->pSkeletonMapping = ownMapping;
  walker.reset();
  // Checked before the next Update: destroying the entity is itself what freezes the shape.
  EXPECT_NE(arm->m_Flags & ShapeContainer::kFrozen, 0u);
  shapes->Update();
  // The height is still bone3's last one, three steps of one unit, after an update with no view
  // behind it.
  EXPECT_FLOAT_EQ(Node(arm, 1.0f).m_position[1], 3.0f);
  // The container goes first, since TearDown destroys the resource it was made from.
  shapes->DestroyShapeContainer(arm);
}

}  // namespace

// Effect parts over writer-made metamodels: the effect's id, placement and
// emitter location read from the part's object, and the area part's
// acceptance of area events (kinds, intensity, box shape, front side, spawn
// count) through the area-event grid.
#include "framework/modules/vfx/effect_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "effects/glue/vfx_cull_state_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/vfx/area_event_manager.h"
#include "physics/havok_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/metamodel_writer.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::MetaModelAttributeDesc;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelObjectDesc;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;
using TULM::Common::guid128_t;

// Runs effect, occlusion and area parts inside a started engine, with one entity at x 10 as their
// owner. Each test describes its parts as data; Make writes that into a metamodel image, fixes it
// up and builds an instance over it, and the test casts the parts to their classes. It then drives
// them with Activate, Sync, Trigger or Update and reads back what they hold. Area parts file their
// records in the shared areas_ as they are built, so that grid is made before the first part and
// freed after the last.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

// Every answer comes from the one entity, so moving owner_ moves the frame the parts are placed
// by. The pointer is not owned: the entity has to outlive this client, and the client the
// instances that refer to it.
struct Owner : MetaModelInstance::Client {
  explicit Owner(Entity* e) : entity(e) {}
  ZwFrame* GetFrame() override { return entity->m_pFrame; }
  Entity* GetRootLevelEntity() override { return entity; }
  Entity* AsEntity() override { return entity; }
  Entity* entity;
};

// Holds an image in 64-bit words, because a vector of bytes does not promise the alignment that
// fixed-up data may need.
struct Block {
  // Rounds up with room to spare: 20 bytes take 20 / 8 + 1 = 3 words, 16 bytes also take 3, and an
  // empty image still has one. The true length is kept apart, since the words are longer than the
  // image.
  explicit Block(const std::vector<std::uint8_t>& b) : words(b.size() / 8 + 1), size(b.size()) {
    std::memcpy(words.data(), b.data(), b.size());
  }
  std::vector<std::uint64_t> words;
  std::size_t size;
};

class EffectParts : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
    // Grid and factories come before any Make: area parts look for the grid when built, and an
    // instance makes its states and parts through the registered factories.
    areas_ = std::make_unique<AreaEventManager>(heap);
    mgr_ = std::make_unique<MetaModelMgr>(heap, heap);
    mgr_->RegisterStateFactory(H("State"), &NS_MetaModel::State::Create);
    mgr_->RegisterPartFactory(VFXPart::kClassId, &VFXPart::Create);
    mgr_->RegisterPartFactory(AreaVfxPart::kClassId, &AreaVfxPart::Create);
    // The packet is bound to these bytes rather than given the vector, so the image is a member
    // and lives as long as the packet.
    ownerImage_ = quillmoor::writers::ChunkedPacketWriter("Entity").Finish();
    ASSERT_TRUE(ownerPacket_.Bind(ownerImage_.data(), ownerImage_.size()));
    owner_ = std::make_unique<Entity>(ownerPacket_, Entity::kDefaultLinkPriority);
    // The position and location 6 are values the tests look for later: a part with no attributes
    // of its own reports exactly these.
    owner_->SetPosition(ZwV3d{10, 0, 0});
    owner_->SetEmitterLocation(6);
    client_ = std::make_unique<Owner>(owner_.get());
  }
  // Takes things down from user to used: instances refer to the client, the client to the entity.
  // The record count can be checked only between the parts' end and the grid's.
  void TearDown() override {
    instances_.clear();
    client_.reset();
    owner_.reset();
    mgr_.reset();
    EXPECT_EQ(0, areas_->GetRecordCount()) << "parts take their records with them";
    areas_.reset();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }
  // Puts all the parts in one state, in the order given, so the k-th description is entry k for
  // PartOf. Asset values in the attributes are indices into the assets list.
  MetaModelInstance& Make(std::vector<MetaModelObjectDesc> parts, std::vector<quillmoor::writers::MetaModelAssetDesc> assets = {}) {
    MetaModelContents c;
    c.assets = std::move(assets);
    MetaModelStateDesc s;
    for (auto& p : parts) {
      c.parts.push_back(std::move(p));
      s.parts.push_back(static_cast<int>(c.parts.size()) - 1);
    }
    c.states = {s};
    // The model is fixed up in this block's memory, so the block is kept for the rest of the test.
    // Holding it by pointer keeps its address when blocks_ grows; instances_ does the same for the
    // reference returned below.
    blocks_.push_back(std::make_unique<Block>(quillmoor::writers::WriteMetaModel(c)));
    MM_MetaModel* mm = MM_MetaModel::Fixup(blocks_.back()->words.data(), blocks_.back()->size);
    EXPECT_NE(nullptr, mm);
    instances_.push_back(std::make_unique<MetaModelInstance>(*client_, mm, nullptr));
    return *instances_.back();
  }
  // The flags word mixes event kinds in its low bits with behaviour bits such as kBoxShape.
  // Attributes left out keep the part's defaults, which the tests rely on: radius 1 and one spawn.
  static MetaModelObjectDesc Area(std::uint32_t flags, std::vector<MetaModelAttributeDesc> more = {}) {
    MetaModelObjectDesc o("AreaVfxPart", "area");
    o.attributes = {{"Activation_Flags", MetaModelValue::UInt(flags)}};
    for (auto& a : more) o.attributes.push_back(std::move(a));
    return o;
  }
  // The cast is unchecked: T has to be the class named in the k-th description.
  template <typename T>
  static T* PartOf(MetaModelInstance& i, std::uint32_t k) {
    return static_cast<T*>(i.GetPartEntry(k).part);
  }

  ZwMemoryFunctions memory_{};
  int display_ = 0;
  std::unique_ptr<AreaEventManager> areas_;
  std::unique_ptr<MetaModelMgr> mgr_;
  std::vector<std::uint8_t> ownerImage_;
  PXD::CAttributePacket ownerPacket_;
  std::unique_ptr<Entity> owner_;
  std::unique_ptr<Owner> client_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<std::unique_ptr<MetaModelInstance>> instances_;
};

TEST_F(EffectParts, AnEffectPartReadsItsEffectPlacementAndLocation) {
  quillmoor::writers::MetaModelAssetDesc smoke;
  smoke.guid = guid128_t{0xF0, 1, 2, 3};
  MetaModelObjectDesc withEffect("VFXPart", "smoke");
  // Stored location 3 should read back as 2. The matrix has its translation in the last row, here
  // (0, 2, 0), which added to the owner's x of 10 gives the (10, 2) expected below.
  withEffect.attributes = {{"VFX", MetaModelValue::Asset(0)},
                           {"EmitterLocation", MetaModelValue::UInt(3)},
                           {"Xform", MetaModelValue::Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1})}};
  MetaModelObjectDesc bare("VFXPart", "bare");
  MetaModelInstance& i = Make({withEffect, bare}, {smoke});
  ASSERT_EQ(2u, i.GetNumParts());
  auto* smokePart = PartOf<VFXPart>(i, 0);
  EXPECT_EQ(TULM::Fulgor::VFXGUID(guid128_t{0xF0, 1, 2, 3}), smokePart->GetGuid());
  EXPECT_EQ(2u, smokePart->GetEmitterLocation()) << "stored plus one";
  ZwMatrix m;
  smokePart->GetMatrix(m);
  EXPECT_FLOAT_EQ(10.0f, m.pos.x);
  EXPECT_FLOAT_EQ(2.0f, m.pos.y) << "the world matrix combined with the offset";
  auto* barePart = PartOf<VFXPart>(i, 1);
  EXPECT_EQ(TULM::Fulgor::VFXGUID(), barePart->GetGuid());
  EXPECT_EQ(6u, barePart->GetEmitterLocation()) << "the owner's";
  barePart->GetMatrix(m);
  EXPECT_FLOAT_EQ(10.0f, m.pos.x);
  EXPECT_FLOAT_EQ(0.0f, m.pos.y);
  // No effect library sequences are loaded: activation leaves no effect, and
  // deactivation and syncs are safe on empty handles.
  i.Activate();
  smokePart->Sync();
  i.Deactivate();
  // A part made by code follows its own copy of the matrix.
  ZwMatrix at = m;
  at.pos = ZwV3d{1, 2, 3};
  // The matrix is changed after construction to show it was copied. An x of 1, not 11, also shows
  // that it is taken as a world placement and not combined with the owner's.
  VFXPart coded(i, TULM::Fulgor::VFXGUID(guid128_t{7, 7, 7, 7}), &at, 0, nullptr);
  at.pos.x = 99;
  coded.GetMatrix(m);
  EXPECT_FLOAT_EQ(1.0f, m.pos.x);
}

// An occlusion part hands its occluder's faces to the real culling worker
// as a box on activation, in the box's space from its owner's placement;
// it sends the box again when the owner moves, and takes it away when it
// deactivates. An asset that is no mesh occluder registers nothing.
TEST_F(EffectParts, AnOcclusionPartKeepsItsBoxWithTheCullingWorker) {
  using TULM::Fulgor::VfxCullStateManager;
  // SetUp registers just the effect and area classes, so this one has to be added before Make.
  mgr_->RegisterPartFactory(VFXOcclusionPart::kClassId, &VFXOcclusionPart::Create);
  VfxCullStateManager cull;
  TULM::Framework::Modules::OccluderMgr occluders(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  // Each row is a face normal and a distance. Opposite rows pair up to a box 4 wide (2 + 2), 3
  // high (3 + 0) and 2 deep (1 + 1).
  float planes[6][4] = {{1, 0, 0, -2}, {-1, 0, 0, -2}, {0, 1, 0, -3}, {0, -1, 0, 0}, {0, 0, 1, -1}, {0, 0, -1, -1}};
  TULM::Framework::Modules::MeshOccluder shop;
  shop.type = 2;
  shop.numFaces = 6;
  shop.aFacePlanes = planes;
  TULM::Framework::Modules::Occluder flat{};  // an axis-aligned box occluder: no faces to give
  // The key is the sum of the guid's words in the asset list below: 0x0C0 + 1 for the mesh, 0x0C0
  // + 2 for the flat one. If the two disagreed, the part would not find its occluder.
  occluders.m_OccluderHashTable.Add(0x0C0 + 1u, &shop);
  occluders.m_OccluderHashTable.Add(0x0C0 + 2u, &flat);
  const std::vector<quillmoor::writers::MetaModelAssetDesc> assets = {
      {"shop", "occ/shop", MM_MetaModel::kOccluderTypeId, guid128_t{0x0C0, 1, 0, 0}},
      {"flat", "occ/flat", MM_MetaModel::kOccluderTypeId, guid128_t{0x0C0, 2, 0, 0}}};
  MetaModelObjectDesc meshPart("VFXOcclusionPart", "shop", {{"VFX", MetaModelValue::Asset(0)}});
  MetaModelObjectDesc boxPart("VFXOcclusionPart", "flat", {{"VFX", MetaModelValue::Asset(1)}});
  MetaModelInstance& i = Make({meshPart, boxPart}, assets);
  ASSERT_EQ(2u, i.GetNumParts());
  auto* part = PartOf<VFXOcclusionPart>(i, 0);
  auto* none = PartOf<VFXOcclusionPart>(i, 1);
  i.Activate();
  EXPECT_EQ(none->GetBoxHandle(), VFXOcclusionPart::kNoBox);
  ASSERT_NE(part->GetBoxHandle(), VFXOcclusionPart::kNoBox);
  // Each look at the worker's boxes follows a Flush, so that the additions and removals sent
  // before it have been taken in.
  cull.Flush();
  ASSERT_EQ(cull.GetNumCullBoxes(), 1u);
  const VfxCullStateManager::VFXCullBox* box = cull.FindCullBox(part->GetBoxHandle());
  ASSERT_NE(box, nullptr);
  EXPECT_FLOAT_EQ(box->transform[3][0], -10.0f) << "world points into the box's space: the owner stands at x 10";
  EXPECT_FLOAT_EQ(box->facePlanes[0][0], 1.0f);
  EXPECT_FLOAT_EQ(box->facePlanes[0][3], 2.0f) << "the distance turned to the worker's sense";
  // This face passes through the origin, so its distance stays 0 when the sign is turned.
  EXPECT_FLOAT_EQ(box->facePlanes[3][3], 0.0f);
  // Unmoved: a sync sends nothing.
  const std::uint32_t first = part->GetBoxHandle();
  part->Sync();
  EXPECT_EQ(part->GetBoxHandle(), first);
  // Moved: the box is replaced.
  owner_->SetPosition(ZwV3d{4, 0, 0});
  part->Sync();
  // A replaced box gets a new handle, so one read before a Sync may be stale after it; the old one
  // finds nothing below.
  EXPECT_NE(part->GetBoxHandle(), first);
  cull.Flush();
  EXPECT_EQ(cull.GetNumCullBoxes(), 1u);
  EXPECT_EQ(cull.FindCullBox(first), nullptr);
  ASSERT_NE(cull.FindCullBox(part->GetBoxHandle()), nullptr);
  EXPECT_FLOAT_EQ(cull.FindCullBox(part->GetBoxHandle())->transform[3][0], -4.0f);
  i.Deactivate();
  EXPECT_EQ(part->GetBoxHandle(), VFXOcclusionPart::kNoBox);
  cull.Flush();
  EXPECT_EQ(cull.GetNumCullBoxes(), 0u);
  // The worker, the occluders and the planes are locals that go when this body ends, before
  // TearDown runs, so the parts using them are destroyed here.
  instances_.clear();
}

// Calls Trigger on the parts directly, so the answers are the parts' own and not the grid
// search's. The high spawn counts keep one accepted case from deciding a later one.
TEST_F(EffectParts, AreaPartsAcceptEventsByKindIntensityShapeAndSide) {
  MetaModelInstance& i =
      Make({Area(0x01, {{"Intensity_To_Trigger", MetaModelValue::Float(0.5f)}, {"Number_Spawns", MetaModelValue::UInt(0xFFFFFFFF)}}),
            Area(0x02 | AreaVfxPart::kBoxShape, {{"Number_Spawns", MetaModelValue::UInt(0xFFFFFFFF)}}),
            Area(0x04 | AreaVfxPart::kFrontOnly, {{"Radius", MetaModelValue::Float(5.0f)}, {"Number_Spawns", MetaModelValue::UInt(0xFFFFFFFF)}})});
  auto* sphere = PartOf<AreaVfxPart>(i, 0);
  auto* box = PartOf<AreaVfxPart>(i, 1);
  auto* front = PartOf<AreaVfxPart>(i, 2);
  EXPECT_FLOAT_EQ(1.0f, sphere->GetMaxRadius());
  // The box reaches 1 along each axis, so the sphere around it has to reach its corner: sqrt(1 + 1
  // + 1), about 1.73.
  EXPECT_FLOAT_EQ(std::sqrt(3.0f), box->GetMaxRadius());
  EXPECT_FLOAT_EQ(5.0f, front->GetMaxRadius());
  // Nothing has been activated yet: building the parts is enough to file them.
  EXPECT_EQ(3, areas_->GetRecordCount());
  struct Case {
    AreaVfxPart* part;
    ZwV3d centre;
    float intensity;
    std::uint32_t kind;
    bool accepted;
  };
  // The box is tested against the event's centre, not its sphere: at z 1.5 the event of radius 1
  // overlaps the box, whose half length is 1, and is still refused. The threshold is inclusive, as
  // 0.5 passes for a part that asks for 0.5.
  const Case cases[] = {
      {sphere, {10, 0, 0}, 1.0f, 0x01, true},
      {sphere, {10, 0, 0}, 1.0f, 0x02, false},   // another kind
      {sphere, {10, 0, 0}, 0.4f, 0x01, false},   // too weak
      {sphere, {10, 0, 0}, 0.5f, 0x03, true},    // any shared kind bit
      {box, {10.5f, 0.5f, 0}, 1.0f, 0x02, true},
      {box, {12, 0, 0}, 1.0f, 0x02, false},      // 2 to the side, half width 1: spheres overlap, the box does not
      {box, {10, 0, 1.5f}, 1.0f, 0x02, false},   // past the half length
      {front, {10, 0, 3}, 1.0f, 0x04, true},     // along the forward axis
      {front, {10, 0, -3}, 1.0f, 0x04, false},   // behind
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.accepted, c.part->Trigger(ZwSphere{c.centre, 1.0f}, c.intensity, c.kind))
        << c.centre.x << " " << c.centre.z << " kind " << c.kind;
  }
}

TEST_F(EffectParts, ALineOfSightPartIsRefusedWhatABodyHidesFromIt) {
  TULM::Havok::HavokManager* physics = TULM::Havok::HavokManager_Open(true);
  ASSERT_NE(nullptr, physics);
  // The two parts differ in the line-of-sight flag alone, so any difference in their answers comes
  // from it.
  MetaModelInstance& i = Make({Area(0x01 | AreaVfxPart::kLineOfSight, {{"Radius", MetaModelValue::Float(10.0f)},
                                                                        {"Number_Spawns", MetaModelValue::UInt(0xFFFFFFFF)}}),
                               Area(0x01, {{"Radius", MetaModelValue::Float(10.0f)},
                                           {"Number_Spawns", MetaModelValue::UInt(0xFFFFFFFF)}})});
  auto* sighted = PartOf<AreaVfxPart>(i, 0);
  auto* blind = PartOf<AreaVfxPart>(i, 1);
  const ZwSphere event{{10, 0, 6}, 1.0f};  // six units in front of both parts at (10, 0, 0)
  EXPECT_TRUE(sighted->Trigger(event, 1.0f, 0x01)) << "nothing in between";
  // A wall between the event and the parts.
  auto* shape = new hkBoxShape(hkVector4(2.0f, 2.0f, 0.25f));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = hkVector4(10.0f, 0.0f, 3.0f);
  info.m_motionType = hkMotion::MOTION_FIXED;
  auto* wall = new hkRigidBody(info);
  // The body holds its own reference to the shape, so the one from new is dropped here and the
  // shape goes with the body.
  shape->removeReference();
  physics->mp_World->addEntity(wall);
  EXPECT_FALSE(sighted->Trigger(event, 1.0f, 0x01)) << "the wall is in the way";
  EXPECT_TRUE(blind->Trigger(event, 1.0f, 0x01)) << "without flag 0x100 walls do not matter";
  // The wall leaves the world and loses its last reference while physics is still open.
  physics->mp_World->removeEntity(wall);
  wall->removeReference();
  TULM::Havok::HavokManager_Close();
}

// With no Number_Spawns given the count is 1. A hit sets a flag, and the next Update clears it;
// after that the count reads 0 and the same event is refused.
TEST_F(EffectParts, ASpawnCountOfOneAllowsOneSwapThroughTheGrid) {
  MetaModelInstance& i = Make({Area(0x01)});
  auto* part = PartOf<AreaVfxPart>(i, 0);
  EXPECT_EQ(1u, part->GetNumberSpawns());
  // The event is 1 away and the radii add up to 2, so the grid finds the part; the result is the
  // number of receivers that accepted.
  EXPECT_EQ(1, areas_->TriggerArea(ZwSphere{{11, 0, 0}, 1.0f}, 1.0f, 0x01));
  EXPECT_EQ(AreaVfxPart::kHitThisFrame, part->GetRuntimeFlags());
  part->Update(nullptr);
  EXPECT_EQ(0u, part->GetRuntimeFlags());
  EXPECT_EQ(0u, part->GetNumberSpawns());
  EXPECT_EQ(0, areas_->TriggerArea(ZwSphere{{11, 0, 0}, 1.0f}, 1.0f, 0x01)) << "used up";
  // Far away: not reached at all.
  EXPECT_EQ(0, areas_->TriggerArea(ZwSphere{{500, 0, 0}, 1.0f}, 1.0f, 0x01));
  // The owner moves: the record follows on the next update.
  owner_->SetPosition(ZwV3d{300, 0, 300});
  part->Update(nullptr);
  EXPECT_FLOAT_EQ(300.0f, part->GetRecord().sphere.center.x);
  // With cells of 16 units from -32768, x 300 falls in cell (300 + 32768) / 16 = 2066.75, cut to
  // 2066.
  EXPECT_EQ(AreaEventManager::CellOf(300.0f, AreaEventManager::kCorner), part->GetRecord().ix);
}

}  // namespace

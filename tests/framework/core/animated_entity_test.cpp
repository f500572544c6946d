// The animated entity over the animation runtime's no-skeleton answers: its
// character and view, advances once per simulation time, the cheap path of
// models not drawn, possession, models, bind-tag names, binding ownership and
// the event sounds.
#include "framework/core/animated_entity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "animation/anim_fixture.h"
#include "animation/chr_cntl.h"
#include "audio/audio_recording.h"
#include "foundation/hash.h"
#include "engine/core/hanim.h"
#include "foundation/math/quaternion.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "message_test_support.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/world_family_fixture.h"

namespace {

using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Framework::Animated;
using TULM::Framework::BoneInfo;
using TULM::Framework::Entity;
using TULM::Common::guid128_t;

// The character the hooks know and the views registered through them.
struct Registry {
  guid128_t known{0x11, 0x22, 0x33, 0x44};
  // Never filled in, so it has no skeleton or locators. That is what gives the root and identity
  // answers in the tests that use the known id.
  ChrCntl_ChrInfo_s character{};
  // A loaded character record, when a test made one.
  guid128_t loaded{0x55, 0x66, 0x77, 0x88};
  // Not owned: the derived fixture holds the memory and TearDown clears the pointer once the
  // entities are gone.
  ChrCntl_ChrInfo_s* record = nullptr;
  std::vector<ChrCntl_AnimViewInfo_s*> views;
};
// The hooks are plain function pointers made from lambdas without captures, so what they share has
// to be reachable through a global function like this one.
Registry& Reg() {
  static Registry r;
  return r;
}
const Animated::DataHooks kHooks = {
    [](const guid128_t* id) -> ChrCntl_ChrInfo_s* {
      // Without a loaded record this returns null, so the loaded id then behaves like an unknown
      // one.
      if (*id == Reg().loaded) return Reg().record;
      return *id == Reg().known ? &Reg().character : nullptr;
    },
    [](ChrCntl_AnimViewInfo_s* v) { Reg().views.push_back(v); },
    [](ChrCntl_AnimViewInfo_s* v) { std::erase(Reg().views, v); },
};

// The clock hook reads this. It is not reset between tests, so a test that depends on a certain
// time sets it itself.
std::uint32_t g_now = 1000;

// Sets up the world, the plugins, the data hooks and the simulation clock, and owns what Make
// builds. The setup order matters because an entity looks up its character and registers its view
// while it is being constructed.
class AnimatedTest : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    ZpHAnimPluginAttach();
    // The offset returned here is where the mesh data lies inside each clump. The construct
    // callback builds that data in place at the clump's address plus the offset, so the
    // registration has to come before the first clump is created.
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
    // A fatal failure in the base SetUp returns only from that function, so without this test the
    // rest would run on a half-built world.
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    Reg().views.clear();
    Animated::SetDataHooks(&kHooks);
    TULM::Framework::EventScheduler::SetSimClock([] { return g_now; });
    Animated::InitAnimated(false);
  }
  void TearDown() override {
    // The entities go first, while the hooks, the clock and the world they were built on still
    // exist.
    made.clear();
    Reg().record = nullptr;
    TULM::Audio::AudioStandIn::Reset();
    TULM::Audio::AudioRecording::Clear();
    Animated::SetDataHooks(nullptr);
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
    // The argument is a global switch that some tests turn on, so it is turned off again for the
    // next test.
    Animated::InitAnimated(false);
    TULM::Framework::giMeshPluginClumpDataOffset = 0;
    WorldFamilyTest::TearDown();
  }
  // An animated entity whose "Animated" command 1 names the character id.
  Animated& Make(const guid128_t& id) {
    // Attributes are numbered by their place in the block, so the leading zero fills command 0 and
    // puts the id at command 1.
    packets.push_back(CompactPacketWriter(Animated::kClassId)
                          .Block(Entity::kClassId, {CompactAttribute::Word(0)})
                          .Block(Animated::kClassId, {CompactAttribute::Zero(), CompactAttribute::Guid(id)})
                          .Finish());
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(packets.back().data(), packets.back().size()));
    // Entities are held by pointer, so a reference returned earlier stays valid when a later call
    // makes the vector grow.
    made.push_back(std::make_unique<Animated>(*bound.back(), Animated::kTickPriority));
    return *made.back();
  }

  // Members are destroyed in reverse order: entities, then the bound packets, then the bytes.
  // Growing the outer vector moves the inner ones without moving their bytes, so the address given
  // to Bind stays good.
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<Animated>> made;
};

TEST_F(AnimatedTest, CharacterFromTheAttributeBuildsARegisteredView) {
  Animated& a = Make(Reg().known);
  EXPECT_EQ(a.GetCharacter(), &Reg().character);
  ASSERT_NE(a.GetAnimViewInfo(), nullptr);
  // Exactly one view is expected, so a constructor that registered it twice would fail here.
  EXPECT_EQ(Reg().views, (std::vector<ChrCntl_AnimViewInfo_s*>{a.GetAnimViewInfo()}));
  EXPECT_NE(a.GetDefaultClump(), nullptr);
  EXPECT_EQ(a.GetClump(), a.GetDefaultClump());
  void* out = nullptr;
  for (std::uint32_t id : {Animated::kClassId, Entity::kClassId, 0xFFD2E5B1u}) {
    // Cleared for each id, so a pointer left by the previous query cannot pass for an answer.
    out = nullptr;
    EXPECT_TRUE(a.QueryInterface(id, out)) << std::hex << id;
    EXPECT_NE(out, nullptr);
  }
  a.RemoveAnimationInfo();
  EXPECT_TRUE(Reg().views.empty());
  EXPECT_EQ(a.GetCharacter(), nullptr);

  // The hook answers null for this id, so there is no character and no view. The calls below must
  // then give their fallbacks, with -1 standing for no state.
  Animated& none = Make(guid128_t(9, 9, 9, 9));
  EXPECT_EQ(none.GetAnimViewInfo(), nullptr);
  EXPECT_EQ(none.GetCurrentState(), -1);
  EXPECT_FALSE(none.SetAnimation(3, false, false));
  EXPECT_FALSE(none.UpdateAnim(0.1f, true));
  EXPECT_FALSE(none.IsAnimating());
}

TEST_F(AnimatedTest, AdvancesOncePerSimulationTimeUnlessForcedOrTheStateChanged) {
  Animated& a = Make(Reg().known);
  // An unforced call is skipped when both the time and the state match those of the last advance.
  // At 5000 state 4 advances once and is then refused, state 7 advances once more, and 5016 opens
  // the next turn. State -1 is exempt and advances each time.
  g_now = 5000;
  EXPECT_TRUE(a.UpdateAnim(0.016f, false));
  EXPECT_TRUE(a.UpdateAnim(0.016f, false)) << "no state (-1) is never taken as done";
  a.GetAnimViewInfo()->stateId = 4;
  EXPECT_TRUE(a.UpdateAnim(0.016f, false));
  EXPECT_FALSE(a.UpdateAnim(0.016f, false)) << "same time, same state";
  EXPECT_TRUE(a.UpdateAnim(0.016f, true)) << "forced";
  a.GetAnimViewInfo()->stateId = 7;
  EXPECT_TRUE(a.UpdateAnim(0.016f, false)) << "the state changed";
  EXPECT_FALSE(a.UpdateAnim(0.016f, false));
  g_now = 5016;
  EXPECT_TRUE(a.UpdateAnim(0.016f, false));
  // The running tick goes through the same rule.
  PXD::CMsg tick(PXD::iMsgRunningTick);
  a.m_animatedFlags |= Animated::kUpdatesSuspended;
  g_now = 5033;
  // Had the suspended tick advanced at 5033, the unforced call after it would find the same time
  // and state and return false. Its true result is the proof that the tick did nothing.
  a.HandleEvents(tick);
  EXPECT_TRUE(a.UpdateAnim(0.016f, false)) << "a suspended tick did not advance";
}

TEST_F(AnimatedTest, ModelsNotDrawnAdvanceCheaplyAfterAFirstFullEvaluation) {
  Animated& a = Make(Reg().known);
  // A model of one atomic last drawn long ago.
  ZpClump* clump = ZpClumpCreate();
  ZpClumpSetFrame(clump, ZwFrameCreate());
  ZpAtomic* atomic = ZpAtomicCreate();
  ZpAtomicSetFrame(atomic, ZpClumpGetFrame(clump));
  _zpClumpAddAtomic(clump, atomic);
  TULM::Framework::MeshPlugin_GetClumpData(clump)->uiRenderFrame = 10;
  TULM::Mesh::s_FrameCounter = 50;
  // Called on the base class because the animated SetClump refuses a model without an animation
  // hierarchy, and this one has none.
  a.Entity::SetClump(clump);

  // The frame counter is 50, so a model last drawn in frame 49 or 50 counts as drawn and gets the
  // full path, while frame 10 counts as not drawn. Even then the full path is taken if a first
  // evaluation is asked for and has not happened yet, or if the always-evaluate flag is set.
  struct Case {
    bool evalFirst;
    std::uint32_t flags;
    std::uint16_t renderFrame;
    bool cheap;
  } cases[] = {{false, 0, 10, true},  {false, 0, 49, false}, {false, 0, 50, false},
               {true, 0, 10, false},  {true, Animated::kEvaluatedOnce, 10, true},
               {false, Animated::kAlwaysEvaluate, 10, false}};
  for (const Case& c : cases) {
    Animated::InitAnimated(c.evalFirst);
    // Assigned rather than combined, so the evaluated-once flag set by one case does not leak into
    // the next.
    a.m_animatedFlags = c.flags;
    TULM::Framework::MeshPlugin_GetClumpData(clump)->uiRenderFrame = c.renderFrame;
    ASSERT_TRUE(a.UpdateAnim(0.016f, true));
    EXPECT_EQ((a.GetViewOptFlags() & Animated::kOptCheap) != 0, c.cheap) << c.evalFirst << " " << c.renderFrame;
    // A full evaluation sets the flag and a cheap one leaves it as it was: clear after the first
    // case, still set after the fifth.
    EXPECT_EQ((a.m_animatedFlags & Animated::kEvaluatedOnce) != 0, !c.cheap || (c.flags & Animated::kEvaluatedOnce) != 0);
  }
  // The entity has to let go of the model before the model is destroyed.
  a.Entity::SetClump(a.GetDefaultClump());
  ZpClumpDestroy(clump);
}

TEST_F(AnimatedTest, PossessionAndModels) {
  Animated& a = Make(Reg().known);
  Animated& other = Make(Reg().known);
  EXPECT_TRUE(a.Possess(&other));
  EXPECT_FALSE(a.Possess(&other)) << "already possessed";
  EXPECT_FALSE(a.Dispossess(&a)) << "not the possessor";
  EXPECT_TRUE(a.Dispossess(&other));
  EXPECT_EQ(a.GetPossessor(), nullptr);

  ZpClump* plain = ZpClumpCreate();
  ZpClumpSetFrame(plain, ZwFrameCreate());
  EXPECT_FALSE(a.SetClump(plain)) << "no animation hierarchy";
  EXPECT_EQ(a.GetClump(), a.GetDefaultClump());
  // Puts the plain model in place past the check, so that the null call below really has something
  // to replace.
  a.Entity::SetClump(plain);
  EXPECT_TRUE(a.SetClump(nullptr));
  EXPECT_EQ(a.GetClump(), a.GetDefaultClump()) << "null restores the default model";
  ZpClumpDestroy(plain);
  EXPECT_TRUE(a.ClonedClumpsRequired());
  EXPECT_EQ(a.AsAnimated(), &a);

  // Starting from -1 shows that the type is written as 0 even when the answer is false.
  std::int32_t type = -1, layer = -1;
  EXPECT_FALSE(a.GetCollisionPartCInfo(type, layer));
  EXPECT_EQ(type, 0);
  a.m_flags |= Entity::kCharCollisionRequired;
  EXPECT_TRUE(a.GetCollisionPartCInfo(type, layer));
  EXPECT_EQ(type, 3);
  EXPECT_EQ(layer, 14);
}

// A second post-spawn (or a dispossession while ticking) must not leave a
// second link that outlives the entity or survives possession.
TEST_F(AnimatedTest, TheTickIsLinkedOnceHoweverOftenItIsAsked) {
  PXD::CEventId postSpawn;
  // The event is registered by its name, which is how this local id comes to match the message the
  // entity reacts to.
  PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
  if (PXD::iMsgRunningTick.IsNull()) PXD::CEventHandler::RegisterMsg(PXD::iMsgRunningTick, "iMsgRunningTick");
  // Other links to the tick may already exist, so the test compares with this count instead of
  // with zero.
  const auto linksBefore = PXD::iMsgRunningTick.m_linked_count;
  Animated& a = Make(Reg().known);
  Animated& other = Make(Reg().known);
  PXD::CMsg spawned(postSpawn);
  // IsLinked alone cannot tell one link from two. A double link shows up below, when possession
  // removes one and another remains, or in the link count at the end.
  for (int i = 0; i < 2; ++i) PXD::CEventHandler::SendMsgToEventHandler(spawned, &a);
  ASSERT_TRUE(a.IsLinked(PXD::iMsgRunningTick));
  ASSERT_TRUE(a.Possess(&other));
  EXPECT_FALSE(a.IsLinked(PXD::iMsgRunningTick)) << "possession stops the ticks";
  ASSERT_TRUE(a.Dispossess(&other));
  PXD::CEventHandler::SendMsgToEventHandler(spawned, &a);
  EXPECT_TRUE(a.IsLinked(PXD::iMsgRunningTick));
  // This entity was made first, so it is the one destroyed, and the reference to it must not be
  // used afterwards. The other entity got no post-spawn message and adds no link to the count.
  made.erase(made.begin());  // destroys a
  EXPECT_EQ(linksBefore, PXD::iMsgRunningTick.m_linked_count) << "a link outlived its entity";
}

TEST_F(AnimatedTest, AModelWithAHierarchySharesTheBoneMatrices) {
  Animated& a = Make(Reg().known);
  ZpClump* clump = ZpClumpCreate();
  ZpClumpSetFrame(clump, ZwFrameCreate());
  // Created with flags 0, so the engine gives the hierarchy a matrix array of its own, which
  // OnCreate then has to replace.
  ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(4, nullptr, nullptr, 0, 36);
  ASSERT_NE(h, nullptr);
  ZpHAnimFrameSetHierarchy(ZpClumpGetFrame(clump), h);
  a.AttachHierarchy(clump);
  EXPECT_EQ(a.GetMatrixCount(), 4);
  EXPECT_TRUE(a.SetClump(clump));
  EXPECT_EQ(a.GetClump(), clump);
  // Points the hierarchy at the entity's matrices and frees the engine's array. From here until
  // OnDestroy the array belongs to the entity, though the hierarchy uses it.
  a.OnCreate(clump);
  ASSERT_NE(h->pMatrixArray, nullptr);
  EXPECT_EQ(h->pMatrixArrayUnaligned, nullptr) << "the engine's own array is freed";
  EXPECT_EQ(h->flags & zpHANIMHIERARCHYNOMATRICES, 0);
  // Node 3 is the last of four, so this also shows that the array is filled to its end.
  EXPECT_EQ(h->pMatrixArray[3].right.x, 1.0f) << "identity matrices";
  EXPECT_EQ(a.GetAttachPoint("JO_pelvis"), nullptr) << "no skeleton maps the bone";
  // Has to come before the clump is destroyed: it clears the borrowed pointer and sets the
  // no-matrices flag, without which the engine would free memory it does not own.
  a.OnDestroy(clump);
  EXPECT_EQ(h->pMatrixArray, nullptr);
  EXPECT_NE(h->flags & zpHANIMHIERARCHYNOMATRICES, 0) << "the engine will not free the entity's matrices";
  EXPECT_TRUE(a.SetClump(nullptr));
  ZpClumpDestroy(clump);
}

TEST_F(AnimatedTest, BonesWithoutASkeletonAndBindTagNames) {
  Animated& a = Make(Reg().known);
  BoneInfo info;
  EXPECT_FALSE(a.GetBoneInfo("JO_pelvis", info));
  // A failed lookup still writes its result, leaving the root rather than an old bone.
  EXPECT_EQ(info.m_word, BoneInfo::kRoot);
  EXPECT_FALSE(a.GetBoneInfoByHash(0x1234, info));
  EXPECT_FALSE(a.DoesBoneExist("JO_pelvis"));
  // Reached through the entity's queries: the animated answers, local to the
  // entity and through its frame.
  Entity& e = a;
  e.SetPosition(ZwV3d{3, 4, 5});
  ZwV3d local{9, 9, 9}, world{0, 0, 0};
  // The root lies at the entity's origin, so it is (0,0,0) locally and (3,4,5) in the world once
  // the position is set. The starting nines show that the local result is really written.
  EXPECT_TRUE(e.GetLocalBonePos(local, BoneInfo{BoneInfo::kRoot}));
  EXPECT_EQ(local.x + local.y + local.z, 0.0f);
  EXPECT_TRUE(e.GetWorldBonePos(world, BoneInfo{BoneInfo::kRoot}));
  EXPECT_EQ(world.x, 3.0f);
  EXPECT_EQ(world.y, 4.0f);
  EXPECT_EQ(world.z, 5.0f);
  EXPECT_FALSE(e.GetBoneInfoByHash(0x1234, info));
  ZwMatrix m;
  a.GetRootToBoneMatrix(BoneInfo{0}, m);
  EXPECT_EQ(m.right.x, 1.0f);
  EXPECT_EQ(m.pos.x, 0.0f);

  // Without locators or bones no tag has a name hash.
  struct Case {
    // A tag name is a hash in hex, at most 8 digits plus the terminator, so 9 bytes are enough and
    // 8 leave the buffer untouched. The root's "?" needs 2 bytes, so 1 is too few. A context with
    // the top bit set means a locator, one without it a bone.
    std::uint32_t size;
    std::uint32_t context;
    const char* text;
  } cases[] = {{9, 0x80000002u, "0"}, {8, 0x80000002u, "untouched"}, {2, BoneInfo::kRoot, "?"},
               {1, BoneInfo::kRoot, "untouched"}, {16, 0x2Au, "0"}};
  for (const Case& c : cases) {
    char buffer[16];
    std::strcpy(buffer, "untouched");
    a.GetBindTagNameFromIteration(buffer, c.size, c.context);
    EXPECT_STREQ(buffer, c.text) << c.size;
  }
  a.RemoveAnimationInfo();
  char buffer[16] = "x";
  a.GetBindTagNameFromIteration(buffer, sizeof buffer, 5);
  EXPECT_STREQ(buffer, "") << "without a view";
}

TEST_F(AnimatedTest, GameMovementTurnsWithTheEntity) {
  Animated& a = Make(Reg().known);
  a.SetRotation(ZwV3d{0.0f, 1.0f, 0.0f}, 1.5707964f);
  ChrCntl_AnimViewInfo_s* view = a.GetAnimViewInfo();
  // The movement is along the entity's own forward axis, so after the quarter turn about y the
  // world step must be twice the forward row of its rotation matrix.
  view->gameMovement.translation[2] = 2.0f;  // two units ahead, no turn
  ZwMatrix own, m;
  a.GetRotationMatrix(own);
  ZwV3d t;
  ASSERT_TRUE(a.ExtractWorldSpaceGameMovement(t, m));
  EXPECT_NEAR(t.x, 2.0f * own.at.x, 1e-5f);
  EXPECT_NEAR(t.z, 2.0f * own.at.z, 1e-5f);
  EXPECT_NEAR(m.at.x, own.at.x, 1e-5f);
  // The matrix carries the orientation only; the step is handed out separately in the vector.
  EXPECT_EQ(m.pos.x, 0.0f);
  const ZwV3d before = a.GetPosition();
  a.ApplyGameMovement();
  EXPECT_NEAR(a.GetPosition().x - before.x, t.x, 1e-4f);
  EXPECT_NEAR(a.GetPosition().z - before.z, t.z, 1e-4f);

  // A turn of the movement composes with the entity's orientation.
  a.SetRotation(ZwV3d{0.0f, 1.0f, 0.0f}, 0.0f);
  // The entity itself is no longer turned, so this turn comes from the movement alone. The
  // translation is still 2 forward, and the result follows the forward row of the movement's
  // rotation: the step is taken along the new heading, not the old one.
  Quat_BuildFromYaw(1.5707964f, view->gameMovement.rotation);
  float q[4][4];
  Quat_ToMatrix34(view->gameMovement.rotation, q);
  ASSERT_TRUE(a.ExtractWorldSpaceGameMovement(t, m));
  EXPECT_NEAR(m.at.x, q[2][0], 1e-5f);
  EXPECT_NEAR(m.at.z, q[2][2], 1e-5f);
  EXPECT_NEAR(t.x, 2.0f * q[2][0], 1e-5f);

  a.RemoveAnimationInfo();
  EXPECT_FALSE(a.ExtractWorldSpaceGameMovement(t, m)) << "no view";
}

TEST_F(AnimatedTest, SecondarySlotsChainViewsOnce) {
  Animated& a = Make(Reg().known);
  EXPECT_FALSE(a.SetSecondaryAnimSlots(0));
  // Two slots mean two more views linked behind the main one, each for the same character, with a
  // null after the last.
  EXPECT_TRUE(a.SetSecondaryAnimSlots(2));
  ChrCntl_AnimViewInfo_s* view = a.GetAnimViewInfo();
  ASSERT_NE(view->next, nullptr);
  ASSERT_NE(view->next->next, nullptr);
  EXPECT_EQ(view->next->next->next, nullptr);
  EXPECT_EQ(view->next->character, &Reg().character);
  EXPECT_EQ(a.GetNumSecondaryAnimSlots(), 2);
  EXPECT_FALSE(a.SetSecondaryAnimSlots(3)) << "made once";
  // Optimisation flags reach the chained views.
  a.SetWQTOptFlags(true, false);
  // Looks at the last view of the chain, so setting the flags on only the first or second view
  // would not pass.
  EXPECT_NE(view->next->next->flags & Animated::kOptFar, 0u);
  Animated& none = Make(guid128_t(5, 5, 5, 5));
  EXPECT_FALSE(none.SetSecondaryAnimSlots(1));
}

// Layers are the chained views in order (0 = the first secondary view): a
// layer that plays is reset before a new secondary animation, the layers'
// speeds are their own, and layers the entity lacks answer as nothing.
TEST_F(AnimatedTest, SecondaryLayersAndSpeeds) {
  Animated& a = Make(Reg().known);
  EXPECT_FLOAT_EQ(a.GetAnimSpeed(), 1.0f);
  a.SetAnimSpeed(0.5f);
  EXPECT_FLOAT_EQ(a.GetAnimSpeed(), 0.5f);
  EXPECT_FLOAT_EQ(a.GetAnimViewInfo()->m_AnimSpeed, 0.5f) << "the view's own speed";
  EXPECT_EQ(a.GetSecondaryAnimViewInfo(0), nullptr) << "no layers yet";
  EXPECT_FALSE(a.IsSecondaryAnimDone(0));
  ASSERT_TRUE(a.SetSecondaryAnimSlots(3));
  ChrCntl_AnimViewInfo_s* view = a.GetAnimViewInfo();
  EXPECT_EQ(a.GetSecondaryAnimViewInfo(0), view->next);
  EXPECT_EQ(a.GetSecondaryAnimViewInfo(2), view->next->next->next);
  // With three layers the valid indices are 0 to 2, so these are one below, one past the end and
  // far outside. Setters must do nothing and getters must give their defaults, which is why the
  // speed still reads 1 after 3 was set.
  for (int layer : {-1, 3, 40}) {
    EXPECT_EQ(a.GetSecondaryAnimViewInfo(layer), nullptr) << layer;
    EXPECT_FALSE(a.IsPlayingSecondaryAnim(layer));
    EXPECT_FALSE(a.IsSecondaryAnimDone(layer));
    EXPECT_FALSE(a.SetSecondaryAnimation(1, layer, 0, false, false, false, true));
    a.SetSecondaryAnimSpeed(layer, 3.0f);
    EXPECT_FLOAT_EQ(a.GetSecondaryAnimSpeed(layer), 1.0f);
    a.ResetSecondaryAnimation(layer);
    a.ForceResetSecondaryAnimation(layer);
  }
  for (int layer = 0; layer < 3; ++layer) {
    EXPECT_FALSE(a.IsPlayingSecondaryAnim(layer)) << "layers start reset";
    EXPECT_FLOAT_EQ(a.GetSecondaryAnimSpeed(layer), 1.0f);
    EXPECT_TRUE(a.IsSecondaryAnimDone(layer)) << "the runtime's animations have ended";
  }
  a.SetSecondaryAnimSpeed(1, 2.0f);
  EXPECT_FLOAT_EQ(a.GetSecondaryAnimSpeed(1), 2.0f);
  EXPECT_FLOAT_EQ(a.GetSecondaryAnimViewInfo(1)->m_AnimSpeed, 2.0f);
  EXPECT_FLOAT_EQ(a.GetSecondaryAnimSpeed(0), 1.0f);
  EXPECT_FLOAT_EQ(a.GetAnimSpeed(), 0.5f);

  ChrCntl_AnimViewInfo_s* layer2 = a.GetSecondaryAnimViewInfo(2);
  // Written straight into the view to make the layer count as playing without a real animation.
  layer2->stateId = 9;
  EXPECT_TRUE(a.IsPlayingSecondaryAnim(2));
  // The form with two arguments also asks whether the character has the state. The view does hold
  // 9, but the character does not know it, so the answer is false.
  EXPECT_FALSE(a.IsPlayingSecondaryAnim(9, 2)) << "not a state of the character";
  EXPECT_TRUE(a.SetSecondaryAnimation(4, 2, 0, false, true, false, true)) << "a layer takes any state but -1";
  EXPECT_EQ(layer2->secBlendDirection, -1) << "the playing layer was reset first";
  EXPECT_NE(layer2->flags & kChrCntlView_ResetOnAnimEnd, 0) << "reset when its animation ends";
  EXPECT_EQ(layer2->secNoFrames, 1);
  // The start is refused, yet the call still has an effect: it removes the reset-at-end flag left
  // by the previous animation.
  EXPECT_FALSE(a.SetSecondaryAnimation(-1, 2, 0, false, true, false, true));
  EXPECT_EQ(layer2->flags & kChrCntlView_ResetOnAnimEnd, 0) << "state -1 clears it";
  layer2->stateId = 9;
  a.ForceResetSecondaryAnimation(2);
  EXPECT_FALSE(a.IsPlayingSecondaryAnim(2));

  EXPECT_FALSE(a.IsPlayingLoopingAnim());
  a.RemoveAnimationInfo();
  EXPECT_FLOAT_EQ(a.GetAnimSpeed(), 1.0f) << "no view";
  // The chained views go together with the main one, so the slot count falls back to 0.
  EXPECT_EQ(a.GetNumSecondaryAnimSlots(), 0);
  EXPECT_FALSE(a.IsPlayingSecondaryAnim(0));
}

// Bone modifiers and dynamic transitions go to the view: refused without
// one, and a dynamic transition only to a state of the character.
TEST_F(AnimatedTest, BoneModifiersAndDynamicTransitionsNeedAView) {
  BoneMod_Transform mod{{{0, 0, 0, 1}, {0, 0, 0, 1}}, {1, 1, 1, 1}};
  Animated& a = Make(Reg().known);
  // The modifier is known by its address in the calls that follow, so the same object must stay
  // alive until it is unregistered.
  EXPECT_TRUE(a.BoneModRegister(&mod, 2, 14));
  a.BoneModSetEnable(&mod, false);
  EXPECT_TRUE(a.BoneModUnregister(&mod));
  EXPECT_FALSE(a.SetAnimationDynamic(9, 0, 0, 0, 0)) << "not a state of the character";

  Animated& none = Make(guid128_t(9, 9, 9, 9));
  ASSERT_EQ(none.GetAnimViewInfo(), nullptr);
  EXPECT_FALSE(none.BoneModRegister(&mod, 2, 14));
  // Returns nothing to check; it only has to cope with there being no view.
  none.BoneModSetEnable(&mod, true);
  EXPECT_FALSE(none.BoneModUnregister(&mod));
  EXPECT_FALSE(none.SetAnimationDynamic(1, 0, 0, 1, 0));
}

TEST_F(AnimatedTest, AnimationEventsReachTheViewsEntityAsMessages) {
  Animated::InitAnimated(true);
  EXPECT_EQ(ChrCntl_EventsOut_GetEventHandler(), &Animated::Animated_ProcessEvent);
  EXPECT_FALSE(Animated::iMsgAudioPlayWQT.IsNull());
  EXPECT_FALSE(Animated::iMsgVFXPlayWQT.IsNull());
  EXPECT_FALSE(Animated::iMsgVFXStopWQT.IsNull());

  // Keeps the data pointer of each message before passing it on, so the test can see what arrived
  // while the entity still handles it as usual.
  struct Listener : Animated {
    using Animated::Animated;
    void HandleEvents(PXD::CMsg& msg) override {
      seen.push_back(msg.pData);
      Animated::HandleEvents(msg);
    }
    std::vector<void*> seen;
  };
  packets.push_back(CompactPacketWriter(Animated::kClassId)
                        .Block(Entity::kClassId, {CompactAttribute::Word(0)})
                        .Block(Animated::kClassId, {CompactAttribute::Zero(), CompactAttribute::Guid(Reg().known)})
                        .Finish());
  bound.push_back(std::make_unique<PXD::CAttributePacket>());
  ASSERT_TRUE(bound.back()->Bind(packets.back().data(), packets.back().size()));
  // Built by hand because Make creates only the plain class. It lives on the stack and so is gone
  // before TearDown removes the hooks.
  Listener l(*bound.back(), Animated::kTickPriority);
  ASSERT_NE(l.GetAnimViewInfo(), nullptr);
  // The view stores the event-handler base of the entity, and that address may differ from the
  // address of the whole object, so the cast is needed for a correct comparison.
  EXPECT_EQ(l.GetAnimViewInfo()->pEventHandler, static_cast<PXD::CEventHandler*>(&l));
  int params = 7;
  const ChrCntl_Event_s event{"footstep", &params};
  // The path is from view to entity to message. The message carries the parameter pointer itself,
  // so the same address must come out at the listener.
  Animated::Animated_ProcessEvent(l.GetAnimViewInfo(), &event);
  EXPECT_EQ(l.seen, (std::vector<void*>{&params}));
  Animated::Animated_ProcessEvent(l.GetAnimViewInfo(), nullptr);
  // The count stays at 1, so a null event sends no message.
  EXPECT_EQ(l.seen.size(), 1u);

  std::uint32_t tag = 5, context = 0;
  EXPECT_FALSE(l.GetFirstBindTag(tag, context)) << "no locators or skeleton";
  EXPECT_EQ(context, BoneInfo::kRoot);
  EXPECT_EQ(tag, 0u);
}

TEST_F(AnimatedTest, ANinthSoundReplacesTheSmallestHandle) {
  Animated& a = Make(Reg().known);
  // Fills the slots in call order, with the smallest handle, 10, in slot 5. Handle 90 then finds
  // no free slot and takes that one, leaving the others in place.
  for (std::uint32_t h : {50u, 20u, 70u, 30u, 80u, 10u, 60u, 40u}) a.TrackSound(h);
  a.TrackSound(90);
  std::vector<std::uint32_t> slots;
  for (int i = 0; i < Animated::kNumSounds; ++i) slots.push_back(a.GetSoundHandle(i));
  EXPECT_EQ(slots, (std::vector<std::uint32_t>{50, 20, 70, 30, 80, 90, 60, 40}));
  // Status 1 leaves the handle where it is and status 0 clears the slot to 0, the value that marks
  // it as free.
  a.AudioScriptStatusCallback(70, 1);
  EXPECT_EQ(a.GetSoundHandle(2), 70u) << "only a track end frees the slot";
  a.AudioScriptStatusCallback(70, 0);
  EXPECT_EQ(a.GetSoundHandle(2), 0u);
  // The smallest handle is now 20 in slot 1, but slot 2 is free, so nothing that is still tracked
  // gets pushed out.
  a.TrackSound(100);
  EXPECT_EQ(a.GetSoundHandle(2), 100u) << "the freed slot is taken first";
  a.TrackSound(0);
  EXPECT_EQ(a.GetSoundHandle(0), 50u) << "handle 0 is no sound";
}

TEST_F(AnimatedTest, BindingOwnershipAndTheSameBindingAgain) {
  Animated& a = Make(Reg().known);
  EXPECT_FALSE(a.HasCollisionBinding());
  // A false result means that nothing changed, not that the call failed: there was no binding
  // before and none is given.
  EXPECT_FALSE(a.SetCollisionBinding(nullptr, true)) << "the same (none) again changes nothing";
  a.DisableCollisionBinding();
  EXPECT_NE(a.m_animatedFlags & Animated::kBindingRemoved, 0u);
  a.EnableCollisionBinding();
  EXPECT_EQ(a.m_animatedFlags & Animated::kBindingRemoved, 0u);
  a.AnimatedUpdateHavokBinding();  // nothing bound: nothing to do
}

// A character with two locators and three bones, loaded as the data
// manager would.
class AnimatedCharacterTest : public AnimatedTest {
 protected:
  void SetUp() override {
    AnimatedTest::SetUp();
    quillmoor::writers::CharacterRecordContents c;
    c.skeletons.push_back(anim_test::ChainSkeleton(3));
    // Bone 2 and the second locator share the name "hand", but that locator sits on bone 1. An
    // answer therefore shows which of the two a lookup found.
    c.skeletons[0].bones[2].name = "hand";
    quillmoor::writers::LocatorContents grip, muzzle;
    grip.name = "grip";
    grip.boneIndex = 2;
    muzzle.name = "hand";  // a locator of a bone's name
    muzzle.boneIndex = 1;
    c.skeletons[0].locators = {grip, muzzle};
    blob_ = anim_test::LoadCharacter(c);
    // The record is the start of the loaded block, not a copy. The base TearDown destroys the
    // entities and clears this pointer before the block, a member of this fixture, is released.
    Reg().record = reinterpret_cast<ChrCntl_ChrInfo_s*>(blob_->data);
  }
  std::unique_ptr<anim_test::Blob> blob_;
};

TEST_F(AnimatedCharacterTest, BindTagsVisitTheLocatorsThenEveryBoneByNameHash) {
  Animated& a = Make(Reg().loaded);
  ASSERT_NE(a.GetAnimViewInfo(), nullptr);
  std::vector<std::uint32_t> tags, contexts;
  std::uint32_t tag = 0, context = 0;
  // The context is the whole iteration state. It counts the locators from 0x80000000, then the
  // bones from 0, and is the root value when the walk ends: two locators and three bones give five
  // steps.
  for (bool more = a.GetFirstBindTag(tag, context); more; more = a.GetNextBindTag(tag, context)) {
    tags.push_back(tag);
    contexts.push_back(context);
    // Five tags are expected, so a walk that reaches ten is going round and is stopped here.
    ASSERT_LT(tags.size(), 10u) << "the iteration must end";
  }
  using TULM::Common::HashString_SDBM;
  EXPECT_EQ(tags, (std::vector<std::uint32_t>{HashString_SDBM("grip"), HashString_SDBM("hand"),
                                              HashString_SDBM("bone0"), HashString_SDBM("bone1"),
                                              HashString_SDBM("hand")}));
  EXPECT_EQ(contexts, (std::vector<std::uint32_t>{0x80000000u, 0x80000001u, 0u, 1u, 2u}));
  EXPECT_EQ(context, BoneInfo::kRoot);
  char buffer[16];
  a.GetBindTagNameFromIteration(buffer, sizeof buffer, 0x80000000u);
  char want[16];
  std::snprintf(want, sizeof want, "%x", HashString_SDBM("grip"));
  EXPECT_STREQ(buffer, want) << "the name hash, not the index";
  a.GetBindTagNameFromIteration(buffer, sizeof buffer, 1u);
  std::snprintf(want, sizeof want, "%x", HashString_SDBM("bone1"));
  EXPECT_STREQ(buffer, want);

  // A name that is both: a locator by name, a bone by hash.
  BoneInfo info;
  // The lookup by name tries the locators first and finds locator 1, while the lookup by hash
  // finds bone 2. Callers that mix the two can get different places for one name.
  EXPECT_TRUE(a.GetBoneInfo("hand", info));
  EXPECT_EQ(info.m_word, 0x80000001u);
  EXPECT_TRUE(a.GetBoneInfoByHash(HashString_SDBM("hand"), info));
  EXPECT_EQ(info.m_word, 2u);
  a.GetBoneInfoFromIteration(info, 0x80000001u);
  EXPECT_EQ(info.m_word, 0x80000001u);
  // A locator context passes through unchanged, but a bone index has to be turned into a hierarchy
  // node. No model with a hierarchy is attached, so the root is the answer.
  a.GetBoneInfoFromIteration(info, 2u);
  EXPECT_EQ(info.m_word, BoneInfo::kRoot) << "no hierarchy node for the bone";
}

// The bone matrices are in the hierarchy's node order, which need not be the
// skeleton's bone order: an attach point is the matrix of the bone's node, and
// a bone the model has no node for has none.
TEST_F(AnimatedCharacterTest, AnAttachPointIsTheMatrixOfTheBonesNode) {
  Animated& a = Make(Reg().loaded);
  using TULM::Common::HashString_SDBM;
  // Node ids are the bones' name hashes (hierarchy flag 0x8000), in reverse
  // bone order, and node 1 names no bone of the skeleton.
  const std::int32_t ids[] = {static_cast<std::int32_t>(HashString_SDBM("hand")),
                              static_cast<std::int32_t>(HashString_SDBM("no_such_bone")),
                              static_cast<std::int32_t>(HashString_SDBM("bone0"))};
  ZpClump* clump = ZpClumpCreate();
  ZpClumpSetFrame(clump, ZwFrameCreate());
  ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(3, nullptr, ids, 0x8000, 36);
  ASSERT_NE(h, nullptr);
  ZpHAnimFrameSetHierarchy(ZpClumpGetFrame(clump), h);
  a.AttachHierarchy(clump);
  ASSERT_TRUE(a.SetClump(clump));
  a.OnCreate(clump);
  const ZwMatrix* matrices = h->pMatrixArray;
  ASSERT_NE(matrices, nullptr);
  // "hand" gives node 0, the node of the bone, although a locator has that name too. "grip" gives
  // nothing although its bone 2 has a node, so a locator's name is not an attach point.
  struct Case {
    const char* name;
    int node;  // -1: none
  } cases[] = {{"bone0", 2}, {"hand", 0}, {"bone1", -1}, {"grip", -1}, {"nothing", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(a.GetAttachPoint(c.name), c.node < 0 ? nullptr : &matrices[c.node]) << c.name;
  a.OnDestroy(clump);
  EXPECT_TRUE(a.SetClump(nullptr));
  // The entity has to forget the hierarchy before the clump that holds it is destroyed.
  a.DetachHierarchy();
  ZpClumpDestroy(clump);
}

// Sounds started by animation events: the event's parameter names the
// sound, which reaches the audio layer at the entity with a callback to it.
TEST_F(AnimatedCharacterTest, AnAudioEventPlaysItsSoundWithACallbackThatDiesWithTheEntity) {
  // Makes a play request yield a real handle, which the checks on the tracked sound need. TearDown
  // resets the audio layer.
  TULM::Audio::AudioStandIn::Get().soundsPlay = true;
  Animated::InitAnimated(false);
  quillmoor::writers::MotionBankContents bank;
  quillmoor::writers::MotionContents m;
  m.id = 9;
  m.events.push_back({1.0f, "audio: play", -1, -1, {{2, 0, "yard_whistle"}}});
  // Sent through the same handler as the first event, it must not count as a sound, so exactly one
  // play call is expected.
  m.events.push_back({1.0f, "vfx: play", -1, -1, {{2, 0, "dust"}, {2, 0, "hand"}}});
  bank.motions.push_back(m);
  auto loaded = anim_test::LoadBank(bank);
  // Points into the loaded bank, which therefore has to stay alive until both events have been
  // processed.
  const ChrCntl_EventInfo_s* events = loaded->Header()->Motion(0)->events.get();

  // Make is called only for the bound packet it leaves behind. The entity under test is built a
  // second time from that packet, so that the test owns it and can destroy it halfway through.
  auto a = std::make_unique<Animated>(*[&]() -> PXD::CAttributePacket* {
    Make(Reg().loaded);
    return bound.back().get();
  }(), Animated::kTickPriority);
  TULM::Audio::AudioRecording::Clear();
  ChrCntl_EventsOut_ProcessEvent(a->GetAnimViewInfo(), &events[0]);
  ChrCntl_EventsOut_ProcessEvent(a->GetAnimViewInfo(), &events[1]);
  ASSERT_EQ(TULM::Audio::AudioRecording::CountOf(TULM::Audio::AudioOp::SoundPlay), 1u);
  bool found = false;
  for (std::size_t i = 0; i < TULM::Audio::AudioRecording::Count(); ++i) {
    const TULM::Audio::AudioCall& call = TULM::Audio::AudioRecording::At(i);
    // The audio layer knows a sound by the hash of its name, so the text from the event has to
    // arrive hashed.
    if (call.op == TULM::Audio::AudioOp::SoundPlay) found = call.id == TULM::Common::HashString_SDBM("yard_whistle");
  }
  EXPECT_TRUE(found) << "the sound the event names";
  const std::uint32_t handle = a->GetSoundHandle(0);
  ASSERT_NE(handle, 0u);
  // The entity moves, and its sound with it at the next advance.
  a->SetPosition(ZwV3d{7, 0, 0});
  g_now += 16;
  TULM::Audio::AudioRecording::Clear();
  a->UpdateAnim(0.016f, true);
  // Exactly one position call means the tracked sound follows the entity once per advance.
  EXPECT_EQ(TULM::Audio::AudioRecording::CountOf(TULM::Audio::AudioOp::SoundSetPosition), 1u);

  // Destroyed while the sound still plays: the layer keeps no callback into it.
  TULM::Audio::AudioStandIn& layer = TULM::Audio::AudioStandIn::Get();
  EXPECT_EQ(layer.playbackHandle, handle);
  EXPECT_EQ(layer.playbackUserData, a.get());
  // The layer still holds the entity's address as callback data, so the destructor has to withdraw
  // the callback; otherwise the end of the sound would call into freed memory.
  a.reset();
  EXPECT_EQ(layer.playbackCallback, nullptr);
  EXPECT_EQ(layer.playbackUserData, nullptr);
}

TEST_F(AnimatedCharacterTest, WithoutAViewNothingIsDoneAndTransferringTheModelMovesTheMatrices) {
  Animated& none = Make(guid128_t(9, 9, 9, 9));
  EXPECT_FALSE(none.IsAnimDone()) << "no view, no finished animation";
  // Without a view the numbers fall back to neutral values: no frames, and a scale of 1 that
  // changes nothing when multiplied.
  EXPECT_EQ(none.GetFrameNumber(), 0.0f);
  EXPECT_EQ(none.GetNumFrames(), 0.0f);
  EXPECT_EQ(none.GetUniformScale(), 1.0f);

  Animated& from = Make(Reg().loaded);
  Animated& to = Make(guid128_t(9, 9, 9, 9));
  from.SetUniformScale(0.5f);
  EXPECT_EQ(from.GetAnimViewInfo()->uniformScale, 0.5f);
  ZpClump* fromDefault = from.GetDefaultClump();
  // A move, not a copy: the target, which started without a character, gets the record, a view and
  // the very same default clump, while the source keeps neither a clump nor matrices. That leaves
  // one owner for the model.
  EXPECT_TRUE(from.TransferModelTo(to));
  EXPECT_EQ(to.GetCharacter(), Reg().record);
  ASSERT_NE(to.GetAnimViewInfo(), nullptr);
  EXPECT_EQ(to.GetDefaultClump(), fromDefault) << "the other takes this default model";
  EXPECT_EQ(from.GetDefaultClump(), nullptr);
  EXPECT_EQ(from.GetMatrixCount(), 0);
  EXPECT_FALSE(none.TransferModelTo(to)) << "only with a character";
  EXPECT_TRUE(to.AttachRCB(from));
  EXPECT_FALSE(none.AttachRCB(none));
}

}  // namespace

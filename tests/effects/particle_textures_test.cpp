// Particle systems that need textures and sequences: a missing texture
// finishes the system at creation, a missing second texture leaves it
// single-textured, an unloaded texture finishes it; child-sequence
// particles run a sequence each and let it go when they die; a burst
// master's particles make its slaves emit; simulated billboards bounce off
// the physics world's ground by the bounce and friction tables.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/types/particle_format.h"
#include "effects/types/particle_system.h"
#include "foundation/default_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/class_factory.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/vfx/vfx_behaviours.h"
#include "framework/core/tex_dictionary_manager.h"
#include "physics/havok_manager.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "writers/attribute_packet_writer.h"
#include "writers/display_setup.h"
#include "writers/particle_block_writer.h"
#include "writers/vfx_sequence_writer.h"
#include "writers/vfx_texture_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;
namespace PF = TULM::Fulgor::ParticleFormat;

// The texture dictionary is loaded under this scope and Load writes it as the first word of every
// sequence id, so textures and sequences share one scope.
constexpr std::uint32_t kScope = 0x7EC1;

// Starts from the writer's default block. A 5 s lifetime outlasts the short runs below unless a
// test lowers it, and a burst period of 0.1 s is two of the usual 0.05 s steps.
W::ParticleBlock Billboards(const char* texture) {
  W::ParticleBlock b = W::DefaultParticleBlock();
  W::SetParticleField(b, "textureName", {texture}, nullptr);
  b.a.particleLifetime = 5.0f;
  b.a.burstPeriod = 0.1f;
  return b;
}

class TexturedParticleTest : public ::testing::Test {
 protected:
  // The order matters: the texture plugin goes in with the display options, before the dictionary
  // is loaded, and the type registry is emptied before the manager and the effect modules start,
  // so nothing registered by an earlier test carries over. A failed ASSERT here makes googletest
  // skip the test body but still run TearDown.
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.attach = &TULM::Framework::TULMTexturePlugin_Attach;
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    ASSERT_TRUE(display->Ok());
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    textures = W::WriteEffectTextures("test_vfx");
    dict = TULM::ITXDResourceManager::LoadITXD(kScope, textures.data(), textures.size(), false);
    ASSERT_NE(dict, nullptr);
    TEffectType::ResetRegistry();
    VFXManager_Init(nullptr);
    TEffectType::InitAllEffectModules();
    VFXManager_Open();
    render_contexts.Clear();
  }
  // Goes from users to what they use: first the handles, then the loaded sequences, then the byte
  // images those were loaded from, then the manager, and the texture dictionary only after it.
  // Clearing images before the unload loop would lose the init pointers.
  void TearDown() override {
    handles.clear();
    for (auto& i : images) VFXManager::UnloadInit(i.second);
    images.clear();
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    // Null when SetUp stopped early or when the test has already unloaded the dictionary itself.
    if (dict != nullptr) TULM::ITXDResourceManager::UnLoadITXD(dict);
    PXD::MainLoop::Logic::Close();
    display.reset();
  }
  // Turns each block into one particle event, in order, so block i is later found with System(s,
  // i). Blocks name other sequences by the name given here, so the tests load a child or death
  // sequence before the one that refers to it.
  TSFXSequencerInit* Load(const char* name, const std::vector<W::ParticleBlock>& blocks,
                          const std::vector<std::uint32_t>& flags = {}, float lifetime = 100.0f) {
    W::VFXSequenceDesc d;
    d.name = name;
    d.flags = VFXSequenceFormat::kSeqAlwaysActive;
    d.lifetime = lifetime;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      W::VFXEventDesc e;
      e.typeCode = W::VFXTypeCode(".prt");
      e.version = PF::kVersion;
      // The flags list may be shorter than the blocks; events past its end get 0.
      e.flags = i < flags.size() ? flags[i] : 0;
      e.params = W::ParticleBlockBytes(blocks[i]);
      d.events.push_back(e);
    }
    // The image stays on the heap beside its init, and TearDown frees it only after UnloadInit.
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(W::WriteVFXSequence(d));
    TULM::Common::guid128_t id{};
    id.m_data[0] = kScope;
    // The number of images so far makes each id unique within a test: the first sequence gets 0,
    // the second 1.
    id.m_data[1] = static_cast<std::uint32_t>(images.size());
    TSFXSequencerInit* init = VFXManager::LoadInit(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &id);
    images.emplace_back(std::move(bytes), init);
    return init;
  }
  // Starts the sequence at the identity matrix, so positions in the tests are also offsets from
  // the origin. The handle stays in handles; the returned pointer is borrowed, and a test that
  // clears handles early must not use it afterwards.
  TFXSequencer* Spawn(TSFXSequencerInit* init) {
    float m[4][4];
    Mat44Identity(m);
    handles.push_back(std::make_unique<VFXHandle>(Create_FromInit(init, m, 0, 0, kSFXOwnerID_None)));
    return static_cast<TFXSequencer*>(handles.back()->Get());
  }
  // Null when the sequencer is null or the event holds no effect, which is how the tests see a
  // system that was refused or let go. The cast is unchecked, so the event must be a particle
  // event.
  static TEffectParticleSystem* System(TFXSequencer* s, int event = 0) {
    return s != nullptr ? static_cast<TEffectParticleSystem*>(s->Events()[event].pEffectInstance) : nullptr;
  }
  // Runs n steps of dt each, effects first and then sequencers. Time in the tests is the sum of
  // these steps: Step(0.05f, 6) is 0.3 s.
  static void Step(float dt, int n = 1) {
    for (int k = 0; k < n; ++k) {
      // Zeroed on every listed sequencer before each step, child sequences included, so the count
      // does not build up from one step to the next.
      for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
      TEffectType::SimulateAll(dt);
      TFXSequencer::SimulateAll(dt, false);
    }
  }

  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  std::vector<std::uint8_t> textures;
  // Owned by the fixture. A test that unloads it must set it to null, or TearDown would unload it
  // a second time.
  TULM::Framework::TextureDictionaryRecord* dict = nullptr;
  // Each sequence's bytes paired with the init loaded from them; the size also supplies the next
  // id.
  std::vector<std::pair<std::unique_ptr<std::vector<std::uint8_t>>, TSFXSequencerInit*>> images;
  std::vector<std::unique_ptr<VFXHandle>> handles;
};

// The two dual-texture blocks differ only in whether the second name exists. Both ask for shader
// type 1, so the last one shows that the reset to 0 comes from the texture not found and does not
// happen to every block.
TEST_F(TexturedParticleTest, TexturesResolveAMissingOneFinishesAndAMissingSecondDrawsSingle) {
  W::ParticleBlock dual = Billboards("spot");
  W::SetParticleField(dual, "texture2Name", {"nothere"}, nullptr);
  dual.a.shaderParams.type = 1;
  W::ParticleBlock both = Billboards("spot");
  W::SetParticleField(both, "texture2Name", {"flame"}, nullptr);
  both.a.shaderParams.type = 1;
  TFXSequencer* s = Spawn(Load("textured", {Billboards("spot"), Billboards("missing"), dual, both}));
  ASSERT_NE(s, nullptr);
  Step(0.05f);
  TEffectParticleSystem* plain = System(s, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain->pTexture, nullptr);
  EXPECT_EQ(plain->effectFlags & TEffect::kDone, 0);
  EXPECT_EQ(System(s, 1), nullptr) << "no texture: the system is refused at creation";
  TEffectParticleSystem* single = System(s, 2);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->pTexture2, nullptr);
  EXPECT_EQ(single->PartA()->shaderParams.type, 0) << "the shader type is reset in the loaded block";
  TEffectParticleSystem* two = System(s, 3);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(two->pTexture2, nullptr);
  EXPECT_EQ(two->PartA()->shaderParams.type, 1);
}

TEST_F(TexturedParticleTest, AnUnloadedTextureFinishesTheSystem) {
  TFXSequencer* s = Spawn(Load("unloaded", {Billboards("streak")}));
  Step(0.05f);
  TEffectParticleSystem* p = System(s);
  ASSERT_NE(p, nullptr);
  // No step runs between the unload and the checks, so unloading must itself clear the system's
  // texture pointer and mark it done.
  TULM::ITXDResourceManager::UnLoadITXD(dict);
  dict = nullptr;
  EXPECT_EQ(p->pTexture, nullptr);
  EXPECT_NE(p->effectFlags & TEffect::kDone, 0);
  Step(0.05f, 6);  // the sequencer lets the finished system go
}

TEST_F(TexturedParticleTest, ChildSequenceParticlesRunOneSequenceEachAndLetItGoWhenTheyDie) {
  W::ParticleBlock puff = Billboards("spot");
  puff.a.burstPeriod = 0.5f;
  puff.a.particleLifetime = 0.3f;
  TSFXSequencerInit* childInit = Load("puff", {puff}, {}, 0.0f);  // ends with its effects
  ASSERT_NE(childInit, nullptr);
  W::ParticleBlock parent = W::DefaultParticleBlock();
  // For this particle type the textureName field holds the name of a sequence, here the one loaded
  // just above.
  W::SetParticleField(parent, "textureName", {"puff"}, nullptr);
  parent.a.particleType = PF::kChildSequence;
  parent.a.burstPeriod = 0.1f;
  parent.a.burstParticleCount = 2;
  parent.a.particleLifetime = 0.35f;
  parent.a.minVelocity = 1.0f;
  // Two particles every 0.1 s, each living 0.35 s, overlap for about four bursts, or 8 particles,
  // so the cap of 16 does not limit the run.
  parent.a.maxParticles = 16;
  TFXSequencer* s = Spawn(Load("emitter", {parent}));
  ASSERT_NE(s, nullptr);
  // Taken after the spawn, so the emitter's own sequence is already counted and any difference
  // from here on is child sequences alone.
  const int before = TFXSequencer::CountInstances();
  Step(0.05f);
  TEffectParticleSystem* p = System(s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->LiveCount(), 2);
  EXPECT_EQ(TFXSequencer::CountInstances(), before + 2) << "one child sequence per particle";
  // Brings the run to 0.2 s: later bursts have joined the first, whose particles are still within
  // their 0.35 s.
  Step(0.05f, 3);
  const int live = p->LiveCount();
  EXPECT_GT(live, 2);
  // The particles follow the motion law and their children follow them.
  const TFastParticleState& s0 = p->Packet(p->FirstUsed())->state[p->FirstUsed() & 7];
  ASSERT_NE(s0.pObject, nullptr);
  // What pObject points to depends on the particle type: a VFXHandle here, a SafePtr to an entity
  // for game-object particles. The cast must match the type set in the block.
  auto* child = static_cast<TFXSequencer*>(static_cast<VFXHandle*>(s0.pObject)->Get());
  ASSERT_NE(child, nullptr);
  EXPECT_FLOAT_EQ(child->matrix[3][0], s0.Pos0[0]);
  EXPECT_FLOAT_EQ(child->matrix[3][1], s0.Pos0[1]);
  // Stop emitting; as the particles die their sequences are soft-killed and end.
  s->Stop();
  // 40 steps are 2 s, well over the 0.35 s of the particles plus the 0.3 s that the puffs' own
  // particles may still live.
  Step(0.05f, 40);
  // The system, its particles all dead, has been let go (p is freed).
  EXPECT_EQ(System(s), nullptr);
  EXPECT_EQ(TFXSequencer::CountInstances(), before) << "every child sequence has gone";
}

// Game-object particles: the name is a placed effect-object handle whose id
// the simulation manager spawns from; each particle's object follows it and
// is deleted when it dies; an unknown name finishes the system at once.
TEST_F(TexturedParticleTest, GameObjectParticlesSpawnFollowAndDeleteTheirObjects) {
  using TULM::Modules::VFX::FXObject;
  using TULM::Modules::VFX::FXObjectHandle;
  // Registered for this test alone and taken back at its end, after the simulation manager has
  // gone.
  PXD::CClassFactory::RegisterClass(FXObject::kClassId, "FXObject", &FXObject::MakeNew, sizeof(FXObject));
  auto sim = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                           2000, 4000);
  // Two ids, not to be mixed up: debrisId is the packet the objects are spawned from, handleId is
  // the placed handle that points to it.
  const TULM::Common::guid128_t debrisId(0xDEB, 0, 0, 1), handleId(0xDEB, 0, 0, 2);
  const std::vector<std::uint8_t> debris = W::ChunkedPacketWriter("FXObject").InstanceId(debrisId).Section("FXObject").Finish();
  PXD::CAttributePacket debrisPacket;
  ASSERT_TRUE(debrisPacket.Bind(debris.data(), debris.size()));
  sim->AddPacketToSpawnAttrs(debrisPacket, 0);
  // Attribute 0 is the name a particle block looks up and attribute 1 the id of the spawn packet,
  // so the path is "debris" to this handle to debrisId to a new object.
  const std::vector<std::uint8_t> named = W::ChunkedPacketWriter("FXObjectHandle")
                                              .InstanceId(handleId)
                                              .Section("FXObjectHandle")
                                              .Text(0, "debris")
                                              .Guid(1, debrisId)
                                              .Finish();
  PXD::CAttributePacket namedPacket;
  ASSERT_TRUE(namedPacket.Bind(named.data(), named.size()));
  auto handle = std::make_unique<FXObjectHandle>(namedPacket);
  handle->HandleAttributes(namedPacket);
  // Checks the name lookup on its own first, so that a later failure points to the particles and
  // not to the handle.
  ASSERT_EQ(GetFXObject(VFXName("debris")), handle.get());

  W::ParticleBlock b = W::DefaultParticleBlock();
  W::SetParticleField(b, "textureName", {"debris"}, nullptr);
  b.a.particleType = PF::kGameObject;
  // The whole run is nine steps, 0.45 s, so a period of 10 s leaves exactly one burst to follow.
  b.a.burstPeriod = 10.0f;
  b.a.burstParticleCount = 2;
  b.a.particleLifetime = 0.3f;
  b.a.minVelocity = 2.0f;
  b.a.maxParticles = 8;
  W::ParticleBlock unknown = b;
  W::SetParticleField(unknown, "textureName", {"no_such_object"}, nullptr);
  TFXSequencer* s = Spawn(Load("debris_burst", {b, unknown}));
  ASSERT_NE(s, nullptr);
  Step(0.05f);
  // Unlike a billboard whose texture is not found, this system does exist after the first step; it
  // is marked done and holds no particles.
  ASSERT_NE(System(s, 1), nullptr);
  EXPECT_NE(System(s, 1)->effectFlags & TEffect::kDone, 0) << "no effect object of that name: finished at once";
  EXPECT_EQ(System(s, 1)->LiveCount(), 0);
  TEffectParticleSystem* p = System(s);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->LiveCount(), 2);
  std::vector<TULM::Framework::Entity*> objects;
  for (int k = 0; k < 2; ++k) {
    // Particles sit in a ring, so the index wraps: with a capacity of 8 and FirstUsed at 7, the
    // second particle would be in slot 0.
    const int i = (p->FirstUsed() + k) % p->Capacity();
    // Packet takes the particle index, and the low three bits choose one of the packet's eight
    // states: particle 10 is state 2 of its packet.
    auto* held = static_cast<SafePtr<TULM::Framework::Entity>*>(p->Packet(i)->state[i & 7].pObject);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->Get(), nullptr);
    objects.push_back(held->Get());
  }
  EXPECT_NE(objects[0], objects[1]) << "an object per particle";
  // The particles are now about 0.15 s into a life of 0.3 s, so they have moved but none has died.
  Step(0.05f, 2);
  const int first = p->FirstUsed();
  const TFastParticleState& st = p->Packet(first)->state[first & 7];
  const ZwMatrix* ltm = ZwFrameGetLTM(objects[0]->GetZwFrame());
  EXPECT_NEAR(ltm->pos.x, st.Pos0[0], 1e-4f) << "the object follows its particle";
  EXPECT_NEAR(ltm->pos.y, st.Pos0[1], 1e-4f);
  EXPECT_NEAR(ltm->pos.z, st.Pos0[2], 1e-4f);
  Step(0.05f, 6);  // the particles die
  // At this point the entities are linked to the delete message and not yet destroyed, so the raw
  // pointers can still be read. They are not touched again once the message has been handled
  // below.
  for (TULM::Framework::Entity* e : objects) EXPECT_TRUE(e->IsLinked(PXD::iMsgDeleteEntity)) << "deleted with its particle";
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  // Undone in reverse of the setup: sequences first, then the effect-object handle, the simulation
  // manager and last the class.
  handles.clear();
  TFXSequencer::KillAll();
  handle.reset();
  sim.reset();
  PXD::CClassFactory::UnRegisterClass(FXObject::kClassId);
}

TEST_F(TexturedParticleTest, AMastersParticlesMakeItsSlavesEmitWhereTheyAre) {
  W::ParticleBlock master = Billboards("spot");
  master.a.burstParticleCount = 3;
  master.a.burstPeriod = 10.0f;
  master.a.minVelocity = 2.0f;
  master.a.flags2 = PF::kMasterOnDeath;
  // Drag and oneOverDrag are separate fields and have to be set together as reciprocals: 1 and 1
  // here, 1e-4 and 1e4 in the bounce test.
  master.b.Drag = 1.0f;
  master.b.oneOverDrag = 1.0f;
  master.a.particleLifetime = 0.2f;
  W::ParticleBlock slave = Billboards("drop");
  slave.a.burstParticleCount = 4;
  slave.a.maxParticles = 64;
  // The event flags pair the two systems, while kMasterOnDeath in the master's block makes the
  // deaths of its particles the trigger. That is why the slave is still empty while the three
  // particles live.
  TFXSequencer* s = Spawn(Load("fireworks", {master, slave}, {VFXSequenceFormat::kEvBurstMaster, VFXSequenceFormat::kEvBurstSlave}));
  Step(0.05f);
  TEffectParticleSystem* m = System(s, 0);
  TEffectParticleSystem* sl = System(s, 1);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(sl, nullptr);
  EXPECT_EQ(m->LiveCount(), 3);
  EXPECT_EQ(sl->LiveCount(), 0) << "a slave emits only when its master bursts";
  Step(0.05f, 6);  // the master's particles die together, older than 0.2 s
  EXPECT_EQ(m->LiveCount(), 0);
  EXPECT_GT(sl->LiveCount(), 0);
  EXPECT_LE(sl->LiveCount(), 4) << "the message's count caps the burst";
  // Born where the master's particle died.
  const TFastParticleState& born = sl->Packet(sl->FirstUsed())->state[sl->FirstUsed() & 7];
  // Compares squared lengths, so 0.01 means more than 0.1 from the origin, where the sequence
  // stands. Without drag, speed 2 for 0.2 s would cover 0.4; drag shortens that but leaves it
  // clear of the limit.
  EXPECT_GT(born.Pos0[0] * born.Pos0[0] + born.Pos0[1] * born.Pos0[1] + born.Pos0[2] * born.Pos0[2], 0.01f);
}

TEST_F(TexturedParticleTest, DyingParticlesSpawnTheirDeathSequenceWhereTheyDie) {
  W::ParticleBlock puff = Billboards("spot");
  puff.a.burstPeriod = 1.0f;
  puff.a.particleLifetime = 0.3f;
  // Only loaded, not spawned: the dying particles find it by its name. Its particles live 0.3 s,
  // so the spawned sequences are still there when they are counted.
  ASSERT_NE(Load("pop", {puff}, {}, 0.0f), nullptr);
  W::ParticleBlock b = W::DefaultParticleBlock();
  b.a.particleType = PF::kAnalytic;
  W::SetParticleField(b, "onDeathVFXName", {"pop"}, nullptr);
  b.a.burstParticleCount = 3;
  b.a.burstPeriod = 10.0f;
  b.a.particleLifetime = 0.1f;
  b.a.offsetPosition = PF::BEVec3{4.0f, 0.0f, 0.0f};
  TFXSequencer* s = Spawn(Load("popper", {b}));
  ASSERT_NE(s, nullptr);
  const int before = TFXSequencer::CountInstances();
  // After 0.1 s in all, no particle is older than its lifetime of 0.1 s; two more steps take them
  // past it.
  Step(0.05f, 2);
  EXPECT_EQ(TFXSequencer::CountInstances(), before) << "alive";
  Step(0.05f, 2);
  EXPECT_EQ(TFXSequencer::CountInstances(), before + 3) << "one sequence per death";
  // The exact comparison with 4 works because the offset is representable as a float and the
  // particles stand still. The popper itself is left out of the count.
  int placed = 0;
  for (TFXSequencer* q = TFXSequencer::pList; q != nullptr; q = q->pNext)
    if (q != s && q->matrix[3][0] == 4.0f) ++placed;
  EXPECT_EQ(placed, 3) << "at the particles, which did not move";
}

// One simulated billboard thrown down and along x at 10 units a second
// from 1 above a fixed ground whose top is y 0; drag too small to matter.
TEST_F(TexturedParticleTest, SimulatedBillboardsBounceOffTheGroundByTheirTables) {
  ASSERT_NE(TULM::Havok::HavokManager_Open(true), nullptr);
  hkWorld* world = TULM::Havok::HavokManager::GetSingletonPtr()->mp_World;
  // The box takes half extents, so it reaches 1 above its centre at y -1, which puts its top at y
  // 0.
  auto* shape = new hkBoxShape(hkVector4(50.0f, 1.0f, 50.0f, 0.0f));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = hkVector4(0.0f, -1.0f, 0.0f, 0.0f);
  info.m_motionType = hkMotion::MOTION_FIXED;
  auto* ground = new hkRigidBody(info);
  // The body holds its own reference to the shape, so dropping this one leaves the shape to be
  // freed with the body. The body's reference is likewise kept until after it leaves the world.
  shape->removeReference();
  world->addEntity(ground);
  struct Case {
    const char* what;
    int bounce, friction;
    float vx, vy;  // after the hit
    bool hits;
  };
  // A speed of 10 at an angle of -1 radian gives x 10 cos 1 = 5.4030 and y -10 sin 1 = -8.4147.
  // Bounce 4, 2 and 0 return all, half and none of the downward speed, and -1 switches collision
  // off; friction 0, 1 and 4 take none, a quarter and all of the speed along the ground. The third
  // case thus ends near 4.052 and 4.207.
  const Case cases[] = {
      {"bounce -1: no collision", -1, 0, 5.4030f, -8.4147f, false},
      {"full bounce, all friction", 4, 4, 0.0f, 8.4147f, true},
      {"half back, a quarter lost along the ground", 2, 1, 5.4030f * 0.75f, 8.4147f * 0.5f, true},
      {"no bounce, no friction", 0, 0, 5.4030f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    W::ParticleBlock b = Billboards("spot");
    b.a.particleType = PF::kSimulatedBillboard;
    b.a.particleBounce = static_cast<std::int8_t>(c.bounce);
    b.a.particleFriction = static_cast<std::int8_t>(c.friction);
    b.a.offsetPosition = PF::BEVec3{0.0f, 1.0f, 0.0f};
    b.a.minVelocity = 10.0f;
    b.a.minDispersionAngle = -1.0f;
    b.a.initialSize = 0.0f;
    b.a.burstPeriod = 100.0f;
    // At this drag 0.2 s costs about 0.0002 of the speed of 10, far below the 0.01 allowed in the
    // checks.
    b.b.Drag = 1e-4f;
    b.b.oneOverDrag = 1e4f;
    TFXSequencer* s = Spawn(Load(c.what, {b}));
    Step(0.01f);  // born
    TEffectParticleSystem* p = System(s);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->LiveCount(), 1);
    Step(0.2f);  // 1.7 down: through the ground's top
    const TFastParticleState& st = p->Packet(p->FirstUsed())->state[p->FirstUsed() & 7];
    EXPECT_NEAR(st.Velocity0[0], c.vx, 1e-2f);
    EXPECT_NEAR(st.Velocity0[1], c.vy, 1e-2f);
    if (c.hits) {
      // True even for the full bounce: the step ends on the ground, and the time left after the
      // hit is not spent rising again.
      EXPECT_NEAR(st.Pos0[1], 0.0f, 1e-3f) << "placed on the hit point";
    } else {
      // Without a hit the particle goes from 1 to about 1 - 1.68 = -0.68.
      EXPECT_LT(st.Pos0[1], -0.5f) << "through the ground";
    }
    // Each case starts with no systems left from the one before, and after the last case none
    // remains when the ground and the physics world go.
    handles.clear();
    TFXSequencer::KillAll();
    TEffectType::CleanupEffectFreeLists();
  }
  world->removeEntity(ground);
  ground->removeReference();
  TULM::Havok::HavokManager_Close();
}

}  // namespace

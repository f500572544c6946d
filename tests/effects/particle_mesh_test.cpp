// Mesh particles: the system finds its mesh among the loaded mesh resources
// by name (the newest of a name wins, case aside), a missing one finishes it
// at creation; each particle holds a record of its matrix and of the atomic
// it shows; the optional lighting context sits on the mesh's atomics while
// the system lives; a mesh resource unloaded under a live system finishes it
// and nothing of the mesh is touched again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_textures.h"
#include "effects/types/particle_format.h"
#include "effects/types/particle_system.h"
#include "engine/core/clump.h"
#include "engine/core/delta_morph.h"
#include "engine/core/hanim.h"
#include "engine/core/skin.h"
#include "engine/core/stream.h"
#include "engine/core/user_data.h"
#include "engine/core/uv_anim.h"
#include "engine/core/world.h"
#include "engine/driver/dl_morph.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/mesh_resource.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/logic.h"
#include "framework/core/tex_dictionary_manager.h"
#include "writers/display_setup.h"
#include "writers/model/mesh_image_model.h"
#include "writers/model/model_builder.h"
#include "writers/particle_block_writer.h"
#include "writers/vfx_sequence_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;
namespace PF = TULM::Fulgor::ParticleFormat;

// Given as m_typeID both in LoadMesh and in Unload, so a load and its unload name the same
// resource type.
constexpr std::uint32_t kMeshType = 0x300FB84A;  // "TULM_MESH"

// Two quads, each its own mesh of one material; one atomic.
constexpr char kShard[] =
    "flags normals light\n"
    "material \"m\" 200 120 40 255\n"
    "vertex 0 0 0 normal 0 0 -1\nvertex 1 0 0 normal 0 0 -1\nvertex 0 1 0 normal 0 0 -1\nvertex 1 1 0 normal 0 0 -1\n"
    "mesh \"m\" 0 1 2\nmesh \"m\" 2 1 3\n";

// The && chain stops at the first attach that fails: the plugins after it are then not attached
// and the result is false.
bool AttachGamePlugins() {
  return TULM::Framework::TULMTexturePlugin_Attach() && TULM_ZpWorldPluginAttach() && TULM_ZpDMorphPluginAttach() &&
         ZpSkinPluginAttach() != 0 && TULM::ZpTULMPluginAttach() && ZpUVAnimPluginAttach() &&
         TULM::Framework::MorphTargetDataPlugin_Attach() && ZpUserDataPluginAttach() && ZpHAnimPluginAttach() &&
         TULM::Framework::MeshPlugin_Attach() && TULM::Framework::TULMAtomicPlugin_Attach();
}

// The tests share the state built here: one mesh image that can be loaded under several names, the
// list of clumps still loaded, and the sequences with the handles that were spawned from them.
class MeshParticleTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves SetUp at once; gtest then skips the test body but still calls TearDown,
  // which meets whatever had been built by then.
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.attach = &AttachGamePlugins;
    options.arenaBytes = 1u << 20;  // the driver instances geometry into it
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    ASSERT_TRUE(display->Ok());
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    meshes = std::make_unique<TULM::MeshResource>();
    writers::ModelDesc desc;
    std::string error;
    // The text becomes a description, the description a model and the model the bytes in image.
    // Each stage needs the one before it, and the error text shows which stage refused.
    ASSERT_TRUE(writers::ParseModelDescription(kShard, &desc, &error)) << error;
    ASSERT_TRUE(writers::BuildModel(desc, &model, &error)) << error;
    ASSERT_TRUE(writers::WriteModelMeshImage(model, &image, &error)) << error;
    TEffectType::ResetRegistry();
    VFXManager_Init(nullptr);
    TEffectType::InitAllEffectModules();
    VFXManager_Open();
    render_contexts.Clear();
  }
  // Runs roughly backwards through SetUp: handles first, then the sequences they were spawned
  // from, then the effect manager, the meshes and last the display.
  void TearDown() override {
    handles.clear();
    // UnloadInit gets each init while the bytes it was loaded from still exist; they are freed by
    // the clear() that follows.
    for (auto& i : images) VFXManager::UnloadInit(i.second);
    images.clear();
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    // forget is false here because erasing from loaded inside this loop would invalidate the
    // loop's iterators. The list is cleared in one go afterwards.
    for (void* clump : loaded) Unload(clump, false);
    loaded.clear();
    meshes.reset();
    model.Destroy();
    PXD::MainLoop::Logic::Close();
    display.reset();
  }

  // Loads the shard's image as a mesh resource of that name: its clump.
  ZpClump* LoadMesh(const char* name) {
    // The stream reads straight from the fixture's image, and both stream and info are locals, so
    // they are valid for the LoadResource call and no longer.
    ZwStream stream{};
    stream.type = zwSTREAMMEMORY;
    stream.accessType = zwSTREAMREAD;
    stream.Type.memory.nSize = static_cast<std::uint32_t>(image.size());
    stream.Type.memory.memBlock = image.data();
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pName = name;
    info.m_typeID = kMeshType;
    info.m_pStream = &stream;
    info.m_dataSize = static_cast<std::uint32_t>(image.size());
    void* clump = meshes->LoadResource(info);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. A
    // failed load is reported here and the caller gets null.
    EXPECT_NE(clump, nullptr);
    if (clump != nullptr) loaded.push_back(clump);
    return static_cast<ZpClump*>(clump);
  }
  // A test that unloads a mesh itself keeps the default forget, which takes the clump out of
  // loaded so that TearDown does not unload it a second time.
  void Unload(void* clump, bool forget = true) {
    PXD::CResourceHandler::CResourceUnloadInfo info;
    info.m_typeID = kMeshType;
    info.m_pData = clump;
    meshes->UnloadResource(info);
    if (forget) std::erase(loaded, clump);
  }

  // The mesh name travels in the block's textureName field; the type kMesh goes with it. Bursts of
  // 3 come every 0.1 s and a particle lives 2 s, so none ages out in the few 0.05 s steps the
  // tests take.
  static W::ParticleBlock Shards(const char* mesh) {
    W::ParticleBlock b = W::DefaultParticleBlock();
    W::SetParticleField(b, "textureName", {mesh}, nullptr);
    b.a.particleType = PF::kMesh;
    b.a.burstPeriod = 0.1f;
    b.a.burstParticleCount = 3;
    b.a.particleLifetime = 2.0f;
    b.a.minVelocity = 1.0f;
    b.a.maxParticles = 16;
    // The two drag fields are reciprocals and have to be changed together: 0.5 * 2.0 = 1.
    b.b.Drag = 0.5f;
    b.b.oneOverDrag = 2.0f;
    return b;
  }
  // Makes one sequence with one event per block, in order, so blocks[i] is reached later as
  // System(s, i). The effects do not exist yet on return; the tests call Step before asking for
  // them.
  TFXSequencer* Spawn(const std::vector<W::ParticleBlock>& blocks) {
    W::VFXSequenceDesc d;
    d.name = "shards";
    d.flags = VFXSequenceFormat::kSeqAlwaysActive;
    d.lifetime = 100.0f;
    for (const W::ParticleBlock& b : blocks) {
      W::VFXEventDesc e;
      e.typeCode = W::VFXTypeCode(".prt");
      e.version = PF::kVersion;
      e.params = W::ParticleBlockBytes(b);
      d.events.push_back(e);
    }
    // Held on the heap, so the address given to LoadInit stays the same when images grows and
    // moves its elements.
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(W::WriteVFXSequence(d));
    TULM::Common::guid128_t id{};
    // The number of sequences loaded so far makes the id distinct within a test: 0x6E50 for the
    // first, 0x6E51 for the second.
    id.m_data[0] = 0x6E50u + static_cast<std::uint32_t>(images.size());
    TSFXSequencerInit* init = VFXManager::LoadInit(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &id);
    // Stored before the null check, so the bytes have an owner and TearDown sees the entry even
    // when the load was declined.
    images.emplace_back(std::move(bytes), init);
    if (init == nullptr) return nullptr;
    float m[4][4];
    Mat44Identity(m);
    handles.push_back(std::make_unique<VFXHandle>(Create_FromInit(init, m, 0, 0, kSFXOwnerID_None)));
    return static_cast<TFXSequencer*>(handles.back()->Get());
  }
  // Null for a null sequencer and also when the event has no effect at the moment, which the
  // unload test uses to see that a system was let go. The event index is not checked against the
  // number of blocks.
  static TEffectParticleSystem* System(TFXSequencer* s, int event = 0) {
    return s != nullptr ? static_cast<TEffectParticleSystem*>(s->Events()[event].pEffectInstance) : nullptr;
  }
  // Runs n separate steps of dt, not one of n * dt. In each of them the sequencers' hiddenTicks
  // are set to 0 first, then the effects are stepped, then the sequencers.
  static void Step(float dt, int n = 1) {
    for (int k = 0; k < n; ++k) {
      for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
      TEffectType::SimulateAll(dt);
      TFXSequencer::SimulateAll(dt, false);
    }
  }
  // The k-th live particle counted from the oldest. Particles form a ring over the packets, eight
  // slots to a packet: with FirstUsed 14, capacity 16 and k 3 the index is 17 % 16 = 1, slot 1 of
  // its packet. k has to be below LiveCount.
  static const FXMeshParticle* Record(const TEffectParticleSystem* p, int k) {
    const int i = (p->FirstUsed() + k) % p->Capacity();
    return static_cast<const FXMeshParticle*>(p->Packet(i)->state[i & 7].pObject);
  }
  // Each atomic visited overwrites the one before, so the result is the last one visited, or null
  // for a clump with none. The shard has a single atomic, which makes the answer unambiguous.
  static ZpAtomic* OnlyAtomic(ZpClump* clump) {
    ZpAtomic* atomic = nullptr;
    ZpClumpForAllAtomics(
        clump, [](ZpAtomic* a, void* out) { return *static_cast<ZpAtomic**>(out) = a; }, &atomic);
    return atomic;
  }
  // Null both for an atomic without plugin data and for one whose data holds no context.
  static TULM::LightingContext* LightingOf(ZpClump* clump) {
    const TULM::Framework::TULMAtomicPluginData* d = TULM::Framework::TULMAtomicPlugin_GetData(OnlyAtomic(clump));
    return d != nullptr ? d->pLightingContext : nullptr;
  }

  // Declared first and therefore destroyed last, after the members that were built on top of it.
  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  std::unique_ptr<TULM::MeshResource> meshes;
  writers::ModelObjects model;
  std::vector<std::uint8_t> image;
  // Clumps loaded and not yet unloaded. These are plain pointers; unloading goes through meshes.
  std::vector<void*> loaded;
  // The bytes of each sequence beside the init loaded from them; the init is null where LoadInit
  // declined.
  std::vector<std::pair<std::unique_ptr<std::vector<std::uint8_t>>, TSFXSequencerInit*>> images;
  std::vector<std::unique_ptr<VFXHandle>> handles;
};

TEST_F(MeshParticleTest, TheNewestMeshOfANameIsFoundWithoutCase) {
  ZpClump* older = LoadMesh("Shard");
  ZpClump* newer = LoadMesh("shard");
  ZpClump* other = LoadMesh("rock");
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  struct Case {
    const char* name;
    ZpClump* expected;
  };
  // "shar" shows that a prefix is no match, and the empty name finds nothing although three meshes
  // are loaded.
  const Case cases[] = {{"shard", newer}, {"SHARD", newer}, {"rock", other}, {"shar", nullptr}, {"", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(meshes->FindClumpByName(c.name), c.expected);
    // The effects' own lookup has to agree with the resource's, also after the name has gone
    // through VFXName.
    EXPECT_EQ(SFX_GetFXMesh(VFXName(c.name)), c.expected);
  }
  Unload(newer);
  EXPECT_EQ(SFX_GetFXMesh(VFXName("shard")), older) << "the older one is current again";
  Unload(older);
  EXPECT_EQ(SFX_GetFXMesh(VFXName("shard")), nullptr);
}

TEST_F(MeshParticleTest, EachParticleHoldsARecordAndAMissingMeshFinishesAtOnce) {
  ZpClump* mesh = LoadMesh("shard");
  W::ParticleBlock one = Shards("shard");
  one.a.flags2 = one.a.flags2 | PF::kRandomAtomic;
  // Event 0 shows the whole mesh, event 1 one atomic per particle, and event 2 names a mesh that
  // was not loaded.
  TFXSequencer* s = Spawn({Shards("shard"), one, Shards("no_such_mesh")});
  ASSERT_NE(s, nullptr);
  Step(0.05f);
  TEffectParticleSystem* all = System(s, 0);
  TEffectParticleSystem* picked = System(s, 1);
  ASSERT_NE(all, nullptr);
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(all->Mesh(), mesh);
  EXPECT_EQ(all->effectFlags & TEffect::kDone, 0);
  // The first 0.05 s hold one burst of 3; the next is due only after 0.1 s.
  ASSERT_EQ(all->LiveCount(), 3);
  ASSERT_EQ(picked->LiveCount(), 3);
  for (int k = 0; k < 3; ++k) {
    ASSERT_NE(Record(all, k), nullptr);
    EXPECT_EQ(Record(all, k)->mpAtomic, nullptr) << "the whole mesh";
    ASSERT_NE(Record(picked, k), nullptr);
    EXPECT_EQ(Record(picked, k)->mpAtomic, OnlyAtomic(mesh)) << "one of the mesh's atomics";
  }
  ASSERT_NE(System(s, 2), nullptr);
  EXPECT_NE(System(s, 2)->effectFlags & TEffect::kDone, 0) << "no mesh of that name";
  EXPECT_EQ(System(s, 2)->LiveCount(), 0);
  // The particles are stepped: they leave the emitter under their velocity.
  const int first = all->FirstUsed();
  const float before[3] = {all->Packet(first)->state[first & 7].Pos0[0], all->Packet(first)->state[first & 7].Pos0[1],
                           all->Packet(first)->state[first & 7].Pos0[2]};
  Step(0.05f);
  const TFastParticleState& st = all->Packet(first)->state[first & 7];
  // Compares squared distances from the origin, which is the emitter's place because the sequence
  // was spawned with an identity matrix. The slot still holds the same particle, as 0.1 s is far
  // below its 2 s lifetime.
  EXPECT_NE(before[0] * before[0] + before[1] * before[1] + before[2] * before[2],
            st.Pos0[0] * st.Pos0[0] + st.Pos0[1] * st.Pos0[1] + st.Pos0[2] * st.Pos0[2]);
  // Drawing places the mesh's frame at each particle in turn.
  all->Render();
  EXPECT_EQ(all->effectFlags & TEffect::kDone, 0);
  s->Kill();
  Step(0.05f, 2);  // the records go with the system (the sanitizers see to it)
}

TEST_F(MeshParticleTest, TheLightingContextSitsOnTheMeshWhileTheSystemLives) {
  ZpClump* mesh = LoadMesh("shard");
  W::ParticleBlock lit = Shards("shard");
  lit.a.flags2 = lit.a.flags2 | PF::kMeshLighting;
  TFXSequencer* s = Spawn({lit});
  Step(0.05f);
  TEffectParticleSystem* p = System(s);
  // Also catches a declined spawn, since System gives null for a null sequencer.
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->mpLightingContext, nullptr);
  EXPECT_NE(p->mpLightingContext->m_Flags & TULM::LightingContext::kStaticLit, 0u);
  EXPECT_EQ(LightingOf(mesh), p->mpLightingContext);
  p->Render();  // lights chosen for the emitter without a lighting manager: nothing happens
  s->Kill();
  // From here p may no longer exist, so the checks below go through the handle and the mesh, which
  // stays loaded until TearDown.
  Step(0.05f, 2);
  EXPECT_TRUE(handles.back()->IsEmpty()) << "the sequence has gone with its system";
  EXPECT_EQ(LightingOf(mesh), nullptr) << "the context left the atomics with the system";
}

TEST_F(MeshParticleTest, AMeshUnloadedUnderALiveSystemFinishesIt) {
  struct Case {
    const char* what;
    bool lit;
    bool renderFirst;  // the loss is seen by the draw rather than the step
  };
  const Case cases[] = {{"plain, seen by the step", false, false},
                        {"lit, seen by the step", true, false},
                        {"lit, seen by the draw", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZpClump* mesh = LoadMesh("shard");
    W::ParticleBlock b = Shards("shard");
    if (c.lit) b.a.flags2 = b.a.flags2 | PF::kMeshLighting;
    TFXSequencer* s = Spawn({b});
    Step(0.05f);
    TEffectParticleSystem* p = System(s);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->LiveCount(), 0);
    // The clump is gone after this, so mesh must not be used again in this pass; p is still there,
    // as nothing has been stepped.
    Unload(mesh);
    if (c.renderFirst) p->Render();
    Step(0.05f);
    // The step may already have let the system go. Then p points at nothing valid, which is why
    // the checks on it stand inside this test.
    if (System(s) != nullptr) {
      EXPECT_EQ(p->Mesh(), nullptr);
      EXPECT_NE(p->effectFlags & TEffect::kDone, 0);
      p->Render();  // draws nothing: the mesh is gone
    }
    Step(0.05f, 6);
    EXPECT_EQ(System(s), nullptr) << "the finished system is let go";
  }
}

}  // namespace

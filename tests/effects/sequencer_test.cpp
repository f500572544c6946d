// Sequences loaded through the manager: patching (and what it disables),
// registration by id and name, spawning and handles, the per-step event
// firing, expiry, level of detail, pools, the deferred free ring, variables
// and the draw keys of submission.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "animation/animation.h"
#include "animation/chr_cntl.h"
#include "animation/chr_cntl_view.h"
#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/variables.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_random.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/msg.h"
#include "writers/character_control_writer.h"
#include "writers/vfx_sequence_writer.h"

namespace {

using namespace TULM::Fulgor;
using quillmoor::writers::VFXEventDesc;
using quillmoor::writers::VFXSequenceDesc;
using quillmoor::writers::VFXTypeCode;
using quillmoor::writers::WriteVFXSequence;

// A test type: each effect counts its simulation steps and reports done after
// `life` steps; it draws nothing.
class CountingType;
// Set by SetUp to the fixture's one static type. Effects answer GetType through it, and a test
// reaches it to change how later effects are made.
CountingType* g_type = nullptr;
// Constructions minus destructions of CountingEffect. A count of 0 after a kill shows that the
// effect's destructor ran, not merely that an event dropped its pointer.
int g_liveEffects = 0;
int g_destroyed = 0;

class CountingEffect : public TEffect {
 public:
  CountingEffect(const TEffectCtx& ctx, int life) : TEffect(ctx), m_life(life) { ++g_liveEffects; }
  // Two counters, because g_destroyed only rises within a test: the deferred-free test reads it to
  // find the exact pass in which the destructor runs.
  ~CountingEffect() override {
    --g_liveEffects;
    ++g_destroyed;
  }
  TEffectType* GetType() const override;
  // Counts calls and ignores the time step, so a step of length 0 ages the effect too. With a life
  // of 2 the second call sets the done flag; lives of 100 outlast the few steps these tests run.
  void Simulate(float) override {
    if (++m_steps >= m_life) effectFlags |= kDone;
  }
  // A fixed value that the variables test recognises when a local variable reads through to the
  // live effect.
  void GetValue(float*, float& out) override { out = 7.5f; }
  int m_steps = 0;
  int m_life;
};

class CountingType : public TEffectType {
 public:
  CountingType() : TEffectType("Counting", VFXTypeCode(".tst"), 0, 1) {}
  // One 32-bit life, the four bytes that Event() appends and MakeEffect reads back. The three must
  // change together.
  std::uint32_t GetParamSize() override { return 4; }
  // The size and alignment describe the memory that MakeEffect builds into, so they must cover
  // CountingEffect whenever a field is added to it.
  int GetEffectSize(void*, int& align) override {
    align = 8;
    return sizeof(CountingEffect);
  }
  // Builds in the memory it is given and allocates nothing itself. The life is assembled byte by
  // byte from big-endian order, so the host's byte order does not matter: 00 00 00 64 gives 100.
  TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override {
    const auto* p = static_cast<const std::uint8_t*>(ctx.pEvent->pEffectInit);
    const int life = (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    auto* e = new (memory) CountingEffect(ctx, life);
    // The flag is copied into the effect at birth. Changing `deferred` on the type afterwards
    // leaves existing effects as they were, so a test has to set it before the event fires.
    if (deferred) e->effectFlags |= TEffect::kDeferredFree;
    return e;
  }
  // The type object is static and outlives a test, hence the reset in SetUp.
  bool deferred = false;
};

// Defined down here because turning a CountingType pointer into its base pointer needs the
// complete class.
TEffectType* CountingEffect::GetType() const { return g_type; }

// Keeps an image's bytes together with the header loaded from them. When the vector of images
// grows or closes a gap, the byte vectors are moved and keep their heap buffers, so the address
// handed to LoadInit stays good.
struct Image {
  std::vector<std::uint8_t> bytes;
  TSFXSequencerInit* init = nullptr;
};

// An event of the counting type with `life` as its whole parameter block. The version of 1 is the
// one this type loads with; the bad-events test writes 9 to have an event disabled.
VFXEventDesc Event(float time, int life, std::uint32_t flags = 0) {
  VFXEventDesc e;
  e.time = time;
  e.flags = flags;
  e.typeCode = VFXTypeCode(".tst");
  e.version = 1;
  quillmoor::writers::AppendBE32(e.params, static_cast<std::uint32_t>(life));
  return e;
}

class SequencerTest : public ::testing::Test {
 protected:
  // The registry is emptied before the one type is added, so a type left by another test cannot
  // answer for the same code. The type must be registered before any Load, since an event whose
  // type code is unknown is disabled while its image is patched.
  void SetUp() override {
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    TEffectType::ResetRegistry();
    static CountingType type;
    g_type = &type;
    type.deferred = false;
    type.instances = 0;
    TEffectType::AddType(&type);
    VFXManager_Init(nullptr);
    VFXManager_Open();
    g_liveEffects = 0;
    g_destroyed = 0;
    // With no render context nothing can be seen by a camera. A spawn therefore needs flag 0x1 or
    // an always-active sequence to be accepted.
    render_contexts.Clear();
  }
  // The sequences are unloaded while their bytes still exist and the manager is still up. A test
  // that unloads one itself must also erase its entry from `images`, or it would be unloaded a
  // second time here.
  void TearDown() override {
    for (Image& i : images) VFXManager::UnloadInit(i.init);
    images.clear();
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    PXD::MainLoop::Logic::Close();
  }

  // The id is `guidWord` followed by zeros, so two loads with different words are different
  // sequences. The same word registers a second copy under one id, which the double-load test does
  // on purpose. The result is null when the image is refused.
  TSFXSequencerInit* Load(const VFXSequenceDesc& d, std::uint32_t guidWord) {
    Image& i = images.emplace_back();
    i.bytes = WriteVFXSequence(d);
    TULM::Common::guid128_t id{};
    id.m_data[0] = guidWord;
    i.init = VFXManager::LoadInit(i.bytes.data(), static_cast<std::uint32_t>(i.bytes.size()), &id);
    return i.init;
  }

  // Spawned with flag 0x1 so no render context is needed; persistent
  // sequences keep waiting, others run while drawn (hiddenTicks reset).
  VFXHandle Spawn(TSFXSequencerInit* init, int flags = 0x4 | 0x1, const VFXParent& parent = kSFXOwnerID_None) {
    // Spawned at the origin without scale. Passing flags of 0 works here for always-active
    // sequences; others would be declined for want of a camera.
    float m[4][4];
    Mat44Identity(m);
    return Create_FromInit(init, m, 0, flags, parent);
  }

  // Types are simulated before sequencers, so an effect created by the sequencer pass is first
  // reached by the type pass of the following step. Clearing hiddenTicks ahead of both passes
  // keeps undrawn instances from timing out.
  static void Step(float dt, int n = 1) {
    for (int k = 0; k < n; ++k) {
      for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;  // drawn
      TEffectType::SimulateAll(dt);
      TFXSequencer::SimulateAll(dt, false);
    }
  }

  std::vector<Image> images;
};

TEST_F(SequencerTest, ImagesThatDoNotHoldTheirHeaderOrEventTableAreRefused) {
  VFXSequenceDesc d;
  d.name = "short";
  d.events = {Event(0.0f, 2), Event(0.1f, 2)};
  std::vector<std::uint8_t> bytes = WriteVFXSequence(d);
  // The header takes 48 bytes and an event record 28. Sizes 0, 20 and 47 cut the header short; 48
  // + 28 + 27 = 103 is one byte less than the 104 that two events need.
  for (std::uint32_t size : {0u, 20u, 47u, 48u + 28u + 27u}) {
    char error[128] = "";
    EXPECT_EQ(TFXSequencer::PatchInit(bytes.data(), size, error, sizeof error), nullptr) << size;
    // The buffer was emptied before the call, so a first character here proves that the refusal
    // wrote its reason.
    EXPECT_NE(error[0], '\0');
  }
  EXPECT_EQ(VFXManager::LoadInit(bytes.data(), 40, nullptr), nullptr);
  EXPECT_EQ(VFXManager::GetNumRegistered(), 0);
}

TEST_F(SequencerTest, BadEventsAreDisabledWhileTheRestLoads) {
  VFXSequenceDesc d;
  d.name = "mixed";
  VFXEventDesc outside = Event(0.0f, 2);
  // Far beyond the image and close to the top of the signed range: adding 16 or more in signed
  // 32-bit arithmetic would overflow, so a bounds check made by a plain sum could be fooled.
  outside.headOffset = 0x7FFFFFF0;
  VFXEventDesc unknown = Event(0.0f, 2);
  unknown.typeCode = VFXTypeCode(".zzz");
  VFXEventDesc version = Event(0.0f, 2);
  version.version = 9;
  VFXEventDesc inTable = Event(0.0f, 2);
  inTable.headOffset = 48;  // the head would overlay the event records
  d.events = {outside, unknown, version, inTable, Event(0.0f, 2)};
  d.events[4].lodEnd = 0.3f;
  TSFXSequencerInit* init = Load(d, 1);
  ASSERT_NE(init, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(init->pEvents[i].pEffectInit, nullptr) << i;
  EXPECT_NE(init->pEvents[4].pEffectInit, nullptr);
  EXPECT_FLOAT_EQ(init->MinLOD(), 0.3f) << "the smallest lod_end of the enabled events";
  // A block cut short by the image's end.
  VFXSequenceDesc cut;
  cut.name = "cut";
  cut.events = {Event(0.0f, 2)};
  std::vector<std::uint8_t> bytes = WriteVFXSequence(cut);
  // Patched directly and not through the manager, so it is registered nowhere. It has to be
  // released with FreeInit while `bytes` is still in scope, and TearDown knows nothing of it.
  TSFXSequencerInit* p = TFXSequencer::PatchInit(bytes.data(), static_cast<std::uint32_t>(bytes.size() - 2));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pEvents[0].pEffectInit, nullptr);
  EXPECT_FLOAT_EQ(p->MinLOD(), 1.0f) << "every event disabled";
  TFXSequencer::FreeInit(p);
}

TEST_F(SequencerTest, TheNewestNameWinsAndUnloadingInEitherOrderRestoresTheOther) {
  VFXSequenceDesc d;
  d.name = "spark";
  d.events = {Event(0.0f, 2)};
  // The first round unloads the newer copy first, the second round the older. The ids are 10 and
  // 11, then 12 and 13, so the two loads share a name but no id.
  for (int order = 0; order < 2; ++order) {
    TSFXSequencerInit* first = Load(d, 10 + 2 * order);
    TSFXSequencerInit* second = Load(d, 11 + 2 * order);
    EXPECT_EQ(VFXManager::FindInitByName(VFXName("spark")), second);
    TSFXSequencerInit* gone = order == 0 ? second : first;
    TSFXSequencerInit* kept = order == 0 ? first : second;
    VFXManager::UnloadInit(gone);
    std::erase_if(images, [&](const Image& i) { return i.init == gone; });
    EXPECT_EQ(VFXManager::FindInitByName(VFXName("spark")), kept) << order;
    VFXManager::UnloadInit(kept);
    std::erase_if(images, [&](const Image& i) { return i.init == kept; });
    EXPECT_EQ(VFXManager::FindInitByName(VFXName("spark")), nullptr);
  }
  // An empty name and a zero id find nothing, so a default-constructed key is a harmless lookup.
  EXPECT_EQ(VFXManager::FindInitByName(VFXName()), nullptr);
  EXPECT_EQ(VFXManager::FindInitByGuid(VFXGUID()), nullptr);
}

// Two streams load one id: each copy is registered, the newer answers, and
// unloading either one first kills only that copy's instances while the
// other keeps running and stays findable by id and by name.
TEST_F(SequencerTest, OneIdLoadedTwiceUnloadsEitherCopyWithItsInstances) {
  VFXSequenceDesc d;
  d.name = "twice";
  // Always active lets the instances spawn without a camera. The lifetime of 1.0 exceeds the 0.4
  // stepped while one copy is still loaded, so an instance that vanishes was killed by its unload
  // and did not run out.
  d.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
  d.lifetime = 1.0f;
  d.events = {Event(0.0f, 100)};
  for (bool olderFirst : {true, false}) {
    SCOPED_TRACE(olderFirst ? "the older copy unloads first" : "the newer copy unloads first");
    const std::uint32_t id = olderFirst ? 95 : 96;
    TSFXSequencerInit* older = Load(d, id);
    TSFXSequencerInit* newer = Load(d, id);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    TULM::Common::guid128_t guid{};
    guid.m_data[0] = id;
    EXPECT_EQ(VFXManager::FindInitByGuid(VFXGUID(guid)), newer);
    // Two copies are loaded but the count is 1: it counts ids, not copies.
    EXPECT_EQ(VFXManager::GetNumRegistered(), 1);
    VFXHandle a = Spawn(older, 0);
    VFXHandle b = Spawn(newer, 0);
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    Step(0.1f);
    TSFXSequencerInit* gone = olderFirst ? older : newer;
    TSFXSequencerInit* kept = olderFirst ? newer : older;
    // References, not copies: the kill empties the very handle the instance was spawned into, so
    // the checks must look at `a` and `b` themselves.
    VFXHandle& goneHandle = olderFirst ? a : b;
    VFXHandle& keptHandle = olderFirst ? b : a;
    VFXManager::UnloadInit(gone);
    std::erase_if(images, [&](const Image& i) { return i.init == gone; });
    // Checked before any step. The handle empties at once on unload, while the instance and its
    // effect are counted as gone only after a later pass.
    EXPECT_TRUE(goneHandle.IsEmpty()) << "its instance is killed with it";
    Step(0.1f, 3);
    EXPECT_FALSE(keptHandle.IsEmpty());
    EXPECT_EQ(TFXSequencer::CountInstances(), 1);
    EXPECT_EQ(g_liveEffects, 1);
    EXPECT_EQ(VFXManager::FindInitByGuid(VFXGUID(guid)), kept);
    EXPECT_EQ(VFXManager::FindInitByName(VFXName("twice")), kept);
    VFXManager::UnloadInit(kept);
    std::erase_if(images, [&](const Image& i) { return i.init == kept; });
    EXPECT_TRUE(keptHandle.IsEmpty());
    EXPECT_EQ(VFXManager::FindInitByGuid(VFXGUID(guid)), nullptr);
    EXPECT_EQ(VFXManager::FindInitByName(VFXName("twice")), nullptr);
    EXPECT_EQ(VFXManager::GetNumRegistered(), 0);
    Step(0.1f);
    EXPECT_EQ(TFXSequencer::CountInstances(), 0);
    EXPECT_EQ(g_liveEffects, 0);
  }
}

TEST_F(SequencerTest, SpawnsOnlyWhileOpenAndClosingTakesFourPostTicks) {
  VFXSequenceDesc d;
  d.name = "open";
  d.events = {Event(0.0f, 100)};
  TSFXSequencerInit* init = Load(d, 20);
  VFXHandle h = Spawn(init);
  EXPECT_FALSE(h.IsEmpty());
  VFXManager_Close();
  EXPECT_TRUE(h.IsEmpty()) << "closing kills every instance";
  EXPECT_TRUE(VFXManager_IsClosing());
  EXPECT_TRUE(Spawn(init).IsEmpty());
  ASSERT_NE(VFXManager::GetSingletonPtr(), nullptr);
  // Closing is spread over post ticks. Three leave the manager still closing, and the fourth
  // brings the state back to initialised, from which it can be opened again without another Init.
  for (int k = 0; k < 3; ++k) PXD::SendMsg(PXD::iMsgRunningPostTick);
  EXPECT_TRUE(VFXManager_IsClosing());
  PXD::SendMsg(PXD::iMsgRunningPostTick);
  EXPECT_EQ(states::GetState(), states::kInitialised);
  VFXSequenceDesc empty;
  empty.name = "empty";
  VFXManager_Open();
  EXPECT_TRUE(Spawn(Load(empty, 21)).IsEmpty()) << "no events: never spawns";
}

TEST_F(SequencerTest, EventsFireAtTheirTimesAndExpireThreeStepsAfterDone) {
  VFXSequenceDesc d;
  d.name = "timed";
  d.events = {Event(0.0f, 2), Event(0.1f, 2)};
  // Flag 0x4 without 0x1 asks for a spawn that depends on being seen, and there is no render
  // context to see it.
  VFXHandle h = Spawn(Load(d, 30), 0x4);  // always active is not set: drawn by Step
  ASSERT_TRUE(h.IsEmpty()) << "a normal spawn that no camera sees declines";
  d.flags = VFXSequenceFormat::kSeqAlwaysActive;
  d.name = "timed2";
  h = Spawn(Load(d, 31), 0);
  ASSERT_FALSE(h.IsEmpty());
  // A bare pointer, good only while the instance lives. Once the handle reads empty, `s` must not
  // be touched.
  auto* s = static_cast<TFXSequencer*>(h.Get());
  Step(0.1f);  // time 0 -> 0.1: event 0 fires (0 <= 0 < 0.1); event 1 at exactly 0.1 waits
  EXPECT_NE(s->Events()[0].pEffectInstance, nullptr);
  EXPECT_EQ(s->Events()[1].pEffectInstance, nullptr);
  Step(0.1f);
  EXPECT_NE(s->Events()[1].pEffectInstance, nullptr);
  // Event 0 was done after its second step; the countdown starts at 3 on the
  // next and frees it three steps after that.
  Step(0.1f, 3);
  // Five steps in, the finished effect is still held; the sixth releases it.
  EXPECT_NE(s->Events()[0].pEffectInstance, nullptr);
  Step(0.1f);
  EXPECT_EQ(s->Events()[0].pEffectInstance, nullptr);
  // Event 1 fired one step behind event 0 and so expires one step behind it. Six more steps leave
  // room for that and for the removal of the finished instance.
  Step(0.1f, 6);
  EXPECT_TRUE(h.IsEmpty()) << "finished without a lifetime: killed, handle emptied";
  EXPECT_EQ(TFXSequencer::CountInstances(), 0);
  EXPECT_EQ(g_liveEffects, 0);
}

TEST_F(SequencerTest, AnUndrawnInstanceDiesAfterThirtyStepsUnlessSpawnedWaiting) {
  VFXSequenceDesc d;
  d.name = "hidden";
  d.flags = VFXSequenceFormat::kSeqLooping;  // persistent: a waiting spawn keeps waiting
  d.lifetime = 5.0f;
  d.events = {Event(0.0f, 100)};
  TSFXSequencerInit* init = Load(d, 40);
  VFXHandle waiting = Spawn(init, 0x1);
  VFXSequenceDesc plain = d;
  // Differs from the first sequence in its name and in lacking the looping flag. Both are spawned
  // with 0x1, so looping alone decides which one survives.
  plain.name = "hidden2";
  plain.flags = 0;
  VFXHandle once = Spawn(Load(plain, 41), 0x1);
  ASSERT_FALSE(waiting.IsEmpty());
  ASSERT_FALSE(once.IsEmpty());
  // The passes are called directly because Step would reset hiddenTicks. Forty steps exceed the
  // limit of thirty yet cover only 0.4 of the 5.0 lifetime, so the death cannot come from the
  // lifetime.
  for (int k = 0; k < 40; ++k) {
    TEffectType::SimulateAll(0.01f);
    TFXSequencer::SimulateAll(0.01f, false);
  }
  EXPECT_FALSE(waiting.IsEmpty());
  EXPECT_TRUE(once.IsEmpty());
}

TEST_F(SequencerTest, OnePerOwnerGivesBackTheFirstInstanceAndEmptiesItsHandle) {
  VFXSequenceDesc d;
  d.name = "owned";
  d.flags = VFXSequenceFormat::kSeqOnePerOwner | VFXSequenceFormat::kSeqAlwaysActive;
  d.events = {Event(0.0f, 100)};
  TSFXSequencerInit* init = Load(d, 50);
  VFXHandle a = Spawn(init, 0, kSFXOwnerID_Test);
  VFXHandle b = Spawn(init, 0, kSFXOwnerID_Test);
  // The second spawn took over the instance. An instance knows a single handle, so the first one
  // is emptied and the back pointer now names `b`.
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_EQ(TFXSequencer::CountInstances(), 1);
  EXPECT_EQ(static_cast<TFXSequencer*>(b.Get())->m_pHandle, &b);
  // A freshly loaded sequence, so the owner has no instance of it to be given back. It is also
  // always active, which rules out the missing camera as the cause of the empty handle.
  EXPECT_TRUE(Spawn(Load([&] {
                  VFXSequenceDesc e = d;
                  e.name = "other";
                  e.flags = VFXSequenceFormat::kSeqAlwaysActive;
                  return e;
                }(), 51), 0x400, kSFXOwnerID_Test)
                  .IsEmpty())
      << "0x400 never creates";
}

TEST_F(SequencerTest, LevelOfDetailHasFivePercentHysteresis) {
  VFXSequenceDesc d;
  d.name = "lod";
  d.flags = VFXSequenceFormat::kSeqAlwaysActive;
  d.events = {Event(0.0f, 100)};
  d.events[0].lodEnd = 0.96f;
  VFXHandle h = Spawn(Load(d, 60), 0);
  auto* s = static_cast<TFXSequencer*>(h.Get());
  Step(0.1f);
  ASSERT_NE(s->Events()[0].pEffectInstance, nullptr);
  // A move from 1.0 to 0.97 stays inside the band of 5 percent, so the stored level remains 1.0.
  // The effect would survive 0.97 in any case, being above 0.96; the check on currLOD is what
  // proves the hysteresis.
  s->SetLOD(0.97f);
  EXPECT_NE(s->Events()[0].pEffectInstance, nullptr);
  EXPECT_FLOAT_EQ(s->currLOD, 1.0f);
  // 0.94 is below 1.0 x 0.95, so the level is taken over, and it then lies below the event's end
  // of 0.96.
  s->SetLOD(0.94f);
  EXPECT_EQ(s->Events()[0].pEffectInstance, nullptr) << "0.94 < 0.95: culled below lod_end";
  EXPECT_FLOAT_EQ(s->currLOD, 0.94f);
}

TEST_F(SequencerTest, APoolOfOneHoldsAcrossInstances) {
  VFXSequenceDesc d;
  d.name = "pooled";
  // Persistent, so the instance refused an effect keeps waiting for one.
  d.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
  d.lifetime = 100.0f;
  d.events = {Event(0.0f, 100)};
  // The count of live effects sits in the event's record of the loaded sequence, which both
  // instances share. That is why `a` can use up the place that `b` wanted.
  d.events[0].pool = 1;
  TSFXSequencerInit* init = Load(d, 70);
  VFXHandle a = Spawn(init, 0);
  VFXHandle b = Spawn(init, 0);
  Step(0.1f);
  auto* sa = static_cast<TFXSequencer*>(a.Get());
  auto* sb = static_cast<TFXSequencer*>(b.Get());
  EXPECT_NE(sa->Events()[0].pEffectInstance, nullptr);
  EXPECT_EQ(sb->Events()[0].pEffectInstance, nullptr);
  EXPECT_EQ(static_cast<std::int16_t>(init->pEvents[0].pRecord->pool_pop), 1);
  a.Kill();
  // Kill does not free the effect by itself; the next pass does. A step of length 0 runs that pass
  // without moving the clock of the other instance.
  Step(0.0f);  // the killed instance goes, its effect with it
  EXPECT_EQ(static_cast<std::int16_t>(init->pEvents[0].pRecord->pool_pop), 0);
  // This instance's clock has already gone past the event's time of 0, so it is rewound to let the
  // event fire again, now with a free place in the pool.
  sb->Reset();
  Step(0.1f);
  EXPECT_NE(sb->Events()[0].pEffectInstance, nullptr);
}

TEST_F(SequencerTest, ADeferredEffectIsDestroyedInTheThirdTypeSimulation) {
  // Must be set before the step that fires the event, since the effect takes the flag when it is
  // made.
  g_type->deferred = true;
  VFXSequenceDesc d;
  d.name = "deferred";
  d.flags = VFXSequenceFormat::kSeqAlwaysActive;
  d.events = {Event(0.0f, 100)};
  VFXHandle h = Spawn(Load(d, 80), 0);
  Step(0.1f);
  h.Kill();
  // The sequencer pass runs alone here. Using Step would also run a type pass and spoil the count
  // of passes that follows.
  TFXSequencer::SimulateAll(0.0f, false);  // frame n: the instance and its effect are freed
  EXPECT_EQ(g_destroyed, 0);
  TEffectType::SimulateAll(0.0f);  // n + 1
  TEffectType::SimulateAll(0.0f);  // n + 2
  EXPECT_EQ(g_destroyed, 0);
  TEffectType::SimulateAll(0.0f);  // n + 3
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(SequencerTest, UnloadingASequenceKillsItsInstances) {
  VFXSequenceDesc d;
  d.name = "unload";
  d.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
  d.lifetime = 1.0f;
  d.events = {Event(0.0f, 100)};
  TSFXSequencerInit* init = Load(d, 90);
  VFXHandle h = Spawn(init, 0);
  Step(0.1f);
  // Unloading under a running instance: the handle must empty at once, and the step after it
  // clears away the instance and its effect.
  VFXManager::UnloadInit(init);
  std::erase_if(images, [&](const Image& i) { return i.init == init; });
  EXPECT_TRUE(h.IsEmpty());
  Step(0.1f);
  EXPECT_EQ(TFXSequencer::CountInstances(), 0);
  EXPECT_EQ(g_liveEffects, 0);
}

TEST_F(SequencerTest, ALoopingSequenceRestartsAtTheEndOfItsLifetime) {
  VFXSequenceDesc d;
  d.name = "loop";
  d.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
  d.lifetime = 0.25f;
  d.events = {Event(0.0f, 100)};
  VFXHandle h = Spawn(Load(d, 100), 0);
  auto* s = static_cast<TFXSequencer*>(h.Get());
  Step(0.1f, 3);
  // Three steps reach 0.3, past the lifetime of 0.25. The clock goes back to exactly 0; the
  // overshoot of 0.05 is not carried into the next round.
  EXPECT_FLOAT_EQ(s->time, 0.0f) << "restarted";
  EXPECT_EQ(s->Events()[0].pEffectInstance, nullptr) << "all effects freed";
  // Stop lets the current round finish. The clock runs through 0.1 and 0.2, and at 0.3 the
  // instance is flagged as killed where before it was restarted.
  h.Stop();
  Step(0.1f, 2);
  EXPECT_FLOAT_EQ(s->time, 0.2f);
  Step(0.1f);  // past the lifetime: killed, not restarted
  // The flagged instance still exists until the next pass, so `s` may be read here but not after
  // the step below.
  EXPECT_TRUE((s->bFlags & kSeqKilled) != 0);
  EXPECT_GT(s->time, 0.25f);
  Step(0.1f);  // the next pass destroys it and empties its handle
  EXPECT_TRUE(h.IsEmpty());
}

TEST_F(SequencerTest, DrawKeysPickTheirLayers) {
  struct Case {
    std::uint32_t key;
    float bias;
    int layer;
    float depth;
  };
  // The depth passed in is 10. It comes back unchanged in the rows with a bias of 0, while the
  // bias of -1 with key 0x0105 returns 5.
  const Case cases[] = {{0x1200, 0.0f, 3, 10.0f}, {0x8200, 0.0f, 12, 10.0f}, {0x0105, -1.0f, 10, 5.0f},
                        {0x9300, 0.0f, 3, 10.0f}};
  for (const Case& c : cases) {
    float depth = 0.0f;
    EXPECT_EQ(SFX_DisplayList_LayerOfKey(c.key, c.bias, 10.0f, &depth), c.layer) << std::hex << c.key;
    EXPECT_FLOAT_EQ(depth, c.depth) << std::hex << c.key;
  }
}

TEST_F(SequencerTest, VariablesReadConstantsLocalsAndSharedGlobals) {
  VFXSequenceDesc d;
  d.name = "vars";
  d.events = {Event(0.0f, 100), Event(0.0f, 100), Event(0.0f, 100), Event(0.0f, 100)};
  TSFXSequencerInit* init = Load(d, 110);
  // Two entries of 16 bytes: the text " 2.5", ended by the zeros around it, and a packed name. The
  // first registers as a constant, the second as a shared global.
  std::uint8_t block[32] = {};
  std::memcpy(block, " 2.5", 4);
  VFXName_ g;
  g.Pack("wind");
  std::memcpy(block + 16, g.m_bytes, 16);
  const int offsets[] = {0, 16};
  // Patching comes before registration, and the offsets 0 and 16 tell it where the two entries
  // start.
  SFXHub_PatchLocalGlobals(init, block, sizeof block, offsets, 2);
  TVariable constant{};
  TVariable global{};
  SFXHub_Variable_Register(&constant, reinterpret_cast<const TGlobalSourceRef*>(block));
  EXPECT_EQ(constant.type, TVariable::kConstant);
  EXPECT_FLOAT_EQ(SFXHub_Variable_GetValue(nullptr, nullptr, &constant), 2.5f);
  SFXHub_Variable_Register(&global, reinterpret_cast<const TGlobalSourceRef*>(block + 16));
  TVariable again{};
  // Registering the same name again finds the existing slot and raises its reference count to 2,
  // so each registration needs its own release.
  SFXHub_Variable_Register(&again, reinterpret_cast<const TGlobalSourceRef*>(block + 16));
  ASSERT_EQ(global.type, TVariable::kGlobal);
  EXPECT_EQ(global.value.global, again.value.global);
  EXPECT_EQ(global.value.global->iNumRefs, 2);
  EXPECT_EQ(giLastValidGlobal, 0);
  SFXHub_Variable_UnRegister(&global);
  SFXHub_Variable_UnRegister(&again);
  EXPECT_EQ(giLastValidGlobal, -1) << "both released: the slot is free";
  // A local variable reads its event's live effect.
  TVariable local{};
  local.type = TVariable::kLocal;
  // The last of the four events. All of them start at time 0, so one step is enough to give this
  // one a live effect.
  local.value.event = 3;
  d.flags = VFXSequenceFormat::kSeqAlwaysActive;
  d.name = "vars2";
  VFXHandle h = Spawn(Load(d, 111), 0);
  Step(0.1f);
  EXPECT_FLOAT_EQ(SFXHub_Variable_GetValue(static_cast<TFXSequencer*>(h.Get()), nullptr, &local), 7.5f);
}

TEST_F(SequencerTest, TheRegistryRefusesAThirtyThirdTypeAndFindsTheFirstOfOneCode) {
  TEffectType::ResetRegistry();
  std::vector<std::unique_ptr<CountingType>> types;
  // The types all carry the same code. Duplicates are accepted, and the thirty-third fails for
  // lack of room, not for its code.
  for (int i = 0; i < 33; ++i) {
    types.push_back(std::make_unique<CountingType>());
    EXPECT_EQ(TEffectType::AddType(types.back().get()), i < 32) << i;
  }
  EXPECT_EQ(TEffectType::GetType(VFXTypeCode(".tst")), types[0].get());
  EXPECT_EQ(TEffectType::GetType(VFXTypeCode(".non")), nullptr);
  // Must run before `types` goes out of scope, or the registry would keep pointers to destroyed
  // types. The fixture's own type is then put back.
  TEffectType::ResetRegistry();
  TEffectType::AddType(g_type);
}

TEST_F(SequencerTest, EffectObjectsByNameTheLaterRegistrationWins) {
  // Made-up addresses that serve as two distinct markers. The test compares them and does not
  // follow them, so no real object is needed.
  auto* first = reinterpret_cast<TULM::Modules::VFX::FXObjectHandle*>(std::uintptr_t{0x10});
  auto* second = reinterpret_cast<TULM::Modules::VFX::FXObjectHandle*>(std::uintptr_t{0x20});
  const VFXName name("debris_crate");
  RegisterFXObject(name, first);
  RegisterFXObject(name, second);
  EXPECT_EQ(GetFXObject(name), second);
  // The second registration replaced the first under that name, so one deregistration is enough to
  // leave nothing behind.
  EXPECT_EQ(GetNumFXObjects(), 1);
  DeregisterFXObject(name);
  EXPECT_EQ(GetFXObject(name), nullptr);
  EXPECT_EQ(GetNumFXObjects(), 0);
}

TEST_F(SequencerTest, HiddenInstancesSubmitNothingAndDisabledOnesStop) {
  VFXSequenceDesc d;
  d.name = "hide";
  d.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
  d.lifetime = 100.0f;
  d.events = {Event(0.0f, 100)};
  VFXHandle h = Spawn(Load(d, 120), 0);
  auto* s = static_cast<TFXSequencer*>(h.Get());
  Step(0.1f);
  VFXManager::HideAll(nullptr);
  EXPECT_NE(s->bFlags & kSeqHidden, 0u);
  VFXManager::ShowAll(nullptr);
  EXPECT_EQ(s->bFlags & kSeqHidden, 0u);
  // Disabling goes further than hiding: it stops the sequence and marks its events as stopped.
  // Enabling clears the sequence flags, and the following step fires the event anew.
  VFXManager::DisableAll(nullptr);
  EXPECT_NE(s->bFlags & kSeqSeqStopped, 0u);
  EXPECT_NE(s->Events()[0].bFlags & kEvStopped, 0u) << "no event fires while disabled";
  VFXManager::EnableAll(nullptr);
  EXPECT_EQ(s->bFlags & (kSeqDisabled | kSeqSeqStopped), 0u);
  Step(0.1f);
  EXPECT_NE(s->Events()[0].pEffectInstance, nullptr) << "enabled again: restarted from time 0";
}

TEST_F(SequencerTest, ParentScaleIsRemovedOnlyOutsideTheTolerance) {
  VFXSequenceDesc d;
  d.name = "scaled";
  d.flags = VFXSequenceFormat::kSeqAlwaysActive | VFXSequenceFormat::kSeqLooping;
  d.lifetime = 100.0f;
  d.events = {Event(0.0f, 100)};
  VFXHandle h = Spawn(Load(d, 130), 0);
  auto* s = static_cast<TFXSequencer*>(h.Get());
  Step(0.1f);
  TEffect* e = s->Events()[0].pEffectInstance;
  ASSERT_NE(e, nullptr);
  struct Case {
    float scale;
    float x;
  };
  // The effect sits at x = 1 inside a parent with uniform scale. At 1.0005 the scale counts as
  // none and stays in the result, giving 1.0005; at 1.01 it is divided out and x is 1 again.
  for (const Case& c : {Case{1.0005f, 1.0005f}, Case{1.01f, 1.0f}}) {
    Mat44Identity(s->matrix);
    for (int r = 0; r < 3; ++r) s->matrix[r][r] = c.scale;
    Mat44Identity(e->effectToWorld);
    e->effectToWorld[3][0] = 1.0f;
    // Assigned, not or-ed in, so that no other flag of the effect takes part in the matrix.
    e->effectFlags = TEffect::kRemoveScale;
    e->ComputeCombinedMatrix(nullptr);
    EXPECT_FLOAT_EQ(e->combinedMatrix[3][0], c.x) << c.scale;
  }
}

TEST(EffectMath, LodRampAndParentScaleRemoval) {
  // The four results fit (level - 0.3) x 2 held between 0 and 1: 0.2 and 0.3 give 0, 0.55 gives
  // 0.25 x 2 = 0.5, and 0.8 gives 0.5 x 2 = 1.
  EXPECT_FLOAT_EQ(sfx_func_lod(0.2f, 0.3f, 2.0f), 0.0f);
  EXPECT_FLOAT_EQ(sfx_func_lod(0.3f, 0.3f, 2.0f), 0.0f);
  EXPECT_FLOAT_EQ(sfx_func_lod(0.8f, 0.3f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(sfx_func_lod(0.55f, 0.3f, 2.0f), 0.5f);
  EXPECT_FLOAT_EQ(sfx_func_smoff(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(sfx_func_smoff(1.0f), 0.0f);
}

TEST(EffectOwners, LocatorIdsDifferFromBoneIds) {
  auto* entity = reinterpret_cast<TULM::Framework::Entity*>(std::uintptr_t{0x1000});
  const std::uint64_t bone = TFXSequencer::CreateOwnerID(VFXParentToBone(entity, 3));
  const std::uint64_t locator = TFXSequencer::CreateOwnerID(VFXParentToLocator(entity, 3));
  // The entity's address fills the low bits, the bone index starts at bit 32, and bit 48 marks a
  // locator. Index 3 on address 0x1000 gives 0x300001000 for the bone and 0x1000300001000 for the
  // locator, so equal indices do not collide.
  EXPECT_EQ(bone, (std::uint64_t{3} << 32) | 0x1000);
  EXPECT_EQ(locator, bone | (std::uint64_t{1} << 48));
  EXPECT_EQ(TFXSequencer::CreateOwnerID(kSFXOwnerID_Test), 0x8000000000000000ull);
  EXPECT_EQ(TFXSequencer::CreateOwnerID(kSFXOwnerID_None), 0u);
}

TEST(EffectRandom, SeedDecafbadRepeats) {
  // The cast is spelled out because the value does not fit a positive int; the bit pattern is what
  // seeds the generator.
  SFX_Misc_SetSeed2(static_cast<int>(0xDECAFBADu));
  std::uint32_t first[5];
  for (auto& v : first) v = SFX_Misc_Rand2();
  SFX_Misc_SetSeed2(static_cast<int>(0xDECAFBADu));
  for (auto v : first) EXPECT_EQ(SFX_Misc_Rand2(), v);
}

// Emitter trees over a written character's skeleton of 120 bones: without a
// bone list the first 64 bones become nodes, each linked to the node of its
// nearest kept ancestor (the root to itself) and visited at most ten
// children a bone; with a list only the named bones that exist; points lie
// on the segment from a node to its parent node.
TEST_F(SequencerTest, EmitterTreesFollowTheSkeletonWithinTheirLimits) {
  namespace w = quillmoor::writers;
  w::CharacterRecordContents c;
  w::SkeletonContents skel;
  skel.name = "body";
  // Bone 1 has twelve children (2..13); after them a chain to bone 119.
  skel.bones.push_back({"b0", -1});
  skel.bones.push_back({"b1", 0});
  for (int b = 2; b < 14; ++b) skel.bones.push_back({"b" + std::to_string(b), 1});
  // Bone 14 hangs from the root and each later one from the bone before it, so this branch is a
  // single line without forks. It keeps the limit on children apart from the limit on bones.
  for (int b = 14; b < 120; ++b) skel.bones.push_back({"b" + std::to_string(b), b == 14 ? 0 : b - 1});
  c.skeletons.push_back(skel);
  std::vector<std::uint8_t> bytes = w::WriteCharacterRecord(c);
  // The record is checked before its pointers are hooked up in place. `bytes` has to outlive the
  // view and the animation made from it.
  ASSERT_TRUE(Character_CheckRecord(bytes.data(), bytes.size()));
  Character_HookUpPointers(bytes.data());
  ChrCntl_AnimViewInfo_s view;
  ASSERT_EQ(Character_InitAnimViewInfo(&view, nullptr, reinterpret_cast<ChrCntl_ChrInfo_s*>(bytes.data())), 1);
  auto* anim = TULM::Framework::Animation::Animation::From(&view);

  TEmitterTree* tree = TEmitterTree::CreateFromSkeleton(anim, 0, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->iMaxNodes, 120);
  std::vector<int> bones;
  for (int i = 0; i < tree->iNumNodes; ++i) bones.push_back(tree->nodeList[i].boneID);
  // Bones 0 and 1, ten of bone 1's twelve children, then the chain from 14
  // as far as bone 63.
  EXPECT_EQ(tree->iNumNodes, 2 + 10 + (64 - 14));
  // Bones 2 to 11 are the first ten children of bone 1, so bone 12 is the eleventh.
  EXPECT_EQ(std::count(bones.begin(), bones.end(), 12), 0) << "an eleventh child is not visited";
  EXPECT_EQ(std::count(bones.begin(), bones.end(), 64), 0) << "beyond the first 64 bones";
  EXPECT_EQ(tree->nodeList[0].boneID, 0);
  EXPECT_EQ(tree->nodeList[0].parentNodeIndex, 0) << "the root is its own parent";
  for (int i = 1; i < tree->iNumNodes; ++i) {
    const TEmitterNode& n = tree->nodeList[i];
    ASSERT_GE(n.parentNodeIndex, 0);
    // With parents ahead of their children, one forward walk over the nodes meets a parent before
    // anything that depends on it.
    ASSERT_LT(n.parentNodeIndex, i) << "parents come first";
    const int parentBone = tree->nodeList[n.parentNodeIndex].boneID;
    // The parents expected: bone 1 has 0, bones 2 to 11 have 1, bone 14 has 0 again, and from 15
    // on it is the bone before, such as 14 for 15.
    EXPECT_EQ(parentBone, n.boneID == 14 ? 0 : (n.boneID < 14 ? (n.boneID == 1 ? 0 : 1) : n.boneID - 1)) << i;
  }
  // Points on segments: with the bone places set, each point lies between a
  // node and its parent.
  for (int i = 0; i < tree->iNumNodes; ++i) {
    // Placing each node at x = its bone number puts the whole tree on one line from 0 to 63, so a
    // point on any segment must fall within that range.
    tree->nodeList[i].pos[0] = static_cast<float>(tree->nodeList[i].boneID);
    tree->nodeList[i].pos[1] = tree->nodeList[i].pos[2] = 0.0f;
  }
  SFX_Misc_SetSeed2(0xDECAFBAD);
  for (int k = 0; k < 50; ++k) {
    float p[4];
    tree->GetPos(p, tree->iNumNodes);
    EXPECT_GE(p[0], 0.0f);
    EXPECT_LE(p[0], 63.0f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
  }
  TEmitterTree::Delete(tree);

  // A bone list keeps the bones it names that the skeleton has; the first
  // kept bone is its own parent, and a bone below a dropped one links to the
  // nearest kept ancestor.
  const char* names[] = {"b14", "b40", "nobody", "b100"};
  std::int16_t indices[4];
  TBoneList list{names, indices, 4};
  // Three of the four names exist, which gives three nodes. Bone 100 is kept although it lies
  // beyond the first 64, so that limit does not apply when a list is given.
  tree = TEmitterTree::CreateFromSkeleton(anim, 0, &list);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->iNumNodes, 3);
  EXPECT_EQ(tree->nodeList[0].boneID, 14);
  EXPECT_EQ(tree->nodeList[0].parentNodeIndex, 0);
  EXPECT_EQ(tree->nodeList[1].boneID, 40);
  EXPECT_EQ(tree->nodeList[1].parentNodeIndex, 0);
  EXPECT_EQ(tree->nodeList[2].boneID, 100);
  // Walking up the chain from bone 100, the first kept bone met is 40, which is node 1. From 40
  // the walk reaches 14, node 0.
  EXPECT_EQ(tree->nodeList[2].parentNodeIndex, 1);
  TEmitterTree::Delete(tree);
  // Without an animation there is no skeleton to follow, and the answer is null, not an empty
  // tree.
  EXPECT_EQ(TEmitterTree::CreateFromSkeleton(nullptr, 0, nullptr), nullptr);
  Character_DeInitAnimViewInfo(&view);
}

}  // namespace

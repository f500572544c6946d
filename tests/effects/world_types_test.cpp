// The types through which sequences reach the game: the explosion force's
// intensity, its front and what it reports, impacts and their decals, the
// shape type's container, sounds and child sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_recording.h"
#include "effects/decals/decal_manager.h"
#include "effects/shapes/shape_manager.h"
#include "effects/types/child_sequence.h"
#include "effects/types/explosion_force.h"
#include "effects/types/impact.h"
#include "effects/types/particle_system.h"
#include "effects/types/shape_effect.h"
#include "effects/types/sound_effect.h"
#include "foundation/default_allocator.h"
#include "framework/modules/vfx/area_event_manager.h"
#include "world_effects_fixture.h"

namespace {

using namespace TULM::Fulgor;
using quillmoor::effects_tests::WorldEffectsTest;
using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;

using WorldTypesTest = WorldEffectsTest;

// The explosion is the last event in the text, so the caller's lines extend it; each needs its
// indent and its own line end.
std::string Explosion(const std::string& fields) {
  return "sequence boom\nflags 0x4\nlifetime 10\nevent 0\n  type .efe 4\n" + fields;
}

// Stands in for the game's side of a hit and keeps each reported value, so a test can check both
// how often a report came and what it held. Entities and positions are dropped.
struct RecordingDamage : VFXDamageProcessor {
  struct Shake {
    std::uint32_t name;
    float intensity;
    bool regardless;
    // Tells a missing override from one with a duration of 0, since duration is 0 in both cases.
    bool overridden;
    float duration;
  };
  void ProcessDamage(TULM::Framework::Entity*, const float (&)[4], float damage, int type, TULM::Framework::Entity*,
                     TULM::Framework::Entity*, std::uint32_t) override {
    damages.push_back(damage);
    damageType = type;
  }
  bool ProcessCameraShake(TULM::Framework::Entity*, const float (&)[4], std::uint32_t name, float intensity,
                          bool regardless, CameraShakeOverride* o) override {
    shakes.push_back({name, intensity, regardless, o != nullptr, o != nullptr ? o->CameraShakeDuration : 0.0f});
    return true;
  }
  bool ProcessControllerShake(TULM::Framework::Entity*, const float (&)[4], std::uint32_t name,
                              float intensity) override {
    // Folds two checks into one number: with name 7 an intensity of 1.5 is kept as 1.5, while a
    // report without a name would be kept as 0.
    rumbles.push_back(intensity * static_cast<float>(name != 0));
    return true;
  }
  std::vector<float> damages;
  std::vector<Shake> shakes;
  std::vector<float> rumbles;
  // Stays at -1 until damage is reported; after that it holds the type of the latest report only.
  int damageType = -1;
};

// Keeps the radius of each report, so the latest one can be compared with the effect's own.
struct RecordingKnowledge : VFXExplosionKnowledgeProcessor {
  void ProcessExplosion(const float (&)[4], float, float radius, int) override { radii.push_back(radius); }
  std::vector<float> radii;
};

TEST_F(WorldTypesTest, TheIntensityFallsFromTheCentreThroughTheMidpointToTheRange) {
  struct Row {
    const char* fields;
    float d, intensity;
  };
  // With the midpoint at 2 and the range at 4, the intensity drops from 1 to 0.5 over the first
  // two units and from 0.5 to 0 over the next two, so 1 gives 0.75 and 3 gives 0.25. With the
  // midpoint at the range there is no second slope, and 0.5 holds even at 9. With the midpoint at
  // 0 there is no first slope, so the centre itself has 0.5.
  const Row rows[] = {
      {"  efe MidpointDistance 2\n  efe EffectRange 4\n", 0.0f, 1.0f},
      {"  efe MidpointDistance 2\n  efe EffectRange 4\n", 1.0f, 0.75f},
      {"  efe MidpointDistance 2\n  efe EffectRange 4\n", 2.0f, 0.5f},
      {"  efe MidpointDistance 2\n  efe EffectRange 4\n", 3.0f, 0.25f},
      {"  efe MidpointDistance 2\n  efe EffectRange 4\n", 4.0f, 0.0f},
      {"  efe MidpointDistance 4\n  efe EffectRange 4\n", 4.0f, 0.5f},  // midpoint at the range
      {"  efe MidpointDistance 4\n  efe EffectRange 4\n", 9.0f, 0.5f},
      {"  efe MidpointDistance 0\n  efe EffectRange 4\n", 0.0f, 0.5f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.fields) + std::to_string(r.d));
    auto* e = Effect<TEffectEFE>(Spawn(Load(Explosion(r.fields))));
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->ComputeIntensity(r.d), r.intensity, 1e-6f);
  }
}

TEST_F(WorldTypesTest, TheFrontHitsEachPlaceOnceAndTheWholeRangeEveryFrameWithoutSpeed) {
  // Speed 8: the front reaches 0.8 in the first 0.1 s frame, 1.6 in the next.
  TFXSequencer* s = Spawn(Load(Explosion("  efe EffectSpeed 8\n")), 0, 0, 0, false);
  // The spawn left out its usual first step: those 0.01 s would already move the front to 0.08 and
  // shift each radius this test counts on.
  Step(0.1f);
  auto* e = Effect<TEffectEFE>(s);
  ASSERT_NE(e, nullptr);
  const float inside[4] = {0.5f, 0.0f, 0.0f, 1.0f};
  const float atFront[4] = {0.8f, 0.0f, 0.0f, 1.0f};
  // A frame hits the places from the old radius up to, but not including, the new one. The place
  // at 0.8 is therefore outside the first frame, 0 to 0.8, and inside the second, 0.8 to 1.6, so
  // neighbouring frames neither skip a place nor hit it twice.
  EXPECT_GT(e->HitIntensity(inside), 0.0f);
  EXPECT_EQ(e->HitIntensity(atFront), 0.0f) << "exactly at the new radius: not yet";
  Step(0.1f);
  EXPECT_EQ(e->HitIntensity(inside), 0.0f) << "passed already";
  EXPECT_GT(e->HitIntensity(atFront), 0.0f);
  // No EffectRange is given here, and the area event test below reads back a radius of 4 with that
  // default. Seven frames of 0.8 would carry the front to 5.6, so it has reached its full size by
  // now.
  Step(0.1f, 5);
  EXPECT_NE(e->effectFlags & TEffect::kDone, 0) << "full grown without a lifetime";

  // Speed 0 is a case of its own and not a front that stays at the centre: the whole range counts
  // as hit from the first frame on. As nothing grows, the lifetime has to end it.
  TFXSequencer* still = Spawn(Load(Explosion("  efe EffectSpeed 0\n  efe lifetime 1\n")), 0, 0, 0, false);
  Step(0.1f);
  auto* f = Effect<TEffectEFE>(still);
  ASSERT_NE(f, nullptr);
  for (int k = 0; k < 3; ++k) {
    EXPECT_GT(f->HitIntensity(inside), 0.0f) << k;
    Step(0.1f);
  }
  EXPECT_EQ(f->effectFlags & TEffect::kDone, 0);
  // The first step and the three in the loop add up to 0.4 s, short of the lifetime of 1. This
  // step brings the age to 1.4.
  Step(1.0f);
  EXPECT_NE(f->effectFlags & TEffect::kDone, 0) << "its lifetime over";
}

TEST_F(WorldTypesTest, HitsReportShakeRumbleAndDamageScaledByTheIntensity) {
  RecordingDamage damage;
  RecordingKnowledge knowledge;
  // Both are set before the spawn, because the spawn's own first step can already report to them.
  VFXManager::GetSingletonPtr()->m_damage = &damage;
  VFXManager::GetSingletonPtr()->m_explosionKnowledge = &knowledge;
  TFXSequencer* s = Spawn(Load(Explosion("  efe flags 0xE\n  efe CameraShakeName 0x1234\n  efe CameraShakeIntensity 2\n"
                                         "  efe ControllerShakeName 7\n  efe ControllerShakeIntensity 3\n"
                                         "  efe CameraShakeDuration 1.5\n  efe CameraShakeIntensityToDurationScaler 2\n"
                                         "  efe Damage 10\n  efe DamageType 5\n")));
  auto* e = Effect<TEffectEFE>(s);
  ASSERT_NE(e, nullptr);
  const float p[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // Called directly with an intensity of 0.5, so the results do not depend on where the front is:
  // the shake is 2 * 0.5 = 1, the rumble 3 * 0.5 = 1.5 and the damage 10 * 0.5 = 5.
  e->HitEntity(nullptr, p, 0.5f);
  ASSERT_EQ(damage.shakes.size(), 1u);
  EXPECT_EQ(damage.shakes[0].name, 0x1234u);
  EXPECT_FLOAT_EQ(damage.shakes[0].intensity, 1.0f);
  EXPECT_TRUE(damage.shakes[0].regardless);
  EXPECT_TRUE(damage.shakes[0].overridden);
  // The scaler 2 and the intensity 0.5 cancel out, which leaves the base duration of 1.5.
  EXPECT_FLOAT_EQ(damage.shakes[0].duration, 1.5f * 2.0f * 0.5f);
  ASSERT_EQ(damage.rumbles.size(), 1u);
  EXPECT_FLOAT_EQ(damage.rumbles[0], 1.5f);
  ASSERT_EQ(damage.damages.size(), 1u);
  EXPECT_FLOAT_EQ(damage.damages[0], 5.0f);
  EXPECT_EQ(damage.damageType, 5);
  EXPECT_FALSE(knowledge.radii.empty()) << "the knowledge hears every frame";
  // Compared with the effect's own field and not with a number, so the check does not depend on
  // the default speed or range.
  EXPECT_FLOAT_EQ(knowledge.radii.back(), e->currRadius);
  // The two recorders live on this test's stack while the manager lives on into TearDown, so it
  // must not keep pointing at them.
  VFXManager::GetSingletonPtr()->m_damage = nullptr;
  VFXManager::GetSingletonPtr()->m_explosionKnowledge = nullptr;
}

TEST_F(WorldTypesTest, TheDamageTypePicksTheAreaEventKind) {
  struct Receiver : TULM::Framework::IAreaEventTrigger {
    bool Trigger(const ZwSphere& sphere, float intensity, std::uint32_t k) override {
      kinds.push_back(k);
      radius = sphere.radius;
      level = intensity;
      return true;
    }
    std::vector<std::uint32_t> kinds;
    float radius = 0.0f;
    // Starts below any intensity, so the 0 expected later cannot come from a field that was never
    // written.
    float level = -1.0f;
  };
  auto areas = std::make_unique<TULM::Framework::AreaEventManager>(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  Receiver receiver;
  TULM::Framework::AreaEventRec rec;
  // The receiver sits at x = 1, well within the 4 units that the explosions below cover around the
  // origin.
  ASSERT_TRUE(areas->Register(&receiver, rec, ZwV3d{1.0f, 0.0f, 0.0f}, 2.0f));
  struct Row {
    int type;
    std::uint32_t kind;
  };
  // Kind 0 in a row means that no event may arrive at all, and it is never compared with a
  // recorded kind. Type 4 gives kind 2, types 5 and 8 give kind 1, and types 3 and 0 give nothing.
  for (const Row& r : {Row{4, 2}, Row{5, 1}, Row{8, 1}, Row{3, 0}, Row{0, 0}}) {
    SCOPED_TRACE(r.type);
    receiver.kinds.clear();
    // With speed 0 the whole range is covered in the spawn's own step, so the receiver has its
    // event by the time Spawn returns.
    Spawn(Load(Explosion("  efe DamageType " + std::to_string(r.type) + "\n  efe EffectSpeed 0\n")));
    EXPECT_EQ(receiver.kinds.empty(), r.kind == 0);
    if (!receiver.kinds.empty()) {
      EXPECT_EQ(receiver.kinds[0], r.kind);
      EXPECT_FLOAT_EQ(receiver.radius, 4.0f);
      EXPECT_NEAR(receiver.level, 0.0f, 1e-6f) << "the intensity at the front";
    }
    // The next row's spawn steps every sequence on the list, so an explosion left over from this
    // row could still report to the receiver and spoil the next row's kinds.
    handles.clear();
    TFXSequencer::KillAll();
    TEffectType::CleanupEffectFreeLists();
  }
  // The manager was declared first and is destroyed last, after the receiver and its record, so it
  // has to let go of both here.
  areas->Unregister(rec);
}

// The texture named here must be among the built-in ones, since an impact without its texture lays
// no decal.
std::string Impact(const std::string& fields) {
  return "sequence hit\nflags 0x4\nlifetime 10\nevent 0\n  eflags 0x1\n  type .imp 9\n  imp textureName spot\n" + fields;
}

// A slot without params is unused. The search goes by place in the pool and not by age, so the
// caller has to make sure that just one decal is in use, or it may get another one.
const Decal* FirstDecal() {
  const DecalManager* m = DecalManager::GetSingletonPtr();
  for (const Decal& d : m->m_Decals)
    if (d.m_pParams != nullptr) return &d;
  return nullptr;
}

TEST_F(WorldTypesTest, AnImpactLaysADecalOnItsAxisAndEndsAtOnce) {
  struct Row {
    int axis;
    float normal[3];  // the decal matrix's first row, from the effect's rotated matrix
  };
  // The sequence is turned so its rows are x -> y, y -> z, z -> x.
  for (const Row& r : {Row{0, {0, 1, 0}}, Row{1, {0, 0, 1}}, Row{2, {1, 0, 0}}}) {
    SCOPED_TRACE(r.axis);
    TSFXSequencerInit* init = Load(Impact("  imp axis " + std::to_string(r.axis) + "\n"));
    // The last row puts the sequence at (3, 4, 5), and the decal must take over that place as well
    // as the turn. Axis 0 picks the first row, (0, 1, 0), axis 1 the second and axis 2 the third.
    float m[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {3, 4, 5, 1}};
    // Created here and not through Spawn, which can only build a matrix without a turn.
    handles.push_back(std::make_unique<VFXHandle>(Create_FromInit(init, m, 0, 0, kSFXOwnerID_None)));
    auto* s = static_cast<TFXSequencer*>(handles.back()->Get());
    // Counted before the step, because the impact lays its decal in the very step that makes it.
    const int free = DecalManager::GetSingletonPtr()->GetNumFreeDecals();
    Step(0.01f);
    EXPECT_EQ(s->Events()[0].pEffectInstance, nullptr) << "an impact never lives past its construction";
    EXPECT_EQ(DecalManager::GetSingletonPtr()->GetNumFreeDecals(), free - 1);
    const Decal* d = FirstDecal();
    ASSERT_NE(d, nullptr);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(d->m_mMatrix[0][c], r.normal[c]) << c;
    EXPECT_FLOAT_EQ(d->m_mMatrix[3][0], 3.0f);
    handles.clear();
    TFXSequencer::KillAll();
    // Decals outlive the sequence that laid them, so killing the sequences is not enough. Without
    // these two calls the next row's FirstDecal could return this row's decal.
    DecalManager::GetSingletonPtr()->OnInitUnload(init);
    DecalManager::GetSingletonPtr()->Update(100.0f);
  }
  // These are the nearest values on either side of the allowed range. The refusal comes at load
  // time and concerns the effect alone: the sequence still loads, with no init for that event.
  for (const char* bad : {"4", "-1"}) {
    SCOPED_TRACE(bad);
    TSFXSequencerInit* init = Load(Impact(std::string("  imp axis ") + bad + "\n"));
    EXPECT_EQ(init->pEvents[0].pEffectInit, nullptr) << "an axis outside 0..3 refuses the effect";
  }
}

TEST_F(WorldTypesTest, ImpactsLayNothingWithoutATextureOrWhenTheContextForbidsDecals) {
  const int free = DecalManager::GetSingletonPtr()->GetNumFreeDecals();
  Spawn(Load("sequence hit\nflags 0x4\nevent 0\n  type .imp 9\n  imp textureName nowhere\n"));
  EXPECT_EQ(DecalManager::GetSingletonPtr()->GetNumFreeDecals(), free);
  struct NoDecals : VFXContext {
    bool GetCreateDecals() override { return false; }
  };
  // Spawned without its step, because the impact is made and gone within that step and the context
  // has to be in place before it.
  TFXSequencer* s = Spawn(Load(Impact("")), 0, 0, 0, false);
  s->pcontext = new NoDecals;
  Step(0.01f);
  EXPECT_EQ(DecalManager::GetSingletonPtr()->GetNumFreeDecals(), free);
}

// Two sequences mark with one texture: the second one's decal joins the
// group the first made. Whichever unloads first takes its own decals (and a
// group made for it) and leaves the other's to age and draw.
TEST_F(WorldTypesTest, UnloadingOneOfTwoSequencesSharingADecalTextureTakesOnlyItsDecals) {
  DecalManager* decals = DecalManager::GetSingletonPtr();
  for (bool groupOwnerFirst : {false, true}) {
    SCOPED_TRACE(groupOwnerFirst ? "the group's sequence unloads first" : "the joining sequence unloads first");
    // Taken anew in each round; the round must end with the same count, or the next one would
    // start with decals left over.
    const int free = decals->GetNumFreeDecals();
    TSFXSequencerInit* owner = Load(Impact("  imp lifetime 5\n"));
    TSFXSequencerInit* joiner = Load("sequence mark\nflags 0x4\nlifetime 10\nevent 0\n  eflags 0x1\n"
                                     "  type .imp 9\n  imp textureName spot\n  imp lifetime 5\n");
    // The order of these two spawns decides the roles: the owner's step makes the group and the
    // joiner's decal is then added to it.
    Spawn(owner);
    Spawn(joiner);
    ASSERT_EQ(decals->GetNumFreeDecals(), free - 2);
    ASSERT_EQ(decals->GetNumActiveGroups(), 1) << "one texture, one group";
    // Both sequences go before the unload, so the counts below concern only the decals they left
    // behind.
    handles.clear();
    TFXSequencer::KillAll();
    TSFXSequencerInit* gone = groupOwnerFirst ? owner : joiner;
    VFXManager::UnloadInit(gone);
    // TearDown unloads each init still in images, so this one has to leave the list or it would be
    // unloaded twice. Erasing the entry also frees the sequence's bytes, before the update and the
    // drawing below.
    std::erase_if(images, [&](const auto& i) { return i.second == gone; });
    // When the joiner unloads first, one decal comes back and the owner's stays, which gives free
    // - 1. When the owner unloads first, the count is back at free at once, so the joiner's decal
    // is gone as well.
    EXPECT_EQ(decals->GetNumFreeDecals(), groupOwnerFirst ? free : free - 1);
    decals->Update(1.0f);  // the decals left read their own sequence's block
    decals->Render();
    EXPECT_EQ(decals->GetNumFreeDecals(), groupOwnerFirst ? free : free - 1);
    // Eleven seconds in all outlast the lifetime of 5, so a decal that was left ages out here, and
    // the group with it.
    decals->Update(10.0f);
    EXPECT_EQ(decals->GetNumFreeDecals(), free);
    EXPECT_EQ(decals->GetNumActiveGroups(), 0);
  }
}

// The caller's lines come last, so a second ShapeResource line among them takes the place of
// res_square. The rows with a missing or a skeleton resource rely on that.
std::string ShapeSequence(const std::string& fields) {
  return "sequence shaped\nflags 0x4\nlifetime 10\nradius 5\nevent 0\n  type .shp 0\n  shp ShapeName window\n"
         "  shp ShapeResource res_square\n" + fields;
}

TEST_F(WorldTypesTest, TheShapeTypePlacesAContainerThatSpinsFreezesAndGoes) {
  TFXSequencer* s = Spawn(Load(ShapeSequence("  shp scale 2\n  shp offsetY 1\n")));
  auto* e = Effect<TEffectShape>(s);
  ASSERT_NE(e, nullptr);
  ShapeContainer* c = e->pShapeContainer;
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->m_fScale[0], 2.0f);
  EXPECT_FLOAT_EQ(c->m_fScale[3], 0.0f);
  EXPECT_FLOAT_EQ(c->m_Transform[3][1], 1.0f);
  // The sequence finds the transform by the packed ShapeName, so this must be the name that
  // ShapeSequence writes.
  VFXName_ block;
  block.Pack("window");
  EXPECT_EQ(s->GetEffectTransform(block), e->combinedMatrix);
  Step(0.5f);
  EXPECT_EQ(e->fTime, 0.0f) << "no spin, no spin time";
  EXPECT_FLOAT_EQ(c->m_Transform[0][0], 1.0f);
  // Stop only freezes the container. It goes later, when the effect has been cleaned up and the
  // shape manager's Update collects it, which is why the calls below come in this order.
  e->Stop();
  EXPECT_NE(c->m_Flags & ShapeContainer::kFrozen, 0u);
  handles.clear();
  TFXSequencer::KillAll();
  TEffectType::CleanupEffectFreeLists();
  ShapeManager::GetSingletonPtr()->Update();
  EXPECT_EQ(ShapeManager::GetSingletonPtr()->GetFirstContainer(), nullptr) << "collected after the effect went";

  TFXSequencer* spin = Spawn(Load(ShapeSequence("  shp yawSpeed 90\n")));
  auto* f = Effect<TEffectShape>(spin);
  ASSERT_NE(f, nullptr);
  Step(1.0f);
  Step(0.01f);
  // At 90 degrees a second, one second brings the cosine in the first cell to 0. A further 0.01 s
  // turns it 0.9 degrees more, which moves the cosine by about 0.016 and stays within the 0.02
  // allowed.
  EXPECT_NEAR(f->pShapeContainer->m_Transform[0][0], 0.0f, 0.02f) << "a quarter turn after a second";
  // Unlike a child sequence that cannot be found, a missing resource does not refuse the effect:
  // the instance exists, but it is done and has no container.
  auto* none = Effect<TEffectShape>(Spawn(Load(ShapeSequence("  shp ShapeResource res_nothing\n"))));
  ASSERT_NE(none, nullptr);
  EXPECT_NE(none->effectFlags & TEffect::kDone, 0) << "done at once without a resource";
  EXPECT_EQ(none->pShapeContainer, nullptr);
  // A skeleton resource under the name, without an animated parent: no container.
  static const char* const kBones[] = {"a", "b"};
  // Static, because the registration is handed a pointer to the strips and not the strips
  // themselves.
  static const TSkeletonStrip kStrip[] = {{"arm", 2, kBones}};
  // Registered before the resources are removed and added again, so the new set is built with
  // these strips known.
  VFXManager::RegisterSkeletonShape(kStrip, 1, "arms");
  ShapeManager::GetSingletonPtr()->RemoveShapeResources();
  ShapeManager::GetSingletonPtr()->AddShapeResources();
  auto* bones = Effect<TEffectShape>(Spawn(Load(ShapeSequence("  shp ShapeResource arms\n"))));
  ASSERT_NE(bones, nullptr);
  EXPECT_NE(bones->effectFlags & TEffect::kDone, 0);
  EXPECT_EQ(bones->pShapeContainer, nullptr);
  // The registration belongs to the whole process and not to this test's manager, so it is cleared
  // for the tests that follow.
  VFXManager::RegisterSkeletonShape(nullptr, 0, nullptr);
}

TEST_F(WorldTypesTest, SoundsPlayFromTheFirstStepAndStopWithTheEffectOnlyWhenAsked) {
  TULM::Audio::AudioStandIn::Reset();
  TULM::Audio::AudioStandIn::Get().soundsPlay = true;
  struct Row {
    const char* flags;
    bool stops;
  };
  // The flags of the two rows differ in the bit 0x2 alone, so that bit is what asks for the stop.
  for (const Row& r : {Row{"0x80000000", false}, Row{"0x80000002", true}}) {
    SCOPED_TRACE(r.flags);
    // The recording is shared by both rows; without this the second row's counts would include the
    // first row's calls.
    AudioRecording::Clear();
    TFXSequencer* s = Spawn(Load(std::string("sequence snd\nflags 0x4\nlifetime 10\nevent 0\n  type .snd 2\n  snd flags ") +
                                 r.flags + "\n  snd audioScript car_horn\n  snd volume 0.5\n"),
                            1, 2, 3);
    auto* e = Effect<TEffectSound>(s);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(AudioRecording::CountOf(AudioOp::SoundPlay), 1u);
    EXPECT_STREQ(AudioRecording::At(0).text, "car_horn");
    Step(0.1f);
    EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundPlay), 1u) << "started once";
    // One volume call comes from the spawn's step and at least one more from the step of 0.1 s.
    EXPECT_GE(AudioRecording::CountOf(AudioOp::SoundSetVolume), 2u) << "the volume set every frame";
    s->Stop();
    Step(0.1f);
    handles.clear();
    TFXSequencer::KillAll();
    TEffectType::CleanupEffectFreeLists();
    // Counted only after the cleanup, so it does not matter whether Stop or the end of the effect
    // sends the call, as long as the two together send it once.
    EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundStop), r.stops ? 1u : 0u);
  }
  // There is no audioScript line here, so the name stays empty. The sequence itself still spawns,
  // but its event gets no instance.
  Spawn(Load("sequence snd\nflags 0x4\nevent 0\n  type .snd 2\n  snd flags 0x80000000\n"));
  EXPECT_EQ(TFXSequencer::pList->Events()[0].pEffectInstance, nullptr) << "an empty packed name refuses it";
  TULM::Audio::AudioStandIn::Reset();
}

TEST_F(WorldTypesTest, AChildSequenceFollowsItsEffectAndGoesWithIt) {
  // The returned init is not needed: the parent finds this sequence by its name, so it only has to
  // be loaded before the parent spawns.
  Load("sequence spark\nflags 0x4\nlifetime 100\nevent 0\n  type .tmp 0\n  tmp lifetime 100\n");
  TFXSequencer* s = Spawn(Load("sequence parent\nflags 0x4\nlifetime 100\nevent 0\n  type .vfe 0\n  vfe SFX spark\n"
                               "  vfe offset 0 2 0\n"),
                          5, 0, 0);
  auto* e = Effect<TEffectVFE>(s);
  ASSERT_NE(e, nullptr);
  TFXSequencer* child = e->Child();
  ASSERT_NE(child, nullptr);
  // The parent's place (5, 0, 0) plus the offset (0, 2, 0) gives (5, 2, 0).
  EXPECT_FLOAT_EQ(child->matrix[3][0], 5.0f);
  EXPECT_FLOAT_EQ(child->matrix[3][1], 2.0f);
  // The parent is moved by writing its matrix; the child takes the new place over in the next step
  // and not at once.
  s->matrix[3][0] = 9.0f;
  Step(0.1f);
  EXPECT_FLOAT_EQ(child->matrix[3][0], 9.0f) << "it stays attached";
  EXPECT_EQ(CountSequences(), 2);
  handles.clear();
  TFXSequencer::KillAll();
  Step(0.1f);
  TEffectType::CleanupEffectFreeLists();
  EXPECT_EQ(CountSequences(), 0);

  // The second event is there to show that a refused effect does not stop the events after it.
  TFXSequencer* lonely = Spawn(Load("sequence parent2\nflags 0x4\nlifetime 100\nevent 0\n  type .vfe 0\n"
                                    "  vfe SFX nowhere\nevent 0\n  type .tmp 0\n  tmp lifetime 5\n"));
  EXPECT_EQ(Effect<TEffectVFE>(lonely), nullptr) << "a missing sequence refuses the effect";
  EXPECT_NE(lonely->Events()[1].pEffectInstance, nullptr) << "and the sequence goes on";
  // The name can be found, as this sequence is loaded before it spawns, so the refusal comes from
  // the sequence naming itself and not from a missing one.
  TFXSequencer* itself = Spawn(Load("sequence loop\nflags 0x4\nlifetime 100\nevent 0\n  type .vfe 0\n  vfe SFX loop\n"));
  EXPECT_EQ(Effect<TEffectVFE>(itself), nullptr) << "a sequence never spawns itself";
  // Only the two parents are counted, so neither refused effect left a child behind.
  EXPECT_EQ(CountSequences(), 2);
}

TEST_F(WorldTypesTest, AChildThatEndsByItselfLeavesItsEffectWithoutIt) {
  Load("sequence blink\nflags 0x4\nlifetime 0.2\nevent 0\n  type .tmp 0\n  tmp lifetime 0.1\n");
  TFXSequencer* s = Spawn(Load("sequence parent\nflags 0x4\nlifetime 100\nevent 0\n  type .vfe 0\n  vfe SFX blink\n"));
  auto* e = Effect<TEffectVFE>(s);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->Child(), nullptr);
  // These 0.5 s outlast both the child's effect, 0.1 s, and the child sequence, 0.2 s, while the
  // parent with its 100 s goes on.
  Step(0.1f, 5);
  TFXSequencer::KillAllDead();
  EXPECT_EQ(e->Child(), nullptr) << "the child cleared its handle when it went";
  Step(0.1f);
  // Both calls run with the child already gone, and the parent must still be on the list
  // afterwards.
  e->Stop();
  e->Reset();
  EXPECT_EQ(CountSequences(), 1);
}

TEST_F(WorldTypesTest, AChildEmittingFromAShapeGetsItThroughItsContext) {
  Load("sequence spark\nflags 0x4\nlifetime 100\nevent 0\n  type .tmp 0\n  tmp lifetime 100\n");
  // The shape is event 0 and the child event 1, both due at once. The shape is written first, so
  // that there is a rail to find when the child's effect looks for it.
  TFXSequencer* s = Spawn(Load("sequence parent\nflags 0x4\nlifetime 100\nradius 5\nevent 0\n  type .shp 0\n"
                               "  shp ShapeName rail\n  shp ShapeResource res_line\n  shp offsetX 1\n"
                               "event 0\n  type .vfe 0\n  vfe SFX spark\n  vfe Shape_Emitter rail\n"
                               "  vfe SpreadRange 0.5\n"));
  auto* e = Effect<TEffectVFE>(s, 1);
  ASSERT_NE(e, nullptr);
  TFXSequencer* child = e->Child();
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->pcontext);
  auto* shape = static_cast<ShapeInstance*>(child->pcontext->GetShape());
  ASSERT_NE(shape, nullptr);
  // The child samples the very container that the parent's shape effect owns, not one of its own.
  EXPECT_EQ(shape->m_pContainer, Effect<TEffectShape>(s, 0)->pShapeContainer);
  EXPECT_FLOAT_EQ(shape->m_fSampleRange, 0.5f);
  // The parent stands at x = 0, so this 1 is the shape's offsetX.
  EXPECT_FLOAT_EQ(child->matrix[3][0], 1.0f) << "the shape's transform";
  TFXSequencer* none = Spawn(Load("sequence parent3\nflags 0x4\nevent 0\n  type .vfe 0\n  vfe SFX spark\n"
                                  "  vfe Shape_Emitter nowhere\n"));
  EXPECT_EQ(Effect<TEffectVFE>(none), nullptr) << "no shape of that name refuses it";
}

TEST_F(WorldTypesTest, ParticlesOfAChildEmittingFromAShapeAreBornAlongItAndHoldIt) {
  // One burst gives 8 particles and each lives 10 s, so none has died by the time they are
  // counted.
  Load("sequence sparks\nflags 0x4\nlifetime 100\nevent 0\n  type .prt 15 0x10\n  prt textureName spot\n"
       "  prt maxParticles 64\n  prt burstPeriod 0.1\n  prt burstParticleCount 8\n  prt particleLifetime 10\n");
  TFXSequencer* s = Spawn(Load("sequence parent\nflags 0x4\nlifetime 100\nradius 5\nevent 0\n  type .shp 0\n"
                               "  shp ShapeName rail\n  shp ShapeResource res_line\n  shp offsetX 1\n"
                               "event 0\n  type .vfe 0\n  vfe SFX sparks\n  vfe Shape_Emitter rail\n"
                               "  vfe Variable_Spread 1\n  vfe SpreadRange 0.5\n"));
  auto* e = Effect<TEffectVFE>(s, 1);
  ASSERT_NE(e, nullptr);
  TFXSequencer* child = e->Child();
  ASSERT_NE(child, nullptr);
  auto* shape = static_cast<ShapeInstance*>(child->pcontext->GetShape());
  ASSERT_NE(shape, nullptr);
  // The child was made during the spawn's step; this gives it time of its own before its particle
  // system is read.
  Step(0.05f);
  auto* p = Effect<TEffectParticleSystem>(child);
  ASSERT_NE(p, nullptr);
  ASSERT_GE(p->LiveCount(), 8);
  EXPECT_EQ(p->pShapeEmitter, shape);
  EXPECT_EQ(shape->m_iRefs, 2) << "the instance group's reference and the system's own";
  // The line runs from -0.5 to 0.5 about the shape's place at x = 1; the
  // spread samples its second half.
  float lo = 10.0f, hi = -10.0f;
  for (int i = 0; i < p->LiveCount(); ++i) {
    // Live particles form a ring that starts at the first used slot and wraps at maxParticles,
    // with eight to a packet. With 64 slots and a first slot of 60, the particle i = 6 is in slot
    // 66 % 64 = 2, which is place 2 of its packet.
    const int k = (p->FirstUsed() + i) % p->maxParticles;
    const TFastParticleState& st = p->Packet(k)->state[k & 7];
    lo = std::fmin(lo, st.Pos0[0]);
    hi = std::fmax(hi, st.Pos0[0]);
  }
  EXPECT_GE(lo, 1.0f - 1e-4f);
  EXPECT_LE(hi, 1.5f + 1e-4f);
  EXPECT_GT(hi - lo, 0.05f) << "born at different places along the line";
}

}  // namespace

// The time-of-day metamodel parts over writer-made metamodels: the dawn and
// dusk crossovers, the controller part's colours and the effect part's
// alphas by the apparent time, their parameters, and the factory by class id;
// the controller part's tint group, material colour, alpha and unfogged
// drawing on a clump of builder-made materials.
#include "modules/timeofday/time_of_day_parts.h"

#include <cstring>
#include <string>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "foundation/default_allocator.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_plugin.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/metamodel/metamodel.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/model_part.h"
#include "tod_test_support.h"
#include "writers/metamodel_writer.h"
#include "writers/model/model_builder.h"

namespace todtest {
namespace {

using TULM::Framework::MetaModelInstance;
using TULM::Modules::CrossoverAt;
using TULM::Modules::TimeOfDayControllerPart;
using TULM::Modules::TimeOfDayCrossover;
using TULM::Modules::TimeOfDayManager;
using TULM::Modules::TimeOfDayVfxPart;
namespace W = quillmoor::writers;

// Runs the time-of-day code on small inputs built in memory and compares the results with values
// worked out by hand. Parts registers the factories and turns attribute lists into metamodel
// instances, with Owner as the client that ties each instance to an entity. TintedParts adds a
// real clump and loads its metamodels through the resource manager, where ClumpHandler supplies
// the clump, while StateLog takes the place of the device's render-state functions. The tests move
// a TimeOfDayManager clock, call Update by hand and read the parts, materials and plugin data
// afterwards. Instances hold on to the client, the entity and the metamodel memory, so teardown
// releases the instances first.
struct Owner : MetaModelInstance::Client {
  explicit Owner(TULM::Framework::Entity* e) : entity(e) {}
  ZwFrame* GetFrame() override { return entity->m_pFrame; }
  TULM::Framework::Entity* GetRootLevelEntity() override { return entity; }
  TULM::Framework::Entity* AsEntity() override { return entity; }
  // A plain pointer that this struct does not own, so the entity has to outlive the client.
  // Parts::TearDown therefore resets client_ before owner_.
  TULM::Framework::Entity* entity;
};

// The blend is centred on the given minute: dawn at 6:30 with a crossover of 60 runs from 6:00 to
// 7:00, and t is the elapsed share of it. The start minute still counts as night and the end
// minute already as day, so 6:00 gives kNight, 6:01 gives kToDay with 1/60, and 7:00 gives kDay.
// Outside a blend t is 0.
TEST(Crossover, DawnAndDuskBlendAroundTheirMinutes) {
  const struct {
    int minute, crossover;
    TimeOfDayCrossover::Phase phase;
    float t;
  } cases[] = {
      {6 * 60, 60, TimeOfDayCrossover::kNight, 0.0f},    {6 * 60 + 1, 60, TimeOfDayCrossover::kToDay, 1.0f / 60},
      {6 * 60 + 30, 60, TimeOfDayCrossover::kToDay, 0.5f}, {7 * 60, 60, TimeOfDayCrossover::kDay, 0.0f},
      {18 * 60 + 30, 60, TimeOfDayCrossover::kToNight, 0.5f}, {19 * 60, 60, TimeOfDayCrossover::kNight, 0.0f},
      {23 * 60, 60, TimeOfDayCrossover::kNight, 0.0f},   {6 * 60 + 30, 0, TimeOfDayCrossover::kNight, 0.0f},
      {6 * 60 + 31, 0, TimeOfDayCrossover::kDay, 0.0f},  {18 * 60 + 29, 0, TimeOfDayCrossover::kDay, 0.0f},
  };
  for (const auto& c : cases) {
    // Dawn is fixed at 6:30 and dusk at 18:30, so a row varies just the minute and the crossover
    // length. With length 0 the phase flips straight after the named minute: 6:30 is still night
    // and 6:31 is day.
    const TimeOfDayCrossover x = CrossoverAt(c.minute, 6, 30, 18, 30, c.crossover);
    EXPECT_EQ(c.phase, x.phase) << c.minute << " crossover " << c.crossover;
    EXPECT_NEAR(c.t, x.t, 1e-6f) << c.minute;
  }
  // A dusk before the dawn with no crossover blends nothing (no division by 0).
  const TimeOfDayCrossover odd = CrossoverAt(12 * 60, 20, 0, 4, 0, 0);
  // The phase is left open for these odd settings. The exact comparison also rejects a NaN, since
  // a NaN equals nothing, and a 0/0 blend would yield one.
  EXPECT_EQ(0.0f, odd.t);
}

class Parts : public TodFixture {
 protected:
  // Factories are registered before a test builds its first instance, because parts are created by
  // class id. The entity is built from an attribute packet with nothing in it but its name.
  void SetUp() override {
    TodFixture::SetUp();
    auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
    mgr_ = std::make_unique<TULM::Framework::MetaModelMgr>(heap, heap);
    mgr_->RegisterStateFactory(TULM::Common::HashString_SDBM("State"), &TULM::Framework::NS_MetaModel::State::Create);
    mgr_->RegisterPartFactory(TimeOfDayControllerPart::kClassId, &TimeOfDayControllerPart::Create);
    mgr_->RegisterPartFactory(TimeOfDayVfxPart::kClassId, &TimeOfDayVfxPart::Create);
    ownerImage_ = W::ChunkedPacketWriter("Entity").Finish();
    ASSERT_TRUE(ownerPacket_.Bind(ownerImage_.data(), ownerImage_.size()));
    owner_ = std::make_unique<TULM::Framework::Entity>(ownerPacket_, TULM::Framework::Entity::kDefaultLinkPriority);
    client_ = std::make_unique<Owner>(owner_.get());
  }
  // Runs from the users to the used: instances refer to the client, and the client points at the
  // entity. The base fixture comes last because the objects here were built on top of it. Calling
  // it after TintedParts has already cleared some of these members does no harm, as clearing an
  // empty vector or resetting a null pointer does nothing.
  void TearDown() override {
    instances_.clear();
    client_.reset();
    owner_.reset();
    mgr_.reset();
    TodFixture::TearDown();
  }
  // Builds a metamodel with a single state that lists the given parts in order, so index k in the
  // argument is the k later passed to PartOf. The instance is returned without being activated;
  // tests that need activation go through TintedParts::Controller.
  MetaModelInstance& Instance(std::vector<W::MetaModelObjectDesc> parts) {
    W::MetaModelContents c;
    W::MetaModelStateDesc s;
    for (auto& p : parts) {
      c.parts.push_back(std::move(p));
      // States refer to parts by index, and the part has just been appended, so its index is the
      // new size less one.
      s.parts.push_back(static_cast<int>(c.parts.size()) - 1);
    }
    c.states = {s};
    const std::vector<std::uint8_t> bytes = W::WriteMetaModel(c);
    // Storing 64-bit words gives the image 8-byte alignment, which a plain byte vector does not
    // promise. The division rounds down and the extra word covers the remainder: 20 bytes give 20
    // / 8 + 1 = 3 words, or 24 bytes.
    blocks_.push_back(std::make_unique<std::vector<std::uint64_t>>(bytes.size() / 8 + 1));
    std::memcpy(blocks_.back()->data(), bytes.data(), bytes.size());
    auto* mm = TULM::Framework::MM_MetaModel::Fixup(blocks_.back()->data(), bytes.size());
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a reference. The same holds in Controller.
    EXPECT_NE(nullptr, mm);
    instances_.push_back(std::make_unique<MetaModelInstance>(*client_, mm, nullptr));
    return *instances_.back();
  }
  template <typename T>
  static T* PartOf(MetaModelInstance& i, std::uint32_t k) {
    // The cast is unchecked, so the caller must name the class that the part at index k was really
    // created as.
    return static_cast<T*>(i.GetPartEntry(k).part);
  }

  // Members are destroyed in reverse order of declaration, so instances_ goes before the blocks,
  // client, entity and manager it relies on. Keep that order when adding members.
  std::unique_ptr<TULM::Framework::MetaModelMgr> mgr_;
  std::vector<std::uint8_t> ownerImage_;
  PXD::CAttributePacket ownerPacket_;
  std::unique_ptr<TULM::Framework::Entity> owner_;
  std::unique_ptr<Owner> client_;
  // Each image sits behind its own pointer, so growing the outer vector does not move images
  // already handed to Fixup. The same layout in instances_ keeps references returned by Instance
  // valid when more are added.
  std::vector<std::unique_ptr<std::vector<std::uint64_t>>> blocks_;
  std::vector<std::unique_ptr<MetaModelInstance>> instances_;
};

// Covers both given and omitted attributes. Colour and flag values arrive as wider integers and
// are cut to their low byte, so a nofog of 0x101 is stored as 1. Omitted ones fall back to
// defaults: night blue 255, dawn minute 30, and for the effect a night alpha of 255 with no flags.
TEST_F(Parts, TheFactoryMakesBothPartsWithTheirParameters) {
  using V = W::MetaModelValue;
  W::MetaModelObjectDesc controller("timeofdaycontrollerpart", "lamp");
  controller.attributes = {{"material", V::String("glass")},    {"nightred", V::UInt(0x1FF)},
                           {"nightgreen", V::UInt(200)},        {"dayblue", V::UInt(40)},
                           {"dayalpha", V::UInt(255)},          {"nighttodayhour", V::UInt(5)},
                           {"crossoverduration", V::UInt(20)}, {"nofog", V::UInt(0x101)}};
  W::MetaModelObjectDesc effect("timeofdayvfxpart", "glow");
  effect.attributes = {{"nightalpha", V::UInt(200)}, {"dayalpha", V::UInt(10)}, {"tail", V::UInt(1)}};
  W::MetaModelObjectDesc plain("timeofdayvfxpart", "plain");
  MetaModelInstance& i = Instance({controller, effect, plain});
  ASSERT_EQ(3u, i.GetNumParts());
  auto* c = PartOf<TimeOfDayControllerPart>(i, 0);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(TULM::Common::HashString_SDBM("glass"), c->m_materialNameHash);
  EXPECT_EQ(0xFF, c->m_nightColor.red) << "the low byte";
  EXPECT_EQ(200, c->m_nightColor.green);
  EXPECT_EQ(255, c->m_nightColor.blue);
  EXPECT_EQ(40, c->m_dayColor.blue);
  EXPECT_EQ(5, c->m_nightToDayHour);
  EXPECT_EQ(30, c->m_nightToDayMinute);
  EXPECT_EQ(20, c->m_crossoverDuration);
  EXPECT_EQ(1, c->m_noFog);
  EXPECT_TRUE(c->RequiresUpdates());
  auto* v = PartOf<TimeOfDayVfxPart>(i, 1);
  EXPECT_EQ(200, v->m_nightAlpha);
  EXPECT_EQ(10, v->m_dayAlpha);
  EXPECT_TRUE(v->AcceptsStateVariables());
  auto* p = PartOf<TimeOfDayVfxPart>(i, 2);
  EXPECT_EQ(255, p->m_nightAlpha);
  EXPECT_EQ(0, p->m_flags);
}

// Night red is omitted and stays 255, while day red is 100. Half-way through either blend the
// value is 177.5, and the fraction is dropped to give 177.
TEST_F(Parts, TheControllerColourFollowsTheApparentClock) {
  using V = W::MetaModelValue;
  W::MetaModelObjectDesc controller("timeofdaycontrollerpart", "lamp");
  controller.attributes = {{"material", V::String("glass")}, {"dayred", V::UInt(100)}, {"dayalpha", V::UInt(255)}};
  MetaModelInstance& i = Instance({controller});
  auto* c = PartOf<TimeOfDayControllerPart>(i, 0);
  const struct {
    int minute;
    int red;
  } cases[] = {{6 * 60, 255}, {6 * 60 + 30, 177}, {7 * 60, 100}, {18 * 60 + 30, 177}, {19 * 60, 255}};
  for (const auto& k : cases) EXPECT_EQ(k.red, c->ColorAt(k.minute).red) << k.minute;
  c->Update(nullptr);  // no clock: nothing
  EXPECT_EQ(255, c->m_curColor.red);
  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  clock->SetGameTime(1950, 0, 12, 0, 0);
  clock->OverrideApparentGameTime(1950, 0, 7, 0, 0, 0.0f);
  c->Update(nullptr);
  EXPECT_EQ(100, c->m_curColor.red) << "the apparent time, not the game time";
  EXPECT_EQ(255, c->m_curColor.alpha);
  c->m_ZoneFading = true;  // left over: each update asks the zone mesh again
  c->Update(nullptr);
  EXPECT_FALSE(c->m_ZoneFading) << "no clump, no zone mesh";
  EXPECT_EQ(255, c->m_curColor.alpha);
}

// With default alphas of 255 by night and 0 by day, 18:45 is three quarters through the dusk blend
// of 18:00 to 19:00, giving 0.75 * 255 = 191.25. Unlike the controller's colour bytes, the alpha
// keeps its fraction.
TEST_F(Parts, TheEffectAlphaFollowsTheClockAndTheTailMode) {
  using V = W::MetaModelValue;
  W::MetaModelObjectDesc effect("timeofdayvfxpart", "glow");
  W::MetaModelObjectDesc tail("timeofdayvfxpart", "tail");
  tail.attributes = {{"x", V::UInt(1)}};
  MetaModelInstance& i = Instance({effect, tail});
  auto* v = PartOf<TimeOfDayVfxPart>(i, 0);
  const struct {
    int minute;
    float alpha;
  } cases[] = {{3 * 60, 255.0f}, {6 * 60 + 30, 127.5f}, {12 * 60, 0.0f}, {18 * 60 + 45, 191.25f}};
  for (const auto& k : cases) EXPECT_FLOAT_EQ(k.alpha, v->AlphaAt(k.minute)) << k.minute;
  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  clock->SetGameTime(1950, 0, 12, 0, 0);
  v->Update(nullptr);
  // The alpha starts at 1 and the noon target is 0, a difference of exactly 1, so the old value
  // stays. This pins the threshold as exclusive.
  EXPECT_EQ(1.0f, v->m_alpha) << "from 1 to 0: a change of 1 or less is not applied";
  // One minute into the dawn blend the target is 255 * (1 - 1/60) = 250.75. Each further minute
  // lowers it by 4.25, which is above the threshold, so the next update is applied too.
  clock->SetGameTime(1950, 0, 6, 1, 0);
  v->Update(nullptr);  // 250.75: applied
  EXPECT_NEAR(250.75f, v->m_alpha, 1e-3f);
  clock->SetGameTime(1950, 0, 6, 2, 0);
  v->Update(nullptr);  // 246.5: applied
  EXPECT_NEAR(246.5f, v->m_alpha, 1e-3f);
  v->SetVariable(TimeOfDayVfxPart::kTailAlphaVariable, 0.9f);
  // This part has no flags set, so the variable is ignored and the factor keeps its default of
  // 0.4.
  EXPECT_FLOAT_EQ(0.4f, v->m_tailAlphaMod) << "only in tail-alpha mode";
  auto* t = PartOf<TimeOfDayVfxPart>(i, 1);
  // The mode is switched on directly in the part, so this check does not depend on which attribute
  // would set it.
  t->m_flags = TimeOfDayVfxPart::kFlagTailAlpha;
  t->SetVariable(TimeOfDayVfxPart::kTailAlphaVariable, 0.9f);
  clock->SetGameTime(1950, 0, 12, 0, 0);
  t->Update(nullptr);
  // The normal day alpha is 0, so a result of 229.5 shows that this mode does not use the ordinary
  // night-to-day blend at noon.
  EXPECT_FLOAT_EQ(255.0f * 0.9f, t->m_alpha) << "by day the tail shows at full alpha times its factor";
}

// Hands out the test's clump for "TULM_MESH" assets.
class ClumpHandler : public PXD::CResourceHandler {
 public:
  ClumpHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  // Ignores the stream and returns the same clump for each request, which is why the fixture can
  // load it from a single dummy byte. The clump pointer must be set before the load.
  void* LoadResource(CResourceLoadInfo&) override { return clump; }
  // Does nothing because the fixture owns the clump and destroys it in TearDown. Freeing it here
  // as well would destroy it twice.
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* clump = nullptr;
};

// Render-state traffic of the engine's device: fog starts on.
struct StateLog {
  // Keeps the state changes in call order, so a test can check both the values and the sequence.
  // It is static, and so are the functions, because the device takes plain function pointers; it
  // therefore outlives a test and SetUp clears it.
  static inline std::vector<std::pair<std::int32_t, std::intptr_t>> sets;
  static inline std::intptr_t fog = 1;
  static std::int32_t Set(std::int32_t state, void* value) {
    // The state's value travels inside the pointer argument itself, so it is converted to an
    // integer and not dereferenced. In Get the argument is a real address to write to.
    sets.emplace_back(state, reinterpret_cast<std::intptr_t>(value));
    if (state == TULM::zwRENDERSTATEFOGENABLE) fog = reinterpret_cast<std::intptr_t>(value);
    return 1;
  }
  static std::int32_t Get(std::int32_t state, void* value) {
    // Only fog is answered. For another state the caller's variable is left untouched although 1
    // is returned.
    if (state == TULM::zwRENDERSTATEFOGENABLE) *static_cast<std::intptr_t*>(value) = fog;
    return 1;
  }
};

// A clump of one atomic whose geometry has the materials "glass" and "frame"
// (game data named by their hashes) and "plain" (no game data chunk), bound
// to the metamodels' model asset.
class TintedParts : public Parts {
 protected:
  static constexpr std::uint32_t kGlass = TULM::Common::HashString_SDBM("glass");
  static constexpr std::uint32_t kFrame = TULM::Common::HashString_SDBM("frame");

  void AttachPlugins() override {
    ASSERT_TRUE(TULM::ZpTULMPluginAttach());
    ASSERT_TRUE(TULM::Framework::MeshPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::TULMAtomicPlugin_Attach());
    ASSERT_TRUE(TULM::Modules::ZonePlugin_Attach());
  }
  void SetUp() override {
    Parts::SetUp();
    // An ASSERT that fails in Parts::SetUp returns from that function alone, so the failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    PXD::CResourceManager::Open();
    // The constructor registers the handled type, so the handler is made once the resource manager
    // is open. TearDown closes the manager before deleting the handler.
    handler_ = std::make_unique<ClumpHandler>();
    // The materials keep the order of the text, so glass is index 0, frame 1 and plain 2 in
    // MaterialOf. Frame starts with flag value 4, which lets a test see whether existing bits
    // survive. Each material gets one triangle over the same three vertices.
    const std::string text = "material \"glass\" 255 255 255 255\nmaterial \"frame\" 10 20 30 255\n"
                             "material \"plain\" 255 255 255 255\n"
                             "matdata \"glass\" 0 " + std::to_string(kGlass) + "\nmatdata \"frame\" 4 " +
                             std::to_string(kFrame) +
                             "\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                             "mesh \"glass\" 0 1 2\nmesh \"frame\" 0 2 1\nmesh \"plain\" 1 2 0\n";
    writers::ModelDesc desc;
    std::string error;
    ASSERT_TRUE(writers::ParseModelDescription(text, &desc, &error)) << error;
    ASSERT_TRUE(writers::BuildModel(desc, &model_, &error)) << error;
    clump_ = ZpClumpCreate();
    ZpClumpSetFrame(clump_, ZwFrameCreate());
    ZpAtomic* atomic = ZpAtomicCreate();
    ZpAtomicSetFrame(atomic, ZpClumpGetFrame(clump_));
    ZpAtomicSetGeometry(atomic, model_.geometry, 0);
    _zpClumpAddAtomic(clump_, atomic);
    handler_->clump = clump_;
    // The bytes are a placeholder, since the handler returns clump_ whatever they hold. The id is
    // the one that Controller's asset entry refers to.
    Load(kClumpId, "TULM_MESH", {0});
    StateLog::sets.clear();
    StateLog::fog = 1;
    // The hooks go in after the scene is built and the log is cleared, so the log starts empty for
    // the test.
    ZwEngineInstance->device.setRenderState = &StateLog::Set;
    ZwEngineInstance->device.getRenderState = &StateLog::Get;
  }
  // Metamodel instances go before the resource manager that loaded their data, and the clump goes
  // after the manager is closed. The model objects are destroyed after the clump because its
  // atomic uses their geometry.
  void TearDown() override {
    instances_.clear();
    mgr_.reset();
    PXD::CResourceManager::Close();
    handler_.reset();
    // The pointer is still null when SetUp stopped before creating the clump.
    if (clump_ != nullptr) ZpClumpDestroy(clump_);
    model_.Destroy();
    Parts::TearDown();
  }

  void Load(const TULM::Common::guid128_t& id, const char* type, std::vector<std::uint8_t> bytes) {
    // The stream holds just a pointer to the bytes, so they are moved into a member that lasts for
    // the whole test. The inner vector does not move when more streams are added.
    streams_.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(streams_.back()->size());
    s.Type.memory.memBlock = streams_.back()->data();
    ASSERT_NE(nullptr, PXD::CResourceManager::LoadResource("asset", &id, TULM::Common::HashString_SDBM(type), &s,
                                                           s.Type.memory.nSize));
  }
  // An activated instance of a metamodel whose one state shows the
  // controller part over the clump.
  TimeOfDayControllerPart& Controller(std::vector<W::MetaModelAttributeDesc> attributes) {
    W::MetaModelContents c;
    c.assets = {{"lamp", "models/lamp", TULM::Framework::kClumpResourceTypeId, kClumpId}};
    // The value is an index into c.assets, so 0 names the clump entry just above. It is added here
    // so that tests list only the attributes they care about.
    attributes.insert(attributes.begin(), {"Model", W::MetaModelValue::Asset(0)});
    c.parts = {{"timeofdaycontrollerpart", "lamp", attributes}};
    c.states = {W::MetaModelStateDesc{}};
    c.states[0].parts = {0};
    // The stream count makes the id unique within a test. SetUp has already loaded the clump, so
    // the first metamodel ends in 1 and the second in 2. It has to be read before Load adds
    // another stream.
    const TULM::Common::guid128_t id(0x71, 0x72, 0x73, static_cast<std::uint32_t>(streams_.size()));
    Load(id, "MetaModel", W::WriteMetaModel(c));
    auto* mm = static_cast<TULM::Framework::MM_MetaModel*>(PXD::CResourceManager::FindById(&id));
    EXPECT_NE(nullptr, mm);
    instances_.push_back(std::make_unique<MetaModelInstance>(*client_, mm, nullptr));
    // Activation is what marks the materials and installs the draw callback, so tests can check
    // both without calling Update.
    instances_.back()->Activate();
    auto* part = PartOf<TimeOfDayControllerPart>(*instances_.back(), 0);
    EXPECT_NE(nullptr, part);
    EXPECT_NE(nullptr, part->GetClump());
    return *part;
  }
  static ZpAtomic* FirstAtomic(ZpClump* clump) { return TULM::ZpClumpGetNthAtomic(clump, 0); }
  static ZpMaterial* MaterialOf(ZpClump* clump, int i) {
    return _zpMaterialListGetMaterial(&ZpAtomicGetGeometry(FirstAtomic(clump))->matList, i);
  }
  // Reads the game data of a material, so the tests use it on glass and frame, which have a
  // matdata line, and not on plain.
  static std::uint16_t Flags(ZpMaterial* m) { return TULM::ZpTULMMaterialGetData(m)->uiFlags; }

  const TULM::Common::guid128_t kClumpId{0x7C, 0x7C, 0x7C, 0x7C};
  writers::ModelObjects model_;
  ZpClump* clump_ = nullptr;
  std::unique_ptr<ClumpHandler> handler_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> streams_;
};

TEST_F(TintedParts, ActivationMarksTheNamedMaterialsTintGroupAndNofogItsAtomics) {
  using V = W::MetaModelValue;
  TimeOfDayControllerPart& fogged = Controller({{"material", V::String("glass")}});
  ZpClump* clump = fogged.GetClump();
  // The mask 0xC0 covers the two-bit tint field, and 0x40 is the value 1 in it.
  EXPECT_EQ(0x40, Flags(MaterialOf(clump, 0)) & 0xC0) << "glass takes tint slot 1";
  EXPECT_EQ(4, Flags(MaterialOf(clump, 1))) << "frame is left as it was";
  const TULM::Framework::TULMAtomicPluginData* game = TULM::Framework::TULMAtomicPlugin_GetData(FirstAtomic(clump));
  ASSERT_NE(nullptr, game);
  EXPECT_EQ(nullptr, game->pExecuteCallback) << "without nofog the atomics draw as before";

  TimeOfDayControllerPart& unfogged = Controller({{"material", V::String("frame")}, {"nofog", V::UInt(1)}});
  ZpAtomic* atomic = FirstAtomic(unfogged.GetClump());
  TULM::Framework::TULMAtomicPluginData* data = TULM::Framework::TULMAtomicPlugin_GetData(atomic);
  EXPECT_EQ(&TimeOfDayControllerPart::ExecuteDisplayElement, data->pExecuteCallback);
  EXPECT_EQ(nullptr, data->pReleaseCallback);
  EXPECT_EQ(nullptr, data->pLightingContext);
  // The tint bit is added to what was there: 4 | 0x40 = 0x44. Overwriting the flags would lose the
  // 4.
  EXPECT_EQ(0x44, Flags(MaterialOf(unfogged.GetClump(), 1)) & 0xFF);

  // The unfogged draw turns fog off around the atomic and puts it back.
  StateLog::sets.clear();
  // Calls the callback directly, without a render pass. It reads the current fog value, which
  // StateLog reports as 1, and that is the value written back afterwards.
  EXPECT_EQ(1, data->pExecuteCallback(atomic));
  const std::vector<std::pair<std::int32_t, std::intptr_t>> expected = {{TULM::zwRENDERSTATEFOGENABLE, 0},
                                                                         {TULM::zwRENDERSTATEFOGENABLE, 1}};
  EXPECT_EQ(expected, StateLog::sets);

  // Without a material nothing is marked, whatever nofog says.
  TULM::ZpTULMMaterialGetData(MaterialOf(clump, 0))->uiFlags = 0;
  data->pExecuteCallback = nullptr;
  TimeOfDayControllerPart& none = Controller({{"nofog", V::UInt(1)}});
  EXPECT_EQ(0, Flags(MaterialOf(none.GetClump(), 0)));
  EXPECT_EQ(nullptr, TULM::Framework::TULMAtomicPlugin_GetData(FirstAtomic(none.GetClump()))->pExecuteCallback);
}

TEST_F(TintedParts, UpdatesRecolourTheNamedMaterialAndTheClumpTintAndSetItsAlpha) {
  using V = W::MetaModelValue;
  TimeOfDayControllerPart& c = Controller({{"material", V::String("glass")},
                                           {"dayred", V::UInt(100)},
                                           {"daygreen", V::UInt(50)},
                                           {"dayalpha", V::UInt(255)}});
  ZpClump* clump = c.GetClump();
  const TULM::Framework::MeshPluginClumpData* mesh = TULM::Framework::MeshPlugin_GetClumpData(clump);
  ASSERT_NE(nullptr, mesh);
  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  // At 7:00 the dawn blend has just ended, so the pure day colour applies. Day blue is omitted and
  // defaults to 0.
  clock->SetGameTime(1950, 0, 7, 0, 0);
  c.Update(nullptr);
  const ZwRGBA day{100, 50, 0, 255};
  const auto same = [](const ZwRGBA& a, const ZwRGBA& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  };
  EXPECT_TRUE(same(day, MaterialOf(clump, 0)->color)) << "glass takes the day colour";
  EXPECT_TRUE(same(ZwRGBA{10, 20, 30, 255}, MaterialOf(clump, 1)->color)) << "frame keeps its own";
  EXPECT_TRUE(same(ZwRGBA{255, 255, 255, 255}, MaterialOf(clump, 2)->color)) << "a material without game data";
  // The tint field in the material holds 1, while the colour lands in entry 0 of the clump's
  // array; entry 1 stays white.
  EXPECT_TRUE(same(day, mesh->spColorTint[0]));
  EXPECT_NE(0, mesh->uiFlags & TULM::Framework::MESHCLUMP_TINT_SET);
  EXPECT_TRUE(same(ZwRGBA{255, 255, 255, 255}, mesh->spColorTint[1])) << "slot 0 only";

  // While the zone mesh of the clump's first atomic fades the colour's alpha
  // is 0: the material takes it and the clump turns translucent; once the
  // zone is opaque again, so is the clump.
  const std::vector<std::uint8_t> zoneImage = W::ChunkedPacketWriter("ZoneRender").Finish();
  PXD::CAttributePacket zonePacket;
  ASSERT_TRUE(zonePacket.Bind(zoneImage.data(), zoneImage.size()));
  TULM::ZoneMesh zone(zonePacket);  // shows nothing: a fade to stand on
  TULM::Modules::ZonePluginData* tag = TULM::Modules::ZonePlugin_GetData(FirstAtomic(clump));
  ASSERT_NE(nullptr, tag);
  tag->opZoneMesh = &zone;
  // The closest value to opaque already counts as fading, which pins the limit at 255. The clock
  // has not moved, so red, green and blue are unchanged and alpha is the sole difference.
  zone.m_AlphaVal = 254;
  c.Update(nullptr);
  EXPECT_TRUE(c.m_ZoneFading);
  EXPECT_EQ(0, MaterialOf(clump, 0)->color.alpha) << "an alpha change alone recolours";
  EXPECT_EQ(0, mesh->uiAlpha);
  EXPECT_NE(0, mesh->uiFlags & TULM::Framework::MESHCLUMP_TRANSLUCENT);
  zone.m_AlphaVal = 255;
  // At 6:30 red is half-way between 255 and 100, cut to 177. Both day and night alpha are 255, so
  // the blend leaves alpha at 255 and the translucent flag is cleared.
  clock->SetGameTime(1950, 0, 6, 30, 0);
  c.Update(nullptr);
  EXPECT_EQ(177, MaterialOf(clump, 0)->color.red) << "half-way through the dawn";
  EXPECT_EQ(255, mesh->uiAlpha);
  EXPECT_EQ(0, mesh->uiFlags & TULM::Framework::MESHCLUMP_TRANSLUCENT);
  EXPECT_FALSE(c.m_ZoneFading);

  // Without the clock the fading state is still kept, and nothing else.
  zone.m_AlphaVal = 0;
  Destroy(clock);
  c.Update(nullptr);
  // The flag was false after the last update, so the zone mesh was asked again even with the clock
  // gone. The clump alpha stays 255 because no colour is worked out without a clock.
  EXPECT_TRUE(c.m_ZoneFading);
  EXPECT_EQ(255, mesh->uiAlpha);
  // The zone is a local of this test, while the clump lives until TearDown. Clearing the pointer
  // keeps the atomic from referring to a destroyed zone.
  tag->opZoneMesh = nullptr;

  // A colour already applied is not applied again.
  MaterialOf(clump, 0)->color = ZwRGBA{1, 2, 3, 4};
  c.Update(nullptr);
  EXPECT_EQ(1, MaterialOf(clump, 0)->color.red);
}

}  // namespace
}  // namespace todtest

// Shots into a small physics range: the pellets' damage records, passes
// through panes of glass and the exclusion list they grow, the immune and
// harmless marks between the player and NPCs, face-to-face pressure by the
// bone hit, close damage to the player, the impact name, the spread's
// offsets, throws and rounding away from zero.
#include "modules/weapons/bullet_attack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_recording.h"
#include "audio/audio_system.h"
#include "audio/microphone_manager.h"
#include "bullet_range_support.h"
#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/random.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/vfx/effect_parts.h"
#include "physics/world_object_properties.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/throwable_attack.h"
#include "../npc/npc_world_support.h"
#include "../../support/channel_reports.h"
#include "writers/car_packet_writer.h"
#include "writers/impact_surface_matrix_writer.h"
#include "writers/metamodel_writer.h"
#include "writers/vfx_sequence_writer.h"
#include "support/loaded_effect.h"
#include "support/one_part_metamodel.h"

namespace {

namespace WU = TULM::WeaponUtils;
namespace AM = TULM::Modules;
using weapontest::BulletRange;
using weapontest::BulletTarget;

class WeaponsBulletRange : public npctest::NPCWorld {
 protected:
  // Shots draw their spread from the engine generator.
  void RegisterPlugins() override {
    NPCWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    range = std::make_unique<BulletRange>(world);
  }
  void TearDown() override {
    range.reset();
    targets.clear();
    NPCWorld::TearDown();
  }
  // A game car on the sample test car's description whose chassis is the
  // physics description `hko`, loaded under `id`.
  std::unique_ptr<TULM::Vehicles::WhiteboxCar> Car(const TULM::Common::guid128_t& id, const char* name,
                                                  const std::string& hko) {
    Dispatch(restest::Section({restest::Full(restest::Asset(name, id, "HKO", proptest::Resource(hko)))}));
    quillmoor::writers::CarDescription d = quillmoor::writers::TestWhiteboxCarDescription();
    d.chassis = id;
    const PXD::CAttributePacket& packet = Bind(quillmoor::writers::WriteCarPacket(d));
    auto car = std::make_unique<TULM::Vehicles::WhiteboxCar>(packet, 0x4000);
    car->HandleAttributes(packet);
    return car;
  }
  BulletTarget& Target() {
    quillmoor::writers::ChunkedPacketWriter w("BulletTarget");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    targets.push_back(std::make_unique<BulletTarget>(packet));
    return *targets.back();
  }
  // A shot from the origin down +z: `count` pellets of 10 damage over 50 m.
  struct Shot {
    TULM::Framework::Entity* owner = nullptr;
    TULM::Framework::Entity* gun = nullptr;
    std::uint32_t count = 1;
    float spread = 0.0f;
    float scariness = 0.0f;
    float closeDistSq = -1.0f;
    float closeMultiplier = 1.0f;
    ZwV3d start{0.0f, 1.0f, 0.0f};
  };
  static void Fire(const Shot& s) {
    const ZwV3d dir{0.0f, 0.0f, 1.0f}, right{1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    const WU::BulletAttack attack(s.owner, s.gun, s.count, 50.0f, 10.0f, 0.0f, s.scariness, -1, s.start, dir, right,
                                  up, s.spread, s.spread, 0, AM::AMMO_TYPE_DEFAULT, s.closeDistSq, s.closeMultiplier,
                                  nullptr, 0.0f, nullptr, 0, 0, 0.0f, 0.0f, 0.0f);
    attack.Execute(0, 0);
  }

  std::unique_ptr<BulletRange> range;
  std::vector<std::unique_ptr<BulletTarget>> targets;
};

TEST_F(WeaponsBulletRange, EachPelletThatHitsSendsOneHeavyGunRecordFromItsOwner) {
  BulletTarget& shooter = Target();
  BulletTarget& wall = Target();
  range->AddBox(ZwV3d{0.0f, 1.0f, 20.0f}, ZwV3d{10.0f, 10.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  Shot s;
  s.owner = &shooter;
  s.count = 8;
  s.spread = 2.0f;
  TULM::Time::g_simTimeElapsedMSec = 4321;
  Fire(s);
  ASSERT_EQ(wall.records.size(), 8u);
  for (const WU::DamageData& d : wall.records) {
    EXPECT_EQ(d.m_inflictor.Get(), &shooter);
    EXPECT_EQ(d.m_type, WU::DAMAGE_TYPE_GUN);
    EXPECT_EQ(d.m_level, WU::DAMAGE_LEVEL_HEAVY);
    EXPECT_FLOAT_EQ(d.m_amount, 10.0f);
    EXPECT_NEAR(d.m_origin.z, 19.5f, 1e-3f) << "the hit point on the near face";
    EXPECT_LE(std::fabs(d.m_origin.x), 2.0f * 19.5f / 50.0f + 1e-3f) << "within the spread at that distance";
    EXPECT_EQ(d.m_time, 4321u);
  }
  EXPECT_TRUE(shooter.records.empty());

  // Beyond the range nothing is hit; a shooter never hits itself.
  range->Clear();
  range->AddBox(ZwV3d{0.0f, 1.0f, 52.0f}, ZwV3d{10.0f, 10.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  range->AddBox(ZwV3d{0.0f, 1.0f, 0.0f}, ZwV3d{0.5f, 0.5f, 0.5f}, TULM::Havok::LAYER_OBJECT, &shooter);
  Fire(s);
  EXPECT_EQ(wall.records.size(), 8u);
  EXPECT_TRUE(shooter.records.empty()) << "the owner is excluded";
}

TEST_F(WeaponsBulletRange, LayersOutsideTheMaskAndNonDamageableThingsTakeNothing) {
  BulletTarget& a = Target();
  BulletTarget& b = Target();
  range->AddBox(ZwV3d{0.0f, 1.0f, 5.0f}, ZwV3d{2.0f, 2.0f, 0.1f}, TULM::Havok::LAYER_TRIGGERS, &a);
  range->AddBox(ZwV3d{0.0f, 1.0f, 10.0f}, ZwV3d{2.0f, 2.0f, 0.1f}, TULM::Havok::LAYER_CAMERA, &a);
  range->AddBox(ZwV3d{0.0f, 1.0f, 15.0f}, ZwV3d{2.0f, 2.0f, 0.1f}, TULM::Havok::LAYER_CHAR_BODY, &b);
  Fire(Shot{});
  EXPECT_TRUE(a.records.empty());
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].m_inflictor.Get(), nullptr) << "no owner: nobody inflicted it";
}

// A pellet through two panes: each pass continues from the glass with the
// pane's entity excluded; only the pellets that met glass are cast again.
TEST_F(WeaponsBulletRange, PelletsWalkThroughPanesIntoWhatIsBehind) {
  BulletTarget& pane1 = Target();
  BulletTarget& pane2 = Target();
  BulletTarget& wall = Target();
  BulletTarget& side = Target();
  range->AddPane(0.0f, 1.0f, 5.0f, &pane1);
  range->AddPane(0.0f, 1.0f, 8.0f, &pane2);
  range->AddBox(ZwV3d{0.0f, 1.0f, 12.0f}, ZwV3d{1.0f, 1.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  Shot s;
  Fire(s);
  ASSERT_EQ(pane1.records.size(), 1u);
  ASSERT_EQ(pane2.records.size(), 1u);
  ASSERT_EQ(wall.records.size(), 1u) << "pass 3 reaches the wall";
  EXPECT_NEAR(wall.records[0].m_origin.z, 11.5f, 1e-3f);

  // A pane without an entity is passed all the same.
  range->Clear();
  range->AddPane(0.0f, 1.0f, 5.0f, nullptr);
  range->AddBox(ZwV3d{0.0f, 1.0f, 12.0f}, ZwV3d{1.0f, 1.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  Fire(s);
  EXPECT_EQ(wall.records.size(), 2u);

  // Pellets that missed the glass are not cast again: the side box, put
  // where a missed pellet's ray ended, is not hit in a later pass.
  range->Clear();
  range->AddPane(0.0f, 1.0f, 5.0f, &pane1);
  range->AddBox(ZwV3d{0.0f, 1.0f, 12.0f}, ZwV3d{1.0f, 1.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  range->AddBox(ZwV3d{0.0f, -30.0f, 25.0f}, ZwV3d{100.0f, 0.5f, 100.0f}, TULM::Havok::LAYER_WORLD, &side);
  s.count = 2;
  s.spread = 0.0f;
  s.start = ZwV3d{0.0f, 1.0f, 0.0f};
  Fire(s);
  EXPECT_EQ(pane1.records.size(), 3u);
  EXPECT_EQ(wall.records.size(), 4u);
  EXPECT_TRUE(side.records.empty());
}

// A pellet that meets a car's window breaks the glass and ends the pass:
// the volley's other pellets are not walked. A plain box in the car's place
// takes every pellet.
TEST_F(WeaponsBulletRange, ACarWindowEndsAShotgunPass) {
  const TULM::Common::guid128_t kGlassy(0x0CA70000u, 0, 0, 8);
  const std::string glassy =
      "type HKO\nname \"glassy\"\nbody \"chassis\" dynamic mass 1200\n  box 1.0 0.5 2.0\nend\n"
      "body \"window0\" dynamic mass 1 position 0 0.6 0\n  box 0.4 0.05 0.4\nend\n";
  auto windowed = Car(kGlassy, "glassy", glassy);
  // Eight pellets straight down onto the car's roof from 5 m above it.
  const auto volley = [](const ZwV3d& start) {
    const ZwV3d down{0.0f, -1.0f, 0.0f}, right{1.0f, 0.0f, 0.0f}, at{0.0f, 0.0f, 1.0f};
    qmtest::ChannelReports reports(TULM::Framework::SimManager::ReportChannel());
    const WU::BulletAttack attack(nullptr, nullptr, 8, 50.0f, 10.0f, 0.0f, 0.0f, -1, start, down, right, at, 0.0f,
                                  0.0f, 0, AM::AMMO_TYPE_DEFAULT, -1.0f, 1.0f, nullptr, 0.0f, nullptr, 0, 0, 0.0f,
                                  0.0f, 0.0f);
    attack.Execute(0, 0);
    return std::pair{reports.Count(", pellet "), reports.Count("pass 1, pellet 0")};
  };

  ASSERT_TRUE(windowed->IsInitialized());
  ASSERT_EQ(windowed->m_numWindows, 1);
  const hkVector4 p = windowed->GetChassis()->getPosition();
  const ZwV3d start{p.m_x, p.m_y + 5.0f, p.m_z};
  const auto [windowHits, firstPellet] = volley(start);
  EXPECT_EQ(firstPellet, 1);
  EXPECT_EQ(windowHits, 1) << "the window ended the pass at pellet 0";
  windowed.reset();

  // The same volley onto a plain box where the car stood walks all eight.
  BulletTarget& roof = Target();
  range->AddBox(ZwV3d{start.x, start.y - 5.0f, start.z}, ZwV3d{1.0f, 0.5f, 2.0f}, TULM::Havok::LAYER_OBJECT, &roof);
  EXPECT_EQ(volley(start).first, 8);
  EXPECT_EQ(roof.records.size(), 8u);
}

// A car without windows: a shot down onto its roof hits the chassis and
// hurts the car.
TEST_F(WeaponsBulletRange, AShotOntoABareChassisHitsTheCar) {
  const TULM::Common::guid128_t kBare(0x0CA70000u, 0, 0, 9);
  const std::string bare = "type HKO\nname \"bare\"\nbody \"chassis\" dynamic mass 1200\n  box 1.0 0.5 2.0\nend\n";
  auto car = Car(kBare, "bare", bare);
  ASSERT_TRUE(car->IsInitialized());
  ASSERT_EQ(car->m_numWindows, 0);
  const hkVector4 p = car->GetChassis()->getPosition();
  const ZwV3d start{p.m_x, p.m_y + 5.0f, p.m_z}, down{0.0f, -1.0f, 0.0f}, right{1.0f, 0.0f, 0.0f}, at{0.0f, 0.0f, 1.0f};
  qmtest::ChannelReports reports(TULM::Framework::SimManager::ReportChannel());
  const WU::BulletAttack attack(nullptr, nullptr, 1, 50.0f, 10.0f, 0.0f, 0.0f, -1, start, down, right, at, 0.0f, 0.0f,
                                0, AM::AMMO_TYPE_DEFAULT, -1.0f, 1.0f, nullptr, 0.0f, nullptr, 0, 0, 0.0f, 0.0f, 0.0f);
  attack.Execute(0, 0);
  char hit[64];
  std::snprintf(hit, sizeof hit, "pass 1, pellet 0: hit %08X", car->GetUID());
  EXPECT_EQ(reports.Count(hit), 1) << reports.text;
}

// A volley draws at most one tracer, for its first pellet, and only when
// the gun names a tracer effect.
TEST_F(WeaponsBulletRange, AVolleyDrawsOneTracerForItsFirstPellet) {
  const TULM::Common::guid128_t kTracer{0x7ACE, 0, 0, 1};
  qmtest::LoadedEffect effect(kTracer, "fx_tracer");
  ASSERT_TRUE(effect.Loaded()) << effect.Error();

  BulletTarget& wall = Target();
  range->AddBox(ZwV3d{0.0f, 1.0f, 20.0f}, ZwV3d{10.0f, 10.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  const auto tracers = [](const TULM::Common::guid128_t* tracer) {
    const ZwV3d start{0.0f, 1.0f, 0.0f}, dir{0.0f, 0.0f, 1.0f}, right{1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    const int before = qmtest::LoadedEffect::Running();
    const WU::BulletAttack attack(nullptr, nullptr, 8, 50.0f, 10.0f, 0.0f, 0.0f, -1, start, dir, right, up, 1.0f,
                                  1.0f, 0, AM::AMMO_TYPE_DEFAULT, -1.0f, 1.0f, tracer, 2.0f, nullptr, 0, 0, 0.0f,
                                  0.0f, 0.0f);
    attack.Execute(0, 0);
    return qmtest::LoadedEffect::Running() - before;
  };
  EXPECT_EQ(tracers(&kTracer), 1) << "eight pellets, one tracer";
  EXPECT_EQ(wall.records.size(), 8u);
  const TULM::Common::guid128_t clear{0, 0, 0, 0};
  EXPECT_EQ(tracers(&clear), 0);
  EXPECT_EQ(tracers(nullptr), 0);
}

// The gun's impact table ("bullet_revolver": the surface hit is its impact
// type) and two effects loaded under the ids it names: the glass's for
// surface 103 and the dust's for surface 1 (a body without a material).
class RangeImpacts {
 public:
  static inline const TULM::Common::guid128_t kGlass{0x61A5, 0, 0, 1}, kDust{0xD057, 0, 0, 1};
  RangeImpacts() : m_ism(TULM::Common::DefaultIAllocator::GetSingletonPtr()) {
    namespace F = TULM::Fulgor;
    namespace W = quillmoor::writers;
    F::TEffectType::ResetRegistry();
    F::VFXManager_Init(nullptr);
    F::TEffectType::InitAllEffectModules();
    F::VFXManager_Open();
    for (const auto* id : {&kGlass, &kDust}) {
      W::VFXSequenceDesc desc;
      std::string error;
      EXPECT_TRUE(W::ParseVFXSequenceDescription("sequence fx_impact\nflags 0x4\nlifetime 9\nevent 0\n  type .tst 1\n",
                                                 &desc, &error))
          << error;
      m_images.push_back(W::WriteVFXSequence(desc));
      m_inits.push_back(
          F::VFXManager::LoadInit(m_images.back().data(), static_cast<std::uint32_t>(m_images.back().size()), id));
      EXPECT_NE(nullptr, m_inits.back());
    }
    W::ImpactSurfaceMatrixWriter writer;
    const int any = writer.SurfaceType(0);
    writer.Cell(writer.ImpactType(1), any, static_cast<std::uint16_t>(writer.Effect(kDust, "fx_dust")));
    writer.Cell(writer.ImpactType(103), any, static_cast<std::uint16_t>(writer.Effect(kGlass, "fx_glass")));
    m_table = writer.Finish();
  }
  ~RangeImpacts() {
    namespace F = TULM::Fulgor;
    F::TFXSequencer::KillAll();
    for (F::TSFXSequencerInit* init : m_inits)
      if (init != nullptr) F::VFXManager::UnloadInit(init);
    F::VFXManager_Shutdown();
    F::TEffectType::ResetRegistry();
  }
  bool AddTable() {
    return m_ism.AddTable(TULM::Common::HashString_SDBM("bullet_revolver"), m_table.data(),
                          static_cast<std::uint32_t>(m_table.size()));
  }
  // The report line of one impact made.
  static std::string Line(const TULM::Common::guid128_t& effect, int surface, const char* where) {
    char id[40];
    std::snprintf(id, sizeof id, "%08X-%08X-%08X-%08X", effect.m_data[0], effect.m_data[1], effect.m_data[2],
                  effect.m_data[3]);
    return std::string("impact ") + id + " of \"bullet_revolver\" on surface " + std::to_string(surface) + ", " + where;
  }

 private:
  AM::ImpactSurfaceMatrix m_ism;
  std::vector<std::vector<std::uint8_t>> m_images;
  std::vector<TULM::Fulgor::TSFXSequencerInit*> m_inits;
  std::vector<std::uint8_t> m_table;
};

// A shot through a pane makes the glass's effect where it passes the glass,
// then the wall's behind it; without a table of the gun's name nothing is
// made.
TEST_F(WeaponsBulletRange, TheGlassAndTheWallBehindMakeTheirImpacts) {
  namespace F = TULM::Fulgor;
  RangeImpacts impacts;
  BulletTarget& pane = Target();
  BulletTarget& wall = Target();
  range->AddPane(0.0f, 1.0f, 5.0f, &pane);
  range->AddBox(ZwV3d{0.0f, 1.0f, 12.0f}, ZwV3d{5.0f, 5.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  const auto shot = [] {
    qmtest::ChannelReports reports(TULM::Framework::SimManager::ReportChannel());
    const int before = F::TFXSequencer::CountInstances();
    Fire(Shot{});
    return std::pair{reports.text, F::TFXSequencer::CountInstances() - before};
  };
  const auto [none, noneMade] = shot();
  EXPECT_EQ(noneMade, 0) << "no table of the gun's name";
  EXPECT_EQ(none.find("impact"), std::string::npos) << none;

  ASSERT_TRUE(impacts.AddTable());
  const auto [text, made] = shot();
  EXPECT_EQ(made, 2);
  const std::size_t glass = text.find(RangeImpacts::Line(RangeImpacts::kGlass, 103, "free"));
  const std::size_t dust = text.find(RangeImpacts::Line(RangeImpacts::kDust, 1, "free"));
  ASSERT_NE(glass, std::string::npos) << text;
  ASSERT_NE(dust, std::string::npos) << text;
  EXPECT_LT(glass, dust) << "the pane first";
  EXPECT_EQ(wall.records.size(), 2u);
}

// A part of a metamodel instance that only stands there.
class StandingPart : public TULM::Framework::MetaModelInstance::Part {
 public:
  using Part::Part;
  static void* Create(const TULM::Framework::MM_Object& object, TULM::Framework::MetaModelInstance& instance) {
    return static_cast<Part*>(new StandingPart(&object, instance));
  }
};

// A hit on a body that stands for a part of a metamodel instance: off the
// world layer the impact rides on the instance, an effect part beside the
// part hit; on the world layer it is a free effect.
TEST_F(WeaponsBulletRange, AnImpactOnAModelPartRidesOnItsInstance) {
  namespace F = TULM::Fulgor;
  namespace FW = TULM::Framework;
  namespace W = quillmoor::writers;
  RangeImpacts impacts;
  ASSERT_TRUE(impacts.AddTable());
  auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  FW::MetaModelMgr models(heap, heap);
  models.RegisterStateFactory(TULM::Common::HashString_SDBM("State"), &FW::NS_MetaModel::State::Create);
  models.RegisterPartFactory(TULM::Common::HashString_SDBM("standingpart"), &StandingPart::Create);
  std::vector<std::uint64_t> block;
  FW::MM_MetaModel* mm = qmtest::OnePartMetaModel("standingpart", "pane", block);
  ASSERT_NE(mm, nullptr);
  BulletTarget& pane = Target();
  qmtest::EntityClient client(&pane);
  auto instance = std::make_unique<FW::MetaModelInstance>(client, mm, nullptr);
  ASSERT_EQ(instance->GetNumParts(), 1u);
  void* hitPart = instance->GetPartEntry(0).part;

  const auto shotAt = [&](unsigned int layer) {
    range->Clear();
    hkRigidBody* body = range->AddBox(ZwV3d{0.0f, 1.0f, 5.0f}, ZwV3d{1.0f, 1.0f, 0.01f}, layer, &pane);
    body->addProperty(TULM::Havok::kPropertyMetaModelPart, hkPropertyValue(hitPart));
    qmtest::ChannelReports reports(TULM::Framework::SimManager::ReportChannel());
    Fire(Shot{});
    return reports.text;
  };
  const std::string onGlass = shotAt(TULM::Havok::LAYER_WINDOW);
  EXPECT_NE(onGlass.find(RangeImpacts::Line(RangeImpacts::kGlass, 103, "on the model part hit")), std::string::npos)
      << onGlass;
  ASSERT_EQ(instance->GetNumParts(), 2u);
  EXPECT_NE(dynamic_cast<FW::VFXPart*>(static_cast<FW::MetaModelInstance::Part*>(instance->GetPartEntry(1).part)),
            nullptr);
  const std::string onWorld = shotAt(TULM::Havok::LAYER_WORLD);
  EXPECT_NE(onWorld.find(RangeImpacts::Line(RangeImpacts::kDust, 1, "free")), std::string::npos) << onWorld;
  EXPECT_EQ(instance->GetNumParts(), 2u) << "nothing rides on the instance from the world layer";
  range->Clear();
  instance.reset();
}

// Six excluded ids fill the list: the owner, four bullet excludes and the
// first pane. The second pane is never passed.
TEST_F(WeaponsBulletRange, AFullExclusionListStopsThePasses) {
  AM::NPC* owner = MakeNPC(ZwV3d{0.0f, 0.0f, -5.0f});
  BulletTarget& p1 = Target();
  BulletTarget& p2 = Target();
  BulletTarget& wall = Target();
  owner->m_numBulletExcludes = 4;
  for (std::uint32_t i = 0; i < 4; ++i) owner->m_bulletExcludes[i] = 4000 + i;
  range->AddPane(0.0f, 1.0f, 5.0f, &p1);
  range->AddPane(0.0f, 1.0f, 8.0f, &p2);
  range->AddBox(ZwV3d{0.0f, 1.0f, 12.0f}, ZwV3d{1.0f, 1.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  Shot s;
  s.owner = owner;
  Fire(s);
  EXPECT_EQ(p1.records.size(), 1u);
  EXPECT_TRUE(p2.records.empty());
  EXPECT_TRUE(wall.records.empty());

  // With three excludes there is room for one pane more.
  owner->m_numBulletExcludes = 3;
  Fire(s);
  EXPECT_EQ(p1.records.size(), 2u);
  EXPECT_EQ(p2.records.size(), 1u);
  EXPECT_TRUE(wall.records.empty());

  // A count past the four the shooter keeps reads the four alone: the list
  // is then as full as with four.
  owner->m_numBulletExcludes = 250;
  Fire(s);
  EXPECT_EQ(p1.records.size(), 3u);
  EXPECT_EQ(p2.records.size(), 1u) << "the list holds the shooter, its four and the first pane";
  EXPECT_TRUE(wall.records.empty());
  owner->m_numBulletExcludes = 0;
}

// The player's bullets into an NPC: its pressure by the bone hit, the weak
// spot test, and no damage while it is immune. An NPC's bullets into the
// player lower its pressure, grow with closeness, and are void when
// harmless.
TEST_F(WeaponsBulletRange, ThePlayerAndNPCsShootingEachOther) {
  AM::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  AM::NPC* npc = MakeNPC(ZwV3d{0.0f, 0.0f, 10.0f});
  AM::F2FPressureSettings settings;
  npc->m_pF2FPressureSettings = &settings;
  npc->m_collisionBoundBone[11].m_word = 0x1B;  // head
  npc->m_collisionBoundBone[14].m_word = 0x2C;  // a knee
  hkRigidBody* body = range->AddBox(ZwV3d{0.0f, 1.0f, 10.0f}, ZwV3d{0.5f, 1.0f, 0.3f}, TULM::Havok::LAYER_CHAR_BODY, npc);
  ASSERT_NE(body, nullptr);

  const float health = npc->GetHealth();
  Shot s;
  s.owner = player;
  s.scariness = 2.0f;
  Fire(s);
  EXPECT_FLOAT_EQ(npc->GetHealth(), health - 10.0f);
  EXPECT_EQ(npc->m_lastDamageRecord.m_inflictor.Get(), player);
  ASSERT_EQ(npc->m_weakSpotTests.size(), 1u);
  EXPECT_EQ(npc->m_weakSpotTests[0], 8);
  ASSERT_EQ(npc->m_pressureChanges.size(), 1u);
  EXPECT_FLOAT_EQ(npc->m_pressureChanges[0], 2.0f * settings.m_F2FPressureShotTorso) << "no bound bone: the torso";

  for (const auto& [bone, weight] : {std::pair{0x1Bu, settings.m_F2FPressureShotHead},
                                     {0x2Cu, settings.m_F2FPressureShotKnees}, {0x99u, settings.m_F2FPressureShotTorso}}) {
    EXPECT_FLOAT_EQ(WU::BulletAttack::GetPressureAmount(bone, npc), weight) << bone;
  }
  EXPECT_FLOAT_EQ(WU::BulletAttack::GetPressureAmount(0x1B, nullptr), 0.0f);

  // Immune: the weak-spot test and the pressure still happen, no damage.
  npc->m_PXDflags.mFlags |= 0x20;
  const float before = npc->GetHealth();
  Fire(s);
  EXPECT_FLOAT_EQ(npc->GetHealth(), before);
  EXPECT_EQ(npc->m_weakSpotTests.size(), 2u);
  EXPECT_EQ(npc->m_pressureChanges.size(), 2u);
  npc->m_PXDflags.mFlags &= ~0x20u;

  // The NPC fires back at the player, who stands 10 m away.
  range->Clear();
  range->AddBox(ZwV3d{0.0f, 1.0f, 0.0f}, ZwV3d{0.5f, 1.0f, 0.3f}, TULM::Havok::LAYER_CHAR_BODY, player);
  player->SetHealth(100.0f);
  Shot back;
  back.owner = npc;
  back.start = ZwV3d{0.0f, 1.0f, 9.0f};
  back.scariness = 1.0f;
  back.closeDistSq = 121.0f;
  back.closeMultiplier = 2.0f;
  auto fireBack = [&] {
    const ZwV3d dir{0.0f, 0.0f, -1.0f}, right{-1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    const WU::BulletAttack attack(npc, nullptr, 1, 50.0f, 10.0f, 0.0f, back.scariness, -1, back.start, dir, right, up,
                                  0.0f, 0.0f, 0, AM::AMMO_TYPE_DEFAULT, back.closeDistSq, back.closeMultiplier,
                                  nullptr, 0.0f, nullptr, 0, 0, 0.0f, 0.0f, 0.0f);
    attack.Execute(0, 0);
  };
  const std::size_t changes = npc->m_pressureChanges.size();
  fireBack();
  EXPECT_FLOAT_EQ(player->m_lastDamageRecord.m_amount, 20.0f) << "within the close distance: doubled";
  ASSERT_EQ(npc->m_pressureChanges.size(), changes + 1);
  EXPECT_LT(npc->m_pressureChanges.back(), 0.0f) << "the shooter's pressure falls";
  back.closeDistSq = 99.0f;
  fireBack();
  EXPECT_FLOAT_EQ(player->m_lastDamageRecord.m_amount, 10.0f);

  npc->m_PXDflags.mFlags |= 0x200;
  player->m_lastDamageRecord.m_amount = -1.0f;
  fireBack();
  EXPECT_FLOAT_EQ(player->m_lastDamageRecord.m_amount, -1.0f) << "harmless bullets";
  npc->m_PXDflags.mFlags &= ~0x200u;
  npc->m_pF2FPressureSettings = nullptr;
  range->Clear();
  Destroy(player);
}

// A shot that passes the listener within 4.572 m plays the two whiz-by
// sounds at points before and behind the nearest point of its path; none
// when the player fired it or it hit the player.
TEST_F(WeaponsBulletRange, AShotPastTheListenerWhizzesUnlessThePlayerFiredOrTookIt) {
  namespace AU = TULM::Audio;
  AM::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  AM::NPC* npc = MakeNPC(ZwV3d{0.0f, 0.0f, -5.0f});
  AU::AMicrophoneManager microphones;
  ASSERT_TRUE(microphones.Init(&alloc));
  AU::AudioStandIn::Get().soundsPlay = true;
  std::uint32_t mic = 0;
  ASSERT_TRUE(AU::MicrophoneManager::GetActiveMicrophone(mic));
  // The listener stands 2 m beside the middle of a path from the origin
  // to a wall 20 m down +z.
  ASSERT_TRUE(AU::MicrophoneManager::SetPosition(mic, ZwV3d{2.0f, 1.0f, 10.0f}, ZwV3d{0.0f, 0.0f, 0.0f}, 1.0f));
  BulletTarget& wall = Target();
  range->AddBox(ZwV3d{0.0f, 1.0f, 20.5f}, ZwV3d{10.0f, 10.0f, 0.5f}, TULM::Havok::LAYER_OBJECT, &wall);
  constexpr std::uint32_t kFront = 0xF0F0, kBack = 0xBABA;
  const auto whizzes = [&](TULM::Framework::Entity* owner) {
    const ZwV3d start{0.0f, 1.0f, 0.0f}, dir{0.0f, 0.0f, 1.0f}, right{1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    AU::AudioRecording::Clear();
    const WU::BulletAttack attack(owner, nullptr, 1, 50.0f, 10.0f, 0.0f, 0.0f, -1, start, dir, right, up, 0.0f, 0.0f,
                                  0, AM::AMMO_TYPE_DEFAULT, -1.0f, 1.0f, nullptr, 0.0f, nullptr, kFront, kBack, 1.5f,
                                  0.5f, 2.0f);
    attack.Execute(0, 0);
    std::vector<std::pair<std::uint32_t, float>> plays;  // sound, z of its position
    for (std::size_t i = 0; i < AU::AudioRecording::Count(); ++i) {
      const AU::AudioCall& c = AU::AudioRecording::At(i);
      if (c.op == AU::AudioOp::SoundPlay) plays.emplace_back(c.id, 0.0f);
      if (c.op == AU::AudioOp::SoundSetPosition && !plays.empty()) plays.back().second = c.vector[2];
    }
    return plays;
  };

  const auto byNPC = whizzes(npc);
  ASSERT_EQ(byNPC.size(), 2u);
  EXPECT_EQ(byNPC[0].first, kFront);
  EXPECT_EQ(byNPC[1].first, kBack);
  EXPECT_FLOAT_EQ(byNPC[0].second, 8.5f) << "1.5 m before the nearest point";
  EXPECT_FLOAT_EQ(byNPC[1].second, 10.5f) << "0.5 m behind it";
  EXPECT_EQ(wall.records.size(), 1u);
  EXPECT_TRUE(whizzes(player).empty()) << "the player's own shot";

  // The player himself stands in the path: the shot hits him and does not
  // whizz past him.
  range->AddBox(ZwV3d{0.0f, 1.0f, 10.0f}, ZwV3d{0.5f, 1.0f, 0.3f}, TULM::Havok::LAYER_CHAR_BODY, player);
  EXPECT_TRUE(whizzes(npc).empty()) << "a shot into the player";
  range->Clear();
  ASSERT_TRUE(AU::MicrophoneManager::FreeActiveMicrophone(mic));
  AU::AudioStandIn::Reset();
  microphones.Shutdown();

}

// In wall cover a throw goes at the aim position, but the player's throw
// loses its sideways part along the wall when that part points into the
// wall: to the right facing left along it, to the left facing right. The
// wall here faces +z, so its right axis is +x.
TEST_F(WeaponsBulletRange, AThrowFromWallCoverLosesItsSidewaysPartTowardsTheWall) {
  AM::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  AM::NPC* npc = MakeNPC(ZwV3d{0.0f, 0.0f, 0.0f});
  player->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal = ZwV3d{0.0f, 0.0f, 1.0f};
  const hkVector4 start(0.0f, 1.0f, 0.0f);
  const auto sideways = [&](AM::Sentient* thrower, bool facingLeft, float aimX) {
    thrower->SetBehaviorFlag(16, true);
    thrower->SetBehaviorFlag(20, facingLeft);
    thrower->m_AimPos = ZwV3d{aimX, 1.0f, 8.0f};
    hkVector4 launch(0.0f, 0.0f, 1.0f);
    WU::ThrowableAttack::PrepareToLaunch(launch, thrower, 10.0f, start, 20.0f);
    EXPECT_GT(launch.m_z, 0.0f);
    return launch.m_x;
  };
  const struct {
    bool facingLeft;
    float aimX;
    bool keepsSideways;
  } cases[] = {{true, 3.0f, false}, {true, -3.0f, true}, {false, 3.0f, true}, {false, -3.0f, false}};
  for (const auto& c : cases) {
    const float x = sideways(player, c.facingLeft, c.aimX);
    if (c.keepsSideways)
      EXPECT_EQ(x > 0.0f, c.aimX > 0.0f) << c.facingLeft << " " << c.aimX;
    else
      EXPECT_FLOAT_EQ(x, 0.0f) << c.facingLeft << " " << c.aimX;
  }
  EXPECT_GT(sideways(npc, true, 3.0f), 0.0f) << "an NPC in cover throws straight at his aim";
  Destroy(player);
}

TEST_F(WeaponsBulletRange, TheImpactNameIsBoundedAndFallsBackToTheRevolver) {
  char name[32];
  WU::BulletAttack::BuildImpactName(nullptr, name);
  EXPECT_STREQ(name, "bullet_revolver");
  BulletTarget& notAGun = Target();
  WU::BulletAttack::BuildImpactName(&notAGun, name);
  EXPECT_STREQ(name, "bullet_revolver");
}

// The offset is direction x range pushed by h sin a along right and v cos a
// along up, the three fractions drawn in that order.
TEST_F(WeaponsBulletRange, TheSpreadOffsetFollowsTheGenerator) {
  const ZwV3d start{0, 0, 0}, dir{0, 0, 4}, right{1, 0, 0}, up{0, 1, 0};
  const WU::BulletAttack attack(nullptr, nullptr, 1, 10.0f, 1.0f, 0.0f, 0.0f, -1, start, dir, right, up, 2.0f, 3.0f, 0,
                                AM::AMMO_TYPE_DEFAULT, 0.0f, 1.0f, nullptr, 0.0f, nullptr, 0, 0, 0.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(attack.m_vDirection.z, 1.0f) << "normalised";
  ZpRandomSeed(77);
  const float r1 = WU::RandomFraction(), r2 = WU::RandomFraction(), r3 = WU::RandomFraction();
  ZpRandomSeed(77);
  ZwV3d out;
  attack.ComputeNewOffset(out);
  EXPECT_FLOAT_EQ(out.x, 2.0f * r1 * std::sin(6.2831850f * r3));
  EXPECT_FLOAT_EQ(out.y, 3.0f * r2 * std::cos(6.2831850f * r3));
  EXPECT_FLOAT_EQ(out.z, 10.0f);
}

TEST(WeaponsRounding, RoundAwayFromZero) {
  const struct {
    float value, step, expected;
  } cases[] = {{2.1f, 0.5f, 2.5f}, {-2.1f, 0.5f, -2.5f}, {0.0f, 0.5f, 0.0f}, {2.5f, 0.5f, 2.5f},
               {0.01f, 5.0f, 5.0f}, {std::nanf(""), 0.5f, 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(WU::RoundAwayFromZero(c.value, c.step), c.expected) << c.value;
}

// Without a sentient owner aiming, a throw goes along the launch direction
// for the default distance and lands there.
TEST(WeaponsThrow, PrepareToLaunchLandsOnTheDefaultDistance) {
  hkVector4 launch(0.0f, 0.0f, 1.0f);
  const hkVector4 start(0.0f, 1.0f, 0.0f);
  WU::ThrowableAttack::PrepareToLaunch(launch, nullptr, 10.0f, start, 20.0f);
  ASSERT_GT(launch.m_z, 0.0f);
  const float t = 20.0f / launch.m_z;
  EXPECT_NEAR(launch.m_y * t - 0.5f * 9.8f * t * t, 0.0f, 1e-3f) << "back at the start's height";
  EXPECT_FLOAT_EQ(launch.m_x, 0.0f);
}

}  // namespace

// A crowd at the logic's full load: 48 characters of the characters' map
// (the people's and the brawler's records and banks from the sample's
// descriptions), each with its proxy and the animation box's push, its
// animation tree and bone matrices, its bone modifiers and its environment
// cache, walking and turning among the map's walls, ramps, beam and crates;
// and 16 cars on the city's ground driving straight and turning. After the
// crowd settles, 600 frames of the console's 33.37 ms are timed on the host,
// part by part: the physics step (cars, crates), the proxies, the animation,
// the bone modifiers, the environment queries and the visibility of the
// crowd and the cars against the city's occluders. The mean frame and the
// 99th percentile are compared with the console's frame (goals: a quarter
// of it and half of it); the counters give each part's share of the mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animation/anim_frame_cache.h"
#include "bench_car.h"
#include "bench_occluders.h"
#include "animation/anim_tree.h"
#include "animation/chr_cntl.h"
#include "animation/chr_cntl_character.h"
#include "animation/chr_cntl_extensions.h"
#include "animation/chr_cntl_view.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/hanim.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/core/graphics/occlusion_frusta.h"
#include "framework/core/kd_tree.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/sentient/sentient_bone_mods.h"
#include "modules/sentient/sentient_compensation.h"
#include "physics/automobile.h"
#include "physics/character_proxy.h"
#include "physics/collision_filter.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "writers/animation_description.h"
#include "writers/car_packet_writer.h"
#include "writers/character_control_writer.h"
#include "writers/occluder_table_writer.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace {

using namespace TULM::Havok;
namespace C = TULM::Modules::Compensation;
namespace M = TULM::Framework::Modules;
namespace V = TULM::Vehicles;
namespace W = quillmoor::writers;
using TULM::Modules::BoneMods;
using TULM::Modules::EnvCollisionCache;

constexpr int kCharacters = 48;
constexpr int kBrawlerEvery = 8;  // one character in eight is the brawler
constexpr int kCars = 16;
constexpr int kCrates = 12;
constexpr int kSettleFrames = 60;
constexpr int kFrames = 600;
constexpr float kDt = 1001.0f / 30000.0f;
constexpr double kConsoleFrameMs = 1001.0 / 30.0;
constexpr float kRadius = 0.38f;
constexpr float kHeight = 1.88f;

// The city's ground beside the characters' map: its grid of 8 x 5 blocks
// 120 apart, flat, of a material the wheels' rays meet (flag 3).
constexpr const char* kCityGround = R"(type HKT
name "city_ground"
material "asphalt" type 1 flags 0x8 friction 0.8 restitution 0.05
body "ground" fixed material "asphalt"
  mesh
    vertex 40 0 -300
    vertex 1000 0 -300
    vertex 1000 0 300
    vertex 40 0 300
    triangle 0 2 1 material "asphalt"
    triangle 0 3 2 material "asphalt"
  end
end
)";

enum Part { kPhysics, kProxies, kAnimation, kBoneMods, kEnvironment, kVisibility, kParts };
const char* const kPartNames[kParts] = {"physics", "proxies", "animation", "bonemods", "environment", "visibility"};

std::string Sample(const std::string& path) {
  std::ifstream in(std::string(QUILLMOOR_SAMPLE_DATA) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::aligned_alloc(16, (size + 15) / 16 * 16); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// A physics resource from its text description, its bodies not yet added.
std::unique_ptr<HavokResourceHeader> Physics(const std::string& text, std::vector<std::uint8_t>& bytes) {
  W::PhysicsResourceDesc desc;
  std::string error;
  W::ParsePhysicsDescription(text, &desc, &error);
  bytes = W::WritePhysicsResource(desc);
  return std::unique_ptr<HavokResourceHeader>(
      HavokResource::CheckAndReadHavokData(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

struct Blob {
  std::unique_ptr<std::uint8_t[]> storage;
  std::uint8_t* data;
  explicit Blob(const std::vector<std::uint8_t>& bytes) : storage(new std::uint8_t[bytes.size() + 16]) {
    data = storage.get() + (16 - reinterpret_cast<std::uintptr_t>(storage.get()) % 16) % 16;
    std::memcpy(data, bytes.data(), bytes.size());
  }
};

// One of the sample's figures: its record and its bank, registered.
struct Figure {
  explicit Figure(const std::string& path) {
    W::AnimationDescription d;
    std::string error;
    W::ParseAnimationDescription(Sample(path), &d, &error);
    bones = static_cast<int>(d.character.skeletons[0].bones.size());
    record = std::make_unique<Blob>(W::WriteCharacterRecord(d.character));
    Character_HookUpPointers(record->data);
    chr = reinterpret_cast<ChrCntl_ChrInfo_s*>(record->data);
    KZ::WQT::Character_Init(chr, Heap());
    bank = std::make_unique<Blob>(W::WriteMotionBank(d.bank));
    ChrCntl_Motion_HookUpBankPointers(bank->data);
    Character_RegisterMotionBank(Header());
    Character_AttachMotionBank(Header(), chr);
  }
  ~Figure() {
    Character_DetachMotionBank(Header(), chr);
    Character_UnregisterMotionBank(Header());
    ChrCntl_Motion_ForgetBank(Header());
    KZ::WQT::Character_DeInit(chr, Heap());
  }
  ChrCntl_MotionBankHeader_s* Header() const { return reinterpret_cast<ChrCntl_MotionBankHeader_s*>(bank->data); }

  int bones = 0;
  std::unique_ptr<Blob> record, bank;
  ChrCntl_ChrInfo_s* chr = nullptr;
};

int StateId(const char* name) { return static_cast<int>(TULM::Common::HashString_SDBM(name)); }

// Character i starts on a grid over the map's open floor and walks for a
// while, then turns; its heading turns through the turn.
ZwV3d Start(int i) { return ZwV3d{-14.0f + 3.5f * static_cast<float>(i % 8), 0.02f, -12.0f + 4.0f * static_cast<float>(i / 8)}; }
constexpr int kWalkFrames = 90;
constexpr int kTurnFrames = 20;
bool Turning(int i, int frame) { return (frame + 7 * i) % (kWalkFrames + kTurnFrames) >= kWalkFrames; }

std::uint32_t g_frame = 0;
std::uint32_t FrameCount() { return g_frame; }
ZwV3d g_cacheStart{};
void CacheStart(TULM::Framework::Entity*, ZwV3d& out) { out = g_cacheStart; }

struct Character {
  std::unique_ptr<CharacterProxy> proxy;
  ChrCntl_AnimViewInfo_s view{};
  std::vector<ZwMatrixTag> matrices;
  std::vector<std::uint8_t> mapping;
  ZpHAnimHierarchy hierarchy{};
  BoneMods mods;
  std::unique_ptr<EnvCollisionCache> cache;
  float heading = 0.0f;
  std::array<float, 2> previousPush{0.0f, 0.0f};
  bool brawler = false;
};

using Car = bench_car::Car;

struct Crowd {
  Crowd()
      : boxFilter(0x40322, 0x20001, nullptr, 0) {
    KZPhysicsSystem::RegisterTypes();
    manager = HavokManager_Open(false);
    const char* fixed[] = {"streams/testmap/characters/floor.physics", "streams/testmap/characters/beam.physics"};
    for (const char* path : fixed) AddFixed(Sample(path));
    AddFixed(kCityGround);
    crate = Physics(Sample("streams/testmap/yard/crate.physics"), crateBytes);
    // The crates stand in two stacks of six on the open floor.
    for (int i = 0; i < kCrates; ++i) {
      hkRigidBody* body = Clone(*crate);
      body->setPosition(hkVector4(-3.0f + 6.0f * static_cast<float>(i / 6), 0.25f + 0.5f * static_cast<float>(i % 6), 6.0f));
      body->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_OBJECT, 0, 0));
      manager->mp_World->addEntity(body);
      crates.push_back(body);
    }
    carPacketBytes = W::WriteCarPacket(W::TestCarDescription());
    carPacket.Bind(carPacketBytes.data(), carPacketBytes.size());
    for (int i = 0; i < kCars; ++i) cars.push_back(MakeCar(i));

    people = std::make_unique<Figure>("streams/testmap/characters/characters.anim");
    brawler = std::make_unique<Figure>("streams/testmap/characters/brawler.anim");
    EnvCollisionCache::SetFrameCountFn(&FrameCount);
    constexpr std::uint32_t dirs[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100};
    for (int i = 0; i < 9; ++i) tests[i].Init(dirs[i], 2.0f, true);
    // Made in place: the views point at their characters' hierarchies.
    characters = std::vector<Character>(kCharacters);
    for (int i = 0; i < kCharacters; ++i) SetUpCharacter(characters[static_cast<std::size_t>(i)], i);

    SetUpView();
    for (int f = 0; f < kSettleFrames; ++f) Frame(nullptr);
  }

  ~Crowd() {
    for (Character& c : characters) {
      c.view.pSkeletonMapping = nullptr;
      Character_DeInitAnimViewInfo(&c.view);
      c.cache.reset();
      c.proxy.reset();
    }
    EnvCollisionCache::SetFrameCountFn(nullptr);
    for (Car& car : cars) bench_car::Release(manager->mp_World, car);
    for (hkRigidBody* body : crates) {
      manager->mp_World->removeEntity(body);
      body->removeReference();
    }
    for (hkRigidBody* body : fixedBodies) manager->mp_World->removeEntity(body);
    occluders.RemoveToc(occluderNode);
    HavokManager_Close();
  }

  void AddFixed(const std::string& text) {
    resourceBytes.emplace_back();
    resources.push_back(Physics(text, resourceBytes.back()));
    KZPhysicsSystem* system = resources.back()->GetPhysicsSystem();
    for (int i = 0; i < system->GetNumRigidBodies(); ++i) {
      hkRigidBody* body = system->GetRigidBody(i);
      body->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_WORLD, 0, 0));
      manager->mp_World->addEntity(body);
      fixedBodies.push_back(body);
    }
  }

  static hkRigidBody* Clone(const HavokResourceHeader& resource) {
    const hkRigidBody* original = resource.GetPhysicsSystem()->GetRigidBody(0);
    return resource.GetCloneOfObject(resource.GetHashOfObject(original));
  }

  Car MakeCar(int i) {
    const hkVector4 at(200.0f + 12.0f * static_cast<float>(i % 4), 0.47f, -60.0f + 30.0f * static_cast<float>(i / 4));
    Car car = bench_car::Make(manager->mp_World, carPacket, at, i, 1.0f, V::FULL_HAVOK_VEHICLE_MODE);
    manager->mp_World->addAction(car.vehicle);
    car.chassis->setLinearVelocity(hkVector4(0.0f, 0.0f, 5.0f));
    return car;
  }

  void SetUpCharacter(Character& c, int i) {
    c.brawler = i % kBrawlerEvery == kBrawlerEvery - 1;
    const Figure& figure = c.brawler ? *brawler : *people;
    c.proxy = std::make_unique<CharacterProxy>();
    ZwMatrixTag m;
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = Start(i);
    // Each character's word names a group of its own, as each sentient's
    // names its id: the crowd's proxies meet one another.
    filters.push_back(std::make_unique<DetailedFilterInfo>(LAYER_NPC, 0x55u + static_cast<unsigned>(i), 0x40B3Eu,
                                                           0x20001u, nullptr, 0u));
    c.proxy->Init(nullptr, kHeight, 1.3f, kRadius, kRadius, m, CalcFilterInfo(*filters.back()));
    c.heading = 0.7f * static_cast<float>(i);
    Character_InitAnimViewInfo(&c.view, nullptr, figure.chr);
    c.view.flags &= ~kChrCntlView_NoTransitions;
    c.matrices.assign(static_cast<std::size_t>(figure.bones), ZwMatrixTag{});
    c.mapping.resize(static_cast<std::size_t>(figure.bones));
    for (int b = 0; b < figure.bones; ++b) c.mapping[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    c.hierarchy.numNodes = figure.bones;
    c.hierarchy.pMatrixArray = c.matrices.data();
    c.view.pMappedHierarchy = &c.hierarchy;
    c.view.pSkeletonMapping = c.mapping.data();
    ChrCntl_Extensions_TransitionToStateById(&c.view, StateId(c.brawler ? "idle" : "run_bhxbxtuc"), false, false);
    c.view.frameNum = 1.37f * static_cast<float>(i);
    c.mods.SetIdentity();
    c.mods.m_tbInfo.m_activeVert = c.mods.m_tbInfo.m_activeHor = 1;
    if (i % 4 == 0) c.mods.m_jfInfo.m_jawFlapEnabled = 1;
    c.cache = std::make_unique<EnvCollisionCache>();
    c.cache->Init(nullptr, CalcFilterInfo(LAYER_ENVIRONMENT_COLLISION_CACHE, 31, static_cast<unsigned>(i + 1)), &CacheStart);
    c.cache->SetupTests(tests, 9, 4);
  }

  // The street's eye of the occlusion views, looking along +z past the
  // city's occluders, which the crowd's and the cars' boxes are tested
  // against.
  void SetUpView() {
    W::OccluderTableDesc desc;
    std::string error;
    W::ParseOccluderTableDescription(Sample("streams/city/occluders.occ"), &desc, &error);
    std::vector<std::uint32_t> ids;
    for (const W::OccluderDesc& d : desc.occluders) ids.push_back(d.guid);
    occluderTable = W::WriteOccluderTable(desc);
    occluderNode = occluders.AddToc(occluderTable.data(), occluderTable.size());
    occluderSet = bench_occluders::EveryOccluder(ids, guids, run);
    eye.modelling.right = {1, 0, 0};
    eye.modelling.up = {0, 1, 0};
    eye.modelling.at = {0, 0, 1};
    eye.modelling.pos = {0, 2, -30};
    camera.object.object.parent = &eye;
    const float k = 0.70710677f;
    const ZwV3d normals[6] = {{0, 0, 1}, {0, 0, -1}, {k, 0, -k}, {0, k, -k}, {-k, 0, -k}, {0, -k, -k}};
    // The planes of a view from the origin, moved back with the eye.
    const float distances[6] = {470.0f, 29.9f, 30.0f * k, 32.0f * k, 30.0f * k, 28.0f * k};
    for (int i = 0; i < 6; ++i) {
      camera.frustumPlanes[i].plane.normal = normals[i];
      camera.frustumPlanes[i].plane.distance = distances[i];
      inward[i] = {-normals[i].x, -normals[i].y, -normals[i].z, distances[i]};
    }
  }

  bool Visible(const M::OcclusionFrustum* frusta, unsigned int count, const ZwV3d& at, float halfWidth, float height) const {
    const M::OccluderAABB box{{at.x - halfWidth, at.y, at.z - halfWidth, 0.0f}, {at.x + halfWidth, at.y + height, at.z + halfWidth, 0.0f}};
    const M::BoxExtent extent(box.m_min, box.m_max);
    for (int p = 1; p < 6; ++p)
      if (extent.RelationTo(inward[p].data()) == 0) return false;
    return !M::OccluderMgr::TestAABBoxForOcclusion(frusta, count, &box, nullptr);
  }

  // One frame; `times` (when given) gets each part's host time in ns.
  void Frame(std::array<double, kParts>* times) {
    using Clock = std::chrono::steady_clock;
    auto mark = Clock::now();
    const auto lap = [&](Part part) {
      const auto now = Clock::now();
      if (times != nullptr) (*times)[part] = std::chrono::duration<double, std::nano>(now - mark).count();
      mark = now;
    };
    ++g_frame;
    ++frame;

    // Cars drive straight, then turn one way or the other for a while.
    for (int i = 0; i < kCars; ++i) {
      const int phase = (frame + 11 * i) % 150;
      Car& car = cars[static_cast<std::size_t>(i)];
      car.input->setSteeringWheelInput(phase < 100 ? 0.0f : (i % 2 == 0 ? 0.5f : -0.5f));
      // The driver holds about 8 m/s; a car with its pedal down stays
      // awake, as the game's update keeps it.
      hkVector4 velocity;
      car.chassis->getLinearVelocity(velocity);
      car.input->setAcceleratorPedalInput(velocity.length3() < 8.0f ? 1.0f : 0.0f);
      if (!car.chassis->isActive()) car.chassis->activate();
    }
    manager->mp_World->stepDeltaTime(kDt);
    lap(kPhysics);

    const unsigned int boxWord = CalcFilterInfo(boxFilter);
    for (int i = 0; i < kCharacters; ++i) {
      Character& c = characters[static_cast<std::size_t>(i)];
      if (Turning(i, frame)) c.heading += (i % 2 == 0 ? 1.0f : -1.0f) * 1.5f * kDt;
      CharacterProxy& p = *c.proxy;
      const float speed = Turning(i, frame) ? 0.5f : 1.8f;
      p.m_vLinearVelocity = ZwV3d{speed * std::sin(c.heading), 0.0f, speed * std::cos(c.heading)};
      // The animated limbs reach a little past the capsule.
      const hkVector4& at = p.m_pCharacterProxy->getPosition();
      ZwV3d push = C::QueryBoxPush(*manager->mp_World, ZwV3d{at(0), at(1) + 0.9f, at(2)}, ZwV3d{0.45f, 0.9f, 0.45f}, boxWord, false);
      push.x -= p.m_vLinearVelocity.x * kDt;
      push.z -= p.m_vLinearVelocity.z * kDt;
      C::LimitLength(push.x, push.z, C::kMaxCompensation);
      C::Ramp(push.x, c.previousPush[0], 0.05f);
      C::Ramp(push.z, c.previousPush[1], 0.05f);
      p.m_vLinearVelocity.x += push.x / kDt;
      p.m_vLinearVelocity.z += push.z / kDt;
      p.Update(kDt);
    }
    TULM::Time::g_simTimeElapsedMSec += 33;
    lap(kProxies);

    for (int i = 0; i < kCharacters; ++i) {
      Character& c = characters[static_cast<std::size_t>(i)];
      if (!c.brawler && (frame + 7 * i) % (kWalkFrames + kTurnFrames) == kWalkFrames)
        ChrCntl_Extensions_TransitionToStateById(&c.view, StateId(i % 2 == 0 ? "turn_left_abjlwteg" : "turn_right_afpfxtwm"), true, false);
      else if (!c.brawler && (frame + 7 * i) % (kWalkFrames + kTurnFrames) == 0)
        ChrCntl_Extensions_TransitionToStateById(&c.view, StateId("run_bhxbxtuc"), true, false);
      ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&c.view, kDt);
    }
    lap(kAnimation);

    for (int i = 0; i < kCharacters; ++i) {
      BoneMods& m = characters[static_cast<std::size_t>(i)].mods;
      const float a = 0.05f * static_cast<float>(frame) + static_cast<float>(i);
      const float dir[3] = {std::cos(a), 0.3f * std::sin(2.0f * a), std::sin(a)};
      m.m_tbInfo.Update(kDt, true, dir, 0.1f * static_cast<float>(i), m.m_bbInfo.m_lumbarHeading);
      if (frame % 60 == i % 60) m.m_bbInfo.Start(a, 0.6f, 1.0f);
      m.m_bbInfo.Update(kDt);
      if (m.m_jfInfo.m_jawFlapEnabled != 0) m.m_jfInfo.Update(kDt);
      m.Finalize();
      m.FixNans();
    }
    lap(kBoneMods);

    for (Character& c : characters) {
      const hkVector4& at = c.proxy->m_pCharacterProxy->getPosition();
      g_cacheStart = ZwV3d{at(0), at(1) + 0.6f, at(2)};
      c.cache->PerformTests();
    }
    lap(kEnvironment);

    unsigned int count = 0;
    const M::OcclusionFrustum* frusta = occluders.GetOcclusionFrustaForView(count, &camera, &occluderSet, 0);
    int seen = 0;
    for (const Character& c : characters) {
      const hkVector4& at = c.proxy->m_pCharacterProxy->getPosition();
      seen += Visible(frusta, count, ZwV3d{at(0), at(1) - 0.94f, at(2)}, kRadius, kHeight) ? 1 : 0;
    }
    for (const Car& car : cars) {
      const hkVector4& at = car.chassis->getPosition();
      seen += Visible(frusta, count, ZwV3d{at(0), at(1) - 0.5f, at(2)}, 2.0f, 1.0f) ? 1 : 0;
    }
    visible = seen;
    lap(kVisibility);
  }

  std::vector<std::unique_ptr<DetailedFilterInfo>> filters;
  DetailedFilterInfo boxFilter;
  HavokManager* manager = nullptr;
  std::vector<std::vector<std::uint8_t>> resourceBytes;
  std::vector<std::unique_ptr<HavokResourceHeader>> resources;
  std::vector<hkRigidBody*> fixedBodies;
  std::vector<std::uint8_t> crateBytes;
  std::unique_ptr<HavokResourceHeader> crate;
  std::vector<hkRigidBody*> crates;
  std::vector<std::uint8_t> carPacketBytes;
  PXD::CAttributePacket carPacket;
  std::vector<Car> cars;
  KZ::WQT::SkeletonFilterCache filterCache{Heap()};
  KZ::WQT::AnimFrameCache frameCache{Heap(), 1536, 0x40000, 12};
  std::unique_ptr<Figure> people, brawler;
  EnvCollisionCache::DirectionTestInfo tests[9];
  std::vector<Character> characters;
  MallocAllocator occluderHeap;
  M::OccluderMgr occluders{&occluderHeap};
  std::vector<std::uint8_t> occluderTable;
  M::OccluderTocListNode* occluderNode = nullptr;
  std::vector<std::uint8_t> run;
  std::vector<unsigned char> guids;
  M::OccluderListSet occluderSet{};
  ZwFrame eye{};
  ZwCamera camera{};
  std::array<std::array<float, 4>, 6> inward{};
  int frame = 0;
  int visible = 0;
};

// What the run did, so that the figures are those of a crowd at work.
struct Activity {
  int framed = 0;   // views that evaluated a frame at the end
  int wheels = 0;   // cars' wheels on the ground at the end
  int visible = 0;  // characters and cars drawn at the end
  std::uint32_t rays = 0;
};

// The run's frames after settling, each part's time in ns.
std::vector<std::array<double, kParts>> Run(Activity& activity) {
  Crowd crowd;
  std::vector<std::array<double, kParts>> frames(kFrames);
  for (auto& f : frames) crowd.Frame(&f);
  for (const Character& c : crowd.characters) {
    activity.framed += (c.view.flags & kChrCntlView_NoFrame) == 0 ? 1 : 0;
    activity.rays += c.cache->GetNumRaysCast();
  }
  for (const Car& car : crowd.cars) activity.wheels += car.vehicle->CountNumWheelsInContact();
  activity.visible = crowd.visible;
  return frames;
}

double FrameNs(const std::array<double, kParts>& parts) {
  double sum = 0.0;
  for (double t : parts) sum += t;
  return sum;
}

// Mean (false) or 99th percentile (true) of the frame as the iteration's
// time; the counters give each part's mean in ms and share of the mean.
void Report(benchmark::State& state, bool percentile) {
  for (auto _ : state) {
    Activity activity;
    const auto frames = Run(activity);
    std::vector<double> totals;
    std::array<double, kParts> sums{};
    for (const auto& f : frames) {
      totals.push_back(FrameNs(f));
      for (int p = 0; p < kParts; ++p) sums[p] += f[p];
    }
    double mean = 0.0;
    for (double t : totals) mean += t;
    mean /= static_cast<double>(totals.size());
    std::sort(totals.begin(), totals.end());
    const double p99 = totals[totals.size() * 99 / 100];
    state.SetIterationTime((percentile ? p99 : mean) * 1e-9);
    state.counters["mean_ms"] = mean * 1e-6;
    state.counters["p99_ms"] = p99 * 1e-6;
    state.counters["views_framed"] = activity.framed;
    state.counters["wheels_down"] = activity.wheels;
    state.counters["visible"] = activity.visible;
    state.counters["cache_rays"] = activity.rays;
    state.counters["frame_share"] = mean * 1e-6 / kConsoleFrameMs;
    for (int p = 0; p < kParts; ++p) {
      const double partMean = sums[p] / static_cast<double>(frames.size());
      state.counters[std::string(kPartNames[p]) + "_ms"] = partMean * 1e-6;
      state.counters[std::string(kPartNames[p]) + "_share"] = partMean / mean;
    }
  }
}

void BM_CrowdMean(benchmark::State& state) { Report(state, false); }
BENCHMARK(BM_CrowdMean)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CrowdP99(benchmark::State& state) { Report(state, true); }
BENCHMARK(BM_CrowdP99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs * 1e-3);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The chase camera following a walker down a street of 10,000 triangles
// (a ground grid and two facades 12 m apart; the walker weaves from one
// facade to the other, so the camera meets walls): one camera update per
// frame with its sweeps (the look-to-camera pitch sweep, the lead-point
// sight sweeps), beside the spring arm a user would write: one Bullet
// convexSweepTest of the same sphere from the look point to the camera per
// frame, over the same triangles in a Bullet world of its own. The lock-on
// camera frames the walker and a character 3 m ahead of him (the combat
// framing blended in, the raised view when the facade blocks the way back);
// the face-to-face camera frames two walkers from their row-1 angle, side by
// side (the shot along the street) and one ahead of the other (the shot
// toward a facade: its mirror swept too, re-framed when both meet it). Goals: each
// camera within 4 times the spring arm, and under 1% of the console's
// 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_facade_street.h"
#include "bench_framework.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "modules/camera/chase_camera.h"
#include "modules/camera/f2f_camera.h"
#include "modules/camera/targeting_camera.h"
#include "modules/sentient/sentient.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;

constexpr float kFrame = 1.0f / 30.0f;
constexpr float kSphereRadius = Modules::ChaseCamera::kSphereSize * 0.5f;

// The walker's path: down the street at 4 m/s, weaving across it.
ZwV3d WalkerAt(int frame) {
  const float t = static_cast<float>(frame % 600) * kFrame;
  return ZwV3d{4.5f * std::sin(0.8f * t), 0.0f, -40.0f + 4.0f * t};
}

class Walker : public Framework::Entity {
 public:
  using Entity::Entity;
  void GetVelocity(ZwV3d& out) const override { out = m_velocity; }
  ZwV3d m_velocity{0.0f, 0.0f, 0.0f};
};

// A character the cameras can read, with its pelvis, neck and eye bones.
class Character : public Modules::Sentient {
 public:
  explicit Character(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  bool GetBoneInfo(const char* name, Framework::BoneInfo& out) const override {
    for (std::uint32_t i = 0; i < 3; ++i)
      if (std::strcmp(name, kBones[i].name) == 0) {
        out.m_word = i;
        return true;
      }
    return false;
  }
  bool GetWorldBonePos(ZwV3d& out, Framework::BoneInfo bone) const override {
    if (bone.m_word >= 3) return false;
    out = GetPosition();
    out.y += kBones[bone.m_word].height;
    return true;
  }

 private:
  struct Bone {
    const char* name;
    float height;
  };
  static constexpr Bone kBones[3] = {{"JO_pelvis", 1.0f}, {"JO_neck", 1.5f}, {"JO_eye_R", 1.62f}};
};

template <typename E>
void Place(E& w, int frame, float side = 0.0f, float ahead = 0.0f) {
  const ZwV3d p = WalkerAt(frame);
  const ZwV3d q = WalkerAt(frame + 1);
  if constexpr (requires { w.m_velocity; }) w.m_velocity = ZwV3d{(q.x - p.x) / kFrame, 0.0f, (q.z - p.z) / kFrame};
  w.SetPosition(ZwV3d{p.x + side, p.y, p.z + ahead});
  w.SetHeadingToDirection(ZwV3d{q.x - p.x, 0.0f, q.z - p.z});
}

struct KitStreet {
  KitStreet() {
    W::ChunkedPacketWriter w("Entity");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -40, 1});
    bytes = w.Finish();
    packet.Bind(bytes.data(), bytes.size());
    walker = std::make_unique<Walker>(packet, std::uint16_t{0x4000});
    Place(*walker, 0);
    cameraInfo = std::make_unique<Modules::ChaseCameraInfo>();
    Modules::ChaseCameraSettings& cs = cameraInfo->m_chaseCameraSettings;
    cs.m_targetEntity = walker.get();
    cs.m_NearDist = 3.8f;
    cs.m_FarDist = 4.3f;
    cs.m_Height = cs.m_HeightInside = 1.25f;
    cs.m_Pitch = 9.0f;
    camera.reset(static_cast<Modules::ChaseCamera*>(cameraInfo->Create()));
    camera->Init(0, 1);
  }
  ~KitStreet() {
    camera.reset();
    cameraInfo.reset();
    walker.reset();
  }
  void Frame(int f) {
    Place(*walker, f);
    camera->Update(kFrame);
  }

  bench_facade_street::KitGround ground;
  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket packet;
  std::unique_ptr<Walker> walker;
  std::unique_ptr<Modules::ChaseCameraInfo> cameraInfo;
  std::unique_ptr<Modules::ChaseCamera> camera;
};

// The street's physics with two characters on it: the walker and a second
// one `side` metres beside and `ahead` metres ahead of him.
struct KitPair {
  KitPair(float side, float ahead) : m_side(side), m_ahead(ahead) {
    W::ChunkedPacketWriter w("Sentient");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -40, 1});
    bytes = w.Finish();
    packet.Bind(bytes.data(), bytes.size());
    walker = std::make_unique<Character>(packet);
    other = std::make_unique<Character>(packet);
    Place(*walker, 0);
    Place(*other, 0, m_side, m_ahead);
  }
  ~KitPair() {
    camera.reset();
    walker.reset();
    other.reset();
  }
  void Frame(int f) {
    Place(*walker, f);
    Place(*other, f, m_side, m_ahead);
    camera->Update(kFrame);
  }

  float m_side, m_ahead;
  bench_facade_street::KitGround ground;
  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket packet;
  std::unique_ptr<Character> walker;
  std::unique_ptr<Character> other;
  std::unique_ptr<Framework::Camera> camera;
};

// The spring arm: the camera 4.3 m behind and 0.6 m above the look point,
// pulled in to the first hit of one sphere sweep.
struct BulletStreet {
  BulletStreet() : sphere(kSphereRadius) {}
  float Frame(int f) {
    const ZwV3d p = WalkerAt(f);
    const ZwV3d q = WalkerAt(f + 1);
    btVector3 heading(q.x - p.x, 0.0f, q.z - p.z);
    heading.normalize();
    const btVector3 look(p.x, p.y + 1.25f, p.z);
    const btVector3 want = look - heading * 4.3f + btVector3(0, 0.6f, 0);
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(look);
    to.setOrigin(want);
    btCollisionWorld::ClosestConvexResultCallback callback(look, want);
    ground.world.convexSweepTest(&sphere, from, to, callback);
    const btVector3 at = look.lerp(want, callback.hasHit() ? callback.m_closestHitFraction : 1.0f);
    return at.distance(look);
  }

  bench_facade_street::BulletGround ground;
  btSphereShape sphere;
};

void BM_ChaseCameraUpdate(benchmark::State& state) {
  KitStreet street;
  int f = 1;
  double dist = 0.0;
  for (auto _ : state) {
    street.Frame(f++);
    dist += street.camera->m_dist;
  }
  state.counters["mean_dist_m"] = dist / static_cast<double>(f - 1);
}
BENCHMARK(BM_ChaseCameraUpdate)->Unit(benchmark::kMicrosecond);

void BM_TargetingCameraUpdate(benchmark::State& state) {
  KitPair street(0.0f, 3.0f);
  Modules::TargetingCameraInfo info;
  info.m_targetingCameraSettings.m_targetEntity = street.walker.get();
  info.m_targetingCameraSettings.m_aimTargetEntity = street.other.get();
  street.camera.reset(info.Create());
  street.camera->Init(0, 1);
  auto& camera = static_cast<Modules::TargetingCamera&>(*street.camera);
  int f = 1;
  double blend = 0.0, dist = 0.0;
  for (auto _ : state) {
    street.Frame(f++);
    blend += camera.m_fBlend;
    dist += camera.m_dist;
  }
  state.counters["mean_blend"] = blend / static_cast<double>(f - 1);
  state.counters["mean_dist_m"] = dist / static_cast<double>(f - 1);
}
BENCHMARK(BM_TargetingCameraUpdate)->Unit(benchmark::kMicrosecond);

// The face-to-face camera on a pair `side` metres beside and `ahead` metres
// ahead of the walker, from their row-1 angle; counts the frames in which it
// re-framed.
void F2FCameraUpdate(benchmark::State& state, float side, float ahead) {
  KitPair street(side, ahead);
  Modules::F2FCameraInfo info;
  info.m_f2fCameraSettings.m_baseEntity = street.walker.get();
  info.m_f2fCameraSettings.m_targetEntity = street.other.get();
  info.m_f2fCameraSettings.m_camFlags = 2u | 1u << 9;
  street.camera.reset(info.Create());
  street.camera->Init(0, 1);
  auto& camera = static_cast<Modules::F2FCamera&>(*street.camera);
  int f = 1;
  double reframed = 0.0, dist = 0.0;
  constexpr std::uint32_t kTransient = Modules::F2FCamera::kSnap | Modules::F2FCamera::kRefresh;
  std::uint32_t flags = camera.m_f2fCameraSettings.m_camFlags & ~kTransient;
  for (auto _ : state) {
    street.Frame(f++);
    // A re-framing swaps the angled rows (and sets column 2) in the camera's
    // own flag word.
    const std::uint32_t now = camera.m_f2fCameraSettings.m_camFlags & ~kTransient;
    reframed += now != flags ? 1.0 : 0.0;
    flags = now;
    dist += camera.m_dist;
  }
  state.counters["reframed_share"] = reframed / static_cast<double>(f - 1);
  state.counters["mean_dist_m"] = dist / static_cast<double>(f - 1);
}

// Side by side: the shot stands along the street, mostly free.
void BM_F2FCameraUpdate(benchmark::State& state) { F2FCameraUpdate(state, 1.5f, 0.0f); }
BENCHMARK(BM_F2FCameraUpdate)->Unit(benchmark::kMicrosecond);

// One 1.5 m ahead of the other: the shot stands toward a facade, so most
// frames sweep it and its mirror, and the camera re-frames when both meet it.
void BM_F2FCameraUpdateBlocked(benchmark::State& state) { F2FCameraUpdate(state, 0.0f, 1.5f); }
BENCHMARK(BM_F2FCameraUpdateBlocked)->Unit(benchmark::kMicrosecond);

void BM_BulletSpringArm(benchmark::State& state) {
  BulletStreet street;
  int f = 1;
  double dist = 0.0;
  for (auto _ : state) dist += street.Frame(f++);
  state.counters["mean_dist_m"] = dist / static_cast<double>(f - 1);
}
BENCHMARK(BM_BulletSpringArm)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

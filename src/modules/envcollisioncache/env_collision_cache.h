#pragma once
// What surrounds an entity, from a few short rays a frame: a set of ray
// tests in fixed directions about the owner's frame, spread over several
// frames, whose results are kept with the frame in which each was taken
// and answered from there. Rays that fit inside an axis-aligned phantom
// box following the owner are cast against what overlaps the box only.
// The player owns one (inside, the supporting material and zone, walls
// between it and its target, and the context moves' surfaces).
#include <cstdint>

#include "engine/core/vector.h"
#include "physkit/shape.h"

class hkAabbPhantom;
class hkRayHitCollector;
class hkWorld;
class hkWorldRayCastInput;
class KZMaterial;

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class EnvCollisionCache {
 public:
  // Direction bits, relative to the owner's frame ("right" is the negated
  // frame right axis).
  enum Direction : std::uint32_t {
    kForwardLeft = 0x001,
    kForward = 0x002,
    kForwardRight = 0x004,
    kRight = 0x008,
    kBackRight = 0x010,
    kBackward = 0x020,
    kBackLeft = 0x040,
    kLeft = 0x080,
    kDown = 0x100,
  };
  static constexpr std::uint32_t kAllDirections = 0x1FF;
  // Bits of m_flags.
  static constexpr std::uint32_t kFlagUsesPhantom = 0x1;
  static constexpr std::uint32_t kFlagEnabled = 0x2;
  static constexpr std::uint32_t kNoZone = 0xBADBADBA;

  struct DirectionTestInfo {
    static constexpr std::uint32_t kUsePhantom = 0x1;
    static constexpr std::uint32_t kEnabled = 0x2;
    void Init(std::uint32_t dir, float distance, bool usePhantom);

    std::uint32_t m_dir = kForward;
    float m_distance = 0.0f;
    std::uint32_t m_flags = kUsePhantom | kEnabled;
    std::uint32_t m_frameIdx = 0;
  };

  struct TestResult {
    int m_hit = 0;
    float m_hitFraction = 0.0f;
    ZwV3d m_contactPoint{0.0f, 0.0f, 0.0f};
    float m_distSqFromStartPt = 0.0f;
    ZwV3d m_contactNormal{0.0f, 0.0f, 0.0f};
    const KZMaterial* m_pKZMaterial = nullptr;
    std::uint32_t m_frameNumOfTest = 0;
  };

  using StartPointFn = void (*)(Framework::Entity* owner, ZwV3d& out);
  // Where tests and queries read the frame count (the render frame count by
  // default).
  using FrameCountFn = std::uint32_t (*)();

  EnvCollisionCache() = default;
  EnvCollisionCache(const EnvCollisionCache&) = delete;
  EnvCollisionCache& operator=(const EnvCollisionCache&) = delete;
  ~EnvCollisionCache();

  void Init(Framework::Entity* owner, std::uint32_t collisionFilterInfo, StartPointFn startPointFn);
  void SetupTests(const DirectionTestInfo* tests, std::uint32_t count, std::uint32_t numFramesForAllTests);
  // One frame's slot of tests, while enabled and the owner is a sentient
  // under no scripted sequence.
  void Update(float frameTime);
  void PerformTests();
  void PerformTest(std::uint32_t dirs);

  bool IsStale(std::uint32_t dirs) const;
  const TestResult* QueryHit(std::uint32_t dir, int bAllowStaleData) const;
  const TestResult* QueryHitAndFrameNum(std::uint32_t dir, std::uint32_t& frameNum) const;
  const TestResult* QueryClosestHit(std::uint32_t dirs, std::uint32_t reqSurfaceFlagMask, float maxDist,
                                    float maxAngle, std::uint32_t maxAngleDir, int bAllowStaleData) const;
  // Both return the union of the directions of all tests.
  std::uint32_t DisableTests(std::uint32_t dirs);
  std::uint32_t EnableTests(std::uint32_t dirs);
  void Disable() { m_flags &= ~kFlagEnabled; }
  void Enable() { m_flags |= kFlagEnabled; }
  bool IsEnabled() const { return (m_flags & kFlagEnabled) != 0; }

  void GetRayCastsStartPt(ZwV3d& out) const;
  // The unit vector of one direction bit; out unchanged for other values.
  void GetDirectionVector(std::uint32_t dir, ZwV3d& out) const;
  // The ray against the phantom when it lies inside the phantom's box (the
  // box moved to the start point when the ray would leave it, and made on
  // first use), else against the world unless forced.
  void CastRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector, bool forceUsePhantom);

  static void SetFrameCountFn(FrameCountFn fn) { s_frameCount = fn; }
  static std::uint32_t FrameCount();

  std::uint32_t GetNumDirectionTests() const { return m_numDirectionTests; }
  std::uint32_t GetNumEnabledTests() const { return m_numEnabledTests; }
  const DirectionTestInfo* GetTests() const { return m_pDirectionTestArr; }
  const TestResult* GetResults() const { return m_pTestResultArr; }
  std::uint32_t GetSupportingZone() const { return m_supportingZoneGUID; }
  const hkAabbPhantom* GetPhantom() const { return m_pAabbPhantom; }
  // Rays cast since construction, for the reports and the benchmark.
  std::uint32_t GetNumRaysCast() const { return m_numRaysCast; }

 private:
  void CalculateTestFrameIndices();
  void SetupPhantom();
  void MovePhantom(const ZwV3d& start);
  bool RayInsidePhantom(const hkWorldRayCastInput& input) const;
  void PerformTest(std::uint32_t index, const ZwV3d& start);
  bool IsFresh(const TestResult& result) const;
  hkWorld* World() const;

  Framework::Entity* m_pOwner = nullptr;
  DirectionTestInfo* m_pDirectionTestArr = nullptr;
  TestResult* m_pTestResultArr = nullptr;
  std::uint32_t m_numDirectionTests = 0;
  std::uint32_t m_numEnabledTests = 0;
  std::uint32_t m_numFramesForAllTests = 0;
  std::uint32_t m_collisionFilterInfo = 0;
  StartPointFn m_testStartPtCallbackFn = nullptr;
  hkAabbPhantom* m_pAabbPhantom = nullptr;
  hkAabb m_phantomLocalAabb;
  std::uint32_t m_lastPhantomUpdateTime = 0xFFFFFFFF;
  std::uint32_t m_supportingZoneGUID = 0;
  std::uint32_t m_flags = kFlagEnabled;
  std::uint32_t m_numRaysCast = 0;

  static inline FrameCountFn s_frameCount = nullptr;
};

}  // namespace TULM::Modules

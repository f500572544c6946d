#pragma once
// The four-wheeled car: a wheeled vehicle with a four-wheel suspension, its
// wheels turned through bone overrides on the car model or as clones of a
// wheel model drawn with the car, and skid-mark trails and skid smoke driven
// by the tyres' skid energy.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "physics/wheeled_vehicle.h"

namespace TULM::PartialInstance {
class ClumpInstance;
}

namespace TULM::Vehicles {

// The two edge points of a skid trail at its wheel; left's w is the
// trail's intensity.
class SkidVFXContext : public Fulgor::VFXContext {
 public:
  static void* operator new(std::size_t size) { return Fulgor::VFX_MemAlloc(static_cast<unsigned>(size), 16); }
  static void operator delete(void* p) { Fulgor::VFX_MemFree(p); }
  float GetTrailVerts(float (&l)[4], float (&r)[4]) const;
  float left[4] = {};
  float right[4] = {};
};

enum AutomobileWheelIndex { FRONT_LEFT = 0, FRONT_RIGHT = 1, REAR_LEFT = 2, REAR_RIGHT = 3 };

class Automobile : public WheeledVehicle {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Automobile");
  static constexpr int kNumWheels = 4;
  // Bone override flags of a wheel bone.
  static constexpr int kWheelBoneModFlags = 14;

  struct BoneModXform {
    float rotation[4];
    float translation[4];
    float scale[4];
  };
  struct SkidWheel {
    int state = 0;  // 0 none, 1 pending, 2 skidding
    SkidVFXContext* pvfxctx = nullptr;
    Fulgor::VFXHandle fx;
    float time = 0.0f;
  };

  Automobile(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~Automobile() override;

  unsigned int GetNumWheels() const override { return kNumWheels; }
  unsigned int GetNumAxles() const override { return 2; }
  unsigned int GetNumWheelsOnAxle(unsigned int) const override { return 2; }
  hkVehicleDefaultSuspension* GetSuspension() override { return m_pSuspension; }
  const hkVehicleDefaultSuspension* GetSuspension() const override { return m_pSuspension; }
  void ComponentsHandleAttributes(const PXD::CAttributePacket& packet) override;
  void UpdateWheelPositions() override;
  // The car's own model, then each wheel clone.
  void GatherVehicleClumps(StaticArray<ZpClump*, 32>& out) const override;
  // The car, then (unless the wheels are hidden) every wheel clone's atomics.
  void OnRender() override;
  // The car's lighting, handed on to every wheel clone's atomics.
  void UpdateLighting() override;
  // The car's alpha, also written into the wheel clones when forced or
  // changed.
  void ApplyAlpha(bool force) override;
  virtual bool IsWheelSkidding(AutomobileWheelIndex wheel) const { return m_skidWheels[wheel].state == 2; }
  // The first computation's radius is kept for the car's life; the centre
  // follows the car.
  void CalcWorldBoundingSphere(ZwSphere& out) const override;
  void HideModel() override;
  void ShowModel() override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // The four-wheel suspension with its defaults (one reference, the
  // caller's), and its two sections.
  static hkVehicleDefaultSuspension* CreateSuspension();
  static void ApplySuspensionSections(const PXD::CAttributePacket& packet, hkVehicleDefaultSuspension& suspension);

  void HideWheels() { m_wheelsHidden = 1; }
  void ShowWheels() { m_wheelsHidden = 0; }
  void UpdateSkidMarks(float dt, bool enabled);

  hkVehicleDefaultSuspension* m_pSuspension = nullptr;
  TULM::Framework::BoneInfo m_wheelBones[kNumWheels];
  BoneModXform m_wheelBoneModXforms[kNumWheels] = {};
  int m_wheelBoneModsRegistered = 0;
  int m_wheelsHidden = 0;
  PartialInstance::ClumpInstance* m_WheelsCClump[kNumWheels] = {};  // owned
  Fulgor::VFXGUID m_skidVFXguid;
  Fulgor::VFXGUID m_skidSmokeVFXguid;
  SkidWheel m_skidWheels[kNumWheels];
  float m_skidDelayTime = 1.0f;
  float m_minSkidEnergy = 100.0f;
  float m_maxSkidEnergy = 1000.0f;
  mutable float m_fBoundingSphereRadius = 0.0f;
  // Pairs of smoke effects asked for (until effects run, their handles are
  // empty; this is how the car's smoke shows).
  std::uint32_t m_smokeRequests = 0;

 private:
  void RegisterWheelBoneMods();
  void UnregisterWheelBoneMods();
  // Each wheel's own clone of the model resource (when the id names one).
  void CloneWheelModel(const Common::guid128_t& id);
  void DestroyWheelModels();
};

}  // namespace TULM::Vehicles

#pragma once
// The item panel's record of the held item, and the particle context
// through which the HUD drives the colour, size and rotation of its
// targeting and free-aim effects.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "modules/weapons/ammo_store.h"

namespace TULM::Modules {

struct ItemInfo {
  std::uint8_t m_Enabled = 0;
  std::uint8_t m_ItemType = 255;
  AmmoType m_AmmoType = AMMO_TYPE_DEFAULT;
  std::uint8_t m_HasAmmoData = 0;
  std::uint8_t m_HasInfiniteAmmo = 0;
  std::uint32_t m_AmmoInClip = 0;
  std::uint32_t m_AmmoClipSize = 0;
  std::uint32_t m_AmmoOutsideClip = 0;
};

// Answers the effect library's colour, size and angle queries from values
// the HUD sets each frame.
class HUDParticleContext : public Fulgor::VFXContext {
 public:
  HUDParticleContext() = default;
  ~HUDParticleContext() override = default;

  void GetColorScale(float (&out)[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = parentcolor[i];
  }
  float GetSizeScale() override { return sizescale; }
  float GetAngle() override { return initialangle; }

  virtual void SetColorScale(const float (&color)[4]) {
    for (int i = 0; i < 4; ++i) parentcolor[i] = color[i];
  }
  virtual void SetSizeScale(float size) { sizescale = size; }
  virtual void SetAngle(float angle) { initialangle = angle; }

  // The context lives in effect memory (see Qmhud's constructor).
  void Released() override;

  float parentcolor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float sizescale = 1.0f;
  float initialangle = 0.0f;
};

}  // namespace TULM::Modules

#pragma once
// A development overlay drawn on the render message: the equipped item's name
// and ammunition as plain text, and a marker over the current target (a small
// red square, or a placed crosshair effect that follows the target). It has
// no input of its own: it draws what its two records hold, both disabled at
// start. The placed DebugHUDAttrs chooses the crosshair effect.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"

struct ZwCamera;

namespace TULM::Modules {

class DebugHUD : public PXD::CEventHandler, public Singleton<DebugHUD> {
 public:
  // The settings entity's section and its one command.
  static constexpr std::uint32_t kAttrsClassId = Common::HashString_SDBM("DebugHUDAttrs");
  static constexpr std::uint32_t kAttrsCrosshairGuid = 0;
  static constexpr float kSquareHalfPixels = 7.5f;
  static constexpr std::uint8_t kSquareAlpha = 128;

  struct ItemInfo {
    bool m_Enabled = false;
    const char* m_ItemName = nullptr;
    bool m_HasAmmoData = false;
    std::uint32_t m_AmmoInClip = 0;
    std::uint32_t m_AmmoOutsideClip = 0;
  };
  struct TargetInfo {
    bool m_Enabled = false;
    ZwV3d m_TargetPos = {0.0f, 0.0f, 0.0f};
  };

  DebugHUD();
  ~DebugHUD() override;
  DebugHUD(const DebugHUD&) = delete;
  DebugHUD& operator=(const DebugHUD&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  void Render(ZwCamera* camera);
  void RenderItemInfo();
  void RenderTargetInfo(ZwCamera* camera);

  void CreateVFXCrosshair();
  void UpdateVFXCrosshair();
  void DestroyVFXCrosshair();
  bool IsUsingVFXCrosshair() const;

  // The raster pixel of a world position seen by the camera; false when its
  // depth is not strictly between the near and far clip distances.
  static bool ProjectToRaster(const ZwCamera* camera, const ZwV3d& world, float& x, float& y);

  PXD::CEventId m_renderEvent;
  ItemInfo m_ItemInfo;
  TargetInfo m_TargetInfo;
  Fulgor::VFXGUID m_crosshairVFXguid;
  Fulgor::VFXHandle m_crosshairVFXHandle;
  bool m_isHidden = false;

  // What the last frames drew (read by the tests): squares and text lines.
  int m_numSquaresDrawn = 0;
  float m_lastSquareX = 0.0f, m_lastSquareY = 0.0f;
  int m_numTextsDrawn = 0;
  int m_numCrosshairCreates = 0;
};

}  // namespace TULM::Modules

#include "framework/modules/hud/hud_model_element.h"

#include <new>

#include "engine/core/clump.h"
#include "engine/core/matrix.h"
#include "framework/core/camera_manager.h"
#include "framework/core/clump_helper.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules::HUD {

namespace {
// Stored fields of the model image.
constexpr std::size_t kModelHash = 40, kScreenIn = 44, kScreenRightStart = 48, kScreenRight = 52,
                      kScreenUpStart = 56, kScreenUp = 60, kModelScale = 64, kAngleX = 68, kAngleY = 72,
                      kAngleZ = 76, kSphere = 100;
// Stored field of the effect image.
constexpr std::size_t kFrameCount = 52;
}  // namespace

// --- model element ---

HUDModelElement::~HUDModelElement() { DestroyAssociatedClump(); }

bool HUDModelElement::Read(HudReader& reader, const std::uint8_t* image) {
  if (!HUDElement::Read(reader, image)) return false;
  m_modelHash = HudImageU32(image, kModelHash);
  m_screenIn = HudImageF32(image, kScreenIn);
  m_screenRightStart = HudImageF32(image, kScreenRightStart);
  m_screenRight = HudImageF32(image, kScreenRight);
  m_screenUpStart = HudImageF32(image, kScreenUpStart);
  m_screenUp = HudImageF32(image, kScreenUp);
  m_modelScale = HudImageF32(image, kModelScale);
  m_modelAngleX = HudImageF32(image, kAngleX);
  m_modelAngleY = HudImageF32(image, kAngleY);
  m_modelAngleZ = HudImageF32(image, kAngleZ);
  HudImageF32x4(image, kSphere, m_sphere);
  m_pp3DModelClumps = nullptr;
  m_numClumps = 0;
  m_inVolatileStream = false;
  m_transitionFrames = 0.0f;
  m_shouldSpin = false;
  m_flags |= ELEMENT_FLAG_3D_MODEL;
  return reader.Ok();
}

HUDModelElement* HUDModelElement::FindElement(const char* name) { return FindTypedElement<HUDModelElement>(name); }

void HUDModelElement::Set3DModelClumps(ZpClump** clumps, std::uint32_t count, const ZwSphere* sphere, bool spin) {
  DestroyAssociatedClump();
  m_shouldSpin = spin;
  if (sphere != nullptr) {
    m_sphere[0] = sphere->center.x;
    m_sphere[1] = sphere->center.y;
    m_sphere[2] = sphere->center.z;
    m_sphere[3] = sphere->radius;
  }
  if (clumps != nullptr && count != 0) {
    m_pp3DModelClumps = new (std::nothrow) ZpClump*[count];
    if (m_pp3DModelClumps != nullptr) {
      for (std::uint32_t i = 0; i < count; ++i) m_pp3DModelClumps[i] = clumps[i];
      m_numClumps = count;
    }
  }
  m_screenRight = m_screenRightStart = 0.5f - m_position.x;
  m_screenUp = m_screenUpStart = 0.75f * (0.5f - m_position.y);
  m_screenIn = 0.866f;
  m_transitionFrames = 360.0f;
}

ZpClump* HUDModelElement::Get3DModelClump(std::uint32_t i) const {
  return (m_pp3DModelClumps != nullptr && i < m_numClumps) ? m_pp3DModelClumps[i] : nullptr;
}

void HUDModelElement::DestroyAssociatedClump() {
  if (m_pp3DModelClumps != nullptr) {
    for (std::uint32_t i = 0; i < m_numClumps; ++i) {
      if (m_pp3DModelClumps[i] != nullptr) PXD::ClumpHelper::Destroy(m_pp3DModelClumps[i]);
      m_pp3DModelClumps[i] = nullptr;
    }
  }
  delete[] m_pp3DModelClumps;
  m_pp3DModelClumps = nullptr;
  m_numClumps = 0;
}

void HUDModelElement::DoRender(const ZwV2d&) {
  if (m_pp3DModelClumps == nullptr || m_numClumps == 0) return;
  if (HUDManager* manager = HUDManager::GetSingletonPtr()) manager->AddElementTo3DRenderArray(this);
}

void HUDModelElement::Render3D() { Render3DModel(); }

void HUDModelElement::Render3DModel() {
  // A full turn in ten drawn frames.
  if (m_shouldSpin) m_transitionFrames = m_transitionFrames > 36.0f ? m_transitionFrames - 36.0f : 0.0f;
  HUDManager* manager = HUDManager::GetSingletonPtr();
  if (manager == nullptr || manager->m_p3DModelCamera == nullptr || m_pp3DModelClumps == nullptr) return;
  ResetStartingPosition();
  for (std::uint32_t i = 0; i < m_numClumps; ++i) {
    if (m_pp3DModelClumps[i] != nullptr) PXD::ClumpHelper::RenderAllAtomics(m_pp3DModelClumps[i]);
  }
}

// --- effect element ---

const ZwV2d HUDVFXElement::c_VFXViewWindow{0.57735026f, 0.4330127f};

HUDVFXElement::~HUDVFXElement() { Release(); }

bool HUDVFXElement::Read(HudReader& reader, const std::uint8_t* image) {
  if (!HUDElement::Read(reader, image)) return false;
  m_FrameCount = HudImageU32(image, kFrameCount);
  m_pVFXContext = nullptr;
  m_pVFXName = reader.GetStringFromMemory();
  return reader.Ok();
}

HUDVFXElement* HUDVFXElement::FindElement(const char* name) { return FindTypedElement<HUDVFXElement>(name); }

void HUDVFXElement::Release() {
  m_VFXHandle.Kill();
  if (m_pVFXContext != nullptr) m_pVFXContext->DeRef();
  m_pVFXContext = nullptr;
}

void HUDVFXElement::HUDPosToCameraOffset(ZwV3d& out, const ZwV2d& p) {
  out.x = -(2.0f * p.x - 1.0f) * c_VFXViewWindow.x;
  out.y = -(2.0f * p.y - 1.0f) * c_VFXViewWindow.y;
  out.z = 1.0f;
}

void HUDVFXElement::CreateVFX() {
  Release();
  ++m_createCount;
  ZwV3d offset{};
  HUDPosToCameraOffset(offset, m_position);
  const float offset4[4] = {offset.x, offset.y, offset.z, 1.0f};
  const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  auto* cameras = TULM::Framework::CameraManager::GetSingletonPtr();
  ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
  const TULM::Fulgor::VFXParentToCamera parent(camera, -1, &offset4);
  m_VFXHandle = TULM::Fulgor::Create_ByName(TULM::Fulgor::VFXName(m_pVFXName != nullptr ? m_pVFXName : ""), identity,
                                            0, 4, parent);
  m_pVFXContext = new (std::nothrow) HUDVFXContext;
  if (m_pVFXContext != nullptr) {
    m_pVFXContext->Ref();
    m_VFXHandle.SetContext(m_pVFXContext);
  }
}

void HUDVFXElement::DoRender(const ZwV2d&) {
  const std::uint32_t n = TULM::Time::g_simFrameCount;
  // Not drawn in the previous frame while current: start the effect again.
  if (n - m_FrameCount >= 2 && (m_flags & ELEMENT_FLAG_VFX_NO_RESTART) == 0 &&
      (m_flags & ELEMENT_FLAG_VFX_CURRENT) != 0)
    m_flags |= ELEMENT_FLAG_VFX_CREATE;
  if ((m_flags & ELEMENT_FLAG_VFX_CURRENT) != 0) m_FrameCount = n;
}

void HUDVFXElement::DoUpdate() {
  if ((m_flags & ELEMENT_FLAG_VFX_CREATE) == 0) return;
  CreateVFX();
  m_flags &= ~ELEMENT_FLAG_VFX_CREATE;
}

void HUDVFXElement::ChangeInVisibility(bool visible, bool siblingsToo) {
  if (visible) {
    m_flags |= ELEMENT_FLAG_VISIBLE;
  } else {
    m_flags &= ~ELEMENT_FLAG_VISIBLE;
    m_VFXHandle.Kill();
  }
  HUDElement::ChangeInVisibility(visible, siblingsToo);
}

void HUDVFXElement::SetCurrent(bool current) {
  if (current) m_flags |= ELEMENT_FLAG_VFX_CURRENT;
  else m_flags &= ~ELEMENT_FLAG_VFX_CURRENT;
}

}  // namespace TULM::Modules::HUD

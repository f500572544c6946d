/*
 * Puts 3-D clumps and named visual effects on screen at HUD positions. A model element takes
 * ownership of clumps in Set3DModelClumps, and its DoRender only queues the element with the HUD
 * manager. Render3D does the drawing: it swaps the lighting contexts in, places and draws the
 * clumps in Render3DModel, then swaps the contexts back. An effect element draws nothing itself:
 * DoRender notes the frame and may request a restart, and DoUpdate carries the request out. Both
 * kinds release what they hold before taking a replacement and again on destruction.
 */
#include "framework/modules/hud/hud_model_element.h"

#include <new>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/mesh_plugin.h"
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

// Atomic render callback of model elements: the atomic is drawn at once.
ZpAtomic* ModelRenderCB(ZpAtomic* atomic) { return AtomicDefaultRenderCallBack(atomic); }

TULM::Framework::TULMAtomicPluginData* AtomicData(ZpAtomic* atomic) {
  // With a zero or negative offset there is no plugin data to address, so callers get null and
  // skip the atomic.
  if (atomic == nullptr || TULM::Framework::g_TULMAtomicPluginDataOffset <= 0) return nullptr;
  return reinterpret_cast<TULM::Framework::TULMAtomicPluginData*>(reinterpret_cast<std::uint8_t*>(atomic) +
                                                                  TULM::Framework::g_TULMAtomicPluginDataOffset);
}

// Walks the model's atomics in order, swapping the lighting contexts.
struct LightingSwap {
  TULM::LightingContext* context;  // the model's (attach)
  TULM::LightingContext** saved;
  // Slots that may be used: the allocated room when attaching, the number actually saved when
  // restoring.
  std::uint32_t capacity;
  // Next slot, written when attaching and read when restoring.
  std::uint32_t count;
};

// Visits clumps in array order and skips null entries. The lighting swap relies on two walks
// meeting the atomics in the same order, because saved contexts are matched by position alone.
void ForAllModelAtomics(ZpClump** clumps, std::uint32_t n, ZpAtomicCallBack cb, void* data) {
  for (std::uint32_t i = 0; clumps != nullptr && i < n; ++i) {
    if (clumps[i] != nullptr) ZpClumpForAllAtomics(clumps[i], cb, data);
  }
}

// Does nothing while there is no engine instance or the device has no setter. The value travels
// inside the pointer argument and is not an address.
void SetRenderState(std::int32_t state, std::intptr_t value) {
  if (ZwEngineInstance != nullptr && ZwEngineInstance->device.setRenderState != nullptr)
    ZwEngineInstance->device.setRenderState(state, reinterpret_cast<void*>(value));
}

ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Scale(const ZwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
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
  // The runtime state starts empty whatever the image holds. Old pointers are overwritten, not
  // destroyed, so call this on an element that holds no clumps.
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
  // The old clumps are destroyed first, so the new array must not contain any clump this element
  // already holds.
  DestroyAssociatedClump();
  m_shouldSpin = spin;
  // Without a sphere the centre and radius from the image, or from an earlier call, stay in force.
  if (sphere != nullptr) {
    m_sphere[0] = sphere->center.x;
    m_sphere[1] = sphere->center.y;
    m_sphere[2] = sphere->center.z;
    m_sphere[3] = sphere->radius;
  }
  if (clumps != nullptr && count != 0) {
    m_pp3DModelClumps = new (std::nothrow) ZpClump*[count];
    if (m_pp3DModelClumps != nullptr) {
      std::uint32_t atomics = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        m_pp3DModelClumps[i] = clumps[i];
        // Null clumps keep their index but add no atomics to the room needed for saved contexts.
        if (clumps[i] != nullptr) atomics += static_cast<std::uint32_t>(ZpClumpGetNumAtomics(clumps[i]));
      }
      m_numClumps = count;
      // If this allocation fails the capacity is 0; attaching then swaps nothing and the atomics
      // draw with their own contexts.
      m_savedLightingContexts = atomics != 0 ? new (std::nothrow) TULM::LightingContext*[atomics] : nullptr;
      m_savedLightingCapacity = m_savedLightingContexts != nullptr ? atomics : 0;
    }
  }
  SetModelRenderCallBack();
  // Turns the HUD position into offsets from the screen centre, positive towards the left and top.
  // Position (0.25, 0.1) gives 0.25 and 0.75 * 0.4 = 0.3. The start values are kept apart because
  // each draw begins again from them.
  m_screenRight = m_screenRightStart = 0.5f - m_position.x;
  m_screenUp = m_screenUpStart = 0.75f * (0.5f - m_position.y);
  m_screenIn = 0.866f;
  for (std::uint32_t i = 0; i < m_numClumps; ++i) Update3DModelFrame(i);
  m_transitionFrames = 360.0f;
}

void HUDModelElement::SetModelRenderCallBack() {
  ForAllModelAtomics(
      m_pp3DModelClumps, m_numClumps,
      [](ZpAtomic* a, void*) -> ZpAtomic* {
        ZpAtomicSetRenderCallBack(a, &ModelRenderCB);
        return a;
      },
      nullptr);
}

// Must be paired with RemoveLightingContextFrom3DModel. A second attach in between would save the
// manager's context as if it were the atomics' own. Without a manager the context swapped in is
// null.
void HUDModelElement::AttachLightingContextTo3DModel() {
  HUDManager* manager = HUDManager::GetSingletonPtr();
  LightingSwap swap{manager != nullptr ? manager->m_p3DModelLightingContext : nullptr, m_savedLightingContexts,
                    m_savedLightingCapacity, 0};
  // An atomic without room to keep its own context keeps it in place.
  ForAllModelAtomics(
      m_pp3DModelClumps, m_numClumps,
      [](ZpAtomic* a, void* data) -> ZpAtomic* {
        auto* s = static_cast<LightingSwap*>(data);
        TULM::Framework::TULMAtomicPluginData* d = AtomicData(a);
        // An atomic without plugin data uses no slot. The restoring walk skips the same atomics,
        // so the slots stay aligned.
        if (d != nullptr && s->count < s->capacity) {
          s->saved[s->count++] = d->pLightingContext;
          d->pLightingContext = s->context;
        }
        return a;
      },
      &swap);
  m_numSavedLightingContexts = swap.count;
}

void HUDModelElement::RemoveLightingContextFrom3DModel() {
  // The limit is the number saved, not the capacity. With five atomics and three slots, the first
  // three are restored and the last two were never changed. The clumps must hold the same atomics
  // in the same order as at the attach.
  LightingSwap swap{nullptr, m_savedLightingContexts, m_numSavedLightingContexts, 0};
  ForAllModelAtomics(
      m_pp3DModelClumps, m_numClumps,
      [](ZpAtomic* a, void* data) -> ZpAtomic* {
        auto* s = static_cast<LightingSwap*>(data);
        TULM::Framework::TULMAtomicPluginData* d = AtomicData(a);
        if (d != nullptr && s->count < s->capacity) d->pLightingContext = s->saved[s->count++];
        return a;
      },
      &swap);
  // A further call without a new attach now restores nothing.
  m_numSavedLightingContexts = 0;
}

// Rebuilds the clump's matrix from the model camera, so the model keeps its place on screen when
// that camera moves. If the clump, the camera or either frame is missing, the old matrix stays.
void HUDModelElement::Update3DModelFrame(std::uint32_t i) {
  ZpClump* clump = Get3DModelClump(i);
  ZwFrame* frame = clump != nullptr ? ZpClumpGetFrame(clump) : nullptr;
  HUDManager* manager = HUDManager::GetSingletonPtr();
  ZwCamera* camera = manager != nullptr ? manager->m_p3DModelCamera : nullptr;
  ZwFrame* cameraFrame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  if (frame == nullptr || cameraFrame == nullptr) return;
  static const ZwV3d kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
  // A copy of the camera matrix: m is rotated below, while the final offsets must follow the
  // camera's unrotated axes.
  const ZwMatrix c = *ZwFrameGetLTM(cameraFrame);
  ZwMatrix m = c;
  ZwMatrixRotate(&m, &kY, m_modelAngleY, zwCOMBINEPOSTCONCAT);
  // Negative angles about x and z are ignored.
  if (m_modelAngleZ > 0.0f) ZwMatrixRotate(&m, &kZ, m_modelAngleZ, zwCOMBINEPOSTCONCAT);
  if (m_modelAngleX > 0.0f) ZwMatrixRotate(&m, &kX, m_modelAngleX, zwCOMBINEPOSTCONCAT);
  // The spin turns about the model's centre.
  const ZwV3d centre{m_sphere[0] * m_modelScale, m_sphere[1] * m_modelScale, m_sphere[2] * m_modelScale};
  // Position of the sphere's centre under m. The centre was scaled by hand because m gets its
  // scale only at the end. Subtracting o moves the centre to the origin, where the rotation leaves
  // it in place, and adding o puts it back.
  const ZwV3d o = Add(Add(Add(Scale(m.right, centre.x), Scale(m.up, centre.y)), Scale(m.at, centre.z)), m.pos);
  m.pos = Add(m.pos, Scale(o, -1.0f));
  if (m_shouldSpin) ZwMatrixRotate(&m, &kY, -m_transitionFrames, zwCOMBINEPOSTCONCAT);
  m.pos = Add(m.pos, o);
  // Later clumps sit 0.01 closer to the camera.
  m.pos = Add(m.pos, Add(Add(Scale(c.at, m_screenIn - 0.01f * static_cast<float>(i)), Scale(c.right, m_screenRight)),
                         Scale(c.up, m_screenUp)));
  const ZwV3d scale{m_modelScale, m_modelScale, m_modelScale};
  // Scaling is applied before the rest of the matrix, so it resizes the model about its own origin
  // and leaves the computed position alone.
  ZwMatrixScale(&m, &scale, zwCOMBINEPRECONCAT);
  // Replacing the frame's matrix keeps rotations and offsets from adding up over successive draws.
  ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
  ZwFrameUpdateObjects(frame);
}

void HUDModelElement::UpdateModelAlpha(std::uint32_t i) {
  TULM::Framework::MeshPluginClumpData* data = TULM::Framework::MeshPlugin_GetClumpData(Get3DModelClump(i));
  if (data == nullptr) return;
  float alpha = 1.0f;
  TransitionAlpha(alpha);
  // The fraction is cut off: alpha 0.5 gives 127. The translucent flag below depends on the fade
  // point, not on this value, and is cleared as well as set so that an earlier fade leaves no
  // trace.
  data->uiAlpha = static_cast<std::uint8_t>(255.0f * alpha);
  // Without a transition block the element is opaque.
  if (m_transitionInfo != nullptr && m_transitionInfo->m_transitionFadePoint < 1.0f)
    data->uiFlags |= TULM::Framework::MESHCLUMP_TRANSLUCENT;
  else
    data->uiFlags &= static_cast<std::uint8_t>(~TULM::Framework::MESHCLUMP_TRANSLUCENT);
}

ZpClump* HUDModelElement::Get3DModelClump(std::uint32_t i) const {
  return (m_pp3DModelClumps != nullptr && i < m_numClumps) ? m_pp3DModelClumps[i] : nullptr;
}

// Can be called repeatedly, since pointers and counts are reset. Only the array of saved contexts
// is freed, not the contexts it points to.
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
  delete[] m_savedLightingContexts;
  m_savedLightingContexts = nullptr;
  m_savedLightingCapacity = 0;
  m_numSavedLightingContexts = 0;
}

// The position argument is unused: placement comes from the m_screen fields. An element without
// clumps is not queued.
void HUDModelElement::DoRender(const ZwV2d&) {
  if (m_pp3DModelClumps == nullptr || m_numClumps == 0) return;
  if (HUDManager* manager = HUDManager::GetSingletonPtr()) manager->AddElementTo3DRenderArray(this);
}

// Render3DModel can return early, but the contexts are still put back because the removal is here
// and not there. The depth states are left switched on.
void HUDModelElement::Render3D() {
  AttachLightingContextTo3DModel();
  SetRenderState(zwDlRSZTESTENABLE, 1);
  SetRenderState(zwDlRSZWRITEENABLE, 1);
  Render3DModel();
  RemoveLightingContextFrom3DModel();
}

void HUDModelElement::Render3DModel() {
  // A full turn in ten drawn frames.
  if (m_shouldSpin) m_transitionFrames = m_transitionFrames > 36.0f ? m_transitionFrames - 36.0f : 0.0f;
  HUDManager* manager = HUDManager::GetSingletonPtr();
  if (manager == nullptr || manager->m_p3DModelCamera == nullptr || m_pp3DModelClumps == nullptr) return;
  // Discards the previous draw's transition offset; without this the offsets would accumulate.
  ResetStartingPosition();
  // The transition moves the model vertically only.
  ZwVideoMode mode{};
  const float a = (ZwEngineInstance != nullptr && ZwEngineGetVideoModeInfo(&mode, ZwEngineGetCurrentVideoMode()) != nullptr &&
                   mode.width != 0)
                      ? static_cast<float>(mode.height) / static_cast<float>(mode.width)
                      : 0.75f;
  // TransitionXY gets y pointing down and divided by the aspect ratio. With a = 0.75, an
  // m_screenUp of 0.3 becomes y = -0.4; if the transition makes it -0.2, the line below stores
  // 0.15. Without a transition the start value comes back. The changed x is dropped.
  float x = m_screenRight, y = -m_screenUp / a;
  if (InTransition()) TransitionXY(x, y);
  m_screenUp = -y * a;
  for (std::uint32_t i = 0; i < m_numClumps; ++i) {
    if (m_pp3DModelClumps[i] == nullptr) continue;
    Update3DModelFrame(i);
    UpdateModelAlpha(i);
    PXD::ClumpHelper::RenderAllAtomics(m_pp3DModelClumps[i]);
  }
  // Counts passes, not clumps: three clumps drawn in one call add one.
  ++m_drawCount;
}

// --- effect element ---

const ZwV2d HUDVFXElement::c_VFXViewWindow{0.57735026f, 0.4330127f};

HUDVFXElement::~HUDVFXElement() { Release(); }

bool HUDVFXElement::Read(HudReader& reader, const std::uint8_t* image) {
  if (!HUDElement::Read(reader, image)) return false;
  m_FrameCount = HudImageU32(image, kFrameCount);
  m_pVFXContext = nullptr;
  // The name is taken from the reader after the base class has read its part, so this order must
  // match the stream.
  m_pVFXName = reader.GetStringFromMemory();
  return reader.Ok();
}

HUDVFXElement* HUDVFXElement::FindElement(const char* name) { return FindTypedElement<HUDVFXElement>(name); }

// Stops the effect before dropping this element's reference to the context it runs under. The
// context is dereferenced, not deleted, since others may hold references too.
void HUDVFXElement::Release() {
  m_VFXHandle.Kill();
  if (m_pVFXContext != nullptr) m_pVFXContext->DeRef();
  m_pVFXContext = nullptr;
}

// Maps a HUD position to a point one unit in front of the camera. The centre (0.5, 0.5) gives (0,
// 0, 1) and the corner (0, 0) gives about (0.577, 0.433, 1), the edge of the view window.
void HUDVFXElement::HUDPosToCameraOffset(ZwV3d& out, const ZwV2d& p) {
  out.x = -(2.0f * p.x - 1.0f) * c_VFXViewWindow.x;
  out.y = -(2.0f * p.y - 1.0f) * c_VFXViewWindow.y;
  out.z = 1.0f;
}

void HUDVFXElement::CreateVFX() {
  // Ends the previous effect first, so the element holds one effect and one context at a time.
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
    // This reference belongs to the element and is given back in Release. If the allocation
    // failed, the effect runs without a context.
    m_pVFXContext->Ref();
    m_VFXHandle.SetContext(m_pVFXContext);
  }
}

void HUDVFXElement::DoRender(const ZwV2d&) {
  // The unsigned difference survives wrap-around of the counter. Last stamped at frame 100, a draw
  // at 101 gives 1 and changes nothing, while one at 103 gives 3 and requests a restart. Elements
  // that are not current are not stamped, so one that becomes current after a pause starts afresh.
  const std::uint32_t n = TULM::Time::g_simFrameCount;
  // Not drawn in the previous frame while current: start the effect again.
  if (n - m_FrameCount >= 2 && (m_flags & ELEMENT_FLAG_VFX_NO_RESTART) == 0 &&
      (m_flags & ELEMENT_FLAG_VFX_CURRENT) != 0)
    m_flags |= ELEMENT_FLAG_VFX_CREATE;
  if ((m_flags & ELEMENT_FLAG_VFX_CURRENT) != 0) m_FrameCount = n;
}

// The flag stays set until an update handles it, so several requests before that create one
// effect.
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
    // Only the effect ends here; the context stays until Release. Showing the element does not
    // start an effect by itself: that follows from the frame gap seen in DoRender.
    m_VFXHandle.Kill();
  }
  HUDElement::ChangeInVisibility(visible, siblingsToo);
}

// Changes the flag only. An effect already running is left alone when the element stops being
// current.
void HUDVFXElement::SetCurrent(bool current) {
  if (current) m_flags |= ELEMENT_FLAG_VFX_CURRENT;
  else m_flags &= ~ELEMENT_FLAG_VFX_CURRENT;
}

}  // namespace TULM::Modules::HUD

/*
 * Builds engine lights from construction records and moves them into and out of the scene.
 * TULMLight owns its engine light through a CLightPtr and keeps extra state in the lighting
 * plugin's data on that light, including a pointer back to itself. The box light builds on this
 * and adds its falloff volume. Adding and removing go through the SceneManager, and the last
 * Release hands the object to the LightingManager.
 */
#include "framework/core/graphics/tulm_light.h"

#include <cmath>

#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/light_helper.h"
#include "framework/core/scene_manager.h"

namespace PXD {

void CLightPtr::Reset(ZpLight* light) {
  // Resetting to the light already held must do nothing, or the pointer would go on holding a
  // destroyed light.
  if (light == m_pLight) return;
  ZpLight* old = m_pLight;
  // The new pointer is stored before the old light is destroyed, so the holder never refers to a
  // light being torn down.
  m_pLight = light;
  if (old != nullptr) LightHelper::Destroy(old);
}

}  // namespace PXD

namespace TULM::Modules {

std::uint32_t EngineLightType(std::uint8_t recordType) {
  switch (recordType) {
    case 1:
      return zpLIGHTDIRECTIONAL;
    case 2:
      return zpLIGHTAMBIENT;
    case 3:
      return zpLIGHTPOINT;
    case 4:
      return zpLIGHTSPOT;
    case 5:
      return zpLIGHTSPOTSOFT;
    default:
      return zpNALIGHTTYPE;
  }
}

TULMLight::TULMLight(const Framework::LightConstructParams& record) {
  Create(record);
  m_type = record.zwLightType;
  m_insideOutside = record.insideOutside;
  m_origColor = record.color;
  m_intensity = record.intensity;
  m_diffuseAmbient = record.diffuseAmbient;
  m_guid = record.guid;
}

TULMLight::~TULMLight() = default;

void TULMLight::Create(const Framework::LightConstructParams& record) {
  // Type 0 means a record without an engine light; m_pLight stays empty, and the world methods
  // check for that.
  if (record.zwLightType == 0) return;
  m_pLight = ZpLightCreate(record.zwLightType);
  ZpLight* light = m_pLight.Get();
  if (light == nullptr) return;
  if (ZwFrame* frame = ZwFrameCreate()) {
    ZwFrameTransform(frame, &record.zwMatrix, zwCOMBINEREPLACE);
    ZpLightSetFrame(light, frame);
  }
  ZpLightSetRadius(light, record.radius);
  // The sign of the intensity goes into a flag and its size into the colour: red 51 at intensity
  // -2 gives 0.2 * 2 = 0.4 with kTULMLightNegative set. Components may exceed 1.
  const float scale = std::fabs(record.intensity);
  const ZwRGBAReal colour{record.color.red / 255.0f * scale, record.color.green / 255.0f * scale,
                          record.color.blue / 255.0f * scale, 1.0f};
  ZpLightSetColor(light, &colour);
  TULMLightingPluginData* data = TULMLightingPlugin_GetData(light);
  if (data != nullptr) {
    if (record.intensity < 0.0f) {
      data->m_flags |= kTULMLightNegative;
    } else {
      data->m_flags &= ~kTULMLightNegative;
    }
  }
  // The engine refuses angles outside [0, pi/2] and keeps the old cone.
  ZpLightSetConeAngle(light, record.coneAngle);
  light->object.object.flags = record.zwLightFlags;
  if (data != nullptr) {
    // The full-bright cone is held to the light's cone by taking the smaller angle. The cosine
    // falls as the angle grows, so the smaller angle stores the larger value.
    data->m_fullbrightCosAngle = record.fullBrightAngle < record.coneAngle ? std::cos(record.fullBrightAngle)
                                                                          : std::cos(record.coneAngle);
    data->m_fullbrightRadius = std::fmin(record.fullBrightRadius, ZpLightGetRadius(light));
    data->m_tulmLight = this;
  }
}

void TULMLight::Release() {
  // A release at zero is ignored, which keeps the count from wrapping and the light from being
  // handed over twice.
  if (m_refCount == 0) return;
  if (--m_refCount == 0) {
    if (LightingManager* manager = LightingManager::GetSingletonPtr()) manager->DestroyLight(this);
  }
}

void TULMLight::AddLightToWorld() {
  ZpLight* light = m_pLight.Get();
  if (m_type == 0 || light == nullptr) return;
  const TULMLightingPluginData* data = TULMLightingPlugin_GetData(light);
  // The in-world flag makes a repeated add harmless; it is only read here, not set.
  if (data != nullptr && (data->m_flags & kTULMLightInWorld) != 0) return;
  if (SceneManager* scene = SceneManager::GetSingletonPtr()) scene->AddLightToScene(light, &m_guid);
}

void TULMLight::RemoveLightFromWorld() {
  ZpLight* light = m_pLight.Get();
  if (light == nullptr) return;
  const TULMLightingPluginData* data = TULMLightingPlugin_GetData(light);
  if (data == nullptr || (data->m_flags & kTULMLightInWorld) == 0) return;
  if (SceneManager* scene = SceneManager::GetSingletonPtr()) scene->RemoveLightFromScene(light, &m_guid);
}

TULMBoxLight::TULMBoxLight(const Framework::BoxLightConstructParams& record)
    : TULMLight(record),
      m_invBoxTransform(record.invBoxTransform),
      m_minBoxFalloff(record.minBoxFalloff),
      m_maxBoxFalloff(record.maxBoxFalloff),
      m_insideMarker(record.insideMarker) {
  // The base constructor has already created the light and its plugin data, so the box flag is
  // added to the flags set there.
  if (TULMLightingPluginData* data = TULMLightingPlugin_GetData(GetLight())) data->m_flags |= kTULMLightBox;
}

// Just the inverse is stored, so each call pays for a matrix inversion.
void TULMBoxLight::GetBoxTransform(ZwMatrix& matrix) const { ZwMatrixInvert(&matrix, &m_invBoxTransform); }

}  // namespace TULM::Modules

#include "framework/core/graphics/tulm_light.h"

#include "engine/core/frame.h"
#include "engine/core/light.h"

namespace TULM::Modules {

namespace {

// The engine type of a construct-parameter type (1 to 5), or 0.
std::int32_t EngineLightType(std::uint8_t type) {
  switch (type) {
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

}  // namespace

TULMLight::TULMLight(const Framework::LightConstructParams& params) : m_params(params) {
  const std::int32_t type = EngineLightType(params.zwLightType);
  if (type == zpNALIGHTTYPE) return;
  m_pLight = ZpLightCreate(type);
  if (m_pLight == nullptr) return;
  const ZwRGBAReal colour{params.color.red / 255.0f, params.color.green / 255.0f, params.color.blue / 255.0f,
                          params.color.alpha / 255.0f};
  ZpLightSetColor(m_pLight, &colour);
  ZpLightSetRadius(m_pLight, params.radius);
  if (ZwFrame* frame = ZwFrameCreate()) {
    *ZwFrameGetMatrix(frame) = params.zwMatrix;
    ZwFrameUpdateObjects(frame);
    ZpLightSetFrame(m_pLight, frame);
  }
}

TULMLight::~TULMLight() {
  if (m_pLight == nullptr) return;
  ZwFrame* frame = ZpLightGetFrame(m_pLight);
  ZpLightSetFrame(m_pLight, nullptr);
  if (frame != nullptr) ZwFrameDestroy(frame);
  ZpLightDestroy(m_pLight);
  m_pLight = nullptr;
}

void TULMLight::Release() { delete this; }

}  // namespace TULM::Modules

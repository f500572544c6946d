#pragma once
// A game light: the engine light made from its construct parameters, on a
// frame of its own at the parameters' matrix. Destroyed through Release.
#include "framework/core/graphics/light_construct_params.h"

struct ZpLight;

namespace TULM::Modules {

class TULMLight {
 public:
  explicit TULMLight(const Framework::LightConstructParams& params);
  TULMLight(const TULMLight&) = delete;
  TULMLight& operator=(const TULMLight&) = delete;

  // Destroys the engine light, its frame and this light.
  virtual void Release();

  const Framework::LightConstructParams& GetParams() const { return m_params; }

  // Null when the engine could not make it (or the type names no light).
  ZpLight* m_pLight = nullptr;

 protected:
  virtual ~TULMLight();

 private:
  Framework::LightConstructParams m_params;
};

}  // namespace TULM::Modules

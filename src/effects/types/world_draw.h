#pragma once
// Drawing helpers of the ribbon and bolt types: the eye they face, the
// builder's blend from a block's blend value (the builder's own numbering:
// 0 additive, 1 alpha, 2 subtractive, 3 none; anything else alpha) and the
// identity placement.
#include <cstdint>

#include "effects/glue/game_glue.h"
#include "effects/gx/pbuilder.h"
#include "effects/gx/render_glue.h"
#include "effects/types/builder_matrix.h"

namespace TULM::Fulgor {

// The main camera's position (the camera being drawn without one).
inline void EyePosition(float (&eye)[4]) {
  eye[0] = eye[1] = eye[2] = 0.0f;
  eye[3] = 1.0f;
  const ZwCamera* camera = SFX_GetMainCamera();
  if (camera == nullptr) camera = clues.pCamera;
  if (camera != nullptr) SFX_RenderCtx_GetWorldPosition(camera, eye);
}

inline void SetBuilderBlend(IM::PBuilder& builder, int blend) {
  builder.SetBlend(blend >= 0 && blend <= 3 ? static_cast<IM::PBuilder::Blend>(blend) : IM::PBuilder::kAlphaBlend);
}

inline void SetBuilderIdentity(IM::PBuilderPCT& builder) {
  float m[4][4];
  Mat44Identity(m);
  SetBuilderWorldMatrix(builder, m);
}

}  // namespace TULM::Fulgor

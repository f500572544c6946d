#pragma once
// World placements for the primitive builder: the builder itself loads the
// placement times the camera's view in the chip's eye space.
#include "effects/gx/pbuilder.h"

namespace TULM::Fulgor {

inline void SetBuilderWorldMatrix(IM::PBuilderPCT& builder, const float (&m)[4][4]) { builder.SetMatrix(m); }

}  // namespace TULM::Fulgor

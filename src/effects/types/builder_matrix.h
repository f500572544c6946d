#pragma once
// World placements for the primitive builder. The builder loads the
// placement times the camera's view as the chip's position matrix, while
// the chip's eye space has x and z turned the other way round from the
// camera's view (the driver's transform set-up turns them too); the turn is
// folded into the placement through the view's inverse, so that quads
// placed in the world land in front of the eye.
#include "effects/glue/game_glue.h"
#include "effects/gx/pbuilder.h"
#include "effects/gx/render_glue.h"

namespace TULM::Fulgor {

inline void SetBuilderWorldMatrix(IM::PBuilderPCT& builder, const float (&m)[4][4]) {
  // turn = view x diag(-1, 1, -1) x view inverse; placement = m x turn.
  float turned[4][4];
  Mat44Copy(turned, clues.matView);
  for (auto& row : turned) {
    row[0] = -row[0];
    row[2] = -row[2];
  }
  float turn[4][4], placed[4][4];
  Mat44Mul(turn, turned, clues.matInvView);
  Mat44Mul(placed, m, turn);
  builder.SetMatrix(placed);
}

}  // namespace TULM::Fulgor

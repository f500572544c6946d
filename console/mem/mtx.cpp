// The matrix helpers.
#include "console/mtx.h"

// Writes a 3x4 identity and an orthographic projection into matrices the caller owns.
void PSMTXIdentity(Mtx m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

// Maps x and y to -1..1 and z from -n..-f to -1..0; opposite bounds must differ.
void C_MTXOrtho(Mtx44 m, float t, float b, float l, float r, float n, float f) {
  const float w = 1.0f / (r - l), h = 1.0f / (t - b), d = 1.0f / (f - n);
  const float rows[4][4] = {
      {2.0f * w, 0.0f, 0.0f, -(r + l) * w},
      {0.0f, 2.0f * h, 0.0f, -(t + b) * h},
      {0.0f, 0.0f, -d, -f * d},
      {0.0f, 0.0f, 0.0f, 1.0f},
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = rows[i][j];
}

#pragma once
// Small matrix and vector helpers of the effect types, on row-vector
// 4 x 4 float matrices (rows x, y, z, position).
#include <cmath>

#include "effects/core/vec3.h"

namespace TULM::Fulgor::WorldMath {

inline constexpr float kDegToRad = 0.0174532925f;
inline constexpr float kTwoPi = 6.28318531f;
inline constexpr float kInvisible = 0.00787402f;  // 1/127

// p (w 1) times m.
inline void TransformPoint(const float (&m)[4][4], const float* p, float* out) {
  float r[3];
  for (int c = 0; c < 3; ++c) r[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
  for (int c = 0; c < 3; ++c) out[c] = r[c];
}

// The rotation rows of yaw about y, then pitch about x, then roll about z
// (radians); the position row is left alone.
inline void EulerRows(float yaw, float pitch, float roll, float (&m)[4][4]) {
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const float cr = std::cos(roll), sr = std::sin(roll);
  const float Rz[3][3] = {{cr, sr, 0.0f}, {-sr, cr, 0.0f}, {0.0f, 0.0f, 1.0f}};
  const float Rx[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, cp, sp}, {0.0f, -sp, cp}};
  const float Ry[3][3] = {{cy, 0.0f, -sy}, {0.0f, 1.0f, 0.0f}, {sy, 0.0f, cy}};
  float t[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[r][c] = Rz[r][0] * Rx[0][c] + Rz[r][1] * Rx[1][c] + Rz[r][2] * Rx[2][c];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = t[r][0] * Ry[0][c] + t[r][1] * Ry[1][c] + t[r][2] * Ry[2][c];
  m[0][3] = m[1][3] = m[2][3] = 0.0f;
}

inline float Frac(float x) { return x - std::floor(x); }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace TULM::Fulgor::WorldMath

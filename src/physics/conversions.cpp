/*
 * Copies vectors, rotations and transforms between the engine's types and the kit's, one component
 * at a time. The fourth component has no counterpart in ZwV3d, so it is dropped on the way out and
 * written explicitly on the way in: 0 for rotation columns, 1 for positions.
 */
#include "physics/conversions.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/quaternion.h"

namespace TULM::Havok {

void ZwMatrix_hkRotation_Copy33_Normalize(const ZwMatrixTag& matrix, hkRotation& rotation) {
  hkVector4& right = rotation.getColumn(0);
  hkVector4& up = rotation.getColumn(1);
  right.set(matrix.right.x, matrix.right.y, matrix.right.z, 0.0f);
  up.set(matrix.up.x, matrix.up.y, matrix.up.z, 0.0f);
  right.normalize3();
  up.normalize3();
  // Built from the two columns already normalized above, so this must come after them.
  rotation.getColumn(2).setCross(right, up);
  rotation.getColumn(2).m_w = 0.0f;
}

void hkTransform_ZwMatrix_Copy44(const hkTransform& transform, ZwMatrixTag& matrix) {
  ZwV3d* rows[3] = {&matrix.right, &matrix.up, &matrix.at};
  for (int i = 0; i < 3; ++i) {
    const hkVector4& column = transform.getRotation().getColumn(i);
    rows[i]->x = column.m_x;
    rows[i]->y = column.m_y;
    rows[i]->z = column.m_z;
  }
  const hkVector4& t = transform.getTranslation();
  matrix.pos.x = t.m_x;
  matrix.pos.y = t.m_y;
  matrix.pos.z = t.m_z;
  // Runs last because it works from the finished rows and position.
  ZwMatrixUpdate(&matrix);
}

void hkVector4_ZwV3d_Copy3(const hkVector4& from, ZwV3d& to) {
  to.x = from.m_x;
  to.y = from.m_y;
  to.z = from.m_z;
}

void hkReal4_ZwV3d_Copy3(const float (&from)[4], ZwV3d& to) {
  to.x = from[0];
  to.y = from[1];
  to.z = from[2];
}

void ZwV3d_hkVector4_Copy3W1(const ZwV3d& from, hkVector4& to) { to.set(from.x, from.y, from.z, 1.0f); }

void hkVector4_vec4flt_Copy3W1(const hkVector4& from, float (&to)[4]) {
  to[0] = from.m_x;
  to[1] = from.m_y;
  to[2] = from.m_z;
  to[3] = 1.0f;
}

void hkQuaternion_Quat_Copy4(const hkQuaternion& from, float* to) {
  float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const hkVector4& q = from.m_vec;
  // The clamp keeps a w that rounding pushed past 1 from making acos return NaN.
  const float angle = 2.0f * std::acos(std::clamp(q.m_w, -1.0f, 1.0f));
  const float length = std::sqrt(q.m_x * q.m_x + q.m_y * q.m_y + q.m_z * q.m_z);
  if (angle > 0.001f && length > 0.0f) {
    // Turns the vector part into axis times angle. For 90 degrees about z, w and z are 0.7071, the
    // angle is 1.5708, the scale 2.2214, and v[2] becomes 1.5708.
    const float scale = angle / length;
    v[0] = q.m_x * scale;
    v[1] = q.m_y * scale;
    v[2] = q.m_z * scale;
  }
  Quat_BuildFromVector4(v, to);
}

}  // namespace TULM::Havok

#include "physics/conversions.h"

namespace TULM::Havok {

void ZwMatrix_hkRotation_Copy33_Normalize(const ZwMatrixTag& matrix, hkRotation& rotation) {
  hkVector4& right = rotation.getColumn(0);
  hkVector4& up = rotation.getColumn(1);
  right.set(matrix.right.x, matrix.right.y, matrix.right.z, 0.0f);
  up.set(matrix.up.x, matrix.up.y, matrix.up.z, 0.0f);
  right.normalize3();
  up.normalize3();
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
  ZwMatrixUpdate(&matrix);
}

}  // namespace TULM::Havok

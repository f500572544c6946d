#pragma once
// Conversions between the engine's matrices and the kit's rotations and transforms.
#include "engine/core/matrix.h"
#include "physkit/math.h"

namespace TULM::Havok {

// Columns 0 and 1 from the matrix's right and up vectors, each scaled to
// unit length (scale removed); column 2 = column 0 x column 1. The matrix's
// own at vector is not read.
void ZwMatrix_hkRotation_Copy33_Normalize(const ZwMatrixTag& matrix, hkRotation& rotation);
// The transform's rotation columns and translation into right, up, at and
// position, then the matrix's flags are brought up to date.
void hkTransform_ZwMatrix_Copy44(const hkTransform& transform, ZwMatrixTag& matrix);

}  // namespace TULM::Havok

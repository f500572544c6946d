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

// Vector copies between the engine's and the kit's forms.
void hkVector4_ZwV3d_Copy3(const hkVector4& from, ZwV3d& to);
void hkReal4_ZwV3d_Copy3(const float (&from)[4], ZwV3d& to);
void ZwV3d_hkVector4_Copy3W1(const ZwV3d& from, hkVector4& to);
void hkVector4_vec4flt_Copy3W1(const hkVector4& from, float (&to)[4]);
// The engine quaternion of a kit quaternion, through its rotation vector
// (axis times angle); an angle of 0.001 or less gives the identity.
void hkQuaternion_Quat_Copy4(const hkQuaternion& from, float* to);

}  // namespace TULM::Havok

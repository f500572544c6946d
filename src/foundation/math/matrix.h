#pragma once
// 4 x 4 float matrices, row-major: row 0 is the x (right) axis, row 1 the y
// (up) axis, row 2 the z (at) axis, row 3 the translation. Vectors are rows and
// are transformed as v·M. Suffixes say what a function touches: `44` the whole
// matrix, `34` rows 0 to 2 with all four columns (row 3 left as it was), `33`
// the upper-left 3 x 3 block.
//
// Rotation rows for yaw y (about y), pitch p (about x) and roll r (about z):
//   row 0: (cr·cy + sr·sp·sy, sr·cp, sr·sp·cy - cr·sy)
//   row 1: (sp·cr·sy - sr·cy, cr·cp, sr·sy + sp·cr·cy)
//   row 2: (cp·sy, -sp, cp·cy)

void mat44flt_Copy44(const float src[4][4], float dest[4][4]);
void mat44flt_Copy34(const float src[4][4], float dest[4][4]);
void mat44flt_Identify44(float m[4][4]);
// Rows 0 to 2 of the identity; row 3 untouched.
void mat44flt_Identify34(float m[4][4]);

// Transposes the upper 3 x 3; dest's fourth column and row 3 are untouched and
// dest may be src.
void mat44flt_Transpose33(const float src[4][4], float dest[4][4]);
// Full transpose; dest must not be src.
void mat44flt_Transpose44(const float src[4][4], float dest[4][4]);

// dest = A·B (A applied first); dest may be A or B.
void mat44flt_MultiplySafe44(const float A[4][4], const float B[4][4], float dest[4][4]);
// Rows 0 to 2 of dest = rows of A through B's 3 x 3, fourth column 0; row 3 of
// dest untouched; dest may be A or B.
void mat44flt_MultiplySafe34(const float A[4][4], const float B[4][4], float dest[4][4]);

// Inverse of a rigid transform (orthonormal rotation plus translation); invA
// may be A.
void mat44flt_InvertNormalized44(const float A[4][4], float invA[4][4]);
// Inverse of a transform whose first three rows are orthogonal with lengths
// 1/oneOverScale[r]; invA may be A.
void mat44flt_InvertScaled44(const float A[4][4], float invA[4][4], const float* oneOverScale);
// Gauss-Jordan elimination with full pivoting: a becomes its inverse and b the
// solution of a·x = b. Returns 0, -1 (a pivot used twice) or -2 (singular);
// on failure a and b are left part way through.
int mat44flt_gaussj(float a[4][4], float b[4][4]);
// General inverse through mat44flt_gaussj; a singular A leaves invA partly
// eliminated and is not reported.
void mat44flt_Invert44(const float A[4][4], float invA[4][4]);

// Rows 0 to 2 = the rotation of the three angles, fourth column 0; row 3 untouched.
void mat44flt_EulerAngles34(float yaw, float pitch, float roll, float dest[4][4]);
// Rotation about one axis (0 x, 1 y, anything else z) on rows 0 to 2.
void mat44flt_PrimaryAxisRotationMatrix34(float angle, int axis, float dest[4][4]);
// Yaw, pitch and roll of the upper 3 x 3; any output pointer may be null.
void mat44flt_ExtractEulerAngles33(const float M[4][4], float* yawOut, float* pitchOut, float* rollOut);
// A frame looking along direction (not normalised) with up as the up hint:
// row 0 = normalised up × direction, row 1 = direction × row 0, row 2 =
// direction, all with w 0; row 3 untouched.
void mat44flt_BuildDirectionalTransform34(const float* direction, const float* up, float dest[4][4]);

// out = v·M over four components; out may be v.
void vec4flt_mat44fltMultiply44(const float M[4][4], const float* v, float* out);
// out.xyz = v.xyz·(upper 3 x 3 of M); out.w untouched; out may be v.
void vec4flt_mat44fltMultiply33(const float M[4][4], const float* v, float* out);
// The same over count consecutive four-float vectors (the 33 form leaves each
// w); out may be in. A count below 1 processes nothing.
void vec4flt_mat44fltMultiplyList44(const float M[4][4], const float in[][4], float out[][4], int count);
void vec4flt_mat44fltMultiplyList33(const float M[4][4], const float in[][4], float out[][4], int count);

// Row r of dest = scale[r]·row r of A, all four columns, rows 0 to 3 (44) or
// 0 to 2 (34).
void vec4flt_ScaleMat44(const float* scale, const float A[4][4], float dest[4][4]);
void vec4flt_ScaleMat34(const float* scale, const float A[4][4], float dest[4][4]);

/*
 * Builds, combines, inverts and takes apart row-major 4 x 4 transforms that act on row vectors.
 * Products push each row of the left matrix through the right one with the
 * vec4flt_mat44fltMultiply routines. The two quick inverses combine a 3 x 3 transpose with one
 * such multiplication for the translation, while the general inverse runs an in-place elimination.
 * No state is kept between calls; where a destination may also be a source, the inputs are saved
 * in locals before they are overwritten.
 */
#include "foundation/math/matrix.h"

#include <cmath>

#include "foundation/math/vector.h"

namespace {

// ±π/2 as the float the angle extraction answers with.
constexpr float kHalfPi = 1.5707964f;

// A NaN fails both comparisons and comes back unchanged.
float ClampUnit(float v) {
  if (v < -1.0f) return -1.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

float Atan2f(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// Sine and cosine with the exact-zero shortcut of the Euler builders.
void SinCosOrZero(float angle, float* s, float* c) {
  // An unrotated axis gets exactly 0 and 1, so three zero angles give the identity rows with no
  // rounding.
  if (angle == 0.0f) {
    *s = 0.0f;
    *c = 1.0f;
  } else {
    float_SinCos(angle, s, c);
  }
}

void SwapRows(float m[4][4], int r0, int r1) { vec4flt_Swap4(m[r0], m[r1]); }

}  // namespace

void mat44flt_Copy44(const float src[4][4], float dest[4][4]) {
  for (int r = 0; r < 4; ++r) vec4flt_Copy4(src[r], dest[r]);
}

void mat44flt_Copy34(const float src[4][4], float dest[4][4]) {
  for (int r = 0; r < 3; ++r) vec4flt_Copy4(src[r], dest[r]);
}

void mat44flt_Identify44(float m[4][4]) {
  mat44flt_Identify34(m);
  vec4flt_ZeroW1(m[3]);
}

void mat44flt_Identify34(float m[4][4]) {
  vec4flt_Set4(1.0f, 0.0f, 0.0f, 0.0f, m[0]);
  vec4flt_Set4(0.0f, 1.0f, 0.0f, 0.0f, m[1]);
  vec4flt_Set4(0.0f, 0.0f, 1.0f, 0.0f, m[2]);
}

void mat44flt_Transpose33(const float src[4][4], float dest[4][4]) {
  // Going through t allows dest to be src, which mat44flt_InvertScaled44 relies on.
  float t[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[c][r] = src[r][c];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) dest[r][c] = t[r][c];
}

void mat44flt_Transpose44(const float src[4][4], float dest[4][4]) {
  // Writing straight into dest is why it must not be src: in place, [1][0] would be overwritten by
  // [0][1] before row 1 is read.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) dest[c][r] = src[r][c];
}

void mat44flt_MultiplySafe44(const float A[4][4], const float B[4][4], float dest[4][4]) {
  float t[4][4];
  for (int r = 0; r < 4; ++r) vec4flt_mat44fltMultiply44(B, A[r], t[r]);
  mat44flt_Copy44(t, dest);
}

void mat44flt_MultiplySafe34(const float A[4][4], const float B[4][4], float dest[4][4]) {
  float t[3][4];
  for (int r = 0; r < 3; ++r) {
    vec4flt_mat44fltMultiply33(B, A[r], t[r]);
    // The 3 x 3 multiply writes three floats only; without this the copy below would read an unset
    // fourth one.
    t[r][3] = 0.0f;
  }
  for (int r = 0; r < 3; ++r) vec4flt_Copy4(t[r], dest[r]);
}

void mat44flt_InvertNormalized44(const float A[4][4], float invA[4][4]) {
  float t[4];
  // Saved first because invA may be A and row 3 is rewritten below. The transpose undoes the
  // rotation, and the new translation is the old one through the transpose, negated. With a 90
  // degree yaw and translation (5, 0, 0), row 0 of the transpose is (0, 0, 1), so row 3 becomes
  // (0, 0, -5).
  vec4flt_Copy4(A[3], t);
  invA[0][3] = 0.0f;
  invA[1][3] = 0.0f;
  invA[2][3] = 0.0f;
  invA[3][3] = 1.0f;
  mat44flt_Transpose33(A, invA);
  vec4flt_mat44fltMultiply33(invA, t, invA[3]);
  vec4flt_Negate3(invA[3], invA[3]);
}

void mat44flt_InvertScaled44(const float A[4][4], float invA[4][4], const float* oneOverScale) {
  float t[4];
  vec4flt_Copy4(A[3], t);
  float k[4];
  // The factor is squared because the rows still carry their length: a row of length 2 comes with
  // 0.5, is scaled by 0.25 to length 0.5, and as a column of the result then cancels the original
  // 2.
  vec4flt_Multiply4(oneOverScale, oneOverScale, k);
  k[3] = 0.0f;
  vec4flt_ScaleMat34(k, A, invA);
  mat44flt_Transpose33(invA, invA);
  vec4flt_mat44fltMultiply33(invA, t, invA[3]);
  vec4flt_Negate3(invA[3], invA[3]);
  invA[3][3] = 1.0f;
}

int mat44flt_gaussj(float a[4][4], float b[4][4]) {
  // ipiv counts how often each column has been the pivot; indxr and indxc record where each pivot
  // was found and where it was moved, for the column exchanges at the end.
  int ipiv[4] = {0, 0, 0, 0};
  int indxr[4] = {0, 0, 0, 0};
  int indxc[4] = {0, 0, 0, 0};
  int irow = 0;
  int icol = 0;
  for (int i = 0; i < 4; ++i) {
    // Full pivoting: the largest unused element; among equal magnitudes the
    // last one in row-major order wins.
    float big = 0.0f;
    for (int j = 0; j < 4; ++j) {
      if (ipiv[j] == 1) continue;
      for (int k = 0; k < 4; ++k) {
        if (ipiv[k] == 0) {
          const float m = std::fabs(a[j][k]);
          // Because big starts at 0 and the test is >=, an all-zero remainder still selects an
          // element and ends in -2. If the candidates are all NaN, the previous irow and icol stay
          // in force, and a column counted twice gives -1 on a following pass.
          if (m >= big) {
            big = m;
            irow = j;
            icol = k;
          }
        } else if (ipiv[k] > 1) {
          return -1;
        }
      }
    }
    ++ipiv[icol];
    // Put the pivot on the diagonal; the column order is restored at the end.
    if (irow != icol) {
      SwapRows(a, irow, icol);
      SwapRows(b, irow, icol);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (a[icol][icol] == 0.0f) return -2;
    const float pivinv = 1.0f / a[icol][icol];
    // The inverse grows inside a: the pivot column would turn into a unit column, so its slots
    // hold inverse elements instead. A pivot of 4 is set to 1, then scaled by 0.25, leaving 0.25.
    a[icol][icol] = 1.0f;
    for (int l = 0; l < 4; ++l) a[icol][l] *= pivinv;
    for (int l = 0; l < 4; ++l) b[icol][l] *= pivinv;
    for (int ll = 0; ll < 4; ++ll) {
      if (ll == icol) continue;
      // d must be read before its slot is cleared; the subtraction then leaves -d times the
      // reciprocal pivot there.
      const float d = a[ll][icol];
      a[ll][icol] = 0.0f;
      for (int l = 0; l < 4; ++l) a[ll][l] -= d * a[icol][l];
      for (int l = 0; l < 4; ++l) b[ll][l] -= d * b[icol][l];
    }
  }
  // Row exchanges made on the way in appear as column exchanges in the inverse, so they are undone
  // last first. The solution in b needs no such step.
  for (int l = 3; l >= 0; --l) {
    if (indxr[l] == indxc[l]) continue;
    for (int k = 0; k < 4; ++k) {
      const float t = a[k][indxr[l]];
      a[k][indxr[l]] = a[k][indxc[l]];
      a[k][indxc[l]] = t;
    }
  }
  return 0;
}

void mat44flt_Invert44(const float A[4][4], float invA[4][4]) {
  mat44flt_Copy44(A, invA);
  float b[4][4];
  // b only satisfies the elimination's need for a right-hand side; the result used is the inverse
  // left in invA.
  mat44flt_Identify44(b);
  (void)mat44flt_gaussj(invA, b);
}

void mat44flt_EulerAngles34(float yaw, float pitch, float roll, float dest[4][4]) {
  float sy, cy, sp, cp, sr, cr;
  SinCosOrZero(yaw, &sy, &cy);
  SinCosOrZero(pitch, &sp, &cp);
  SinCosOrZero(roll, &sr, &cr);
  // The product of roll about z, then pitch about x, then yaw about y, multiplied out.
  // mat44flt_ExtractEulerAngles33 reads its angles from these same elements, so the two must
  // change together.
  vec4flt_Set4(cr * cy + sr * sp * sy, sr * cp, sr * sp * cy - cr * sy, 0.0f, dest[0]);
  vec4flt_Set4(sp * cr * sy - sr * cy, cr * cp, sr * sy + sp * cr * cy, 0.0f, dest[1]);
  vec4flt_Set4(cp * sy, -sp, cp * cy, 0.0f, dest[2]);
}

void mat44flt_PrimaryAxisRotationMatrix34(float angle, int axis, float dest[4][4]) {
  mat44flt_Identify34(dest);
  float s, c;
  float_SinCos(angle, &s, &c);
  // A positive quarter turn takes y to z, z to x or x to y for axes 0, 1 and 2, which is why the
  // minus sign sits in the upper row for axis 1.
  if (axis == 0) {
    dest[1][1] = c;
    dest[1][2] = s;
    dest[2][1] = -s;
    dest[2][2] = c;
  } else if (axis == 1) {
    dest[0][0] = c;
    dest[0][2] = -s;
    dest[2][0] = s;
    dest[2][2] = c;
  } else {
    dest[0][0] = c;
    dest[0][1] = s;
    dest[1][0] = -s;
    dest[1][1] = c;
  }
}

void mat44flt_ExtractEulerAngles33(const float M[4][4], float* yawOut, float* pitchOut, float* rollOut) {
  float yaw, pitch, roll;
  // The sign tests take the cosine of the pitch in double, so a pitch of ±π/2
  // keeps a non-negative cosine.
  double cosPitch = 0.0;
  auto pitchFromRow2 = [&]() {
    // Rounding can push the element slightly past 1, where asin would give NaN.
    const double p = -std::asin(static_cast<double>(ClampUnit(M[2][1])));
    cosPitch = std::cos(p);
    return static_cast<float>(p);
  };
  // Replaces atan2 where its second argument is zero. It reads cosPitch, so pitchFromRow2 has to
  // run first.
  auto signedHalfPi = [&](float v) { return v * cosPitch > 0.0 ? kHalfPi : -kHalfPi; };
  if (M[2][2] != 0.0f) {
    // Row 2 holds cp·sy and cp·cy, so the shared factor cp drops out of the ratio.
    yaw = Atan2f(M[2][0], M[2][2]);
    pitch = pitchFromRow2();
    if (M[1][1] != 0.0f)
      roll = Atan2f(M[0][1], M[1][1]);
    else if (M[0][1] == 0.0f)
      roll = 0.0f;
    else
      roll = signedHalfPi(M[0][1]);
  } else if (M[2][0] == 0.0f) {
    // Pitch at ±90 degrees: yaw and roll turn about the same axis; all of it
    // goes to yaw.
    pitch = M[2][1] > 0.0f ? -kHalfPi : kHalfPi;
    // Only the combined turn can be recovered here: pitch 90, yaw 50 and roll 20 degrees come back
    // as yaw 30 and roll 0.
    roll = 0.0f;
    if (M[0][0] != 0.0f)
      yaw = -Atan2f(M[0][2], M[0][0]);
    else
      yaw = M[0][2] > 0.0f ? -kHalfPi : kHalfPi;
  } else {
    pitch = pitchFromRow2();
    yaw = signedHalfPi(M[2][0]);
    if (M[1][1] != 0.0f)
      roll = Atan2f(M[0][1], M[1][1]);
    else
      roll = signedHalfPi(M[0][1]);
  }
  if (yawOut) *yawOut = yaw;
  if (pitchOut) *pitchOut = pitch;
  if (rollOut) *rollOut = roll;
}

void mat44flt_BuildDirectionalTransform34(const float* direction, const float* up, float dest[4][4]) {
  float right[4], upAxis[4], at[4];
  // up must not be parallel to direction, or the cross product is zero and gives no right axis.
  // Row 1 takes the length of direction, so the frame is orthonormal only for a unit direction.
  vec4flt_CrossProduct3W0(up, direction, right);
  vec4flt_Normalize3(right, right);
  vec4flt_CrossProduct3W0(direction, right, upAxis);
  vec3flt_Vec4FromVec3(direction, at);
  vec4flt_Copy4(right, dest[0]);
  vec4flt_Copy4(upAxis, dest[1]);
  vec4flt_Copy4(at, dest[2]);
}

void vec4flt_mat44fltMultiply44(const float M[4][4], const float* v, float* out) {
  // r is complete before out is written, so out may be v or even a row of M.
  const float x = v[0], y = v[1], z = v[2], w = v[3];
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = x * M[0][j] + y * M[1][j] + z * M[2][j] + w * M[3][j];
  vec4flt_Copy4(r, out);
}

void vec4flt_mat44fltMultiply33(const float M[4][4], const float* v, float* out) {
  const float x = v[0], y = v[1], z = v[2];
  float r[3];
  for (int j = 0; j < 3; ++j) r[j] = x * M[0][j] + y * M[1][j] + z * M[2][j];
  vec4flt_Copy3(r, out);
}

void vec4flt_mat44fltMultiplyList44(const float M[4][4], const float in[][4], float out[][4], int count) {
  float m[4][4];
  // The copy keeps the matrix constant should out overlap M.
  mat44flt_Copy44(M, m);
  for (int n = 0; n < count; ++n) {
    const float x = in[n][0], y = in[n][1], z = in[n][2], w = in[n][3];
    for (int j = 0; j < 4; ++j) out[n][j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + w * m[3][j];
  }
}

void vec4flt_mat44fltMultiplyList33(const float M[4][4], const float in[][4], float out[][4], int count) {
  float m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = M[r][c];
  for (int n = 0; n < count; ++n) {
    const float x = in[n][0], y = in[n][1], z = in[n][2];
    for (int j = 0; j < 3; ++j) out[n][j] = x * m[0][j] + y * m[1][j] + z * m[2][j];
  }
}

void vec4flt_ScaleMat44(const float* scale, const float A[4][4], float dest[4][4]) {
  for (int r = 0; r < 4; ++r) vec4flt_Scale4(scale[r], A[r], dest[r]);
}

void vec4flt_ScaleMat34(const float* scale, const float A[4][4], float dest[4][4]) {
  for (int r = 0; r < 3; ++r) vec4flt_Scale4(scale[r], A[r], dest[r]);
}

/*
 * Splits a root bone's transform into the part that moves the character and the part left on the
 * skeleton, then turns two such parts into one step. ChrCntl_GameMovement_Extract comes first: it
 * fills trg and edits src in place. Two extracted samples then go to ChrCntl_GameMovement_Apply,
 * which gives their difference in the current sample's orientation. Nothing is kept between calls.
 */
#include "animation/game_movement.h"

#include "foundation/math/quaternion.h"

namespace {

void SetIdentityRotation(float* q) { Quat_Set(0.0f, 0.0f, 0.0f, 1.0f, q); }

}  // namespace

ChrCntl_Transform* ChrCntl_GameMovement_Extract(ChrCntl_Transform* trg, ChrCntl_Transform* src,
                                                const ChrCntl_Transform* init, int flags) {
  // Offsets of the axes taken relative to the first frame.
  float initialT[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  bool anyT = false;
  for (int axis = 0; axis < 3; ++axis) {
    if ((flags & (kChrCntlGM_RelTransX << axis)) == 0) continue;
    initialT[axis] = init->translation[axis];
    anyT = true;
  }
  float initialR[4];
  SetIdentityRotation(initialR);
  bool anyR = false;
  // A unit quaternion with w of exactly 1 is no rotation, so there is nothing to take off and the
  // Euler round trip is skipped.
  if (init->rotation[3] != 1.0f &&
      (flags & (kChrCntlGM_RelPitch | kChrCntlGM_RelYaw | kChrCntlGM_RelRoll)) != 0) {
    float yaw, pitch, roll;
    Quat_ExtractEulerAngles(init->rotation, &yaw, &pitch, &roll);
    Quat_BuildFromEulerAnglesRPY((flags & kChrCntlGM_RelYaw) != 0 ? yaw : 0.0f,
                                 (flags & kChrCntlGM_RelPitch) != 0 ? pitch : 0.0f,
                                 (flags & kChrCntlGM_RelRoll) != 0 ? roll : 0.0f, initialR);
    anyR = true;
  }
  if (anyR) {
    float inverse[4];
    Quat_Invert(initialR, inverse);
    Quat_Multiply(inverse, src->rotation, src->rotation);
    // The offset must also be turned into the axes of the first frame; its w is 0 because it is a
    // difference, not a point.
    if (anyT) {
      const float d[4] = {src->translation[0] - initialT[0], src->translation[1] - initialT[1],
                          src->translation[2] - initialT[2], 0.0f};
      Quat_RotateVector4(inverse, d, src->translation);
      src->translation[3] = 1.0f;
    }
  } else if (anyT) {
    for (int axis = 0; axis < 3; ++axis) src->translation[axis] -= initialT[axis];
    src->translation[3] = 1.0f;
  }

  constexpr int kAllRotation = kChrCntlGM_Pitch | kChrCntlGM_Yaw | kChrCntlGM_Roll;
  const int rotation = flags & kAllRotation;
  // With the full set the quaternion is copied whole, without the rounding of an Euler round trip.
  if (rotation == kAllRotation) {
    for (int i = 0; i < 4; ++i) trg->rotation[i] = src->rotation[i];
    SetIdentityRotation(src->rotation);
  } else if (rotation == 0) {
    // No rotation axis moves the character: neither side keeps a rotation.
    SetIdentityRotation(trg->rotation);
    SetIdentityRotation(src->rotation);
  } else {
    float yaw, pitch, roll;
    Quat_ExtractEulerAngles(src->rotation, &yaw, &pitch, &roll);
    const bool y = (flags & kChrCntlGM_Yaw) != 0, p = (flags & kChrCntlGM_Pitch) != 0,
               r = (flags & kChrCntlGM_Roll) != 0;
    // Each angle goes to exactly one side: with only kChrCntlGM_Yaw set, trg is built from (yaw,
    // 0, 0) and src from (0, pitch, roll).
    Quat_BuildFromEulerAnglesRPY(y ? yaw : 0.0f, p ? pitch : 0.0f, r ? roll : 0.0f, trg->rotation);
    Quat_BuildFromEulerAnglesRPY(y ? 0.0f : yaw, p ? 0.0f : pitch, r ? 0.0f : roll, src->rotation);
  }

  for (int axis = 0; axis < 3; ++axis) {
    if ((flags & (kChrCntlGM_TransX << axis)) == 0) continue;
    trg->translation[axis] = src->translation[axis];
    src->translation[axis] = 0.0f;
  }
  return trg;
}

ChrCntl_Transform* ChrCntl_GameMovement_Apply(ChrCntl_Transform* trg, const ChrCntl_Transform* curr,
                                              const ChrCntl_Transform* prev, const ChrCntl_Transform* first,
                                              bool started) {
  // Results are built in locals and trg is written last, so trg may be the same object as curr,
  // prev or first.
  float inverse[4], rotation[4];
  Quat_Invert(prev->rotation, inverse);
  Quat_Multiply(inverse, curr->rotation, rotation);
  float t[4] = {curr->translation[0] - prev->translation[0], curr->translation[1] - prev->translation[1],
                curr->translation[2] - prev->translation[2], 0.0f};
  // With no rotation, prev x = 10 and curr x = 13 give a step of 3; if started with first x = 2,
  // the step is 5.
  if (started) {
    Quat_Multiply(first->rotation, rotation, rotation);
    for (int i = 0; i < 3; ++i) t[i] += first->translation[i];
  }
  float back[4];
  Quat_Invert(curr->rotation, back);
  for (int i = 0; i < 4; ++i) trg->rotation[i] = rotation[i];
  Quat_RotateVector4(back, t, trg->translation);
  trg->translation[3] = 1.0f;
  return trg;
}

void ChrCntl_GameMovement_ScaleTranslation(ChrCntl_Transform* t, float x, float y, float z) {
  t->translation[0] *= x;
  t->translation[1] *= y;
  t->translation[2] *= z;
}

void ChrCntl_GameMovement_SetFromFrame(ChrCntl_Transform& trg, const ChrCntl_AnimFrame& frame) {
  trg = frame.gameMovement;
}

#pragma once
// Root motion: the movement of a motion's root-motion bone on selected axes,
// split off the bone and reported as the step since the previous sample in
// the character's current orientation, so that the game moves the character
// while the skeleton stays in place on those axes.
#include <cstdint>

#include "animation/anim_frame.h"

// gameMovementFlags bits: which axes move the character, and which are
// taken relative to the motion's first frame.
enum : std::int32_t {
  kChrCntlGM_TransX = 0x1,
  kChrCntlGM_TransY = 0x2,
  kChrCntlGM_TransZ = 0x4,
  kChrCntlGM_Pitch = 0x8,
  kChrCntlGM_Yaw = 0x10,
  kChrCntlGM_Roll = 0x20,
  kChrCntlGM_RelTransX = 0x200,
  kChrCntlGM_RelTransY = 0x400,
  kChrCntlGM_RelTransZ = 0x800,
  kChrCntlGM_RelPitch = 0x1000,
  kChrCntlGM_RelYaw = 0x2000,
  kChrCntlGM_RelRoll = 0x4000,
};

// Moves the selected root motion of src (relative to init, the bone at
// frame 0) into trg; src keeps the remainder. Axes not selected keep what
// trg held.
ChrCntl_Transform* ChrCntl_GameMovement_Extract(ChrCntl_Transform* trg, ChrCntl_Transform* src,
                                                const ChrCntl_Transform* init, int flags);
// The step from prev to curr (both relative to frame 0) in curr's frame;
// with started, first's offset is reported as well.
ChrCntl_Transform* ChrCntl_GameMovement_Apply(ChrCntl_Transform* trg, const ChrCntl_Transform* curr,
                                              const ChrCntl_Transform* prev, const ChrCntl_Transform* first,
                                              bool started);
void ChrCntl_GameMovement_ScaleTranslation(ChrCntl_Transform* t, float x, float y, float z);
void ChrCntl_GameMovement_SetFromFrame(ChrCntl_Transform& trg, const ChrCntl_AnimFrame& frame);

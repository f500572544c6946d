// The simplex solver of the character proxy: moves a point with a velocity
// through a set of moving constraint planes for a time, keeping it on the
// free side of every plane it touches.
#pragma once

#include "physkit/math.h"

// One constraint plane: the normal in xyz of m_plane and the distance of
// the moving point from it in w; the plane moves with m_velocity.
struct hkSurfaceConstraintInfo {
  hkVector4 m_plane;
  hkVector4 m_velocity;
  // Tangential speed below m_staticFriction x the normal speed taken away
  // stops the point on the plane; moving up or down along the up vector adds
  // the extra friction of that direction.
  hkReal m_staticFriction = 0.0f;
  hkReal m_extraUpStaticFriction = 0.0f;
  hkReal m_extraDownStaticFriction = 0.0f;
  // The fraction of the tangential speed kept while sliding on the plane.
  hkReal m_dynamicFriction = 1.0f;
  // Where planes cannot all hold, those of the lowest priority give way.
  int m_priority = 0;
};

// What the solver did with each plane: touched (it held the velocity back
// or was reached) and stopped (the point rests on it, relative to it).
struct hkSurfaceConstraintInteraction {
  hkBool m_touched = false;
  hkBool m_stopped = false;
};

struct hkSimplexSolverInput {
  hkVector4 m_position;
  hkVector4 m_velocity;
  hkReal m_deltaTime = 0.0f;
  // The solve returns at the first new plane it reaches once this much time
  // is used; before that it goes on along the plane.
  hkReal m_minDeltaTime = 0.0f;
  hkVector4 m_upVector{0.0f, 1.0f, 0.0f, 0.0f};
  // Plane velocities are clamped to this, per axis.
  hkVector4 m_maxSurfaceVelocity{10.0f, 10.0f, 10.0f, 0.0f};
  const hkSurfaceConstraintInfo* m_constraints = nullptr;
  int m_numConstraints = 0;
};

// m_planeInteractions is the caller's array of m_numConstraints entries.
struct hkSimplexSolverOutput {
  // The displacement from the input position, the velocity the planes let
  // the point keep and the time used.
  hkVector4 m_position;
  hkVector4 m_velocity;
  hkReal m_deltaTime = 0.0f;
  hkSurfaceConstraintInteraction* m_planeInteractions = nullptr;
};

void hkSimplexSolverSolve(const hkSimplexSolverInput& input, hkSimplexSolverOutput& output);

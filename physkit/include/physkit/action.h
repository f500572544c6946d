// Actions: kit objects that the world calls once per step, before the
// bodies' velocities are integrated, to push them (vehicles run their
// simulation step here); an impulse given in the step acts in that step.
#pragma once

#include "physkit/world.h"

class hkAction : public hkReferencedObject {
 public:
  // One world step of stepInfo.m_deltaTime, inside the step: adds and
  // removes asked for here wait for the step's end.
  virtual void applyAction(const hkStepInfo& stepInfo) = 0;

  // The world the action is in, or null.
  hkWorld* getWorld() const { return m_world; }

 private:
  friend class hkWorld;
  hkWorld* m_world = nullptr;
};

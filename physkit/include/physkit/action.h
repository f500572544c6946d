// Actions: kit objects that the world calls once per step, after the bodies
// have moved, to push them (vehicles run their simulation step here).
#pragma once

#include "physkit/world.h"

namespace physkit {
struct ActionBridge;
}

class hkAction : public hkReferencedObject {
 public:
  hkAction();
  ~hkAction() override;

  // One world step of stepInfo.m_deltaTime, inside the step: adds and
  // removes asked for here wait for the step's end.
  virtual void applyAction(const hkStepInfo& stepInfo) = 0;

  // The world the action is in, or null.
  hkWorld* getWorld() const { return m_world; }
  physkit::ActionBridge* getBridge() const { return m_bridge; }

 private:
  friend class hkWorld;
  hkWorld* m_world = nullptr;
  physkit::ActionBridge* m_bridge;
};

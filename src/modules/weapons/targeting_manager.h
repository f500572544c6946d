#pragma once
// The player's targeting manager as the HUD and the actionable search use
// it: where the free-aim cursor points (relative to the camera), how fast
// the targeting reticule spins, and the destructibles registered as
// targets. Its targeting logic comes with the weapons subsystem.
#include <vector>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"

namespace TULM::Modules {

class Destructible;

class TargetingManager : public Singleton<TargetingManager> {
 public:
  TargetingManager() = default;
  ~TargetingManager() override = default;
  static constexpr float ReticuleRotationSpeed = 0.2f;

  // The destructibles that can be targeted; each one once.
  void RegisterDestructible(Destructible* destructible);
  void DeregisterDestructible(const Destructible* destructible);
  // Drops every registered destructible whose target references have ended
  // (and any that is gone).
  void BatchDeregisterDestructibles();
  bool IsDestructibleRegistered(const Destructible* destructible) const;
  std::size_t GetNumDestructibleTargets() const { return m_destructibleTargets.size(); }

  ZwV3d mRelativeFreeAimCursorPosition{0.0f, 0.0f, 0.0f};

 private:
  std::vector<SafePtr<Destructible>> m_destructibleTargets;
};

}  // namespace TULM::Modules

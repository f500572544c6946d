#pragma once
// The player's targeting manager as the HUD, the actionable search and the
// player's machines use it: where the free-aim cursor points (relative to
// the camera), how fast the targeting reticule spins, the per-query
// targeting record and the destructibles registered as targets. Its
// targeting logic comes with the weapons subsystem: until then a query keeps
// the target the record already names.
#include <cstdint>
#include <vector>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Destructible;
class Player;

enum TARGETING_MODE : int {
  TARGETING_MODE_SHOOT_3RDPERSON = 0,
  TARGETING_MODE_HANDTOHAND = 1,
  TARGETING_MODE_VEHICLES = 2,
  TARGETING_MODE_DOORS = 3,
};

// One targeting query: how to look, from where, and what was found.
struct TargetingInfo {
  int m_mode = -1;
  ZwV3d m_eyePosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_eyeFwd{0.0f, 0.0f, 1.0f};
  std::uint32_t m_inputFlags = 0;
  std::uint32_t m_pipIndex = 8;  // 8: no pressure point
  float m_pipOffsetHorizontal = 0.0f, m_pipOffsetVertical = 0.0f;
  float m_pipOffsetHorizontalPrev = 0.0f, m_pipOffsetVerticalPrev = 0.0f;
  std::uint32_t m_pipFlags = 0;
  SafePtr<Framework::Entity> m_pTarget;
  ZwV3d m_targetPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_targetBracketPosition{0.0f, 0.0f, 0.0f};
  std::uint32_t m_outputFlags = 0;
};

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

  // The record's eye frame: the player's position and facing.
  static void FillPositionAndAngles(const Player& player, TargetingInfo& info, bool forPlayer);
  // Runs the record's query; the target it names stays, and its position is
  // written.
  static void Update(TargetingInfo& info);

 private:
  std::vector<SafePtr<Destructible>> m_destructibleTargets;
};

}  // namespace TULM::Modules

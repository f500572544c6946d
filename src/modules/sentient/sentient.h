#pragma once
// Class-wide state of the game's characters that the level services set:
// the handles of the eleven family groups reserved for each level, indexed
// by family type (0 none, 1 Vantorre, 2 Maldessi, 3 Ostarro, 4 Pelizzo,
// 5 Rubecca, 6 Zuzuzav, 7 criminal, 8 innocent, 9 law, 10 worker). The
// characters themselves arrive with their subsystem.
namespace TULM::Modules {

class Sentient {
 public:
  static constexpr int kNumFamilies = 11;
  static inline int m_familyHandles[kNumFamilies] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// The combatant group of each family, indexed as the family groups.
class CombatNPC {
 public:
  static inline int m_combatantHandles[Sentient::kNumFamilies] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace TULM::Modules

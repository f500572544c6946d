#pragma once
// The arrest machine's services to the player's vehicle machine: the
// arrest's money penalty and the teleport to the arrest destination. The
// arrest itself comes with the police's machines; until then each call is
// counted.
namespace TULM::Modules {

class Player;

class ArrestStateMachine {
 public:
  static void ArrestPenalty(Player*) { ++s_numPenalties; }
  static void ArrestTeleportPlayer(Player*) { ++s_numTeleports; }
  static inline int s_numPenalties = 0;
  static inline int s_numTeleports = 0;
};

}  // namespace TULM::Modules

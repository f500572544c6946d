#pragma once
// Module openings and message registrations of the NPC modules, called once
// at start-up or per level. The NPCs arrive later; until then each has
// nothing to open or register.
namespace TULM::Modules {

inline void AICombatEvent_Open() {}
inline void RegisterNPCEvents() {}
inline void RegisterCombatNPCEvents() {}

class CombatKnowledge {
 public:
  static void StartupModule() {}
  static void ShutdownModule() {}
};

}  // namespace TULM::Modules

#pragma once
// Module openings and message registrations of the NPC modules, called once
// at start-up or per level. The combat parts arrive later; until then they
// have nothing to open or register.
namespace TULM::Modules {

inline void AICombatEvent_Open() {}
// Registers the NPC class's messages once (npc.cpp).
void RegisterNPCEvents();
inline void RegisterCombatNPCEvents() {}

class CombatKnowledge {
 public:
  static void StartupModule() {}
  static void ShutdownModule() {}
};

}  // namespace TULM::Modules

#pragma once
// The world graph keeps the city's zones loaded around the player; it runs
// on the system tick. Suspending and resuming have nothing to stop or start
// until the graph arrives.
namespace TULM::Modules {

class WorldGraph {
 public:
  // Unlinks the world graph from the system tick.
  static void Suspend() {}
  // Links it again (priority 0x4000).
  static void Resume() {}
};

}  // namespace TULM::Modules

#pragma once
// The tone manager blends tone and fog beacons into the frame's colour
// grading. For now only its message registration, which has nothing to
// register yet.
namespace TULM::Modules {

class ToneManager {
 public:
  static void RegisterToneManagerMessages() {}
};

}  // namespace TULM::Modules

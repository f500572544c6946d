#pragma once
// Message handler of face creation: it starts the face-creation object for
// the front end and ends it again. Created by the front end when the
// face-creation data is to load; the face-creation screens use it too.
#include "foundation/singleton.h"

namespace TULM::UI {

class PelvanEventHandler : public Singleton<PelvanEventHandler> {
 public:
  PelvanEventHandler() = default;
  ~PelvanEventHandler() override = default;
  PelvanEventHandler(const PelvanEventHandler&) = delete;
  PelvanEventHandler& operator=(const PelvanEventHandler&) = delete;

  // Starts face creation. Without a face-creation object (its data streams
  // come with the face-creation screen) the start counts as ready at once,
  // so the front end never waits for data that cannot arrive.
  void InitializePelvan() { m_bStarted = true; }
  void EndPelvan() { m_bStarted = false; }
  // The face-creation object is ready (its state 4), or started without one.
  bool IsPelvanReady() const;
  // Face creation was ended (or never started).
  bool IsEnded() const;
  // Hands the face configuration to the game (baked when asked); the
  // configuration itself comes with the face-creation screen.
  void SynchPelvanConfiguration(bool) {}

 private:
  bool m_bStarted = false;
};

}  // namespace TULM::UI

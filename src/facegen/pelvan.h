#pragma once
// The face-creation controller. Face creation itself comes later; until then
// no controller is ever created, and callers find none through the singleton.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Pelvan {

// The character handed over when face creation ends (configuration block and
// baked model). Only the controller makes and destroys one.
class PelvanCharacter;

class Pelvan : public Singleton<Pelvan> {
 public:
  // States of Process: 0 idle, 1 ensure the re-instancing service, 2
  // initialise, 3 reset defaults, 4 morph and refresh, 5 unload.
  enum State : std::int32_t {
    STATE_IDLE = 0,
    STATE_START = 1,
    STATE_INITIALISING = 2,
    STATE_RESETTING = 3,
    STATE_MORPHING = 4,
    STATE_UNLOADING = 5,
  };

  Pelvan() = default;

  // One step by state. Without face-creation data each preparing state only
  // moves on, so a caller stepping towards STATE_MORPHING gets there.
  void Process();

  std::int32_t GetState() const { return m_state; }
  void SetState(std::int32_t state) { m_state = state; }

  // Face and apparel edited since the character was last taken.
  bool m_pelvanChanged = false;
  bool m_apparelChanged = false;

  // Gives back a character this controller made (none can exist yet).
  void DestroyPelvanCharacter(PelvanCharacter* character);

 private:
  std::int32_t m_state = STATE_IDLE;
};

}  // namespace TULM::Pelvan

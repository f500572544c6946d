#include "facegen/pelvan.h"

namespace TULM::Pelvan {

void Pelvan::Process() {
  switch (m_state) {
    case STATE_START:
      m_state = STATE_INITIALISING;
      break;
    case STATE_INITIALISING:
      m_state = STATE_RESETTING;
      break;
    case STATE_RESETTING:
      m_state = STATE_MORPHING;
      break;
    default:
      break;
  }
}

void Pelvan::DestroyPelvanCharacter(PelvanCharacter*) {}

}  // namespace TULM::Pelvan

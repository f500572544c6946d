#include "system/ui/pelvan_event_handler.h"

#include "facegen/pelvan.h"

namespace TULM::UI {

bool PelvanEventHandler::IsPelvanReady() const {
  if (const Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr()) return pelvan->GetState() == Pelvan::Pelvan::Ready;
  return m_bStarted;
}

// Ending takes effect at once: the face-creation object's own unloading
// comes with the face-creation screen.
bool PelvanEventHandler::IsEnded() const { return !m_bStarted; }

}  // namespace TULM::UI

#include "system/ui/pelvan_event_handler.h"

#include "facegen/pelvan.h"

namespace TULM::UI {

bool PelvanEventHandler::IsPelvanReady() const {
  if (const Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr()) return pelvan->GetState() == Pelvan::Pelvan::Ready;
  return m_bStarted;
}

}  // namespace TULM::UI

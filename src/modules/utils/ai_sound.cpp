#include "modules/utils/ai_sound.h"

#include "framework/core/base.h"
#include "framework/core/event_handler.h"

namespace TULM::AISound {

void SendAISound(Framework::Base* source, const ZwV3d* origin, std::uint32_t type, std::uint32_t volume,
                 std::uint32_t priority) {
  AISoundData data;
  data.m_source = source;
  if (origin != nullptr) data.m_origin = *origin;
  data.m_type = type;
  data.m_volume = volume;
  data.m_priority = priority;
  // The listeners hold the message's registration; a sound nobody listens for
  // finds it unregistered and goes nowhere.
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, "iMsgAISound");
  PXD::SendMsg(id, &data);
  PXD::CEventHandler::UnRegisterMsg(id);
}

}  // namespace TULM::AISound

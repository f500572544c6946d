#include "modules/utils/ai_sound.h"

#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "modules/utils/ai_sound_effect.h"

namespace TULM::AISound {

void AISound_Open() {
  PXD::CEventHandler::RegisterMsg(iMsgAISound, "iMsgAISound");
  RegisterEffectAISound();
}

void AISoundMovement_Open() { PXD::CEventHandler::RegisterMsg(iMsgAISoundMovement, "iMsgAISoundMovement"); }

void RegisterEffectAISound() {
  if (Fulgor::TEffectType::GetType(TEffectAISound::kTypeCode) == nullptr)
    Fulgor::TEffectType::AddType(&TEffectAISound::s_type);
}

void SendAISound(Framework::Base* source, const ZwV3d* origin, std::uint32_t type, std::uint32_t volume,
                 std::uint32_t priority) {
  AISoundData data;
  data.m_source = source;
  if (origin != nullptr) data.m_origin = *origin;
  data.m_type = type;
  data.m_volume = volume;
  data.m_priority = priority;
  if (!iMsgAISound.IsNull()) {
    PXD::SendMsg(iMsgAISound, &data);
    return;
  }
  // Not opened (a program without the global services): the listeners hold
  // the message's registration, so a sound nobody listens for goes nowhere.
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, "iMsgAISound");
  PXD::SendMsg(id, &data);
  PXD::CEventHandler::UnRegisterMsg(id);
}

}  // namespace TULM::AISound

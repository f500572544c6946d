/*
 * Sends one AI sound when the effect is first simulated with parameters, then marks the effect
 * done. Position and source come from the running sequence; a movement sound goes to the source
 * alone, other types are broadcast, and a positive radius and intensity also raise an area event.
 */
#include "modules/utils/ai_sound_effect.h"

#include "effects/core/sequencer.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/modules/vfx/area_event_manager.h"
#include "modules/utils/ai_sound.h"

namespace TULM::AISound {

static_assert(Fulgor::VFXSequenceFormat::TypeCode(Fulgor::WorldFormat::AISound::kCode) == TEffectAISound::kTypeCode);

TEffectAISound::TType TEffectAISound::s_type("AISound", Fulgor::TEffectType::kNotSubmitted);

void TEffectAISound::Simulate(float) {
  // Done once, however long the effect lives (Reset may clear kDone).
  if (m_sent || pParams == nullptr) return;
  m_sent = true;
  effectFlags |= kDone;
  Framework::Entity* source = pSeq != nullptr ? pSeq->parenting.pActor.Get() : nullptr;
  float at[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Without a sequence the origin stays at 0, 0, 0 and there is no source.
  if (pSeq != nullptr) pSeq->GetPosition(at);
  const ZwV3d origin{at[0], at[1], at[2]};
  AISoundData data;
  data.m_source = source;
  data.m_origin = origin;
  data.m_type = pParams->type;
  data.m_volume = pParams->volume;
  data.m_priority = pParams->priority;
  if (pParams->type != AISOUNDTYPE_MOVEMENT) {
    if (!iMsgAISound.IsNull()) PXD::SendMsg(iMsgAISound, &data);
  } else if (source != nullptr && !iMsgAISoundMovement.IsNull()) {
    PXD::CEventHandler::SendMsgToEventHandler(iMsgAISoundMovement, source, &data);
  }
  // Independent of the message above: a movement sound dropped for want of a source still raises
  // the area event.
  if (pParams->radius > 0.0f && pParams->intensity > 0.0f) {
    if (Framework::AreaEventManager* areas = Framework::AreaEventManager::GetSingletonPtr())
      areas->TriggerArea(ZwSphere{origin, pParams->radius}, pParams->intensity, kAreaEventFlags);
  }
}

}  // namespace TULM::AISound

/*
 * Steps a scripted display of the target panel through activation, filling and clean-up. The
 * activate message runs step 0 of ContinueActivation, which links the ticks; the next two ticks
 * run the remaining steps and unlink them. A fill message links the ticks again, and Fill raises
 * the pressure until the target is reached. The bits in m_pressureTutorialFlags record what was
 * taken from the player and the HUD, so that Restore, shared by Deactivate and the destructor, can
 * also undo an activation that got only part of the way.
 */
#include "modules/hud/pressure_meter_tutorial.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_element.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/tutorial_targeting.h"
#include "modules/player/player.h"

namespace TULM::Modules {

using HUD::HUDMeterElement;

PressureMeterTutorial::PressureMeterTutorial(const PXD::CAttributePacket& packet) : Base(packet) {}

PressureMeterTutorial::~PressureMeterTutorial() {
  // Also part way through the activation: whatever was taken is given back.
  if (IsActive() || (m_pressureTutorialFlags & (kLogicalBehaviourOff | kF2FBehaviourOff | kTargetingTaken)) != 0)
    Restore();
  // Still needed when Restore was skipped: step 0 without a player links the ticks but sets none
  // of the bits tested above.
  UnLinkTicks();
  Framework::Modules::ReleaseLinkedId(*this, m_activateEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_deactivateEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_fillMeterEvent);
}

PXD::CAttributeHandler* PressureMeterTutorial::MakeNew(const PXD::CAttributePacket& packet) {
  return new PressureMeterTutorial(packet);
}

void PressureMeterTutorial::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kActivateMessage:
        Framework::Modules::RelinkMsg(*this, m_activateEvent, it->GetAs_char_ptr());
        break;
      case kDeactivateMessage:
        Framework::Modules::RelinkMsg(*this, m_deactivateEvent, it->GetAs_char_ptr());
        break;
      case kFillMessage:
        Framework::Modules::RelinkMsg(*this, m_fillMeterEvent, it->GetAs_char_ptr());
        break;
      case kLowPressure:
        m_lowPressure = it->GetAs_f32();
        break;
      case kHighPressure:
        m_highPressure = it->GetAs_f32();
        break;
      case kCurrentPressure:
        m_currentPressure = it->GetAs_f32();
        break;
      case kFillAmount:
        m_meterFillAmount = it->GetAs_f32();
        break;
      case kFillRate:
        m_meterFillRate = it->GetAs_f32();
        break;
      case kDisplayNameId:
        m_displayNameID = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

void PressureMeterTutorial::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick) || msg.IsMsg(PXD::iMsgPausedTick)) {
    // Ticks are linked only for activation or for filling, and the filling bit tells which of the
    // two this tick belongs to.
    if (IsFilling()) {
      Fill();
    } else {
      ContinueActivation();
    }
    return;
  }
  if (m_activateEvent.IsValid() && msg.IsMsg(m_activateEvent)) {
    ContinueActivation();
    return;
  }
  if (m_deactivateEvent.IsValid() && msg.IsMsg(m_deactivateEvent)) {
    Deactivate();
    return;
  }
  if (m_fillMeterEvent.IsValid() && msg.IsMsg(m_fillMeterEvent)) {
    StartFilling();
    return;
  }
  Base::HandleEvents(msg);
}

void PressureMeterTutorial::LinkTicks() { TutorialTargeting::LinkTicks(*this); }

void PressureMeterTutorial::UnLinkTicks() { TutorialTargeting::UnLinkTicks(*this); }

// Each call does one step. The activate message and the ticks both come here, so a second activate
// message during the activation moves it on like a tick, and once active it changes nothing.
void PressureMeterTutorial::ContinueActivation() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  switch (m_activationStepTracker) {
    case 0: {
      LinkTicks();
      if (Player* player = GetFirstPlayer()) {
        const TutorialTargeting::Taken taken = TutorialTargeting::TakeFrom(*player);
        // Only what TakeFrom reports is recorded, so Restore hands back no more than was taken
        // here.
        if (taken.logical) m_pressureTutorialFlags |= kLogicalBehaviourOff;
        if (taken.f2f) m_pressureTutorialFlags |= kF2FBehaviourOff;
      }
      m_activationStepTracker = 1;
      break;
    }
    case 1: {
      if (hud != nullptr) {
        m_pressureTutorialFlags |= kTargetingTaken;
        // While this bit is set, Qmhud skips its own target, reticule and health bar updates on
        // render, which could otherwise replace the values set below.
        hud->m_flags |= Qmhud::kFlagTargetingHidden;
        for (const char* part : kHiddenParts) hud->Hide(part, false);
        for (HUDMeterElement* meter : hud->m_pTargetPressureMeter) hud->Hide(meter, false);
        hud->Show(hud->m_pTargetPressureThresholdHigh, kHighMarkShowMs, false);
        if (HUDMeterElement* health = hud->m_pTargetHealthMeter) health->SetCur(health->GetMax());
        DrawPressure(*hud, ChooseMeter(*hud), m_currentPressure);
        if (HUD::HUDTextBoxElement* name = HUD::HUDTextBoxElement::FindElement("targetName");
            name != nullptr && m_displayNameID != 0) {
          Qmhud::Localize(m_displayName, m_displayNameID);
          hud->SetText(name, m_displayName.c_str());
          hud->Show(name, 0, false);
        }
        hud->Show(hud->m_pTargetPressureContainer, 0, false);
        hud->Show(hud->m_pTargetHealthContainer, 0, false);
        hud->Show(hud->m_pTargetHealthMeter, 0, false);
      }
      m_activationStepTracker = 2;
      break;
    }
    default:
      if (!IsActive()) {
        m_pressureTutorialFlags |= kActive;
        UnLinkTicks();
      }
      break;
  }
}

// Fills are accepted only when the tutorial is active and no fill is running. A pressure of 50
// plus an amount of 100 asks for 150, which a medium meter with a maximum of 100 cuts to 100.
void PressureMeterTutorial::StartFilling() {
  if (!IsActive() || IsFilling()) return;
  m_pressureTutorialFlags |= kFilling;
  m_desiredMeterAmount = m_currentPressure + m_meterFillAmount;
  // Limited to what the medium meter can show.
  const Qmhud* hud = Qmhud::GetSingletonPtr();
  if (const HUDMeterElement* medium = hud != nullptr ? hud->m_pTargetPressureMeter[1] : nullptr) {
    const float max = static_cast<float>(medium->GetMax());
    if (m_desiredMeterAmount > max) m_desiredMeterAmount = max;
  }
  LinkTicks();
}

// The test comes before the step: from 70 to 100 at 3 a tick, ten ticks raise the value and the
// eleventh ends the fill. The rate has to be above 0, as the end is found only by reaching the
// target.
void PressureMeterTutorial::Fill() {
  if (m_currentPressure >= m_desiredMeterAmount) {
    m_pressureTutorialFlags &= ~kFilling;
    UnLinkTicks();
    return;
  }
  Qmhud* hud = Qmhud::GetSingletonPtr();
  // Chosen from the value before the step, so crossing the high threshold changes the meter one
  // tick later.
  HUDMeterElement* meter = hud != nullptr ? ChooseMeter(*hud) : nullptr;
  m_currentPressure += m_meterFillRate;
  if (hud != nullptr) DrawPressure(*hud, meter, m_currentPressure);
}

// A deactivate message during the activation steps is ignored, as the active bit is set only at
// the last one.
void PressureMeterTutorial::Deactivate() {
  if (IsActive()) Restore();
}

void PressureMeterTutorial::Restore() {
  UnLinkTicks();
  m_pressureTutorialFlags &= ~kFilling;
  if (Player* player = GetFirstPlayer())
    TutorialTargeting::GiveBack(*player, {(m_pressureTutorialFlags & kLogicalBehaviourOff) != 0,
                                          (m_pressureTutorialFlags & kF2FBehaviourOff) != 0});
  m_pressureTutorialFlags &= ~(kF2FBehaviourOff | kLogicalBehaviourOff);
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if ((m_pressureTutorialFlags & kTargetingTaken) != 0) {
    m_pressureTutorialFlags &= ~kTargetingTaken;
    if (hud != nullptr) hud->m_flags &= ~Qmhud::kFlagTargetingHidden;
  }
  if (hud != nullptr) {
    for (const char* part : kHiddenParts) hud->Show(part, 0, false);
    for (HUDMeterElement* meter : hud->m_pTargetPressureMeter) hud->Hide(meter, false);
    hud->Hide(hud->m_pTargetPressureThresholdHigh, false);
  }
  // Back to step 0, so the next activate message runs the whole activation again.
  m_activationStepTracker = 0;
  m_pressureTutorialFlags &= ~kActive;
}

HUDMeterElement* PressureMeterTutorial::ChooseMeter(Qmhud& hud) {
  // The comparison is strict: at exactly 80, the default threshold, the medium meter stays. The
  // low meter is not chosen here.
  if (m_currentPressure > m_highPressure) {
    hud.Hide(hud.m_pTargetPressureMeter[1], false);
    return hud.m_pTargetPressureMeter[2];
  }
  hud.Hide(hud.m_pTargetPressureMeter[2], false);
  return hud.m_pTargetPressureMeter[1];
}

// The target panel's pressure drawing with this tutorial's thresholds.
void PressureMeterTutorial::DrawPressure(Qmhud& hud, HUDMeterElement* meter, float pressure) {
  hud.SetPressureMeter(m_lowPressure, m_highPressure, pressure, meter);
}

}  // namespace TULM::Modules

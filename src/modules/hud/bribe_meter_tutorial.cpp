/*
 * Runs a tutorial around the bribe meter: it takes targeting from the player, hides other HUD
 * parts, shows the meter and later fills it over time. Messages and ticks move m_state from
 * inactive through waiting to visible, and from visible to filling and back; DeActivate ends any
 * of these. Ticks are linked only while waiting or filling. Bits in m_flags record what this
 * object changed itself, so that the way back undoes just that.
 */
#include "modules/hud/bribe_meter_tutorial.h"


#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_element.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/tutorial_targeting.h"
#include "modules/player/player.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDMeterElement;

namespace {

// The HUD parts hidden by the tutorial, in the order they are shown again.
struct HiddenPart {
  const char* name;
  std::uint32_t bit;
};
// Hiding and showing both walk this table. Each row needs a bit of its own, or showing one part
// would clear the mark of another.
constexpr HiddenPart kHiddenParts[] = {
    {BribeMeterTutorial::HUD_CONTROL_TIME, BribeMeterTutorial::kTimeHidden},
    {BribeMeterTutorial::HUD_CONTROL_CSA, BribeMeterTutorial::kCsaHidden},
    {BribeMeterTutorial::HUD_CONTROL_WEAPONS, BribeMeterTutorial::kWeaponsHidden},
    {BribeMeterTutorial::HUD_CONTROL_PLAYER_HEALTH, BribeMeterTutorial::kPlayerHealthHidden},
};

}  // namespace

BribeMeterTutorial::BribeMeterTutorial(const PXD::CAttributePacket& packet) : Base(packet) {}

BribeMeterTutorial::~BribeMeterTutorial() {
  // A tutorial destroyed while active must still give targeting back, or the player and the HUD
  // would stay without it.
  RestoreTargeting();
  UnLinkTicks();
  Framework::Modules::ReleaseLinkedId(*this, m_activateEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_fillMeterEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_deactivateEvent);
}

PXD::CAttributeHandler* BribeMeterTutorial::MakeNew(const PXD::CAttributePacket& packet) {
  return new BribeMeterTutorial(packet);
}

void BribeMeterTutorial::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kActivateMessage:
        Framework::Modules::RelinkMsg(*this, m_activateEvent, it->GetAs_char_ptr());
        break;
      case kFillMessage:
        Framework::Modules::RelinkMsg(*this, m_fillMeterEvent, it->GetAs_char_ptr());
        break;
      case kDeactivateMessage:
        Framework::Modules::RelinkMsg(*this, m_deactivateEvent, it->GetAs_char_ptr());
        break;
      case kStartingValue:
        m_startingValue = it->GetAs_f32();
        break;
      case kEndingValue:
        m_endingValue = it->GetAs_f32();
        break;
      case kFillDuration:
        m_fillDurationSec = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
}

void BribeMeterTutorial::HandleEvents(PXD::CMsg& msg) {
  // Paused ticks count like running ones, so a fill can go on during a pause.
  if (msg.IsMsg(PXD::iMsgRunningTick) || msg.IsMsg(PXD::iMsgPausedTick)) {
    Update();
    return;
  }
  if (m_activateEvent.IsValid() && msg.IsMsg(m_activateEvent)) {
    Activate();
    return;
  }
  if (m_fillMeterEvent.IsValid() && msg.IsMsg(m_fillMeterEvent)) {
    StartFilling();
    return;
  }
  if (m_deactivateEvent.IsValid() && msg.IsMsg(m_deactivateEvent)) {
    DeActivate();
    return;
  }
  Base::HandleEvents(msg);
}

void BribeMeterTutorial::LinkTicks() { TutorialTargeting::LinkTicks(*this); }

void BribeMeterTutorial::UnLinkTicks() { TutorialTargeting::UnLinkTicks(*this); }

void BribeMeterTutorial::Activate() {
  // Repeats are ignored until DeActivate has run, so the saved bits and meter values stay those
  // from before the tutorial.
  if (m_state != BTS_INACTIVE) return;
  if (Player* player = GetFirstPlayer()) {
    const TutorialTargeting::Taken taken = TutorialTargeting::TakeFrom(*player);
    if (taken.logical) m_flags |= kPlayerTargeting1;
    if (taken.f2f) m_flags |= kPlayerTargeting2;
  }
  LinkTicks();
  m_state = BTS_WAIT_FOR_TARGETING_DISABLE;
}

void BribeMeterTutorial::Update() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  // This step runs on one tick only and then unlinks the ticks. Without a HUD nothing is hidden or
  // saved, but the state still moves on to visible.
  if (m_state == BTS_WAIT_FOR_TARGETING_DISABLE) {
    if (hud != nullptr) {
      // A flag that is already set was not set here: no bit is recorded, and RestoreTargeting
      // leaves it alone.
      if ((hud->m_flags & Qmhud::kFlagTargetingHidden) == 0) {
        hud->m_flags |= Qmhud::kFlagTargetingHidden;
        m_flags |= kHudTargetingHidden;
      }
      for (const HiddenPart& part : kHiddenParts) {
        HUDElement* element = Qmhud::GetElement(part.name);
        // Parts that are already hidden get no bit and so stay hidden when the tutorial ends.
        if (element != nullptr && Qmhud::isVisible(element)) {
          hud->Hide(element, false);
          m_flags |= part.bit;
        }
      }
      ShowMeter(*hud);
    }
    UnLinkTicks();
    m_state = BTS_VISIBLE;
    return;
  }
  if (m_state != BTS_FILLING) return;
  m_fillElapsedSec += Time::g_frameTimeSec;
  float value;
  // The fill is linear: from 10 to 50 over 4 seconds, 1 second in gives 10 + 0.25 * 40 = 20. A
  // duration of zero fails this test on the first tick, so the division is not reached.
  if (m_fillElapsedSec < m_fillDurationSec) {
    value = m_startingValue + (m_fillElapsedSec / m_fillDurationSec) * (m_endingValue - m_startingValue);
  } else {
    value = kFullMeter;
    UnLinkTicks();
    m_state = BTS_VISIBLE;
  }
  if (hud != nullptr) hud->UpdateBribeTimer(value, kFullMeter);
}

void BribeMeterTutorial::StartFilling() {
  // A fill message before the meter is up, or during a fill, is dropped. A finished fill is back
  // in the visible state, so another message starts it again from zero elapsed time.
  if (m_state != BTS_VISIBLE) return;
  m_state = BTS_FILLING;
  LinkTicks();
  m_fillElapsedSec = 0.0f;
}

// The old m_state decides whether HideMeter may run, so the state is reset last. Ticks are
// unlinked first, whichever state was active.
void BribeMeterTutorial::DeActivate() {
  if (m_state == BTS_INACTIVE) return;
  UnLinkTicks();
  Qmhud* hud = Qmhud::GetSingletonPtr();
  // Before the meter was shown there is no earlier value to put back.
  if (hud != nullptr && m_state != BTS_WAIT_FOR_TARGETING_DISABLE) HideMeter(*hud);
  RestoreTargeting();
  if (hud != nullptr) {
    for (const HiddenPart& part : kHiddenParts) {
      if ((m_flags & part.bit) == 0) continue;
      hud->Show(part.name, 0, false);
      m_flags &= ~part.bit;
    }
  }
  m_state = BTS_INACTIVE;
}

void BribeMeterTutorial::RestoreTargeting() {
  if (Player* player = GetFirstPlayer())
    TutorialTargeting::GiveBack(*player, {(m_flags & kPlayerTargeting1) != 0, (m_flags & kPlayerTargeting2) != 0});
  // Without a player the remembered bits are dropped.
  m_flags &= ~(kPlayerTargeting1 | kPlayerTargeting2);
  if ((m_flags & kHudTargetingHidden) != 0) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->m_flags &= ~Qmhud::kFlagTargetingHidden;
    m_flags &= ~kHudTargetingHidden;
  }
}

void BribeMeterTutorial::ShowMeter(Qmhud& hud) {
  HUDElement* minimap = Qmhud::GetElement(HUD_CONTROL_MINIMAP);
  // The minimap is brought up only if it was hidden, and the bit tells HideMeter to hide it again.
  if (minimap != nullptr && !Qmhud::isVisible(minimap)) {
    hud.Show(minimap, 0, false);
    m_flags |= kMinimapShown;
  }
  if (const HUDMeterElement* meter = HUDMeterElement::FindElement(HUD_CONTROL_BRIBE_METER)) {
    // The old value and maximum must be read before UpdateBribeTimer below replaces them;
    // HideMeter writes both back.
    m_oldValue = static_cast<float>(meter->GetCur());
    m_oldMax = static_cast<float>(meter->GetMax());
  }
  hud.UpdateBribeTimer(m_startingValue, kFullMeter);
}

void BribeMeterTutorial::HideMeter(Qmhud& hud) {
  if ((m_flags & kMinimapShown) != 0) {
    hud.Hide(HUD_CONTROL_MINIMAP, false);
    m_flags &= ~kMinimapShown;
  }
  hud.UpdateBribeTimer(m_oldValue, m_oldMax);
}

}  // namespace TULM::Modules

/*
 * Turns attributes from level data into calls on the full-screen effects module. The fade stores
 * its settings in members, because it acts only when its activate message arrives and may then
 * fire repeatedly. The letterbox needs no message: it gathers direction and duration in locals and
 * moves the bars at the end of the same call.
 */
#include "modules/igc/screen_effects.h"

#include "framework/core/graphics/screen_fx.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/hud/qmhud.h"

namespace TULM::Modules {

// FadeScreenFx

FadeScreenFx::FadeScreenFx(const PXD::CAttributePacket& packet) : Base(packet), m_GUID(packet.GetInstanceId()) {}

FadeScreenFx::~FadeScreenFx() { Framework::Modules::ReleaseLinkedId(*this, m_activateMessage); }

PXD::CAttributeHandler* FadeScreenFx::MakeNew(const PXD::CAttributePacket& packet) { return new FadeScreenFx(packet); }

void FadeScreenFx::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kActivateMessage:
        Framework::Modules::RelinkMsg(*this, m_activateMessage, it->GetAs_char_ptr());
        break;
      case kFadeIn:
        if (it->GetAs_u32() != 0) {
          m_fadeScreenFxFlags |= kFlagFadeIn;
        } else {
          m_fadeScreenFxFlags &= ~kFlagFadeIn;
        }
        break;
      case kDuration:
        m_fDuration = it->GetAs_f32();
        break;
      case kColor: {
        const std::uint32_t c = it->GetAs_ZwRGBA();
        // Red sits in the top byte: 0xFF800040 becomes red 255, green 128, blue 0, alpha 64.
        m_Color = ZwRGBA{static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                         static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
        break;
      }
      case kOptions:
        // The direction shares this word as bit 31. It is kept from the member and masked out of
        // the data, so the fade-in and options commands can come in either order.
        m_fadeScreenFxFlags = (m_fadeScreenFxFlags & kFlagFadeIn) | (it->GetAs_u32() & kOptionsMask);
        break;
      default:
        break;
    }
  }
  // An instant fade stays where it lands.
  if (m_fDuration == 0.0f) m_fadeScreenFxFlags |= kOptionHold;
}

void FadeScreenFx::HandleEvents(PXD::CMsg& msg) {
  if (m_activateMessage.IsValid() && msg.IsMsg(m_activateMessage)) {
    Fire();
    return;
  }
  Base::HandleEvents(msg);
}

void FadeScreenFx::Fire() {
  // Without the effects module nothing would fade, and nothing would lift a
  // HUD suppression made for the fade: do nothing.
  ScreenFX* fx = ScreenFX::GetSingletonPtr();
  if (fx == nullptr) return;
  // Fading in brings the colour over the picture, fading out takes it away, so the HUD is
  // suppressed only for the first.
  if (IsFadeIn()) {
    fx->ScreenFadeIn(m_Color, m_fDuration, false, CONTEXT_DEFAULT);
    // The controller lifts this itself once the fade runs outward.
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_FADE);
  } else {
    fx->ScreenFadeOut(m_Color, m_fDuration, false, CONTEXT_DEFAULT);
  }
  // Set on the module's own fade, after the call that starts it.
  if (IsHold()) fx->fade.hold = true;
}

// LetterBoxFx

LetterBoxFx::LetterBoxFx(const PXD::CAttributePacket& packet) : Base(packet), m_GUID(packet.GetInstanceId()) {}

PXD::CAttributeHandler* LetterBoxFx::MakeNew(const PXD::CAttributePacket& packet) { return new LetterBoxFx(packet); }

void LetterBoxFx::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // These defaults hold for a packet that names neither command: the bars then slide in over 1 s.
  // Acting after the loop makes the order of the commands irrelevant.
  bool hide = false;
  float duration = kDefaultDuration;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kHide:
        hide = it->GetAs_u32() != 0;
        break;
      case kDuration:
        duration = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
  ScreenFX* fx = ScreenFX::GetSingletonPtr();
  if (fx == nullptr) return;
  if (hide) {
    fx->lbx.Stop(duration);
  } else {
    fx->lbx.Start(duration, ScreenFX::DIRECTION_IN, true);
  }
}

}  // namespace TULM::Modules

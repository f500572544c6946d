/*
 * Starts one sound on the first Simulate, moves it with the effect on later ones and sets its
 * volume as it goes. kDone ends the work: Simulate returns at once while it is set, and Reset
 * clears it.
 */
#include "effects/types/sound_effect.h"

#include "effects/core/sequencer.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;

TEffectSound::TType TEffectSound::s_type("Sound", TEffectType::kNotSubmitted);

TEffectSound::TEffectSound(TEffectCtx& ctx, Params* params) : TEffect(ctx), pParams(params), m_flags(params->flags) {
  // A packed-name block without a name has nothing to play, so creation bails.
  if ((m_flags & WF::kSoundPackedName) != 0 && pParams->audioScript.IsNull()) ctx.bailed = 1;
}

TEffectSound::~TEffectSound() {
  if ((m_flags & WF::kSoundStopWithEffect) != 0) m_sound.Stop();
}

void TEffectSound::Simulate(float dt) {
  if ((effectFlags & kDone) != 0) return;
  const float position[4] = {combinedMatrix[3][0], combinedMatrix[3][1], combinedMatrix[3][2], 1.0f};
  const std::uint32_t location = pSeq != nullptr ? pSeq->location : 0u;
  if (started) {
    m_sound.Update(position, location);
  } else {
    started = true;
    if ((m_flags & WF::kSoundPackedName) != 0) {
      char text[24];
      pParams->audioScript.Unpack(text);
      m_sound.PlayAudioScript(text, position, location);
    } else {
      TULM::Common::guid128_t id{};
      // Without the flag the same field is not text: its four words are taken as the script's
      // 128-bit id.
      for (int i = 0; i < 4; ++i) id.m_data[i] = pParams->audioScript.Word(i);
      m_sound.PlayAudioScript(id, position, location);
    }
    if (m_sound.hSound == 0) {
      // Nothing of that name plays: only this effect ends.
      effectFlags |= kDone;
      return;
    }
  }
  m_sound.SetVolume(pParams->volume);
  // A lifetime of zero or less sets no time limit here.
  if (pParams->lifetime > 0.0f) {
    time += dt;
    if (time > pParams->lifetime) effectFlags |= kDone;
  }
}

void TEffectSound::Stop() {
  if ((m_flags & WF::kSoundStopWithEffect) != 0) m_sound.Stop();
  effectFlags |= kDone;
}

void TEffectSound::Reset() {
  time = 0.0f;
  effectFlags &= ~kDone;
}

}  // namespace TULM::Fulgor

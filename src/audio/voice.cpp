/*
 * Hands out a fixed pool of voices, each tied to one sound provider channel, and reclaims them
 * once that channel falls silent. A voice in use sits on the locked or the released list, and
 * stealing and reclaiming look only at the released one. Voice_Start merely records what to play;
 * later Voice_Render calls pass it to the provider. Stopping, releasing or deleting a voice leaves
 * its slot taken until a later Voice_Cycle frees it. Voice_InitModule and then Voice_InitSession
 * must run before allocation can succeed.
 */
#include "audio/voice.h"

#include <cstring>

namespace TULM::Audio {

namespace {
VoiceCore s_voiceCore;
// A request for the next Voice_Cycle only, which clears it after use.
bool s_voiceKillOrphanedVoices = false;

// The cast relies on link being the first member of Voice.
Voice* AsVoice(TListDblLink_S* link) { return reinterpret_cast<Voice*>(link); }
TListDblLink_S* Link(Voice* voice) { return &voice->link; }

ISoundProvider* Provider() { return ISoundProvider::GetSingletonPtr(); }

TListDbl& Released() { return s_voiceCore.voiceLists[VOICE_STATE_RELEASED]; }
TListDbl& Locked() { return s_voiceCore.voiceLists[VOICE_STATE_LOCKED]; }

void StopChannel(std::uint16_t channel) {
  if (ISoundProvider* p = Provider()) p->Stop(channel);
}

// Without a provider every channel counts as finished, so Voice_Cycle can still drain the released
// list.
bool IsFinished(std::uint16_t channel) {
  ISoundProvider* p = Provider();
  return p == nullptr || p->IsFinished(channel);
}

Voice* AllocateVoice(const VoiceAllocationInfo& info) {
  TPool_S& pool = s_voiceCore.voicePool;
  if (pool.slotBuff == nullptr) return nullptr;
  Voice* victim = nullptr;
  // Stealing begins while slots may still be free, because a deleted victim gives its slot back
  // only in a later cycle.
  if (pool.nfree <= kVoiceStealThreshold) {
    for (TListDblLink_S* l = Released().phead; l != nullptr; l = l->pnext) {
      Voice* v = AsVoice(l);
      // Voices with the requester's own userData and looping voices are never stolen.
      if (v->userData == info.userData || v->flags.looping) continue;
      if (v->priority > info.priority) continue;
      // The lowest priority wins and ties go to the voice nearest the tail: for a request of
      // priority 2 against 3, 2, 2, the 3 is skipped and the last 2 is taken.
      if (victim == nullptr || v->priority <= victim->priority) victim = v;
    }
  }
  Voice* voice = nullptr;
  bool reused = false;
  if (victim != nullptr) {
    // The owner is told before the voice is wiped. Both branches below then drop endProc, so it
    // does not hear of the same voice again from VoiceFree.
    if (victim->endProc != nullptr) victim->endProc(victim, VOICE_END_REASON_STOLEN);
    if (pool.nfree > 0) {
      Voice_Delete(victim);
      voice = reinterpret_cast<Voice*>(UPool_Alloc(&pool));
    } else {
      // With no free slot the victim is reused in place and keeps its channel, so it must leave
      // the list before it is pushed again below.
      StopChannel(victim->chandle);
      UList_DeleteAt(&Released(), Link(victim));
      voice = victim;
      reused = true;
    }
  } else if (pool.nfree > 0) {
    voice = reinterpret_cast<Voice*>(UPool_Alloc(&pool));
  }
  if (voice == nullptr) return nullptr;
  VoiceInit(*voice, info);
  // Must follow VoiceInit, which overwrites all flags with those of the request.
  if (reused) voice->flags.stolen = 1;
  TListDbl& list = info.initialState == VOICE_STATE_LOCKED ? Locked() : Released();
  UList_PushTail(&list, Link(voice));
  return voice;
}

void VoiceCycleManager(TPool_S* pool, TListDbl* lists, bool killOrphans) {
  TListDbl& released = lists[VOICE_STATE_RELEASED];
  for (TListDblLink_S* l = released.phead; l != nullptr;) {
    // Read first, since VoiceFree unlinks the voice.
    TListDblLink_S* next = l->pnext;
    Voice* v = AsVoice(l);
    // A pending voice has not played yet, so its silent channel must not be taken for a finished
    // one; Voice_Render counts its timer down.
    if (!v->flags.pending) {
      if (v->timer > 0) {
        --v->timer;
      } else if (IsFinished(v->chandle)) {
        VoiceFree(pool, &released, v);
      }
    }
    l = next;
  }
  if (!killOrphans) return;
  for (TListDblLink_S* l = released.phead; l != nullptr;) {
    TListDblLink_S* next = l->pnext;
    Voice* v = AsVoice(l);
    if (v->endProc == nullptr && !IsFinished(v->chandle)) {
      // Voice_SetStateReleased ignores voices already marked released, so the mark is cleared to
      // let Voice_Stop run it in full. The slot is freed by a later cycle.
      v->flags.released = 0;
      Voice_Stop(v);
    }
    l = next;
  }
}
}  // namespace

// A shared zeroed placeholder, recognised by its address; Instrument_GetTone finds no tones in it.
Instrument* NoInstrument() {
  static Instrument s_none{};
  return &s_none;
}

VoiceCore& Voice_Core() { return s_voiceCore; }

bool Voice_InitModule() {
  std::memset(&s_voiceCore, 0, sizeof s_voiceCore);
  s_voiceKillOrphanedVoices = false;
  return true;
}

void Voice_ExitModule() { VoiceExitManager(&s_voiceCore.voicePool); }

bool Voice_InitSession() {
  // Voice_ExitSession keeps the pool, so the previous session's pool is released here before a new
  // one is built.
  VoiceExitManager(&s_voiceCore.voicePool);
  VoiceInitManager(s_voiceCore.voiceLists, &s_voiceCore.voicePool, kNumVoices);
  return true;
}

void Voice_ExitSession() {}

void VoiceInitManager(TListDbl* lists, TPool_S* pool, unsigned count) {
  if (count > 0) UPool_Init(pool, count, sizeof(Voice), nullptr, &VoiceInitCB, 0);
  for (int i = 0; i < 2; ++i) UList_Reset(&lists[i], static_cast<std::uint16_t>(count));
}

void VoiceExitManager(TPool_S* pool) {
  if (pool->nslots > 0 && pool->slotBuff != nullptr) UPool_Exit(pool);
}

void VoiceInitCB(TPool_S*, unsigned index, void* slot, unsigned user) {
  auto* voice = static_cast<Voice*>(slot);
  voice->state = VOICE_STATE_FREE;
  // The channel is fixed per slot and VoiceInit leaves it alone: with user 0, slot 5 keeps channel
  // 5.
  voice->chandle = static_cast<std::uint16_t>(index + user);
}

Voice* Voice_Alloc(const VoiceAllocationInfo& info) { return AllocateVoice(info); }

void VoiceInit(Voice& voice, const VoiceAllocationInfo& info) {
  voice.state = info.initialState;
  voice.priority = info.priority;
  voice.endProc = info.endProc;
  voice.userData = info.userData;
  voice.userData2 = info.userData2;
  voice.flags = info.flags;
  voice.initRate = 0;
  voice.initVel = 0;
  voice.timer = 0;
  voice.ptone = nullptr;
  voice.mod.flags = VoiceModulationFlags{};
}

void Voice_Start(Voice* voice, Tone* tone, VoiceModulation*, float rate, unsigned char velocity,
                 unsigned char timer) {
  if (voice == nullptr) return;
  const float scaled = 4096.0f * rate;
  // The rate becomes fixed point with 12 fraction bits, so 1.5 gives 6144. Negative, NaN or too
  // large values become 0, as converting them would be undefined.
  voice->initRate = scaled > 0.0f && scaled < 4294967040.0f ? static_cast<std::uint32_t>(scaled) : 0u;
  voice->flags.pending = 1;
  voice->flags.fetched = 1;
  voice->initVel = velocity;
  voice->timer = static_cast<std::int8_t>(timer);
  voice->ptone = tone;
}

bool Voice_Render(Voice* voice, VoiceModulation* modulation) {
  if (voice == nullptr || modulation == nullptr) return false;
  if (voice->flags.stolen) {
    // The channel gets one frame to fall silent before the new sound starts.
    voice->flags.stolen = 0;
    return true;
  }
  ISoundProvider* provider = Provider();
  std::uint32_t pitch = voice->initRate;
  if (modulation->flags.rate) {
    // Computed in double because a float cannot hold every 32-bit rate exactly.
    const double scaled = static_cast<double>(voice->initRate) * static_cast<double>(modulation->rateFac);
    pitch = scaled > 0.0 && scaled < 4294967295.0 ? static_cast<std::uint32_t>(scaled) : 0u;
  }
  bool ok = true;
  // The start delay counts calls: with a timer of 2, two calls only count down and the third
  // plays.
  if (voice->timer != 0) {
    --voice->timer;
  } else if (voice->flags.pending) {
    const Tone* tone = voice->ptone;
    const std::int32_t element = tone != nullptr ? tone->bankElementID.get() : -1;
    if (element < 0 || provider == nullptr) {
      ok = false;
    } else {
      const std::uint8_t reverb =
          voice->flags.noReverb ? 0 : static_cast<std::uint8_t>(modulation->rvbSend & 0xFF);
      const auto volume = static_cast<std::uint8_t>(static_cast<int>(modulation->vols.abs) & 0xFF);
      ok = provider->Play(voice->chandle, voice->pSoundBank, element, static_cast<int>(pitch),
                          modulation->vols.yaw, volume, reverb);
    }
    // Cleared even when playing failed, so a bad tone is not retried.
    voice->flags.pending = 0;
    voice->flags.fetched = 0;
    // Gives the channel some frames to start before VoiceCycleManager asks whether it has
    // finished.
    if (voice->state == VOICE_STATE_RELEASED) voice->timer = kVoiceReleasedTimer;
  }
  if (provider != nullptr) {
    if (modulation->flags.vol) provider->SetVolume(voice->chandle, modulation->vols);
    if (modulation->flags.rate) provider->SetPitch(voice->chandle, pitch);
  }
  return ok;
}

void Voice_SetStateReleased(Voice* voice) {
  if (voice == nullptr || voice->flags.released) return;
  if (voice->state == VOICE_STATE_LOCKED) {
    UList_DeleteAt(&Locked(), Link(voice));
    UList_PushHead(&Released(), Link(voice));
    voice->state = VOICE_STATE_RELEASED;
  }
  // A sound not yet started will now never play, and the cycle may reclaim its voice.
  voice->flags.pending = 0;
  voice->flags.released = 1;
}

void Voice_Stop(Voice* voice) {
  if (voice == nullptr) return;
  StopChannel(voice->chandle);
  if (!voice->flags.released) Voice_SetStateReleased(voice);
}

void Voice_Release(Voice* voice) {
  if (voice == nullptr || voice->flags.released) return;
  if (ISoundProvider* p = Provider()) p->Release(voice->chandle);
  Voice_SetStateReleased(voice);
}

void Voice_Delete(Voice* voice) {
  if (voice == nullptr) return;
  Voice_Stop(voice);
  // With endProc gone, the later VoiceFree notifies nobody.
  voice->endProc = nullptr;
  voice->userData = 0;
  voice->userData2 = 0;
}

void VoiceFree(TPool_S* pool, TListDbl* list, Voice* voice) {
  UList_DeleteAt(list, Link(voice));
  UPool_Free(pool, reinterpret_cast<TListSglLink_S*>(voice));
  voice->state = VOICE_STATE_FREE;
  voice->flags = VoiceFlags{};
  if (voice->endProc != nullptr) {
    VoiceEndProc proc = voice->endProc;
    proc(voice, VOICE_END_REASON_NATURAL);
    voice->endProc = nullptr;
    voice->userData = 0;
    voice->userData2 = 0;
  }
}

void Voice_Cycle() {
  VoiceCycleManager(&s_voiceCore.voicePool, s_voiceCore.voiceLists, s_voiceKillOrphanedVoices);
  s_voiceKillOrphanedVoices = false;
}

void Voice_KillOrphanedVoices() { s_voiceKillOrphanedVoices = true; }

Tone* Instrument_GetTone(Instrument* instrument, std::uint16_t index) {
  if (instrument == nullptr || instrument == NoInstrument()) return nullptr;
  // Tones lie directly behind the instrument head, so index 2 starts two tone sizes after it. The
  // result points into the instrument and lives only as long as it does.
  if (index >= instrument->ntones.get()) return nullptr;
  auto* tones = reinterpret_cast<std::uint8_t*>(instrument) + SessionFormat::kInstrumentHeadSize;
  return reinterpret_cast<Tone*>(tones + std::size_t{index} * SessionFormat::kToneSize);
}

}  // namespace TULM::Audio

/*
 * Works out the volume and pitch of each mix channel from one replaceable snapshot, a fixed set of
 * combinable mixes and a UI attenuation. Requests reach a channel through AMixer by name hash and
 * become fades in MixAutomation. Update advances the fades and stores three results per channel,
 * for indoors, outdoors and neither; the getters return those stored results, so a request is not
 * heard before the next Update. Init has to come first, since without the channel map lookups find
 * nothing.
 */
#include "audio/mixer.h"

#include <console/os.h>

#include <new>

#include "audio/microphone_manager.h"
#include "foundation/hash.h"

namespace TULM::Audio {

namespace {
std::uint32_t Hash(const String& text) { return TULM::Common::HashString_SDBM(text.c_str()); }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float AtLeast0(float v) { return v < 0.0f ? 0.0f : v; }

// Location of the first active listener, 0 when there is none.
std::uint32_t ListenerLocation() {
  AMicrophoneManager* mics = AMicrophoneManager::GetSingletonPtr();
  if (mics == nullptr) return kLocationNone;
  std::uint32_t handle = 0;
  std::uint32_t location = kLocationNone;
  if (!mics->ReturnNthActiveMicrophone(handle, 0)) return kLocationNone;
  // The return value is not needed: a slot without a record leaves location at kLocationNone.
  mics->GetEmitterLocation(handle, location);
  return location;
}
}  // namespace

// --- MixAutomation ---

void MixAutomation::SetDefaults() {
  m_targetLevelAttn = 1.0f;
  m_targetPitchAttn = 1.0f;
  m_interpolationTime = 0.0f;
  m_type = MIX_TYPE_REPLACE;
  m_guid = TULM::Common::guid128_t();
  m_pauseOnFadeComplete = false;
  m_popOnFadeComplete = false;
  m_fadeComplete = false;
  m_timeElapsed = 0.0f;
  m_initialLevelAttn = 1.0f;
  m_initialPitchAttn = 1.0f;
  m_linearLevelAttnFadeRate = 0.0f;
  m_linearPitchAttnFadeRate = 0.0f;
  m_level = 0.8f;
  m_pitch = 1.0f;
}

void MixAutomation::ResetForUse(const MixOpts& opts, float fromLevel, float fromPitch) {
  SetDefaults();
  // Refused options leave the defaults, whose zero fade time makes the next Update settle at level
  // and pitch 1.
  if (!opts.VerifyOpts()) return;
  // A negative absolute means the multiplier counts: -1 with multiplier 0.5 targets 0.5, while an
  // absolute of 1.5 is cut to 1.
  m_targetLevelAttn = Clamp01(opts.absolute >= 0.0f ? opts.absolute : opts.multiplier);
  if (opts.pitch > 0.0f) {
    m_targetPitchAttn = opts.pitch;
  } else {
    // The target pitch stays 1 during the fade; once a combine slot has settled,
    // MixChannel::Update forces the channel's pitch to 0.
    m_pauseOnFadeComplete = true;
  }
  // Must follow the targets, since SetFade derives its rates from them.
  SetFade(true, opts.attackSeconds, fromLevel, fromPitch);
  m_type = opts.type;
  m_guid = opts.assetGuid;
  m_micLocationConditional = opts.micLocationConditional;
  m_popOnFadeComplete = false;
}

// Fades from the given values to the targets, or back to the neutral 1.0 when towards is false.
// From 1.0 to 0.5 over 2 s the rate is -0.25 per second, so Update gives 0.75 after 1 s. Times
// below kMixMinFadeSeconds keep zero rates, which avoids dividing by zero.
void MixAutomation::SetFade(bool towards, float seconds, float fromLevel, float fromPitch) {
  m_interpolationTime = seconds;
  m_initialLevelAttn = fromLevel;
  m_initialPitchAttn = fromPitch;
  m_timeElapsed = 0.0f;
  m_fadeComplete = false;
  m_linearLevelAttnFadeRate = 0.0f;
  m_linearPitchAttnFadeRate = 0.0f;
  if (seconds >= kMixMinFadeSeconds) {
    const float endLevel = towards ? m_targetLevelAttn : 1.0f;
    const float endPitch = towards ? m_targetPitchAttn : 1.0f;
    m_linearLevelAttnFadeRate = (endLevel - fromLevel) / seconds;
    m_linearPitchAttnFadeRate = (endPitch - fromPitch) / seconds;
  }
}

void MixAutomation::Update(float seconds) {
  if (m_fadeComplete) return;
  m_timeElapsed += seconds;
  if (m_timeElapsed < m_interpolationTime) {
    m_level = m_initialLevelAttn + m_linearLevelAttnFadeRate * m_timeElapsed;
    m_pitch = m_initialPitchAttn + m_linearPitchAttnFadeRate * m_timeElapsed;
    return;
  }
  // At the end of a release the targets still hold the mix's own values, so copying them would
  // snap the channel back to the mix for one update before MixChannel clears the slot.
  if (!m_popOnFadeComplete) {
    m_level = m_targetLevelAttn;
    m_pitch = m_targetPitchAttn;
  }
  m_fadeComplete = true;
}

// --- MixChannel ---

MixChannel::MixChannel() {
  for (MixAutomation& slot : m_arrMix) slot.m_type = MIX_TYPE_INVALID;
  m_currentMix.m_type = MIX_TYPE_INVALID;
}

// A combine mix is identified by its GUID, so a repeated request takes no second slot; if that
// slot is being released, the request keeps it from being cleared. Other types share the single
// snapshot m_currentMix, where the newest request replaces the last.
bool MixChannel::AddOpts(const MixOpts& opts) {
  if (opts.type == MIX_TYPE_COMBINE) {
    for (MixAutomation& slot : m_arrMix) {
      if (slot.m_type == MIX_TYPE_INVALID || !(slot.m_guid == opts.assetGuid)) continue;
      if (slot.m_popOnFadeComplete) {
        slot.m_popOnFadeComplete = false;
        slot.m_targetPitchAttn = opts.pitch;
        slot.m_targetLevelAttn = opts.multiplier;
      }
      return true;
    }
    // A request the automation would refuse does not take one of the five slots.
    if (!opts.VerifyOpts()) return true;
    for (MixAutomation& slot : m_arrMix) {
      if (slot.m_type != MIX_TYPE_INVALID) continue;
      slot.ResetForUse(opts, 1.0f, 1.0f);
      return true;
    }
    return true;
  }
  const bool used = m_currentMix.m_type != MIX_TYPE_INVALID;
  // The old level and pitch are read before ResetForUse overwrites them, so a new snapshot fades
  // on from where the old one stood: 0.6 replaced by a target of 0.3 starts at 0.6.
  m_currentMix.ResetForUse(opts, used ? m_currentMix.m_level : 1.0f, used ? m_currentMix.m_pitch : 1.0f);
  // Negative means not given, and the channel keeps its value.
  if (opts.defaultLevel >= 0.0f) m_defaultLevel = opts.defaultLevel;
  if (opts.fxSend >= 0.0f) m_fxSend = opts.fxSend;
  return true;
}

// Only combine mixes can be removed; a snapshot stays until another replaces it. The slot fades
// from its present level to 1, so a release during the attack makes no jump, and Update frees it
// when the fade is done.
bool MixChannel::RemoveOpts(const MixOpts& opts) {
  if (opts.type != MIX_TYPE_COMBINE) return false;
  for (MixAutomation& slot : m_arrMix) {
    if (slot.m_type == MIX_TYPE_INVALID || !(slot.m_guid == opts.assetGuid)) continue;
    slot.SetFade(false, opts.releaseSeconds, slot.m_level, slot.m_pitch);
    slot.m_popOnFadeComplete = true;
    return true;
  }
  return false;
}

bool MixChannel::Update(float seconds) {
  const std::uint32_t location = ListenerLocation();
  float level = kMixLevelWithoutSnapshot;
  float pitch = 1.0f;
  if (m_currentMix.m_type != MIX_TYPE_INVALID) {
    // Taken before the update, so the message appears once, when the fade completes.
    const bool fading = !m_currentMix.m_fadeComplete;
    m_currentMix.Update(seconds);
    if (fading && m_currentMix.m_fadeComplete) {
      OSReport("audio: \"%s\" snapshot %08X-%08X settled at %.2f\n", m_strChannelName.c_str(),
               m_currentMix.m_guid.m_data[0], m_currentMix.m_guid.m_data[3], static_cast<double>(m_currentMix.m_level));
    }
    // A snapshot at 0.8, a default level of 1 and a UI attenuation of 0.5 give 0.4.
    level = m_muted ? 0.0f : m_currentMix.m_level * m_defaultLevel * m_UIAttenuation;
    pitch = m_currentMix.m_pitch;
  }
  m_dontCareLevel = m_outdoorLevel = m_indoorLevel = level;
  m_dontCarePitch = m_outdoorPitch = m_indoorPitch = pitch;
  for (MixAutomation& slot : m_arrMix) {
    if (slot.m_type == MIX_TYPE_INVALID) continue;
    const bool fading = !slot.m_fadeComplete;
    slot.Update(seconds);
    if (fading && slot.m_fadeComplete) {
      OSReport("audio: \"%s\" mix %08X-%08X %s at %.2f\n", m_strChannelName.c_str(), slot.m_guid.m_data[0],
               slot.m_guid.m_data[3], slot.m_popOnFadeComplete ? "released" : "settled",
               static_cast<double>(slot.m_level));
    }
    // A conditional mix acts on the side where the listener is not: with the listener outdoors, a
    // base of 0.8 and a slot at 0.5 give 0.4 indoors and leave 0.8 outdoors. With the listener at
    // neither location it changes nothing.
    if (slot.m_micLocationConditional) {
      if (location == kLocationOutdoors) {
        m_indoorLevel *= slot.m_level;
        m_indoorPitch *= slot.m_pitch;
      } else if (location == kLocationIndoors) {
        m_outdoorLevel *= slot.m_level;
        m_outdoorPitch *= slot.m_pitch;
      }
    } else {
      m_dontCareLevel *= slot.m_level;
      m_outdoorLevel *= slot.m_level;
      m_indoorLevel *= slot.m_level;
      m_dontCarePitch *= slot.m_pitch;
      m_outdoorPitch *= slot.m_pitch;
      m_indoorPitch *= slot.m_pitch;
    }
    if (slot.m_fadeComplete) {
      if (slot.m_popOnFadeComplete) {
        slot.SetDefaults();
        // SetDefaults sets MIX_TYPE_REPLACE, which counts as occupied, so the slot has to be
        // marked free after it.
        slot.m_type = MIX_TYPE_INVALID;
      } else if (slot.m_pauseOnFadeComplete) {
        m_dontCarePitch = m_outdoorPitch = m_indoorPitch = 0.0f;
      }
    }
  }
  // Only the lower end is clamped here; GetMixLevels refuses a level above 1.
  m_dontCareLevel = AtLeast0(m_dontCareLevel);
  m_outdoorLevel = AtLeast0(m_outdoorLevel);
  m_indoorLevel = AtLeast0(m_indoorLevel);
  m_dontCarePitch = AtLeast0(m_dontCarePitch);
  m_outdoorPitch = AtLeast0(m_outdoorPitch);
  m_indoorPitch = AtLeast0(m_indoorPitch);
  return true;
}

void MixChannel::GetVolumeAndPitch(std::uint32_t location, float& volume, float& pitch) const {
  if (location == kLocationOutdoors) {
    volume = m_outdoorLevel;
    pitch = m_outdoorPitch;
  } else if (location == kLocationIndoors) {
    volume = m_indoorLevel;
    pitch = m_indoorPitch;
  } else {
    volume = m_dontCareLevel;
    pitch = m_dontCarePitch;
  }
}

// --- AMixer ---

AMixer::~AMixer() { Shutdown(); }

bool AMixer::Init(KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr) return false;
  if (m_pAllocator != nullptr) Shutdown();
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  m_pMixChannelMap = new (std::nothrow) ChannelMap(32);
  m_pUIAttenuationMap = new (std::nothrow) UIMap(8);
  return m_pMixChannelMap != nullptr && m_pUIAttenuationMap != nullptr;
}

// The map holds raw pointers that the mixer owns, so the channels are deleted before Clear drops
// the entries. Callers check the map for null first.
void AMixer::DeleteChannels() {
  for (ChannelMap::Iterator it = m_pMixChannelMap->Begin(); it != m_pMixChannelMap->End(); ++it) {
    delete it->value;
    it->value = nullptr;
  }
  m_pMixChannelMap->Clear();
}

// Returns false if either map is missing, as on a second call, but still frees what is there and
// drops the allocator reference.
bool AMixer::Shutdown() {
  if (m_pMixChannelMap == nullptr || m_pUIAttenuationMap == nullptr) {
    delete m_pMixChannelMap;
    delete m_pUIAttenuationMap;
    m_pMixChannelMap = nullptr;
    m_pUIAttenuationMap = nullptr;
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    m_pAllocator = nullptr;
    return false;
  }
  DeleteChannels();
  delete m_pMixChannelMap;
  delete m_pUIAttenuationMap;
  m_pMixChannelMap = nullptr;
  m_pUIAttenuationMap = nullptr;
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = nullptr;
  return true;
}

bool AMixer::LevelClose() {
  if (m_pMixChannelMap == nullptr) return false;
  if (m_pMixChannelMap->Size() != 0) OSReport("audio: level close drops %u mix channels\n", m_pMixChannelMap->Size());
  // UI attenuations stay, so channels added later pick up the stored values.
  DeleteChannels();
  return true;
}

bool AMixer::AddMixChannel(const String& channel, const String& group, const String& ui) {
  if (m_pMixChannelMap == nullptr || m_pAllocator == nullptr) return false;
  const std::uint32_t key = Hash(channel);
  if (m_pMixChannelMap->Lookup(key).IsValid()) return false;
  auto* created = new (std::nothrow) MixChannel;
  if (created == nullptr) return false;
  created->m_strChannelName = channel;
  created->m_hashGrpName = Hash(group);
  created->m_hashUIName = Hash(ui);
  // The attenuation may be set before or after the channel exists: here the channel takes a stored
  // value, and AddUIAttenuation pushes later changes to existing channels. A negative result means
  // none is stored.
  const float stored = GetUIAttenuation(created->m_hashUIName);
  if (stored >= 0.0f) created->m_UIAttenuation = stored;
  m_pMixChannelMap->Insert(key)->value = created;
  OSReport("audio: mix channel \"%s\" (group 0x%08X, UI 0x%08X) at level %.2f\n", channel.c_str(),
           created->m_hashGrpName, created->m_hashUIName, static_cast<double>(created->m_UIAttenuation));
  return true;
}

float AMixer::GetUIAttenuation(std::uint32_t uiHash) const {
  if (m_pUIAttenuationMap == nullptr) return -1.0f;
  UIMap::Iterator it = m_pUIAttenuationMap->Lookup(uiHash);
  return it.IsValid() ? it->value : -1.0f;
}

bool AMixer::AddUIAttenuation(const String& ui, float value) {
  if (m_pMixChannelMap == nullptr || m_pUIAttenuationMap == nullptr || m_pAllocator == nullptr) return false;
  const std::uint32_t key = Hash(ui);
  m_pUIAttenuationMap->Insert(key)->value = value;
  OSReport("audio: UI attenuation \"%s\" %.2f\n", ui.c_str(), static_cast<double>(value));
  for (ChannelMap::Iterator it = m_pMixChannelMap->Begin(); it != m_pMixChannelMap->End(); ++it) {
    if (it->value != nullptr && it->value->m_hashUIName == key) it->value->m_UIAttenuation = value;
  }
  return true;
}

MixChannel* AMixer::GetMixChannel(std::uint32_t channelHash) const {
  if (m_pMixChannelMap == nullptr) return nullptr;
  ChannelMap::Iterator it = m_pMixChannelMap->Lookup(channelHash);
  return it.IsValid() ? it->value : nullptr;
}

bool AMixer::AddChannelOpts(std::uint32_t channelHash, const MixOpts& opts) {
  MixChannel* channel = GetMixChannel(channelHash);
  if (channel == nullptr) return false;
  OSReport("audio: \"%s\" %s mix %08X-%08X to %.2f over %.2f s\n", channel->m_strChannelName.c_str(),
           opts.type == MIX_TYPE_COMBINE ? "combines" : "takes", opts.assetGuid.m_data[0], opts.assetGuid.m_data[3],
           static_cast<double>(opts.absolute >= 0.0f ? opts.absolute : opts.multiplier),
           static_cast<double>(opts.attackSeconds));
  return channel->AddOpts(opts);
}

bool AMixer::RemoveChannelOpts(std::uint32_t channelHash, const MixOpts& opts) {
  MixChannel* channel = GetMixChannel(channelHash);
  if (channel == nullptr || !channel->RemoveOpts(opts)) return false;
  OSReport("audio: \"%s\" releases mix %08X-%08X over %.2f s\n", channel->m_strChannelName.c_str(),
           opts.assetGuid.m_data[0], opts.assetGuid.m_data[3], static_cast<double>(opts.releaseSeconds));
  return true;
}

bool AMixer::Update(float seconds) {
  if (m_pMixChannelMap == nullptr) return false;
  bool ok = true;
  for (ChannelMap::Iterator it = m_pMixChannelMap->Begin(); it != m_pMixChannelMap->End(); ++it) {
    // A null entry makes the result false but does not stop the other channels from updating.
    if (it->value == nullptr) {
      ok = false;
      continue;
    }
    it->value->Update(seconds);
  }
  return ok;
}

bool AMixer::GetMixLevels(std::uint32_t channelHash, std::uint32_t location, float& volume, float& pitch) const {
  const MixChannel* channel = GetMixChannel(channelHash);
  if (channel == nullptr) return false;
  float v = 0.0f;
  float p = 0.0f;
  channel->GetVolumeAndPitch(location, v, p);
  // Written as a negated range test so that NaN is refused too. On refusal volume and pitch keep
  // the caller's values.
  if (!(v >= 0.0f && v <= 1.0f && p >= 0.0f)) return false;
  volume = v;
  pitch = p;
  return true;
}

bool AMixer::GetMixLevel(std::uint32_t channelHash, std::uint32_t location, float& volume) const {
  float pitch = 0.0f;
  return GetMixLevels(channelHash, location, volume, pitch);
}

bool AMixer::GetGroupName(std::uint32_t channelHash, std::uint32_t& groupHash) const {
  const MixChannel* channel = GetMixChannel(channelHash);
  if (channel == nullptr) return false;
  groupHash = channel->m_hashGrpName;
  return true;
}

bool AMixer::GetSendLevel(std::uint32_t channelHash, float& fxSend) const {
  const MixChannel* channel = GetMixChannel(channelHash);
  // AddOpts does not limit the send upwards, so the bound is enforced here: a stored 1.5 returns
  // false and leaves fxSend alone.
  if (channel == nullptr || !(channel->m_fxSend >= 0.0f && channel->m_fxSend <= 1.0f)) return false;
  fxSend = channel->m_fxSend;
  return true;
}

}  // namespace TULM::Audio

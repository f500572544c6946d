/*
 * Chooses which ambient configuration plays and drives it from the running tick. Selections add
 * pairs of key and configuration to a table, and the active one is the forced configuration or
 * else the pair nearest to the last stored listener position. Stream messages track the zone being
 * loaded, so that a zone that finishes without a selection gets a pseudo selector standing for the
 * default configuration. The watch state and the current zone are shared by the stream handlers,
 * AddConfiguration and Update, and several calls change them as a side effect. LevelOpen must run
 * first, since it resets this state and links the messages.
 */
#include "modules/audio/ambient_audio_manager.h"

#include "audio/microphone_manager.h"
#include "framework/core/logic.h"
#include "framework/core/stream_manager.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/worldgraph/world_index.h"

namespace TULM::Audio {

namespace {

// Zero stands for no zone, a free table pair and an unused pseudo selector alike.
constexpr Common::guid32_t kNoZone{0};

float DistanceSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// The radius field of the result holds 1 / r², not a length. A radius of 50 gives 0.0004, so a
// squared distance of 10000 becomes 4, the square of two radii. A radius of 0 gives 1, which
// avoids the division.
ZwSphere Normalised(const ZwSphere& zone) {
  const float r2 = zone.radius * zone.radius;
  return ZwSphere{zone.center, r2 > 0.0f ? 1.0f / r2 : 1.0f};
}

}  // namespace

AmbientAudioManager::AmbientAudioManager() = default;

// An open level still has its messages linked and a configuration in use; LevelClose undoes both.
AmbientAudioManager::~AmbientAudioManager() {
  if (m_levelOpen) LevelClose();
}

void AmbientAudioManager::LinkMessages(bool link) {
  PXD::CEventId* ids[] = {&PXD::iMsgRunningTick, &Framework::iMsgStreamBeginDispatch,
                          &Framework::iMsgStreamAllDispatched, &Framework::iMsgStreamCancel,
                          &Framework::iMsgStreamBeginUnload};
  // Ids that are not registered are passed over, and the IsLinked tests make a repeated call
  // harmless to the links.
  for (PXD::CEventId* id : ids) {
    if (!id->IsValid()) continue;
    if (link && !IsLinked(*id)) LinkMsg(*id);
    if (!link && IsLinked(*id)) UnLinkMsg(*id);
  }
}

// The id of the master default is left alone, while the pointer is cleared and will be looked up
// again. Messages are linked last, after the state has been reset.
void AmbientAudioManager::LevelOpen() {
  ClearConfigurationsArray();
  for (ElementPair& e : m_DefaultStack) e = ElementPair{};
  m_iStackTop = -1;
  m_fMinRadius = kDefaultMinRadius;
  m_iMaxVoiceCount = kDefaultMaxVoices;
  m_iVoiceCount = 0;
  m_eWatchingZoneLoad = NOT_WATCHING;
  m_currentZoneGuid = kNoZone;
  m_lastPosition = ZwV3d{0.0f, 0.0f, 0.0f};
  for (PseudoSelector& p : m_pseudoSelectors) p = PseudoSelector{};
  m_bPseudoSelectorsNeedResolved = 0;
  m_pMasterDefault = nullptr;
  m_pForcedCurrent = nullptr;
  m_pActiveConfig = nullptr;
  LinkMessages(true);
  m_levelOpen = true;
}

void AmbientAudioManager::LevelClose() {
  LinkMessages(false);
  // Taken out of use before the pointer is dropped, so that requests still pending do not mark its
  // slots for playing.
  if (AmbientAudioConfiguration* active = m_pActiveConfig.Get()) active->SetInUse(false);
  m_pActiveConfig = nullptr;
  ClearConfigurationsArray();
  for (ElementPair& e : m_DefaultStack) e = ElementPair{};
  m_iStackTop = -1;
  m_levelOpen = false;
}

// Operations 0 and 1 apply the settings, 2 is accepted without doing anything, and higher values
// are refused.
bool AmbientAudioManager::ClassHandler(std::uint32_t, const Common::guid128_t&, std::uint32_t,
                                       const PXD::CAttributePacket& packet, std::uint32_t operation) {
  if (operation > 2) return false;
  if (operation < 2)
    if (AmbientAudioManager* manager = GetSingletonPtr()) manager->HandleSettings(packet);
  return true;
}

void AmbientAudioManager::HandleSettings(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kSettingsClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kSettingMinRadius: {
        const float r = it->GetAs_f32();
        // The radius is the distance at which sounds are placed around the listener, so a negative
        // one is raised to 0.
        m_fMinRadius = r < 0.0f ? 0.0f : r;
        break;
      }
      case kSettingMaxVoices:
        m_iMaxVoiceCount = it->GetAs_s32();
        break;
      case kSettingMasterDefault:
        m_guidMasterDefault = it->GetAs_PXDGUID();
        break;
      default:
        break;
    }
  }
}

// Setting the same configuration again must do nothing: SetInUse(true) would restart its
// first-update scheduling, and this is called on many ticks.
void AmbientAudioManager::SetActive(AmbientAudioConfiguration* config) {
  AmbientAudioConfiguration* old = m_pActiveConfig.Get();
  if (old == config) return;
  if (old != nullptr) old->SetInUse(false);
  m_pActiveConfig = config;
  if (config != nullptr) config->SetInUse(true);
}

// Stores a pair and picks the active configuration again; true means the pair was stored. A null
// config asks for the default: the top of the stack, or the master default if the stack is empty.
// If no default is loaded either, no pair is taken and the result is false.
bool AmbientAudioManager::AddConfiguration(Common::guid32_t key, AmbientAudioConfiguration* config) {
  // Key 0 marks a free pair: a pair stored under it would be lost.
  if (key == kNoZone) return false;
  ElementPair* free = nullptr;
  // The scan goes on after a free pair is found, because a duplicate key may still follow it.
  for (ElementPair& e : m_Configurations) {
    if (e.m_guidSelector == key) return false;
    if (free == nullptr && e.m_guidSelector == kNoZone) free = &e;
  }
  if (free == nullptr) return false;
  if (config == nullptr) {
    if (m_iStackTop >= 0) {
      config = m_DefaultStack[m_iStackTop].m_pConfig.Get();
    } else {
      if (m_pMasterDefault.Get() == nullptr) m_pMasterDefault = FindAmbientConfiguration(m_guidMasterDefault);
      config = m_pMasterDefault.Get();
    }
  }
  bool added = false;
  if (config != nullptr) {
    ++m_iConfigurationCount;
    free->m_guidSelector = key;
    free->m_pConfig = config;
    // A pair that arrives during a zone load is tied to that zone's sphere. Outside a load it gets
    // a unit sphere at the origin.
    free->m_boundingSphere = m_eWatchingZoneLoad != NOT_WATCHING ? Normalised(m_currentZoneBoundingSphere)
                                                                 : ZwSphere{{0.0f, 0.0f, 0.0f}, 1.0f};
    AssignActiveConfig();
    added = true;
  }
  // The watched zone now counts as served, so no pseudo selector will be made for it. Outside a
  // load, the zone remembered from the last one is forgotten instead. This happens even when no
  // default was found.
  if (m_eWatchingZoneLoad == WATCHING_AND_WAITING)
    m_eWatchingZoneLoad = WATCHING;
  else if (m_eWatchingZoneLoad == NOT_WATCHING)
    m_currentZoneGuid = kNoZone;
  return added;
}

// The choice is made again at once, because the removed pair may have been the active one.
void AmbientAudioManager::RemoveConfiguration(Common::guid32_t key) {
  if (key == kNoZone) return;
  for (ElementPair& e : m_Configurations) {
    if (e.m_guidSelector != key) continue;
    e = ElementPair{};
    --m_iConfigurationCount;
    AssignActiveConfig();
    return;
  }
}

// There is one forced configuration at a time, and a later call replaces the earlier one.
void AmbientAudioManager::ForceConfiguration(AmbientAudioConfiguration* config) {
  m_pForcedCurrent = config;
  AssignActiveConfig();
}

void AmbientAudioManager::ReleaseForcedConfiguration(AmbientAudioConfiguration* config) {
  // Only the configuration now in force can be released, so a late release of a replaced one
  // changes nothing.
  if (config == nullptr || m_pForcedCurrent.Get() != config) return;
  m_pForcedCurrent = nullptr;
  AssignActiveConfig();
}

// A push onto a full stack is ignored. A successful one gives pseudo selectors that had found no
// default another try; those already added keep the configuration they got.
void AmbientAudioManager::PushDefaultConfiguration(Common::guid32_t key, AmbientAudioConfiguration* config) {
  if (m_iStackTop + 1 >= kMaxDefaults) return;
  ++m_iStackTop;
  m_DefaultStack[m_iStackTop].m_guidSelector = key;
  m_DefaultStack[m_iStackTop].m_pConfig = config;
  m_bPseudoSelectorsNeedResolved = 1;
  ResolvePseudoSelectors();
}

// The entry need not be on top, since entities can go in any order. Popping A from A, B, C moves B
// and C down and clears the old top. The search starts at the top, so the latest entry with the
// key goes.
void AmbientAudioManager::PopDefaultConfiguration(Common::guid32_t key) {
  for (std::int32_t i = m_iStackTop; i >= 0; --i) {
    if (m_DefaultStack[i].m_guidSelector != key) continue;
    for (std::int32_t j = i; j < m_iStackTop; ++j) {
      m_DefaultStack[j].m_guidSelector = m_DefaultStack[j + 1].m_guidSelector;
      m_DefaultStack[j].m_pConfig = m_DefaultStack[j + 1].m_pConfig.Get();
    }
    m_DefaultStack[m_iStackTop] = ElementPair{};
    --m_iStackTop;
    return;
  }
}

void AmbientAudioManager::DecrementVoiceCount() {
  // LevelOpen sets the count to 0, and a sound started earlier may still end afterwards, so it
  // must not fall below zero.
  if (m_iVoiceCount > 0) --m_iVoiceCount;
}

void AmbientAudioManager::StaticAudioScriptStatusCallback(std::uint32_t, TrackCallbackReason reason, void*) {
  // Other reasons leave the voice counted, since the sound has not ended.
  if (reason != TRACK_CB_END) return;
  if (AmbientAudioManager* manager = GetSingletonPtr()) manager->DecrementVoiceCount();
}

// A forced configuration wins without any comparison. Otherwise distance is measured relative to
// zone size: 60 away from a zone of radius 100 gives 0.36 and beats 40 away from one of radius 50,
// which gives 0.64. On a tie the earlier pair stays. With no candidate the active configuration
// becomes null.
void AmbientAudioManager::AssignActiveConfig() {
  AmbientAudioConfiguration* best = m_pForcedCurrent.Get();
  if (best == nullptr) {
    float bestDistance = kNoDistance;
    for (ElementPair& e : m_Configurations) {
      if (e.m_guidSelector == kNoZone || e.m_pConfig.Get() == nullptr) continue;
      e.m_fNormalizedDistance = DistanceSq(e.m_boundingSphere.center, m_lastPosition) * e.m_boundingSphere.radius;
      if (e.m_fNormalizedDistance < bestDistance) {
        bestDistance = e.m_fNormalizedDistance;
        best = e.m_pConfig.Get();
      }
    }
  }
  SetActive(best);
}

// Update calls this until the master default is loaded. At that moment the pseudo selectors that
// were waiting for a default are resolved.
void AmbientAudioManager::CheckDefaultConfiguration() {
  if (m_pMasterDefault.Get() != nullptr) return;
  m_pMasterDefault = FindAmbientConfiguration(m_guidMasterDefault);
  if (m_pMasterDefault.Get() != nullptr) {
    m_bPseudoSelectorsNeedResolved = 1;
    ResolvePseudoSelectors();
  }
}

// Gives the current zone a pair that plays the default. The pseudo selector is kept even if no
// default is loaded yet; m_bAdded then stays 0 and ResolvePseudoSelectors tries again.
void AmbientAudioManager::AddPseudoSelector() {
  for (PseudoSelector& p : m_pseudoSelectors) {
    if (p.m_guid != kNoZone) continue;
    p.m_guid = m_currentZoneGuid;
    p.m_boundingSphere = m_currentZoneBoundingSphere;
    p.m_bAdded = AddConfiguration(m_currentZoneGuid, nullptr) ? 1 : 0;
    return;
  }
  // All 32 are taken: the zone is forgotten without one.
  m_currentZoneGuid = kNoZone;
}

void AmbientAudioManager::ResolvePseudoSelectors() {
  if (m_bPseudoSelectorsNeedResolved == 0) return;
  // AddConfiguration changes the watch state and the current zone, so both are saved along with
  // the sphere and put back afterwards. Without that, a zone still loading would be taken for one
  // that already has its selection.
  const Common::guid32_t zone = m_currentZoneGuid;
  const ZwSphere sphere = m_currentZoneBoundingSphere;
  const WatchStates watch = m_eWatchingZoneLoad;
  for (PseudoSelector& p : m_pseudoSelectors) {
    if (p.m_guid == kNoZone || p.m_bAdded != 0) continue;
    m_currentZoneGuid = p.m_guid;
    m_currentZoneBoundingSphere = p.m_boundingSphere;
    p.m_bAdded = AddConfiguration(p.m_guid, nullptr) ? 1 : 0;
  }
  m_eWatchingZoneLoad = watch;
  m_currentZoneGuid = zone;
  m_currentZoneBoundingSphere = sphere;
  m_bPseudoSelectorsNeedResolved = 0;
}

// Here the radius is still a plain length; AddConfiguration normalises it when it stores a pair.
ZwSphere AmbientAudioManager::ZoneSphere(Common::guid32_t zone) {
  const Modules::ZoneStreamData* data = Modules::WorldGraphManager::GetZoneData(zone);
  if (data == nullptr) return ZwSphere{{0.0f, 0.0f, 0.0f}, 1.0f};
  return ZwSphere{data->GetCenter(), data->GetRadius()};
}

void AmbientAudioManager::StartWatchZoneLoad(Common::guid32_t zone) {
  // A second begin for the zone already being watched must not set it back to waiting.
  if (m_eWatchingZoneLoad != NOT_WATCHING && zone == m_currentZoneGuid) return;
  // The previous zone finished loading without a selection and Update has not dealt with it yet.
  // It gets its pseudo selector now, before its id is overwritten below.
  if (m_eWatchingZoneLoad == NOT_WATCHING && m_currentZoneGuid != kNoZone) AddPseudoSelector();
  // A zone that already has a pseudo selector needs no second one, so it is not watched.
  for (const PseudoSelector& p : m_pseudoSelectors) {
    if (p.m_guid == zone) {
      m_currentZoneGuid = kNoZone;
      return;
    }
  }
  m_eWatchingZoneLoad = WATCHING_AND_WAITING;
  m_currentZoneGuid = zone;
  m_currentZoneBoundingSphere = ZoneSphere(zone);
}

// If the load completed and no selection came, the state is still WATCHING_AND_WAITING and the
// zone id is kept. That leftover id with NOT_WATCHING is the sign for Update to add a pseudo
// selector. A cancelled or served zone is forgotten.
void AmbientAudioManager::StopWatchZoneLoad(bool completed) {
  if (!completed || m_eWatchingZoneLoad == WATCHING) m_currentZoneGuid = kNoZone;
  m_eWatchingZoneLoad = NOT_WATCHING;
}

void AmbientAudioManager::ZoneUnload(Common::guid32_t zone) {
  if (zone == kNoZone) return;
  // The current zone has not been given a pseudo selector yet, so forgetting its id is enough.
  if (zone == m_currentZoneGuid) {
    m_currentZoneGuid = kNoZone;
    return;
  }
  for (PseudoSelector& p : m_pseudoSelectors) {
    if (p.m_guid != zone) continue;
    // Pseudo selectors store their pair under the zone's id. Pairs of real selections have keys of
    // their own and are removed by those entities.
    if (p.m_bAdded != 0) RemoveConfiguration(zone);
    p = PseudoSelector{};
  }
}

void AmbientAudioManager::ClearConfigurationsArray() {
  for (ElementPair& e : m_Configurations) e = ElementPair{};
  m_iConfigurationCount = 0;
}

// Streams that the world graph does not know as zones give kNoZone, and the handlers then do
// nothing.
Common::guid32_t AmbientAudioManager::ZoneOfStreamMsg(const PXD::CMsg& msg) {
  const auto* event = static_cast<const Framework::StreamEvent*>(msg.pData);
  const Framework::Stream* stream = event != nullptr ? event->m_pStream : nullptr;
  if (stream == nullptr) return kNoZone;
  const Common::guid32_t id = stream->m_guid;
  return Modules::WorldGraphManager::GetZoneData(id) != nullptr ? id : kNoZone;
}

void AmbientAudioManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Update();
    return;
  }
  if (msg.IsMsg(Framework::iMsgStreamBeginDispatch)) {
    if (const Common::guid32_t zone = ZoneOfStreamMsg(msg); zone != kNoZone) StartWatchZoneLoad(zone);
  } else if (msg.IsMsg(Framework::iMsgStreamAllDispatched)) {
    // Streams can overlap, so the end of a load counts only for the zone now being watched.
    if (const Common::guid32_t zone = ZoneOfStreamMsg(msg); zone != kNoZone && zone == m_currentZoneGuid &&
                                                     m_eWatchingZoneLoad != NOT_WATCHING)
      StopWatchZoneLoad(true);
  } else if (msg.IsMsg(Framework::iMsgStreamCancel)) {
    if (const Common::guid32_t zone = ZoneOfStreamMsg(msg); zone != kNoZone && zone == m_currentZoneGuid &&
                                                     m_eWatchingZoneLoad != NOT_WATCHING)
      StopWatchZoneLoad(false);
  } else if (msg.IsMsg(Framework::iMsgStreamBeginUnload)) {
    ZoneUnload(ZoneOfStreamMsg(msg));
  }
}

void AmbientAudioManager::Update() {
  // The second pass runs only if the first one added a pair to an empty table, and then takes the
  // branch for a filled table.
  for (int pass = 0; pass < 2; ++pass) {
    // At the voice limit the whole tick is skipped, including the choice of configuration. Slots
    // that are due keep their marks and play once a voice ends.
    if (m_iVoiceCount >= m_iMaxVoiceCount) return;
    AMicrophoneManager* mics = AMicrophoneManager::GetSingletonPtr();
    std::uint32_t mic = 0;
    float position[4] = {0, 0, 0, 0};
    if (mics == nullptr || !mics->ReturnNthActiveMicrophone(mic, 0) || !mics->GetPosition(mic, position)) return;
    const ZwV3d listener{position[0], position[1], position[2]};
    if (m_pForcedCurrent.Get() != nullptr) {
      AssignActiveConfig();
    } else if (m_iConfigurationCount == 0) {
      // No load is running but a zone id is left over, so that zone ended without a selection.
      if (m_eWatchingZoneLoad == NOT_WATCHING && m_currentZoneGuid != kNoZone) {
        AddPseudoSelector();
        if (m_iConfigurationCount != 0) continue;  // run again with the pair
      }
      CheckDefaultConfiguration();
      // With no pairs at all the master default is played directly, without an entry in the table.
      if (AmbientAudioConfiguration* master = m_pMasterDefault.Get()) SetActive(master);
    } else {
      if (m_eWatchingZoneLoad == NOT_WATCHING && m_currentZoneGuid != kNoZone) AddPseudoSelector();
      CheckDefaultConfiguration();
      // The distances are compared again only after the listener has moved far enough from the
      // last stored position. Adding and removing pairs choose again by themselves, using that
      // stored position.
      if (DistanceSq(listener, m_lastPosition) > kReselectDistanceSq) {
        m_lastPosition = listener;
        AssignActiveConfig();
      }
    }
    AmbientAudioConfiguration* active = m_pActiveConfig.Get();
    if (active == nullptr) return;
    Modules::TimeOfDayManager* tod = Modules::TimeOfDayManager::GetSingletonPtr();
    Modules::TimeOfDayManager::GameTime now;
    // Without a time of day manager the scale stays 0, and the configuration then schedules its
    // waits without fitting them to the hour windows.
    float timeScale = 0.0f;
    if (tod != nullptr) {
      tod->GetApparentGameTime(&now);
      timeScale = tod->m_fTimeScale;
    }
    // Seconds since midnight: 13:30:15 gives 46800 + 1800 + 15 = 48615.
    const std::int32_t seconds = now.iHour * 3600 + now.iMin * 60 + now.iSec;
    active->Update(m_iVoiceCount, now.iHour, seconds, timeScale, listener, m_fMinRadius);
    return;
  }
}

}  // namespace TULM::Audio

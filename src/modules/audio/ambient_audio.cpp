/*
 * Plays a city's ambient one-shots and hands the sets of sounds to the ambient audio manager. A
 * configuration sends itself one delayed message per slot; when it arrives the slot is marked, and
 * the next Update that the manager runs starts the sound and schedules the slot again. Selection
 * and default entities wait for the post-spawn message, look their configuration up by id, and
 * poll on the running tick while it is not loaded. Both register under a key made from their own
 * instance id, and their destructors take the entry back by that key. A forced selection works by
 * two named messages instead.
 */
#include "modules/audio/ambient_audio.h"

#include <cmath>

#include "audio/audio_system.h"
#include "foundation/rand_float.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/audio/ambient_audio_manager.h"
#include "modules/timeofday/time_of_day_manager.h"

namespace TULM::Audio {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr std::int32_t kSecondsPerHour = 3600;
constexpr std::int32_t kSecondsPerDay = 24 * kSecondsPerHour;

// An id counts only if it is both valid and not clear; lookups and the post-spawn link depend on
// this.
bool Usable(const Common::guid128_t& id) { return id.IsValid() && !id.IsClear(); }

}  // namespace

// One set of options serves every sound started here. The callback tells the manager when a sound
// ends, which lowers the voice count that Update raised.
PlaybackOpts AmbientAudioConfiguration::ms_PlaybackOpts = [] {
  PlaybackOpts opts;
  opts.cb = &AmbientAudioManager::StaticAudioScriptStatusCallback;
  return opts;
}();

// Selections and defaults compute this afresh for adding and for removing, so it must give the
// same key for an instance both times. The manager refuses key 0 for a selection.
std::uint32_t AmbientKey(const Common::guid128_t& id) { return Common::ToGuid32(id).m_data; }

// Polling callers read null as "not loaded yet" and ask again on the next tick, so an id that
// never resolves keeps them polling.
AmbientAudioConfiguration* FindAmbientConfiguration(const Common::guid128_t& id) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr || !Usable(id)) return nullptr;
  return Framework::_QueryInterface<AmbientAudioConfiguration>(sim->FindBase(id), AmbientAudioConfiguration::kClassId);
}

// ---- configurations ----

AmbientAudioConfiguration::AmbientAudioConfiguration(const PXD::CAttributePacket& packet) : Base(packet) {
  // The message is registered before it is linked, and the destructor goes the opposite way. The
  // time reset message belongs to another module and is linked only if its id is already valid.
  PXD::CEventHandler::RegisterMsg(iMsgAmbientAudioPerformanceRequest, "AmbientAudioPerformanceRequest");
  LinkMsg(iMsgAmbientAudioPerformanceRequest);
  if (Modules::iMsgGameTimeReset.IsValid()) LinkMsg(Modules::iMsgGameTimeReset);
}

AmbientAudioConfiguration::~AmbientAudioConfiguration() {
  // Slots that never played hold handle 0, which StopSFX ignores.
  for (std::int32_t i = 0; i < m_nConfigCount; ++i) StopSFX(m_SoundConfigs[i].m_iHandle);
  // Pending requests carry the slots' own payloads.
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->RemoveEvents(this, &iMsgAmbientAudioPerformanceRequest, nullptr);
  // IsLinked is asked as well, because the id may have become valid only after the constructor
  // skipped the link.
  if (Modules::iMsgGameTimeReset.IsValid() && IsLinked(Modules::iMsgGameTimeReset)) UnLinkMsg(Modules::iMsgGameTimeReset);
  UnLinkMsg(iMsgAmbientAudioPerformanceRequest);
  PXD::CEventHandler::UnRegisterMsg(iMsgAmbientAudioPerformanceRequest);
}

PXD::CAttributeHandler* AmbientAudioConfiguration::MakeNew(const PXD::CAttributePacket& packet) {
  return new AmbientAudioConfiguration(packet);
}

bool AmbientAudioConfiguration::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

// Only the first packet that yields a slot counts: once m_nConfigCount is above zero, later
// packets reach the base class alone. This keeps slot addresses and indices stable while requests
// are pending.
void AmbientAudioConfiguration::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  if (m_nConfigCount != 0) return;
  // The slots as written, then those with an asset packed in attribute order.
  SoundConfiguration read[kMaxSlots];
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    // Command 13 is slot 13 / 5 = 2, field 13 % 5 = 3, its minimum wait. Ids from 160 up would
    // fall beyond the 32 slots and are skipped.
    if (id >= kMaxSlots * kFieldsPerSlot) continue;
    SoundConfiguration& slot = read[id / kFieldsPerSlot];
    switch (id % kFieldsPerSlot) {
      case kFieldAsset:
        slot.m_guid = it->GetAs_PXDGUID();
        break;
      case kFieldStartHour:
        slot.m_iStartTod = it->GetAs_s32();
        break;
      case kFieldStopHour:
        slot.m_iStopTod = it->GetAs_s32();
        break;
      case kFieldMinSeconds: {
        const float v = it->GetAs_f32();
        // Negative and vanishingly small minimum waits become exactly 0.
        slot.m_fMinTimeBetweenPerformance = v < kEpsilon ? 0.0f : v;
        break;
      }
      // The remainder is 0 to 4, so only kFieldMaxSeconds gets here.
      default:
        slot.m_fMaxTimeBetweenPerformance = it->GetAs_f32();
        break;
    }
  }
  // Slots without a usable asset leave no gap: if only slots 0 and 7 have one, they become 0 and 1
  // and m_nConfigCount is 2. The other loops rely on this and run to m_nConfigCount without
  // testing ids.
  for (std::uint32_t i = 0; i < kMaxSlots; ++i) {
    if (read[i].m_guid.IsClear() || !read[i].m_guid.IsValid()) continue;
    SoundConfiguration& slot = m_SoundConfigs[m_nConfigCount];
    slot.m_guid = read[i].m_guid;
    slot.m_iStartTod = read[i].m_iStartTod;
    slot.m_iStopTod = read[i].m_iStopTod;
    slot.m_fMinTimeBetweenPerformance = read[i].m_fMinTimeBetweenPerformance;
    slot.m_fMaxTimeBetweenPerformance = read[i].m_fMaxTimeBetweenPerformance;
    slot.m_EventData.m_iIndex = m_nConfigCount;
    ++m_nConfigCount;
  }
  m_bSoundConfigsNeedInitialized = 0;
}

// Requests and time resets are consumed here; other messages go to the base class.
void AmbientAudioConfiguration::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(iMsgAmbientAudioPerformanceRequest)) {
    const auto* data = static_cast<const SoundConfigurationEventData*>(msg.pData);
    for (std::int32_t i = 0; i < m_nConfigCount && data != nullptr; ++i) {
      // The slot is recognised by the address of its payload, not by m_iIndex, so a payload from
      // elsewhere matches nothing.
      if (&m_SoundConfigs[i].m_EventData != data) continue;
      m_SoundConfigs[i].m_bPlayEventScheduled = 0;
      // While the configuration is not in use the request is dropped. Its scheduled flag is
      // cleared all the same, so the first Update after SetInUse(true) schedules the slot again.
      if (m_bInUse != 0) m_SoundConfigs[i].m_bPlayNextUpdate = 1;
    }
    return;
  }
  // Waits were worked out from the old game time, so pending requests and marks are thrown away.
  // The next Update then schedules each slot from the new time.
  if (Modules::iMsgGameTimeReset.IsValid() && msg.IsMsg(Modules::iMsgGameTimeReset)) {
    if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
      scheduler->RemoveEvents(this, &iMsgAmbientAudioPerformanceRequest, nullptr);
    for (std::int32_t i = 0; i < m_nConfigCount; ++i) {
      m_SoundConfigs[i].m_bPlayEventScheduled = 0;
      m_SoundConfigs[i].m_bPlayNextUpdate = 0;
    }
    m_bFirstUpdate = 1;
    return;
  }
  Base::HandleEvents(msg);
}

// Switching off leaves pending requests in the scheduler; HandleEvents discards them on arrival.
// Switching on makes the next Update fill in slots that have no request pending.
void AmbientAudioConfiguration::SetInUse(bool inUse) {
  m_bInUse = inUse ? 1 : 0;
  if (inUse) m_bFirstUpdate = 1;
}

// Both hours are inclusive, so 8 to 10 lasts through 10:59, and equal hours give a window of one
// hour. A start after the stop wraps midnight: 22 to 4 accepts 23 and 3 but not 12.
bool AmbientAudioConfiguration::IsInRange(std::int32_t start, std::int32_t stop, std::int32_t hour) {
  if (start <= stop) return hour >= start && hour <= stop;
  return hour >= start || hour <= stop;
}

// With start 6 and hour 22 the difference is -16 hours; adding a day gives 8 hours, or 28800
// seconds. With start 20 and hour 10 it is 10 hours and no day is added. Only whole hours are
// added, so a wait ending at 22:30 moves to 06:30.
void AmbientAudioConfiguration::AdvanceDelayIntoTimeOfDayWindow(float& seconds, std::int32_t start, std::int32_t,
                                                                 std::int32_t hour) {
  std::int32_t add = (start - hour) * kSecondsPerHour;
  if (start <= hour) add += kSecondsPerDay;
  seconds += static_cast<float>(add);
}

// Draws a real-time wait, converts it to game time to see which hour it ends in, and moves it to
// the window if needed. At 22:00 (79200) with a wait of 60 and a time scale of 60, the end is
// 82800, hour 23. For a window of 6 to 20 that adds 25200 game seconds, so g is 28800 and the real
// wait 480 seconds.
void AmbientAudioConfiguration::ScheduleNextPerformance(SoundConfiguration& slot, std::int32_t gameSeconds,
                                                        float timeScale) {
  float d = slot.m_fMinTimeBetweenPerformance +
            (slot.m_fMaxTimeBetweenPerformance - slot.m_fMinTimeBetweenPerformance) * RandFloat();
  // With game time standing still the division below would fail, so the drawn wait is used as it
  // is. Update still tests the hour before playing.
  if (timeScale > kEpsilon) {
    float g = d * timeScale;
    const std::int64_t at = static_cast<std::int64_t>(gameSeconds) + static_cast<std::int64_t>(g);
    // The modulo brings an end time past midnight back to an hour of 0 to 23.
    const std::int32_t hour = static_cast<std::int32_t>((at / kSecondsPerHour) % 24);
    if (!IsInRange(slot.m_iStartTod, slot.m_iStopTod, hour))
      AdvanceDelayIntoTimeOfDayWindow(g, slot.m_iStartTod, slot.m_iStopTod, hour);
    d = g / timeScale;
  }
  Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr();
  if (scheduler == nullptr) return;
  // The payload is a member of the slot, so the scheduler must not free it, and requests must be
  // removed before this object goes. The slot counts as scheduled only if the scheduler accepts
  // the message.
  if (scheduler->SendDelayedMsgToEventHandler(iMsgAmbientAudioPerformanceRequest, this, d, &slot.m_EventData,
                                              Framework::EventScheduler::kFlagCallerOwnsData))
    slot.m_bPlayEventScheduled = 1;
}

// Returns 0 for a clear id; callers take a handle of 0 to mean that nothing plays.
std::int32_t AmbientAudioConfiguration::StartSFX(const Common::guid128_t& guid) {
  if (guid.IsClear()) return 0;
  return static_cast<std::int32_t>(SoundManager::Play(guid, ms_PlaybackOpts));
}

void AmbientAudioConfiguration::StopSFX(std::int32_t handle) {
  if (handle != 0) SoundManager::Stop(static_cast<std::uint32_t>(handle));
}

// Runs only for the manager's active configuration. The first call after activation or a time
// reset just schedules, so a change of configuration does not start all its sounds at once.
void AmbientAudioConfiguration::Update(std::int32_t& voiceCount, std::int32_t gameHour, std::int32_t gameSeconds,
                                       float timeScale, const ZwV3d& centre, float radius) {
  if (m_bFirstUpdate != 0) {
    m_bFirstUpdate = 0;
    for (std::int32_t i = 0; i < m_nConfigCount; ++i)
      if (m_SoundConfigs[i].m_bPlayEventScheduled == 0) ScheduleNextPerformance(m_SoundConfigs[i], gameSeconds, timeScale);
    return;
  }
  for (std::int32_t i = 0; i < m_nConfigCount; ++i) {
    SoundConfiguration& slot = m_SoundConfigs[i];
    // A due slot outside its hours keeps its mark, so it plays on the first Update whose hour
    // falls inside the window.
    if (slot.m_bPlayNextUpdate == 0 || !IsInRange(slot.m_iStartTod, slot.m_iStopTod, gameHour)) continue;
    slot.m_bPlayNextUpdate = 0;
    slot.m_bPlayEventScheduled = 0;
    slot.m_iHandle = StartSFX(slot.m_guid);
    if (slot.m_iHandle != 0) {
      // This is the manager's own counter, passed by reference. The status callback takes the
      // voice off again when the sound ends.
      ++voiceCount;
      // Picks a point on a horizontal circle at the listener's height. With radius 10, an angle of
      // 0 gives x + 10 and a quarter turn gives z + 10.
      const float a = kTwoPi * RandFloat();
      const ZwV3d at{centre.x + radius * std::cos(a), centre.y, centre.z + radius * std::sin(a)};
      SoundManager::SetPosition(static_cast<std::uint32_t>(slot.m_iHandle), at);
      SoundManager::SetEmitterLocation(static_cast<std::uint32_t>(slot.m_iHandle), kEmitterLocation);
    }
    // The next performance is scheduled even if the sound did not start; otherwise one failure
    // would silence the slot.
    ScheduleNextPerformance(slot, gameSeconds, timeScale);
  }
}

// ---- selections, defaults, forced selections ----

namespace {

// Shared by selections and defaults: only the first command 0 of the class is read. The post-spawn
// message is linked once a usable id is known, so an entity without one never starts looking.
void ReadConfigurationId(Framework::Base& self, const PXD::CAttributePacket& packet, std::uint32_t classId,
                         Common::guid128_t& id, PXD::CEventId& postSpawn) {
  for (PXD::CAttributeCommandIterator it(packet, classId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != 0) continue;
    id = it->GetAs_PXDGUID();
    if (Usable(id) && postSpawn.IsNull()) Framework::Modules::RelinkMsg(self, postSpawn, "iMsgPostSpawnInitialize");
    break;
  }
}

}  // namespace

// Only a pair this selection really added is removed, so one refused for a duplicate key cannot
// take out the other's pair.
AmbientAudioSelection::~AmbientAudioSelection() {
  if (m_bAdded)
    if (AmbientAudioManager* manager = AmbientAudioManager::GetSingletonPtr())
      manager->RemoveConfiguration(Common::guid32_t(AmbientKey(GetInstanceId())));
  if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
}

PXD::CAttributeHandler* AmbientAudioSelection::MakeNew(const PXD::CAttributePacket& packet) {
  return new AmbientAudioSelection(packet);
}

void AmbientAudioSelection::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ReadConfigurationId(*this, packet, kClassId, m_guidConfiguration, m_postSpawn);
}

// Post-spawn makes the first attempt. If the configuration is not there yet, the running tick is
// linked and each tick tries again until it is found.
void AmbientAudioSelection::HandleEvents(PXD::CMsg& msg) {
  const bool spawned = !m_postSpawn.IsNull() && msg.IsMsg(m_postSpawn);
  if (spawned || (m_bPollingForConfiguration != 0 && msg.IsMsg(PXD::iMsgRunningTick))) {
    if (m_bAdded) return;  // a later post-spawn adds nothing more
    if (AmbientAudioConfiguration* config = FindAmbientConfiguration(m_guidConfiguration)) {
      // Polling ends as soon as the configuration is found, whatever the manager answers, so the
      // tick link is not kept for longer than the search.
      m_bPollingForConfiguration = 0;
      if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
      if (AmbientAudioManager* manager = AmbientAudioManager::GetSingletonPtr())
        m_bAdded = manager->AddConfiguration(Common::guid32_t(AmbientKey(GetInstanceId())), config);
    } else if (m_bPollingForConfiguration == 0) {
      m_bPollingForConfiguration = 1;
      LinkMsg(PXD::iMsgRunningTick);
    }
    return;
  }
  Base::HandleEvents(msg);
}

AmbientAudioDefault::~AmbientAudioDefault() {
  if (m_bPushed)
    if (AmbientAudioManager* manager = AmbientAudioManager::GetSingletonPtr())
      manager->PopDefaultConfiguration(Common::guid32_t(AmbientKey(GetInstanceId())));
  if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
}

PXD::CAttributeHandler* AmbientAudioDefault::MakeNew(const PXD::CAttributePacket& packet) {
  return new AmbientAudioDefault(packet);
}

void AmbientAudioDefault::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ReadConfigurationId(*this, packet, kClassId, m_guidDefault, m_postSpawn);
}

// Follows the same steps as the selection, but the configuration goes on the manager's stack of
// defaults.
void AmbientAudioDefault::HandleEvents(PXD::CMsg& msg) {
  const bool spawned = !m_postSpawn.IsNull() && msg.IsMsg(m_postSpawn);
  if (spawned || (m_bPollingForConfiguration != 0 && msg.IsMsg(PXD::iMsgRunningTick))) {
    if (m_bPushed) return;
    if (AmbientAudioConfiguration* config = FindAmbientConfiguration(m_guidDefault)) {
      m_bPollingForConfiguration = 0;
      if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
      if (AmbientAudioManager* manager = AmbientAudioManager::GetSingletonPtr()) {
        manager->PushDefaultConfiguration(Common::guid32_t(AmbientKey(GetInstanceId())), config);
        // The push reports no result, so this is set even when the stack was full. The later pop
        // then finds no such key and changes nothing.
        m_bPushed = true;
      }
    } else if (m_bPollingForConfiguration == 0) {
      m_bPollingForConfiguration = 1;
      LinkMsg(PXD::iMsgRunningTick);
    }
    return;
  }
  Base::HandleEvents(msg);
}

// Releasing has an effect only if this configuration is the one being forced, so another entity's
// forced choice survives.
AmbientAudioForcedSelection::~AmbientAudioForcedSelection() {
  if (AmbientAudioConfiguration* config = m_pConfiguration.Get())
    if (AmbientAudioManager* manager = AmbientAudioManager::GetSingletonPtr()) manager->ReleaseForcedConfiguration(config);
  Framework::Modules::ReleaseLinkedId(*this, m_activate);
  Framework::Modules::ReleaseLinkedId(*this, m_deactivate);
}

PXD::CAttributeHandler* AmbientAudioForcedSelection::MakeNew(const PXD::CAttributePacket& packet) {
  return new AmbientAudioForcedSelection(packet);
}

void AmbientAudioForcedSelection::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // The two messages are named by the data, so each entity can listen for its own pair.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kActivate:
        Framework::Modules::RelinkMsg(*this, m_activate, it->GetAs_char_ptr());
        break;
      case kDeactivate:
        Framework::Modules::RelinkMsg(*this, m_deactivate, it->GetAs_char_ptr());
        break;
      case kConfiguration:
        m_guidConfiguration = it->GetAs_PXDGUID();
        break;
      default:
        break;
    }
  }
}

void AmbientAudioForcedSelection::HandleEvents(PXD::CMsg& msg) {
  AmbientAudioManager* manager = AmbientAudioManager::GetSingletonPtr();
  if (m_activate.IsValid() && msg.IsMsg(m_activate)) {
    // The lookup waits for activation because the configuration may load later than this entity.
    // If nothing is found, the next activation tries again.
    if (m_pConfiguration.Get() == nullptr) m_pConfiguration = FindAmbientConfiguration(m_guidConfiguration);
    if (manager != nullptr && m_pConfiguration.Get() != nullptr) manager->ForceConfiguration(m_pConfiguration.Get());
    return;
  }
  // Deactivating passes the remembered configuration, and the manager ignores it if a later
  // activation has forced a different one.
  if (m_deactivate.IsValid() && msg.IsMsg(m_deactivate)) {
    if (manager != nullptr && m_pConfiguration.Get() != nullptr)
      manager->ReleaseForcedConfiguration(m_pConfiguration.Get());
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Audio

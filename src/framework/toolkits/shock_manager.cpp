/*
 * Plays timed vibration profiles on the controller ports. Playing a profile takes an effect from a
 * fixed pool and puts it on the port's list; each tick advances the effects, merges their motor
 * values and returns finished ones to the pool. An effect is always on one list only, the free
 * list or a port's. Pause, mute and enable are kept per port and decide whether effects advance
 * and whether they are felt. The resource manager at the end registers profiles as they load and
 * withdraws them as they unload.
 */
#include "framework/toolkits/shock_manager.h"

#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
ShockManager::ShockManager(KZ::Allocator::IAllocator* allocator)
    : m_ShockResourceArray(Common::STLIAllocatorAdapter<const ShockResource*>(allocator)) {
  m_ShockResourceArray.reserve(kInitialProfiles);
  LinkMsg(PXD::iMsgRunningTick);
  LinkMsg(PXD::iMsgPausedTick);
  // Chains the whole pool into the free list: each slot points to the next and the last to null.
  for (int i = 0; i < kPoolSize; ++i) m_ShockPool[i].next = i + 1 < kPoolSize ? &m_ShockPool[i + 1] : nullptr;
  m_pFreeHead = &m_ShockPool[0];
  for (std::uint32_t port = 0; port < kNumPorts; ++port) {
    m_ShockClientArray[port] = ShockClient{};
    SendMotor(port, false);
  }
  m_uShockFlags = 1;
  // Paused until the first running announcement.
  PauseShock(true);
  LinkMsg(PXD::iMsgSetRunningMode);
  LinkMsg(PXD::iMsgSetPausedMode);
}

ShockManager::~ShockManager() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  UnLinkMsg(PXD::iMsgSetRunningMode);
  UnLinkMsg(PXD::iMsgSetPausedMode);
}

void ShockManager::HandleEvents(PXD::CMsg& msg) {
  // Paused ticks update as well; a paused port then just has its motor switched off again.
  if (msg.IsMsg(PXD::iMsgRunningTick) || msg.IsMsg(PXD::iMsgPausedTick)) {
    UpdateAll();
  } else if (msg.IsMsg(PXD::iMsgSetPausedMode)) {
    PauseShock(true);
  } else if (msg.IsMsg(PXD::iMsgSetRunningMode)) {
    PauseShock(false);
  }
}

// The port gets a plain on or off, whatever the number of motors asking for it. Without an input
// manager nothing is sent.
void ShockManager::SendMotor(std::uint32_t port, bool on) {
  if (auto* input = Framework::InputDeviceManager::GetSingletonPtr()) input->SetActuators(port, 0, on ? 1 : 0);
}

int ShockManager::GetNumFreeEffects() const {
  int n = 0;
  for (const ShockEffect* e = m_pFreeHead; e != nullptr; e = e->next) ++n;
  return n;
}

// Fails on hash 0, a bad port, an unknown profile or an empty pool; a running effect is never cut
// short to make room. True means the effect was queued, not that it is felt, since the port may be
// paused, muted or disabled.
bool ShockManager::PlayShockProfile(std::uint32_t port, std::uint32_t hash) {
  if (hash == 0 || port >= kNumPorts) return false;
  const ShockResource* profile = GetShockResource(hash);
  if (profile == nullptr || m_pFreeHead == nullptr) return false;
  ShockEffect* effect = m_pFreeHead;
  // The free list must move on before the reset below, which wipes the effect's next pointer.
  m_pFreeHead = effect->next;
  *effect = ShockEffect{};
  // Index of the last command carried out; -1 means none yet, so the first update starts at
  // command 0.
  effect->m_lastIdx = -1;
  effect->m_curProfile = profile;
  effect->m_startTime = Time::g_simTimeElapsedMSec;
  ShockClient& client = m_ShockClientArray[port];
  effect->next = client.m_pShockHead;
  client.m_pShockHead = effect;
  client.m_active |= ShockClient::kHasEffects;
  return true;
}

bool ShockManager::PlayShockProfile(std::uint32_t port, const char* name) {
  return name != nullptr && PlayShockProfile(port, ShockResource::HashName(name));
}

// Carries out the commands that have come due and returns true once the last one has. With offsets
// 0, 100 and 250, an update at 120 stops with index 1 and returns false; one at 250 reaches index
// 2 and ends the effect. A profile without commands ends at its first update, because -1 equals 0
// - 1.
bool ShockManager::UpdateEffect(ShockEffect& effect, std::uint32_t now) {
  const ShockResource* profile = effect.m_curProfile;
  if (profile == nullptr) return true;
  // Unsigned subtraction stays right when the clock wraps: a start of 0xFFFFFFFB and a now of 5
  // give 10.
  const std::uint32_t elapsed = now - effect.m_startTime;
  const int count = profile->GetCommandCount();
  for (int i = effect.m_lastIdx + 1; i < count; ++i) {
    const ShockResource::ShockCommand& command = profile->GetCommand(i);
    // Stops at the first command that is not due, which relies on the commands being sorted by
    // time.
    if (command.m_uTimeOffset.get() > elapsed) break;
    // Motor ids index three bytes; others are ignored.
    if (command.m_iMotorId >= 0 && command.m_iMotorId < ShockResource::kNumMotors) effect.m_value[command.m_iMotorId] = 1;
    // Moves on for ignored motor ids too, or the effect could never reach its end.
    effect.m_lastIdx = i;
  }
  if (effect.m_lastIdx != count - 1) return false;
  effect.m_curProfile = nullptr;
  for (std::uint8_t& v : effect.m_value) v = 0;
  return true;
}

void ShockManager::FreeEffect(ShockEffect* effect) {
  effect->m_curProfile = nullptr;
  effect->next = m_pFreeHead;
  m_pFreeHead = effect;
}

void ShockManager::UpdateShockClient(std::uint32_t port) {
  ShockClient& client = m_ShockClientArray[port];
  // Stays all zero when the port is disabled, paused or without effects, so the call at the end
  // switches the motor off.
  std::uint8_t motors[ShockResource::kNumMotors] = {};
  if (client.m_bEnabled != 0 && (client.m_active & ShockClient::kHasEffects) != 0 &&
      (client.m_active & ShockClient::kPaused) == 0) {
    const std::uint32_t now = Time::g_simTimeElapsedMSec;
    bool anyLeft = false;
    // Points at the link that leads to the current effect, so the head and later entries are
    // unlinked in the same way.
    ShockEffect** link = &client.m_pShockHead;
    while (*link != nullptr) {
      ShockEffect* effect = *link;
      if (UpdateEffect(*effect, now)) {
        *link = effect->next;
        FreeEffect(effect);
        continue;
      }
      anyLeft = true;
      // A muted port still advances and finishes its effects; they just don't count towards the
      // motors.
      if ((client.m_active & ShockClient::kMuted) == 0)
        for (int m = 0; m < ShockResource::kNumMotors; ++m)
          if (effect->m_value[m] > motors[m]) motors[m] = effect->m_value[m];
      link = &effect->next;
    }
    if (!anyLeft) {
      client.m_active &= ~static_cast<std::uint32_t>(ShockClient::kHasEffects);
      StopClient(port);
    }
  }
  SendMotor(port, motors[0] != 0 || motors[1] != 0 || motors[2] != 0);
}

void ShockManager::UpdateAll() {
  for (std::uint32_t port = 0; port < kNumPorts; ++port) UpdateShockClient(port);
}

void ShockManager::PauseShock(bool flag) {
  for (std::uint32_t port = 0; port < kNumPorts; ++port) PauseShockClient(port, flag);
}

// Pauses nest. After two pauses the first resume lowers the count from 2 to 1 and the port stays
// paused; the second lowers it from 1 to 0 and clears the flag. Resuming sends nothing to the
// motor, which the next update takes care of.
void ShockManager::PauseShockClient(std::uint32_t port, bool flag) {
  if (port >= kNumPorts) return;
  ShockClient& client = m_ShockClientArray[port];
  if (flag) {
    ++client.m_iPauseCount;
    client.m_active |= ShockClient::kPaused;
    SendMotor(port, false);
  } else {
    const int was = client.m_iPauseCount--;
    if (was == 1) client.m_active &= ~static_cast<std::uint32_t>(ShockClient::kPaused);
  }
}

void ShockManager::MuteShockClient(std::uint32_t port, bool flag) {
  if (port >= kNumPorts) return;
  ShockClient& client = m_ShockClientArray[port];
  if (flag) {
    client.m_active |= ShockClient::kMuted;
    SendMotor(port, false);
  } else {
    client.m_active &= ~static_cast<std::uint32_t>(ShockClient::kMuted);
  }
}

bool ShockManager::TestShockClientMuted(std::uint32_t port) const {
  // A port out of range counts as muted.
  return port >= kNumPorts || (m_ShockClientArray[port].m_active & ShockClient::kMuted) != 0;
}

void ShockManager::EnableShockClient(std::uint32_t port, int value) {
  if (port >= kNumPorts) return;
  ShockClient& client = m_ShockClientArray[port];
  const bool wasOn = client.m_bEnabled != 0;
  client.m_bEnabled = value;
  // Only a change from on to off needs the motor stopped here. The effects stay on the list and
  // wait, but their start times are not moved.
  if (wasOn && value == 0) SendMotor(port, false);
}

void ShockManager::StopClient(std::uint32_t port) {
  if (port >= kNumPorts) return;
  ShockClient& client = m_ShockClientArray[port];
  while (ShockEffect* effect = client.m_pShockHead) {
    client.m_pShockHead = effect->next;
    FreeEffect(effect);
  }
  client.m_active &= ShockClient::kMuted;
  SendMotor(port, false);
}

void ShockManager::EndAllShock() {
  for (std::uint32_t port = 0; port < kNumPorts; ++port) StopClient(port);
}

// Keeps only the pointer, so the profile has to stay in memory until RemoveShockResource is
// called.
bool ShockManager::AddShockResource(const ShockResource* profile) {
  if (profile == nullptr) return false;
  m_ShockResourceArray.push_back(profile);
  return true;
}

// Running effects point straight at the profile, so those playing it are ended on every port
// before it leaves the table.
void ShockManager::RemoveShockResource(const ShockResource* profile) {
  for (ShockClient& client : m_ShockClientArray) {
    ShockEffect** link = &client.m_pShockHead;
    while (*link != nullptr) {
      ShockEffect* effect = *link;
      if (effect->m_curProfile == profile) {
        *link = effect->next;
        FreeEffect(effect);
      } else {
        link = &effect->next;
      }
    }
    // No motor is switched here; with the flag cleared, the port's next update turns it off.
    if (client.m_pShockHead == nullptr) client.m_active &= ~static_cast<std::uint32_t>(ShockClient::kHasEffects);
  }
  for (std::size_t i = 0; i < m_ShockResourceArray.size(); ++i) {
    if (m_ShockResourceArray[i] != profile) continue;
    m_ShockResourceArray[i] = m_ShockResourceArray.back();
    m_ShockResourceArray.pop_back();
    return;
  }
}

const ShockResource* ShockManager::GetShockResource(std::uint32_t hash) const {
  // Of several profiles with one hash, the one added last.
  for (std::size_t i = m_ShockResourceArray.size(); i-- > 0;)
    if (m_ShockResourceArray[i]->GetNameHash() == hash) return m_ShockResourceArray[i];
  return nullptr;
}

const ShockResource* ShockManager::GetShockResource(const char* name) const {
  return name != nullptr ? GetShockResource(ShockResource::HashName(name)) : nullptr;
}

ShockProfileManager::ShockProfileManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  AddHandledResourceType("SHK", 0, 0);
}

ShockProfileManager::~ShockProfileManager() { RemoveHandledResourceType("SHK"); }

void* ShockProfileManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{KZ::kTagAlignment, 16}, 0);
  const char* error = nullptr;
  ShockResource* profile = ShockResource::Bind(data, info.m_dataSize, &error);
  if (profile == nullptr) {
    ReportChannel().Print("ShockProfileManager: \"SHK\" resource rejected: %s\n", error != nullptr ? error : "no data");
    // A rejected resource is not kept, so its data is given back before the load fails.
    info.ReleaseResourceData();
    return nullptr;
  }
  // Without a shock manager the load still succeeds, but the profile is not registered and can't
  // be found by its hash.
  if (auto* manager = ShockManager::GetSingletonPtr()) manager->AddShockResource(profile);
  return profile;
}

// Withdrawing the profile also ends the effects that are playing it.
void ShockProfileManager::UnloadResource(CResourceUnloadInfo& info) {
  if (auto* manager = ShockManager::GetSingletonPtr())
    manager->RemoveShockResource(static_cast<const ShockResource*>(info.m_pData));
}

}  // namespace TULM::Modules

/*
 * Picks a murmur by weight and carries it from the permission request to the end of its stream.
 * Pools add themselves to the manager's list, where a lookup by gender mix and flight type finds
 * them. The single playback object then asks for permission. An immediate grant starts the stream
 * at once, while a queued request remembers asset and position until the permission callback
 * starts it. From there the status callback moves the state on and lets go of the borrowed
 * voice-over instance when the line ends.
 */
#include "modules/dialog/walla_manager.h"

#include "engine/core/random.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"

namespace TULM::Modules {

namespace {

// Dividing by 2^31 scales the raw number to a fraction, so 1073741824 gives 0.5.
float RandomUnit() { return static_cast<float>(ZpRandom()) / 2147483648.0f; }

// A clear GUID stands for "no murmur held" in the playback state, so validity alone is not enough
// here.
bool Usable(const Common::guid128_t& guid) { return guid.IsValid() && !guid.IsClear(); }

}  // namespace

// ---- pools ----

WallaPool::WallaPool(const PXD::CAttributePacket& packet) : Base(packet) {
  // Only the pointer is listed. Gender and type are read at each lookup, so attributes applied
  // after construction count without registering again.
  if (WallaManager* manager = WallaManager::GetSingletonPtr()) manager->RegisterPool(this);
}

WallaPool::~WallaPool() {
  // The list holds raw pointers, so a pool must leave it before its memory goes. The manager may
  // already be gone by then.
  if (WallaManager* manager = WallaManager::GetSingletonPtr()) manager->UnregisterPool(this);
}

PXD::CAttributeHandler* WallaPool::MakeNew(const PXD::CAttributePacket& packet) { return new WallaPool(packet); }

bool WallaPool::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void WallaPool::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    switch (id) {
      case kGender:
        m_gender = static_cast<WallaGender>(it->GetAs_u32());
        break;
      case kType:
        m_type = static_cast<WallaType>(it->GetAs_u32());
        break;
      case kMinPitch:
        m_fMinPitch = it->GetAs_f32();
        break;
      case kMaxPitch:
        m_fMaxPitch = it->GetAs_f32();
        break;
      default: {
        // The slots; other commands are skipped.
        if (id < kFirstAsset || id >= kFirstAsset + 2 * kNumAssets) break;
        // Assets and weights alternate from command 4 up to 19. Command 9 gives 9 - 4 = 5, which
        // is slot 2, and the odd remainder makes it that slot's weight.
        const std::uint32_t slot = (id - kFirstAsset) / 2;
        if ((id - kFirstAsset) % 2 == 0) {
          m_wallaasset[slot] = it->GetAs_PXDGUID();
        } else {
          m_fWeight[slot] = it->GetAs_f32();
        }
        break;
      }
    }
  }
  // Summed afresh from the slots, so a second packet that changes a few weights does not count the
  // others twice. Slots without a valid asset are left out, just as GetAsset skips them; the two
  // must agree or the draw would be skewed.
  m_fTotalWeight = 0.0f;
  for (int k = 0; k < kNumAssets; ++k)
    if (m_wallaasset[k].IsValid()) m_fTotalWeight += m_fWeight[k];
  // Keeps the pitch range from being inverted: a minimum of 1.2 with a maximum of 0.9 becomes a
  // fixed 1.2.
  if (m_fMaxPitch < m_fMinPitch) m_fMaxPitch = m_fMinPitch;
  int assets = 0;
  for (const Common::guid128_t& asset : m_wallaasset) assets += asset.IsValid() ? 1 : 0;
  VoiceoverStreamManager::ReportChannel().Print(
      "Murmur: pool for flight %u, gender mix %u: %d murmurs of weight %.1f, pitch %.2f to %.2f\n",
      static_cast<unsigned>(m_type), static_cast<unsigned>(m_gender), assets, static_cast<double>(m_fTotalWeight),
      static_cast<double>(m_fMinPitch), static_cast<double>(m_fMaxPitch));
}

// Walks the running sum of weights until it passes the drawn point. With weights 1 and 3 and a
// draw of 0.5, x is 2: the first sum, 1, is not above it, the second, 4, is, so the second asset
// wins. The strict comparison means that a pool whose total is zero picks nothing.
bool WallaPool::GetAsset(Common::guid128_t& out) const {
  const float x = m_fTotalWeight * RandomUnit();
  float sum = 0.0f;
  for (int k = 0; k < kNumAssets; ++k) {
    if (!m_wallaasset[k].IsValid()) continue;
    sum += m_fWeight[k];
    if (x < sum) {
      out = m_wallaasset[k];
      return true;
    }
  }
  return false;
}

float WallaPool::GetAPitch() const { return m_fMinPitch + (m_fMaxPitch - m_fMinPitch) * RandomUnit(); }

// ---- the murmur playback ----

WallaPlaybackInstance::~WallaPlaybackInstance() {
  // The fade needs the instance pointer, so it comes first. The steps after it remove the status
  // callbacks and the waiting request that carry this object's address, which would otherwise be
  // called after destruction.
  if (m_pPlaybackInstance != nullptr) Stop();
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  if (VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr())
    manager->RemoveAnyPendingRequests(&StaticPermissionCallback, this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
}

bool WallaPlaybackInstance::Start(float pitch) {
  VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr();
  VoiceoverPlaybackInstance* instance = manager != nullptr ? manager->GetPlaybackInstance() : nullptr;
  if (instance == nullptr) return false;
  // Set before the stream starts, so that a status reported from within Play is not overwritten
  // afterwards.
  m_wallaProgress = WALLA_PRIMING;
  if (instance->Play(&m_guid, VoiceoverStatusCallbackFunctor(&StaticStatusCallback, this), nullptr, kFlags, pitch) ==
      0) {
    m_wallaProgress = WALLA_NOT_PLAYING;
    return false;
  }
  m_pPlaybackInstance = instance;
  instance->SetPriority(kPriority);
  // The line has no speaker to follow, so its place comes from the remembered position.
  instance->UpdatePosition(m_position);
  return true;
}

bool WallaPlaybackInstance::Play(const Common::guid128_t& guid, const ZwV3d& position, float pitch) {
  VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // Asset and position are stored only when the request is granted or queued; any other answer
  // leaves the current state untouched.
  switch (manager->RequestPermissionToSpeak(nullptr, kPriority, kTimeoutSeconds, &StaticPermissionCallback, this)) {
    case VoiceoverStreamManager::kGranted:
      m_guid = guid;
      m_position = position;
      return Start(pitch);
    case VoiceoverStreamManager::kQueued:
      m_guid = guid;
      m_position = position;
      m_wallaProgress = WALLA_PENDING_PERMISSION;
      return true;
    default:
      return false;
  }
}

void WallaPlaybackInstance::StaticPermissionCallback(std::uint32_t status, void* self) {
  auto& walla = *static_cast<WallaPlaybackInstance*>(self);
  if (status == VoiceoverStreamManager::kGranted) {
    // A murmur stopped while it waited has no asset left and stays silent.
    if (Usable(walla.m_guid)) walla.Start(1.0f);
  } else if (status == VoiceoverStreamManager::kRefused || status == VoiceoverStreamManager::kTimedOut) {
    walla.m_wallaProgress = WALLA_NOT_PLAYING;
  }
}

void WallaPlaybackInstance::StaticStatusCallback(std::uint32_t, std::int32_t status, void* self) {
  auto& walla = *static_cast<WallaPlaybackInstance*>(self);
  if (status == 2) {
    walla.m_wallaProgress = WALLA_PLAYING;
  } else if (status == 0 || status == 3 || status == 4) {
    // Once the line is over, the pointer must be dropped, because the stream manager's instances
    // are shared and may carry another speaker's line next.
    walla.m_guid = Common::guid128_t(Common::kClear);
    walla.m_pPlaybackInstance = nullptr;
    walla.m_wallaProgress = WALLA_NOT_PLAYING;
  }
}

void WallaPlaybackInstance::UpdatePosition(const ZwV3d& position) {
  // Remembered even without a stream, so a murmur still waiting for permission starts where the
  // group is now, not where it asked.
  m_position = position;
  if (m_pPlaybackInstance != nullptr) m_pPlaybackInstance->UpdatePosition(position);
}

void WallaPlaybackInstance::Stop() {
  if ((m_wallaProgress == WALLA_PRIMING || m_wallaProgress == WALLA_PLAYING) && m_pPlaybackInstance != nullptr) {
    Audio::FadeOpts fade;
    fade.seconds = kFadeSeconds;
    VoiceoverPlaybackInstance* instance = m_pPlaybackInstance;
    // Cleared before the fade begins, so this object no longer steers the instance while it fades
    // out.
    m_pPlaybackInstance = nullptr;
    instance->Fadeout(fade);
  }
  if (m_wallaProgress != WALLA_NOT_PLAYING) {
    // Also reached while permission is pending. The request itself stays queued, and the cleared
    // asset is what makes a later grant do nothing.
    m_guid = Common::guid128_t(Common::kClear);
    m_wallaProgress = WALLA_NOT_PLAYING;
  }
}

// ---- manager ----

WallaManager::WallaManager() : m_wallapools(Common::DefaultIAllocator::GetSingletonPtr(), KZ::TagValuePair{}) {}

WallaManager::~WallaManager() = default;

void WallaManager::RegisterPool(WallaPool* pool) {
  // Removing first keeps a pool from being listed twice when it registers again.
  m_wallapools.Remove(pool);
  m_wallapools.Append(pool);
}

void WallaManager::UnregisterPool(WallaPool* pool) { m_wallapools.Remove(pool); }

// Both values must match exactly; a mixed pool does not stand in for a missing single-gender one.
// Of several matching pools, the first in the list is used.
WallaPool* WallaManager::FindWallaPool(WallaGender gender, WallaType type) const {
  for (WallaPool* pool : m_wallapools)
    if (pool->m_gender == gender && pool->m_type == type) return pool;
  return nullptr;
}

// The returned pointer refers to the manager's own member, so callers must not delete it, and each
// successful call returns the same address.
WallaPlaybackInstance* WallaManager::PlayWalla(WallaType type, WallaGender gender, const ZwV3d& position) {
  WallaPool* pool = FindWallaPool(gender, type);
  if (pool == nullptr) return nullptr;
  Common::guid128_t asset(Common::kClear);
  if (!pool->GetAsset(asset) || !Usable(asset)) return nullptr;
  const float pitch = pool->GetAPitch();
  VoiceoverStreamManager::ReportChannel().Print("Murmur: flight %u, gender mix %u picks %08X-%08X-%08X-%08X at pitch %.2f\n",
                                                static_cast<unsigned>(type), static_cast<unsigned>(gender),
                                                asset.m_data[0], asset.m_data[1], asset.m_data[2], asset.m_data[3],
                                                static_cast<double>(pitch));
  return m_PlaybackInstance.Play(asset, position, pitch) ? &m_PlaybackInstance : nullptr;
}

// Null is accepted here and in StopWalla, so a caller can pass on PlayWalla's result unchecked.
void WallaManager::UpdateWalla(WallaPlaybackInstance* playback, const ZwV3d& position) {
  if (playback != nullptr) playback->UpdatePosition(position);
}

void WallaManager::StopWalla(WallaPlaybackInstance* playback) {
  if (playback != nullptr) playback->Stop();
}

}  // namespace TULM::Modules

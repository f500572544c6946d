#pragma once
// Turns a chosen chatter category into a primed voice-over line, binds the
// playing line to its speaker's cooperative chatter, shows its subtitle and
// records the use of the phrase; keeps the pools of chatter instances and of
// lines waiting for permission to speak, and switches chatter on or off.
#include <cstdint>
#include <memory>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "modules/dialog/chatter_resource_handler.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "platform/allocator/allocator.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

class CooperativeChatter;

enum ChatterEnable : std::int32_t {
  CHATTERENABLE_ALL = 0,
  CHATTERENABLE_EXCLUSIVE_COMBAT = 1,
  CHATTERENABLE_EXCLUSIVE_IGC = 2,
  CHATTERENABLE_NONE = 3,
};

// A line waiting for permission to speak.
struct PendingChatterParams {
  CooperativeChatter* pOwner = nullptr;
  SafePtr<Framework::Base> pBase;
  std::uint32_t hash = 0;
  std::uint32_t uPriority = 0;
  VoiceoverStatusCallbackFunctor callback;
  std::uint32_t flags = 0;
  std::uint8_t bNonInterupt = 0;
  std::uint8_t bAllocated = 0;
};

class ChatterPlaybackManager : public PXD::CEventHandler, public Singleton<ChatterPlaybackManager> {
 public:
  static constexpr std::uint32_t kNumInstances = 100;
  static constexpr std::uint32_t kNumPending = 5;
  static constexpr std::uint32_t kNumBinders = 2;
  static constexpr std::uint32_t kChatScratchWords = 64;
  // Chatter flags: the player or a cinematic speaks, lip sync, subtitles.
  static constexpr std::uint32_t kFlagPlayer = 0x2;
  static constexpr std::uint32_t kFlagLipSync = 0x8;
  static constexpr std::uint32_t kFlagSubtitle = 0x40;

  // One voice-over playback instance's line, same index as the instance.
  class PlaybackInstanceBinder : public SafeObj {
   public:
    ~PlaybackInstanceBinder() override = default;
    static void StaticVoiceoverStatusCallback(std::uint32_t handle, std::int32_t status, void* binder);
    void VoiceoverStatusCallback(std::uint32_t handle, std::uint32_t status);
    // Stops the shown subtitle of the line, if any.
    void StopSubtitle();
    void Empty();

    ChatterInstance* m_pChatterInst = nullptr;
    CooperativeChatter* m_pCooperativeChatter = nullptr;
    VoiceoverPlaybackInstance* m_pPlaybackInstance = nullptr;
    std::uint32_t m_SubtitleStringID = 0;
    std::uint32_t m_SubtitleSessionNumber = 0;
    std::uint32_t m_flags = 0;
  };

  explicit ChatterPlaybackManager(KZ::Allocator::IAllocator* allocator);
  ~ChatterPlaybackManager() override;
  ChatterPlaybackManager(const ChatterPlaybackManager&) = delete;
  ChatterPlaybackManager& operator=(const ChatterPlaybackManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  bool IsNonCombatChatterDisabled() const { return m_chatterenable == CHATTERENABLE_EXCLUSIVE_COMBAT; }
  bool IsAIChatterDisabled() const {
    return m_chatterenable == CHATTERENABLE_EXCLUSIVE_IGC || m_chatterenable == CHATTERENABLE_NONE;
  }
  void DisableAIChatter(bool disable);

  static std::uint32_t GetChatGroupHash(const char* name) { return Common::HashString_SDBM(name); }
  // Where lines started, refused, subtitled and parked are reported.
  static KZ::Core::Debug::Channel& ReportChannel();

  ChatterInstance* AllocInst();
  void FreeInst(ChatterInstance* instance);
  void InitInstPool();

  bool AllocPendingParams(PendingChatterParams** out, std::uint32_t& index);
  bool GetPendingParams(PendingChatterParams** out, std::uint32_t index);
  void FreePendingParams(std::uint32_t index);

  bool ChatterStart(ChatterCatDef& category, ChatterDef& asset, CooperativeChatter* coop,
                    const SafePtr<Framework::Base>& speaker, std::uint32_t priority, std::uint32_t flags, float pitch);
  void ChatterStop(ChatterInstance* instance);
  void ChatterFadeout(ChatterInstance* instance, float seconds);
  std::uint32_t GetChatterPriority(ChatterInstance* instance);

  void RemoveAnyChatterStatusCallbacks(CooperativeChatter* coop);
  void RemoveAnyStatusCallbacks(void* userData);

  KZ::Allocator::IAllocator* m_pAllocator;
  std::unique_ptr<ChatterInstance[]> m_pChatterInstancePool;
  ChatterInstance* m_pAllocPosition;
  ChatterEnable m_chatterenable = CHATTERENABLE_ALL;
  PlaybackInstanceBinder m_PlaybackInstanceBinder[kNumBinders];
  std::unique_ptr<PendingChatterParams[]> m_pPoolPendingParams;

 private:
  // The binder holding the instance's stream, or null.
  PlaybackInstanceBinder* FindBinder(const ChatterInstance* instance);

  PXD::CEventId m_iMsgAllChatterEnabled;
  PXD::CEventId m_iMsgAllChatterDisabled;
};

}  // namespace TULM::Modules

#pragma once
// Chatter assets ("CHT") and the run-time state kept beside each loaded one:
// per category and per phrase, when it may be said again, how often it was
// said and which phrase came last; and the phrase pickers that choose what a
// character says in a category. The images are read through their checked
// view and never written.
#include <cstdint>
#include <memory>

#include "foundation/guid.h"
#include "foundation/managed_array.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "modules/dialog/chatter_asset_format.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

class ChatterDef;
class ChatterCatDef;

// A phrase's state.
struct ChatterStreamDef {
  std::uint32_t m_uPlayCount = 0;
  float m_fWeight = 0.0f;
  float m_nextPlayable = 0.0f;
  const Framework::ChatterAssetPhrase* m_pAssetPhrase = nullptr;

  // Below its play limit.
  bool IsAvailable() const { return m_uPlayCount < m_pAssetPhrase->m_playLimit.get(); }
  // The stored weight scaled once more per time it was said.
  float EffectiveWeight(float weightScale) const;
};

enum ChatInstStatus_e : std::int32_t {
  CHAT_INST_STATUS_FREE = 0,
  CHAT_INST_STATUS_ALLOCATED = 1,
  CHAT_INST_STATUS_IN_USE = 2,
};

// The line of one cooperative chatter.
class ChatterInstance {
 public:
  void Init();
  void ClearUse();

  std::uint32_t m_nStreamID = 0;
  float m_fEarliestPBTime = 0.0f;
  std::uint32_t m_uInstanceFlag = 0;
  SafePtr<ChatterDef> m_pChatDef;
  SafePtr<ChatterCatDef> m_pChatCat;
  SafePtr<Framework::Base> m_pEntity;
  ChatInstStatus_e m_iAllocStatus = CHAT_INST_STATUS_FREE;
  std::uint8_t m_iNextPhraseInCategory = 0;
};

class ChatterCatDef : public SafeObj {
 public:
  void SetNextPlayable(float now);
  bool IsPlayable(float now) const;
  bool IsPlaybackSequential() const;
  // The phrase to say now, or null.
  ChatterStreamDef* SelectPhrase(ChatterInstance& instance, float now);
  ChatterStreamDef* PickNextPhraseInCategory(ChatterInstance& instance);
  ChatterStreamDef* QuickPickRandomPhrase(float now);
  ChatterStreamDef* DeepSearchForRandomStream(float now);
  std::uint32_t NumPhrases() const { return m_pAssetCat->m_nPhrases.get(); }

  float m_fTotalWeight = 0.0f;
  float m_nextPlayable = 0.0f;
  std::uint8_t m_bAlreadyPlayed = 0;
  std::uint32_t m_nPreviousStreamDef = 0xFFFFFFFFu;
  const Framework::ChatterAssetCategory* m_pAssetCat = nullptr;
  std::unique_ptr<ChatterStreamDef[]> m_phraseArr;
};

class ChatterDef : public SafeObj {
 public:
  // The run-time state over an image the checked view accepts; null, with
  // the reason in image.Error(), for an image it refuses.
  static ChatterDef* Create(ImageView& image, const Common::guid128_t& guid);

  ChatterCatDef* FindCategory(std::uint32_t nameHash) const;
  const Framework::ChatterAssetAlias* GetAssetAlias(std::uint16_t index) const;
  float SetNextPlayTime(float now);

  float m_nextPlayable = 0.0f;
  Common::guid128_t m_guid{Common::kClear};
  const Framework::ChatterAssetHeader* m_pAssetHeader = nullptr;
  ChatterAssetFormat::View m_view;
  std::unique_ptr<ChatterCatDef[]> m_pChaterCatDef;
};

class ChatterResourceHandler : public PXD::CResourceHandler, public Singleton<ChatterResourceHandler> {
 public:
  static constexpr std::uint32_t kInitialCapacity = 10;

  explicit ChatterResourceHandler(KZ::Allocator::IAllocator* allocator);
  ~ChatterResourceHandler() override;
  ChatterResourceHandler(const ChatterResourceHandler&) = delete;
  ChatterResourceHandler& operator=(const ChatterResourceHandler&) = delete;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  ChatterDef* FindChatByGUID(const Common::guid128_t& guid) const;

  ManagedArray<ChatterDef*> m_chatterDefs;
  KZ::Allocator::IAllocator* m_pAllocator;
};

// The phrase pickers' shared weight array: more than n words, or null.
float* GetChatScratchBuf(std::uint32_t n);
void FreeChatScratchBuf();

}  // namespace TULM::Modules

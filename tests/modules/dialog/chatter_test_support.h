#pragma once
// Chatter lines in a test: a voice stream bank and chatter assets built by
// the project's writers, the assets loaded through the chatter resource
// handler, and the managers a line passes through (the voice-over stream
// manager and the chatter playback manager) over the game audio stand-in,
// which starts every stream and reports the statuses a test hands it. The
// engine must be open with its random plug-in, and the message registry and
// the logic's messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/audio_recording.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/resource_test_support.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/chatter_resource_handler.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "writers/audio_asset_writer.h"
#include "writers/chatter_asset_writer.h"

namespace chattertest {

using guid128_t = TULM::Common::guid128_t;
using Bytes = std::vector<std::uint8_t>;
namespace W = quillmoor::writers;

constexpr guid128_t kVoiceBank{0x5B, 0, 0, 0x11};
// The voice streams of the bank; alias k of an asset made by Phrases speaks
// voice k.
constexpr guid128_t kVoices[] = {{0x3B, 0, 0, 1}, {0x3B, 0, 0, 2}, {0x3B, 0, 0, 3}, {0x3B, 0, 0, 4}};
constexpr std::uint32_t kNumVoices = 4;

// A category of `phrases` phrases of weight 1, phrase k speaking alias k.
inline W::ChatterCategoryContents Category(std::uint32_t hash, std::uint32_t phrases = 1) {
  W::ChatterCategoryContents c;
  c.name = "category";
  c.nameHash = hash;
  for (std::uint32_t k = 0; k < phrases; ++k) c.phrases.push_back({static_cast<std::uint16_t>(k), 0xFFFF, 1.0f});
  return c;
}

// An asset whose aliases speak the bank's voices, subtitle k + 1 for alias k.
inline W::ChatterAssetContents Asset(std::vector<W::ChatterCategoryContents> categories) {
  W::ChatterAssetContents a;
  for (std::uint32_t k = 0; k < kNumVoices; ++k) a.aliases.push_back({kVoices[k], k + 1});
  a.categories = std::move(categories);
  return a;
}

inline std::uint32_t NoMusic() { return 0; }

// Chatter asset images loaded through a chatter resource handler as stream
// sections would be, and unloaded when the loader goes (before the handler).
class ChatterAssetLoader {
 public:
  explicit ChatterAssetLoader(TULM::Modules::ChatterResourceHandler& handler) : handler_(handler) {}
  ~ChatterAssetLoader() {
    while (!loaded_.empty()) UnloadFirst();
  }
  ChatterAssetLoader(const ChatterAssetLoader&) = delete;
  ChatterAssetLoader& operator=(const ChatterAssetLoader&) = delete;

  // The asset found under `id` once loaded; null when the handler refuses it.
  TULM::Modules::ChatterDef* Load(Bytes image, const guid128_t& id) {
    images_.push_back(std::make_unique<Bytes>(std::move(image)));
    streams_.push_back(std::make_unique<ZwStream>(restest::MemoryStream(*images_.back())));
    ids_.push_back(std::make_unique<guid128_t>(id));
    auto info = std::make_unique<PXD::CResourceHandler::CResourceLoadInfo>();
    info->m_pGUID = ids_.back().get();
    info->m_pStream = streams_.back().get();
    info->m_dataSize = static_cast<std::uint32_t>(images_.back()->size());
    void* loaded = handler_.LoadResource(*info);
    if (loaded == nullptr) {
      info->ReleaseResourceData();
      return nullptr;
    }
    loaded_.emplace_back(loaded, std::move(info));
    return handler_.FindChatByGUID(id);
  }
  // Unloads the asset loaded first of those still loaded.
  void UnloadFirst() {
    PXD::CResourceHandler::CResourceUnloadInfo u;
    u.m_pData = loaded_.front().first;
    handler_.UnloadResource(u);
    loaded_.front().second->ReleaseResourceData();
    loaded_.erase(loaded_.begin());
  }

 private:
  TULM::Modules::ChatterResourceHandler& handler_;
  std::vector<std::unique_ptr<Bytes>> images_;
  std::vector<std::unique_ptr<ZwStream>> streams_;
  std::vector<std::unique_ptr<guid128_t>> ids_;
  std::vector<std::pair<void*, std::unique_ptr<PXD::CResourceHandler::CResourceLoadInfo>>> loaded_;
};

class ChatterLines {
 public:
  explicit ChatterLines(KZ::Allocator::IAllocator* alloc) {
    TULM::Audio::AudioRecording::Clear();
    TULM::Audio::AudioStandIn::Reset();
    TULM::Audio::AudioStandIn::Get().streamsStart = true;
    TULM::Time::g_elapsedTimeMSec = 1000;
    TULM::Time::g_elapsedTimeInSec = 100.0f;
    TULM::Modules::VoiceoverStreamManager::s_musicTimeRemaining = &NoMusic;
    PXD::CResourceManager::Open();
    data_ = std::make_unique<TULM::Framework::AudioDataManager>(alloc, 8);
    W::AudioStreamBankContents bank;
    for (std::uint32_t k = 0; k < kNumVoices; ++k) {
      W::AudioStreamDesc stream;
      stream.id = kVoices[k];
      stream.name = "voice_" + std::to_string(k);
      bank.streams.push_back(stream);
    }
    bankImage_ = W::WriteAudioStreamBank(bank);
    bankStream_ = std::make_unique<ZwStream>(restest::MemoryStream(bankImage_));
    bank_ = PXD::CResourceManager::LoadResource("SMB", &kVoiceBank, TULM::Common::HashString_SDBM("SMB"),
                                                bankStream_.get(), static_cast<std::uint32_t>(bankImage_.size()));
    EXPECT_NE(nullptr, bank_);
    voice = TULM::Modules::VoiceoverStreamManager_Open();
    handler = std::make_unique<TULM::Modules::ChatterResourceHandler>(alloc);
    assets_ = std::make_unique<ChatterAssetLoader>(*handler);
    playback = std::make_unique<TULM::Modules::ChatterPlaybackManager>(alloc);
  }
  ~ChatterLines() {
    playback.reset();
    assets_.reset();
    handler.reset();
    TULM::Modules::VoiceoverStreamManager_Close();
    TULM::Modules::VoiceoverStreamManager::s_musicTimeRemaining = nullptr;
    if (bank_ != nullptr) PXD::CResourceManager::UnloadResource(bank_);
    data_.reset();
    PXD::CResourceManager::Close();
    TULM::Audio::AudioStandIn::Reset();
    TULM::Audio::AudioRecording::Clear();
  }
  ChatterLines(const ChatterLines&) = delete;
  ChatterLines& operator=(const ChatterLines&) = delete;

  // The asset loaded as a stream section would be; null when refused.
  TULM::Modules::ChatterDef* Load(const W::ChatterAssetContents& contents, const guid128_t& id) {
    return assets_->Load(W::WriteChatterAsset(contents), id);
  }
  // An asset with one one-phrase category per hash.
  TULM::Modules::ChatterDef* LoadCategories(const guid128_t& id, const std::vector<std::uint32_t>& hashes) {
    std::vector<W::ChatterCategoryContents> categories;
    for (std::uint32_t h : hashes) categories.push_back(Category(h));
    return Load(Asset(std::move(categories)), id);
  }

  // One running frame of dt seconds: the elapsed clocks advance and the
  // voice-over stream manager serves its queue.
  void Frame(float dt = 0.5f) {
    TULM::Time::g_frameTimeSec = dt;
    TULM::Time::g_elapsedTimeInSec += dt;
    TULM::Time::g_elapsedTimeMSec += static_cast<std::uint32_t>(dt * 1000.0f);
    PXD::SendMsg(PXD::iMsgRunningPostTick);
  }
  // Reports a status of the stream that playback instance i holds.
  void Report(int i, std::int32_t status) {
    TULM::Audio::AudioStandIn::ReportStream(voice->m_PlaybackInstance[i].m_hAudioStream, status);
  }

  TULM::Modules::VoiceoverStreamManager* voice = nullptr;
  std::unique_ptr<TULM::Modules::ChatterResourceHandler> handler;
  std::unique_ptr<TULM::Modules::ChatterPlaybackManager> playback;

 private:
  std::unique_ptr<TULM::Framework::AudioDataManager> data_;
  Bytes bankImage_;
  std::unique_ptr<ZwStream> bankStream_;
  PXD::CResource* bank_ = nullptr;
  std::unique_ptr<ChatterAssetLoader> assets_;
};

}  // namespace chattertest

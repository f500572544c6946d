#pragma once
// Fixtures of the player's game side: containers made by the authoring
// tool's writers, loaded through the game's resource handler over a memory
// stream, and the movie-player service over the framework's messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "foundation/default_allocator.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "support/channel_reports.h"
#include "ui_container_writer.h"
#include "uimovie/uimovie_writer.h"
#include "uiplayer/game/ui_container.h"
#include "uiplayer/game/ui_memory.h"
#include "uiplayer/game/ui_service.h"

namespace uigame {

namespace W = quillmoor::writers;
using namespace TULM::Vyx;

// The smallest movie: one empty frame.
inline const char* const kEmptyMovie = "frame\nend\n";

// A container around a movie description.
inline std::vector<std::uint8_t> Container(const std::string& title, const std::string& description,
                                           const std::vector<W::UiRenderingUnit>& units = {}) {
  W::UiMovieBlobs blobs;
  std::string error;
  EXPECT_TRUE(W::AssembleUiMovie(description, &blobs, &error)) << error;
  W::UiContainerDesc desc;
  desc.title = title;
  desc.image = blobs.image;
  desc.table = blobs.table;
  desc.units = units;
  return W::WriteUiContainer(desc);
}

// A unit of one solid quad.
inline W::UiRenderingUnit SolidUnit(std::uint32_t character) {
  W::UiFillRecordDesc record;
  record.commands = {{true, false, {0, 0, 16, 16}}};
  return {character, {record}};
}

// Resident resources of one test: bytes kept 4-aligned where the stream
// lies, as the stream manager keeps resident sections.
class Resources {
 public:
  ~Resources() { UnloadAll(); }

  // What the handler returned (null when refused).
  void* Load(const char* type, const std::vector<std::uint8_t>& bytes) {
    auto entry = std::make_unique<Entry>();
    entry->words.resize(bytes.size() / 4 + 1);
    if (!bytes.empty()) std::memcpy(entry->words.data(), bytes.data(), bytes.size());
    entry->stream = {};
    entry->stream.type = zwSTREAMMEMORY;
    entry->stream.accessType = zwSTREAMREAD;
    entry->stream.Type.memory.position = 0;
    entry->stream.Type.memory.nSize = static_cast<std::uint32_t>(bytes.size());
    entry->stream.Type.memory.memBlock = reinterpret_cast<std::uint8_t*>(entry->words.data());
    entry->id = TULM::Common::guid128_t(1, 2, 3, static_cast<std::uint32_t>(m_entries.size() + 1));
    entry->type = type;
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pGUID = &entry->id;
    info.m_typeID = TULM::Common::HashString_SDBM(type);
    info.m_pTypeName = type;
    info.m_pStream = &entry->stream;
    info.m_dataSize = static_cast<std::uint32_t>(bytes.size());
    info.m_flags = PXD::CResourceHandler::CResourceLoadInfo::kFlagResident;
    entry->object = m_handler.LoadResource(info);
    EXPECT_FALSE(info.HoldsData()) << "resident data is used in place";
    void* object = entry->object;
    m_entries.push_back(std::move(entry));
    return object;
  }
  VyxAnimationInfo* LoadMovie(const std::string& title, const std::string& description = kEmptyMovie) {
    return static_cast<VyxAnimationInfo*>(Load("UIX", Container(title, description)));
  }
  void Unload(void* object) {
    for (auto& entry : m_entries) {
      if (entry->object != object || object == nullptr) continue;
      PXD::CResourceHandler::CResourceUnloadInfo info;
      info.m_pGUID = &entry->id;
      info.m_typeID = TULM::Common::HashString_SDBM(entry->type.c_str());
      info.m_pTypeName = entry->type.c_str();
      info.m_pData = entry->object;
      m_handler.UnloadResource(info);
      entry->object = nullptr;
    }
  }
  void UnloadAll() {
    for (auto& entry : m_entries) Unload(entry->object);
  }
  // The bytes of the index-th resource loaded, as they lie now.
  std::vector<std::uint8_t> Bytes(std::size_t index) const {
    const Entry& e = *m_entries.at(index);
    const auto* p = reinterpret_cast<const std::uint8_t*>(e.words.data());
    return std::vector<std::uint8_t>(p, p + e.stream.Type.memory.nSize);
  }

 private:
  struct Entry {
    std::vector<std::uint32_t> words;
    ZwStream stream;
    TULM::Common::guid128_t id;
    std::string type;
    void* object = nullptr;
  };
  VyxResourceHandler m_handler;
  std::vector<std::unique_ptr<Entry>> m_entries;
};

// The game allocator of the service: counts the blocks still out.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    void* p = TULM::Common::DefaultIAllocator::GetSingletonPtr()->Alloc(size, tags);
    if (p != nullptr) ++live;
    return p;
  }
  void Free(void* p, std::size_t size) override {
    if (p == nullptr) return;
    --live;
    TULM::Common::DefaultIAllocator::GetSingletonPtr()->Free(p, size);
  }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
  long live = 0;
};

// The framework's messages and the service (not started).
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(0, 0);
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    TULM::Time::g_frameTimeSec = 1.0f / 30.0f;
    VyxManagerOptions_s options;
    options.bTextRenderFlow = true;
    options.pageSize = 16384;
    options.numPages = 4;
    m_service = std::make_unique<VyxManager>(&m_allocator, options);
    m_resources = std::make_unique<Resources>();
  }
  void TearDown() override {
    // The resources go as a stream's unload takes them, but their bytes stay
    // until the service has stopped the player, whose files still point
    // into them.
    m_resources->UnloadAll();
    m_service.reset();
    m_resources.reset();
    EXPECT_EQ(m_allocator.live, 0) << "the service gave back every block, its pages among them";
    PXD::MainLoop::Logic::Close();
  }
  VyxManager& Service() { return *m_service; }
  Resources& Res() { return *m_resources; }
  // One logic tick as the main loop sends it.
  static void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(PXD::iMsgRunningTick);
  }

  CountingAllocator m_allocator;
  std::unique_ptr<VyxManager> m_service;
  std::unique_ptr<Resources> m_resources;
};

}  // namespace uigame

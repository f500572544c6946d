#pragma once
// Fixtures for the resource manager's tests: a recording resource handler, a
// stand-in for the stream manager's answers (stream in dispatch, resident
// sections, stream events), sections built with the project's chunk writers,
// and a dispatch loop that walks a section as the stream manager does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/stream.h"
#include "foundation/guid.h"
#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_handler.h"
#include "writers/embedded_asset_writer.h"
#include "writers/engine_chunk_writer.h"

namespace restest {

using PXD::CResourceHandler;
using PXD::CResourceManager;
using TULM::Common::guid128_t;

using Bytes = std::vector<std::uint8_t>;

// The stream manager's answers while a test dispatches.
struct StreamState {
  static inline std::uint32_t dispatching = 0;
  static inline bool resident = false;
};

// Payload of the stream messages, as the stream manager fills it.
struct FakeStreamEvent {
  std::uint32_t handle = 0;
  std::uint32_t status = 0;  // 0 success, 1 incomplete, 2 fail, 3 blocked
  std::uint32_t count = 0;
};

inline const PXD::ResourceStreamQuery kStreamQuery = {
    [] { return StreamState::dispatching; },
    [] { return StreamState::resident; },
    [](const void* e) { return static_cast<const FakeStreamEvent*>(e)->handle; },
    [](const void* e) { return static_cast<const FakeStreamEvent*>(e)->status; },
    [](const void* e) { return static_cast<const FakeStreamEvent*>(e)->count; },
    [](void* e) {
      auto* ev = static_cast<FakeStreamEvent*>(e);
      if (ev->status == 0) ev->status = 1;
    },
};

// Counts what goes through it; blocks come from malloc.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    ++allocs;
    lastSize = size;
    return std::malloc(size == 0 ? 1 : size);
  }
  void Free(void* p, std::size_t size) override {
    ++frees;
    freedSize = size;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }

  int allocs = 0;
  int frees = 0;
  int refs = 1;
  std::size_t lastSize = 0;
  std::size_t freedSize = 0;
};

// Records every load and unload; how it loads is chosen per test.
class RecordingHandler : public CResourceHandler {
 public:
  enum class Mode { kBind, kRaw, kFail, kBindThenFail };

  struct Load {
    bool hasName;
    std::string name;
    guid128_t id;
    std::uint32_t typeId;
    std::string typeName;
    std::uint32_t dataSize;
    std::uint32_t flags;
    Bytes bytes;
    const void* data;
  };
  struct Unload {
    guid128_t id;
    std::uint32_t typeId;
    void* data;
  };

  void* LoadResource(CResourceLoadInfo& info) override {
    Load load{info.m_pName != nullptr, info.m_pName != nullptr ? info.m_pName : "", *info.m_pGUID,
              info.m_typeID, info.m_pTypeName != nullptr ? info.m_pTypeName : "", info.m_dataSize,
              info.m_flags, {}, nullptr};
    void* data = nullptr;
    switch (mode) {
      case Mode::kBind:
      case Mode::kBindThenFail:
        data = info.BindResourceData(allocator, KZ::TagValuePair(), headerSize);
        break;
      case Mode::kRaw:
        data = info.GetRawStreamData();
        break;
      case Mode::kFail:
        break;
    }
    if (data != nullptr) {
      const auto* p = static_cast<const std::uint8_t*>(data);
      load.bytes.assign(p, p + info.m_dataSize);
    }
    load.data = data;
    loads.push_back(load);
    return mode == Mode::kBindThenFail ? nullptr : data;
  }
  void UnloadResource(CResourceUnloadInfo& info) override {
    unloads.push_back({*info.m_pGUID, info.m_typeID, info.m_pData});
  }

  Mode mode = Mode::kBind;
  KZ::Allocator::IAllocator* allocator = nullptr;
  int headerSize = 0;
  std::vector<Load> loads;
  std::vector<Unload> unloads;
};

inline Bytes Data(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

inline writers::EmbeddedAsset Asset(const char* name, const guid128_t& id, const char* type, Bytes data) {
  writers::EmbeddedAsset a;
  a.name = name;
  a.id = id;
  a.typeName = type;
  a.data = std::move(data);
  return a;
}

// A section: engine chunks of the given types and payloads.
inline Bytes Section(const std::vector<std::pair<std::uint32_t, Bytes>>& chunks) {
  writers::EngineChunkWriter w;
  for (const auto& [type, payload] : chunks) w.Chunk(type, payload);
  return w.Data();
}

inline std::pair<std::uint32_t, Bytes> Full(const writers::EmbeddedAsset& a) {
  return {0x716, writers::BuildEmbeddedAssetPayload(a)};
}
inline std::pair<std::uint32_t, Bytes> Compact(const writers::EmbeddedAsset& a) {
  return {0x723, writers::BuildCompactEmbeddedAssetPayload(a)};
}

inline ZwStream MemoryStream(Bytes& bytes) {
  ZwStream s{};
  s.type = zwSTREAMMEMORY;
  s.accessType = zwSTREAMREAD;
  s.Type.memory.position = 0;
  s.Type.memory.nSize = static_cast<std::uint32_t>(bytes.size());
  s.Type.memory.memBlock = bytes.data();
  return s;
}

// Walks the section's chunks as the stream manager's dispatch does; returns the chunks read.
inline int WalkSection(ZwStream& s) {
  PXD::CStreamHandler& h = PXD::CStreamHandler::Instance();
  int chunks = 0;
  while (!PXD::CStreamHandler::ZwStreamEOF(&s) && chunks < 10000) {
    if (!h.ReadChunkHeaderInfo(&s)) break;
    h.ProcessChunk(&s);
    ++chunks;
  }
  return chunks;
}

// Opens the manager with the stand-in query; every test's section bytes stay
// alive until the fixture ends (resident assets are used in place).
class ResourceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    CResourceManager::SetStreamQuery(&kStreamQuery);
    CResourceManager::Open();
    PXD::CEventHandler::RegisterMsg(m_beginUnload, "iMsgStreamBeginUnload");
    PXD::CEventHandler::RegisterMsg(m_unloading, "iMsgStreamUnloading");
  }
  void TearDown() override {
    PXD::CEventHandler::UnRegisterMsg(m_beginUnload);
    PXD::CEventHandler::UnRegisterMsg(m_unloading);
    CResourceManager::Close();
    CResourceManager::SetStreamQuery(nullptr);
    StreamState::dispatching = 0;
    StreamState::resident = false;
  }

  // Dispatches a section for the stream; returns the stream's end position.
  std::uint32_t Dispatch(std::uint32_t handle, Bytes bytes, bool resident = false) {
    m_sections.push_back(std::move(bytes));
    ZwStream s = MemoryStream(m_sections.back());
    StreamState::dispatching = handle;
    StreamState::resident = resident;
    WalkSection(s);
    StreamState::dispatching = 0;
    StreamState::resident = false;
    return s.Type.memory.position;
  }

  // The stream manager's unload: begin-unload (count 0), then unloading
  // with counts 1, 2, ... while the answer is incomplete. Returns the
  // number of unloading dispatches.
  int UnloadStream(std::uint32_t handle, std::uint32_t beginStatus = 0) {
    FakeStreamEvent ev{handle, beginStatus, 0};
    PXD::SendMsg(m_beginUnload, &ev);
    if (ev.status != 1) return 0;
    int dispatches = 0;
    do {
      ev.status = 0;
      ev.count = static_cast<std::uint32_t>(++dispatches);
      PXD::SendMsg(m_unloading, &ev);
    } while (ev.status == 1 && dispatches < 300);
    return dispatches;
  }

  PXD::CEventId m_beginUnload;
  PXD::CEventId m_unloading;
  std::deque<Bytes> m_sections;
};

}  // namespace restest

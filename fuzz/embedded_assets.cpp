// Fuzz target for the stream chunk walk and the embedded-asset readers: the
// input is dispatched as one section of a stream (every chunk handler of the
// resource manager and the message module registered), once resident and once
// copied, then the stream is unloaded. Handlers check that every asset they
// are given lies inside the input.
#include <cstdint>
#include <cstring>

#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_handler.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

const std::uint8_t* g_begin = nullptr;
const std::uint8_t* g_end = nullptr;
std::uint32_t g_stream = 0;
bool g_resident = false;
volatile std::uint32_t g_sink;

struct Event {
  std::uint32_t handle;
  std::uint32_t status;
  std::uint32_t count;
};

const PXD::ResourceStreamQuery kQuery = {
    [] { return g_stream; },
    [] { return g_resident; },
    [](const void* e) { return static_cast<const Event*>(e)->handle; },
    [](const void* e) { return static_cast<const Event*>(e)->status; },
    [](const void* e) { return static_cast<const Event*>(e)->count; },
    [](void* e) {
      auto* ev = static_cast<Event*>(e);
      if (ev->status == 0) ev->status = 1;
    },
};

// Binds (copy or in place) and reads every byte of the asset.
class Handler : public PXD::CResourceHandler {
 public:
  void* LoadResource(CResourceLoadInfo& info) override {
    if (void* raw = info.GetRawStreamData()) {
      const auto* p = static_cast<const std::uint8_t*>(raw);
      Check(p >= g_begin && info.m_dataSize <= static_cast<std::size_t>(g_end - p));
    }
    auto* data = static_cast<std::uint8_t*>(info.BindResourceData(nullptr, KZ::TagValuePair(), 8));
    if (data == nullptr) return nullptr;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < info.m_dataSize; ++i) sum += data[i];
    if (info.m_pName != nullptr) sum += static_cast<std::uint32_t>(std::strlen(info.m_pName));
    g_sink = sum;
    return data;
  }
  void UnloadResource(CResourceUnloadInfo& info) override { Check(info.m_pData != nullptr); }
};

struct Setup {
  Setup() {
    PXD::CEventHandler::Open(0, 0);
    PXD::CEventHandler::RegisterStreamChunkHandlers();
    PXD::CStreamHandler::RegisterStreamChunkHandlers();
    PXD::CResourceManager::SetStreamQuery(&kQuery);
    PXD::CResourceManager::Open();
    handler.AddHandledResourceType("FZA", 1, 0);
    handler.AddHandledResourceType("FZB", 0, 1);
    handler.AddHandledResourceType("FZC", 0, 31);
    PXD::CEventHandler::RegisterMsg(beginUnload, "iMsgStreamBeginUnload");
    PXD::CEventHandler::RegisterMsg(unloading, "iMsgStreamUnloading");
  }
  Handler handler;
  PXD::CEventId beginUnload;
  PXD::CEventId unloading;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size > 0xFFFFFFF) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    g_begin = data;
    g_end = data + size;
    g_stream = 1 + static_cast<std::uint32_t>(pass);
    g_resident = pass == 0;
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.position = 0;
    s.Type.memory.nSize = static_cast<std::uint32_t>(size);
    s.Type.memory.memBlock = const_cast<std::uint8_t*>(data);
    PXD::CStreamHandler& h = PXD::CStreamHandler::Instance();
    std::uint32_t chunks = 0;
    while (!PXD::CStreamHandler::ZwStreamEOF(&s)) {
      Check(++chunks <= size / 12 + 1);  // every chunk moves the stream on
      if (!h.ReadChunkHeaderInfo(&s)) break;
      h.ProcessChunk(&s);
      Check(s.Type.memory.position <= s.Type.memory.nSize);
    }
    g_stream = 0;
    Event ev{1 + static_cast<std::uint32_t>(pass), 0, 0};
    PXD::SendMsg(setup.beginUnload, &ev);
    for (std::uint32_t count = 1; ev.status == 1; ++count) {
      Check(count < 64);
      ev.status = 0;
      ev.count = count;
      PXD::SendMsg(setup.unloading, &ev);
    }
  }
  // Nothing stays loaded from the input once its streams unloaded.
  Check(PXD::CResourceManager::s_pResources->Size() == 0);
  return 0;
}

// The program's entry on the console main thread: brings the runtime up in
// its start-up order and reports each step through the debug channel.
#include <cstdio>
#include <cstring>

#include "console/host.h"
#include "console/os.h"
#include "foundation/default_allocator.h"
#include "foundation/string_allocator.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "console/dvd.h"
#include "platform/archive/big_handler.h"
#include "platform/compression/vornic_compressor.h"
#include "platform/compression/vornic_format.h"
#include "platform/debug/debug_channel.h"
#include "platform/filesys/async_op.h"
#include "platform/filesys/handle.h"
#include "platform/filesys/manager.h"
#include "platform/debug/report_device.h"
#include "platform/sarncore/thread.h"
#include "platform/sarncore/timer.h"
#include "platform/timer/timer_manager.h"

namespace {

constexpr int kTimerTasks = 4;
constexpr int kTimerOption = 100;
constexpr int kTickHz = 100;
constexpr int kMaxBigFiles = 4;

namespace kfs = KZ::Core::FileSys;

// Reads a whole file through the file system, waiting for each operation.
// Returns the bytes (from `heap`, `size` of them) or null.
char* LoadFile(const char* path, KZ::Allocator::IAllocator* heap, std::size_t* size) {
  kfs::AsyncOp open;
  open.Open(path, 0, nullptr, nullptr, 0);
  if (open.GetStatus(KZ::Thread::kTimeoutNone) != kfs::OPSTATUS_COMPLETE) return nullptr;
  kfs::Handle* handle = open.GetResultHandle();
  const std::uint64_t length = kfs::GetSize(handle);
  char* data = static_cast<char*>(heap->Alloc(length + 1, KZ::TagValuePair()));
  std::size_t got = 0;
  if (data != nullptr) {
    kfs::AsyncOp read;
    read.Read(handle, data, 0, length, nullptr, nullptr, 0);
    if (read.GetStatus(KZ::Thread::kTimeoutNone) == kfs::OPSTATUS_COMPLETE) got = read.GetResultSize();
    data[got] = '\0';
  }
  kfs::AsyncOp close;
  close.Close(handle, nullptr, nullptr, 0);
  close.GetStatus(KZ::Thread::kTimeoutNone);
  if (data != nullptr && got != length) {
    heap->Free(data, 0);
    return nullptr;
  }
  *size = got;
  return data;
}

// The first line of a text, for the report (the runtime's formatter takes no
// '*' precision).
struct FirstLine {
  char text[128];
  explicit FirstLine(const char* from) {
    std::size_t n = 0;
    while (from[n] != '\0' && from[n] != '\n' && n + 1 < sizeof text) ++n;
    std::memcpy(text, from, n);
    text[n] = '\0';
  }
};

// Mounts the disc's archives and reads the sample texts through the search
// path: archives first, then the disc.
void CheckDisc(KZ::Core::Debug::Channel& channel, TULM::Common::DefaultICoreAllocator& core,
               KZ::Allocator::IAllocator* heap) {
  DVDInit();
  kfs::Options options(&channel, &core);
  kfs::Manager* manager = kfs::Manager::CreateInstance(options);
  if (manager == nullptr) {
    channel.Print("the file system could not be created\n");
    return;
  }
  static KZ::Core::BigHandler big(&core);
  manager->RegisterDevice(&big, 0);
  int mounted = 0;
  for (int i = 0; i < kMaxBigFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DVD:/QUILLMO%d.VIV", i);
    if (!kfs::Exists(name)) continue;  // missing numbers are skipped
    if (big.AddArchiveFromFile(name, 0) != nullptr) {
      if (mounted++ == 0) manager->AddSearchLocation("big:", true);
      channel.Print("archive %s mounted\n", name);
    }
  }
  char path[64];
  manager->GetSearchPath(path, sizeof path);
  channel.Print("file system ready, %d archives, search path \"%s\"\n", mounted, path);

  for (const char* file : {"text\\welcome.txt", "readme.txt"}) {
    std::size_t size = 0;
    if (char* text = LoadFile(file, heap, &size)) {
      channel.Print("%s: %s\n", file, FirstLine(text).text);
      heap->Free(text, 0);
    } else {
      channel.Print("%s: not found\n", file);
    }
  }

  std::size_t packedSize = 0;
  char* packed = LoadFile("text\\credits.vn", heap, &packedSize);
  if (packed == nullptr) {
    channel.Print("text\\credits.vn: not found\n");
    return;
  }
  TULM::Compression::VornicCompressor vornic;
  KZ::Core::Codec::Vornic::Header header;
  const bool known = KZ::Core::Codec::Vornic::ReadHeader(reinterpret_cast<const std::uint8_t*>(packed),
                                                          packedSize, &header);
  const std::uint32_t rawSize = known ? header.uncompressedSize : 0;
  char* raw = known ? static_cast<char*>(heap->Alloc(rawSize + 1, KZ::TagValuePair())) : nullptr;
  std::size_t produced = 0;
  if (raw != nullptr && vornic.DecompressData(packed, packedSize, raw, rawSize, &produced) == 1) {
    raw[produced] = '\0';
    channel.Print("text\\credits.vn: %u bytes unpacked from %u: %s\n", static_cast<unsigned>(produced),
                  static_cast<unsigned>(packedSize), FirstLine(raw).text);
  } else {
    channel.Print("text\\credits.vn: does not decompress\n");
  }
  if (raw != nullptr) heap->Free(raw, 0);
  heap->Free(packed, 0);
}

}  // namespace

void ConsoleAppPrintHelp() {
  std::printf(
      "Program arguments:\n"
      "  -mainloop NAME     main loop to switch to after start-up\n"
      "  -playerspawn ID    spawn point of the player\n"
      "  -stream NAMES      streams to load\n"
      "  -juice             start with extra money\n");
}

int ConsoleAppMain(int /*argc*/, char** /*argv*/) {
  static KZ::Core::Debug::ReportDevice reportDevice;
  static KZ::Core::Debug::Channel channel("Quillmoor");
  channel.AddDevice(&reportDevice);
  KZ::Core::Debug::PrintOpts opts;
  opts.mName = true;
  channel.SetPrintOpts(opts);

  auto* heap = TULM::Allocator::GlobalHeapAllocator::ConstructSingleton();
  if (heap == nullptr) {
    channel.Print("the global heap could not be created\n");
    return 1;
  }
  auto* general = heap->GetGeneralAllocator();
  channel.Print("global heap ready (%u MiB of core)\n",
                static_cast<unsigned>(general ? general->GetCoreBytes() >> 20 : 0));
  using TULM::Allocator::GlobalHeapAllocator;
  if (GlobalHeapAllocator::CreateFixedPools(TULM::Allocator::kFixedPoolDefinitions,
                                            TULM::Allocator::kFixedPoolDefinitionCount)) {
    channel.Print("%u fixed-size block pools ready\n",
                  static_cast<unsigned>(TULM::Allocator::kFixedPoolDefinitionCount));
  } else {
    channel.Print("fixed-size block pools off: small blocks come from the general heap\n");
  }

  if (!StringAllocator::InitializeUnpooled(heap)) {
    channel.Print("the string allocator could not be configured\n");
    return 1;
  }
  channel.Print("string allocator on the global heap, no pooling\n");

  TULM::Common::DefaultICoreAllocator coreAllocator(heap, 0);
  KZ::Core::Timer::Options timerOptions;
  timerOptions.mAllocator = &coreAllocator;
  timerOptions.mMaxTasks = kTimerTasks;
  timerOptions.mResolution = kTimerOption;
  if (KZ::Core::Timer::Manager::CreateInstance(timerOptions) == nullptr) {
    channel.Print("the timer manager could not be created\n");
    return 1;
  }
  channel.Print("timer manager with %d tasks\n", kTimerTasks);

  THREAD_init();
  const int hz = TIMER_init(kTickHz);
  channel.Print("sarncore threads ready, tick timer at %d Hz\n", hz);

  CheckDisc(channel, coreAllocator, heap);

  // The game's loops come next; until they exist the program stops here.
  channel.Print("start-up complete, shutting down\n");
  TIMER_restore();
  KZ::Core::Timer::Manager::DestroyInstance();
  return 0;
}

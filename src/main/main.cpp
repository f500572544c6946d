// The program's entry on the console main thread: brings the runtime up in
// its start-up order and reports each step through the debug channel.
#include <cstdio>

#include "console/host.h"
#include "console/os.h"
#include "foundation/default_allocator.h"
#include "foundation/string_allocator.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "platform/debug/debug_channel.h"
#include "platform/debug/report_device.h"
#include "platform/sarncore/thread.h"
#include "platform/sarncore/timer.h"
#include "platform/timer/timer_manager.h"

namespace {

constexpr int kTimerTasks = 4;
constexpr int kTimerOption = 100;
constexpr int kTickHz = 100;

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

  // The game's loops come next; until they exist the program stops here.
  channel.Print("start-up complete, shutting down\n");
  TIMER_restore();
  KZ::Core::Timer::Manager::DestroyInstance();
  return 0;
}

#pragma once
// Pieces of the tests that run each scenario over the global services in a
// child process of its own (the services live for the rest of the process):
// failures collected and printed, the child's exit code telling the parent
// whether there were any, and the framework the services open over.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/host.h"
#include "console/vi.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "main/game_services.h"

namespace qmtest {

inline std::string gChildFailures;

[[noreturn]] inline void FinishChild() {
  std::fputs(gChildFailures.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(gChildFailures.empty() ? 0 : 1);
}

// What the framework has open when the services are made at start-up.
inline void OpenFrameworkAndServices() {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  VIInit();
  TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
  new TULM::Framework::StreamManager(TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe(),
                                     TULM::Framework::STREAMING_MODEL_COPIED);
  TULM::Framework::System::Open();
  PXD::MainLoop::Logic::Open();
  PXD::MainLoop::Logic::Running(1);
  TULM::MainLoop::GameServices_Create();
}

}  // namespace qmtest

// A failed condition inside the child, kept for FinishChild.
#define CHILD_CHECK(cond)                                                                              \
  do {                                                                                                 \
    if (!(cond)) qmtest::gChildFailures += std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " #cond "\n"; \
  } while (0)

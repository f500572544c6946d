#pragma once
// Starts, once for a benchmark program, what a level of entities needs: the
// engine with its world and random-number plug-ins, and the framework's
// event handler.
#include "bench_engine.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "framework/core/event_handler.h"

namespace bench_framework {

// True once started (it stays started for the whole run).
inline bool Ready() {
  static const bool ok = [] {
    if (!bench_engine::StartEngine([] { return TULM_ZpWorldPluginAttach() != 0 && ZpRandomPluginAttach() != 0; }))
      return false;
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    return true;
  }();
  return ok;
}

}  // namespace bench_framework

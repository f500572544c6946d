/*
 * Registers and unregisters the system messages from one table of ids and names, so Open and Close
 * cover the same set, and Poll sends the tick.
 */
#include "framework/core/system.h"

#include "framework/core/event_handler.h"

namespace TULM::Framework {
namespace System {

PXD::CEventId iMsgStartSystem;
PXD::CEventId iMsgStopSystem;
PXD::CEventId iMsgSystemTick;

namespace {

struct Ids {
  PXD::CEventId* id;
  const char* name;
};
constexpr Ids kIds[] = {
    {&iMsgStartSystem, "iMsgStartSystem"},
    {&iMsgStopSystem, "iMsgStopSystem"},
    {&iMsgSystemTick, "iMsgSystemTick"},
};

}  // namespace

void Open() {
  for (const Ids& entry : kIds) PXD::CEventHandler::RegisterMsg(*entry.id, entry.name);
}

void Close() {
  for (const Ids& entry : kIds) {
    while (entry.id->m_registered_count > 0) PXD::CEventHandler::UnRegisterMsg(*entry.id);
  }
}

void Poll() { PXD::SendMsg(iMsgSystemTick, false); }

}  // namespace System
}  // namespace TULM::Framework

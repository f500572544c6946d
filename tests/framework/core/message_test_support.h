#pragma once
// Handlers and message ids for tests of the message module and of everything
// that ticks on messages. The registry is process-wide, so every test uses
// message names of its own and leaves nothing linked behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/event_handler.h"

namespace msgtest {

// Opens the registry with the framework's room (idempotent).
inline void OpenRegistry() {
  PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize,
                           PXD::CEventHandler::kFrameworkMsgPoolSize);
}

// A message name no other test uses.
inline std::string UniqueName(const char* base) {
  static int counter = 0;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "iMsgTest_";
  if (info != nullptr) name += std::string(info->test_suite_name()) + "_" + info->name() + "_";
  return name + base + "_" + std::to_string(++counter);
}

// An id registered for the scope under a name of its own.
class ScopedMsg {
 public:
  explicit ScopedMsg(const char* base = "msg") : m_name(UniqueName(base)) {
    PXD::CEventHandler::RegisterMsg(m_id, m_name.c_str());
  }
  ~ScopedMsg() {
    while (m_id.m_registered_count > 0) PXD::CEventHandler::UnRegisterMsg(m_id);
  }
  ScopedMsg(const ScopedMsg&) = delete;
  ScopedMsg& operator=(const ScopedMsg&) = delete;

  PXD::CEventId& id() { return m_id; }
  operator PXD::CEventId&() { return m_id; }
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  PXD::CEventId m_id;
};

struct Call {
  std::string who;
  PXD::CRegisteredMsgs* msg;
  void* data;
};

// Records every message it receives into a shared log and runs an optional
// action. Undoes its own links when destroyed.
class RecordingHandler : public PXD::CEventHandler {
 public:
  using Action = std::function<void(RecordingHandler& self, PXD::CMsg& msg)>;

  RecordingHandler(std::string name, std::vector<Call>* log, int* destroyed = nullptr)
      : m_name(std::move(name)), m_log(log), m_destroyed(destroyed) {}
  ~RecordingHandler() override {
    for (PXD::CEventId* id : m_ids) {
      while (IsLinked(*id) && id->m_linked_count > 0) UnLinkMsg(*id);
    }
    if (m_destroyed != nullptr) ++*m_destroyed;
  }

  bool Link(PXD::CEventId& id, std::uint16_t priority = PXD::CEventHandler::kDefaultPriority) {
    m_ids.push_back(&id);
    return LinkMsg(id, priority);
  }

  void HandleEvents(PXD::CMsg& msg) override {
    if (m_log != nullptr) m_log->push_back(Call{m_name, msg.Id, msg.pData});
    if (onMsg) onMsg(*this, msg);
  }

  const std::string& name() const { return m_name; }

  Action onMsg;

 private:
  std::string m_name;
  std::vector<Call>* m_log;
  int* m_destroyed;
  std::vector<PXD::CEventId*> m_ids;
};

// Who was called, in order.
inline std::vector<std::string> Names(const std::vector<Call>& log) {
  std::vector<std::string> names;
  for (const Call& call : log) names.push_back(call.who);
  return names;
}

// Links of a message, walked from its sentinel (emptied links included).
inline int LinkCount(const PXD::CEventId& id) {
  int n = 0;
  if (id.pEventId == nullptr) return 0;
  for (const PXD::CLinkedMsg* l = id.pEventId->Erm.p_next; l != nullptr; l = l->p_next) ++n;
  return n;
}

}  // namespace msgtest

#pragma once
// Counts the broadcasts of one message: either a message of its own, made
// from a name, or a message the code under test owns (named here only when
// nothing has registered it yet).
#include "framework/core/event_handler.h"

namespace qmtest {

class MessageCounter : public PXD::CEventHandler {
 public:
  explicit MessageCounter(const char* name) : m_id(m_ownId), m_registered(true) {
    RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  MessageCounter(PXD::CEventId& id, const char* name) : m_id(id), m_registered(id.IsNull()) {
    if (m_registered) RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  ~MessageCounter() override {
    while (IsLinked(m_id)) UnLinkMsg(m_id);
    if (m_registered) UnRegisterMsg(m_id);
  }
  MessageCounter(const MessageCounter&) = delete;
  MessageCounter& operator=(const MessageCounter&) = delete;

  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  int count = 0;

 private:
  PXD::CEventId m_ownId;
  PXD::CEventId& m_id;
  bool m_registered;
};

}  // namespace qmtest

#pragma once
// One message being sent: its registration record and an untyped payload that
// the sender owns for the duration of the send.
#include <cstdint>

#include "framework/core/event_id.h"

namespace PXD {

// Base of message payloads, by convention.
class IMsgData {
 public:
  virtual ~IMsgData() = default;
};

struct CMsg {
  CMsg() : Id(nullptr), pData(nullptr) {}
  explicit CMsg(const CEventId& id, void* data = nullptr) : Id(id.pEventId), pData(data) {}
  CMsg(CRegisteredMsgs* id, void* data) : Id(id), pData(data) {}

  // Whether this is the message the (non-null) id names.
  bool IsMsg(const CEventId& id) const { return Id != nullptr && Id == id.pEventId; }

  // Payloads that are a plain value (the tick's frame number) rather than a pointer.
  void SetDataWord(std::uintptr_t word) { pData = reinterpret_cast<void*>(word); }
  std::uintptr_t GetDataWord() const { return reinterpret_cast<std::uintptr_t>(pData); }

  CRegisteredMsgs* Id;
  void* pData;
};

}  // namespace PXD

namespace TULM::Framework {
using PXD::IMsgData;
}  // namespace TULM::Framework

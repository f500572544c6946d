#pragma once
// How receivers of animation events read the parameter block that comes as
// the message data of an event.
#include <cstdint>

#include "animation/chr_cntl_data.h"

// The block is the message data (null: no parameters). A loaded bank's
// strings end inside the bank; the reader only checks counts and types.
class ChrCntl_EventParamReader {
 public:
  explicit ChrCntl_EventParamReader(const void* block)
      : m_block(static_cast<const ChrCntl_EventParamBlock*>(block)) {}
  int Count() const { return m_block != nullptr && m_block->params ? m_block->numParams : 0; }
  // The 32-bit value of a number parameter (int, float or enumerator); false
  // for a parameter the event does not have or a string.
  bool Value(int i, std::uint32_t& out) const {
    const ChrCntl_EventParam* p = At(i);
    if (p == nullptr || p->type == CHRCNTL_EVENT_PARAM_STRING) return false;
    out = p->Value();
    return true;
  }
  // The text of a string parameter, else null.
  const char* String(int i) const {
    const ChrCntl_EventParam* p = At(i);
    return p != nullptr && p->type == CHRCNTL_EVENT_PARAM_STRING ? p->String() : nullptr;
  }

 private:
  const ChrCntl_EventParam* At(int i) const { return i >= 0 && i < Count() ? &m_block->params.get()[i] : nullptr; }
  const ChrCntl_EventParamBlock* m_block;
};

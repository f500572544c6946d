/*
 * Stores variables in a fixed array searched from the start by name; the first m_numVariables
 * slots are in use, and a slot once taken keeps its name.
 */
#include "foundation/locale/format_variables.h"

#include <cstring>

namespace TULM::Locale {

FormatVariables::FormatVariables() : m_numVariables(0) { std::memset(m_variables, 0, sizeof m_variables); }

const char* FormatVariables::DefineVariable(char name, const char* value) {
  formatVariable* slot = nullptr;
  for (int i = 0; i < m_numVariables; ++i) {
    if (m_variables[i].name == name) {
      slot = &m_variables[i];
      break;
    }
  }
  if (slot == nullptr) {
    if (m_numVariables >= kMaxVariables) return nullptr;
    slot = &m_variables[m_numVariables++];
    slot->name = name;
  }
  // A 300-character value keeps its first 255, and the terminator lands in value[255], the last
  // byte.
  const std::size_t n = value != nullptr ? strnlen(value, kMaxValueLength) : 0;
  // memmove because value may point into this very slot, as returned by an earlier call.
  if (n != 0) std::memmove(slot->value, value, n);
  slot->value[n] = '\0';
  return slot->value;
}

const char* FormatVariables::GetVariable(char name) const {
  for (int i = 0; i < m_numVariables; ++i) {
    if (m_variables[i].name == name) return m_variables[i].value;
  }
  return nullptr;
}

void FormatVariables::AppendVariable(char name, String& out) const {
  if (const char* value = GetVariable(name)) out.append(value);
}

}  // namespace TULM::Locale

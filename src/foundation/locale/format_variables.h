#pragma once
// FormatVariables: the one-character variables of one formatting call
// (defined by {X:value} tags, read by {X} tags). Sixteen names at most, each
// value up to 255 characters.
#include <cstdint>

#include "foundation/string.h"

namespace TULM::Locale {

class FormatVariables {
 public:
  static constexpr int kMaxVariables = 16;
  static constexpr int kMaxValueLength = 255;

  struct formatVariable {
    char name;
    char value[kMaxValueLength + 1];
  };

  FormatVariables();

  // Sets or replaces the value of name (a null value is empty; at most 255
  // characters are kept). Returns the stored value, or null for a 17th
  // distinct name, which is refused.
  const char* DefineVariable(char name, const char* value);
  // The value of name, or null when it is not defined.
  const char* GetVariable(char name) const;
  // Appends the value of name to out when it is defined.
  void AppendVariable(char name, String& out) const;

  int GetNumVariables() const { return m_numVariables; }

 private:
  std::int32_t m_numVariables;
  formatVariable m_variables[kMaxVariables];
};

}  // namespace TULM::Locale

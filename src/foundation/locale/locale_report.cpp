/*
 * Formats printf-style messages and passes them to one process-wide hook.
 */
#include "foundation/locale/locale_report.h"

#include <cstdarg>
#include <cstdio>

namespace TULM::Locale {

namespace {
LocaleReportFn g_reportHook = nullptr;
}  // namespace

void SetLocaleReportHook(LocaleReportFn fn) { g_reportHook = fn; }

void LocaleReport(const char* format, ...) {
  if (g_reportHook == nullptr) return;
  // Longer messages are cut to 255 characters; the buffer ends with this call, so a hook must copy
  // what it keeps.
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  g_reportHook(message);
}

}  // namespace TULM::Locale

/*
 * Formats program messages for a host hook or for stdout, and ends the process on a panic after
 * writing to stderr. One mutex covers the hook, its user pointer and the output, so messages do
 * not interleave. The hook runs with that mutex held and must not call back into these functions.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <string>

#include "console/host.h"
#include "console/os.h"

namespace {
std::mutex& ReportMutex() {
  static std::mutex m;
  return m;
}

console::host::ReportHook gHook = nullptr;
void* gHookUser = nullptr;
}  // namespace

namespace console::host {
void SetReportHook(ReportHook hook, void* user) {
  std::lock_guard lock(ReportMutex());
  gHook = hook;
  gHookUser = user;
}
}  // namespace console::host

void OSReport(const char* fmt, ...) {
  std::lock_guard lock(ReportMutex());
  va_list args;
  va_start(args, fmt);
  if (gHook) {
    // Measuring uses up a list, so it gets a copy: "%d" with 42 measures 2, then args fills two
    // characters and the terminator.
    va_list count;
    va_copy(count, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, count);
    va_end(count);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    gHook(text.c_str(), gHookUser);
  } else {
    std::vfprintf(stdout, fmt, args);
    std::fflush(stdout);
  }
  va_end(args);
}

void OSPanic(const char* file, int line, const char* fmt, ...) {
  {
    std::lock_guard lock(ReportMutex());
    std::fflush(stdout);
    std::fprintf(stderr, "OSPanic in %s:%d: ", file, line);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  std::abort();
}

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "console/os.h"

namespace {
std::mutex& ReportMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void OSReport(const char* fmt, ...) {
  std::lock_guard lock(ReportMutex());
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stdout, fmt, args);
  va_end(args);
  std::fflush(stdout);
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

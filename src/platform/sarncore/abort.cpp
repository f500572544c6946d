/*
 * Formats an abort message once, hands the finished text to a replaceable handler, and by default
 * prints it and panics.
 */
#include "platform/sarncore/abort.h"

#include <cstdarg>
#include <cstdio>

#include "console/os.h"
#include "platform/sarncore/print.h"

namespace {
// Shared buffers: an abort on two threads at once is not supported.
char AbortMsgBuffer[PRINT_BUFFER_SIZE];
// Kept apart from AbortMsgBuffer because the default handler formats here while its argument still
// points into that buffer; vsnprintf must not read and write overlapping memory.
char SystemAbortBuffer[PRINT_BUFFER_SIZE];

void Format(char* buffer, const char* format, va_list args) {
  if (format) std::vsnprintf(buffer, PRINT_BUFFER_SIZE, format, args);
  else buffer[0] = '\0';
}
}  // namespace

ABORTHANDLERFN abort_handler_fn = SYSTEM_abortmessage;

void SARN_abortmessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Format(AbortMsgBuffer, format, args);
  va_end(args);
  abort_handler_fn("%s", AbortMsgBuffer);
}

void SYSTEM_abortmessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Format(SystemAbortBuffer, format, args);
  va_end(args);
  PRINT_string(PRINT_ALERT, "ERROR: %s", SystemAbortBuffer);
  DEBUG_break();
}

void DEBUG_break() { OSPanic("", 0, "%s", ""); }

void SARN_setaborthandler(ABORTHANDLERFN handler) {
  abort_handler_fn = handler ? handler : SYSTEM_abortmessage;
}

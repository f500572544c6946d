/*
 * Formats channel messages into a fixed 1024-byte buffer, with the channel's name in front on
 * request, and hands them to OSReport.
 */
#include "platform/debug/report_device.h"

#include "console/os.h"
#include "platform/text/formatter.h"

namespace KZ::Core::Debug {

bool RuntimeFormatter::Format(Channel* channel, char* buffer, int bufferLength, const char* format,
                              va_list args) {
  if (bufferLength <= 0) return false;
  int used = 0;
  if (channel->GetPrintOpts().mName && channel->GetName()[0] != '\0') {
    used = Std::Snprintf(buffer, static_cast<std::size_t>(bufferLength), "%s: ", channel->GetName());
    // A prefix that does not fit is dropped and the message overwrites it from the start; "Audio"
    // gives "Audio: " and used = 7.
    if (used < 0 || used >= bufferLength) used = 0;
  }
  Std::Vsnprintf(buffer + used, static_cast<std::size_t>(bufferLength - used), format, args);
  return buffer[0] != '\0';
}

// The members are not constructed yet here, which is fine because Device only stores their
// addresses.
ReportDevice::ReportDevice() : Device(&mRuntimeFormatter, mBuffer, kMsgBufferLength) {}

void ReportDevice::Output(const char* text, int length) { OSReport("%.*s", length, text); }

}  // namespace KZ::Core::Debug

#pragma once
// The host's debug output: a device that prints through the console's
// OSReport, formatted by the runtime's own formatter.
#include "platform/debug/debug_channel.h"

namespace KZ::Core::Debug {

// Formats with the runtime's formatter; prefixes the channel's name when the
// channel's print options ask for it.
class RuntimeFormatter : public Formatter {
 public:
  bool Format(Channel* channel, char* buffer, int bufferLength, const char* format, va_list args) override;
};

class ReportDevice : public Device {
 public:
  ReportDevice();

 protected:
  void Output(const char* text, int length) override;

 private:
  static constexpr int kMsgBufferLength = 1024;
  RuntimeFormatter mRuntimeFormatter;
  char mBuffer[kMsgBufferLength];
};

}  // namespace KZ::Core::Debug

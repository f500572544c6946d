#pragma once
// Collects what an existing debug channel reports while it lives, for tests
// of code that reports through its own channel.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/debug/debug_channel.h"

namespace qmtest {

class ChannelReports : public KZ::Core::Debug::Formatter, public KZ::Core::Debug::Device {
 public:
  explicit ChannelReports(KZ::Core::Debug::Channel& channel)
      : Device(this, m_buffer, sizeof m_buffer), m_channel(channel) {
    m_channel.AddDevice(this);
  }
  ~ChannelReports() override { m_channel.RemoveDevice(this); }
  ChannelReports(const ChannelReports&) = delete;
  ChannelReports& operator=(const ChannelReports&) = delete;

  bool Format(KZ::Core::Debug::Channel*, char* buffer, int length, const char* format, va_list args) override {
    return std::vsnprintf(buffer, static_cast<std::size_t>(length), format, args) > 0;
  }
  // How many times `containing` stands in what was reported.
  int Count(const char* containing) const {
    int n = 0;
    for (std::size_t at = text.find(containing); at != std::string::npos; at = text.find(containing, at + 1)) ++n;
    return n;
  }
  std::string text;

 protected:
  void Output(const char* t, int length) override { text.append(t, static_cast<std::size_t>(length)); }

 private:
  KZ::Core::Debug::Channel& m_channel;
  char m_buffer[512];
};

}  // namespace qmtest

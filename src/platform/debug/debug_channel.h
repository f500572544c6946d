#pragma once
// The core runtime's report path: a channel fans formatted text out to up to
// 16 output devices.
#include <cstdarg>
#include <cstdint>
#include <type_traits>

#include "platform/text/number_text.h"
#include "platform/thread/mutex.h"

namespace KZ::Core::Debug {

class Channel;

// Prefixes to put before a message.
struct PrintOpts {
  PrintOpts() = default;
  PrintOpts(const PrintOpts& other) = default;
  PrintOpts& operator=(const PrintOpts& other) = default;

  bool mDate = false;
  bool mTime = false;
  bool mFile = false;
  bool mLine = false;
  bool mName = false;
};

// Turns a channel, a format and its arguments into text. Returns whether it
// produced text (written NUL-terminated into `buffer`).
class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual bool Format(Channel* channel, char* buffer, int bufferLength, const char* format, va_list args) = 0;
};

// An output device. The buffers are the device owner's.
class Device {
 public:
  Device(Formatter* formatter, char* msgBuffer, int msgBufLen, char* outBuffer = nullptr, int outBufLen = 0);
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Under the device's mutex: formats into the message buffer and passes
  // the text to Output. A device without a formatter prints nothing.
  void Print(Channel* channel, const char* format, va_list args);
  bool IsEnabled() const { return mEnabled; }
  void SetEnabled(bool enabled) { mEnabled = enabled; }

 protected:
  virtual void Output(const char* text, int length) = 0;

  bool mEnabled = true;
  Formatter* mFormatter;
  char* mMsgBuffer;
  int mMsgBufLen;
  char* mOutBuffer;
  char* mOutBufP;
  int mOutBufLen;
  Thread::Mutex mMutex;
};

class Channel {
 public:
  static constexpr int kMaxDevices = 16;

  explicit Channel(const char* name = "", int index = 0);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Nothing when the channel is disabled or has no devices; otherwise every
  // enabled device prints the message under the channel's mutex. Print then
  // forgets the source position recorded for the message.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Vprint(const char* format, va_list args);

  // Devices fill the first free of the 16 slots; false when none is free.
  bool AddDevice(Device* device);
  bool RemoveDevice(Device* device);
  int GetDeviceCount() const { return mDeviceCount; }

  void SetEnabled(bool enabled) { mEnabled = enabled; }
  bool IsEnabled() const { return mEnabled; }
  // Records the source position for the next message.
  void SetSourceInfo(const char* fileName, int line);
  bool HasSourceInfo() const { return mHaveInfo; }
  const char* GetFileName() const { return mFileName; }
  int GetLine() const { return mLine; }
  const char* GetName() const { return mName; }
  int GetIndex() const { return mIndex; }

  PrintOpts GetPrintOpts();
  void SetPrintOpts(const PrintOpts& opts);
  void Lock();
  void Unlock();

 private:
  int mDeviceCount = 0;
  int mIndex;
  bool mEnabled = true;
  bool mHaveInfo = false;
  const char* mName;
  Device* mDeviceList[kMaxDevices] = {};
  const char* mFileName = nullptr;
  int mLine = 0;
  Thread::Mutex mMutex;
  PrintOpts mPrintOpts;
};

// A count or size of any width as decimal text, printed with "%s": the
// channel's formatter takes 64-bit values only with its own "I64" prefix, which
// the printf check refuses, and knows no "ll" or "z".
class DecimalText {
 public:
  template <typename T>
    requires std::is_integral_v<T>
  explicit DecimalText(T value) {
    if constexpr (std::is_signed_v<T>) {
      Std::ConvertI64ToA(static_cast<std::int64_t>(value), mText, 10);
    } else {
      Std::ConvertUI64ToA(static_cast<std::uint64_t>(value), mText);
    }
  }
  const char* c_str() const { return mText; }

 private:
  char mText[24];
};

}  // namespace KZ::Core::Debug

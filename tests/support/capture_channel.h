#pragma once
// A debug channel that keeps what is printed on it, for tests of code that
// reports through a channel: its own, or one of the code's own channels it
// listens to while it lives.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/debug/debug_channel.h"

namespace qmtest {

class CaptureChannel {
 public:
  CaptureChannel() : CaptureChannel(nullptr) {}
  explicit CaptureChannel(KZ::Core::Debug::Channel* channel)
      : mDevice(this), mTarget(channel != nullptr ? channel : &mChannel) {
    mTarget->AddDevice(&mDevice);
  }
  ~CaptureChannel() { mTarget->RemoveDevice(&mDevice); }
  CaptureChannel(const CaptureChannel&) = delete;
  CaptureChannel& operator=(const CaptureChannel&) = delete;

  KZ::Core::Debug::Channel* get() { return &mChannel; }
  std::string Text() {
    std::lock_guard lock(mMutex);
    return mText;
  }
  void Clear() {
    std::lock_guard lock(mMutex);
    mText.clear();
  }

 private:
  class PrintfFormatter : public KZ::Core::Debug::Formatter {
   public:
    bool Format(KZ::Core::Debug::Channel*, char* buffer, int length, const char* format, va_list args) override {
      return std::vsnprintf(buffer, static_cast<std::size_t>(length), format, args) >= 0;
    }
  };
  class Device : public KZ::Core::Debug::Device {
   public:
    explicit Device(CaptureChannel* owner) : KZ::Core::Debug::Device(&owner->mFormatter, mBuffer, sizeof mBuffer),
                                              mOwner(owner) {}

   protected:
    void Output(const char* text, int length) override {
      std::lock_guard lock(mOwner->mMutex);
      mOwner->mText.append(text, static_cast<std::size_t>(length));
    }

   private:
    CaptureChannel* mOwner;
    char mBuffer[512];
  };

  std::mutex mMutex;
  std::string mText;
  PrintfFormatter mFormatter;
  KZ::Core::Debug::Channel mChannel{"test"};
  Device mDevice;
  KZ::Core::Debug::Channel* mTarget;
};

}  // namespace qmtest

/*
 * Sends formatted messages from a channel to its attached devices. Channel::Vprint walks the
 * device slots under the channel's mutex, and Device::Print then takes the device's own mutex,
 * fills its message buffer through the formatter and calls Output. Formatters call back into the
 * channel during this, so the channel's mutex has to admit a second lock by its owner.
 */
#include "platform/debug/debug_channel.h"

namespace KZ::Core::Debug {
namespace {
int TextLength(const char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}
}  // namespace

Device::Device(Formatter* formatter, char* msgBuffer, int msgBufLen, char* outBuffer, int outBufLen)
    : mFormatter(formatter), mMsgBuffer(msgBuffer), mMsgBufLen(msgBufLen), mOutBuffer(outBuffer),
      mOutBufP(outBuffer), mOutBufLen(outBufLen), mMutex(nullptr, true) {}

void Device::Print(Channel* channel, const char* format, va_list args) {
  // A length of 0 would make the terminator below land at index -1.
  if (!mFormatter || !mMsgBuffer || mMsgBufLen <= 0) return;
  mMutex.Lock();
  if (mFormatter->Format(channel, mMsgBuffer, mMsgBufLen, format, args)) {
    mMsgBuffer[mMsgBufLen - 1] = '\0';  // a formatter that filled the buffer still ends it
    Output(mMsgBuffer, TextLength(mMsgBuffer, mMsgBufLen));
  }
  mMutex.Unlock();
}

// Keeps the pointer, so the name must outlive the channel; null becomes "", which lets readers
// look at its first character.
Channel::Channel(const char* name, int index) : mIndex(index), mName(name ? name : ""), mMutex(nullptr, true) {}

void Channel::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Vprint(format, args);
  va_end(args);
  mHaveInfo = false;
}

void Channel::Vprint(const char* format, va_list args) {
  if (!mEnabled || mDeviceCount == 0) return;
  mMutex.Lock();
  for (Device* device : mDeviceList) {
    if (!device || !device->IsEnabled()) continue;
    va_list copy;
    // A device uses up the va_list it is given, so each one gets a fresh copy.
    va_copy(copy, args);
    device->Print(this, format, copy);
    va_end(copy);
  }
  mMutex.Unlock();
}

bool Channel::AddDevice(Device* device) {
  if (!device) return false;
  mMutex.Lock();
  bool added = false;
  // A device added twice takes two slots and prints each message twice; RemoveDevice frees one
  // slot per call.
  for (Device*& slot : mDeviceList)
    if (!slot) {
      slot = device;
      ++mDeviceCount;
      added = true;
      break;
    }
  mMutex.Unlock();
  return added;
}

bool Channel::RemoveDevice(Device* device) {
  mMutex.Lock();
  bool removed = false;
  // Without the null test, a null argument would match an empty slot and lower the count.
  for (Device*& slot : mDeviceList)
    if (device && slot == device) {
      slot = nullptr;
      --mDeviceCount;
      removed = true;
      break;
    }
  mMutex.Unlock();
  return removed;
}

void Channel::SetSourceInfo(const char* fileName, int line) {
  mFileName = fileName;
  mLine = line;
  mHaveInfo = true;
}

PrintOpts Channel::GetPrintOpts() {
  mMutex.Lock();
  PrintOpts opts = mPrintOpts;
  mMutex.Unlock();
  return opts;
}

void Channel::SetPrintOpts(const PrintOpts& opts) {
  mMutex.Lock();
  mPrintOpts = opts;
  mMutex.Unlock();
}

void Channel::Lock() { mMutex.Lock(); }
void Channel::Unlock() { mMutex.Unlock(); }

}  // namespace KZ::Core::Debug

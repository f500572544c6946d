#pragma once
// Fixtures for the heap report, validation and core heap tests: a heap over
// one caller core of the region, and a debug device that keeps what it prints.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/allocator/general_heap.h"
#include "platform/allocator/heap_region.h"
#include "platform/debug/debug_channel.h"
#include "platform/debug/report_device.h"

namespace heap_report_test {

using KZ::Allocator::GeneralAllocator;
namespace HeapRegion = KZ::Allocator::HeapRegion;

// A heap over one caller core, without system growth or trimming, so that
// every block and address is predictable.
struct ReportHeap {
  explicit ReportHeap(std::size_t coreSize, bool highAllocation = false, int minAlignment = 8) : size(coreSize) {
    heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
    heap.SetOption(GeneralAllocator::kOptionTrimThreshold, 0x7FFFFFFF);
    heap.SetOption(GeneralAllocator::kOptionMinAlignment, minAlignment);
    if (highAllocation) heap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
    core = HeapRegion::Commit(coreSize);
    added = core != nullptr && heap.AddCore(core, coreSize, true, false);
    heap.SetTraceFunction(&ReportHeap::Keep, &trace);
  }

  static void Keep(const char* text, void* context) {
    static_cast<std::string*>(context)->append(text).append("\n");
  }

  GeneralAllocator heap;
  std::size_t size;
  void* core = nullptr;
  bool added = false;
  std::string trace;
};

// Offset from the region base, as reports and traces print addresses.
inline std::uint32_t RegionOffset(const void* p) {
  return static_cast<std::uint32_t>(static_cast<const char*>(p) - HeapRegion::Base());
}

inline std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The size word of the chunk holding a payload, and its prior-size word.
inline std::uint32_t& SizeWord(void* payload) { return static_cast<std::uint32_t*>(payload)[-1]; }
inline std::uint32_t& PriorSizeWord(void* payload) { return static_cast<std::uint32_t*>(payload)[-2]; }

// A device formatting with the runtime's formatter, keeping every text.
class CaptureDevice : public KZ::Core::Debug::Device {
 public:
  CaptureDevice() : KZ::Core::Debug::Device(&mFormatter, mBuffer, sizeof mBuffer) {}
  std::string text;

 protected:
  void Output(const char* t, int length) override { text.append(t, static_cast<std::size_t>(length)); }

 private:
  KZ::Core::Debug::RuntimeFormatter mFormatter;
  char mBuffer[1024];
};

struct CaptureChannel {
  CaptureChannel() { channel.AddDevice(&device); }
  KZ::Core::Debug::Channel channel{"heap"};
  CaptureDevice device;
};

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

}  // namespace heap_report_test

#pragma once
// The core runtime's codec base: a codec works on an input and an output
// buffer given by the caller and takes its working memory from an
// ICoreAllocator.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"

namespace KZ::Core::Codec {

enum Status : int {
  STREAM_OK = 0,
  STREAM_END = 1,
  STREAM_ERROR = 2,
};

class ICodec {
 public:
  explicit ICodec(Allocator::ICoreAllocator* allocator = nullptr) : mAllocator(allocator) {}
  virtual ~ICodec() = default;

  ICodec(const ICodec&) = delete;
  ICodec& operator=(const ICodec&) = delete;

  virtual int Init(int level) = 0;
  virtual int End() = 0;
  virtual int Reset() = 0;
  virtual int Exec(unsigned flags) = 0;

  void SetInputBuffer(const void* p, std::size_t n) {
    mInputBuffer = static_cast<const std::uint8_t*>(p);
    mInputBytesAvailable = n;
  }
  void SetOutputBuffer(void* p, std::size_t n) {
    mOutputBuffer = static_cast<std::uint8_t*>(p);
    mOutputBytesAvailable = n;
  }
  // Zeroes the counts and the buffer pointers.
  void ClearValues() {
    mInputBytesAvailable = 0;
    mOutputBytesAvailable = 0;
    mOutputBytes = 0;
    mInputBuffer = nullptr;
    mOutputBuffer = nullptr;
  }

  Allocator::ICoreAllocator* mAllocator;
  bool mReady = false;
  std::size_t mInputBytesAvailable = 0;
  std::size_t mOutputBytesAvailable = 0;
  std::uint64_t mOutputBytes = 0;  // total produced since the last ClearValues
  const std::uint8_t* mInputBuffer = nullptr;
  std::uint8_t* mOutputBuffer = nullptr;
};

}  // namespace KZ::Core::Codec

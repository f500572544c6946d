#pragma once
// The Vornic encoder: byte-oriented LZ77 with a hash-chain search over a
// 16 KiB (level 1) or 128 KiB window. The whole input is compressed in one
// Exec call.
#include <cstddef>
#include <cstdint>

#include "platform/compression/codec.h"

namespace KZ::Core::Codec {

class VornicDeflate : public ICodec {
 public:
  // Called with the input bytes consumed so far and the input size.
  using ProgressFn = void (*)(void* user, std::uint64_t done, std::uint64_t total);

  explicit VornicDeflate(Allocator::ICoreAllocator* allocator = nullptr) : ICodec(allocator) {}

  // Stores the level (once, while not ready) and marks the codec ready.
  int Init(int level) override;
  int End() override;
  int Reset() override;
  // Compresses the whole input into the output buffer: STREAM_END on
  // success; STREAM_ERROR when not ready, without working memory, or when
  // the output buffer is too small (nothing is written past its end).
  int Exec(unsigned flags) override;

  // Host tools: reports progress about every MiB of input.
  void SetProgressCallback(ProgressFn fn, void* user) {
    mProgress = fn;
    mProgressUser = user;
  }

  // Window mask of a level: 0x3FFF at level 1, else 0x1FFFF.
  static std::uint32_t WindowMask(int level) { return level == 1 ? 0x3FFFu : 0x1FFFFu; }

  int mLevel = 9;

 private:
  ProgressFn mProgress = nullptr;
  void* mProgressUser = nullptr;
};

}  // namespace KZ::Core::Codec

// Fuzz target for the Vornic decoder: the input is taken as a stream and
// decoded whole, in steps and in place; every form must stay inside its
// buffers and the whole and stepped forms must agree. The input is also
// compressed and must come back unchanged, in place at the overhead the
// compressor computes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/default_allocator.h"
#include "platform/compression/vornic_compressor.h"
#include "platform/compression/vornic_deflate.h"
#include "platform/compression/vornic_format.h"
#include "fuzz_check.h"

namespace {

namespace V = KZ::Core::Codec::Vornic;
using TULM::Compression::CompressionRecord;
using TULM::Compression::VornicCompressor;

constexpr std::size_t kMaxOutput = 1u << 20;

using qmfuzz::Check;

// Exactly sized heap blocks, so the sanitizers see any access past them.
struct Block {
  explicit Block(std::size_t n) : size(n), data(static_cast<std::uint8_t*>(std::malloc(n == 0 ? 1 : n))) {}
  ~Block() { std::free(data); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  std::size_t size;
  std::uint8_t* data;
};

void DecodeAsStream(const std::uint8_t* data, std::size_t size) {
  V::Header h;
  std::size_t capacity = 64;
  if (V::ReadHeader(data, size, &h))
    capacity = h.uncompressedSize < kMaxOutput ? h.uncompressedSize : kMaxOutput;
  Block input(size);
  if (size != 0) std::memcpy(input.data, data, size);

  VornicCompressor compressor;
  Block whole(capacity);
  std::size_t wholeSize = 0;
  const int wholeResult = compressor.DecompressData(input.data, size, whole.data, capacity, &wholeSize);
  Check(wholeResult == 1 || wholeResult == -1);
  Check(wholeResult != 1 || wholeSize == h.uncompressedSize);

  Block stepped(capacity);
  const void* src = input.data;
  void* dst = stepped.data;
  std::size_t steppedSize = 0;
  const std::size_t budget = 1 + (size != 0 ? data[size - 1] : 0) * 16u;
  TULM::Compression::DecompressBounds bounds;
  int steppedResult = compressor.DecompressDataStart(src, size, dst, capacity, &steppedSize, &bounds);
  while (steppedResult == 0) steppedResult = compressor.DecompressDataNext(src, dst, nullptr, budget, bounds);
  // After a header declaring size 0 the steps have nothing to do.
  const bool declaredEmpty = V::ReadHeader(data, size, &h) && h.uncompressedSize == 0;
  Check(declaredEmpty ? steppedResult == 1 : steppedResult == wholeResult);
  Check(wholeResult != 1 || std::memcmp(whole.data, stepped.data, wholeSize) == 0);

  // In place: the stream at the end of one buffer, decoded to its start.
  Block buffer(capacity + size);
  if (size != 0) std::memcpy(buffer.data + capacity, data, size);
  std::size_t inPlaceSize = 0;
  const int inPlace =
      VornicCompressor::SafeDecompressData(buffer.data + capacity, size, buffer.data, &inPlaceSize);
  Check(inPlace == 0 || inPlace == 1);
  Check(inPlace == 1 || inPlaceSize == 0);
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  VornicCompressor compressor;
  CompressionRecord record;
  Check(compressor.CompressData(data, size, &record, heap));
  Check(record.compressedLen <= compressor.MaxCompressedSize(size));

  const std::size_t base = size > record.compressedLen ? size : record.compressedLen;
  Block buffer(base + record.decompressOverhead);
  std::uint8_t* at = buffer.data + buffer.size - record.compressedLen;
  std::memcpy(at, record.pData, record.compressedLen);
  std::size_t out = 0;
  Check(compressor.DecompressData(at, record.compressedLen, buffer.data, buffer.size, &out) == 1);
  Check(out == size && std::memcmp(buffer.data, data, size) == 0);
  heap->Free(record.pData, record.compressedLen);
  record.pAllocator->Release();

  // The small window of level 1 through the codec itself.
  TULM::Common::DefaultICoreAllocator core(heap);
  KZ::Core::Codec::VornicDeflate codec(&core);
  codec.Init(1);
  Block packed(compressor.MaxCompressedSize(size));
  codec.SetInputBuffer(data, size);
  codec.SetOutputBuffer(packed.data, packed.size);
  Check(codec.Exec(0) == KZ::Core::Codec::STREAM_END);
  Block plain(size);
  Check(compressor.DecompressData(packed.data, static_cast<std::size_t>(codec.mOutputBytes), plain.data, size,
                                  &out) == 1);
  Check(out == size && std::memcmp(plain.data, data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeAsStream(data, size);
  RoundTrip(data, size);
  return 0;
}

/*
 * Implements the framework's compressor interface on top of the Vornic encoder and decoder.
 * Compression goes into an oversized temporary buffer, is copied to a block of the exact size, and
 * is then decoded in place by trial to find how much spare room that needs. Whole and stepped
 * decompression share one header check and one decoder; a stepped run keeps its state in the
 * caller's cursors and bounds, so DecompressDataStart must come before DecompressDataNext.
 * CompressData sets s_pAllocator for the overhead search and clears it before returning.
 */
#include "platform/compression/vornic_compressor.h"

#include <cstring>

#include "console/os.h"
#include "foundation/default_allocator.h"
#include "platform/compression/vornic_decoder.h"
#include "platform/compression/vornic_deflate.h"
#include "platform/compression/vornic_format.h"

// Programming errors stop the program with the failed condition.
#define VORNIC_ASSERT(cond)                                                  \
  do {                                                                       \
    if (!(cond)) OSPanic(__FILE__, __LINE__, "assertion failed: %s", #cond); \
  } while (0)

namespace TULM::Compression {
namespace Vornic = KZ::Core::Codec::Vornic;
namespace {

// Marks that the overhead search has found no working value yet.
constexpr std::uint32_t kNoOverhead = 0xFFFFFFFF;
// The format's size fields are 32 bits wide, and the encoder keeps
// 0xFFFFFFFF as its empty position.
constexpr std::size_t kMaxInput = 0xFFFFFFFE;

// Level-9 compression through the caller's allocator into a temporary buffer
// of 1.25 x n bytes, never fewer than MaxCompressedSize(n). Returns the
// buffer (owned by `core`) and its compressed size, or null.
std::uint8_t* CompressToTemp(const void* data, std::size_t n, KZ::Allocator::ICoreAllocator& core,
                             std::size_t maxSize, std::size_t* tempSize, std::size_t* compressedSize) {
  // For n = 1000 this is 1250 bytes. For tiny inputs the quarter rounds down to nothing (n = 3
  // gives 3), so the floor of maxSize is what makes room there.
  std::size_t size = n + n / 4;
  if (size < maxSize) size = maxSize;
  auto* temp = static_cast<std::uint8_t*>(core.Alloc(size, "VornicCompressor::Buffer", 0));
  if (temp == nullptr) return nullptr;
  KZ::Core::Codec::VornicDeflate codec(&core);
  codec.Init(VornicCompressor::kLevel);
  codec.SetInputBuffer(data, n);
  codec.SetOutputBuffer(temp, size);
  const int status = codec.Exec(0);
  codec.End();
  // Any status but STREAM_END means the stream is not complete. The buffer is freed here, so a
  // caller that gets null has nothing to release.
  if (status != KZ::Core::Codec::STREAM_END) {
    core.Free(temp, size);
    return nullptr;
  }
  *tempSize = size;
  *compressedSize = static_cast<std::size_t>(codec.mOutputBytes);
  return temp;
}

}  // namespace

// Runs the full compression and throws the data away, so it costs as much time and temporary
// memory as the compression step of CompressData. A result of 0 means bad arguments or failure.
std::size_t VornicCompressor::GetCompressedSize(const void* data, std::size_t n,
                                                KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr || data == nullptr || n > kMaxInput) return 0;
  TULM::Common::DefaultICoreAllocator core(allocator, 0);
  std::size_t tempSize = 0, compressed = 0;
  std::uint8_t* temp = CompressToTemp(data, n, core, MaxCompressedSize(n), &tempSize, &compressed);
  if (temp == nullptr) return 0;
  core.Free(temp, tempSize);
  return compressed;
}

bool VornicCompressor::CompressData(const void* data, std::size_t n, CompressionRecord* record,
                                    KZ::Allocator::IAllocator* allocator) {
  // Bad arguments return before the record or the allocator's reference count is touched. An empty
  // input is refused here, although GetCompressedSize accepts one.
  if (data == nullptr || n == 0 || allocator == nullptr || record == nullptr || n > kMaxInput) return false;
  s_pAllocator = allocator;
  record->pAllocator = allocator;
  // On success this reference stays with the record, and whoever disposes of the record must
  // release it; on failure it is given back below.
  allocator->AddRef();

  bool ok = false;
  {
    // The inner scope ends the life of this adapter before the failure path releases the reference
    // on the allocator it wraps.
    TULM::Common::DefaultICoreAllocator core(allocator, 0);
    std::size_t tempSize = 0, compressed = 0;
    std::uint8_t* temp = CompressToTemp(data, n, core, MaxCompressedSize(n), &tempSize, &compressed);
    if (temp != nullptr) {
      void* block = allocator->Alloc(compressed, KZ::TagValuePair{});
      if (block != nullptr) std::memcpy(block, temp, compressed);
      // Freed whether or not the block was allocated, and before the overhead search, which
      // allocates a working buffer of its own.
      core.Free(temp, tempSize);
      if (block != nullptr) {
        record->pData = block;
        record->rawLen = static_cast<std::uint32_t>(n);
        record->compressedLen = static_cast<std::uint32_t>(compressed);
        // A precision of 0 makes the search step by 1. Its upper limit is the overhead bound for n
        // bytes.
        record->decompressOverhead = GetDecompressOverhead(
            block, compressed, data, n, 0, static_cast<std::uint32_t>(MaxCompressionOverhead(n)));
        ok = true;
      }
    }
  }
  if (!ok) {
    // Nothing is kept, so the record does not keep the allocator either.
    record->pAllocator = nullptr;
    allocator->Release();
  }
  s_pAllocator = nullptr;
  return ok;
}

namespace {

// Reads the header and points the decoder at the input and the output, which
// must hold the declared size; false for bad arguments or a header that does
// not fit.
bool BeginDecode(const void* src, std::size_t srcSize, void* dst, std::size_t dstCapacity,
                 Vornic::Header* header, Vornic::DecodeState* state) {
  if (src == nullptr || dst == nullptr || srcSize == 0) return false;
  const auto* in = static_cast<const std::uint8_t*>(src);
  if (!Vornic::ReadHeader(in, srcSize, header) || header->uncompressedSize > dstCapacity) return false;
  state->src = in + header->size;
  state->srcEnd = in + srcSize;
  state->dstBegin = state->dst = static_cast<std::uint8_t*>(dst);
  // The end follows from the declared size, not the capacity: with 4096 bytes of room and a
  // declared size of 1000, the decoder is given 1000. The capacity test above must come first, as
  // it keeps this pointer inside the caller's buffer.
  state->dstEnd = state->dstBegin + header->uncompressedSize;
  return true;
}

}  // namespace

int VornicCompressor::DecompressData(const void* src, std::size_t srcSize, void* dst, std::size_t dstCapacity,
                                     std::size_t* sizeOut) {
  if (sizeOut != nullptr) *sizeOut = 0;
  Vornic::Header header;
  Vornic::DecodeState state;
  if (!BeginDecode(src, srcSize, dst, dstCapacity, &header, &state)) return -1;
  // With a budget of SIZE_MAX one call is meant to reach the end of the stream, so stopping for
  // any other reason is a failure. The output may then be partly written, while sizeOut stays 0.
  if (Vornic::Decode(state, SIZE_MAX) != Vornic::kDecodeEnd) return -1;
  if (sizeOut != nullptr) *sizeOut = header.uncompressedSize;
  return 1;
}

int VornicCompressor::DecompressDataStart(const void*& src, std::size_t srcSize, void*& dst,
                                          std::size_t dstCapacity, std::size_t* sizeOut,
                                          DecompressBounds* bounds) {
  if (sizeOut != nullptr) *sizeOut = 0;
  if (bounds == nullptr) return -1;
  *bounds = DecompressBounds{};
  Vornic::Header header;
  Vornic::DecodeState state;
  if (!BeginDecode(src, srcSize, dst, dstCapacity, &header, &state)) return -1;
  src = state.src;  // the first command, after the header
  // The bounds stay empty in this case, so a DecompressDataNext call made anyway returns -1
  // because srcEnd is null.
  if (header.uncompressedSize == 0) return 1;  // nothing to do
  if (sizeOut != nullptr) *sizeOut = header.uncompressedSize;
  bounds->srcEnd = state.srcEnd;
  bounds->dstBegin = state.dstBegin;
  bounds->dstEnd = state.dstEnd;
  return 0;
}

int VornicCompressor::DecompressDataNext(const void*& src, void*& dst, std::size_t* producedOut,
                                         std::size_t budget, const DecompressBounds& bounds) {
  if (producedOut != nullptr) *producedOut = 0;
  if (src == nullptr || dst == nullptr || bounds.srcEnd == nullptr || bounds.dstBegin == nullptr) return -1;
  Vornic::DecodeState state;
  state.src = static_cast<const std::uint8_t*>(src);
  state.srcEnd = static_cast<const std::uint8_t*>(bounds.srcEnd);
  state.dstBegin = static_cast<std::uint8_t*>(bounds.dstBegin);
  state.dst = static_cast<std::uint8_t*>(dst);
  state.dstEnd = static_cast<std::uint8_t*>(bounds.dstEnd);
  // Cursors outside their buffers are refused before anything is read.
  if (state.src > state.srcEnd || state.dst < state.dstBegin || state.dst > state.dstEnd) return -1;
  // The budget can be overshot, because commands are not split: with a budget of 100 and commands
  // that yield 60 and 70 bytes, the step produces 130.
  const Vornic::DecodeResult result = Vornic::Decode(state, budget);
  // The caller's cursors and the zero in producedOut stay as they were, though output bytes may
  // have been written.
  if (result == Vornic::kDecodeCorrupt) return -1;
  // This must come before dst is advanced below, since the count is the distance from the old
  // cursor to the new one.
  if (producedOut != nullptr) *producedOut = static_cast<std::size_t>(state.dst - static_cast<std::uint8_t*>(dst));
  src = state.src;
  dst = state.dst;
  return result == Vornic::kDecodeEnd ? 1 : 0;
}

// Decodes a stream whose input may share a buffer with its output. Failure is 0 here, not -1, and
// the caller states no capacity.
int VornicCompressor::SafeDecompressData(const void* src, std::size_t srcSize, void* dst,
                                         std::size_t* sizeOut) {
  if (sizeOut != nullptr) *sizeOut = 0;
  if (src == nullptr || dst == nullptr) return 0;
  const auto* in = static_cast<const std::uint8_t*>(src);
  auto* out = static_cast<std::uint8_t*>(dst);
  Vornic::Header header;
  if (!Vornic::ReadHeader(in, srcSize, &header)) return 0;
  // The output must end below the end of the input, so the room between the
  // output start and the input end bounds it.
  const std::uintptr_t outAddr = reinterpret_cast<std::uintptr_t>(out);
  const std::uintptr_t endAddr = reinterpret_cast<std::uintptr_t>(in + srcSize);
  // With the output at 1000 and the input ending at 1150, the room is 150: a declared size of 150
  // is accepted and 151 refused. Integers are compared because ordering pointers into unrelated
  // buffers is not defined by the language.
  const std::size_t room = outAddr < endAddr ? endAddr - outAddr : 0;
  if (header.uncompressedSize > room) return 0;
  Vornic::DecodeState state;
  state.src = in + header.size;
  state.srcEnd = in + srcSize;
  state.dstBegin = state.dst = out;
  state.dstEnd = out + header.uncompressedSize;
  state.inPlace = true;
  if (Vornic::Decode(state, SIZE_MAX) != Vornic::kDecodeEnd) return 0;
  if (sizeOut != nullptr) *sizeOut = header.uncompressedSize;
  return 1;
}

// Finds how many bytes past the larger of the two sizes a buffer needs for in-place decoding, by
// trying it on the real data. CompressData leaves s_pAllocator null when it is done, and a call in
// that state stops the program.
std::uint32_t VornicCompressor::GetDecompressOverhead(const void* compressed, std::size_t compressedSize,
                                                      const void* raw, std::size_t rawSize,
                                                      std::uint32_t precision, std::uint32_t maxOverhead) {
  VORNIC_ASSERT(s_pAllocator);
  const std::size_t base = rawSize > compressedSize ? rawSize : compressedSize;
  const std::size_t bufferSize = base + maxOverhead;
  auto* pDecomp = static_cast<std::uint8_t*>(s_pAllocator->Alloc(bufferSize, KZ::TagValuePair{}));
  VORNIC_ASSERT(pDecomp);

  // Places the data to end x bytes after `base` and decodes it in place.
  auto fits = [&](std::uint32_t x) {
    // With 1000 raw bytes, 600 compressed and x = 2, the input starts at 402 and ends at 1002,
    // while the output fills 0 to 999. As base is at least compressedSize, the start never falls
    // before the buffer.
    std::uint8_t* at = pDecomp + base + x - compressedSize;
    // Each trial needs a fresh copy, because the previous decode may have overwritten its input.
    std::memcpy(at, compressed, compressedSize);
    std::size_t size = 0;
    return SafeDecompressData(at, compressedSize, pDecomp, &size) == 1 && size == rawSize &&
           std::memcmp(pDecomp, raw, rawSize) == 0;
  };

  std::uint32_t validOverhead = kNoOverhead;
  // Two bytes are tried first and accepted at once, even if fewer would do, which skips the
  // search.
  if (maxOverhead >= 2 && fits(2)) {
    validOverhead = 2;
  } else {
    const std::uint32_t step = precision > 1 ? precision : 1;
    std::uint32_t low = 0, high = maxOverhead;
    // The search relies on larger overheads fitting whenever a smaller one does. high is the
    // smallest value that fitted, or the untried maximum. With a maximum of 50 and 7 as the
    // smallest that works, it tries 25, 12, 6 (fails), 9 and 7, then stops. With a maximum of 0
    // the loop is skipped and the check after it decides.
    while (low + step < high) {
      const std::uint32_t mid = low + (high - low) / 2;
      if (fits(mid)) {
        high = mid;
        validOverhead = mid;
      } else {
        low = mid;
      }
    }
    // The search never tries its upper bound; confirm it before using it.
    if (validOverhead == kNoOverhead && fits(maxOverhead)) validOverhead = maxOverhead;
  }
  s_pAllocator->Free(pDecomp, bufferSize);
  // If not even the maximum works, the program stops here instead of recording an overhead that
  // would break in-place decoding.
  VORNIC_ASSERT(validOverhead != 0xFFFFFFFF);
  return validOverhead;
}

}  // namespace TULM::Compression
